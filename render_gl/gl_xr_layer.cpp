// The least form of the head-mounted display layer (no headset binding in this build) and the
// table the renderer calls through. The least form is the facade's answers, so a mod sees the
// same refusals it would see from a layer whose session never starts.
#include "render_gl/gl_xr_layer.h"

#include "render_gl/gl_state_internal.h"

namespace {

// Keeps the one table of functions through which the headset is reached, and fills it with
// stand-alone answers from the psx_openxr facade when no layer, or only part of one, is supplied.
// gl_xr_set_layer() swaps the table, and callers then go through gl_xr_layer() or the status
// helpers. Since gaps are filled at that moment, entries can be called without a null check.
void least_stats(GlXrStatus* out) {
    if (!out) return;
    PsxOpenXrStats st;
    psx_openxr_stats(&st);
    *out = GlXrStatus{};
    out->compiled = st.compiled;
    out->enabled = st.enabled;
    out->initialized = st.initialized;
    out->running = st.running;
    out->tracking = st.tracking;
    out->frame_open = st.frame_open;
    out->stage = st.stage;
    out->swapchain_format = st.swapchain_format;
}

int least_enable(int on) { return psx_openxr_enable(on); }
uint64_t least_recenter(void) { return psx_openxr_recenter(); }
int least_quad(double, double, double) { return psx_openxr_quad(); }
int least_surface(const PsxOpenXrSurface* rec) { return psx_openxr_surface(rec); }
int least_surface_get(unsigned slot, PsxOpenXrSurface* out) { return psx_openxr_surface_get(slot, out); }
int least_begin(int, int, double) { return psx_openxr_begin(); }
// The eye view is left unwritten; only the facade's result tells the caller anything.
int least_view(int eye, GlXrEyeView*) { return psx_openxr_view(eye); }
int least_input(PsxOpenXrInput* rec) { return psx_openxr_input(rec); }
int least_hands(PsxOpenXrHands* rec) { return psx_openxr_hands(rec); }
int least_end(int, GlXrCopyEyeFn, GlXrCopyNativeFn) { return psx_openxr_end(); }
void least_metadata(uint64_t) {}
int least_session_active(void) { return psx_openxr_session_active(0); }

// Filled by position, so the order must match the fields of GlXrLayer. least_metadata stands
// twice, for the pair and for the native picture.
const GlXrLayer kLeast = {least_stats,  least_enable,       least_recenter, least_quad,      least_surface,
                          least_surface_get, least_begin,   least_view,     least_input,     least_hands,
                          least_end,    least_metadata,     least_metadata, least_session_active};
GlXrLayer s_layer = kLeast;
}  // namespace

void gl_xr_layer_state_records(std::vector<PsxStateRecord>* out) {
    // The headset layer the session bound (or the least form).
    out->push_back(PSX_STATE_RECORD("gl_renderer.xr_layer", s_layer, PSX_STATE_SESSION));
}

namespace {

template <typename F>
void keep_or_least(F& entry, F least) {
    // Fills a missing entry only, so a layer may supply just the functions it has.
    if (!entry) entry = least;
}

}  // namespace

extern "C" {

void gl_xr_set_layer(const GlXrLayer* layer) {
    // Facade state from the previous layer is dropped before the new table takes effect.
    psx_openxr_reset_state();
    // The table is copied, so the caller's struct need not outlive the call, and later changes to
    // it have no effect here.
    s_layer = layer ? *layer : kLeast;
    GlXrLayer& l = s_layer;
    keep_or_least(l.stats, kLeast.stats);
    keep_or_least(l.enable, kLeast.enable);
    keep_or_least(l.recenter, kLeast.recenter);
    keep_or_least(l.quad, kLeast.quad);
    keep_or_least(l.surface, kLeast.surface);
    keep_or_least(l.surface_get, kLeast.surface_get);
    keep_or_least(l.begin, kLeast.begin);
    keep_or_least(l.view, kLeast.view);
    keep_or_least(l.input, kLeast.input);
    keep_or_least(l.hands, kLeast.hands);
    keep_or_least(l.end, kLeast.end);
    keep_or_least(l.pair_metadata, kLeast.pair_metadata);
    keep_or_least(l.native_metadata, kLeast.native_metadata);
    keep_or_least(l.session_active, kLeast.session_active);
}

// Points at the one static table, so the pointer stays valid across gl_xr_set_layer() while the
// entries behind it change.
const GlXrLayer* gl_xr_layer(void) { return &s_layer; }

GlXrStatus gl_xr_status_now(void) {
    // Zeroed first, so fields a layer does not fill read as zero.
    GlXrStatus st{};
    s_layer.stats(&st);
    return st;
}

const char* gl_xr_status(void) {
    const GlXrStatus st = gl_xr_status_now();
    // Stage may be null, for instance when a layer leaves it unset; callers still get a string.
    return st.stage ? st.stage : "off";
}

int gl_xr_surface_valid(const PsxOpenXrSurface* s) { return psx_openxr_surface_valid(s); }

}  // extern "C"

// The least form of the head-mounted display layer (no headset binding in this build) and the
// table the renderer calls through. The least form still checks and answers the records mods
// hand it, so a mod sees the same refusals it would see from a layer whose session never starts.
#include "render_gl/gl_xr_layer.h"


#include <cmath>

namespace {

struct LeastForm {
    GlXrStatus status{};
    PsxOpenXrInput input{};
    PsxOpenXrHands hands{};
    uint64_t hands_sequence = 0;
};
LeastForm s_least;

void hand_reset() {
    LeastForm& s = s_least;
    s.hands = PsxOpenXrHands{};
    s.hands.size = sizeof(PsxOpenXrHands);
    s.hands.age_ms = 0xFFFFFFFFu;
    s.hands.sequence = ++s.hands_sequence;
}

void least_stats(GlXrStatus* out) {
    if (out) *out = s_least.status;
}

int least_enable(int on) {
    LeastForm& s = s_least;
    s.input = PsxOpenXrInput{};
    hand_reset();
    s.status = GlXrStatus{};
    s.status.stage = "not_compiled";
    return on ? 0 : 1;
}

uint64_t least_recenter(void) {
    hand_reset();
    return s_least.hands_sequence;
}

int least_quad(double, double, double) { return 0; }

// No frame is ever open here, so no surface is ever kept.
int least_surface(const PsxOpenXrSurface* rec) {
    if (!gl_xr_surface_valid(rec)) return 0;
    return s_least.status.frame_open && s_least.status.tracking ? 1 : 0;
}

int least_surface_get(unsigned, PsxOpenXrSurface*) { return 0; }
int least_begin(int, int, double) { return 0; }
int least_view(int, GlXrEyeView*) { return 0; }

int least_input(PsxOpenXrInput* rec) {
    if (!rec || rec->size != sizeof(PsxOpenXrInput)) return 0;
    LeastForm& s = s_least;
    const uint64_t seq = s.input.sequence + 1;
    s.input = PsxOpenXrInput{};
    s.input.size = sizeof(PsxOpenXrInput);
    s.input.sequence = seq;
    hand_reset();
    *rec = s.input;
    return 1;
}

int least_hands(PsxOpenXrHands* rec) {
    if (!rec || rec->size != sizeof(PsxOpenXrHands)) return 0;
    *rec = s_least.hands;
    rec->size = sizeof(PsxOpenXrHands);
    rec->age_ms = 0xFFFFFFFFu;
    return 1;
}

int least_end(int, GlXrCopyEyeFn, GlXrCopyNativeFn) { return 0; }
void least_metadata(uint64_t) {}
int least_session_active(void) { return 0; }

const GlXrLayer kLeast = {least_stats,  least_enable,       least_recenter, least_quad,      least_surface,
                          least_surface_get, least_begin,   least_view,     least_input,     least_hands,
                          least_end,    least_metadata,     least_metadata, least_session_active};
GlXrLayer s_layer = kLeast;

template <typename F>
void keep_or_least(F& entry, F least) {
    if (!entry) entry = least;
}

}  // namespace

extern "C" {

void gl_xr_set_layer(const GlXrLayer* layer) {
    s_least = LeastForm{};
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

const GlXrLayer* gl_xr_layer(void) { return &s_layer; }

GlXrStatus gl_xr_status_now(void) {
    GlXrStatus st{};
    s_layer.stats(&st);
    return st;
}

const char* gl_xr_status(void) {
    const GlXrStatus st = gl_xr_status_now();
    return st.stage ? st.stage : "off";
}

int gl_xr_surface_valid(const PsxOpenXrSurface* s) {
    if (!s || s->size != sizeof(PsxOpenXrSurface) || s->eye > 1 || !s->pixels) return 0;
    if (s->width < 1 || s->width > 1024 || s->height < 1 || s->height > 1024 || s->placement > 1) return 0;
    const float all[] = {s->position_m[0],        s->position_m[1],        s->position_m[2],
                         s->orientation_xyzw[0], s->orientation_xyzw[1], s->orientation_xyzw[2],
                         s->orientation_xyzw[3], s->width_m,             s->height_m};
    for (float v : all)
        if (!std::isfinite(v)) return 0;
    for (float p : s->position_m)
        if (std::fabs(p) > 100.0f) return 0;
    double q2 = 0;
    for (float q : s->orientation_xyzw) q2 += (double)q * q;
    if (std::fabs(q2 - 1.0) > 0.01) return 0;
    return s->width_m >= 0.001f && s->width_m <= 2.0f && s->height_m >= 0.001f && s->height_m <= 2.0f;
}

}  // extern "C"

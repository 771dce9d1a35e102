// Mod entry points of the head-mounted display layer and the native surface. Settings are checked
// here before any layer sees them, so a layer never gets a virtual screen it cannot place (behind
// the viewer, wider than a room, of no size), and nothing reaches it while a render pass draws.
#include "render_gl/gl_present_xr.h"

#include <stdlib.h>
#include <string.h>

#include <cmath>

#include "core/psx_cycles.h"
#include "core/psx_video_timing.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_present_internal.h"
#include "render_gl/gl_state_internal.h"
#include "render_gl/gl_xr_copy.h"

namespace {

// Placement and last noted picture of the native surface. A distance of 0 is the off state; x, y,
// w and h are checked against the window only at the handover, not when they are noted.
struct NativeSurface {
    int enabled = 0;
    double distance = 0, width = 0, units = 0;
    // One-shot flag: noting a picture raises it while the surface is enabled, and the next
    // handover consumes it, so one picture is not handed over twice.
    int pending = 0;
    int x = 0, y = 0, w = 0, h = 0;
};

struct XrState {
    NativeSurface ns;
    uint64_t begin_pair = 0;  // sequence of the pair current at the last begin (or last submit)
};
XrState s_xr;
// -2 marks the environment variable as not read yet; parsed modes are 0 to 3, so it cannot clash
// with one.
int s_mirror = -2;
}  // namespace

void gl_present_xr_state_records(std::vector<PsxStateRecord>* out) {
    out->insert(out->end(), {
        // The headset session's native surface and the pair sequence it was given last.
        PSX_STATE_RECORD("gl_renderer.xr", s_xr, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.xr_mirror", s_mirror, PSX_STATE_CACHE),
    });
}
void gl_present_xr_state_reset(void) { s_mirror = -2; }

namespace {

bool pass_running() { return psx_cycles_render_pass_active() != 0; }
bool stereo_unavailable() { return !g_gl.ctx || !g_gl.raster_ok; }

}  // namespace

extern "C" {

int psx_mod_openxr_enable(int on) {
    gl_rth_entry("openxr_enable");
    if (pass_running() || gl_xr_status_now().frame_open) return 0;
    return gl_xr_layer()->enable(on);
}

uint64_t psx_mod_openxr_recenter(void) {
    gl_rth_entry("openxr_recenter");
    return gl_xr_layer()->recenter();
}

int psx_mod_openxr_quad(double distance, double width, double height) {
    gl_rth_entry("openxr_quad");
    if (pass_running()) return 0;
    return gl_xr_layer()->quad(distance, width, height);
}

int psx_mod_openxr_surface(const PsxOpenXrSurface* s) {
    gl_rth_entry("openxr_surface");
    if (pass_running()) return 0;
    return gl_xr_layer()->surface(s);
}

int psx_mod_openxr_native_surface(double distance, double width, double units) {
    gl_rth_entry("openxr_native_surface");
    const GlXrStatus st = gl_xr_status_now();
    if (st.frame_open || pass_running() || !st.compiled) return 0;
    if (!std::isfinite(distance) || !std::isfinite(width) || !std::isfinite(units)) return 0;
    // Distance 0 switches the surface off, and width and units then only have to be finite. With
    // distance 2, a width of 3 and 100 units pass, while 0.5 units or a width of 12 leave the
    // previous settings untouched.
    if (distance != 0 && !(distance >= 0.25 && distance <= 20 && width > 0 && width <= 10 && units >= 1 &&
                           units <= 65536))
        return 0;
    NativeSurface& ns = s_xr.ns;
    ns.distance = distance;
    ns.width = width;
    ns.units = units;
    // A picture noted under the old placement is dropped; the new one takes effect with the next
    // noted picture.
    ns.pending = 0;
    ns.enabled = distance != 0;
    return 1;
}

int psx_mod_openxr_begin(int width, int height) {
    gl_rth_entry("openxr_begin");
    // The native surface opens and closes frames on the same layer in its handover, so a mod
    // cannot open its own while it is enabled.
    if (s_xr.ns.enabled || pass_running() || stereo_unavailable()) return 0;
    if (width < 1 || width > 1024 || height < 1 || height > 512) return 0;
    const GlXrStereoPair* pair = gl_xr_current_pair();
    s_xr.begin_pair = pair ? pair->sequence : 0;
    return gl_xr_layer()->begin(width, height, 0.0);
}

int psx_mod_openxr_view(int eye, GlXrEyeView* out) {
    gl_rth_entry("openxr_view");
    return gl_xr_layer()->view(eye, out);
}

int psx_mod_openxr_input(PsxOpenXrInput* rec) {
    gl_rth_entry("openxr_input");
    if (pass_running()) return 0;
    return gl_xr_layer()->input(rec);
}

int psx_mod_openxr_hands(PsxOpenXrHands* rec) {
    gl_rth_entry("openxr_hands");
    return gl_xr_layer()->hands(rec);
}

int psx_mod_openxr_end(int submit) {
    gl_rth_entry("openxr_end");
    const GlXrStereoPair* pair = gl_xr_current_pair();
    // Only a pair newer than the one seen at begin is submitted: if begin saw sequence 7, end(1)
    // submits nothing while 7 is current and submits once 8 is. The layer's end is still called
    // with 0 otherwise, even during a render pass.
    const bool sub = submit && pair && !pass_running() && pair->sequence != s_xr.begin_pair;
    if (sub) {
        gl_xr_layer()->pair_metadata(pair->cycle_stamp);
        // A pair goes to the headset once: a second end before the next pair shows nothing new.
        s_xr.begin_pair = pair->sequence;
    }
    return gl_xr_layer()->end(sub ? 1 : 0, gl_xr_copy_eye, nullptr);
}

int gl_renderer_native_surface_enabled(void) { return s_xr.ns.enabled; }

void gl_xr_note_picture(int path, int x, int y, int w, int h) {
    NativeSurface& ns = s_xr.ns;
    // A path above 3 also clears a picture still waiting from an earlier present.
    ns.pending = path <= 3 && ns.enabled;
    ns.x = x, ns.y = y, ns.w = w, ns.h = h;
}

void gl_xr_native_handover(void) {
    NativeSurface& ns = s_xr.ns;
    if (!ns.enabled || !ns.pending || pass_running()) return;
    // Cleared before the window and layer checks, so a picture that fails them is dropped rather
    // than tried again.
    ns.pending = 0;
    int W = 0, H = 0;
    gl_present_window_size(&W, &H);
    if (ns.x < 0 || ns.y < 0 || ns.w < 1 || ns.h < 1 || ns.x + ns.w > W || ns.y + ns.h > H) return;
    const GlXrLayer* l = gl_xr_layer();
    // Once begin succeeds, both branches below must reach end, or the frame would stay open.
    if (!l->begin(512, 240, ns.units)) return;
    gl_xr_set_native_rect(ns.x, ns.y, ns.w, ns.h);
    // The height follows the picture's shape: 960 x 720 at width 2 gives 2 * 720 / 960 = 1.5. The
    // product starts from a double, so the division keeps its fraction.
    if (l->quad(ns.distance, ns.width, ns.width * ns.h / ns.w)) {
        l->native_metadata(psx_video_timing_frame_count());
        l->end(1, nullptr, gl_xr_copy_native);
    } else {
        l->end(0, nullptr, nullptr);
    }
}

void gl_xr_context_down(void) {
    gl_xr_copy_context_down();
    // This also disables the native surface, which has to be set again afterwards; the cached
    // mirror mode survives.
    s_xr = XrState{};
}

// Unset, empty or unknown text gives 1. Only the first character is tested for 0, so "0x" also
// gives 0, whereas the other words must match exactly and in lower case.
int gl_xr_mirror_parse(const char* v) {
    if (!v || !v[0]) return 1;
    if (v[0] == '0') return 0;
    if (!strcmp(v, "sbs") || !strcmp(v, "both") || !strcmp(v, "2")) return 2;
    if (!strcmp(v, "right") || !strcmp(v, "r") || !strcmp(v, "3")) return 3;
    return 1;
}

int gl_renderer_xr_mirror_mode(void) {
    // Later changes to the variable go unnoticed until the state reset puts -2 back.
    if (s_mirror == -2) s_mirror = gl_xr_mirror_parse(getenv("PSX_VR_DESKTOP_MIRROR"));
    return s_mirror;
}

int xr_mirror_active(void) { return gl_renderer_xr_mirror_mode() != 0 && gl_xr_status_now().running ? 1 : 0; }

}  // extern "C"

// Native-surface settings and the mod entry points of the head-mounted display layer. The
// settings are validated here, before any layer sees them, so a layer never gets a virtual screen
// it cannot place (behind the viewer, wider than a room, or of no size).
#include "render_gl/gl_present_xr.h"

#include <stdlib.h>
#include <string.h>

#include <cmath>

namespace {

const GlXrLayer kNoLayer = {0, 0, nullptr, nullptr, nullptr, nullptr};
const GlXrLayer* s_layer = &kNoLayer;

struct NativeSurface {
    int enabled = 0;
    double distance = 0, width = 0, units = 0;
};
NativeSurface s_ns;
int s_mirror = -2;

}  // namespace

extern "C" {

void gl_xr_set_layer(const GlXrLayer* layer) {
    s_layer = layer ? layer : &kNoLayer;
    s_ns = NativeSurface{};
}

const char* gl_xr_status(void) { return s_layer == &kNoLayer ? "not_compiled" : "ready"; }

int psx_mod_openxr_enable(int on) {
    if (s_layer->gated || !s_layer->enable) return 0;
    return s_layer->enable(on);
}

int psx_mod_openxr_recenter(void) { return s_layer->recenter ? s_layer->recenter() : 0; }

int psx_mod_openxr_quad(double distance, double width, double height) {
    return s_layer->quad ? s_layer->quad(distance, width, height) : 0;
}

int psx_mod_openxr_native_surface(double distance, double width, double units) {
    if (s_layer->gated || !s_layer->available) return 0;
    if (!std::isfinite(distance) || !std::isfinite(width) || !std::isfinite(units)) return 0;
    if (distance != 0 && !(distance >= 0.25 && distance <= 20 && width > 0 && width <= 10 && units >= 1 &&
                           units <= 65536))
        return 0;
    s_ns.distance = distance;
    s_ns.width = width;
    s_ns.units = units;
    s_ns.enabled = distance != 0;
    return 1;
}

int psx_mod_openxr_begin(int, int) { return 0; }
int psx_mod_openxr_end(int) { return 0; }
int gl_renderer_native_surface_enabled(void) { return s_ns.enabled; }

int gl_xr_mirror_parse(const char* v) {
    if (!v || !v[0]) return 1;
    if (v[0] == '0') return 0;
    if (!strcmp(v, "sbs") || !strcmp(v, "both") || !strcmp(v, "2")) return 2;
    if (!strcmp(v, "right") || !strcmp(v, "r") || !strcmp(v, "3")) return 3;
    return 1;
}

int gl_renderer_xr_mirror_mode(void) {
    if (s_mirror == -2) s_mirror = gl_xr_mirror_parse(getenv("PSX_VR_DESKTOP_MIRROR"));
    return s_mirror;
}

int gl_xr_mirror_active(void) {
    return gl_renderer_xr_mirror_mode() != 0 && s_layer->running && s_layer->running() ? 1 : 0;
}

}  // extern "C"

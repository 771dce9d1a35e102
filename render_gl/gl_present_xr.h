// The renderer's side of a head-mounted display output layer: the mod entry points, the native
// surface (the presented picture on a virtual screen) and the desktop mirror choice. No such
// layer is built in: the default layer table is empty, so enabling reports "not_compiled" and
// every request is refused; a layer fills the table at start-up.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GlXrLayer {
    int available;  // 0: every native-surface request is refused
    int gated;      // a session state in which enable and native-surface requests are refused
    int (*enable)(int on);
    int (*recenter)(void);
    int (*quad)(double distance, double width, double height);
    int (*running)(void);  // 1 while a headset session runs
} GlXrLayer;
// Null restores the empty (compiled-out) table.
void gl_xr_set_layer(const GlXrLayer* layer);
// "not_compiled" without a layer, "ready" with one.
const char* gl_xr_status(void);

int psx_mod_openxr_enable(int on);
int psx_mod_openxr_recenter(void);
int psx_mod_openxr_quad(double distance, double width, double height);
// distance 0 turns the native surface off; else 0.25..20 m, width (0, 10] m, 1..65536 units a metre.
int psx_mod_openxr_native_surface(double distance, double width, double units);
// Stereo frames need render-pass stereo pairs, which this renderer does not draw: always refused.
int psx_mod_openxr_begin(int width, int height);
int psx_mod_openxr_end(int submit);
int gl_renderer_native_surface_enabled(void);

// PSX_VR_DESKTOP_MIRROR, read once: 0 off, 1 left eye (default), 2 side by side, 3 right eye.
int gl_renderer_xr_mirror_mode(void);
// The same rule for a given value (null: unset).
int gl_xr_mirror_parse(const char* value);
// 1 while a headset session runs and the mirror is not off: the desktop may show one eye alone.
int gl_xr_mirror_active(void);

#ifdef __cplusplus
}
#endif

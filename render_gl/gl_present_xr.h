// The renderer's side of the head-mounted display layer (gl_xr_layer.h): the mod entry points, the
// native surface (the presented picture on a virtual screen, handed over at each swap), stereo
// frames from a drawn pair of eye images with the mods' surfaces drawn into each eye, and the
// desktop mirror choice. Every refusal returns 0 without reaching the layer.
#pragma once
#include <stdint.h>

#include "render_gl/gl_xr_layer.h"

#ifdef __cplusplus
extern "C" {
#endif

// Refused while a render pass runs or a layer frame is open.
int psx_mod_openxr_enable(int on);
uint64_t psx_mod_openxr_recenter(void);
int psx_mod_openxr_quad(double distance, double width, double height);
int psx_mod_openxr_surface(const PsxOpenXrSurface* s);
// distance 0 turns the native surface off; else 0.25..20 m, width (0, 10] m, 1..65536 units a metre.
int psx_mod_openxr_native_surface(double distance, double width, double units);
// A stereo frame of width 1..1024 x height 1..512; refused while the native surface is on.
int psx_mod_openxr_begin(int width, int height);
int psx_mod_openxr_view(int eye, GlXrEyeView* out);
int psx_mod_openxr_input(PsxOpenXrInput* rec);
int psx_mod_openxr_hands(PsxOpenXrHands* rec);
// Submits only when a pair was drawn since begin (and not yet submitted); else ends unsubmitted.
int psx_mod_openxr_end(int submit);
int gl_renderer_native_surface_enabled(void);

// The pair of eye images render passes leave: per eye a texture (top row first) and a framebuffer
// on it, the pair's sequence number, the guest cycle at which it was drawn and 24 bytes of the
// passes' own notes. Null: no valid pair. A pair set while a dump is armed is dumped.
typedef struct GlXrStereoPair {
    unsigned tex[2], fbo[2];
    int w[2], h[2];
    uint64_t sequence, cycle_stamp;
    uint8_t meta[24];
} GlXrStereoPair;
void gl_renderer_xr_set_stereo_pair(const GlXrStereoPair* pair);

// Pair dumps: the next `count` pairs go to PNG files in dir (an existing folder):
// p<sequence>_left.png, _right.png and _sbs.png (both eyes side by side). 0 for no folder or a
// name of 400 bytes or more.
int gl_renderer_stereo_dump_arm(const char* dir, int count);
// One record a dumped pair (at most 100 kept).
typedef struct GlStereoCapture {
    uint64_t sequence, cycle_stamp;
    uint32_t eye_w, eye_h;
    uint8_t meta[24];
} GlStereoCapture;
// Copies up to max records; returns how many exist.
int gl_renderer_stereo_capture_records(GlStereoCapture* out, int max);

// PSX_VR_DESKTOP_MIRROR, read once: 0 off, 1 left eye (default), 2 side by side, 3 right eye.
int gl_renderer_xr_mirror_mode(void);
// The same rule for a given value (null: unset).
int gl_xr_mirror_parse(const char* value);
// 1 while a headset session runs and the mirror is not off: the desktop may show one eye alone.
int xr_mirror_active(void);

// For the presenter. A present put a picture at (x, y, w, h) of the window (origin bottom left).
void gl_xr_note_picture(int path, int x, int y, int w, int h);
// First step of every swap: the pending picture goes to the native surface.
void gl_xr_native_handover(void);
void gl_xr_context_down(void);

#ifdef __cplusplus
static_assert(sizeof(GlStereoCapture) == 48, "capture record layout");
}
#endif

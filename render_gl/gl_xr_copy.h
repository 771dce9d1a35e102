// The copies into the layer's swapchain images (run inside the layer's frame end, with the
// renderer's context current) and the state they read: the current stereo pair and where the
// native-surface picture sits in the window.
#pragma once
#include "render_gl/gl_present_xr.h"

// 1 when the image was made and no GL error occurred.
int gl_xr_copy_eye(int eye, unsigned tex, int w, int h);
int gl_xr_copy_native(unsigned tex, int w, int h);
// Draws the mods' surfaces (slots 0 and 1) into the current pair's eye image; 1 also with none.
int gl_xr_surface_draw(int eye);

// Null without a valid pair.
const GlXrStereoPair* gl_xr_current_pair(void);
void gl_xr_set_native_rect(int x, int y, int w, int h);
void gl_xr_copy_context_down(void);
// Writes the pair's files when a dump is armed (gl_xr_dump.cpp).
void gl_xr_stereo_dump(const GlXrStereoPair& pair);
// Disarms the pair dump and forgets the capture records (session reset).
void gl_xr_stereo_dump_reset(void);


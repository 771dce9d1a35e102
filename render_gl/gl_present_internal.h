// What the presentation files share with each other and with the renderer's core.
#pragma once
#include <epoxy/gl.h>
#include <stdint.h>

#include <atomic>

// The one triangle over the viewport: v_uv runs from (x0, y0) at the left/top edges of u_uv_rect
// to (x1, y1) at the right/bottom edges.
extern const char* const kGlPresentVs;
// The present fragment shader; its mode and chroma defines go in front of it.
extern const char* const kPresentFs;

// Context lifetime: programs made, every present-dirty bit set; on the way down every object of
// the presentation files is deleted while the context is still current.
void gl_present_context_up(void);
void gl_present_context_down(void);
// VRAM changed on the GL side over an inclusive rectangle (already inside VRAM).
void gl_present_mark_dirty(int x0, int y0, int x1, int y1);
// The window's size in pixels (0 x 0 without a window).
void gl_present_window_size(int* w, int* h);
// The display aspect pictures are fitted to (4:3 unless the widescreen layer set another).
void gl_present_aspect(int* num, int* den);
GLuint gl_present_vao(void);
extern float g_present_gamma;
void gl_present_invalidate_caches(int forced);
// The presenter's bookkeeping a render pass saves and puts back: present-dirty tiles, forced
// presents left, the last present path and rectangle.
struct GlPresentBook {
    uint64_t dirty[32];
    int force_remaining, last_path, last_x, last_y, last_w, last_h;
};
void gl_present_book_save(GlPresentBook* out);
void gl_present_book_restore(const GlPresentBook* in);
// How an interpolated picture is placed: as the present it was captured from placed its own
// (4:3 or the display aspect for pic_h rows, a short picture narrowed when short_pitch; an image
// of its own proportions own_w x own_h instead when those are set; cut to crop_w of full_w columns).
struct GlBlendFit {
    int force_4_3, pic_h, short_pitch, own_w, own_h, crop_w, full_w;
};
// An interpolated picture's frame: the window cleared around the picture, with the bezel (begin,
// which gives the picture rectangle); then its present record (kind 4, the capture's size), the
// hold copy and the swap with the on-screen images.
struct GlFitRect;
GlFitRect gl_present_blend_begin(int W, int H, const GlBlendFit& fit);
void gl_present_blend_end(int W, int H, int cap_w, int cap_h, const GlFitRect& f);
// The window swap with its timing (no on-screen images): frame generation's kept real frame.
void gl_present_swap(void);

// Post effects over a window rectangle (origin bottom left); real = a presented, not generated, frame.
int gl_postfx_wanted(void);
void postfx_present(int refresh_maps, int real, int x, int y, int w, int h);
void gl_postfx_context_down(void);
// The surface a present draws its picture from, for the mask and depth maps of this present:
// index 0 the picture's surface, 1 the 4:3 centre of a native-wide picture. Texel rectangle
// [x0, x1) x [y0, y1) of a tw x th surface with framebuffer fbo and depth-stencil renderbuffer
// rb; it covers columns [c0, c1) (shares of the width) of the picture's window rectangle.
// Ignored unless a running effect reads a map.
void gl_postfx_note_source(int index, GLuint fbo, GLuint rb, int tw, int th, int x0, int y0, int x1, int y1,
                           float c0, float c1);
void gl_postfx_forget_sources(void);
int gl_postfx_maps_wanted(void);

struct GlPresentHost;
const GlPresentHost* gl_present_host(void);

// The composed window's thumbnail for the present image ring, taken just before the swap (pushed
// one present later, from its own read buffer).
void gl_present_thumb_capture(int win_w, int win_h, uint32_t frame);
void gl_present_thumb_context_down(void);

// Screenshot requests served on the composed window just before the swap.
void gl_shot_service(int win_w, int win_h);
void gl_shot_context_down(void);

// The native-wide surface widening the frame buffer at VRAM x `base`: its colour texture and
// framebuffer, width in VRAM units (the texture is scale x width by scale x 512) and the margin
// on each side; view: a view shift or pads move the drawing off the plain widening. False
// without one.
struct GlWideSource {
    GLuint tex, fbo;
    int width, offset;
    bool view;
    int alloc_scale;  // the objects' scale; above the drawing scale when a step kept a larger surface
};
bool gl_wide_present_source(int base, GlWideSource* out);

// The presentation settings and swap count shared by the present (gl_present.cpp) and the
// settings and swap (gl_present_settings.cpp).
namespace gl_pres {

// Settings kept across contexts.
struct PresentSettings {
    int aspect_num = 4, aspect_den = 3;
    int scanline_on = 0;
    float scanline_strength = 0.5f;
    int swap_interval = 1;
    int fmv_filter = 1;
    int fmv_chroma = 0;
    int present_d24 = 0;
};
extern PresentSettings s_set;

// Swaps issued, for the whole run (read by any thread).
extern std::atomic<uint64_t> s_swaps_total;

bool have_ctx();

}  // namespace gl_pres

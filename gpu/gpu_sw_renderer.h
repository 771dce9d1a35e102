// Software rasteriser: the "software" renderer backend (SW_BACKEND). Draws every primitive into
// the console's VRAM, into a high-resolution copy at internal scales above 1 and into the current
// wide surface; also the VRAM authority behind the OpenGL and Vulkan backends. One thread at a
// time (the caller serialises); no locks.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// State and settings.
void sw_renderer_init(uint16_t* vram);
void sw_renderer_rebind_vram(uint16_t* vram);
void sw_renderer_set_scale(int scale);
int sw_renderer_scale(void);
void sw_set_texture_filter(int on);
int sw_texture_filter(void);
void sw_set_semi_transparency(int enabled, int mode);
void sw_set_mask_bits(int set_mask, int check_mask);
void sw_set_texture_window(uint32_t word);
void sw_set_color_modulation(int r, int g, int b, int raw);
void sw_set_draw_area(int x1, int y1, int x2, int y2);
void sw_get_draw_area(int* x1, int* y1, int* x2, int* y2);
void sw_set_draw_offset(int x, int y);
void sw_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2);
void sw_set_perspective_triangle(int enable, float q0, float q1, float q2);
uint32_t sw_perspective_triangle_count(void);
int sw_set_faithful_authority(int on);
int sw_faithful_authority(void);
// Where the targets take the interlaced row parity (-1 none) from; null: the GPU core's live
// answer. A front end replaying on another thread answers with the parity recorded for the draw.
void sw_set_row_skip_source(int (*source)(void));
// The backdrop stretch of the primitive being drawn into a wide surface: -1 none, else the
// stretch in percent (0: automatic). The live answer reads the widescreen layer's switch and
// classification of the command being decoded, so it belongs to the emulation thread. The wide
// target asks the source, once per primitive and only while a wide surface is current; null: the
// live answer. A front end replaying on another thread answers with the one recorded for the draw.
int sw_backdrop_stretch_live(void);
void sw_set_backdrop_source(int (*source)(void));
// VRAM x of a backdrop primitive as stretched into a wide surface `width` wide with `margin`
// columns each side, about the middle of the 4:3 picture that begins at VRAM x `base`; pct as
// above (0: the wide width over the 4:3 width). Both renderers place backdrops with it.
int sw_backdrop_stretch_at(int x, int pct, int width, int margin, int base);
const uint16_t* sw_hires_buffer(int* width, int* height);

// Texel fetch.
uint16_t texel_fetch(int u, int v, int texpage, int clut_x, int clut_y);
uint16_t texel_fetch_bilinear(float u, float v, int texpage, int clut_x, int clut_y);
void sw_tri_uv_limits(const int* xs, const int* ys, const int* us, const int* vs);
void sw_rect_uv_limits(int u0, int u1, int v0, int v1);
void sw_uv_limits(int* out4);

// Drawing.
void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                              int y2, uint16_t c2);
// The console's Gouraud rule: 24-bit vertex colours (0xBBGGRR), each channel a plane over the
// triangle in 8 bits, then the 4x4 dither (when the draw mode asks) and the cut to 5 bits.
void sw_draw_gouraud_triangle24(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2, int y2,
                                uint32_t c2);
void sw_set_dither(int enable);
// The signed offset the 4x4 dither adds to an 8-bit channel at pixel (x, y).
int sw_dither_offset(int x, int y);
// The texture planes of an affine triangle (corners xs, ys; texture coordinates us, vs) as the
// console sets them up: u's gradients are gx = trunc(2^11 n[0] / d) and gy = trunc(2^11 n[1] / d)
// (v's from n[2], n[3]; d > 0), and u at (x, y) is us[c] + floor((gx (x - xs[c]) + gy (y - ys[c]))
// / 2^11) from the core corner c (*core: the least x, then the least y). 0 for a triangle of no area.
int sw_tex_plane(const int* xs, const int* ys, const int* us, const int* vs, int32_t n[4], int32_t* d, int* core);
// The colour plane of the same triangle (24-bit colours cs, 0xBBGGRR): red's, green's and blue's nx,
// then their ny, over sw_tex_plane's d; each gradient is trunc(2^12 n / d) and the colour at (x, y)
// floor(cs[c] + (gx (x - xs[c]) + gy (y - ys[c]) + 2^11) / 2^12) per channel, held to 0..255.
int sw_colour_plane(const int* xs, const int* ys, const uint32_t* cs, int32_t n[6]);
void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                               int x2, int y2, int u2, int v2, int clut_x, int clut_y, int texpage);
void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                      int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                      uint32_t c2, int clut_x, int clut_y, int texpage, int raw);
void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y,
                           int texpage);
void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                  int clut_x, int clut_y, int texpage);
void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
// 24-bit end colours (0xBBGGRR): each channel rounded in 8 bits, dithered on the draw mode's bit.
void sw_draw_shaded_line24(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1);
void sw_fill_rect(int x, int y, int w, int h, uint16_t value);
void sw_copy_rect(int sx, int sy, int dx, int dy, int w, int h);

// VRAM transfers and display output.
void sw_vram_write(int x, int y, uint16_t value);
uint16_t sw_vram_read(int x, int y);
void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src);
void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst);
int sw_render_display(uint32_t* out, int pitch, int x, int y, int w, int h);
int sw_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h);

// Wide surfaces.
void sw_wide_configure(int width, int offset);
int sw_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
uint16_t* sw_wide_set_target(int base);
void sw_wide_disable_target(void);
void sw_wide_clear(int base, int y, int h, uint16_t value);
void sw_wide_clear_margins(int base, int y, int h, uint16_t value, int flags);
void sw_wide_feedback_rect(int src_base, int sx, int sy, int dx, int dy, int w, int h, int r, int g,
                           int b, int raw, int blend_mode);
int sw_render_wide_display(uint32_t* out, int pitch, int base, int y, int h);
int sw_wide_dump_full(uint32_t* out, int capacity, int* out_w, int* out_h, int base);
int sw_wide_width(void);
int sw_wide_target_current(void);
// One 16 x 16 textured tile into the current surface, rows clipped to row_base .. row_base + 239;
// colour 24-bit. Nothing without a current surface.
void sw_wide_emit_tile(int row_base, int x, int y, int u, int v, int clut_x, int clut_y, int texpage, uint32_t colour,
                       int blend, int blend_mode, int raw);

// Faithful texture cache, CLUT cache and snapshot.
void sw_source_texture_control(int kind, uint32_t texpage);
uint32_t sw_source_texture_snapshot_bytes(void);
int sw_source_texture_snapshot_write(uint8_t* dst);
int sw_source_texture_snapshot_read(const uint8_t* src, size_t size, int apply);
// One texel through the caches (window-corrected u, v); *loads grows by the halfwords loaded.
uint16_t sw_source_texel(int u, int v, uint32_t window, int page_x, int page_y, int depth,
                         uint32_t* loads);
void source_texture_palette(uint32_t clut, int depth, uint32_t* loads);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Source-faithful drawing (the reference timing model's exact path): VRAM only, at scale 1.
typedef struct SwSourceTexture {
    uint32_t uv[3];   // per vertex: u bits 0-7, v bits 8-15
    uint32_t window;  // GP0(E2) word
    uint16_t texpage;
    uint16_t clut;
    int raw;
    int clut_load;
} SwSourceTexture;

typedef struct SwSourceBlock {
    const uint32_t* words;
    uint32_t draw_mode;  // GP0(E1) word: texpage, dither (bit 9), x-flip (12), y-flip (13)
    uint32_t window;
    int x, y;
    int interlace_skip, skip_parity;
    int clip_x1, clip_y1, clip_x2, clip_y2;
} SwSourceBlock;

int sw_draw_source_triangle(const int* xs, const int* ys, const uint32_t* colours, int gouraud,
                            int dither, int interlace_skip, int skip_parity,
                            const SwSourceTexture* tex, uint32_t* loads);
int sw_draw_source_block(const SwSourceBlock* block, uint32_t* loads);

#ifdef __cplusplus
}
#endif

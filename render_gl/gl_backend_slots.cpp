// OpenGL renderer backend table: the GpuRenderBackend slots the GPU core calls, each drawing
// through the primitives (gl_prims.cpp) and, where the GL pipeline is down or dual, the software
// rasteriser too.
#include "render_gl/gpu_gl_renderer.h"

#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>

#include "content/hd_textures.h"
#include "gpu/gpu_hooks.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "render_gl/gl_backdrop.h"
#include "render_gl/gl_depth.h"
#include "render_gl/gl_hiwin.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_pass.h"
#include "render_gl/gl_texbank.h"
#include "render_gl/gl_renderer_internal.h"

using namespace gl_rdr;

namespace {


// A backdrop primitive on a console-grid position (vertex x coordinates xs) goes into VRAM as it
// is and into the wide target only, stretched: draw(map) issues the primitive with its x
// coordinates through map. False (nothing drawn) when the primitive is not a backdrop; the
// caller then draws it once. Textured primitives skip the flat-backdrop mode (skip_flat).
template <class Draw>
bool backdrop_pair(bool hinted_precise, const int* xs, int n, bool skip_flat, Draw&& draw) {
    GlBdAnswers answers;
    const int gate = hinted_precise ? 0 : bd_prim_gate(xs, n, skip_flat, &answers);
    if (!gate) return false;
    GlState& g = g_gl;
    gl_flush_all(GL_FLUSH_BACKDROP_BEFORE);
    gl_wide_centre_own();
    g.wide_skip = 1;
    draw([](int x) { return x; });
    gl_flush_all(GL_FLUSH_BACKDROP_SCALED);
    g.wide_skip = 0;
    g.wide_only = 1;
    draw([gate, &answers](int x) { return gl_wide_backdrop_x(x, gate, answers); });
    gl_flush_all(GL_FLUSH_BACKDROP_WIDE);
    g.wide_only = 0;
    return true;
}

// ---- backend slots ----

void glb_init(uint16_t* vram) {
    g_gl.vram = vram;
    gl_texbank_attach_session(vram);
    sw_renderer_init(vram);
    // The software side draws replayed primitives too (dual raster): with their recorded parity.
    sw_set_row_skip_source(row_skip_now);
    GlState& g = g_gl;
    g.semi_en = g.semi_mode = 0;
    g.mod_r = g.mod_g = g.mod_b = 128;
    g.mod_raw = 0;
    g.tw_mask_x = g.tw_mask_y = g.tw_off_x = g.tw_off_y = 0;
    g.area_x1 = g.area_y1 = 0;
    g.area_x2 = 1023;
    g.area_y2 = 511;
    g.mask_set = g.mask_check = 0;
    g.fb_n = g.tb_n = 0;
    s_precise = PreciseTri{};
    if (g.raster_ok) {
        // The emulation side is the authority after an init: start the surface from it.
        g.gpu_dirty = 0;
        g.pack_dirty = GlRect{};
        g.cpu_dirty = GlRect{};
        gl_vram_upload_rect(0, 0, 1024, 512);
    }
}

void glb_set_scale(int scale) {
    g_gl_set.req_scale = std::clamp(scale, 1, 32);
    sw_renderer_set_scale(1);
}
int glb_scale(void) { return g_gl.raster_ok ? gl_hiw_scale() : 1; }
void glb_set_texture_filter(int mode) {
    g_gl_set.tex_filter = (mode >= 0 && mode < 4) ? mode : 0;
    sw_set_texture_filter(g_gl_set.tex_filter != 0);
}
int glb_texture_filter(void) { return g_gl_set.tex_filter; }
void glb_set_semi_transparency(int en, int mode) {
    g_gl.semi_en = en;
    g_gl.semi_mode = mode & 3;
    sw_set_semi_transparency(en, mode);
}
void glb_set_mask_bits(int set, int check) {
    GlState& g = g_gl;
    if ((check != 0) != (g.mask_check != 0)) gl_flush_all(GL_FLUSH_MASK_CHECK);
    g.mask_set = set ? 1 : 0;
    g.mask_check = check ? 1 : 0;
    sw_set_mask_bits(set, check);
}
void glb_set_texture_window(uint32_t w) {
    GlState& g = g_gl;
    g.tw_mask_x = w & 31;
    g.tw_mask_y = (w >> 5) & 31;
    g.tw_off_x = (w >> 10) & 31;
    g.tw_off_y = (w >> 15) & 31;
    sw_set_texture_window(w);
}
void glb_set_color_modulation(int r, int gr, int b, int raw) {
    g_gl.mod_r = r;
    g_gl.mod_g = gr;
    g_gl.mod_b = b;
    g_gl.mod_raw = raw;
    sw_set_color_modulation(r, gr, b, raw);
}
void glb_set_precise_triangle(int en, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // The software copy keeps them too: it draws its VRAM from the integer vertices regardless.
    sw_set_precise_triangle(en, x0, y0, x1, y1, x2, y2);
    s_precise = PreciseTri{en ? 1 : 0, {x0, x1, x2}, {y0, y1, y2}};
    gl_depth_set_triangle(0, 0, 0, 0);  // the depths, when any, follow
}
void glb_set_depth_triangle(int en, float z0, float z1, float z2) { gl_depth_set_triangle(en, z0, z1, z2); }
void glb_set_perspective_triangle(int en, float w0, float w1, float w2) {
    sw_set_perspective_triangle(en, w0, w1, w2);
    gl_depth_set_perspective(en, w0, w1, w2);
}
void glb_set_dither(int en) {
    g_gl.dither_bit = en ? 1 : 0;
    sw_set_dither(en);  // the software rasteriser draws VRAM under an authority mode
}

// During a render pass every VRAM writer asks the pass gate first: a refused write is skipped on
// both sides, a journalled one goes ahead once what it covers is saved.
void glb_fill_rect(int x, int y, int w, int h, uint16_t c) {
    if (gl_pass_refuse_wrapped("fill", x, y, w, h)) return;
    if (sw_draws()) sw_fill_rect(x, y, w, h, c);
    if (!g_gl.raster_ok) return;
    gl_flush_all(GL_FLUSH_VRAM_FILL);
    gl_depth_note_fill();
    gl_vram_fill(x, y, w, h, c);
}
void glb_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    if (gl_pass_refuse_wrapped("copy", dx, dy, w, h)) return;
    depth24_upload_policy();
    if (sw_draws()) sw_copy_rect(sx, sy, dx, dy, w, h);
    if (!g_gl.raster_ok) return;
    gl_flush_all(GL_FLUSH_VRAM_COPY);
    gpu_copy_rect(sx, sy, dx, dy, w, h);
}
void glb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
    float px[3], py[3];
    const bool hinted = s_precise.valid != 0;
    const bool precise = take_precise(px, py);
    if (sw_draws()) sw_draw_flat_triangle(x0, y0, x1, y1, x2, y2, c);
    if (!g_gl.raster_ok) return;
    const int ys[3] = {y0, y1, y2};
    const uint16_t cs[3] = {c, c, c};
    const int vx[3] = {x0, x1, x2};
    if (backdrop_pair(hinted, vx, 3, false, [&](auto map) {
            const int xs[3] = {map(x0), map(x1), map(x2)};
            geo_triangle(xs, ys, cs, semi_value());
        }))
        return;
    const int xs[3] = {x0, x1, x2};
    geo_triangle(xs, ys, cs, semi_value(), precise ? px : nullptr, precise ? py : nullptr);
}
void gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2,
                      const uint32_t* c24) {
    float px[3], py[3];
    const bool hinted = s_precise.valid != 0;
    const bool precise = take_precise(px, py);
    if (sw_draws() && c24) sw_draw_gouraud_triangle24(x0, y0, c24[0], x1, y1, c24[1], x2, y2, c24[2]);
    else if (sw_draws()) sw_draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    if (!g_gl.raster_ok) return;
    const int ys[3] = {y0, y1, y2};
    const uint16_t cs[3] = {c0, c1, c2};
    const int vx[3] = {x0, x1, x2};
    g_gl.prim_shaded = 1;
    if (!backdrop_pair(hinted, vx, 3, false, [&](auto map) {
            const int xs[3] = {map(x0), map(x1), map(x2)};
            geo_triangle(xs, ys, cs, semi_value(), nullptr, nullptr, c24);
        })) {
        const int xs[3] = {x0, x1, x2};
        geo_triangle(xs, ys, cs, semi_value(), precise ? px : nullptr, precise ? py : nullptr, c24);
    }
    g_gl.prim_shaded = 0;
}
// On the dither bit the 24-bit shading, as the software rasteriser shades it.
void glb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                               uint16_t c2) {
    const uint32_t c24[3] = {gr_rgb24(c0), gr_rgb24(c1), gr_rgb24(c2)};
    gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2, g_gl.dither_bit ? c24 : nullptr);
}
void glb_draw_gouraud_triangle24(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2, int y2,
                                 uint32_t c2) {
    const uint32_t c24[3] = {c0, c1, c2};
    gouraud_triangle(x0, y0, gr_rgb15(c0), x1, y1, gr_rgb15(c1), x2, y2, gr_rgb15(c2), c24);
}
void glb_draw_flat_rect(int x, int y, int w, int h, uint16_t c) {
    if (sw_draws()) sw_draw_flat_rect(x, y, w, h, c);
    if (!g_gl.raster_ok || w <= 0 || h <= 0) return;
    const uint16_t cs[3] = {c, c, c};
    const int xa[3] = {x, x + w, x}, ya[3] = {y, y, y + h};
    const int xb[3] = {x + w, x, x + w}, yb[3] = {y, y + h, y + h};
    gl_blend_unit(true);
    if (!gl_wide_covers_picture(x, w)) {
        const int vx[2] = {x, x + w};
        if (!backdrop_pair(false, vx, 2, false, [&](auto map) {
                const int l = map(x), r = map(x + w);
                const int sa[3] = {l, r, l}, sb[3] = {r, l, r};
                geo_triangle(sa, ya, cs, semi_value());
                geo_triangle(sb, yb, cs, semi_value());
            })) {
            geo_triangle(xa, ya, cs, semi_value());
            geo_triangle(xb, yb, cs, semi_value());
        }
        gl_blend_unit(false);
        return;
    }
    // A background: the scaled surface takes the rectangle, the wide target its whole width.
    GlState& g = g_gl;
    gl_flush_all(GL_FLUSH_BACKDROP_BEFORE);
    g.wide_skip = 1;
    geo_triangle(xa, ya, cs, semi_value());
    geo_triangle(xb, yb, cs, semi_value());
    gl_flush_flat(GL_FLUSH_BACKDROP_SCALED);
    g.wide_skip = 0;
    int x0 = 0, x1 = 0;
    gl_wide_picture_span(&x0, &x1);
    const int wa[3] = {x0, x1, x0}, wb[3] = {x1, x0, x1};
    g.wide_only = 1;
    geo_triangle(wa, ya, cs, semi_value());
    geo_triangle(wb, yb, cs, semi_value());
    gl_flush_flat(GL_FLUSH_BACKDROP_WIDE);
    g.wide_only = 0;
    gl_blend_unit(false);
}
// Under replacement mode the GL side draws first: it matches the draw against VRAM as the
// console left it, before the software draw (the exact copy) may overwrite the texture.
template <class SW, class GL>
void textured_slot(SW&& sw, GL&& gl) {
    gl_texbank_poll();
    const bool gl_first = g_gl.hd_authority != 0;
    if (!gl_first && sw_draws()) sw();
    if (g_gl.raster_ok) gl();
    if (gl_first) sw();
}

void glb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                int u2, int v2, int clut_x, int clut_y, int texpage) {
    float px[3], py[3];
    const bool hinted = s_precise.valid != 0;
    const bool precise = take_precise(px, py);
    textured_slot([&] { sw_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage); },
                  [&] {
                      GlState& g = g_gl;
                      const float m[3] = {g.mod_r / 255.0f, g.mod_g / 255.0f, g.mod_b / 255.0f};
                      const float rgb[9] = {m[0], m[1], m[2], m[0], m[1], m[2], m[0], m[1], m[2]};
                      auto draw = [&](auto map, bool p) {
                          int xs[3] = {map(x0), map(x1), map(x2)}, ys[3] = {y0, y1, y2};
                          int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
                          textured_triangle(xs, ys, us, vs, rgb, texpage, clut_x, clut_y, g.mod_raw, semi_value(),
                                            nullptr, p ? px : nullptr, p ? py : nullptr);
                      };
                      const int vx[3] = {x0, x1, x2};
                      if (!backdrop_pair(hinted, vx, 3, true, [&](auto map) { draw(map, false); }))
                          draw([](int x) { return x; }, precise);
                  });
}
void glb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                       uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, int clut_x,
                                       int clut_y, int texpage, int raw) {
    float px[3], py[3];
    const bool hinted = s_precise.valid != 0;
    const bool precise = take_precise(px, py);
    textured_slot(
        [&] {
            sw_draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x, clut_y,
                                             texpage, raw);
        },
        [&] {
            const uint32_t cs[3] = {c0, c1, c2};
            float rgb[9];
            for (int i = 0; i < 3; i++)
                for (int k = 0; k < 3; k++) rgb[i * 3 + k] = (float)((cs[i] >> (8 * k)) & 255) / 255.0f;
            auto draw = [&](auto map, bool p) {
                int xs[3] = {map(x0), map(x1), map(x2)}, ys[3] = {y0, y1, y2};
                int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
                textured_triangle(xs, ys, us, vs, rgb, texpage, clut_x, clut_y, raw, semi_value(), nullptr,
                                  p ? px : nullptr, p ? py : nullptr);
            };
            const int vx[3] = {x0, x1, x2};
            if (!backdrop_pair(hinted, vx, 3, true, [&](auto map) { draw(map, false); }))
                draw([](int x) { return x; }, precise);
        });
}
// A rectangle's texture span u0..u1, v0..v1 (u + w, v + h for a plain one), split over the
// backdrop margins where they apply.
void gl_textured_rect_span(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                           int texpage) {
    if (w <= 0 || h <= 0) return;
    g_gl.prim_rect = 1;
    const int vx[2] = {x, x + w};
    if (!backdrop_pair(false, vx, 2, true, [&](auto map) {
            const int l = map(x), r = map(x + w);
            if (r > l) textured_rect(l, y, r - l, h, u0, v0, u1, v1, clut_x, clut_y, texpage, semi_value());
        }))
        textured_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage, semi_value());
    g_gl.prim_rect = 0;
}
void glb_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y, int texpage) {
    textured_slot([&] { sw_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage); },
                  [&] { gl_textured_rect_span(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, texpage); });
}
void glb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x,
                                   int clut_y, int texpage) {
    textured_slot([&] { sw_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage); },
                  [&] { gl_textured_rect_span(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage); });
}
void glb_draw_line(int x0, int y0, int x1, int y1, uint16_t c) {
    if (sw_draws()) sw_draw_line(x0, y0, x1, y1, c);
    if (!g_gl.raster_ok) return;
    geo_line(x0, y0, c, x1, y1, c, semi_value());
}
void glb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    if (sw_draws()) sw_draw_shaded_line(x0, y0, c0, x1, y1, c1);
    if (!g_gl.raster_ok) return;
    g_gl.prim_shaded = 1;
    geo_line(x0, y0, c0, x1, y1, c1, semi_value());
    g_gl.prim_shaded = 0;
}
void glb_draw_shaded_line24(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1) {
    if (sw_draws()) sw_draw_shaded_line24(x0, y0, c0, x1, y1, c1);
    if (!g_gl.raster_ok) return;
    const uint32_t c24[2] = {c0, c1};
    g_gl.prim_shaded = 1;
    geo_line(x0, y0, gr_rgb15(c0), x1, y1, gr_rgb15(c1), semi_value(), c24);
    g_gl.prim_shaded = 0;
}

int glb_render_display(uint32_t* out, int pitch, int x, int y, int w, int h) {
    ensure_cpu();
    return sw_render_display(out, pitch, x, y, w, h);
}
int glb_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h) {
    // At 1x the emulation-side words are the picture, unless replacement images are shown.
    if (!g_gl.raster_ok || (gl_hiw_scale() <= 1 && !g_gl.hd_authority)) return glb_render_display(out, pitch, x, y, w, h);
    return gl_vram_display_hires(out, pitch, x, y, w, h);
}
// Writes need no read-back first: the written words go to both sides alike, and a later read-back
// over them returns the same words.
void glb_vram_write(int x, int y, uint16_t p) {
    if (gl_pass_refuse_wrapped("write", x, y, 1, 1)) return;
    depth24_upload_policy();
    sw_vram_write(x, y, p);
    if (g_gl.raster_ok) gl_vram_upload_rect(x & 1023, y & 511, 1, 1);
}
uint16_t glb_vram_read(int x, int y) {
    depth24_upload_policy();
    ensure_cpu();
    return sw_vram_read(x, y);
}
void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* px) {
    if (gl_pass_refuse_wrapped("transfer", x, y, w, h)) return;
    depth24_upload_policy();
    sw_vram_transfer_in(x, y, w, h, px);
    if (!g_gl.raster_ok) return;
    if (gl_depth24_skip_upload(x, y, w, h)) {
        gl_coh_record(9, x, y, x + w - 1, y + h - 1);
        return;
    }
    // The rectangle wraps at the VRAM edges: upload it as up to four rectangles.
    x &= 1023;
    y &= 511;
    const int w0 = std::min(w, 1024 - x), h0 = std::min(h, 512 - y);
    gl_vram_upload_rect(x, y, w0, h0);
    if (w > w0) gl_vram_upload_rect(0, y, w - w0, h0);
    if (h > h0) gl_vram_upload_rect(x, 0, w0, h - h0);
    if (w > w0 && h > h0) gl_vram_upload_rect(0, 0, w - w0, h - h0);
    gl_coh_record(9, x, y, x + w - 1, y + h - 1);
}
void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    depth24_upload_policy();
    ensure_cpu();
    sw_vram_transfer_out(x, y, w, h, dst);
}
void glb_set_draw_area(int x1, int y1, int x2, int y2) {
    gl_flush_all(GL_FLUSH_DRAW_AREA);
    GlState& g = g_gl;
    if (x1 != g.area_x1 || y1 != g.area_y1 || x2 != g.area_x2 || y2 != g.area_y2) gl_depth_note_area();
    g.area_x1 = x1;
    g.area_y1 = y1;
    g.area_x2 = x2;
    g.area_y2 = y2;
    sw_set_draw_area(x1, y1, x2, y2);
}
void glb_get_draw_area(int* x1, int* y1, int* x2, int* y2) { sw_get_draw_area(x1, y1, x2, y2); }
void glb_set_draw_offset(int x, int y) {
    gl_flush_all(GL_FLUSH_DRAW_OFFSET);
    g_gl.off_x = x;
    g_gl.off_y = y;
    sw_set_draw_offset(x, y);
}
// Opening a CPU upload: the GPU core writes the words straight into the emulation-side VRAM,
// which must be current first.
void glb_vram_upload_open(int open) {
    if (open) ensure_cpu();
}

}  // namespace

const GpuRenderBackend gl_rdr::GL_BACKEND = {
    "opengl",
    glb_init,
    glb_set_scale,
    glb_scale,
    glb_set_texture_filter,
    glb_texture_filter,
    glb_set_semi_transparency,
    glb_set_mask_bits,
    glb_set_texture_window,
    glb_set_color_modulation,
    glb_set_precise_triangle,
    glb_set_perspective_triangle,
    glb_set_dither,
    glb_fill_rect,
    glb_copy_rect,
    glb_draw_flat_triangle,
    glb_draw_gouraud_triangle,
    glb_draw_textured_triangle,
    glb_draw_shaded_textured_triangle,
    glb_draw_flat_rect,
    glb_draw_textured_rect,
    glb_draw_textured_rect_scaled,
    glb_draw_line,
    glb_draw_shaded_line,
    glb_render_display,
    glb_render_display_hires,
    glb_vram_write,
    glb_vram_read,
    glb_vram_transfer_in,
    glb_vram_transfer_out,
    glb_set_draw_area,
    glb_get_draw_area,
    glb_set_draw_offset,
    glw_configure,
    glw_set_view,
    glw_set_target,
    glw_disable_target,
    glw_clear,
    glw_clear_margins,
    glw_render_wide_display,
    glw_wide_dump_full,
    glb_set_depth_triangle,
    hd_textures_note,  // VRAM changes reach the texture session in this renderer's command order
    glb_vram_upload_open,
    glw_feedback_rect,
    depth24_upload_policy,  // display_mode_changed
    glb_draw_gouraud_triangle24,
    glb_draw_shaded_line24,
};

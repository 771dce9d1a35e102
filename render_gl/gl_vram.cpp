// VRAM on both sides: the scaled surface and the 16-bit texture on the GPU, the emulation-side
// copy on the CPU. Uploads go to both GPU views; fills and copies run on the surface; the CPU copy
// is refreshed by packing the surface into 16-bit words and reading them back, only when the GPU
// has drawn since the last refresh.
#include <SDL.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "core/psx_video_timing.h"
#include "core/state_contents.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "render_gl/gl_copy_band.h"
#include "render_gl/gl_depth.h"
#include "render_gl/gl_fg_internal.h"
#include "render_gl/gl_hiwin.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_present_internal.h"
#include "render_gl/gl_rec.h"
#include "render_gl/gl_ring.h"
#include "render_gl/gl_state_internal.h"
#include "render_gl/gpu_gl_renderer.h"

namespace {

// Upload diagnostics: flushes, rectangles, pixels, conversion, texture-upload and draw ticks.
std::atomic<uint64_t> s_rt_up_diag[6];

bool up_diag_on() {
    static const bool on = [] {
        const char* e = getenv("PSX_RUNTIME_PERF_DIAG");
        return e && e[0] && e[0] != '0';
    }();
    return on;
}

void up_diag_add(int i, uint64_t v) { s_rt_up_diag[i].fetch_add(v, std::memory_order_relaxed); }

void rect_quad(int x, int y, int w, int h) {
    GlState& g = g_gl;
    const float x0 = (float)x, y0 = (float)y, x1 = (float)(x + w), y1 = (float)(y + h);
    const float v[12] = {x0, y0, x1, y0, x0, y1, x1, y0, x0, y1, x1, y1};
    glBindVertexArray(g.rect_vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.rect_vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
}

void bind_surface_full() {
    const int s = g_gl.hr_scale;
    glBindFramebuffer(GL_FRAMEBUFFER, g_gl.hr_fbo);
    glViewport(0, 0, 1024 * s, 512 * s);
    glDisable(GL_SCISSOR_TEST);
}

// Writes a rectangle's colour (pass 1, stencil bit cleared) and then sets the stencil mirror where
// the written pixel carries the mask bit (pass 2, colour off). stp_loc selects the pass.
void two_pass_write(GLint stp_loc, bool check) {
    GlState& g = g_gl;
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);
    glStencilFunc(check ? GL_EQUAL : GL_ALWAYS, 0, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    glUniform1i(stp_loc, 0);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glStencilFunc(check ? GL_EQUAL : GL_ALWAYS, 1, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    if (check) {
        // The first pass kept stencil 0 where it wrote, so EQUAL 0 still selects the same pixels.
        glStencilFunc(GL_EQUAL, 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
    }
    glUniform1i(stp_loc, 2);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    g.draw_calls += 2;
}

std::vector<uint8_t> s_rgba;  // read-back of the scaled picture

inline uint32_t expand(uint8_t v) {
    const uint32_t k = (uint32_t)v >> 3;  // the stored 5-bit value, either basis
    return (k << 3) | (k >> 2);
}

}  // namespace

void gl_vram_upload_rect(int x, int y, int w, int h) {
    GlState& g = g_gl;
    if (!g.raster_ok || w <= 0 || h <= 0) return;
    gl_make_current();
    gl_flush_all(GL_FLUSH_VRAM_UPLOAD);  // what was drawn before the words arrived lies under them
    gl_coh_record(1, x, y, x + w - 1, y + h - 1);
    g.vram_uploads++;
    const bool diag = up_diag_on();
    const uint64_t t0 = diag ? SDL_GetPerformanceCounter() : 0;
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 1024);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    glBindTexture(GL_TEXTURE_2D, g.raw_tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, g.vram + y * 1024 + x);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    const uint64_t t1 = diag ? SDL_GetPerformanceCounter() : 0;
    bind_surface_full();
    glUseProgram(g.raw_prog);
    glUniform1i(g.raw_u_scale, g.hr_scale);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, g.raw_tex);
    rect_quad(x, y, w, h);
    two_pass_write(g.raw_u_stp_pass, false);
    gl_reset_draw_state();
    if (diag) {
        // An upload lands at once: each call is one flush of one rectangle.
        up_diag_add(0, 1);
        up_diag_add(1, 1);
        up_diag_add(2, (uint64_t)w * (uint64_t)h);
        up_diag_add(4, t1 - t0);
        up_diag_add(5, SDL_GetPerformanceCounter() - t1);
    }
    hiw_refresh_rect(x, y, w, h);
}

void pack_flush(void) {
    GlState& g = g_gl;
    // A generated frame's surface is not VRAM: its drawing never reaches the 16-bit texture.
    if (!g.raster_ok || g_fg.drawing) return;
    gl_make_current();
    if (!g.pack_dirty.valid) return;
    const GlRect& r = g.pack_dirty;
    gl_coh_record(6, r.x1, r.y1, r.x2, r.y2);
    // Only where the surface changed, with a pixel's margin (packing more is harmless: elsewhere
    // the words already equal the surface's).
    const int x0 = std::max(r.x1 - 1, 0), y0 = std::max(r.y1 - 1, 0);
    const int x1 = std::min(r.x2 + 1, 1023), y1 = std::min(r.y2 + 1, 511);
    if (g.hd_authority) {
        // The surface shows replacement images: the console's words come from the exact copy.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 1024);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, g.raw_tex);
        const int w = x1 - x0 + 1, h = y1 - y0 + 1;
        const uint16_t* words = g.vram + y0 * 1024 + x0;
        const void* from = words;
        if (g.pbo_upload) {
            // From the first word to the last: whole rows of 1024 between them.
            if (!g.raw_pbo) glGenBuffers(1, &g.raw_pbo);
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, g.raw_pbo);
            glBufferData(GL_PIXEL_UNPACK_BUFFER, ((GLsizeiptr)(h - 1) * 1024 + w) * 2, words, GL_STREAM_DRAW);
            from = nullptr;
        }
        glTexSubImage2D(GL_TEXTURE_2D, 0, x0, y0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, from);
        if (g.pbo_upload) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glBindTexture(GL_TEXTURE_2D, 0);
        g.pack_dirty = GlRect{};
        return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, g.raw_fbo);
    glViewport(0, 0, 1024, 512);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glUseProgram(g.pack_prog);
    glUniform1i(g.pack_u_scale, g.hr_scale);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, g.hr_tex);
    glBindVertexArray(g.empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    g.draw_calls++;
    gl_reset_draw_state();
    g.pack_dirty = GlRect{};
}

// Words of the 16-bit texture into dst (row pitch `pitch` words).
static void read_words(int x, int y, int w, int h, uint16_t* dst, int pitch) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.raw_fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glPixelStorei(GL_PACK_ROW_LENGTH, pitch);
    glReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, dst);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

void ensure_cpu(void) {
    GlState& g = g_gl;
    if (!g.raster_ok) return;
    gl_flush_all(GL_FLUSH_VRAM_TO_CPU);
    if (!g.gpu_dirty) return;
    if (gl_sw_authority()) {  // the software side drew it all and is exact
        g.gpu_dirty = 0;
        g.cpu_dirty = GlRect{};
        return;
    }
    pack_flush();
    // Only what the GPU drew since the last read-back; the rest of the copy is already exact.
    GlRect r = g.cpu_dirty;
    if (!r.valid) r = GlRect{0, 0, 1023, 511, 1};
    read_words(r.x1, r.y1, r.x2 - r.x1 + 1, r.y2 - r.y1 + 1, g.vram + r.y1 * 1024 + r.x1, 1024);
    gl_coh_record(7, r.x1, r.y1, r.x2, r.y2);
    g.gpu_dirty = 0;
    g.cpu_dirty = GlRect{};
}

// A loaded state's words are the authority: whatever the GL side drew before (not yet read back,
// or kept from movie frames) lies under them, so nothing of it may be read back afterwards.
void gl_vram_restage(void) {
    GlState& g = g_gl;
    if (!g.raster_ok) return;
    gl_make_current();
    gl_vram_upload_rect(0, 0, 1024, 512);
    g.gpu_dirty = 0;
    g.cpu_dirty = GlRect{};
    g.pack_dirty = GlRect{};
    g.d24_band = GlRect{};
    gl_depth_note_fill();
}

// The displayed rectangle alone into the emulation-side copy, for a present: the rest of that copy
// stays stale (gpu_dirty stays set) until something reads it.
void gl_vram_sync_rect(int x, int y, int w, int h) {
    GlState& g = g_gl;
    if (!g.raster_ok) return;
    gl_flush_all(GL_FLUSH_VRAM_SYNC_RECT);
    if (!g.gpu_dirty || gl_sw_authority()) return;
    x &= 1023;
    y &= 511;
    if (w <= 0 || h <= 0) return;
    if (x + w > 1024 || y + h > 512) {
        ensure_cpu();
        return;
    }
    gl_make_current();
    glBindFramebuffer(GL_FRAMEBUFFER, g.raw_fbo);
    glViewport(0, 0, 1024, 512);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, w, h);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glUseProgram(g.pack_prog);
    glUniform1i(g.pack_u_scale, g.hr_scale);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, g.hr_tex);
    glBindVertexArray(g.empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    g.draw_calls++;
    read_words(x, y, w, h, g.vram + y * 1024 + x, 1024);
    gl_reset_draw_state();
}

void gl_mark_gpu_rect(int x1, int y1, int x2, int y2) {
    GlState& g = g_gl;
    g.pack_dirty.grow(x1, y1, x2, y2);
    if (gl_sw_authority()) return;
    g.cpu_dirty.grow(x1, y1, x2, y2);
    g.gpu_dirty = 1;
}

namespace {

// One piece of a fill inside VRAM, mask bit and bloom mark cleared with the colour.
void fill_segment(int x, int y, int w, int h, float r, float g, float b) {
    const int s = g_gl.hr_scale;
    glScissor(x * s, y * s, w * s, h * s);
    glClearColor(r, g, b, 0.0f);
    glStencilMask(0xFF);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    gl_mark_gpu_rect(x, y, x + w - 1, y + h - 1);
    g_gl.draw_calls++;
}

}  // namespace

void gl_vram_fill(int x, int y, int w, int h, uint16_t c) {
    if (w <= 0 || h <= 0) return;
    gl_make_current();
    x &= 1023;
    y &= 511;
    // Past the full width or height a fill only covers the same words again.
    w = std::min(w, 1024);
    h = std::min(h, 512);
    gl_coh_record(2, x, y, x + w - 1, y + h - 1);
    bind_surface_full();
    glEnable(GL_SCISSOR_TEST);
    const float k = g_gl_set.accurate ? 8.0f / 255.0f : 1.0f / 31.0f;
    const float r = (float)(c & 31) * k, gr = (float)((c >> 5) & 31) * k, b = (float)((c >> 10) & 31) * k;
    // Fills wrap at the VRAM edges.
    const int w0 = std::min(w, 1024 - x), h0 = std::min(h, 512 - y);
    const int spans[4][4] = {{x, y, w0, h0}, {0, y, w - w0, h0}, {x, 0, w0, h - h0}, {0, 0, w - w0, h - h0}};
    for (const auto& p : spans)
        if (p[2] > 0 && p[3] > 0) fill_segment(p[0], p[1], p[2], p[3], r, gr, b);
    gl_reset_draw_state();
    for (const auto& p : spans) hiw_refresh_rect(p[0], p[1], p[2], p[3]);
}

namespace {

// Copies rows [n0, n0 + rows) of the copy at once: every source rectangle into the scratch first (so
// overlaps within the band read the old words), then every destination rectangle from there.
void copy_band(int sx, int sy, int dx, int dy, int w, int n0, int rows) {
    GlState& g = g_gl;
    const int s = g.hr_scale;
    const int ys = (sy + n0) & 511, yd = (dy + n0) & 511;
    int kc[4], nc[4];
    const int nk = gl_copy_edge_cuts(sx, dx, w, 1024, kc), nn = gl_copy_edge_cuts(ys, yd, rows, 512, nc);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g.hr_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g.scratch_fbo);
    for (int j = 0; j + 1 < nn; j++)
        for (int i = 0; i + 1 < nk; i++) {
            const int k = kc[i], n = nc[j], pw = kc[i + 1] - k, ph = nc[j + 1] - n;
            const int px = (sx + k) & 1023, py = (ys + n) & 511;
            glBlitFramebuffer(px * s, py * s, (px + pw) * s, (py + ph) * s, k * s, n * s, (k + pw) * s, (n + ph) * s,
                              GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
    bind_surface_full();
    glUseProgram(g.copy_prog);
    glUniform1i(g.copy_u_maskset, g.mask_set);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, g.scratch_tex);
    for (int j = 0; j + 1 < nn; j++)
        for (int i = 0; i + 1 < nk; i++) {
            const int k = kc[i], n = nc[j], pw = kc[i + 1] - k, ph = nc[j + 1] - n;
            const int px = (dx + k) & 1023, py = (yd + n) & 511;
            glUniform2i(g.copy_u_off, (k - px) * s, (n - py) * s);
            rect_quad(px, py, pw, ph);
            two_pass_write(g.copy_u_stp_pass, g.mask_check != 0);
            gl_mark_gpu_rect(px, py, px + pw - 1, py + ph - 1);
        }
    gl_reset_draw_state();
    int pieces[16][6], np = 0;
    for (int j = 0; j + 1 < nn; j++)
        for (int i = 0; i + 1 < nk; i++) {
            const int k = kc[i], n = nc[j];
            pieces[np][0] = (sx + k) & 1023, pieces[np][1] = (ys + n) & 511;
            pieces[np][2] = (dx + k) & 1023, pieces[np][3] = (yd + n) & 511;
            pieces[np][4] = kc[i + 1] - k, pieces[np][5] = nc[j + 1] - n;
            np++;
        }
    hiw_copy_pieces(pieces, np);
}

}  // namespace

// The console copies row by row (each row read whole, then written) with both rectangles wrapping
// at the VRAM edges. Rows are copied in bands that never read a row written earlier in the same
// band, so a copy onto itself a few rows down repeats rows just as the console does.
void gpu_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    GlState& g = g_gl;
    if (w <= 0 || h <= 0) return;
    gl_make_current();
    sx &= 1023;
    sy &= 511;
    dx &= 1023;
    dy &= 511;
    w = std::min(w, 1024);
    gl_coh_record(3, sx, sy, sx + w - 1, sy + h - 1);
    gl_coh_record(4, dx, dy, dx + w - 1, dy + h - 1);
    if (g.mask_check) rebuild_mask_stencils();
    for (int a = 0; a < h;) {
        const int b = gl_copy_band_end(sy, dy, h, a);
        copy_band(sx, sy, dx, dy, w, a, b - a);
        a = b;
    }
}

namespace {
// `rows` output rows from the `have` rows read into s_rgba; rows past them repeat the last.
void rgba_rows_to_argb(int W, int have, int rows, uint32_t* out, int pitch) {
    for (int r = 0; r < rows; r++) {
        uint32_t* o = (uint32_t*)((uint8_t*)out + (size_t)r * pitch);
        const uint8_t* src = s_rgba.data() + (size_t)std::min(r, have - 1) * W * 4;
        for (int c = 0; c < W; c++, src += 4)
            o[c] = 0xFF000000u | expand(src[0]) << 16 | expand(src[1]) << 8 | expand(src[2]);
    }
}

}  // namespace

int gl_vram_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h) {
    GlState& g = g_gl;
    if (w <= 0 || h <= 0) return 0;
    gl_make_current();
    gl_flush_all(GL_FLUSH_DISPLAY_HIRES);
    x &= 1023;
    y &= 511;
    // In the window mode the tile over the columns, unless the rectangle wraps.
    int s = g.hr_scale;
    GlHiwTile src{0, 1024, g.hr_tex, g.hr_rb, g.hr_fbo};
    if (gl_hiw_on() && x + w <= 1024) src = gl_picture_source(x, w, &s);
    const int W = w * s, H = h * s, ox = src.x0;
    s_rgba.resize((size_t)W * H * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, src.fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Columns and rows past the VRAM edge wrap: read up to four rectangles into their places.
    const int w0 = std::min(w, 1024 - x), h0 = std::min(h, 512 - y);
    const int spans[4][6] = {{x, y, w0, h0, 0, 0}, {0, y, w - w0, h0, w0, 0},
                              {x, 0, w0, h - h0, 0, h0}, {0, 0, w - w0, h - h0, w0, h0}};
    glPixelStorei(GL_PACK_ROW_LENGTH, W);
    for (const auto& p : spans) {
        if (p[2] <= 0 || p[3] <= 0) continue;
        uint8_t* dst = s_rgba.data() + ((size_t)p[5] * s * W + (size_t)p[4] * s) * 4;
        glReadPixels((p[0] - ox) * s, p[1] * s, p[2] * s, p[3] * s, GL_RGBA, GL_UNSIGNED_BYTE, dst);
    }
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    rgba_rows_to_argb(W, H, H, out, pitch);
    return W * H;
}

int gl_vram_read_surface(GLuint fbo, int W, int H, int row0, int rows, uint32_t* out, int pitch) {
    row0 = std::clamp(row0, 0, H - 1);
    const int have = std::min(rows, H - row0);
    if (W <= 0 || have <= 0) return 0;
    gl_make_current();
    s_rgba.resize((size_t)W * have * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, row0, W, have, GL_RGBA, GL_UNSIGNED_BYTE, s_rgba.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    rgba_rows_to_argb(W, have, rows, out, pitch);
    return W * rows;
}

// ---- 24-bit display ----

namespace {
struct Band {
    int x, y, w, h;
};
// The VRAM band a 24-bit picture occupies: three bytes a pixel in halfword columns.
Band depth24_band() {
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    const unsigned bw = ((unsigned)d.width * 3u + 1u) / 2u;
    return Band{d.display_x & 1023, d.display_y & 511, (int)std::max(8u, bw), d.height > 0 ? d.height : 1};
}
}  // namespace

void depth24_upload_policy(void) {
    GlState& g = g_gl;
    if (!g.raster_ok) return;
    if (gl_rth_display_depth24()) {
        if (!g.depth24_skip) {
            ensure_cpu();
            g.d24_band = GlRect{};
        }
        g.depth24_skip = 1;
        return;
    }
    if (!g.depth24_skip) return;
    g.depth24_skip = 0;
    if (g.d24_band.valid) {
        // The emulation-side copy holds the frames exactly: the GL side takes the band from it.
        // (Clearing it instead would read back zeros over words a game may still read.)
        gl_flush_all(GL_FLUSH_DEPTH24_POLICY);
        const GlRect r = g.d24_band;
        gl_vram_upload_rect(r.x1, r.y1, r.x2 - r.x1 + 1, r.y2 - r.y1 + 1);
        g.d24_band = GlRect{};
    }
    gpu_depth24_upload_span_reset();
}

bool gl_depth24_skip_upload(int x, int y, int w, int h) {
    GlState& g = g_gl;
    if (!g.depth24_skip || !gl_rth_display_depth24() || w <= 0 || h <= 0) return false;
    if (w <= 256 && h <= 256) return false;
    const Band b = depth24_band();
    const int tx = x & 1023, ty = y & 511;
    if (!(b.x < tx + w && tx < b.x + b.w && b.y < ty + h && ty < b.y + b.h)) return false;
    const bool frame = (h >= b.h - 8 && h <= b.h + 16 && w >= (3 * b.w) / 4) || w * h >= (b.w * b.h) / 2;
    if (!frame) return false;
    // A whole-VRAM transfer is uploaded all the same: nothing of the GL side is left behind.
    if (w >= 1024 && h >= 512) {
        g.d24_band = GlRect{};
        return false;
    }
    const int x1 = std::min(b.x + b.w - 1, 1023), y1 = std::min(b.y + b.h - 1, 511);
    g.d24_band.grow(b.x, b.y, x1, y1);
    return true;
}

// ---- coherency diagnostics ----

namespace {
GlCohEvent s_coh_ring[GL_COH_RING];
}  // namespace

void gl_vram_state_records(std::vector<PsxStateRecord>* out) {
    out->insert(out->end(), {
        PSX_STATE_RECORD("gl_renderer.upload_diagnostics", s_rt_up_diag, PSX_STATE_DIAGNOSTIC),
        // Its sequence is the context's coherency count, cleared with it.
        PSX_STATE_RECORD("gl_renderer.coherency_ring", s_coh_ring, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_OBJECT("gl_renderer.picture_readback", s_rgba, PSX_STATE_SCRATCH),
    });
}
void gl_vram_state_reset(void) {
    for (std::atomic<uint64_t>& n : s_rt_up_diag) n.store(0, std::memory_order_relaxed);
    memset(s_coh_ring, 0, sizeof s_coh_ring);
    g_gl.coh_seq = 0;
    std::vector<uint8_t>().swap(s_rgba);
}

namespace {

inline int16_t clamp16(int v) { return (int16_t)std::clamp(v, -32768, 32767); }

// Inside VRAM and not empty, else false.
bool peek_rect_ok(int x, int y, int w, int h) {
    return g_gl.raster_ok && g_gl.ctx && x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= 1024 && y + h <= 512;
}
}  // namespace

void gl_coh_record(int kind, int x0, int y0, int x1, int y1) {
    GlState& g = g_gl;
    GlCohEvent& e = s_coh_ring[g.coh_seq & (GL_COH_RING - 1)];
    e.frame = gl_frame_number();
    e.kind = (uint8_t)kind;
    e.x0 = clamp16(x0);
    e.y0 = clamp16(y0);
    e.x1 = clamp16(x1);
    e.y1 = clamp16(y1);
    g.coh_seq++;
    // Uploads, fills, copy destinations, draws and CPU transfers change what a present shows.
    if (kind == 1 || kind == 2 || kind == 4 || kind == 5 || kind == 9) gl_present_mark_dirty(x0, y0, x1, y1);
}

extern "C" {

uint64_t gl_renderer_coh_total(void) { return g_gl.coh_seq; }

int gl_renderer_coh_get(uint64_t index, GlCohEvent* out) {
    const uint64_t n = g_gl.coh_seq;
    if (!out || index >= n || n - index > GL_COH_RING) return 0;
    *out = s_coh_ring[index & (GL_COH_RING - 1)];
    return 1;
}

int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* out) {
    if (!out || !peek_rect_ok(x, y, w, h)) return 0;
    gl_make_current();
    // What is batched belongs to the picture the caller asks about.
    gl_flush_all(GL_FLUSH_FBO_PEEK);
    g_gl.pack_dirty.grow(x, y, x + w - 1, y + h - 1);
    pack_flush();
    gl_coh_record(10, x, y, x + w - 1, y + h - 1);
    read_words(x, y, w, h, out, w);
    return 1;
}

int gl_renderer_fbo_peek_deferred(int x, int y, int w, int h, uint16_t* out, int* done) {
    if (done) __atomic_store_n(done, 0, __ATOMIC_RELAXED);
    // With the render thread recording, the read waits for it in the stream: taking the thread
    // over here every frame (the debug server's display ring does this) would stop the render
    // thread, and frame generation with it.
    if (out && rth_record_mode()) {
        if (!peek_rect_ok(x, y, w, h)) return 0;
        if (void* p = rt_cmd_begin(RCMD_FBO_PEEK, 0, sizeof(GlRecPeek))) {
            const GlRecPeek r{{x, y, w, h}, out, done};
            memcpy(p, &r, sizeof r);
            rt_cmd_commit();
            return 1;
        }
    }
    const int ok = gl_renderer_fbo_peek(x, y, w, h, out);
    // Signalled only after the words have landed in out: a waiter may read them at once.
    if (ok && done) __atomic_store_n(done, 1, __ATOMIC_RELEASE);
    return ok;
}

int gl_renderer_vram_diff(uint32_t* count, int32_t box[4], int32_t sample_xy[16], uint32_t sample_val[8]) {
    GlState& g = g_gl;
    if (!g.raster_ok || !g.ctx || !g.vram) return 0;
    std::vector<uint16_t> gl(1024 * 512);
    gl_make_current();
    gl_flush_all(GL_FLUSH_VRAM_DIFF);
    g.pack_dirty.grow(0, 0, 1023, 511);
    pack_flush();
    gl_coh_record(11, 0, 0, 1023, 511);
    read_words(0, 0, 1024, 512, gl.data(), 1024);
    uint32_t n = 0;
    int bx0 = 1024, by0 = 512, bx1 = -1, by1 = -1, samples = 0;
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 1024; x++) {
            const uint16_t a = g.vram[y * 1024 + x], b = gl[(size_t)y * 1024 + x];
            if (a == b) continue;
            bx0 = std::min(bx0, x);
            by0 = std::min(by0, y);
            bx1 = std::max(bx1, x);
            by1 = std::max(by1, y);
            if (samples < 8 && n % 977 == 0) {
                if (sample_xy) {
                    sample_xy[samples * 2] = x;
                    sample_xy[samples * 2 + 1] = y;
                }
                if (sample_val) sample_val[samples] = (uint32_t)a << 16 | b;
                samples++;
            }
            n++;
        }
    if (count) *count = n;
    if (box) {
        box[0] = bx0;
        box[1] = by0;
        box[2] = bx1;
        box[3] = by1;
    }
    return samples + 1;
}

void gl_renderer_diag(int32_t* gpu_dirty, int32_t upload[5], int32_t pack[5]) {
    const GlState& g = g_gl;
    if (gpu_dirty) *gpu_dirty = g.gpu_dirty;
    if (upload)
        for (int i = 0; i < 5; i++) upload[i] = 0;
    if (pack) {
        pack[0] = g.pack_dirty.valid;
        pack[1] = g.pack_dirty.x1;
        pack[2] = g.pack_dirty.y1;
        pack[3] = g.pack_dirty.x2;
        pack[4] = g.pack_dirty.y2;
    }
}

void gl_renderer_scene_prim_counts(uint64_t* all, uint64_t* textured) {
    if (all) *all = g_gl.scene_prims;
    if (textured) *textured = g_gl.scene_prims_tex;
}

uint64_t gl_renderer_perf_prim_split(double* textured_share) {
    const uint64_t n = g_gl.scene_prims;
    if (textured_share) *textured_share = n ? (double)g_gl.scene_prims_tex / (double)n : 0.0;
    return n;
}

void gl_renderer_runtime_diag(uint64_t out[6]) {
    if (!out) return;
    for (int i = 0; i < 6; i++) out[i] = s_rt_up_diag[i].load(std::memory_order_relaxed);
}

}  // extern "C"

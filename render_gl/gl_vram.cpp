// VRAM on both sides: the scaled surface and the 16-bit texture on the GPU, the emulation-side
// copy on the CPU. Uploads go to both GPU views; fills and copies run on the surface; the CPU copy
// is refreshed by packing the surface into 16-bit words and reading them back, only when the GPU
// has drawn since the last refresh.
#include <string.h>

#include <algorithm>
#include <vector>

#include "gpu/gpu_sw_renderer.h"
#include "render_gl/gl_internal.h"

namespace {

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
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 1024);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    glBindTexture(GL_TEXTURE_2D, g.raw_tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, g.vram + y * 1024 + x);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    bind_surface_full();
    glUseProgram(g.raw_prog);
    glUniform1i(g.raw_u_scale, g.hr_scale);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, g.raw_tex);
    rect_quad(x, y, w, h);
    two_pass_write(g.raw_u_stp_pass, false);
    gl_reset_draw_state();
}

void gl_vram_pack(void) {
    GlState& g = g_gl;
    if (!g.raster_ok) return;
    gl_make_current();
    glBindFramebuffer(GL_FRAMEBUFFER, g.raw_fbo);
    glViewport(0, 0, 1024, 512);
    glDisable(GL_SCISSOR_TEST);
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

void gl_vram_ensure_cpu(void) {
    GlState& g = g_gl;
    if (!g.raster_ok) return;
    gl_flush_all(5600);
    if (!g.gpu_dirty) return;
    gl_vram_pack();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g.raw_fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glReadPixels(0, 0, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT, g.vram);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    g.gpu_dirty = 0;
}

// The displayed rectangle alone into the emulation-side copy, for a present: the rest of that copy
// stays stale (gpu_dirty stays set) until something reads it.
void gl_vram_sync_rect(int x, int y, int w, int h) {
    GlState& g = g_gl;
    if (!g.raster_ok) return;
    gl_flush_all(5602);
    if (!g.gpu_dirty) return;
    x &= 1023;
    y &= 511;
    if (w <= 0 || h <= 0) return;
    if (x + w > 1024 || y + h > 512) {
        gl_vram_ensure_cpu();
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
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g.raw_fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glPixelStorei(GL_PACK_ROW_LENGTH, 1024);
    glReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, g.vram + y * 1024 + x);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl_reset_draw_state();
}

void gl_vram_fill(int x, int y, int w, int h, uint16_t c) {
    GlState& g = g_gl;
    if (w <= 0 || h <= 0) return;
    gl_make_current();
    x &= 1023;
    y &= 511;
    const int s = g.hr_scale;
    bind_surface_full();
    glEnable(GL_SCISSOR_TEST);
    const float k = g_gl_set.accurate ? 8.0f / 255.0f : 1.0f / 31.0f;
    glClearColor((float)(c & 31) * k, (float)((c >> 5) & 31) * k, (float)((c >> 10) & 31) * k, 0.0f);
    glStencilMask(0xFF);
    glClearStencil(0);
    // Fills wrap at the VRAM edges.
    const int w0 = std::min(w, 1024 - x), h0 = std::min(h, 512 - y);
    const int spans[4][4] = {{x, y, w0, h0}, {0, y, w - w0, h0}, {x, 0, w0, h - h0}, {0, 0, w - w0, h - h0}};
    for (const auto& p : spans) {
        if (p[2] <= 0 || p[3] <= 0) continue;
        glScissor(p[0] * s, p[1] * s, p[2] * s, p[3] * s);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        g.pack_dirty.grow(p[0], p[1], p[0] + p[2] - 1, p[1] + p[3] - 1);
        g.draw_calls++;
    }
    g.gpu_dirty = 1;
    gl_reset_draw_state();
}

void gl_vram_copy(int sx, int sy, int dx, int dy, int w, int h) {
    GlState& g = g_gl;
    if (w <= 0 || h <= 0) return;
    gl_make_current();
    sx &= 1023;
    sy &= 511;
    dx &= 1023;
    dy &= 511;
    if (sx + w > 1024 || dx + w > 1024 || sy + h > 512 || dy + h > 512) {
        // A copy across the VRAM edge: done on the exact CPU copy, then the target uploaded.
        gl_vram_ensure_cpu();
        if (!g_gl_set.cpu_auth_dual) sw_copy_rect(sx, sy, dx, dy, w, h);
        const int w0 = std::min(w, 1024 - dx), h0 = std::min(h, 512 - dy);
        gl_vram_upload_rect(dx, dy, w0, h0);
        gl_vram_upload_rect(0, dy, w - w0, h0);
        gl_vram_upload_rect(dx, 0, w0, h - h0);
        gl_vram_upload_rect(0, 0, w - w0, h - h0);
        return;
    }
    if (g.mask_check) gl_stencil_ready();
    const int s = g.hr_scale;
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g.hr_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g.scratch_fbo);
    glBlitFramebuffer(sx * s, sy * s, (sx + w) * s, (sy + h) * s, sx * s, sy * s, (sx + w) * s, (sy + h) * s,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    bind_surface_full();
    glUseProgram(g.copy_prog);
    glUniform2i(g.copy_u_off, (sx - dx) * s, (sy - dy) * s);
    glUniform1i(g.copy_u_maskset, g.mask_set);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, g.scratch_tex);
    rect_quad(dx, dy, w, h);
    two_pass_write(g.copy_u_stp_pass, g.mask_check != 0);
    gl_reset_draw_state();
    g.gpu_dirty = 1;
    g.pack_dirty.grow(dx, dy, dx + w - 1, dy + h - 1);
}

int gl_vram_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h) {
    GlState& g = g_gl;
    if (w <= 0 || h <= 0) return 0;
    gl_make_current();
    gl_flush_all(5601);
    const int s = g.hr_scale;
    x &= 1023;
    y &= 511;
    const int W = w * s, H = h * s;
    s_rgba.resize((size_t)W * H * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g.hr_fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Columns and rows past the VRAM edge wrap: read up to four rectangles into their places.
    const int w0 = std::min(w, 1024 - x), h0 = std::min(h, 512 - y);
    const int spans[4][6] = {{x, y, w0, h0, 0, 0}, {0, y, w - w0, h0, w0, 0},
                              {x, 0, w0, h - h0, 0, h0}, {0, 0, w - w0, h - h0, w0, h0}};
    glPixelStorei(GL_PACK_ROW_LENGTH, W);
    for (const auto& p : spans) {
        if (p[2] <= 0 || p[3] <= 0) continue;
        uint8_t* dst = s_rgba.data() + ((size_t)p[5] * s * W + (size_t)p[4] * s) * 4;
        glReadPixels(p[0] * s, p[1] * s, p[2] * s, p[3] * s, GL_RGBA, GL_UNSIGNED_BYTE, dst);
    }
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    for (int r = 0; r < H; r++) {
        uint32_t* o = (uint32_t*)((uint8_t*)out + (size_t)r * pitch);
        const uint8_t* src = s_rgba.data() + (size_t)r * W * 4;
        for (int c = 0; c < W; c++, src += 4)
            o[c] = 0xFF000000u | expand(src[0]) << 16 | expand(src[1]) << 8 | expand(src[2]);
    }
    return W * H;
}

// Wide surfaces of the OpenGL renderer: up to four off-screen targets wider than the 4:3 frame
// buffer (s x wide width by s x 512), keyed by the VRAM x of the frame buffer they widen. Every
// batch drawn while a target is selected is drawn a second time into it, shifted by the view so
// the 4:3 picture lands in the middle; the game's own drawing fills the margins.
#include <algorithm>

#include "gpu/gpu_sw_renderer.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_present.h"
#include "render_gl/gl_present_internal.h"

namespace {

struct WideSurface {
    int base = -1;
    GLuint tex = 0, fbo = 0;
};

struct WideState {
    int width = 0, offset = 0;
    int shift = 0, pad_left = 0, pad_right = 0;
    WideSurface surf[4];
    int cur = -1;  // selected slot, -1 none
    // Uniform locations of the two draw programs (looked up once per context).
    GLuint loc_prog[2] = {0, 0};
    GLint loc_xoff[2] = {-1, -1}, loc_xhalf[2] = {-1, -1}, loc_qoff[2] = {-1, -1};
};
WideState w;

bool gl_side() { return g_gl.raster_ok != 0; }

void free_surfaces() {
    for (WideSurface& s : w.surf) {
        if (s.fbo) glDeleteFramebuffers(1, &s.fbo);
        if (s.tex) glDeleteTextures(1, &s.tex);
        s = WideSurface{};
    }
    w.cur = -1;
}

int slot_of(int base) {
    for (int i = 0; i < 4; i++)
        if (w.surf[i].fbo && w.surf[i].base == base) return i;
    return -1;
}

// The slot widening `base`, made on first use (cleared to 0); -1 when all four hold others.
int slot_for(int base) {
    if (w.width <= 0) return -1;
    if (const int i = slot_of(base); i >= 0) return i;
    for (int i = 0; i < 4; i++) {
        WideSurface& s = w.surf[i];
        if (s.fbo) continue;
        const int S = g_gl.hr_scale;
        gl_make_current();
        glGenTextures(1, &s.tex);
        glBindTexture(GL_TEXTURE_2D, s.tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, S * w.width, S * 512, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &s.fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.tex, 0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glDeleteFramebuffers(1, &s.fbo);
            glDeleteTextures(1, &s.tex);
            s = WideSurface{};
            return -1;
        }
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        s.base = base;
        return i;
    }
    return -1;
}

// Columns [c0, c1) and VRAM rows [y, y + h) of a surface (in its own units x s) set to `value`.
void fill(int slot, int c0, int c1, int y, int h, uint16_t value) {
    const int S = g_gl.hr_scale;
    const int r0 = std::max(0, y), r1 = std::min(512, y + h);
    if (slot < 0 || c1 <= c0 || r1 <= r0) return;
    gl_flush_all(5702);
    gl_make_current();
    glBindFramebuffer(GL_FRAMEBUFFER, w.surf[slot].fbo);
    glEnable(GL_SCISSOR_TEST);
    glScissor(c0, S * r0, c1 - c0, S * (r1 - r0));
    const float k = g_gl_set.accurate ? 8.0f / 255.0f : 1.0f / 31.0f;
    glClearColor((float)(value & 31) * k, (float)((value >> 5) & 31) * k, (float)((value >> 10) & 31) * k,
                 (value & 0x8000) ? 1.0f : 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    g_gl.draw_calls++;
    gl_reset_draw_state();
}

void set_target_slot(int slot) {
    if (slot != w.cur) gl_flush_all(5703);
    w.cur = slot;
}

}  // namespace

bool gl_wide_drawing(void) { return w.cur >= 0; }

void gl_wide_replay(GLuint prog, GLenum mode, int n) {
    if (w.cur < 0 || n <= 0) return;
    GlState& g = g_gl;
    const int k = prog == g.tex_prog ? 1 : 0;
    if (w.loc_prog[k] != prog) {
        w.loc_prog[k] = prog;
        w.loc_xoff[k] = glGetUniformLocation(prog, "u_xoff");
        w.loc_xhalf[k] = glGetUniformLocation(prog, "u_xhalf");
        w.loc_qoff[k] = glGetUniformLocation(prog, "u_qoff");
    }
    const int S = g.hr_scale;
    const int L = w.shift + w.offset - w.surf[w.cur].base;
    glBindFramebuffer(GL_FRAMEBUFFER, w.surf[w.cur].fbo);
    glViewport(0, 0, S * w.width, S * 512);
    // The margins take the drawing area's rows; across, only the view's pads limit the drawing.
    const int y1 = std::max(g.area_y1, 0), y2 = std::min(g.area_y2, 511);
    const int x1 = S * w.pad_left, x2 = S * (w.width - w.pad_right);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x1, S * y1, std::max(0, x2 - x1), S * std::max(0, y2 - y1 + 1));
    glUniform1f(w.loc_xoff[k], (float)L);
    glUniform1f(w.loc_xhalf[k], 0.5f * (float)w.width);
    if (w.loc_qoff[k] >= 0) glUniform1i(w.loc_qoff[k], S * L);
    glDrawArrays(mode, 0, n);
    g.draw_calls++;
    glUniform1f(w.loc_xoff[k], 0.0f);
    glUniform1f(w.loc_xhalf[k], 512.0f);
    if (w.loc_qoff[k] >= 0) glUniform1i(w.loc_qoff[k], 0);
    gl_hr_bind_area();
}

bool gl_wide_covers_picture(int x, int wdt) {
    if (w.cur < 0) return false;
    const int base = w.surf[w.cur].base, inner = w.width - 2 * w.offset;
    return x <= base && inner >= 1 && x + wdt - base >= inner;
}

void gl_wide_picture_span(int* x0, int* x1) {
    // VRAM x that the replay maps onto the first and past-the-last drawable wide columns.
    const int L = w.shift + w.offset - (w.cur >= 0 ? w.surf[w.cur].base : 0);
    *x0 = w.pad_left - L;
    *x1 = w.width - w.pad_right - L;
}

void gl_wide_forget(bool delete_objects) {
    if (delete_objects) free_surfaces();
    for (WideSurface& s : w.surf) s = WideSurface{};
    w.cur = -1;
    w.loc_prog[0] = w.loc_prog[1] = 0;
}

// The geometry and view are kept on both sides: the context may come up after they were set.
void glw_configure(int width, int offset) {
    sw_wide_configure(width, offset);
    if (gl_side()) {
        gl_flush_all(5704);
        if (width <= 0 || width != w.width) {
            gl_make_current();
            free_surfaces();
        }
    }
    w.width = std::max(0, width);
    w.offset = width > 0 ? offset : 0;
}

int glw_set_view(int enabled, int shift, int pad_left, int pad_right) {
    sw_wide_set_view(enabled, shift, pad_left, pad_right);
    if (!enabled) shift = pad_left = pad_right = 0;
    if (gl_side() && (shift != w.shift || pad_left != w.pad_left || pad_right != w.pad_right)) gl_flush_all(5705);
    w.shift = shift;
    w.pad_left = pad_left;
    w.pad_right = pad_right;
    return shift;
}

uint16_t* glw_set_target(int base) {
    if (!gl_side()) return sw_wide_set_target(base);
    set_target_slot(slot_for(base));
    // Callers only test the result; the surface itself lives on the GPU.
    return w.cur >= 0 ? g_gl.vram : nullptr;
}

void glw_disable_target(void) {
    if (!gl_side()) return sw_wide_disable_target();
    set_target_slot(-1);
}

void glw_clear(int base, int y, int h, uint16_t value) {
    if (!gl_side()) return sw_wide_clear(base, y, h, value);
    fill(slot_for(base), 0, g_gl.hr_scale * w.width, y, h, value);
}

void glw_clear_margins(int base, int y, int h, uint16_t value, int flags) {
    if (!gl_side()) return sw_wide_clear_margins(base, y, h, value, flags);
    const int S = g_gl.hr_scale, e = S * w.offset, wd = S * w.width;
    if (e <= 0 || 2 * e >= wd) return;
    const int slot = slot_for(base);
    if (flags & 1) fill(slot, 0, e, y, h, value);
    if (flags & 2) fill(slot, wd - e, wd, y, h, value);
}

// ---- present side: the surfaces as the presenter and read-backs see them ----

namespace {
uint64_t s_cpu_reads = 0;
}  // namespace

bool gl_wide_present_source(int base, GlWideSource* out) {
    const int slot = gl_side() && w.width > 0 ? slot_of(base) : -1;
    if (slot < 0) return false;
    *out = GlWideSource{w.surf[slot].tex, w.surf[slot].fbo, w.width, w.offset,
                        w.shift != 0 || w.pad_left != 0 || w.pad_right != 0};
    return true;
}

uint64_t gl_renderer_wide_cpu_reads(void) { return s_cpu_reads; }

int glw_render_wide_display(uint32_t* out, int pitch, int base, int y, int h) {
    if (!gl_side()) return sw_render_wide_display(out, pitch, base, y, h);
    const int slot = slot_of(base);
    if (slot < 0 || h <= 0) return 0;
    s_cpu_reads++;
    gl_flush_all(5706);
    const int S = g_gl.hr_scale;
    return gl_vram_read_surface(w.surf[slot].fbo, S * w.width, S * 512, S * y, S * h, out, pitch);
}

int glw_wide_dump_full(uint32_t* out, int capacity, int* out_w, int* out_h, int base) {
    if (!gl_side()) return sw_wide_dump_full(out, capacity, out_w, out_h, base);
    const int slot = slot_of(base);
    const int S = g_gl.hr_scale, W = S * w.width, H = S * 512;
    if (slot < 0 || !out || capacity < W * H) return 0;
    s_cpu_reads++;
    gl_flush_all(5707);
    gl_vram_read_surface(w.surf[slot].fbo, W, H, 0, H, out, W * 4);
    if (out_w) *out_w = W;
    if (out_h) *out_h = H;
    return W * H;
}

// Presentation of the displayed picture. One program draws every image that reaches the window
// (game picture, CPU-side frames, held frames, bezel, on-screen images) as one triangle over a
// viewport. A present of an unchanged VRAM area is skipped whole (no draw, no swap) unless
// something else needs the frame: games that redraw rarely then make no redundant swaps.
#include "render_gl/gl_present.h"

#include <SDL.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>
#include <string>

#include "core/trace_hooks.h"
#include "platform/host_deadline.h"
#include "diag/latency_ring.h"
#include "diag/present_trace.h"
#include "diag/video_telemetry.h"
#include "gpu/gpu.h"
#include "render_gl/gl_depth.h"
#include "render_gl/gl_dynres.h"
#include "render_gl/gl_fg_internal.h"
#include "render_gl/gl_hiwin.h"
#include "render_gl/gl_interp.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_state_internal.h"
#include "render_gl/gl_pass.h"
#include "render_gl/gl_perf.h"
#include "render_gl/gl_present_internal.h"
#include "render_gl/gl_present_xr.h"
#include "render_gl/gl_rec.h"
#include "render_gl/gl_thread_present.h"
#include "render_gl/gpu_gl_renderer.h"

using namespace gl_pres;

namespace gl_pres {
PresentSettings s_set;
std::atomic<uint64_t> s_swaps_total{0};
bool have_ctx() { return g_gl.ctx != nullptr; }
}  // namespace gl_pres

namespace {

struct PresentProg {
    GLuint prog = 0, vao = 0;
    GLint tex = -1, uv_rect = -1, tex_size = -1, sharp_scale = -1, gamma = -1;
    GLint scan = -1, scan_strength = -1, scan_lines = -1, scan_scale = -1, expand = -1;
};


// Per-context state.
struct PresentState {
    PresentProg p;           // the variant in use (plain until a draw picks another)
    PresentProg var[8];      // mode 0..3 x chroma; built on first use
    int var_failed[8] = {};
    uint64_t dirty[32] = {};
    int force_remaining = 0;
    int last_path = -1;
    int last_x = 0, last_y = 0, last_w = 0, last_h = 0;
    int hold_kind = 0;
    GLuint hold_tex = 0, hold_fbo = 0;
    int hold_w = 0, hold_h = 0;
    GLuint bezel_tex = 0;
    GLuint osd_tex = 0;
    int osd_w = 0, osd_h = 0;
    GLuint cpu_tex = 0;
    int cpu_w = 0, cpu_h = 0;
    GLuint hd_tex = 0;
    int hd_w = 0, hd_h = 0;
    uint64_t hd_serial = 0;
    bool hd_loaded = false;
    uint64_t interp_hd_serial = 0;  // the replacement frame interpolation captured last
    bool interp_hd_seen = false;
    GLuint local_tex = 0;
    int local_w = 0, local_h = 0;
    uint64_t probe_skip = 0, probe_swap = 0, probe_marks = 0;
};
PresentState s_ps;

const GlPresentHost* s_host = nullptr;
const GlFmvHdSource* s_fmv_hd = nullptr;
int s_local_pair = 0;

uint64_t s_chroma_frames = 0;

constexpr int kPresRing = 4096;
GlPresRecord s_pres_ring[kPresRing];
uint64_t s_pres_seq = 0;
int s_probe_pixels = -1;
// The scene's primitive counts at the last traced present, so a trace gives a present's own.
struct TraceMarks {
    uint64_t all = 0, tex = 0;
};
TraceMarks s_trace_marks;
}  // namespace

void gl_present_state_records(std::vector<PsxStateRecord>* out) {
    out->insert(out->end(), {
        PSX_STATE_RECORD("gl_renderer.present_settings", s_set, PSX_STATE_SETTINGS),
        // Frame generation marks its swap averages against the count.
        PSX_STATE_RECORD("gl_renderer.swaps_total", s_swaps_total, PSX_STATE_SESSION),
        // The present programs and held surfaces are the context's.
        PSX_STATE_RECORD("gl_renderer.present", s_ps, PSX_STATE_SESSION),
        // The host's hooks, wired at start-up.
        PSX_STATE_RECORD("gl_renderer.present_host", s_host, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.fmv_hd_source", s_fmv_hd, PSX_STATE_SESSION),
        // Follows the render pass's pair mode.
        PSX_STATE_RECORD("gl_renderer.local_pair", s_local_pair, PSX_STATE_SESSION),
        // Against the context's primitive counts, which a reset keeps.
        PSX_STATE_RECORD("gl_renderer.present_trace_marks", s_trace_marks, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.fmv_chroma_frames", s_chroma_frames, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("gl_renderer.present_ring", s_pres_ring, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("gl_renderer.present_ring_total", s_pres_seq, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("gl_renderer.present_probe_pixels", s_probe_pixels, PSX_STATE_CACHE),
    });
}
void gl_present_state_reset(void) {
    s_chroma_frames = 0;
    for (GlPresRecord& r : s_pres_ring) psx_record_reset(r);
    s_pres_seq = 0;
    s_probe_pixels = -1;
}

namespace {


GLuint make_rgba_tex(int w, int h, GLint filter) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    return t;
}

// Uploads BGRA words into *tex, allocating it anew only when the size changed.
void upload_bgra(GLuint* tex, int* tw, int* th, const uint32_t* px, int w, int h) {
    if (!*tex || *tw != w || *th != h) {
        if (*tex) glDeleteTextures(1, tex);
        *tex = make_rgba_tex(w, h, GL_NEAREST);
        *tw = w;
        *th = h;
    }
    glBindTexture(GL_TEXTURE_2D, *tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, px);
}

void set_filter(GLint f) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
}

void present_set_scanline(int lines, int src_lines, int out_h) {
    const PresentProg& p = s_ps.p;
    if (p.scan < 0) return;
    if (!s_set.scanline_on || lines <= 0 || src_lines <= 0 || out_h <= 0) {
        glUniform1i(p.scan, 0);
        return;
    }
    glUniform1i(p.scan, 1);
    glUniform1f(p.scan_strength, s_set.scanline_strength);
    glUniform1f(p.scan_lines, (float)lines);
    glUniform1f(p.scan_scale, (float)out_h / (float)src_lines);
}

PresentProg build_variant(int mode, int chroma) {
    PresentProg p;
    char head[96];
    snprintf(head, sizeof head, "#version 330 core\n#define u_sharp %d\n#define u_chroma %d\n", mode, chroma);
    const std::string fs = std::string(head) + kPresentFs;
    p.prog = gl_build_program(kGlPresentVs, fs.c_str());
    if (!p.prog) return p;
    p.tex = glGetUniformLocation(p.prog, "u_tex");
    p.uv_rect = glGetUniformLocation(p.prog, "u_uv_rect");
    p.tex_size = glGetUniformLocation(p.prog, "u_tex_size");
    p.sharp_scale = glGetUniformLocation(p.prog, "u_sharp_scale");
    p.gamma = glGetUniformLocation(p.prog, "u_gamma");
    p.scan = glGetUniformLocation(p.prog, "u_scanline");
    p.scan_strength = glGetUniformLocation(p.prog, "u_scanline_strength");
    p.scan_lines = glGetUniformLocation(p.prog, "u_scanline_lines");
    p.scan_scale = glGetUniformLocation(p.prog, "u_scanline_scale");
    p.expand = glGetUniformLocation(p.prog, "u_expand");
    return p;
}

// Makes the variant of (mode 0 plain, 1 sharp bilinear, 2 bicubic, 3 area; chroma) current; a
// variant that does not build falls back to the plain one.
void use_program(float gamma, int mode = 0, int chroma = 0) {
    const int i = (mode & 3) * 2 + (chroma ? 1 : 0);
    PresentState& s = s_ps;
    if (!s.var[i].prog && !s.var_failed[i]) {
        s.var[i] = build_variant(mode & 3, chroma ? 1 : 0);
        s.var[i].vao = s.var[0].vao;
        s.var_failed[i] = s.var[i].prog == 0;
    }
    s.p = s.var[i].prog ? s.var[i] : s.var[0];
    const PresentProg& p = s.p;
    glUseProgram(p.prog);
    glUniform1i(p.tex, 0);
    glUniform1f(p.gamma, gamma);
    glUniform1i(p.expand, 0);
}

void draw_tri() {
    glBindVertexArray(s_ps.p.vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glUseProgram(0);
}

// The picture quad: source rectangle (sx, sy, sw, sh) of a texture tw x th units large, scale
// texels a unit, into the destination viewport (y from the bottom edge).
struct Quad {
    GLuint tex;
    float tw, th;
    int sx, sy, sw, sh;
    int linear;
    int dx, dy, dw, dh;
    int top_first, gamma, scale, expand;
};

void present_target_quad(const Quad& q) {
    bool area = false;
    if (q.scale > 1 && q.sw > 0 && q.sh > 0 && q.dw > 0 && q.dh > 0)
        area = (float)q.scale * q.sw / q.dw > 1.25f || (float)q.scale * q.sh / q.dh > 1.25f;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(q.dx, q.dy, q.dw, q.dh);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, q.tex);
    set_filter(q.linear || area ? GL_LINEAR : GL_NEAREST);
    use_program(q.gamma ? g_present_gamma : 1.0f, area ? 3 : 0);
    const PresentProg& p = s_ps.p;
    if (area) {
        glUniform2f(p.tex_size, q.scale * q.tw, q.scale * q.th);
        glUniform2f(p.sharp_scale, (float)q.dw / (q.scale * q.sw), (float)q.dh / (q.scale * q.sh));
    }
    // Filtering blends neighbouring 5-bit values, so only unfiltered samples widen exactly.
    int expand = q.expand;
    if (expand == 1 && (q.linear || area)) expand = 3;
    if (expand == 2 && (q.linear || area)) expand = 0;
    glUniform1i(p.expand, expand);
    if (q.top_first) present_set_scanline((int)q.th, q.sh, q.dh);
    else present_set_scanline(0, 0, 0);
    const float e = q.scale > 1 ? 0.5f / q.scale : 0.5f;
    const float u0 = (q.sx + e) / q.tw, u1 = (q.sx + q.sw - e) / q.tw;
    float v0 = (q.sy + e) / q.th, v1 = (q.sy + q.sh - e) / q.th;
    if (!q.top_first) std::swap(v0, v1);
    glUniform4f(p.uv_rect, u0, v0, u1, v1);
    draw_tri();
}

void clear_window(int W, int H, bool clear = true) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_DEPTH_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glViewport(0, 0, W, H);
    if (!clear) return;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

bool clamp_rect(int x, int y, int w, int h, int* x0, int* y0, int* x1, int* y1) {
    *x0 = std::max(x, 0);
    *y0 = std::max(y, 0);
    *x1 = std::min(x + w - 1, 1023);
    *y1 = std::min(y + h - 1, 511);
    return *x0 <= *x1 && *y0 <= *y1;
}

uint64_t col_mask(int x0, int x1) {
    const int c0 = x0 >> 4, c1 = x1 >> 4;
    const uint64_t hi = c1 >= 63 ? ~0ull : ((1ull << (c1 + 1)) - 1);
    return hi & ~((1ull << c0) - 1);
}

bool rect_dirty(int x0, int y0, int x1, int y1) {
    const uint64_t m = col_mask(x0, x1);
    for (int r = y0 >> 4; r <= (y1 >> 4); r++)
        if (s_ps.dirty[r] & m) return true;
    return false;
}

void rect_clean(int x0, int y0, int x1, int y1) {
    const uint64_t m = col_mask(x0, x1);
    for (int r = y0 >> 4; r <= (y1 >> 4); r++) s_ps.dirty[r] &= ~m;
}

// Window copy (hold kind 1) taken just before the swap, for the hold-last present.
void hold_capture(int W, int H) {
    if (W < 1 || H < 1) return;
    PresentState& s = s_ps;
    if (!s.hold_tex || s.hold_w != W || s.hold_h != H) {
        if (s.hold_fbo) glDeleteFramebuffers(1, &s.hold_fbo);
        if (s.hold_tex) glDeleteTextures(1, &s.hold_tex);
        s.hold_tex = make_rgba_tex(W, H, GL_NEAREST);
        glGenFramebuffers(1, &s.hold_fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, s.hold_fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.hold_tex, 0);
        s.hold_w = W;
        s.hold_h = H;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s.hold_fbo);
    glBlitFramebuffer(0, 0, W, H, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    s.hold_kind = 1;
}

void draw_osd(const uint32_t* px, int w, int h, int dw, int dh, int x, int y, int W, int H) {
    if (!px || w <= 0 || h <= 0 || dw <= 0 || dh <= 0 || !s_ps.p.prog || W < 1 || H < 1) return;
    if (x + dw > W) dw = W - x;
    if (y + dh > H) dh = H - y;
    if (dw <= 0 || dh <= 0 || x < 0 || y < 0) return;
    glActiveTexture(GL_TEXTURE0);
    upload_bgra(&s_ps.osd_tex, &s_ps.osd_w, &s_ps.osd_h, px, w, h);
    set_filter(GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glViewport(x, H - y - dh, dw, dh);
    use_program(1.0f);
    glUniform1i(s_ps.p.scan, 0);
    glUniform4f(s_ps.p.uv_rect, 0, 0, 1, 1);
    draw_tri();
}

void gl_swap_now() {
    // The real frame of a frame-generation run waits until its generated frames were shown.
    if (g_fg.capture_real && fg_keep_real()) return;
    s_swaps_total.fetch_add(1, std::memory_order_relaxed);
    const uint64_t t0 = SDL_GetPerformanceCounter();
    latency_ring_mark(LATENCY_SWAP_BEGIN);
    if (!gl_pt_swap()) gl_window_swap();  // the present thread swaps when it runs
    const uint64_t t1 = SDL_GetPerformanceCounter();
    latency_ring_mark(LATENCY_SWAP_END);
    const uint64_t freq = SDL_GetPerformanceFrequency();
    if (freq && t1 >= t0 && rt_on_render_thread()) gl_rec_note_swap((uint64_t)((double)(t1 - t0) * 1e9 / (double)freq));
}

// The end of every present: the host's images over the picture, screenshots, the swap.
void gl_swap_with_osd() {
    gl_xr_native_handover();
    int W = 0, H = 0;
    gl_present_window_size(&W, &H);
    if (s_ps.p.prog && W >= 1 && H >= 1 && s_host) {
        const int k = H < 480 ? 1 : (H >= 4320 ? 8 : H / 480);
        const int m = 8 * k;
        GlOsdImage im[GL_OSD_IMAGES] = {};
        float slide = 0.0f;
        if (s_host->overlay_images) s_host->overlay_images(im, &slide);
        // The slot panel covers the picture the way the menu does; notices stay readable over it.
        if (im[5].px) draw_osd(im[5].px, im[5].w, im[5].h, W, H, 0, 0, W, H);
        if (im[0].px) draw_osd(im[0].px, im[0].w, im[0].h, im[0].w * k, im[0].h * k, m, m, W, H);
        if (im[1].px) {
            const int dw = im[1].w * k, dh = im[1].h * k;
            draw_osd(im[1].px, im[1].w, im[1].h, dw, dh, m + dw < W ? W - dw - m : m, dh < H ? (H - dh) / 2 : m, W,
                     H);
        }
        if (im[2].px) {
            const int dh = (int64_t)H * im[2].h >= 3840 ? (int)((int64_t)H * im[2].h / 480) : im[2].h;
            draw_osd(im[2].px, im[2].w, im[2].h, W, dh, 0, H - (int)(dh * slide + 0.5f), W, H);
        }
        if (im[3].px) draw_osd(im[3].px, im[3].w, im[3].h, W, H, 0, 0, W, H);
        if (im[4].px) {
            const int dw = im[4].w * k, dh = im[4].h * k;
            draw_osd(im[4].px, im[4].w, im[4].h, dw, dh, m + dw < W ? W - m - dw : m, m, W, H);
        }
        if (s_host->overlay_draw) s_host->overlay_draw(W, H);
    }
    if (s_host && s_host->overlay_done) s_host->overlay_done();
    gl_present_thumb_capture(W, H, gl_frame_number());
    gl_shot_service(W, H);
    gl_swap_now();
}

// One frame stage trace record a present, on the thread that presents: shown when the present
// reached its swap; the primitives are those drawn since the last present.
struct PresentTrace {
    uint64_t begun = present_trace_begin();
    uint64_t swaps = s_swaps_total.load(std::memory_order_relaxed);
    ~PresentTrace() {
        if (!begun) return;
        uint64_t& last_all = s_trace_marks.all;
        uint64_t& last_tex = s_trace_marks.tex;
        const uint64_t all = g_gl.scene_prims, tex = g_gl.scene_prims_tex;
        const uint32_t prims = all >= last_all ? uint32_t(all - last_all) : 0;
        const uint32_t textured = tex >= last_tex ? uint32_t(tex - last_tex) : 0;
        last_all = all, last_tex = tex;
        present_trace_end(begun, "opengl", gl_frame_number(), 0, s_swaps_total.load(std::memory_order_relaxed) != swaps,
                          prims, textured);
    }
};

// A local pair with no pair of views drawn: the picture just drawn at (x, y, w, h) is shown in
// both halves of an 8:3 area, which becomes the drawn rectangle.
void local_pair_share(int* x, int* y, int* w, int* h) {
    if (!s_local_pair || !s_ps.p.prog) return;
    int W = 0, H = 0;
    gl_present_window_size(&W, &H);
    if (*w <= 0 || *h <= 0 || *x < 0 || *y < 0 || *x + *w > W || *y + *h > H) return;
    PresentState& s = s_ps;
    glActiveTexture(GL_TEXTURE0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!s.local_tex || s.local_w != *w || s.local_h != *h) {
        if (s.local_tex) glDeleteTextures(1, &s.local_tex);
        s.local_tex = make_rgba_tex(*w, *h, GL_NEAREST);
        s.local_w = *w;
        s.local_h = *h;
    }
    glBindTexture(GL_TEXTURE_2D, s.local_tex);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, *x, *y, *w, *h);
    clear_window(W, H);
    const int m = 3 * W / 8;
    const GlFitRect a = H < m ? GlFitRect{(W - 8 * H / 3) / 2, 0, 8 * H / 3, H} : GlFitRect{0, (H - m) / 2, W, m};
    const GlFitRect halves[2] = {{a.x, a.y, a.w / 2, a.h}, {a.x + a.w / 2, a.y, a.w - a.w / 2, a.h}};
    for (const GlFitRect& r : halves) {
        use_program(1.0f);
        glUniform1i(s.p.scan, 0);
        glUniform4f(s.p.uv_rect, 0, 1, 1, 0);  // a window copy: bottom row first
        glViewport(r.x, r.y, r.w, r.h);
        draw_tri();
    }
    *x = a.x, *y = a.y, *w = a.w, *h = a.h;
}

// The after-picture step: post effects, local sharing, then a present record.
void pres_record(int path, int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh) {
    if ((path == 0 || path == 1 || path == 4) && gl_postfx_wanted()) postfx_present(path != 4, 1, dx, dy, dw, dh);
    if (path != 5) local_pair_share(&dx, &dy, &dw, &dh);
    gl_xr_note_picture(path, dx, dy, dw, dh);
    if (s_probe_pixels < 0) {
        const char* v = getenv("PSX_GL_PRESENT_PROBE");
        s_probe_pixels = v && v[0] == '1';
    }
    GlPresRecord& r = s_pres_ring[s_pres_seq & (kPresRing - 1)];
    r = GlPresRecord{};
    r.frame = gl_frame_number();
    r.ticks_ms = SDL_GetTicks();
    r.path = (uint8_t)path;
    r.src_x = (uint16_t)sx;
    r.src_y = (uint16_t)sy;
    r.src_w = (uint16_t)sw;
    r.src_h = (uint16_t)sh;
    r.dst_x = (uint16_t)dx;
    r.dst_y = (uint16_t)dy;
    r.dst_w = (uint16_t)dw;
    r.dst_h = (uint16_t)dh;
    if (s_probe_pixels) {
        r.gl_error = (uint16_t)glGetError();
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        if (dw > 0 && dh > 0) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            glReadPixels(dx + dw / 2, dy + dh / 2, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, r.win_rgb);
        }
        if (path == 0 && sw > 0 && sh > 0 && g_gl.hr_fbo) {
            const int s = g_gl.hr_scale;
            glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.hr_fbo);
            glReadPixels(s * (sx + sw / 2), s * (sy + sh / 2), 1, 1, GL_RGB, GL_UNSIGNED_BYTE, r.src_rgb);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            r.src_sampled = 1;
        }
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
    }
    s_pres_seq++;
}

void after_frame(int path) {
    gl_perf_frame_end(path == 1);
    gl_interp_note_present(path);
    if (s_ps.force_remaining > 0) s_ps.force_remaining--;
    s_ps.last_path = path;
    gl_reset_draw_state();
    glActiveTexture(GL_TEXTURE0);
}

// A w x h image fitted into the window by its own proportions, centred.
GlFitRect fit_own_aspect(int W, int H, int w, int h) {
    GlFitRect f{0, 0, W, H};
    const int hf = (int)((int64_t)h * W / w);
    if (H < hf) {
        f.w = std::max(1, (int)((int64_t)w * H / h));
        f.x = (W - f.w) / 2;
    } else {
        f.h = std::max(1, hf);
        f.y = (H - f.h) / 2;
    }
    return f;
}

// An HD movie frame in place of the 24-bit picture, fitted by its own aspect. Its texture is
// uploaded again only when the frame's serial moves on.
void present_hd_frame(const GlFmvHdFrame& hd, int W, int H) {
    PresentState& s = s_ps;
    if (gl_interp_owns_cadence()) {
        // A frame is new when the movie moved on to another serial (filtered as shown directly).
        const bool fresh = !s.interp_hd_seen || s.interp_hd_serial != hd.serial;
        s.interp_hd_seen = true;
        s.interp_hd_serial = hd.serial;
        const GlInterpImage im{hd.rgba, 1, hd.w, hd.h, hd.w, 0, 1, 0};
        gl_interp_capture_image(&im, 1, 0, GL_INTERP_PATH_MOVIE_HD, fresh);
        interp_present_source_interval();
        return;
    }
    clear_window(W, H);
    const GlFitRect f = fit_own_aspect(W, H, hd.w, hd.h);
    glActiveTexture(GL_TEXTURE0);
    if (!s.hd_tex || s.hd_w != hd.w || s.hd_h != hd.h) {
        if (s.hd_tex) glDeleteTextures(1, &s.hd_tex);
        s.hd_tex = make_rgba_tex(hd.w, hd.h, GL_LINEAR);
        s.hd_w = hd.w;
        s.hd_h = hd.h;
        s.hd_loaded = false;
    }
    glBindTexture(GL_TEXTURE_2D, s.hd_tex);
    if (!s.hd_loaded || s.hd_serial != hd.serial) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, hd.w, hd.h, GL_RGBA, GL_UNSIGNED_BYTE, hd.rgba);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        s.hd_serial = hd.serial;
        s.hd_loaded = true;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(f.x, f.y, f.w, f.h);
    use_program(g_present_gamma);
    present_set_scanline(hd.h, hd.h, f.h);
    glUniform4f(s.p.uv_rect, 0.5f / hd.w, 0.5f / hd.h, 1.0f - 0.5f / hd.w, 1.0f - 0.5f / hd.h);
    draw_tri();
    pres_record(2, 0, 0, hd.w, hd.h, f.x, f.y, f.w, f.h);
    hold_capture(W, H);
    gl_swap_with_osd();
    s.probe_swap++;
    after_frame(2);
}

bool host_needs_present() { return s_host && s_host->overlay_needs_present && s_host->overlay_needs_present(); }

// A present as the GPU timeline tells it: 2 for the VRAM picture, 1 for a native-wide surface,
// and the picture's origin.
void timeline_present(GpuTimelineKind kind, int path, int x, int y) {
    gpu_timeline_note(kind, path == 0 ? 2u : 1u, uint32_t(x & 0xFFFF) | uint32_t(y) << 16);
}

// An unchanged picture of the same path and rectangle with nothing else asking for a frame: no
// draw and no swap.
bool skip_unchanged(int path, int x, int y, int w, int h, bool dirty) {
    PresentState& s = s_ps;
    if (s.force_remaining > 0 || s.last_path != path || x != s.last_x || y != s.last_y || w != s.last_w ||
        h != s.last_h || dirty || host_needs_present() ||
        (s_host && s_host->vsync_owns_cadence && s_host->vsync_owns_cadence()))
        return false;
    s.probe_skip++;
    timeline_present(GPU_TIMELINE_PRESENT_SKIP, path, x, y);
    return true;
}

// The window cleared around the fitted picture (not at all when it covers the window), with the
// bezel behind it.
// The bezel image over the whole window, its first row at the top.
void present_bezel(int W, int H) {
    glViewport(0, 0, W, H);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_ps.bezel_tex);
    use_program(1.0f);
    glUniform1i(s_ps.p.scan, 0);
    glUniform4f(s_ps.p.uv_rect, 0, 0, 1, 1);
    draw_tri();
}

void begin_picture(int W, int H, const GlFitRect& f) {
    gl_perf_present_begin();
    const bool covers = f.x == 0 && f.y == 0 && f.w == W && f.h == H;
    clear_window(W, H, !covers);
    if (s_ps.bezel_tex && !covers) present_bezel(W, H);
}

// After the picture's record: the hold copy, the swap, and what the skip test compares next time.
void end_picture(int path, int W, int H, int x, int y, int w, int h) {
    PresentState& s = s_ps;
    timeline_present(GPU_TIMELINE_PRESENT, path, x, y);
    hold_capture(W, H);
    gl_swap_with_osd();
    s.probe_swap++;
    s.last_x = x;
    s.last_y = y;
    s.last_w = w;
    s.last_h = h;
    after_frame(path);
}

}  // namespace

float g_present_gamma = 1.0f;

GlFitRect gl_present_blend_begin(int W, int H, const GlBlendFit& b) {
    GlFitRect f = b.own_w > 0 && b.own_h > 0 ? fit_own_aspect(W, H, b.own_w, b.own_h)
                  : b.force_4_3 ? gl_present_picture_rect(W, H, 4, 3, b.pic_h, b.short_pitch)
                                : gl_present_picture_rect(W, H, s_set.aspect_num, s_set.aspect_den, b.pic_h, b.short_pitch);
    if (b.full_w > 0 && b.crop_w > 0 && b.crop_w < b.full_w) f.w = std::max(1, b.crop_w * f.w / b.full_w);
    begin_picture(W, H, f);
    return f;
}

void gl_present_blend_end(int W, int H, int cap_w, int cap_h, const GlFitRect& f) {
    pres_record(4, 0, 0, cap_w, cap_h, f.x, f.y, f.w, f.h);
    hold_capture(W, H);
    gl_swap_with_osd();
    s_ps.probe_swap++;
    after_frame(4);
}

void gl_present_swap(void) { gl_swap_now(); }

void gl_present_window_size(int* w, int* h) {
    *w = *h = 0;
    if (g_gl.win) SDL_GL_GetDrawableSize(g_gl.win, w, h);
}

void gl_present_aspect(int* num, int* den) {
    *num = s_set.aspect_num;
    *den = s_set.aspect_den;
}

GLuint gl_present_vao(void) { return s_ps.p.vao; }
const GlPresentHost* gl_present_host(void) { return s_host; }

void gl_present_invalidate_caches(int forced) {
    s_ps.last_path = -1;
    s_ps.force_remaining = std::max(s_ps.force_remaining, forced);
    s_ps.hold_kind = 0;
    for (uint64_t& w : s_ps.dirty) w = ~0ull;
}

void gl_present_book_save(GlPresentBook* out) {
    const PresentState& s = s_ps;
    memcpy(out->dirty, s.dirty, sizeof out->dirty);
    out->force_remaining = s.force_remaining;
    out->last_path = s.last_path;
    out->last_x = s.last_x, out->last_y = s.last_y, out->last_w = s.last_w, out->last_h = s.last_h;
}

void gl_present_book_restore(const GlPresentBook* in) {
    PresentState& s = s_ps;
    memcpy(s.dirty, in->dirty, sizeof s.dirty);
    s.force_remaining = in->force_remaining;
    s.last_path = in->last_path;
    s.last_x = in->last_x, s.last_y = in->last_y, s.last_w = in->last_w, s.last_h = in->last_h;
}

void gl_present_mark_dirty(int x0, int y0, int x1, int y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, 1023);
    y1 = std::min(y1, 511);
    if (x0 > x1 || y0 > y1) return;
    const uint64_t m = col_mask(x0, x1);
    for (int r = y0 >> 4; r <= (y1 >> 4); r++) s_ps.dirty[r] |= m;
    s_ps.probe_marks++;
}

void gl_present_context_up(void) {
    s_ps = PresentState{};
    PresentProg& p = s_ps.var[0];
    p = build_variant(0, 0);
    if (!p.prog) printf("ambertide: GL present program did not build; the window shows no picture\n");
    glGenVertexArrays(1, &p.vao);
    s_ps.p = p;
    gl_present_invalidate_caches(0);
    gl_renderer_set_swap_interval(s_set.swap_interval);
}

void gl_present_context_down(void) {
    gl_postfx_context_down();
    gl_present_thumb_context_down();
    gl_shot_context_down();
    gl_xr_context_down();
    PresentState& s = s_ps;
    for (const PresentProg& v : s.var)
        if (v.prog) glDeleteProgram(v.prog);
    if (s.var[0].vao) glDeleteVertexArrays(1, &s.var[0].vao);
    GLuint tex[] = {s.hold_tex, s.bezel_tex, s.osd_tex, s.cpu_tex, s.hd_tex, s.local_tex};
    for (GLuint t : tex)
        if (t) glDeleteTextures(1, &t);
    if (s.hold_fbo) glDeleteFramebuffers(1, &s.hold_fbo);
    s = PresentState{};
}

extern "C" {

void gl_present_set_host(const GlPresentHost* host) { s_host = host; }
void gl_renderer_set_fmv_hd_source(const GlFmvHdSource* source) {
    gl_rth_entry("settings");
    s_fmv_hd = source;
}
void gl_renderer_set_local_pair(int on) {
    gl_rth_entry("settings");
    s_local_pair = on != 0;
}

// A scale step asked for since the last present is taken once this one has drawn its picture.
struct StepAfterPresent {
    ~StepAfterPresent() { gl_dynres_after_present(); }
};

void gl_renderer_present_vram(int x, int y, int w, int h, int linear, int force_4_3) {
    GlState& g = g_gl;
    if (!g.ctx || !g.raster_ok) return;
    const int32_t args[6] = {x, y, w, h, linear, force_4_3};
    if (rth_record_present(RCMD_PRESENT_VRAM, 6, args)) return;  // replayed on the render thread
    const StepAfterPresent step;
    const PresentTrace trace;
    gl_make_current();
    gl_flush_all(GL_FLUSH_PRESENT_VRAM);
    gl_pgxp_present_begin();
    int x0, y0, x1, y1;
    const bool nonempty = clamp_rect(x, y, w, h, &x0, &y0, &x1, &y1);
    // A fresh pair of views drawn by render passes for this picture is shown in its place.
    GlViewPair pair;
    if (gl_pass_pair_for_present(x, y, w, h, &pair) && gl_renderer_present_pair(&pair)) {
        gl_pass_note_pair_present();
        // The pair's own picture is what was shown, wherever the game's display now starts.
        int px0, py0, px1, py1;
        if (clamp_rect(pair.x, pair.y, pair.w, pair.h, &px0, &py0, &px1, &py1)) rect_clean(px0, py0, px1, py1);
        return;
    }
    const bool dirty = nonempty && rect_dirty(x0, y0, x1, y1);
    // The picture's surface: the scaled one, or in the window mode the tile over its columns.
    int sc = 1;
    const GlHiwTile surf = gl_picture_source(x, w, &sc);
    gl_hiw_note_presented(x, x + w);
    const int tx = x - surf.x0, cols = surf.x1 - surf.x0;
    // Interpolation owns the cadence: the picture is captured and the source interval presented
    // as blends (a changed picture is a new guest frame for the flip-aware source).
    if (gl_interp_owns_cadence()) {
        int cw = sc * w, ch = sc * h;
        hiw_capture_size(cw, ch, force_4_3, &cw, &ch);
        gl_interp_capture(surf.fbo, sc * tx, sc * y, sc * w, sc * h, cw, ch, linear, force_4_3, GL_INTERP_PATH_VRAM,
                          x, y, dirty);
        if (nonempty) rect_clean(x0, y0, x1, y1);
        interp_present_source_interval();
        return;
    }
    if (skip_unchanged(0, x, y, w, h, dirty)) return;
    int W = 0, H = 0;
    gl_present_window_size(&W, &H);
    if (W < 1 || H < 1 || !s_ps.p.prog) return;
    const GlFitRect f = force_4_3 ? gl_present_picture_rect(W, H, 4, 3, h, 0)
                                  : gl_present_picture_rect(W, H, s_set.aspect_num, s_set.aspect_den, h, 0);
    begin_picture(W, H, f);
    // A step down may have kept a larger surface: VRAM is its lower left part.
    const float ext = surf.tex == g_gl.hr_tex ? (float)gl_hr_alloc_scale() / (float)sc : 1.0f;
    present_target_quad({surf.tex, ext * (float)cols, ext * 512.0f, tx, y, w, h, linear, f.x, f.y, f.w, f.h, 1, 1, sc,
                 g_gl_set.accurate ? 1 : 2});
    if (gl_postfx_maps_wanted())
        gl_postfx_note_source(0, surf.fbo, surf.ds, cols * sc, 512 * sc, sc * tx, sc * y, sc * (tx + w), sc * (y + h),
                              0.0f, 1.0f);
    pres_record(0, x, y, w, h, f.x, f.y, f.w, f.h);
    if (nonempty) rect_clean(x0, y0, x1, y1);
    end_picture(0, W, H, x, y, w, h);
    gl_coh_record(8, x, y, x + w - 1, y + h - 1);
}

int gl_renderer_present_wide_fbo(int base, int y, int h, int linear) {
    GlState& g = g_gl;
    if (!g.ctx || !g.raster_ok) return 0;
    // Recorded for the render thread when the queued records leave a surface for the base
    // (else the caller shows the VRAM area); a refused record took the thread: drawn here.
    if (rth_record_mode()) {
        if (!gl_rec_wide_surface_mirrored(base)) return 0;
        const int32_t args[4] = {base, y, h, linear};
        if (rth_record_present(RCMD_PRESENT_WIDE_FBO, 4, args)) return 1;
    }
    GlWideSource src;
    if (!gl_wide_present_source(base, &src)) return 0;
    const StepAfterPresent step;
    const PresentTrace trace;
    gl_make_current();
    gl_flush_all(GL_FLUSH_PRESENT_WIDE);
    gl_wide_before_present(base, y, h);
    // The margins have no column marks of their own: any change on the picture's rows counts.
    const int y0 = std::max(y, 0), y1 = std::min(y + h - 1, 511);
    const bool nonempty = y0 <= y1;
    const bool dirty = nonempty && rect_dirty(0, y0, 1023, y1);
    if (gl_interp_owns_cadence()) {
        const int sc = gl_hiw_scale();  // the wide surfaces follow the window mode's scale
        int cw = sc * src.width, ch = sc * h;
        hiw_capture_size(cw, ch, 0, &cw, &ch);
        gl_interp_capture(src.fbo, 0, sc * y, sc * src.width, sc * h, cw, ch, linear, 0, GL_INTERP_PATH_WIDE, base, y,
                          dirty);
        if (nonempty) rect_clean(0, y0, 1023, y1);
        interp_present_source_interval();
        return 1;
    }
    if (skip_unchanged(1, base, y, src.width, h, dirty)) return 1;
    int W = 0, H = 0;
    gl_present_window_size(&W, &H);
    if (W < 1 || H < 1 || !s_ps.p.prog) return 1;
    const GlFitRect f = gl_present_picture_rect(W, H, s_set.aspect_num, s_set.aspect_den, h, 0);
    begin_picture(W, H, f);
    const int sc = std::max(g.hr_scale, 1);
    const float ext = (float)std::max(src.alloc_scale, gl_hiw_scale()) / (float)gl_hiw_scale();
    present_target_quad({src.tex, ext * (float)src.width, ext * 512.0f, 0, y, src.width, h, linear, f.x, f.y, f.w, f.h, 1, 1,
                 gl_hiw_scale(), g_gl_set.accurate ? 1 : 2});
    // The wide surface keeps no marks or depth of its own; its 4:3 centre is the scaled surface's
    // (not the window mode's, whose scaled surface is at 1x).
    const int inner = src.width - 2 * src.offset;
    if (gl_postfx_maps_wanted() && !src.view && inner > 0 && !gl_hiw_on())
        gl_postfx_note_source(1, g.hr_fbo, g.hr_rb, 1024 * sc, 512 * sc, sc * base, sc * y, sc * (base + inner),
                              sc * (y + h), (float)src.offset / src.width, (float)(src.offset + inner) / src.width);
    pres_record(1, 0, y, src.width, h, f.x, f.y, f.w, f.h);
    if (nonempty) rect_clean(0, y0, 1023, y1);
    end_picture(1, W, H, base, y, src.width, h);
    gl_coh_record(8, 0, y, src.width - 1, y + h - 1);
    return 1;
}

void gl_renderer_present_blank(void) {
    if (!have_ctx()) return;
    const PresentTrace trace;
    gl_make_current();
    gl_interp_reset();  // nothing shown: the next picture starts the blends afresh
    int W = 0, H = 0;
    gl_present_window_size(&W, &H);
    clear_window(W, H);
    pres_record(3, 0, 0, 0, 0, 0, 0, W, H);
    hold_capture(W, H);
    gl_swap_with_osd();
    s_ps.probe_swap++;
    after_frame(3);
}

int gl_renderer_present_hold_last(void) {
    PresentState& s = s_ps;
    if (!have_ctx() || !g_gl.win || s.hold_kind != 1 || !s.hold_tex || !s.p.prog) return 0;
    const PresentTrace trace;
    gl_make_current();
    int W = 0, H = 0;
    gl_present_window_size(&W, &H);
    if (W <= 0 || H <= 0) return 0;
    clear_window(W, H);
    const int64_t iw = s.hold_w, ih = s.hold_h;
    int dx = 0, dy = 0, dw = W, dh = H;
    if (iw * H < ih * W) {
        dw = (int)std::max<int64_t>(1, iw * H / ih);
        dx = (W - dw) / 2;
    } else if (iw * H > ih * W) {
        dh = (int)std::max<int64_t>(1, ih * W / iw);
        dy = (H - dh) / 2;
    }
    // Drawing from the hold while re-capturing into it would read what it writes: copy first.
    GLuint src = s.hold_tex;
    s.hold_tex = 0;
    GLuint fbo = s.hold_fbo;
    s.hold_fbo = 0;
    const int sw = s.hold_w, sh = s.hold_h;
    present_target_quad({src, (float)sw, (float)sh, 0, 0, sw, sh, 0, dx, dy, dw, dh, 0, 0, 1, 0});
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &src);
    s.hold_w = s.hold_h = 0;
    hold_capture(W, H);
    gpu_timeline_note(GPU_TIMELINE_PRESENT, 4, 0);
    gl_swap_with_osd();
    s.probe_swap++;
    gl_reset_draw_state();
    return 1;
}

void gl_renderer_invalidate_present(void) {
    gl_present_invalidate_caches(8);
    gl_pass_forget_pair();
}

void gl_renderer_present(const uint32_t* bgra, int width, int height, int linear, int force_4_3, int crop_w) {
    if (!have_ctx() || !s_ps.p.prog) return;
    const PresentTrace trace;
    gl_make_current();
    int W = 0, H = 0;
    gl_present_window_size(&W, &H);
    if (W < 1 || H < 1) return;
    if (s_set.present_d24) {
        GlFmvHdFrame hd{};
        if (s_fmv_hd && s_fmv_hd->lookup && s_fmv_hd->lookup(bgra, width, height, crop_w, &hd) && hd.rgba &&
            hd.w > 0 && hd.h > 0)
            return present_hd_frame(hd, W, H);
    } else if (s_fmv_hd && s_fmv_hd->reset) {
        s_fmv_hd->reset();
    }
    if (bgra && width > 0 && height > 0 && gl_interp_owns_cadence()) {
        const int cw = crop_w > 0 && crop_w < width ? crop_w : width;
        const GlInterpImage im{bgra, 0, cw, height, width, width, 0, 1};
        gl_interp_capture_image(&im, linear, force_4_3, GL_INTERP_PATH_IMAGE, -1);
        interp_present_source_interval();
        return;
    }
    clear_window(W, H);
    GlFitRect f = force_4_3 ? gl_present_picture_rect(W, H, 4, 3, height, 1)
                            : gl_present_picture_rect(W, H, s_set.aspect_num, s_set.aspect_den, height, 1);
    float right = 1.0f;
    if (width > 0 && crop_w > 0 && crop_w < width) {
        f.w = std::max(1, crop_w * f.w / width);
        right = (float)crop_w / width;
    }
    const int mode = linear ? s_set.fmv_filter - 1 : -1;
    if (!bgra || width < 1 || height < 1) {
        pres_record(2, 0, 0, width, height, f.x, f.y, f.w, f.h);
    } else {
        glActiveTexture(GL_TEXTURE0);
        upload_bgra(&s_ps.cpu_tex, &s_ps.cpu_w, &s_ps.cpu_h, bgra, width, height);
        set_filter(mode >= 0 ? GL_LINEAR : GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(f.x, f.y, f.w, f.h);
        const bool chroma = s_set.fmv_chroma && s_set.present_d24;
        use_program(g_present_gamma, mode > 0 ? mode : 0, chroma);
        const PresentProg& p = s_ps.p;
        if (mode > 0) glUniform2f(p.sharp_scale, (float)f.w / width, (float)f.h / height);
        glUniform2f(p.tex_size, (float)width, (float)height);
        present_set_scanline(height, height, f.h);
        glUniform4f(p.uv_rect, 0.5f / width, 0.5f / height, right - 0.5f / width, 1.0f - 0.5f / height);
        if (chroma) s_chroma_frames++;
        draw_tri();
        pres_record(2, 0, 0, width, height, f.x, f.y, f.w, f.h);
    }
    hold_capture(W, H);
    gl_swap_with_osd();
    s_ps.probe_swap++;
    after_frame(2);
}

int gl_renderer_present_pair(const GlViewPair* pr) {
    if (!have_ctx() || !s_ps.p.prog || !pr || !pr->left_tex || !pr->right_tex || pr->eye_w < 1 || pr->eye_h < 1)
        return 0;
    const PresentTrace trace;
    gl_make_current();
    int W = 0, H = 0;
    gl_present_window_size(&W, &H);
    if (W < 1 || H < 1) return 0;
    clear_window(W, H);
    auto draw_eye = [](GLuint tex, const GlFitRect& r) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, tex);
        set_filter(GL_NEAREST);
        use_program(g_present_gamma);
        glUniform1i(s_ps.p.scan, 0);
        glUniform4f(s_ps.p.uv_rect, 0, 0, 1, 1);
        glViewport(r.x, r.y, r.w, r.h);
        draw_tri();
    };
    const int mirror = pr->local ? 0 : (xr_mirror_active() ? gl_renderer_xr_mirror_mode() : 0);
    GlFitRect f;
    if (mirror == 1 || mirror == 3) {
        f = fit_own_aspect(W, H, pr->eye_w, pr->eye_h);
        draw_eye(mirror == 1 ? pr->left_tex : pr->right_tex, f);
    } else {
        f = pr->local ? gl_present_fit(W, H, 8, 3) : gl_present_fit(W, H, 2 * s_set.aspect_num, s_set.aspect_den);
        draw_eye(pr->left_tex, {f.x, f.y, f.w / 2, f.h});
        draw_eye(pr->right_tex, {f.x + f.w / 2, f.y, f.w - f.w / 2, f.h});
    }
    pres_record(5, pr->x, pr->y, pr->w, pr->h, f.x, f.y, f.w, f.h);
    hold_capture(W, H);
    gl_swap_with_osd();
    s_ps.probe_swap++;
    after_frame(5);
    return 1;
}

int gl_renderer_set_bezel(const uint8_t* rgba, int w, int h) {
    gl_rth_entry("settings");
    PresentState& s = s_ps;
    if (have_ctx()) gl_make_current();
    if (s.bezel_tex && have_ctx()) glDeleteTextures(1, &s.bezel_tex);
    s.bezel_tex = 0;
    if (w <= 0 || h <= 0 || !rgba) return 1;
    if (!have_ctx() || !g_gl.raster_ok) return 0;
    s.bezel_tex = make_rgba_tex(w, h, GL_LINEAR);
    if (!s.bezel_tex) return 0;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    return 1;
}
int gl_renderer_has_bezel(void) { return s_ps.bezel_tex != 0; }

int gl_renderer_present_rect_dirty(int x, int y, int w, int h) {
    int x0, y0, x1, y1;
    if (!g_gl.raster_ok || !clamp_rect(x, y, w, h, &x0, &y0, &x1, &y1)) return 0;
    return rect_dirty(x0, y0, x1, y1) ? 1 : 0;
}

void gl_renderer_present_probe_reset(void) { s_ps.probe_skip = s_ps.probe_swap = s_ps.probe_marks = 0; }

void gl_renderer_present_probe_take(uint64_t* skips, uint64_t* swaps, uint64_t* marks, int32_t* forced) {
    if (skips) *skips = s_ps.probe_skip;
    if (swaps) *swaps = s_ps.probe_swap;
    if (marks) *marks = s_ps.probe_marks;
    if (forced) *forced = s_ps.force_remaining;
    gl_renderer_present_probe_reset();
}

uint64_t gl_renderer_fmv_chroma_frames(void) { return s_chroma_frames; }
int gl_renderer_note_present_depth24(int flag) { return s_set.present_d24 = flag != 0; }

uint64_t gl_renderer_pres_total(void) { return s_pres_seq; }
int gl_renderer_pres_get(uint64_t n, GlPresRecord* out) {
    if (n >= s_pres_seq || s_pres_seq - n > kPresRing || !out) return 0;
    *out = s_pres_ring[n & (kPresRing - 1)];
    return 1;
}

}  // extern "C"

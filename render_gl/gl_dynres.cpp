// Live internal-scale steps (see the header). A step keeps the picture: VRAM is first sampled to
// 1x (one sample per VRAM pixel, the word the pack would read) and replicated into the new
// surface, then the displayed area and the drawing area are stretched from the old surface with
// their own sub-pixels, so the next present shows the same picture at the new scale, never a
// black frame. The frame loop's controller (host/video/dynamic_resolution_host) decides when.
#include "render_gl/gl_dynres.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "gpu/gpu.h"
#include "render_gl/gl_depth.h"
#include "render_gl/gl_hiwin.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_pass.h"
#include "render_gl/gl_present_internal.h"
#include "render_gl/gl_rec.h"
#include "render_gl/gl_ring.h"
#include "render_gl/gl_state_internal.h"

namespace {

struct DynState {
    int on = 0;       // wanted (kept across contexts)
    int ceiling = 0;  // 0: step resources never armed
    int pending = 0;
    int timing = -1;  // PSX_DYNRES_TIMING, -1 not read
    int hr_alloc = 0;  // scale the scaled surface was allocated at (a step down may keep a larger one)
    GLuint tl_tex = 0, tl_fbo = 0;
    GLuint down_prog = 0, seed_prog = 0, rs_prog = 0;
    GLint down_s = -1, seed_s = -1, rs_old = -1, rs_new = -1, rs_off = -1, rs_src_off = -1;
};
DynState s_dyn;
// The displayed area recorded with the step being replayed (render thread).
int s_rth_disp[5] = {};
int s_rth_disp_valid = 0;

// Written by the context's thread, read by the frame loop: copied under a one-byte spin flag.
GlDynresStats s_stats{};
GlHostLedger s_ledger{};  // under the statistics' lock too
std::atomic<unsigned char> s_stats_lock{0};
int s_fail_allocs = 0;  // test switch: allocations a step is made to fail (GL_DYNRES_FAIL_*)

struct StatsLock {
    StatsLock() {
        while (s_stats_lock.exchange(1, std::memory_order_acquire)) {}
    }
    ~StatsLock() { s_stats_lock.store(0, std::memory_order_release); }
};

}  // namespace

void gl_dynres_state_records(std::vector<PsxStateRecord>* out) {
    out->insert(out->end(), {
        // The step's programs and 1x surfaces are the context's.
        PSX_STATE_RECORD("gl_renderer.dynres", s_dyn, PSX_STATE_SESSION),
        // The step the render thread is replaying.
        PSX_STATE_RECORD("gl_renderer.dynres_replay_display", s_rth_disp, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.dynres_replay_display_valid", s_rth_disp_valid, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.dynres_stats", s_stats, PSX_STATE_DIAGNOSTIC),
        // The frame loop's controller reads it as differences from marks of its own.
        PSX_STATE_RECORD("gl_renderer.host_ledger", s_ledger, PSX_STATE_SESSION),
        // Held by whichever thread copies the statistics.
        PSX_STATE_RECORD("gl_renderer.dynres_stats_lock", s_stats_lock, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.dynres_fail_allocs", s_fail_allocs, PSX_STATE_SETTINGS),  // a test's choice
    });
}
void gl_dynres_state_reset(void) {
    StatsLock lock;
    psx_record_reset(s_stats);
}

namespace {

// One triangle over the viewport from the vertex index alone (no vertex buffer).
const char* const kFullVs = R"(#version 330 core
void main() {
    vec2 p = vec2((gl_VertexID & 1) != 0 ? 3.0 : -1.0, (gl_VertexID & 2) != 0 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";
// The first sub-pixel of each s x s block: one sample per VRAM pixel.
const char* const kDownFs = R"(#version 330 core
uniform sampler2D u_hr;
uniform int u_s;
out vec4 frag;
void main() { frag = texelFetch(u_hr, ivec2(gl_FragCoord.xy) * u_s, 0); }
)";
// Nearest replication of a 1x image.
const char* const kSeedFs = R"(#version 330 core
uniform sampler2D u_src;
uniform int u_s;
out vec4 frag;
void main() { frag = texelFetch(u_src, ivec2(gl_FragCoord.xy) / u_s, 0); }
)";
// Each VRAM pixel keeps its own old sub-pixels, stretched nearest from u_old to u_new.
const char* const kRescaleFs = R"(#version 330 core
uniform sampler2D u_src;
uniform int u_old;
uniform int u_new;
uniform ivec2 u_off;
uniform ivec2 u_src_off;
out vec4 frag;
void main() {
    ivec2 d = ivec2(gl_FragCoord.xy) - u_off;
    ivec2 b = d / u_new;
    ivec2 r = d - b * u_new;
    frag = texelFetch(u_src, u_src_off + b * u_old + (r * u_old) / u_new, 0);
}
)";

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool timing_on() {
    if (s_dyn.timing < 0) {
        const char* v = getenv("PSX_DYNRES_TIMING");
        s_dyn.timing = v && *v && *v != '0' ? 1 : 0;
    }
    return s_dyn.timing == 1;
}

bool pipeline_up() { return g_gl.ctx && g_gl.raster_ok; }

bool dyn_resources() {
    DynState& d = s_dyn;
    if (!d.down_prog && (d.down_prog = gl_build_program(kFullVs, kDownFs))) {
        glUseProgram(d.down_prog);
        glUniform1i(glGetUniformLocation(d.down_prog, "u_hr"), 0);
        d.down_s = glGetUniformLocation(d.down_prog, "u_s");
    }
    if (!d.seed_prog && (d.seed_prog = gl_build_program(kFullVs, kSeedFs))) {
        glUseProgram(d.seed_prog);
        glUniform1i(glGetUniformLocation(d.seed_prog, "u_src"), 0);
        d.seed_s = glGetUniformLocation(d.seed_prog, "u_s");
    }
    if (!d.rs_prog && (d.rs_prog = gl_build_program(kFullVs, kRescaleFs))) {
        glUseProgram(d.rs_prog);
        glUniform1i(glGetUniformLocation(d.rs_prog, "u_src"), 0);
        d.rs_old = glGetUniformLocation(d.rs_prog, "u_old");
        d.rs_new = glGetUniformLocation(d.rs_prog, "u_new");
        d.rs_off = glGetUniformLocation(d.rs_prog, "u_off");
        d.rs_src_off = glGetUniformLocation(d.rs_prog, "u_src_off");
    }
    glUseProgram(0);
    if (!d.down_prog || !d.seed_prog || !d.rs_prog) return false;
    if (!d.tl_fbo) {
        glGenTextures(1, &d.tl_tex);
        glBindTexture(GL_TEXTURE_2D, d.tl_tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1024, 512, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &d.tl_fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, d.tl_fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, d.tl_tex, 0);
        const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (ok) {
            glDisable(GL_SCISSOR_TEST);
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (!ok) {
            glDeleteFramebuffers(1, &d.tl_fbo);
            glDeleteTextures(1, &d.tl_tex);
            d.tl_fbo = d.tl_tex = 0;
            return false;
        }
    }
    return true;
}

void pass_begin(GLuint prog, GLuint fbo, int x, int y, int w, int h, GLuint src) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(x, y, w, h);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_DEPTH_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glUseProgram(prog);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, src);
    glBindVertexArray(g_gl.empty_vao);
}

void pass_end() {
    glDrawArrays(GL_TRIANGLES, 0, 3);
    g_gl.draw_calls++;
    glBindVertexArray(0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void phase_end() {
    if (timing_on()) glFinish();
}

// An inclusive-exclusive VRAM rectangle kept at full detail across a step.
struct KeepRect {
    int x, y, w, h;
};

bool clip_keep(KeepRect r, KeepRect* out) {
    if (r.x < 0) r.w += r.x, r.x = 0;
    if (r.y < 0) r.h += r.y, r.y = 0;
    r.w = std::min(r.w, 1024 - r.x);
    r.h = std::min(r.h, 512 - r.y);
    if (r.w <= 0 || r.h <= 0) return false;
    *out = r;
    return true;
}

void count_refused() {
    StatsLock lock;
    s_stats.refused++;
}

}  // namespace

int gl_dynres_keep_rects(const int* disp, int disp_valid, const int* area, int* out) {
    // disp: disabled, x, y, w, h; area: inclusive x1, y1, x2, y2. out: up to two x, y, w, h.
    KeepRect kept[2];
    int n = 0;
    const KeepRect a{area[0], area[1], area[2] - area[0] + 1, area[3] - area[1] + 1};
    const bool area_ok = a.w > 0 && a.h > 0;
    const bool disp_ok = disp_valid && !disp[0] && disp[3] > 0 && disp[4] > 0;
    if (disp_ok) {
        const KeepRect d{disp[1], disp[2], disp[3], disp[4]};
        if (clip_keep(d, &kept[n])) n++;
        const bool inside = a.x >= d.x && a.y >= d.y && a.x + a.w <= d.x + d.w && a.y + a.h <= d.y + d.h;
        if (area_ok && !inside && clip_keep(a, &kept[n])) n++;
    } else if (area_ok && clip_keep(a, &kept[n])) {
        n++;
    }
    for (int i = 0; i < n; i++) {
        out[4 * i] = kept[i].x;
        out[4 * i + 1] = kept[i].y;
        out[4 * i + 2] = kept[i].w;
        out[4 * i + 3] = kept[i].h;
    }
    return n;
}

void gl_dyn_rescale_rect(GLuint src, int src_x, int src_y, int old_s, GLuint fbo, int x, int y, int w, int h, int new_s) {
    const DynState& d = s_dyn;
    pass_begin(d.rs_prog, fbo, x * new_s, y * new_s, w * new_s, h * new_s, src);
    glUniform1i(d.rs_old, old_s);
    glUniform1i(d.rs_new, new_s);
    glUniform2i(d.rs_off, x * new_s, y * new_s);
    glUniform2i(d.rs_src_off, src_x, src_y);
    pass_end();
}


// The rebuild. 1 when the scale is (now) the target.
static int dyn_apply(int scale) {
    GlState& g = g_gl;
    DynState& d = s_dyn;
    const int old = g.hr_scale;
    if (!d.ceiling || !pipeline_up()) {
        count_refused();
        return 0;
    }
    const int n = std::clamp(scale, 1, d.ceiling);
    if (n == old) return 1;
    // A pass's surface backups are at the old scale: the step waits for the present after it.
    if (gl_pass_active()) {
        StatsLock lock;
        s_stats.deferred++;
        d.pending = n;
        return 0;
    }
    const double t0 = now_ms();
    gl_make_current();
    gl_flush_all(GL_FLUSH_SCALE_STEP);
    if (g.pack_dirty.valid) pack_flush();  // the words as drawn at the old scale
    phase_end();
    const double t1 = now_ms();

    // 1x snapshot.
    pass_begin(d.down_prog, d.tl_fbo, 0, 0, 1024, 512, g.hr_tex);
    glUniform1i(d.down_s, old);
    pass_end();

    // The rectangles kept at full detail.
    // On the render thread the GPU core's display is not its own to read: the copy recorded with
    // the step, else the drawing area only.
    int disp[5] = {1, 0, 0, 0, 0};
    int disp_valid = 0;
    if (s_rth_disp_valid) {
        for (int i = 0; i < 5; i++) disp[i] = s_rth_disp[i];
        disp_valid = 1;
    } else if (!rt_on_render_thread()) {
        disp_valid = 1;
        GpuDisplayInfo di{};
        gpu_get_display_info(&di);
        disp[0] = di.disabled ? 1 : 0;
        disp[1] = di.display_x;
        disp[2] = di.display_y;
        disp[3] = di.width;
        disp[4] = di.height;
    }
    const int area[4] = {g.area_x1, g.area_y1, g.area_x2, g.area_y2};
    int rects[8] = {};
    // Stretched straight from the old surface, which lives until they are across: no scratch.
    const int nrects = gl_dynres_keep_rects(disp, disp_valid, area, rects);

    // The new surface; the old one stays until its detail has been carried.
    const GLuint old_tex = g.hr_tex, old_rb = g.hr_rb, old_fbo = g.hr_fbo;
    const GLuint old_scratch = g.scratch_tex, old_scratch_fbo = g.scratch_fbo;
    const bool made = !(s_fail_allocs & GL_DYNRES_FAIL_SURFACE) && gl_hr_alloc_surface(n);
    if (!made) {
        g.hr_tex = old_tex, g.hr_rb = old_rb, g.hr_fbo = old_fbo;
        g.scratch_tex = old_scratch, g.scratch_fbo = old_scratch_fbo;
    }
    if (!made && d.hr_alloc < n) {
        count_refused();
        printf("ambertide: dynamic resolution %dx -> %dx refused (the surface could not be allocated)\n", old, n);
        fflush(stdout);
        gl_reset_draw_state();
        return 0;
    }
    // Kept in place, the surface cannot be read while it is reseeded: the kept rectangles go to
    // the scratch (as large as the surface) at their own places first.
    GLuint rect_src = old_tex;
    if (!made) {
        rect_src = g.scratch_tex;
        glDisable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, g.hr_fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g.scratch_fbo);
        for (int i = 0; i < nrects; i++) {
            const int* r = rects + 4 * i;
            const int x0 = r[0] * old, y0 = r[1] * old, x1 = (r[0] + r[2]) * old, y1 = (r[1] + r[3]) * old;
            glBlitFramebuffer(x0, y0, x1, y1, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    const double t2 = now_ms();
    pass_begin(d.seed_prog, g.hr_fbo, 0, 0, 1024 * n, 512 * n, d.tl_tex);
    glUniform1i(d.seed_s, n);
    pass_end();
    phase_end();
    const double t3 = now_ms();
    for (int i = 0; i < nrects; i++) {
        const int* r = rects + 4 * i;
        gl_dyn_rescale_rect(rect_src, r[0] * old, r[1] * old, old, g.hr_fbo, r[0], r[1], r[2], r[3], n);
    }
    phase_end();
    const double t4 = now_ms();
    if (made) {
        glDeleteFramebuffers(1, &old_fbo);
        glDeleteFramebuffers(1, &old_scratch_fbo);
        glDeleteTextures(1, &old_tex);
        glDeleteTextures(1, &old_rb);
        glDeleteTextures(1, &old_scratch);
        d.hr_alloc = n;
    }
    const int wide = gl_wide_rescale(old, n);
    phase_end();
    const double t5 = now_ms();

    gl_set_scale(n);
    // The depth buffer and the mask-bit stencil start fresh on the new surface.
    g.stencil_valid = 0;
    if (g.mask_check) rebuild_mask_stencils();
    gl_depth_context_up();
    gl_present_invalidate_caches(0);
    gl_reset_draw_state();
    const double t6 = now_ms();
    {
        StatsLock lock;
        s_stats.steps++;
        s_stats.last_from = old;
        s_stats.last_to = n;
        s_stats.last_ms = t6 - t0;
        s_stats.last_prep_ms = t1 - t0;
        s_stats.last_seed_ms = t3 - t1;
        s_stats.last_rects_ms = t4 - t3;
        s_stats.last_wide_ms = t5 - t4;
        s_stats.rects = (uint32_t)nrects;
        if (made) s_stats.hr_reallocs++;
        s_stats.wide_reallocs += (uint64_t)wide;
    }
    if (timing_on()) {
        printf("ambertide: dynamic resolution %dx -> %dx in %.2f ms (drain %.2f, 1x+rects %.2f, reseed %.2f, rects back "
               "%.2f, wide %.2f)\n",
               old, n, t6 - t0, t1 - t0, t2 - t1, t3 - t2, t4 - t3, t5 - t4);
        fflush(stdout);
    }
    return 1;
}

void gl_dynres_context_up(void) {
    DynState& d = s_dyn;
    // The context's objects went with the old context; only the wish and the timing switch stay.
    d = DynState{d.on, 0, 0, d.timing};
    d.hr_alloc = g_gl.hr_scale;
    if (!d.on || g_gl.hr_scale <= 1 || g_gl_set.cpu_auth_dual) return;
    if (dyn_resources()) {
        d.ceiling = g_gl.hr_scale;
        printf("ambertide: GL dynamic resolution: levels 1x..%dx (surfaces allocated at the level, ceiling %dx)\n",
               d.ceiling, d.ceiling);
    } else {
        printf("ambertide: GL dynamic resolution unavailable (step resources failed); the scale stays %dx\n",
               g_gl.hr_scale);
    }
    fflush(stdout);
}

void gl_dynres_context_down(void) {
    DynState& d = s_dyn;
    if (d.tl_fbo) glDeleteFramebuffers(1, &d.tl_fbo);
    if (d.tl_tex) glDeleteTextures(1, &d.tl_tex);
    for (GLuint p : {d.down_prog, d.seed_prog, d.rs_prog})
        if (p) glDeleteProgram(p);
    d = DynState{d.on, 0, 0, d.timing};
}

void gl_dynres_replay_step(int scale, const int32_t* disp) {
    for (int i = 0; i < 5; i++) s_rth_disp[i] = disp[i];
    s_rth_disp_valid = 1;
    dyn_apply(scale);
    s_rth_disp_valid = 0;
}

// The emulation thread's side of a step while the render thread runs: a record (no waiting) when
// the ring takes it; 1 also when the queued records already end at the target. -1: go direct.
static int hand_over(int n) {
    if (!rth_record_mode()) return -1;
    if (n == gl_rec_mirrored_scale()) return 1;
    return gl_rec_scale_step(n) ? 1 : -1;
}

// The largest scale the limits allow; with a GPU limit, the window's height bound when that is
// more than the full surface's.
// The largest full-surface scale up to `from` within the GPU limit D (0 none) and the budget B
// (bytes, 0 none); at least 1.
static int largest_full_scale(int from, int D, uint64_t B) {
    int n = std::min(from, 32);
    while (n > 1 && ((D > 0 && n * 1024 > D) || (B != 0 && (uint64_t)n * n * (4ull << 20) > B))) n--;
    return std::max(n, 1);
}

static int gl_max_scale(int D, uint64_t B) {
    const int n = largest_full_scale(32, D, B);
    if (D > 0 && n < D / 512) return std::min(32, D / 512);
    return n;
}

void gl_dynres_ledger_add(int field, uint64_t amount) {
    if (!s_dyn.on || field < 0 || field > 5) return;
    StatsLock lock;
    uint64_t* f[6] = {&s_ledger.interp_wait, &s_ledger.pass_ticks, &s_ledger.interp_present,
                      &s_ledger.swap_ticks, &s_ledger.interp_presents, &s_ledger.swaps};
    *f[field] += amount;
}

int gl_hr_alloc_scale(void) { return std::max(s_dyn.hr_alloc, g_gl.hr_scale); }

bool gl_dynres_fail_alloc(int what) { return (s_fail_allocs & what) != 0; }

void gl_dynres_fail_allocs_for_test(int mask) { s_fail_allocs = mask; }

void gl_dynres_after_present(void) {
    if (!s_dyn.pending) return;
    const int target = s_dyn.pending;
    s_dyn.pending = 0;
    dyn_apply(target);
}

extern "C" {

void gl_renderer_set_dynamic_resolution(int on) {
    gl_rth_entry("set_dynamic_resolution");
    DynState& d = s_dyn;
    d.on = on != 0;
    if (!pipeline_up()) return;
    gl_make_current();
    if (d.on && !d.ceiling && g_gl.hr_scale > 1 && !g_gl_set.cpu_auth_dual) {
        if (dyn_resources()) d.ceiling = g_gl.hr_scale;
    } else if (!d.on && d.ceiling) {
        d.pending = d.ceiling;  // back to full scale at the next present
    }
}

int gl_renderer_dynamic_resolution_ceiling(void) { return s_dyn.on && pipeline_up() ? s_dyn.ceiling : 0; }

int gl_renderer_request_internal_scale(int scale) {
    if (!s_dyn.ceiling || !pipeline_up()) return 0;
    const int n = std::clamp(scale, 1, s_dyn.ceiling);
    if (hand_over(n) == 1) return 1;
    gl_rth_entry("dyn_step");  // no room in the ring: the thread is taken and the step goes direct
    s_dyn.pending = n == g_gl.hr_scale ? 0 : n;
    return 1;
}

int gl_renderer_step_internal_scale_now(int scale) {
    if (!s_dyn.ceiling || !pipeline_up()) return 0;
    const int n = std::clamp(scale, 1, s_dyn.ceiling);
    if (hand_over(n) == 1) return 1;
    gl_rth_entry("dyn_step");
    s_dyn.pending = 0;
    return dyn_apply(n) && g_gl.hr_scale == n;
}

int gl_renderer_internal_scale_live_capable(void) {
    return pipeline_up() && !gl_hiw_on() && !g_gl_set.cpu_auth_dual ? 1 : 0;
}

int gl_renderer_set_internal_scale_live(int scale) {
    gl_rth_entry("set_internal_scale_live");
    if (!gl_renderer_internal_scale_live_capable() || gl_pass_active()) return 0;
    const GlScaleChoice& c = gl_hiw_choice();
    const int t = scale < 2 ? 1 : largest_full_scale(scale, c.max_dim, c.budget);
    DynState& d = s_dyn;
    gl_make_current();
    if (!d.ceiling && !dyn_resources()) return 0;
    const int before = d.ceiling ? d.ceiling : g_gl.hr_scale;
    d.ceiling = t;
    d.pending = 0;
    if (dyn_apply(t) && g_gl.hr_scale == t) {
        g_gl_set.req_scale = t;
        return t;
    }
    d.ceiling = before;
    return 0;
}

void gl_renderer_host_ledger(GlHostLedger* out) {
    if (!out) return;
    StatsLock lock;
    *out = s_ledger;
}

void gl_renderer_dynres_stats(GlDynresStats* out) {
    if (!out) return;
    {
        StatsLock lock;
        *out = s_stats;
    }
    const int up = pipeline_up() ? 1 : 0;
    out->ceiling = gl_renderer_dynamic_resolution_ceiling();
    if (rth_record_mode()) {  // the render thread owns the scale: the level its queue ends at
        out->level = up ? gl_rec_mirrored_scale() : 0;
        out->pending = 0;
    } else {
        out->level = up ? g_gl.hr_scale : 0;
        out->pending = s_dyn.pending;
    }
}

int gl_renderer_scale_info(GlScaleInfo* out) {
    *out = GlScaleInfo{};
    gl_rth_entry("scale_info");
    if (!g_gl.raster_ok) return 0;
    const GlScaleChoice& c = gl_hiw_choice();
    const int s = g_gl.hr_scale > 0 ? g_gl.hr_scale : 1;
    out->alloc_scale = out->hr_scale = s;
    out->max_dim = c.max_dim;
    out->max_scale = gl_max_scale(c.max_dim, c.budget);
    out->clamp_reason = c.reason;
    out->alloc_retries = c.retries;
    out->budget_mib = (int)(c.budget >> 20);
    out->fbo_w = 1024 * s;
    out->fbo_h = 512 * s;
    out->windowed = gl_hiw_on();
    GlHiwTile t[4];
    const int n = std::min(gl_hiw_tiles(t, 4), 4);
    out->hires_window_tiles = (uint64_t)n;
    out->hires_window_grows = gl_hiw_grows();
    if (n > 0) {
        // The tile holding the last presented columns, else the first.
        int lx0 = 0, lx1 = 0, k = 0;
        gl_hiw_last_presented(&lx0, &lx1);
        for (int i = 0; i < n; i++)
            if (t[i].x0 <= lx0 && t[i].x1 >= lx1) {
                k = i;
                break;
            }
        const int m = gl_hiw_scale();
        out->hires_window_x = t[k].x0;
        out->hires_window_w = t[k].x1 - t[k].x0;
        out->hires_fbo_w = out->hires_window_w * m;
        out->hires_fbo_h = 512 * m;
        uint64_t bytes = 0;
        for (int i = 0; i < n; i++) bytes += (uint64_t)(t[i].x1 - t[i].x0) * m * m * 4096ull;
        out->hires_window_mib = (int)(bytes >> 20);
    }
    out->out_scale = gl_hiw_scale();
    return 1;
}

}  // extern "C"

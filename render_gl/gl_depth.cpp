// Precise depth: an optional depth test at the internal resolution for opaque precise triangles.
// Each depth-tested batch is drawn twice: a colour pass biased toward the viewer (a triangle at
// most the tolerance behind what is stored still draws, so coplanar and adjoining polygons keep
// the game's order) and an unbiased depth-only pass that stores the nearer depths.
#include "render_gl/gl_depth.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "render_gl/gl_hiwin.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_seam.h"
#include "render_gl/gl_state_internal.h"
#include "render_gl/gpu_gl_renderer.h"

namespace {

enum { kReasonSwitch, kReasonArea, kReasonFill, kReasonJump, kReasonPresent, kReasons };

struct DepthState {
    // Hints for the next triangle.
    int pz_valid = 0, pq_valid = 0;
    float pz[3] = {}, pq[3] = {};
    // Switches (kept across contexts).
    int depth = 0, cpersp = 0, seam = 0;
    float threshold = 4096.0f;
    // Buffer upkeep.
    int need_clear = 1, need_reason = kReasonSwitch, used = 0;
    float last_avg = 0.0f;
    int batch_mode[2] = {};
    GlRect batch_box[2];  // what the open depth-tested batches cover (VRAM pixels)
    uint64_t tris = 0, clears = 0, reason[kReasons] = {};
};
DepthState s_d;

// The triangle log's path, read once, and the file while its switch file exists.
struct TriLog {
    char path[401];
    int read = 0;
    FILE* f = nullptr;
};
TriLog s_tri_log;

// Read once: the nearest depth that is tested, and the colour pass's relative bias.
float env_float(const char* name, float fallback) {
    const char* v = getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    const float f = strtof(v, &end);
    return end == v ? fallback : f;
}
float depth_near() {
    static const float v = env_float("PSX_PGXP_DEPTH_NEAR", 1024.0f);
    return v;
}
float depth_tolerance() {
    static const float v = std::clamp(env_float("PSX_PGXP_DEPTH_TOL", 0.02f), 0.0f, 0.5f);
    return v;
}

void owe_clear(int reason) {
    s_d.need_clear = 1;
    s_d.need_reason = reason;
}

void set_bias(GLuint prog, float b) {
    if (!prog) return;
    const GLint loc = glGetUniformLocation(prog, "u_zbias");
    if (loc >= 0) glUniform1f(loc, b);
}

// Largest exact depth the untextured vertex carries beside its three flag bits (the code stays
// at most 2^24, exact in a float).
constexpr float kMaxCarried = 2097151.0f;

}  // namespace

void gl_depth_set_triangle(int valid, float z0, float z1, float z2) {
    s_d.pz[0] = z0, s_d.pz[1] = z1, s_d.pz[2] = z2;
    s_d.pz_valid = valid && z0 > 0 && z1 > 0 && z2 > 0;
}

void gl_depth_set_perspective(int valid, float q0, float q1, float q2) {
    s_d.pq[0] = q0, s_d.pq[1] = q1, s_d.pq[2] = q2;
    s_d.pq_valid = valid && q0 > 0 && q1 > 0 && q2 > 0;
}

void gl_depth_forget_hints(void) { s_d.pz_valid = s_d.pq_valid = 0; }

void gl_depth_state_records(std::vector<PsxStateRecord>* out) {
    out->insert(out->end(), {
        // The owed clear and the open batches' boxes follow the context's depth buffer.
        PSX_STATE_RECORD("gl_renderer.depth", s_d, PSX_STATE_SESSION),
        // An open file of the session.
        PSX_STATE_RECORD("gl_renderer.depth_tri_log", s_tri_log, PSX_STATE_SESSION),
    });
}

FILE* gl_depth_tri_log(void) {
    char* const path = s_tri_log.path;
    int& read = s_tri_log.read;
    FILE*& f = s_tri_log.f;
    if (!read) {
        read = 1;
        if (const char* v = getenv("PSX_PGXP_TRI_LOG")) snprintf(path, sizeof s_tri_log.path, "%s", v);
    }
    if (!path[0]) return nullptr;
    // Live only while the switch file beside it exists, so a running game can be logged briefly.
    char on[420];
    snprintf(on, sizeof on, "%s.on", path);
    if (access(on, F_OK) != 0) {
        if (f) fclose(f);
        f = nullptr;
        return nullptr;
    }
    if (!f) f = fopen(path, "ae");
    return f;
}

// Only opaque precise triangles whose depths all reach the near limit are depth-tested; the
// others keep the painter's order.
static int pgxp_tri_depth_mode(int semi, bool precise) {
    return s_d.depth && semi < 0 && precise && s_d.pz_valid &&
                   std::min({s_d.pz[0], s_d.pz[1], s_d.pz[2]}) >= depth_near()
               ? kGlDepthTested
               : kGlDepthOff;
}

GlTriHints gl_depth_take(int semi, bool precise, char kind, const float* x, const float* y) {
    GlTriHints h{};
    if (kind && s_d.pz_valid && x && y)
        if (FILE* log = gl_depth_tri_log()) {
            const GlState& g = g_gl;
            fprintf(log, "%c %d %d %d", kind, pgxp_tri_depth_mode(semi, precise), semi, s_d.pz_valid);
            for (int i = 0; i < 3; i++) fprintf(log, " %.3f %.3f %.1f", x[i], y[i], s_d.pz[i]);
            fprintf(log, " area %d %d %d %d\n", g.area_x1, g.area_y1, g.area_x2, g.area_y2);
        }
    if (s_d.pq_valid)
        for (int i = 0; i < 3; i++) h.q[i] = s_d.pq[i];
    h.mode = pgxp_tri_depth_mode(semi, precise);
    // Perspective colour needs no depth test: semi-transparent and near triangles take it too.
    // Depths arrive only after the core's precise corners (dropped at 1x, but the primitive is 3D).
    h.p3d = s_d.pz_valid;
    h.cp = s_d.cpersp && precise && s_d.pz_valid;
    if (h.mode || h.cp)
        for (int i = 0; i < 3; i++) h.z[i] = s_d.pz[i];
    gl_depth_forget_hints();
    return h;
}

void depth_before_tri(const GlTriHints& h) {
    const float avg = (h.z[0] + h.z[1] + h.z[2]) * 0.33333334f;
    // A jump well behind the last depth-tested triangle starts a new back-to-front pass.
    if (s_d.used && s_d.threshold > 0 && avg - s_d.last_avg >= s_d.threshold) owe_clear(kReasonJump);
    s_d.last_avg = avg;
    if (s_d.need_clear) {
        s_d.need_clear = 0;
        gl_flush_all(GL_FLUSH_DEPTH_CLEAR);
        gl_make_current();
        hr_begin();  // the scissor is the drawing area
        glDepthMask(GL_TRUE);
        glClearDepth(1.0);
        glClear(GL_DEPTH_BUFFER_BIT);
        gl_wide_clear_depth();
        hiw_clear_depth();
        gl_reset_draw_state();
        s_d.clears++;
        s_d.reason[s_d.need_reason]++;
        if (FILE* log = gl_depth_tri_log()) fputs("C\n", log);
    }
    s_d.tris++;
    s_d.used = 1;
}

static GlRect tri_box(const float* x, const float* y) {
    GlRect r;
    r.grow((int)std::floor(std::min({x[0], x[1], x[2]})) - 1, (int)std::floor(std::min({y[0], y[1], y[2]})) - 1,
           (int)std::ceil(std::max({x[0], x[1], x[2]})) + 1, (int)std::ceil(std::max({y[0], y[1], y[2]})) + 1);
    return r;
}
bool gl_depth_batch_differs(int half, int mode, int count, const float* x, const float* y) {
    if (!count) return false;
    if (s_d.batch_mode[half & 1] != mode) return true;
    if (mode != kGlDepthTested) return false;
    const GlRect b = tri_box(x, y);
    return s_d.batch_box[half & 1].meets(b.x1, b.y1, b.x2, b.y2);
}
void gl_depth_batch_join(int half, int mode, int count, const float* x, const float* y) {
    s_d.batch_mode[half & 1] = mode;
    GlRect& box = s_d.batch_box[half & 1];
    if (!count) box = GlRect{};
    if (mode == kGlDepthTested) {
        const GlRect b = tri_box(x, y);
        box.grow(b.x1, b.y1, b.x2, b.y2);
    }
}
int gl_depth_batch_mode(int half) { return s_d.batch_mode[half & 1]; }

// Untextured: -(1 + mask + 2 dither + 4 cp + 8 depth), exact in a float for depths below 2^21.
float gl_depth_geo_alpha(int mask, int dither, int cp, float sz) {
    const float k = std::floor(std::clamp(sz, 1.0f, kMaxCarried) + 0.5f);
    return -(1.0f + (float)(mask & 1) + 2.0f * (float)(dither & 1) + 4.0f * (float)(cp & 1) + 8.0f * k);
}
float gl_depth_tex_alpha(float sz) { return -std::clamp(sz, 1.0f, kMaxCarried); }

// 1/z is what varies linearly across the screen: the moved corners take its barycentric blend.
void gl_depth_grown(const float* x, const float* y, const float* gx, const float* gy, const float* z, float* out) {
    const float A = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    for (int i = 0; i < 3; i++) {
        out[i] = z[i];
        if (std::fabs(A) < 1e-6f) continue;
        const float px = gx[i], py = gy[i];
        const float w0 = ((x[1] - px) * (y[2] - py) - (y[1] - py) * (x[2] - px)) / A;
        const float w1 = ((x[2] - px) * (y[0] - py) - (y[2] - py) * (x[0] - px)) / A;
        const float w2 = 1.0f - w0 - w1;
        const float inv = w0 / z[0] + w1 / z[1] + w2 / z[2];
        if (inv > 1e-9f) out[i] = std::clamp(1.0f / inv, 1.0f, kMaxCarried);
    }
}

void gl_depth_apply(int mode, GLuint prog) {
    if (mode != kGlDepthTested) return;
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_LEQUAL);
    set_bias(prog, depth_tolerance());
}

float gl_depth_colour_bias(void) { return depth_tolerance(); }

void gl_depth_restore(int mode, GLuint prog, GLint semipass_uniform, void (*redraw)(void*), void* ctx) {
    if (mode != kGlDepthTested) return;
    set_bias(prog, 0.0f);
    const GLboolean stencil = glIsEnabled(GL_STENCIL_TEST), blend = glIsEnabled(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthMask(GL_TRUE);
    if (semipass_uniform >= 0) glUniform1i(semipass_uniform, 0);  // every opaque texel
    redraw(ctx);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (stencil) glEnable(GL_STENCIL_TEST);
    if (blend) glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
}

void gl_depth_note_area(void) {
    if (s_d.used) owe_clear(kReasonArea);
}
void gl_depth_note_fill(void) {
    if (s_d.used) owe_clear(kReasonFill);
}
void gl_pgxp_present_begin(void) {
    if (s_d.used) owe_clear(kReasonPresent);
    // A whole picture without precise corners gives the words back to the GL side.
    if (!g_gl.pgxp_seen) __atomic_store_n(&g_gl.pgxp_exact, 0, __ATOMIC_RELAXED);
    g_gl.pgxp_seen = 0;
}
void gl_depth_context_up(void) {
    s_d.need_clear = 1;
    s_d.batch_mode[0] = s_d.batch_mode[1] = 0;
    s_d.pz_valid = s_d.pq_valid = 0;
}

GlDepthPass gl_depth_pass_keep(void) { return GlDepthPass{s_d.need_clear, s_d.need_reason, s_d.used, s_d.last_avg}; }
void gl_depth_pass_put_back(const GlDepthPass& kept) {
    s_d.need_clear = kept.need_clear;
    s_d.need_reason = kept.need_reason;
    s_d.used = kept.used;
    s_d.last_avg = kept.last_avg;
}

void gl_renderer_set_pgxp_depth(int on) {
    gl_rth_entry("settings");
    gl_flush_all(GL_FLUSH_PGXP_DEPTH);
    s_d.depth = on ? 1 : 0;
    owe_clear(kReasonSwitch);
    s_d.pz_valid = 0;
}
int gl_renderer_get_pgxp_depth(void) { return s_d.depth; }
void gl_renderer_set_pgxp_color_perspective(int on) {
    gl_rth_entry("settings");
    s_d.cpersp = on ? 1 : 0;
}
int gl_renderer_get_pgxp_color_perspective(void) { return s_d.cpersp; }
void gl_renderer_set_pgxp_seam(int mode) {
    gl_rth_entry("settings");
    s_d.seam = std::clamp(mode, 0, 2);
}
int gl_renderer_get_pgxp_seam(void) { return s_d.seam; }
float pgxp_seam_width(void) { return gl_seam_width(s_d.seam, g_gl.hr_scale); }
void gl_renderer_set_pgxp_depth_threshold(float value) {
    gl_rth_entry("settings");
    s_d.threshold = value;
}
float gl_renderer_get_pgxp_depth_threshold(void) { return s_d.threshold; }
int gl_renderer_pgxp_render_wanted(void) { return s_d.depth || s_d.cpersp || s_d.seam > 0 || g_gl_bloom_mark; }
void gl_renderer_pgxp_depth_clear_reasons(uint64_t* out) {
    if (out)
        for (int i = 0; i < kReasons; i++) out[i] = s_d.reason[i];
}
void gl_renderer_pgxp_render_stats(uint64_t* depth_tris, uint64_t* clears, uint64_t* seam_tris) {
    if (depth_tris) *depth_tris = s_d.tris;
    if (clears) *clears = s_d.clears;
    if (seam_tris) *seam_tris = gl_seam_count();
}
unsigned gl_renderer_depth_texture(void) { return g_gl.raster_ok ? g_gl.hr_rb : 0; }

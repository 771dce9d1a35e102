// Depth reprojection: a generated frame made by warping the newer real frame's finished picture
// instead of drawing its triangles again. A depth pass turns the captured triangles into a buffer
// of (inverse camera depth, class, view) at twice the native resolution; a grid of one cell per
// native pixel is moved by the fitted camera motion of its view; a resolve puts back the pixels
// that must not move. The tick then redraws only the moving objects and moved HUD elements over
// it. The depth buffer is kept for every generated frame of one run.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "enhance/fg_hud.h"
#include "render_gl/gl_fg.h"
#include "render_gl/gl_fg_capture.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_rec.h"

namespace {

constexpr float kFar = 262144.0f;  // camera depth mapped to the far plane
constexpr double kSmallView = 0.15;

const char* kDepthVs = R"(#version 330
layout(location = 0) in vec4 a_v;  // x, y in buffer pixels, inverse depth, class
layout(location = 1) in float a_view;
uniform vec2 u_size;
flat out vec4 v_o;
void main() {
    float d = a_v.z > 0.0 ? clamp((1.0 / a_v.z) / 262144.0, 0.0, 0.99999) : 0.0;
    gl_Position = vec4(a_v.x / u_size.x * 2.0 - 1.0, a_v.y / u_size.y * 2.0 - 1.0, d * 2.0 - 1.0, 1.0);
    v_o = vec4(a_v.z, a_v.w, a_view, 1.0);
}
)";
const char* kDepthFs = R"(#version 330
flat in vec4 v_o;
out vec4 o;
void main() { o = v_o; }
)";

const char* kWarpVs = R"(#version 330
uniform sampler2D u_z;
uniform ivec2 u_zsize;
uniform int u_zs;
uniform ivec2 u_grid;  // cells across and down
uniform float u_ox;
uniform vec3 u_view[4];  // centre x, centre y, projection distance
uniform vec4 u_m[12];    // per view three rows of a 3 x 4 matrix
out vec2 v_p;
flat out float v_bad;
vec4 ztexel(ivec2 g) { return texelFetch(u_z, clamp(g * u_zs, ivec2(0), u_zsize - ivec2(1)), 0); }
vec3 warp(vec2 p, vec4 z) {
    int v = int(z.z + 0.5);
    vec3 c = u_view[v];
    float Z = 1.0 / z.x;
    vec2 rel = p - vec2(u_ox, 0.0);
    vec4 P = vec4((rel.x - c.x) * Z / c.z, (rel.y - c.y) * Z / c.z, Z, 1.0);
    vec3 q = vec3(dot(u_m[3 * v], P), dot(u_m[3 * v + 1], P), dot(u_m[3 * v + 2], P));
    q.z = max(q.z, max(16.0, 0.25 * Z));
    return vec3(c.z * q.x / q.z + c.x + u_ox, c.z * q.y / q.z + c.y, q.z);
}
void main() {
    const ivec2 corner[6] = ivec2[6](ivec2(0, 0), ivec2(1, 0), ivec2(0, 1), ivec2(1, 0), ivec2(1, 1), ivec2(0, 1));
    int c = gl_VertexID / 6;
    ivec2 cell = ivec2(c % u_grid.x, c / u_grid.x);
    bool bad = false;
    vec3 w[4];
    int v0 = 0;
    for (int i = 0; i < 4; i++) {
        ivec2 g = cell + ivec2(i & 1, i >> 1);
        vec4 z = ztexel(g);
        int cls = int(z.y + 0.5), v = int(z.z + 0.5);
        if ((cls != 1 && cls != 4) || z.x <= 0.0 || v < 0 || v > 3) bad = true;
        if (i == 0) v0 = v;
        else if (v != v0) bad = true;
        w[i] = bad ? vec3(vec2(g), 1.0) : warp(vec2(g), z);
    }
    if (!bad) {
        float spread = max(max(distance(w[0].xy, w[1].xy), distance(w[0].xy, w[2].xy)),
                           max(distance(w[1].xy, w[3].xy), distance(w[2].xy, w[3].xy)));
        if (spread > 1.5) bad = true;
    }
    ivec2 k = corner[gl_VertexID % 6];
    vec2 gp = vec2(cell + k);
    vec2 pos = bad ? gp : w[k.x + 2 * k.y].xy;
    float depth = bad ? 1.0 : clamp(w[k.x + 2 * k.y].z / 262144.0, 0.0, 0.99999);
    gl_Position = vec4(pos / vec2(u_grid) * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);
    v_p = gp;
    v_bad = bad ? 1.0 : 0.0;
}
)";
const char* kWarpFs = R"(#version 330
uniform sampler2D u_src;
uniform vec2 u_srcorg;
uniform float u_s;
in vec2 v_p;
flat in float v_bad;
out vec4 o;
void main() {
    if (v_bad > 0.5) discard;
    o = texelFetch(u_src, ivec2((u_srcorg + v_p) * u_s), 0);
}
)";

const char* kResolveVs = R"(#version 330
void main() {
    gl_Position = vec4(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0, 0.0, 1.0);
}
)";
const char* kResolveFs = R"(#version 330
uniform sampler2D u_src;
uniform sampler2D u_z;
uniform ivec2 u_zsize;
uniform vec2 u_org;
uniform vec2 u_srcorg;
uniform float u_s;
out vec4 o;
void main() {
    vec2 f = gl_FragCoord.xy - u_org;
    vec4 z = texelFetch(u_z, clamp(ivec2(f / u_s * 2.0), ivec2(0), u_zsize - ivec2(1)), 0);
    // Class 3 (a moved HUD element) would take the other frame's picture; with one frame kept it
    // shows the source like class 0. Warped and moving classes keep what the warp left.
    if (z.y > 0.5 && !(z.y > 2.5 && z.y < 3.5)) discard;
    o = texelFetch(u_src, ivec2(f + u_srcorg * u_s), 0);
}
)";

struct Rp {
    GLuint zprog = 0, wprog = 0, rprog = 0, vao = 0, vbo = 0, evao = 0;
    GLint z_size = -1;
    GLint w_z = -1, w_zsize = -1, w_zs = -1, w_grid = -1, w_ox = -1, w_view = -1, w_m = -1, w_src = -1, w_srcorg = -1,
          w_s = -1;
    GLint r_src = -1, r_z = -1, r_zsize = -1, r_org = -1, r_srcorg = -1, r_s = -1;
    int failed = 0;  // the programs could not be built: the method stays off
    GLuint ztex = 0, zrb = 0, zfbo = 0;
    int zw = 0, zh = 0;
    uint64_t key = 0;
    float* v = nullptr;
    uint32_t vcap = 0, vn = 0;
    float* pzr = nullptr;
    uint32_t pzr_cap = 0;
};
Rp s_rp;
FgReprojectStats s_stats;

template <typename T>
bool grow(T** p, uint32_t* cap, uint32_t need, uint32_t first) {
    if (need <= *cap && *p) return true;
    uint32_t c = std::max(*cap, first);
    while (c < need) c *= 2;
    T* q = static_cast<T*>(realloc(*p, (size_t)c * sizeof(T)));
    if (!q) return false;
    *p = q;
    *cap = c;
    return true;
}

bool push(uint32_t* n, const float x[3], const float y[3], float inv, float cls, float view) {
    Rp& r = s_rp;
    if (!grow(&r.v, &r.vcap, (*n + 3) * 5, 327680u)) return false;
    for (int k = 0; k < 3; k++) {
        float* o = r.v + (size_t)(*n + k) * 5;
        o[0] = x[k];
        o[1] = y[k];
        o[2] = inv;
        o[3] = cls;
        o[4] = view;
    }
    *n += 3;
    return true;
}

void drop_depth() {
    Rp& r = s_rp;
    if (r.zfbo) glDeleteFramebuffers(1, &r.zfbo);
    if (r.ztex) glDeleteTextures(1, &r.ztex);
    if (r.zrb) glDeleteTextures(1, &r.zrb);
    r.zfbo = r.ztex = r.zrb = 0;
    r.zw = r.zh = 0;
    r.key = 0;
}

struct ViewEntry {
    double cx, cy, d;
    int valid;
};

// Per fitted view, the screen centre and projection distance that undo the GTE's projection of
// the vertices that follow the camera.
void view_table(const FgList* src, ViewEntry out[kFgMaxViews]) {
    const FgState& s = g_fg;
    double sx[kFgMaxViews] = {}, sy[kFgMaxViews] = {}, sd[kFgMaxViews] = {};
    uint32_t n[kFgMaxViews] = {};
    for (uint32_t i = 0; i < src->prims.count; i++) {
        const FgPrim& p = src->prims.items[i];
        for (int k = 0; k < 3; k++) {
            const FgVertState& vs = s.verts[3 * i + k];
            if (vs.state != kFgVertCamera || vs.view < 0 || vs.view >= kFgMaxViews) continue;
            const double z = p.pos[k][2], d = p.dist[k];
            if (z < 1.0 || d <= 0.0) continue;
            sx[vs.view] += p.sx[k] - d * p.pos[k][0] / z;
            sy[vs.view] += p.sy[k] - d * p.pos[k][1] / z;
            sd[vs.view] += d;
            n[vs.view]++;
        }
    }
    for (int v = 0; v < kFgMaxViews; v++)
        out[v] = n[v] ? ViewEntry{sx[v] / n[v], sy[v] / n[v], sd[v] / n[v], 1} : ViewEntry{0, 0, 1, 0};
}

double view_area(const FgViewFit& v) { return (double)(v.area[2] - v.area[0]) * (v.area[3] - v.area[1]); }

// Classifies the source's commands into the vertex list (buffer pixels: twice the screen
// position relative to the display origin, x shifted by the wide offset).
bool build_source(const FgList* src, const ViewEntry vt[kFgMaxViews], double big, const uint8_t* needle, float s,
                  int o, uint32_t* out_n) {
    const FgState& st = g_fg;
    const FgCamFit& fit = st.fit;
    const int nv = (int)std::min<uint32_t>(fit.views, kFgMaxViews);
    const int32_t* d = src->disp;
    uint32_t n = 0;
    auto quad = [&](double x0, double y0, double x1, double y1) {
        const float a[3] = {(float)x0, (float)x1, (float)x0}, b[3] = {(float)y0, (float)y0, (float)y1};
        const float c[3] = {(float)x1, (float)x1, (float)x0}, e[3] = {(float)y0, (float)y1, (float)y1};
        return push(&n, a, b, 0, 0, 0) && push(&n, c, e, 0, 0, 0);
    };
    auto rect = [&](const int32_t* a) {
        const double x0 = 2.0 * (a[0] - d[0] + o), y0 = 2.0 * (a[1] - d[1]);
        return quad(x0, y0, x0 + 2.0 * a[2], y0 + 2.0 * a[3]);
    };
    auto small = [&](int v) { return v >= 0 && v < nv && view_area(fit.v[v]) < kSmallView * big; };
    auto usable = [&](int v) { return v >= 0 && v < nv && fit.v[v].ok && vt[v].valid; };
    auto box_within = [](const FgPrim& p, double bw, double bh) {
        const double w = std::max({p.sx[0], p.sx[1], p.sx[2]}) - std::min({p.sx[0], p.sx[1], p.sx[2]});
        const double h = std::max({p.sy[0], p.sy[1], p.sy[2]}) - std::min({p.sy[0], p.sy[1], p.sy[2]});
        return w <= bw && h <= bh;
    };
    for (int i = 0; i < src->count; i++) {
        const FgRecord rec = fg_record(src, i);
        const int kind = rec.kind;
        const int32_t* a = rec.args;
        if (kind >= RCMD_DRAW_FLAT_RECT && kind <= RCMD_DRAW_TEXTURED_RECT_SCALED) {
            if (!rect(a)) return false;
            continue;
        }
        if (kind < RCMD_DRAW_FLAT_TRIANGLE || kind > RCMD_DRAW_SHADED_TEXTURED_TRIANGLE) continue;
        const int pi = src->map && (uint32_t)i < src->map_cap ? src->map[i] : -1;
        if (pi < 0 || (uint32_t)pi >= src->prims.count) continue;
        const FgPrim& p = src->prims.items[pi];
        const FgVertState* vs = st.verts + 3 * pi;
        float x[3], y[3];
        for (int k = 0; k < 3; k++) {
            x[k] = 2.0f * (p.sx[k] + o);
            y[k] = 2.0f * p.sy[k];
        }
        const float marked = needle && needle[pi] ? 3.0f : 0.0f;
        bool elig = true;
        for (int k = 0; k < 3; k++)
            elig = elig && (vs[k].state == kFgVertCamera || vs[k].state == kFgVertOwn) && p.pos[k][2] >= 1.0f;
        const int v0 = vs[0].view;
        const bool one_view = vs[1].view == v0 && vs[2].view == v0;
        bool ok;
        if (elig && one_view && v0 >= 0 && v0 <= 3 && usable(v0)) {
            // The triangle's own depth: the mean inverse depth keeps it flat, as the buffer holds
            // one value per triangle.
            const float inv = 3.0f / (p.pos[0][2] + p.pos[1][2] + p.pos[2][2]);
            ok = small(v0) ? push(&n, x, y, 0, marked, 0) : push(&n, x, y, inv, 1, (float)v0);
        } else if (!p.src[0] && !p.src[1] && !p.src[2]) {
            int fv = -1;
            for (int v = 0; v < nv && fv < 0; v++)
                if (fit.v[v].view == p.view) fv = v;
            const bool deep = p.depth[0] >= 1 && p.depth[1] >= 1 && p.depth[2] >= 1;
            if (deep && usable(fv) && !small(fv)) {
                const float inv = 3.0f / ((p.depth[0] + p.depth[1] + p.depth[2]) * s);
                ok = push(&n, x, y, inv, 1, (float)fv);
            } else {
                ok = push(&n, x, y, 0, marked, 0);
            }
        } else {
            int v = -1;
            for (int k = 0; k < 3 && v < 0; k++)
                if ((vs[k].state == kFgVertCamera || vs[k].state == kFgVertOwn) && p.pos[k][2] >= 1.0f) v = vs[k].view;
            if (v >= 0 && v <= 3 && small(v)) {
                ok = push(&n, x, y, 0, marked, 0);
            } else if (box_within(p, 96, 64)) {
                ok = push(&n, x, y, 0, 2, 0);
            } else {
                if (v < 0)
                    for (int k = 0; k < 3 && v < 0; k++) v = vs[k].view >= 0 ? vs[k].view : -1;
                ok = v >= 0 && v <= 3 && usable(v) ? push(&n, x, y, 1e-6f, 4, (float)v) : push(&n, x, y, 0, 2, 0);
            }
        }
        if (!ok) return false;
    }
    // Two-dimensional overlays stay where the real frame has them.
    for (int i = 0; i < src->count; i++) {
        const FgRecord rec = fg_record(src, i);
        const int kind = rec.kind;
        const int32_t* a = rec.args;
        if (kind >= RCMD_DRAW_FLAT_RECT && kind <= RCMD_DRAW_TEXTURED_RECT_SCALED) {
            if (a[2] <= 160 && a[3] <= 120 && !rect(a)) return false;
            continue;
        }
        if (kind < RCMD_DRAW_FLAT_TRIANGLE || kind > RCMD_DRAW_SHADED_TEXTURED_TRIANGLE) continue;
        const int pi = src->map && (uint32_t)i < src->map_cap ? src->map[i] : -1;
        if (pi < 0 || (uint32_t)pi >= src->prims.count) continue;
        const FgPrim& p = src->prims.items[pi];
        const bool sourceless = !p.src[0] && !p.src[1] && !p.src[2];
        if (sourceless && needle && needle[pi]) continue;
        const double va = (double)(p.area[2] - p.area[0]) * (p.area[3] - p.area[1]);
        const bool overlay = (nv > 0 && va > 0 && va < kSmallView * big) || (sourceless && box_within(p, 160, 120));
        if (!overlay) continue;
        float x[3], y[3];
        for (int k = 0; k < 3; k++) {
            x[k] = 2.0f * (p.sx[k] + o);
            y[k] = 2.0f * p.sy[k];
        }
        if (!push(&n, x, y, 0, 0, 0)) return false;
    }
    *out_n = n;
    return true;
}

// Draws the list in runs: warpable classes (1 and 4) test and write depth, the rest overwrite
// the class of what lies under them.
void draw_list(uint32_t n) {
    const Rp& r = s_rp;
    uint32_t i = 0;
    while (i < n) {
        const float c = r.v[(size_t)i * 5 + 3];
        const bool warp = c == 1.0f || c == 4.0f;
        uint32_t j = i + 3;
        while (j < n) {
            const float cj = r.v[(size_t)j * 5 + 3];
            if ((cj == 1.0f || cj == 4.0f) != warp) break;
            j += 3;
        }
        glDepthFunc(warp ? GL_LESS : GL_ALWAYS);
        glDepthMask(warp ? GL_TRUE : GL_FALSE);
        glDrawArrays(GL_TRIANGLES, (GLint)i, (GLsizei)(j - i));
        i = j;
    }
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
}

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The GL state the passes change, put back afterwards.
struct Saved {
    GLint vp[4], sc[4], fbo, prog, vao, buf, tex[2], active, dfunc;
    GLfloat clear[4], clear_depth;
    GLboolean blend, depth, scissor, stencil, dmask;
    void take() {
        glGetIntegerv(GL_VIEWPORT, vp);
        glGetIntegerv(GL_SCISSOR_BOX, sc);
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo);
        glGetIntegerv(GL_CURRENT_PROGRAM, &prog);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buf);
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        glGetFloatv(GL_DEPTH_CLEAR_VALUE, &clear_depth);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        glGetIntegerv(GL_DEPTH_FUNC, &dfunc);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &dmask);
        for (int u = 0; u < 2; u++) {
            glActiveTexture(GL_TEXTURE0 + u);
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex[u]);
        }
        blend = glIsEnabled(GL_BLEND);
        depth = glIsEnabled(GL_DEPTH_TEST);
        scissor = glIsEnabled(GL_SCISSOR_TEST);
        stencil = glIsEnabled(GL_STENCIL_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_STENCIL_TEST);
    }
    void put() const {
        for (int u = 0; u < 2; u++) {
            glActiveTexture(GL_TEXTURE0 + u);
            glBindTexture(GL_TEXTURE_2D, (GLuint)tex[u]);
        }
        glActiveTexture((GLenum)active);
        glBindVertexArray((GLuint)vao);
        glBindBuffer(GL_ARRAY_BUFFER, (GLuint)buf);
        glClearColor(clear[0], clear[1], clear[2], clear[3]);
        glClearDepth(clear_depth);
        glUseProgram((GLuint)prog);
        glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)fbo);
        glViewport(vp[0], vp[1], vp[2], vp[3]);
        glScissor(sc[0], sc[1], sc[2], sc[3]);
        glDepthFunc((GLenum)dfunc);
        glDepthMask(dmask);
        auto set = [](GLenum cap, GLboolean on) { on ? glEnable(cap) : glDisable(cap); };
        set(GL_BLEND, blend);
        set(GL_DEPTH_TEST, depth);
        set(GL_SCISSOR_TEST, scissor);
        set(GL_STENCIL_TEST, stencil);
    }
};

int fail(const Saved& sv) {
    sv.put();
    s_stats.fallback++;
    return 0;
}

}  // namespace

const FgReprojectStats& rp_stats(void) { return s_stats; }

int rp_resources(void) {
    Rp& r = s_rp;
    FgState& s = g_fg;
    if (r.zprog && r.wprog && r.rprog) return 1;
    if (r.failed) {
        s.reproject = 0;
        return 0;
    }
    fg_cost_cold_n(4);
    r.zprog = gl_build_program(kDepthVs, kDepthFs);
    r.wprog = gl_build_program(kWarpVs, kWarpFs);
    r.rprog = gl_build_program(kResolveVs, kResolveFs);
    if (!r.zprog || !r.wprog || !r.rprog) {
        rp_free();
        r.failed = 1;
        s.reproject = 0;  // primitive replay from now on
        return 0;
    }
    r.z_size = glGetUniformLocation(r.zprog, "u_size");
    r.w_z = glGetUniformLocation(r.wprog, "u_z");
    r.w_zsize = glGetUniformLocation(r.wprog, "u_zsize");
    r.w_zs = glGetUniformLocation(r.wprog, "u_zs");
    r.w_grid = glGetUniformLocation(r.wprog, "u_grid");
    r.w_ox = glGetUniformLocation(r.wprog, "u_ox");
    r.w_view = glGetUniformLocation(r.wprog, "u_view");
    r.w_m = glGetUniformLocation(r.wprog, "u_m");
    r.w_src = glGetUniformLocation(r.wprog, "u_src");
    r.w_srcorg = glGetUniformLocation(r.wprog, "u_srcorg");
    r.w_s = glGetUniformLocation(r.wprog, "u_s");
    r.r_src = glGetUniformLocation(r.rprog, "u_src");
    r.r_z = glGetUniformLocation(r.rprog, "u_z");
    r.r_zsize = glGetUniformLocation(r.rprog, "u_zsize");
    r.r_org = glGetUniformLocation(r.rprog, "u_org");
    r.r_srcorg = glGetUniformLocation(r.rprog, "u_srcorg");
    r.r_s = glGetUniformLocation(r.rprog, "u_s");
    GLint vao = 0, buf = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buf);
    glGenVertexArrays(1, &r.vao);
    glGenBuffers(1, &r.vbo);
    glBindVertexArray(r.vao);
    glBindBuffer(GL_ARRAY_BUFFER, r.vbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 20, (const void*)0);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, 20, (const void*)16);
    glGenVertexArrays(1, &r.evao);
    glBindVertexArray((GLuint)vao);
    glBindBuffer(GL_ARRAY_BUFFER, (GLuint)buf);
    return 1;
}

void rp_free(void) {
    Rp& r = s_rp;
    drop_depth();
    for (GLuint* p : {&r.zprog, &r.wprog, &r.rprog})
        if (*p) glDeleteProgram(*p), *p = 0;
    if (r.vao) glDeleteVertexArrays(1, &r.vao);
    if (r.evao) glDeleteVertexArrays(1, &r.evao);
    if (r.vbo) glDeleteBuffers(1, &r.vbo);
    r.vao = r.evao = r.vbo = 0;
    free(r.v);
    free(r.pzr);
    r.v = r.pzr = nullptr;
    r.vcap = r.pzr_cap = r.vn = 0;
    free(s_stats.needle);
    s_stats.needle = nullptr;
    s_stats.needle_n = s_stats.needle_cap = 0;
}

float rp_pz_scale(const FgPrims* l) {
    Rp& r = s_rp;
    if (!grow(&r.pzr, &r.pzr_cap, 3 * l->count + 1, 1024u)) return 1.0f;
    uint32_t n = 0;
    for (uint32_t i = 0; i < l->count; i++) {
        const FgPrim& p = l->items[i];
        for (int k = 0; k < 3; k++)
            if (p.src[k] && p.pos[k][2] >= 1.0f && p.depth[k] >= 1.0f) r.pzr[n++] = p.pos[k][2] / p.depth[k];
    }
    if (n <= 15) return 1.0f;
    std::nth_element(r.pzr, r.pzr + n / 2, r.pzr + n);
    return r.pzr[n / 2];
}

int fg_reproject(const FgList* src, const FgList* other, double t, unsigned target, unsigned src_fbo,
                 unsigned src_tex, int x, int y, int w, int h, int o, int S) {
    Rp& r = s_rp;
    FgState& st = g_fg;
    Saved sv;
    sv.take();
    if (w <= 0 || h <= 0 || S < 1 || !r.zprog || !st.verts || st.verts_cap < 3 * src->prims.count) return fail(sv);
    ViewEntry vt[kFgMaxViews];
    view_table(src, vt);
    double big = 0;
    const uint32_t nv = std::min<uint32_t>(st.fit.views, kFgMaxViews);
    for (uint32_t v = 0; v < nv; v++) big = std::max(big, view_area(st.fit.v[v]));
    // The base picture: the real frame itself, which shows wherever the warp leaves a hole.
    fg_blit2(src_fbo, target, x * S, y * S, x * S, y * S, w * S, h * S);

    const uint64_t key = ((uint64_t)(src - st.l) + st.flips * 4) * 1024 + (uint64_t)w;
    const int zw = 2 * w, zh = 2 * h;
    if (key != r.key || zw != r.zw || zh != r.zh) {
        const auto t0 = std::chrono::steady_clock::now();
        if (zw != r.zw || zh != r.zh || !r.zfbo) {
            drop_depth();
            while (glGetError() != GL_NO_ERROR) {
            }
            r.ztex = gl_make_texture(GL_RGBA32F, zw, zh, GL_RGBA, GL_FLOAT);
            r.zrb = gl_make_texture(GL_DEPTH24_STENCIL8, zw, zh, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8);
            GLuint fbo = 0;
            if (glGetError() != GL_NO_ERROR || !gl_make_fbo(&fbo, r.ztex, r.zrb)) {
                if (fbo) glDeleteFramebuffers(1, &fbo);
                drop_depth();
                return fail(sv);
            }
            r.zfbo = fbo;
            r.zw = zw;
            r.zh = zh;
            fg_cost_cold_n(3);
        }
        const uint32_t np = src->prims.count;
        if (!grow(&s_stats.needle, &s_stats.needle_cap, np + 1, 256u)) return fail(sv);
        fg_hud_match(&src->prims, &other->prims, 24.0, s_stats.needle);
        s_stats.needle_n = np;
        const float scale = rp_pz_scale(&src->prims);
        s_stats.pz_scale = scale;
        uint32_t n = 0;
        if (!build_source(src, vt, big, s_stats.needle, scale, o, &n)) return fail(sv);
        glBindFramebuffer(GL_FRAMEBUFFER, r.zfbo);
        glViewport(0, 0, zw, zh);
        glClearColor(0, 0, 0, 0);
        glClearDepth(1.0);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (n) {
            glEnable(GL_DEPTH_TEST);
            glUseProgram(r.zprog);
            glUniform2f(r.z_size, (float)zw, (float)zh);
            glBindVertexArray(r.vao);
            glBindBuffer(GL_ARRAY_BUFFER, r.vbo);
            glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)n * 20, r.v, GL_STREAM_DRAW);
            draw_list(n);
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            glDisable(GL_DEPTH_TEST);
        }
        r.vn = n;
        r.key = key;
        s_stats.zn = n;
        s_stats.depth_passes++;
        s_stats.t_z = ms_since(t0);
    }

    // Per view the camera motion at phase t, as rows of a 3 x 4 matrix.
    float rows[12][4] = {}, views[kFgMaxViews][3] = {};
    for (uint32_t v = 0; v < nv; v++) {
        float m[9], tr[3];
        views[v][0] = (float)vt[v].cx;
        views[v][1] = (float)vt[v].cy;
        views[v][2] = (float)vt[v].d;
        if (!fg_view_affine(&st.fit, (int)v, t, m, tr)) continue;
        for (int i = 0; i < 3; i++) {
            rows[3 * v + i][0] = m[3 * i];
            rows[3 * v + i][1] = m[3 * i + 1];
            rows[3 * v + i][2] = m[3 * i + 2];
            rows[3 * v + i][3] = tr[i];
        }
    }
    for (uint32_t v = nv; v < kFgMaxViews; v++) views[v][2] = 1.0f;

    const auto t1 = std::chrono::steady_clock::now();
    glBindFramebuffer(GL_FRAMEBUFFER, target);
    glViewport(x * S, y * S, w * S, h * S);
    glScissor(x * S, y * S, w * S, h * S);
    glEnable(GL_SCISSOR_TEST);
    glClearDepth(1.0);
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glUseProgram(r.wprog);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, r.ztex);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, src_tex);
    glUniform1i(r.w_z, 0);
    glUniform1i(r.w_src, 1);
    glUniform2i(r.w_zsize, zw, zh);
    glUniform1i(r.w_zs, 2);
    glUniform2i(r.w_grid, w, h);
    glUniform1f(r.w_ox, (float)o);
    glUniform3fv(r.w_view, kFgMaxViews, &views[0][0]);
    glUniform4fv(r.w_m, 12, &rows[0][0]);
    glUniform2f(r.w_srcorg, (float)x, (float)y);
    glUniform1f(r.w_s, (float)S);
    glBindVertexArray(r.evao);
    glDrawArrays(GL_TRIANGLES, 0, w * h * 6);
    glDisable(GL_DEPTH_TEST);

    glUseProgram(r.rprog);
    glUniform1i(r.r_src, 1);
    glUniform1i(r.r_z, 0);
    glUniform2i(r.r_zsize, zw, zh);
    glUniform2f(r.r_org, (float)(x * S), (float)(y * S));
    glUniform2f(r.r_srcorg, (float)x, (float)y);
    glUniform1f(r.r_s, (float)S);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    s_stats.t_w = ms_since(t1);
    sv.put();
    s_stats.frames++;
    return 1;
}

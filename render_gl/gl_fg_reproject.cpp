// Depth reprojection: a generated frame made by warping the finished pictures of the last two
// real frames instead of drawing their triangles again. The present step keeps a copy of each
// planned real frame's picture (two are kept). A depth pass turns a frame's captured triangles
// into a buffer of (inverse camera depth, class, view) at twice the native resolution; a grid of
// one cell per native pixel is moved by the fitted camera motion of its view. The frame nearer
// the phase is warped first and the other fills only what it left uncovered (stencil); a resolve
// puts back the pixels that must not move. The tick then redraws only the moving objects and
// moved HUD elements over it. Both depth buffers are kept for every generated frame of one run.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "enhance/fg_hud.h"
#include "render_gl/gl_fg_internal.h"
#include "render_gl/gl_fg_capture.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_rec.h"
#include "render_gl/gl_state_internal.h"

namespace {

constexpr float kFar = 262144.0f;  // camera depth mapped to the far plane
// Share of the largest fitted view's screen area below which a view counts as small and stays
// unwarped. With a largest view of 320 x 240 (76800) the limit is 11520, so a 100 x 100 view is
// small and a 160 x 120 view is not.
constexpr double kSmallView = 0.15;

// The depth is linear in camera depth because w is 1: an inverse depth of 1/1024 lands at 1024 /
// 262144 = 0.0039. The clamp keeps far geometry just short of the cleared 1.0, so it still passes
// GL_LESS. The output is flat, which loses nothing because push gives a triangle's three vertices
// the same values.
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
// v_p is the unmoved position in native pixels, so the kept picture is read where the cell came
// from: at scale 4, (10.5, 3.25) reads texel (42, 13). A discarded fragment writes neither colour,
// depth nor stencil, which leaves the pixel open to the other frame.
const char* kWarpFs = R"(#version 330
uniform sampler2D u_src;
uniform vec2 u_srcorg;
uniform float u_s;
uniform int u_dbg;
in vec2 v_p;
flat in float v_bad;
out vec4 o;
void main() {
    if (v_bad > 0.5) discard;
    o = u_dbg == 1 ? vec4(fract(v_p / 32.0), 0.5, 1.0) : texelFetch(u_src, ivec2((u_srcorg + v_p) * u_s), 0);
}
)";

// One oversized triangle, (-1, -1), (3, -1), (-1, 3), covers the whole viewport without a vertex
// buffer.
const char* kResolveVs = R"(#version 330
void main() {
    gl_Position = vec4(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0, 0.0, 1.0);
}
)";
// Looks up the class under each output pixel; the buffer has two texels per native pixel, so at
// scale 4 an offset of 40.5 reads texel 20. Class 0, which is also the cleared value, puts the
// unwarped picture back; classes 1, 2 and 4 are discarded and keep what the target holds.
const char* kResolveFs = R"(#version 330
uniform sampler2D u_src;
uniform sampler2D u_z;
uniform ivec2 u_zsize;
uniform sampler2D u_prev;
uniform int u_hasprev;
uniform vec2 u_org;
uniform vec2 u_srcorg;
uniform float u_s;
uniform int u_dbg;
out vec4 o;
void main() {
    vec2 f = gl_FragCoord.xy - u_org;
    vec4 z = texelFetch(u_z, clamp(ivec2(f / u_s * 2.0), ivec2(0), u_zsize - ivec2(1)), 0);
    ivec2 t = ivec2(f + u_srcorg * u_s);
    int cls = int(z.y + 0.5);
    if (u_dbg == 2) {
        o = vec4(cls == 1 ? 0.0 : 1.0, cls == 2 ? 1.0 : 0.0, cls == 3 ? 1.0 : (cls == 0 ? 0.5 : 0.0), 1.0);
        return;
    }
    // A moved HUD element's old place shows what the other frame has there; warped and moving
    // classes keep what the warp left.
    if (cls == 3) {
        o = u_hasprev != 0 ? texelFetch(u_prev, t, 0) : texelFetch(u_src, t, 0);
        return;
    }
    if (z.y > 0.5) discard;
    o = texelFetch(u_src, t, 0);
}
)";

// A kept real-frame picture: the displayed area at scale S of the capture in slot li.
struct LastSource {
    // The texture outlives its capture: it is reused for the next picture of the same size.
    GLuint tex = 0, fbo = 0;
    // w and h are in scaled pixels, already multiplied by S. An li of -1 matches no capture, even
    // when the texture is still allocated.
    int w = 0, h = 0, S = 0, li = -1;
};
// A depth buffer (2w x 2h for an area of w x h) and what it holds.
struct DepthBuf {
    // rb is a depth-stencil texture, not a renderbuffer, and has to be deleted as a texture.
    GLuint tex = 0, rb = 0, fbo = 0;
    int w = 0, h = 0;
    // Zero means the contents are not valid. A computed key cannot be zero for such a buffer,
    // because the area's width, which is positive, is part of it.
    uint64_t key = 0;
};
// A source vertex of the newer frame as the older frame's classification looks it up.
struct VmEntry {
    // Must stay the first member: rp_vm_cmp compares entries by their first four bytes.
    uint32_t id;
    uint8_t state;
    int8_t view;
    uint8_t pad[2];
};
static_assert(sizeof(VmEntry) == 8, "source-id map entry");

// The module's single working set. The GL names belong to the current context, and the arrays are
// heap scratch that grows and is kept between frames until rp_free. vao describes the vertex list
// in vbo; evao has no attributes and serves the draws that build their vertices from gl_VertexID.
struct Rp {
    GLuint zprog = 0, wprog = 0, rprog = 0, vao = 0, vbo = 0, evao = 0;
    GLint z_size = -1;
    GLint w_z = -1, w_zsize = -1, w_zs = -1, w_grid = -1, w_ox = -1, w_view = -1, w_m = -1, w_src = -1, w_srcorg = -1,
          w_s = -1, w_dbg = -1;
    GLint r_src = -1, r_z = -1, r_zsize = -1, r_org = -1, r_srcorg = -1, r_s = -1, r_prev = -1, r_hasprev = -1,
          r_dbg = -1;
    int failed = 0;  // the programs could not be built: the method stays off
    // dbg 1 paints the warped cells with a coordinate pattern, and dbg 2 paints the classes
    // instead of the resolved picture. noprev makes the resolve ignore the other frame's picture.
    int dbg = 0, noprev = 0;
    LastSource ls[2];
    // Index of the slot written last, -1 before the first; rp_keep_source overwrites the opposite
    // one.
    int ls_new = -1;
    DepthBuf z[2];  // the source frame's and the other frame's
    // Vertex list of five floats each (x, y, inverse depth, class, view). Both frames' lists are
    // built in this one array, so a list has to be uploaded by depth_pass before the next one is
    // started.
    float* v = nullptr;
    uint32_t vcap = 0;
    float* pzr = nullptr;
    uint32_t pzr_cap = 0;
    VmEntry* vm = nullptr;
    uint32_t vmcap = 0;
};
Rp s_rp;
FgReprojectStats s_stats;
}  // namespace

void gl_fg_reproject_state_records(std::vector<PsxStateRecord>* out) {
    out->insert(out->end(), {
        // The reprojection's programs, buffers and kept depth pictures are the context's.
        PSX_STATE_RECORD("gl_renderer.reproject", s_rp, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.reproject_stats", s_stats, PSX_STATE_DIAGNOSTIC),
    });
}
void gl_fg_reproject_state_reset(void) {
    // Only the statistics record is handled here; the GL objects and scratch arrays in s_rp are
    // released by rp_free.
    free(s_stats.needle);  // the HUD marks' buffer: a fresh process has none yet
    psx_record_reset(s_stats);
}

namespace {

// Grows by doubling and keeps the contents. With a first size of 1024, a need of 3000 allocates
// 4096. On failure the old block and its capacity stay valid, so the caller can give up without
// losing or leaking anything. The elements are moved by realloc, so T must be trivially copyable.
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

// Appends one triangle. n counts vertices, not floats or triangles, and advances only once all
// three are written, so a failed growth leaves the list as it was.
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

// Clearing the whole record also zeroes the key, so a buffer made later cannot be mistaken for one
// that is already filled.
void drop_depth(DepthBuf* b) {
    if (b->fbo) glDeleteFramebuffers(1, &b->fbo);
    if (b->tex) glDeleteTextures(1, &b->tex);
    if (b->rb) glDeleteTextures(1, &b->rb);
    *b = DepthBuf{};
}

// (Re)makes the buffer at zw x zh; false when it cannot be made.
bool make_depth(DepthBuf* b, int zw, int zh) {
    // A buffer of the right size is returned with its contents and key untouched; the caller
    // decides whether they are still valid.
    if (b->fbo && b->w == zw && b->h == zh) return true;
    drop_depth(b);
    // Errors left by earlier GL calls are drained first, so the check below reports only these two
    // allocations.
    while (glGetError() != GL_NO_ERROR) {
    }
    // Float channels are needed: an inverse depth can be as small as 1e-6, and the class and view
    // numbers are read back by rounding.
    b->tex = gl_make_texture(GL_RGBA32F, zw, zh, GL_RGBA, GL_FLOAT);
    b->rb = gl_make_texture(GL_DEPTH24_STENCIL8, zw, zh, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8);
    GLuint fbo = 0;
    if (glGetError() != GL_NO_ERROR || !gl_make_fbo(&fbo, b->tex, b->rb)) {
        if (fbo) glDeleteFramebuffers(1, &fbo);
        drop_depth(b);
        return false;
    }
    b->fbo = fbo;
    b->w = zw;
    b->h = zh;
    fg_cost_cold_n(3);
    return true;
}

void drop_source(LastSource* p) {
    if (p->fbo) glDeleteFramebuffers(1, &p->fbo);
    if (p->tex) glDeleteTextures(1, &p->tex);
    *p = LastSource{};
}

// The kept picture of capture slot li at scale S and area w x h; -1 when none fits.
int kept_of(int li, int w, int h, int S) {
    const Rp& r = s_rp;
    for (int k = 0; k < 2; k++) {
        const LastSource& p = r.ls[k];
        // The test on li comes first because an emptied slot also holds -1, and a lookup for no
        // capture must not match it.
        if (li >= 0 && p.li == li && p.fbo && p.S == S && p.w == w * S && p.h == h * S) return k;
    }
    return -1;
}

// cx and cy are the screen point a view projects to straight ahead, and d is its projection
// distance. An entry without samples gets d = 1, so the shader's division by it stays finite, and
// valid = 0 keeps triangles from being warped with it.
struct ViewEntry {
    double cx, cy, d;
    int valid;
};

// Per fitted view, the screen centre and projection distance that undo the GTE's projection of
// the vertices that follow the camera.
void view_table(const FgCapture* src, ViewEntry out[kFgMaxViews]) {
    // A projected vertex obeys sx = cx + d * X / Z, so each camera-following vertex gives an
    // estimate of cx, and the estimates are averaged. With X = 100, Z = 400, d = 320 and sx = 240,
    // the centre is 240 - 80 = 160. The caller must have checked that verts holds three entries
    // per source primitive.
    const FgState& s = g_fg;
    double sx[kFgMaxViews] = {}, sy[kFgMaxViews] = {}, sd[kFgMaxViews] = {};
    uint32_t n[kFgMaxViews] = {};
    for (uint32_t i = 0; i < src->prims.count; i++) {
        const FgPrim& p = src->prims.items[i];
        for (int k = 0; k < 3; k++) {
            const FgVertState& vs = s.verts[3 * i + k];
            if (vs.state != kFgVertCamera || vs.view < 0 || vs.view >= kFgMaxViews) continue;
            const double z = p.pos[k][2], d = p.dist[k];
            // Vertices at or behind the camera, or without a projection distance, would spoil the
            // mean or divide by zero.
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

// A rectangle command of the list as a class-0 quad, in buffer pixels.
bool push_rect(uint32_t* n, const int32_t* a, const int32_t* d, int o) {
    // a holds x, y, width and height in VRAM coordinates; subtracting the display origin and
    // doubling gives buffer pixels. A 16 pixel wide rectangle 100 pixels into the display spans
    // 200 to 232 when o is 0.
    const double x0 = 2.0 * (a[0] - d[0] + o), y0 = 2.0 * (a[1] - d[1]);
    return rp_push_quad(n, (float)x0, (float)y0, (float)(x0 + 2.0 * a[2]), (float)(y0 + 2.0 * a[3]));
}

void buffer_xy(const FgPrim& p, int o, float x[3], float y[3]) {
    // The captured positions are already relative to the display origin, so only the wide offset
    // is added, and only to x.
    for (int k = 0; k < 3; k++) {
        x[k] = 2.0f * (p.sx[k] + o);
        y[k] = 2.0f * p.sy[k];
    }
}

// Turns a record index into a primitive index. The result is -1 without a map, past its end, or
// when the entry lies outside the primitive list, so callers can index items with any other
// result.
int prim_of(const FgCapture* l, int i) {
    const int pi = l->map && (uint32_t)i < l->map_cap ? l->map[i] : -1;
    return pi >= 0 && (uint32_t)pi < l->prims.count ? pi : -1;
}

// The fitted view (index) whose view id is the primitive's; -1 none.
int fitted_view(const FgCamFit& fit, uint32_t view_id) {
    // Views are known by an id in the primitives and by an index in the fit, the vertex states and
    // the shader arrays; this goes from the id to the index.
    const int nv = (int)std::min<uint32_t>(fit.views, kFgMaxViews);
    for (int v = 0; v < nv; v++)
        if (fit.v[v].view == view_id) return v;
    return -1;
}

// Classifies the source's commands into the vertex list (buffer pixels: twice the screen
// position relative to the display origin, x shifted by the wide offset).
bool build_source(const FgCapture* src, const FgCapture* other, const ViewEntry vt[kFgMaxViews], double big,
                  const uint8_t* needle, float s, int o, uint32_t* out_n) {
    // Classes written here: 0 stays in place, 1 is warped at its own depth, 2 is a moving object
    // left to the replay, 3 is the old place of a moved HUD element, 4 is warped as very distant.
    // Commands keep their draw order, because draw_list lets the unwarped classes cover whatever
    // came before them.
    const FgState& st = g_fg;
    const FgCamFit& fit = st.fit;
    const int nv = (int)std::min<uint32_t>(fit.views, kFgMaxViews);
    const int32_t* d = src->disp;
    uint32_t n = 0;
    auto small = [&](int v) { return v >= 0 && v < nv && view_area(fit.v[v]) < kSmallView * big; };
    // A view can warp only if it is fitted and view_table found at least one vertex to take its
    // centre and distance from.
    auto usable = [&](int v) { return v >= 0 && v < nv && fit.v[v].ok && vt[v].valid; };
    for (int i = 0; i < src->count; i++) {
        const FgRecord rec = fg_record(src, i);
        const int kind = rec.kind;
        const int32_t* a = rec.args;
        // The range test relies on the rectangle kinds being numbered consecutively.
        if (kind >= RCMD_DRAW_FLAT_RECT && kind <= RCMD_DRAW_TEXTURED_RECT_SCALED) {
            if (!push_rect(&n, a, d, o)) return false;
            continue;
        }
        if (!fg_is_triangle(kind)) continue;
        const int pi = prim_of(src, i);
        if (pi < 0) continue;
        const FgPrim& p = src->prims.items[pi];
        const FgVertState* vs = st.verts + 3 * pi;
        float x[3], y[3];
        buffer_xy(p, o, x, y);
        // Used only where the triangle would otherwise be class 0: a matched HUD element becomes
        // class 3, so the resolve can uncover what lay behind it.
        const float marked = needle && needle[pi] ? 3.0f : 0.0f;
        // An object that moves by itself is left unwarped for the replay to draw again.
        const bool car = rp_is_car(&src->prims, (uint32_t)pi);
        // A vertex tracked with its own motion still counts as world when rp_is_car finds the
        // triangle no more than 4 percent of its depth away from the camera's motion. Depths under
        // 1 are refused because the position is divided by depth.
        auto eligible = [&](int k) {
            return (vs[k].state == kFgVertCamera || (vs[k].state == kFgVertOwn && !car)) && p.pos[k][2] >= 1.0f;
        };
        const bool elig = eligible(0) && eligible(1) && eligible(2);
        const int v0 = vs[0].view;
        const bool one_view = vs[1].view == v0 && vs[2].view == v0;
        bool ok;
        // The upper limit of 3 matches the four views the warp shader has room for.
        if (elig && one_view && v0 >= 0 && v0 <= 3 && usable(v0)) {
            // The triangle's own depth: the mean inverse depth keeps it flat, as the buffer holds
            // one value per triangle.
            const float inv = 3.0f / (p.pos[0][2] + p.pos[1][2] + p.pos[2][2]);
            // Depths of 900, 1000 and 1100 give 3 / 3000 = 0.001, the inverse of the mean depth. A
            // triangle in a small view stays where the real frame drew it.
            ok = small(v0) ? push(&n, x, y, 0, marked, 0) : push(&n, x, y, inv, 1, (float)v0);
        } else if (!p.src[0] && !p.src[1] && !p.src[2]) {
            // No vertex has a source id, so there is no camera position to use; the triangle is
            // placed by its projected depths and its primitive's view instead.
            const int fv = fitted_view(fit, p.view);
            const bool deep = p.depth[0] >= 1 && p.depth[1] >= 1 && p.depth[2] >= 1;
            if (deep && usable(fv) && !small(fv)) {
                // s is the ratio found by rp_pz_scale, which brings projected depths to the units
                // of camera positions. Without it these triangles would sort wrongly against the
                // ones above.
                const float inv = 3.0f / ((p.depth[0] + p.depth[1] + p.depth[2]) * s);
                ok = push(&n, x, y, inv, 1, (float)fv);
            } else {
                ok = push(&n, x, y, 0, marked, 0);
            }
        } else {
            // What remains has a source id on at least one vertex but cannot be warped as a whole;
            // the first eligible vertex decides which view it is judged by.
            int v = -1;
            for (int k = 0; k < 3 && v < 0; k++)
                if (eligible(k)) v = vs[k].view;
            if (v >= 0 && v <= 3 && small(v)) {
                ok = push(&n, x, y, 0, marked, 0);
            } else if (car || fg_prim_box_within(p, 96, 64)) {
                // An object that moves by itself, of any size, is left for the replay to draw.
                ok = push(&n, x, y, 0, 2, 0);
            } else {
                // A large triangle without an eligible vertex, such as ground passing under the
                // camera, takes the view of any vertex that has one.
                if (v < 0)
                    for (int k = 0; k < 3 && v < 0; k++) v = vs[k].view >= 0 ? vs[k].view : -1;
                // The inverse depth 1e-6 stands for a camera depth of a million, which clamps to
                // just before the far plane. The triangle therefore loses to all nearer geometry,
                // and at that distance camera rotation moves it while ordinary translation hardly
                // does.
                ok = v >= 0 && v <= 3 && usable(v) ? push(&n, x, y, 1e-6f, 4, (float)v) : push(&n, x, y, 0, 2, 0);
            }
        }
        if (!ok) return false;
    }
    // Two-dimensional overlays stay where the real frames have them.
    auto stamp = [&](const FgCapture* l, const uint8_t* marks, int lo) {
        // Runs after the whole list above, so these quads and triangles overwrite the class of
        // everything drawn before them. A small sourceless triangle given class 1 earlier thus
        // ends as class 0.
        const int32_t* ld = l->disp;
        for (int i = 0; i < l->count; i++) {
            const FgRecord rec = fg_record(l, i);
            const int kind = rec.kind;
            const int32_t* a = rec.args;
            if (kind >= RCMD_DRAW_FLAT_RECT && kind <= RCMD_DRAW_TEXTURED_RECT_SCALED) {
                // Larger rectangles are skipped here; stamped last, a full-screen one would mark
                // the whole world as unmoving.
                if (a[2] <= 160 && a[3] <= 120 && !push_rect(&n, a, ld, lo)) return false;
                continue;
            }
            if (!fg_is_triangle(kind)) continue;
            const int pi = prim_of(l, i);
            if (pi < 0) continue;
            const FgPrim& p = l->prims.items[pi];
            const bool sourceless = !p.src[0] && !p.src[1] && !p.src[2];
            // A marked HUD element already has class 3, and stamping it with 0 would bring its old
            // picture back.
            if (sourceless && marks && marks[pi]) continue;
            // The area of the primitive's own view: an inset such as a small map is recognised by
            // its size relative to the largest fitted view.
            const double va = (double)(p.area[2] - p.area[0]) * (p.area[3] - p.area[1]);
            const bool overlay =
                (nv > 0 && va > 0 && va < kSmallView * big) || (sourceless && fg_prim_box_within(p, 160, 120));
            if (!overlay) continue;
            float x[3], y[3];
            buffer_xy(p, lo, x, y);
            if (!push(&n, x, y, 0, 0, 0)) return false;
        }
        return true;
    };
    if (!stamp(src, needle, o)) return false;
    // The other frame's overlays are stamped too, shifted by the difference between the two wide
    // offsets so that both lists share one origin. The marks index the source's primitives, hence
    // the null.
    if (other && other->valid && !stamp(other, nullptr, o + other->wide_off - src->wide_off)) return false;
    *out_n = n;
    return true;
}

bool vm_less(const VmEntry& a, const VmEntry& b) { return rp_vm_cmp(&a, &b) < 0; }

// The source's vertices by source id, with their state and view, for the other frame's lookup.
bool build_map(const FgCapture* src, uint32_t* out_n) {
    Rp& r = s_rp;
    const FgState& st = g_fg;
    uint32_t n = 0;
    for (uint32_t i = 0; i < src->prims.count; i++)
        for (int k = 0; k < 3; k++) n += src->prims.items[i].src[k] != 0;
    // One more than counted, so an empty source still gets a valid array for the search.
    if (!grow(&r.vm, &r.vmcap, n + 1, 1024u)) return false;
    n = 0;
    for (uint32_t i = 0; i < src->prims.count; i++)
        for (int k = 0; k < 3; k++) {
            const uint32_t id = src->prims.items[i].src[k];
            if (!id) continue;
            const FgVertState& vs = st.verts[3 * i + k];
            // A vertex shared by several triangles is entered once for each, so ids can repeat;
            // the lookup takes whichever equal entry sorting put first.
            r.vm[n++] = VmEntry{id, vs.state, vs.view, {0, 0}};
        }
    std::sort(r.vm, r.vm + n, vm_less);
    *out_n = n;
    return true;
}

// Classifies the other (older) frame's commands: its triangles carry the older camera's
// positions, and take the source vertices' verdicts through their source ids.
bool build_other(const FgCapture* other, const ViewEntry vt[kFgMaxViews], double big, float s, int o, uint32_t nmap,
                 uint32_t* out_n) {
    // Unlike build_source, this writes only classes 0, 1 and 2: no HUD marks and no distant
    // fallback are used, and anything uncertain stays in place. It reads the map made by
    // build_map, which must be complete and sorted.
    const Rp& r = s_rp;
    const FgCamFit& fit = g_fg.fit;
    const int nv = (int)std::min<uint32_t>(fit.views, kFgMaxViews);
    auto ok = [&](int v) { return v >= 0 && v < nv && fit.v[v].ok && vt[v].valid; };
    // Does no range check of its own, so it is called only after ok has accepted the index.
    auto large = [&](int v) { return view_area(fit.v[v]) >= kSmallView * big; };
    uint32_t n = 0;
    for (int i = 0; i < other->count; i++) {
        const FgRecord rec = fg_record(other, i);
        const int kind = rec.kind;
        if (kind >= RCMD_DRAW_FLAT_RECT && kind <= RCMD_DRAW_TEXTURED_RECT_SCALED) {
            if (!push_rect(&n, rec.args, other->disp, o)) return false;
            continue;
        }
        if (!fg_is_triangle(kind)) continue;
        const int pi = prim_of(other, i);
        if (pi < 0) continue;
        const FgPrim& p = other->prims.items[pi];
        float x[3], y[3];
        buffer_xy(p, o, x, y);
        const int fv = fitted_view(fit, p.view);
        const bool sourceless = !p.src[0] && !p.src[1] && !p.src[2];
        const bool deep = p.depth[0] >= 1 && p.depth[1] >= 1 && p.depth[2] >= 1;
        bool pushed;
        // Triangles without source ids are not in the map and are placed by projected depth, as in
        // the source, with this frame's own depth ratio.
        if (sourceless && deep && ok(fv)) {
            pushed = large(fv) ? push(&n, x, y, 3.0f / ((p.depth[0] + p.depth[1] + p.depth[2]) * s), 1, (float)fv)
                               : push(&n, x, y, 0, 0, 0);
        } else {
            int view[3] = {-1, -1, -1};
            bool still = false, own = false;
            for (int k = 0; k < 3 && !still; k++) {
                // One vertex without an id, or too close to divide by, keeps the whole triangle in
                // place.
                if (!p.src[k] || p.pos[k][2] < 1.0f) {
                    still = true;
                    break;
                }
                const VmEntry key{p.src[k], 0, 0, {0, 0}};
                const VmEntry* e = std::lower_bound(r.vm, r.vm + nmap, key, vm_less);
                // A vertex the newer frame no longer has falls back to its primitive's view; if
                // that view is not fitted either, the -1 makes the triangle stay.
                if (e == r.vm + nmap || e->id != p.src[k]) view[k] = fv;
                else if (e->state == kFgVertOwn) own = true;
                else view[k] = e->view;
                // The vertices are judged in order and the first verdict stands: an own-motion
                // vertex followed by one without an id gives class 2, while the reverse order
                // gives class 0.
                if (own) break;
                if (view[k] < 0) still = true;
            }
            if (still) {
                pushed = push(&n, x, y, 0, 0, 0);
            } else if (own) {
                // An object that moves by itself is not warped: the replay draws it at its
                // in-between place, and the source's picture fills its older place.
                pushed = push(&n, x, y, 0, 2, 0);
            } else if (view[0] == view[1] && view[1] == view[2] && ok(view[0]) && large(view[0])) {
                // The positions are the older frame's, so this depth belongs with the older-frame
                // matrices from view_rows.
                pushed = push(&n, x, y, 3.0f / (p.pos[0][2] + p.pos[1][2] + p.pos[2][2]), 1, (float)view[0]);
            } else {
                pushed = push(&n, x, y, 0, 0, 0);
            }
        }
        if (!pushed) return false;
    }
    *out_n = n;
    return true;
}

// Draws the list in runs: warpable classes (1 and 4) test and write depth, the rest overwrite
// the class of what lies under them.
void draw_list(uint32_t n) {
    // A run ends when warpability changes, so triangle classes 1, 1, 0, 2, 1 become three draws of
    // 6, 6 and 3 vertices. Sorting by class instead would lose the draw order. Comparing the
    // floats exactly is sound because the classes are small whole numbers.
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
        // Unwarped triangles ignore depth and leave it unchanged, so world geometry drawn after
        // them is still tested against the world's depth, not against an overlay's.
        glDepthFunc(warp ? GL_LESS : GL_ALWAYS);
        glDepthMask(warp ? GL_TRUE : GL_FALSE);
        glDrawArrays(GL_TRIANGLES, (GLint)i, (GLsizei)(j - i));
        i = j;
    }
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
}

double ms_since(std::chrono::steady_clock::time_point t0) {
    // Measures the time the CPU spends issuing the work; GL may finish the drawing later.
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The GL state the passes change, put back afterwards.
struct Saved {
    GLint vp[4], sc[4], fbo, prog, vao, buf, tex[3], active, dfunc;
    GLint sfunc, sref, svmask, sfail, szfail, szpass, swmask, sclear;
    GLfloat clear[4], clear_depth;
    GLboolean blend, depth, scissor, stencil, dmask;
    // Besides recording the state, this turns blending, depth, scissor and stencil tests off, so
    // each pass starts from a known state and enables just what it needs. Blending would corrupt
    // the class and depth values.
    void take() {
        glGetIntegerv(GL_VIEWPORT, vp);
        glGetIntegerv(GL_SCISSOR_BOX, sc);
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo);
        glGetIntegerv(GL_CURRENT_PROGRAM, &prog);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buf);
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        glGetFloatv(GL_DEPTH_CLEAR_VALUE, &clear_depth);
        // Has to be read before the loop below changes the active unit.
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        glGetIntegerv(GL_DEPTH_FUNC, &dfunc);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &dmask);
        glGetIntegerv(GL_STENCIL_FUNC, &sfunc);
        glGetIntegerv(GL_STENCIL_REF, &sref);
        glGetIntegerv(GL_STENCIL_VALUE_MASK, &svmask);
        glGetIntegerv(GL_STENCIL_FAIL, &sfail);
        glGetIntegerv(GL_STENCIL_PASS_DEPTH_FAIL, &szfail);
        glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &szpass);
        glGetIntegerv(GL_STENCIL_WRITEMASK, &swmask);
        glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &sclear);
        for (int u = 0; u < 3; u++) {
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
        for (int u = 0; u < 3; u++) {
            glActiveTexture(GL_TEXTURE0 + u);
            glBindTexture(GL_TEXTURE_2D, (GLuint)tex[u]);
        }
        // Comes after the loop, which moves the active unit while it rebinds the textures.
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
        glStencilFunc((GLenum)sfunc, sref, (GLuint)svmask);
        glStencilOp((GLenum)sfail, (GLenum)szfail, (GLenum)szpass);
        glStencilMask((GLuint)swmask);
        glClearStencil(sclear);
        auto set = [](GLenum cap, GLboolean on) { on ? glEnable(cap) : glDisable(cap); };
        set(GL_BLEND, blend);
        set(GL_DEPTH_TEST, depth);
        set(GL_SCISSOR_TEST, scissor);
        set(GL_STENCIL_TEST, stencil);
    }
};

// Leaves through here once the state has been saved: restores it, counts a fallback and returns 0.
// The target may already hold the base picture, since some failures come after that copy.
int fail(const Saved& sv) {
    sv.put();
    s_stats.fallback++;
    return 0;
}

}  // namespace

// A live reference, not a snapshot: the needle array can move when it grows and is gone after
// rp_free, so the pointer should not be kept across calls.
const FgReprojectStats& rp_stats(void) { return s_stats; }

int rp_resources(void) {
    Rp& r = s_rp;
    FgState& s = g_fg;
    // Repeated calls cost nothing once the three programs exist.
    if (r.zprog && r.wprog && r.rprog) return 1;
    // rp_free leaves this flag set, so a failed build is not attempted again on every call.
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
    r.w_dbg = glGetUniformLocation(r.wprog, "u_dbg");
    r.r_src = glGetUniformLocation(r.rprog, "u_src");
    r.r_z = glGetUniformLocation(r.rprog, "u_z");
    r.r_zsize = glGetUniformLocation(r.rprog, "u_zsize");
    r.r_org = glGetUniformLocation(r.rprog, "u_org");
    r.r_srcorg = glGetUniformLocation(r.rprog, "u_srcorg");
    r.r_s = glGetUniformLocation(r.rprog, "u_s");
    r.r_prev = glGetUniformLocation(r.rprog, "u_prev");
    r.r_hasprev = glGetUniformLocation(r.rprog, "u_hasprev");
    r.r_dbg = glGetUniformLocation(r.rprog, "u_dbg");
    const char* dbg = getenv("PSX_RP_DEBUG");
    r.dbg = dbg ? atoi(dbg) : 0;
    const char* noprev = getenv("PSX_RP_NOPREV");
    // Unset, empty, or starting with the digit 0 means off.
    r.noprev = noprev && noprev[0] && noprev[0] != '0';
    // The renderer's vertex array and buffer bindings are saved here and restored once the objects
    // are set up.
    GLint vao = 0, buf = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buf);
    glGenVertexArrays(1, &r.vao);
    glGenBuffers(1, &r.vbo);
    glBindVertexArray(r.vao);
    glBindBuffer(GL_ARRAY_BUFFER, r.vbo);
    glEnableVertexAttribArray(0);
    // The stride of 20 bytes is the five floats push writes, with the view at byte 16; the two
    // must be changed together.
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 20, (const void*)0);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, 20, (const void*)16);
    // Core OpenGL needs some vertex array bound even for a draw without attributes.
    glGenVertexArrays(1, &r.evao);
    glBindVertexArray((GLuint)vao);
    glBindBuffer(GL_ARRAY_BUFFER, (GLuint)buf);
    return 1;
}

// Needs the GL context that made the objects. Everything is zeroed afterwards, so a second call is
// harmless and rp_resources can build again.
void rp_free(void) {
    Rp& r = s_rp;
    for (DepthBuf& b : r.z) drop_depth(&b);
    for (LastSource& p : r.ls) drop_source(&p);
    r.ls_new = -1;
    for (GLuint* p : {&r.zprog, &r.wprog, &r.rprog})
        if (*p) glDeleteProgram(*p), *p = 0;
    if (r.vao) glDeleteVertexArrays(1, &r.vao);
    if (r.evao) glDeleteVertexArrays(1, &r.evao);
    if (r.vbo) glDeleteBuffers(1, &r.vbo);
    r.vao = r.evao = r.vbo = 0;
    free(r.v);
    free(r.pzr);
    free(r.vm);
    r.v = r.pzr = nullptr;
    r.vm = nullptr;
    r.vcap = r.pzr_cap = r.vmcap = 0;
    // The marks are freed with the rest although the statistics record holds them; the count goes
    // to zero with the pointer, so fg_replay finds no marks to use.
    free(s_stats.needle);
    s_stats.needle = nullptr;
    s_stats.needle_n = s_stats.needle_cap = 0;
}

int rp_float_cmp(const void* a, const void* b) {
    const float x = *static_cast<const float*>(a), y = *static_cast<const float*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

int rp_vm_cmp(const void* a, const void* b) {
    // Copies the leading id out of each entry. It compares instead of subtracting, since the
    // difference of two unsigned ids such as 1 and 0xFFFFFFFF would wrap to the wrong sign.
    uint32_t x, y;
    memcpy(&x, a, 4);
    memcpy(&y, b, 4);
    return x < y ? -1 : x > y ? 1 : 0;
}

bool rp_push_quad(uint32_t* n, float x0, float y0, float x1, float y1) {
    // Two triangles sharing the diagonal from (x1, y0) to (x0, y1). If the second cannot be added
    // the first stays in the list, so a false result means the list must be abandoned.
    const float a[3] = {x0, x1, x0}, b[3] = {y0, y0, y1};
    const float c[3] = {x1, x1, x0}, e[3] = {y0, y1, y1};
    return push(n, a, b, 0, 0, 0) && push(n, c, e, 0, 0, 0);
}

void rp_forget_source(int li) {
    // Only the link to the capture is cut; the texture stays for the next picture, and kept_of no
    // longer finds the old one.
    for (LastSource& p : s_rp.ls)
        if (p.li == li) p.li = -1;
}

void rp_keep_source(const FgCapture* l, int li, unsigned from_fbo, int S) {
    Rp& r = s_rp;
    int x, y, w, h;
    if (li < 0 || li >= kFgLists || S < 1 || !fg_visible_area(l, &x, &y, &w, &h)) return;
    if (l->wide) {  // the visible rows of the whole native-wide surface
        x = 0;
        w = l->geom[2];
        if (w <= 0) return;
    }
    // The slot not written last, unless one already holds this capture.
    int k = r.ls_new == 0 ? 1 : 0;
    // New captures alternate between the slots, starting with slot 0, so the last two remain. A
    // capture that is already kept is overwritten in place; otherwise the same picture could take
    // both slots and push out the other frame.
    for (int i = 0; i < 2; i++)
        if (r.ls[i].li == li) k = i;
    LastSource& p = r.ls[k];
    GLint fbo = 0, tex = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex);
    // The texture is remade only when its scaled size changes.
    if (!p.fbo || p.w != w * S || p.h != h * S) {
        drop_source(&p);
        p.tex = gl_make_texture(GL_RGBA8, w * S, h * S, GL_RGBA, GL_UNSIGNED_BYTE);
        GLuint f = 0;
        if (!p.tex || !gl_make_fbo(&f, p.tex, 0)) {
            if (f) glDeleteFramebuffers(1, &f);
            drop_source(&p);
            glBindTexture(GL_TEXTURE_2D, (GLuint)tex);
            glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)fbo);
            return;
        }
        p.fbo = f;
        p.w = w * S;
        p.h = h * S;
        fg_cost_cold_n(3);
    }
    GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    // The area is copied to the texture's corner, which is why the shaders are given a source
    // origin of zero.
    fg_blit2(from_fbo, p.fbo, x * S, y * S, 0, 0, w * S, h * S);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    glBindTexture(GL_TEXTURE_2D, (GLuint)tex);
    glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)fbo);
    // Set once the copy has been issued, so kept_of cannot find a new picture under this capture
    // before it is there.
    p.S = S;
    p.li = li;
    r.ls_new = k;
}

float rp_pz_scale(const FgPrims* l) {
    // Finds how many camera units one unit of projected depth is worth, as the median ratio over
    // vertices that have both. A position depth of 2000 with a projected depth of 500 gives 4. The
    // median keeps a few odd vertices from shifting the result.
    Rp& r = s_rp;
    if (!grow(&r.pzr, &r.pzr_cap, 3 * l->count + 1, 1024u)) return 1.0f;
    uint32_t n = 0;
    for (uint32_t i = 0; i < l->count; i++) {
        const FgPrim& p = l->items[i];
        for (int k = 0; k < 3; k++)
            if (p.src[k] && p.pos[k][2] >= 1.0f && p.depth[k] >= 1.0f) r.pzr[n++] = p.pos[k][2] / p.depth[k];
    }
    // With 15 samples or fewer the ratio is not trusted and depths are used unscaled, as they are
    // when the scratch array cannot grow.
    if (n <= 15) return 1.0f;
    std::nth_element(r.pzr, r.pzr + n / 2, r.pzr + n);
    return r.pzr[n / 2];
}

namespace {

// Draws one frame's depth list into its buffer: cleared to (0, 0, 0, 0) at the far plane.
void depth_pass(const DepthBuf& b, uint32_t n) {
    // Relies on the scissor test being off, as Saved::take leaves it; otherwise the clear would
    // miss part of the buffer.
    const Rp& r = s_rp;
    glBindFramebuffer(GL_FRAMEBUFFER, b.fbo);
    glViewport(0, 0, b.w, b.h);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    // glClear obeys the depth mask, so writing has to be on before it.
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // An empty list leaves class 0 everywhere, which the resolve shows as the unwarped picture.
    if (!n) return;
    glEnable(GL_DEPTH_TEST);
    glUseProgram(r.zprog);
    glUniform2f(r.z_size, (float)b.w, (float)b.h);
    glBindVertexArray(r.vao);
    glBindBuffer(GL_ARRAY_BUFFER, r.vbo);
    // GL takes its copy of the list here, so the shared array is free for the next frame's list.
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)n * 20, r.v, GL_STREAM_DRAW);
    draw_list(n);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDisable(GL_DEPTH_TEST);
}

// Per view the camera motion at phase t as rows of a 3 x 4 matrix, for the newer frame's
// positions or (older) the older frame's.
void view_rows(double t, bool older, float rows[12][4]) {
    // View v fills rows 3v to 3v + 2, so view 2 has rows 6 to 8, the order in which the warp
    // shader indexes them. The translation sits in the fourth column and is multiplied by the
    // position's w of 1.
    const FgCamFit& fit = g_fg.fit;
    memset(rows, 0, sizeof(float) * 48);
    const uint32_t nv = std::min<uint32_t>(fit.views, kFgMaxViews);
    for (uint32_t v = 0; v < nv; v++) {
        float m[9], tr[3];
        if (!(older ? fg_view_affine_older(&fit, (int)v, t, m, tr) : fg_view_affine(&fit, (int)v, t, m, tr))) continue;
        for (int i = 0; i < 3; i++) {
            rows[3 * v + i][0] = m[3 * i];
            rows[3 * v + i][1] = m[3 * i + 1];
            rows[3 * v + i][2] = m[3 * i + 2];
            rows[3 * v + i][3] = tr[i];
        }
    }
}

}  // namespace

int fg_reproject(const FgCapture* src, const FgCapture* other, double t, unsigned target, int x, int y, int w, int h, int o,
                 int S) {
    // Returns 1 when the target holds the finished warp and 0 when the caller has to make the
    // frame another way. The steps depend on each other: base picture, depth buffers where out of
    // date, warps under stencil, then the resolve, with the caller's GL state restored on both
    // outcomes.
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
    // The source's kept picture must be of this area and scale.
    const int si = (int)(src - st.l), oi = other ? (int)(other - st.l) : -1;
    const int sl = kept_of(si, w, h, S);
    if (sl < 0) return fail(sv);
    const int ol = oi >= 0 && oi != si ? kept_of(oi, w, h, S) : -1;
    // The base picture shows wherever the warps leave a hole: the frame nearer the phase.
    const int base = ol >= 0 && t < 0.5 ? ol : sl;
    fg_blit2(r.ls[base].fbo, target, 0, 0, x * S, y * S, w * S, h * S);

    // The phase is left out on purpose: generated frames between the same two real ones share one
    // depth buffer. With slot 1, 10 flips and width 320 the key is (1 + 40) * 1024 + 320 = 42304;
    // the height is checked separately.
    const uint64_t key = ((uint64_t)si + st.flips * 4) * 1024 + (uint64_t)w;
    const int zw = 2 * w, zh = 2 * h;
    DepthBuf& z0 = r.z[0];
    if (key != z0.key || zw != z0.w || zh != z0.h) {
        const auto t0 = std::chrono::steady_clock::now();
        // Invalidated before any work, so a failure below cannot leave a half-made buffer that a
        // later frame accepts.
        z0.key = 0;
        if (!make_depth(&z0, zw, zh)) return fail(sv);
        const uint32_t np = src->prims.count;
        if (!grow(&s_stats.needle, &s_stats.needle_cap, np + 1, 256u)) return fail(sv);
        // Must run before build_source, which turns the marks into class 3; fg_replay reads the
        // same marks to draw those elements at their in-between place.
        fg_hud_match(&src->prims, other ? &other->prims : nullptr, 24.0, s_stats.needle);
        s_stats.needle_n = np;
        const float scale = rp_pz_scale(&src->prims);
        s_stats.pz_scale = scale;
        uint32_t n = 0;
        if (!build_source(src, other, vt, big, s_stats.needle, scale, o, &n)) return fail(sv);
        depth_pass(z0, n);
        z0.key = key;
        s_stats.zn = n;
        s_stats.depth_passes++;
        s_stats.t_z = ms_since(t0);
    }
    // The other frame fills what the source leaves uncovered, unless the phase is the source's.
    bool use_other = false;
    // Both warps share one wide offset uniform, so frames with different offsets cannot be
    // combined.
    if (t < 0.999 && ol >= 0 && other->valid && other->wide_off == src->wide_off) {
        DepthBuf& z1 = r.z[1];
        const uint64_t key2 = (uint64_t)(oi + 1) + key * 8;
        if (key2 == z1.key && zw == z1.w && zh == z1.h) {
            use_other = true;
        } else if (other->map) {
            z1.key = 0;
            uint32_t nmap = 0, n = 0;
            // The order matters: build_other searches the map, and its list overwrites the
            // source's, which has been uploaded by now. A failure here is not fatal; the frame is
            // then made from the source alone.
            if (make_depth(&z1, zw, zh) && build_map(src, &nmap) &&
                build_other(other, vt, big, rp_pz_scale(&other->prims), o, nmap, &n)) {
                depth_pass(z1, n);
                z1.key = key2;
                s_stats.depth_passes_older++;
                use_other = true;
            }
        }
    }
    float rows[2][12][4], views[kFgMaxViews][3] = {};
    view_rows(t, false, rows[0]);
    if (use_other) {
        view_rows(t, true, rows[1]);
        s_stats.older_frames++;
    }
    for (uint32_t v = 0; v < kFgMaxViews; v++) {
        views[v][0] = v < nv ? (float)vt[v].cx : 0.0f;
        views[v][1] = v < nv ? (float)vt[v].cy : 0.0f;
        // Unfitted views get a distance of 1 so that no uniform holds a zero divisor.
        views[v][2] = v < nv ? (float)vt[v].d : 1.0f;
    }

    const auto t1 = std::chrono::steady_clock::now();
    glBindFramebuffer(GL_FRAMEBUFFER, target);
    glViewport(x * S, y * S, w * S, h * S);
    glScissor(x * S, y * S, w * S, h * S);
    // glClear ignores the viewport, so the scissor confines the depth and stencil clear to this
    // area of the target.
    glEnable(GL_SCISSOR_TEST);
    glClearDepth(1.0);
    glClearStencil(0);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnable(GL_STENCIL_TEST);
    glUseProgram(r.wprog);
    glUniform1i(r.w_z, 0);
    glUniform1i(r.w_src, 1);
    glUniform2i(r.w_zsize, zw, zh);
    // Grid steps are native pixels and the depth buffer has two texels for each.
    glUniform1i(r.w_zs, 2);
    glUniform2i(r.w_grid, w, h);
    glUniform1f(r.w_ox, (float)o);
    glUniform3fv(r.w_view, kFgMaxViews, &views[0][0]);
    glUniform2f(r.w_srcorg, 0.0f, 0.0f);
    glUniform1f(r.w_s, (float)S);
    glUniform1i(r.w_dbg, r.dbg);
    glBindVertexArray(r.evao);
    // which 0 the source, 1 the other frame. The first sets the stencil where it draws; the
    // second draws only where the stencil is still clear.
    auto warp = [&](int which, bool first) {
        // The two frames' depths are not compared with each other: the stencil alone decides which
        // frame owns a pixel, and the second frame needs a fresh depth buffer to order its own
        // cells.
        if (!first) glClear(GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        // The first warp writes 1 wherever a fragment survives; the second passes only where the
        // value is still 0, that is, in the holes.
        glStencilFunc(first ? GL_ALWAYS : GL_EQUAL, first ? 1 : 0, 0xFF);
        glStencilOp(GL_KEEP, GL_KEEP, first ? GL_REPLACE : GL_KEEP);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, r.z[which].tex);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, r.ls[which ? ol : sl].tex);
        glUniform4fv(r.w_m, 12, &rows[which][0][0]);
        // Six vertices for each native pixel: a 320 x 240 area draws 460800.
        glDrawArrays(GL_TRIANGLES, 0, w * h * 6);
    };
    // At t = 0.25 the other frame is nearer and goes first; at t = 0.75 the source does. The base
    // picture was chosen by the same limit.
    const bool other_first = use_other && t < 0.5;
    if (other_first) {
        if (t > 0.001) {  // at the other frame's own phase its picture stands as it is
            warp(1, true);
            warp(0, false);
        }
    } else {
        warp(0, true);
        if (use_other) warp(1, false);
    }
    // The resolve has to reach every pixel of the area, whatever the warps left in depth and
    // stencil.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);

    // The resolve reads the classes of the frame drawn first.
    const int first = other_first ? 1 : 0;
    glUseProgram(r.rprog);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, r.z[first].tex);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, r.ls[first ? ol : sl].tex);
    glActiveTexture(GL_TEXTURE2);
    // The source's picture stands in when the other is not kept, so the sampler always has a
    // texture bound.
    glBindTexture(GL_TEXTURE_2D, r.ls[ol >= 0 ? ol : sl].tex);
    glUniform1i(r.r_src, 1);
    glUniform1i(r.r_z, 0);
    glUniform1i(r.r_prev, 2);
    // The other frame's picture is needed only when the source was drawn first, since only the
    // source's depth buffer contains class 3.
    glUniform1i(r.r_hasprev, ol >= 0 && !other_first && !r.noprev);
    glUniform1i(r.r_dbg, r.dbg);
    glUniform2i(r.r_zsize, zw, zh);
    glUniform2f(r.r_org, (float)(x * S), (float)(y * S));
    glUniform2f(r.r_srcorg, 0.0f, 0.0f);
    glUniform1f(r.r_s, (float)S);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    s_stats.t_w = ms_since(t1);
    s_stats.used_other = use_other;
    sv.put();
    s_stats.frames++;
    return 1;
}

// Primitive replay: a generated frame drawn by running one captured real frame's records again
// through the renderer's own drawing operations, every triangle's vertices moved to where the
// fitted camera motion (or the vertex's own motion) puts them at the generated frame's phase.
// Render thread, between the tick's redirection of the renderer's targets and their restoration
// (gl_fg_draw.cpp); the seeded real picture shows wherever nothing is drawn again.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "enhance/fg_hud.h"
#include "render_gl/gl_fg_internal.h"
#include "render_gl/gl_fg_capture.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_projected.h"
#include "render_gl/gl_rec.h"

namespace {

// Word index of vertex 0's x in the payload of triangle kinds 9 to 12, and the words per vertex.
constexpr int kTriStride[4] = {2, 3, 4, 5};

// Where a replay takes its triangles' positions from.
enum class Mode {
    own,      // each primitive's captured positions
    placed,   // s_fg px/py after the camera placement and the HUD interpolation
    display,  // s_fg px/py holding the captured positions after the HUD interpolation
};

struct Replay {
    const FgCapture* src;
    const int32_t* disp;  // the source's displayed VRAM rectangle
    Mode mode;
    double t;             // placement phase, 1 the source's camera
    bool drawn;           // a primitive was drawn: a later fill is part of the picture
    bool objects_only;    // over a reprojected picture: no rectangles, lines or fills
    bool wide;            // the generated native-wide surface stands in for the display's
    unsigned classes;     // objects only: views whose camera-following world has begun
    int32_t area[4];      // the replayed drawing area (inclusive)
};

void put(int kind, const int32_t* words) { gl_rec_dispatch(kind, words); }

// The source's selection of the surface widening `base`: the generated one when it widens the
// source's display, else none (the real surfaces keep the real frame's pictures).
void select_wide(const Replay& r, int cur, int base) {
    static const int32_t off[1] = {0};
    const int32_t b[1] = {base};
    if (cur && r.wide && base == r.disp[0]) put(RCMD_WIDE_SET_TARGET, b);
    else put(RCMD_WIDE_DISABLE_TARGET, off);
}

void apply_start(const Replay& r, const int32_t* st) {
    const int32_t semi[2] = {st[kFgStSemiEn], st[kFgStSemiMode]};
    const int32_t mask[2] = {st[kFgStMaskSet], st[kFgStMaskCheck]};
    const int32_t tw[1] = {st[kFgStTexWindow]};
    const int32_t mod[4] = {st[kFgStModR], st[kFgStModG], st[kFgStModB], st[kFgStModRaw]};
    const int32_t area[4] = {st[kFgStAreaX1], st[kFgStAreaY1], st[kFgStAreaX2], st[kFgStAreaY2]};
    const int32_t off[2] = {st[kFgStOffX], st[kFgStOffY]};
    const int32_t dither[1] = {st[kFgStDither]};
    put(RCMD_SET_SEMI_TRANSPARENCY, semi);
    put(RCMD_SET_MASK_BITS, mask);
    put(RCMD_SET_TEXTURE_WINDOW, tw);
    put(RCMD_SET_COLOR_MODULATION, mod);
    put(RCMD_SET_DRAW_AREA, area);
    put(RCMD_SET_DRAW_OFFSET, off);
    put(RCMD_SET_DITHER, dither);
    const int32_t view[4] = {st[kFgStViewShift] || st[kFgStViewPadL] || st[kFgStViewPadR], st[kFgStViewShift],
                             st[kFgStViewPadL], st[kFgStViewPadR]};
    put(RCMD_WIDE_SET_VIEW, view);
    select_wide(r, st[kFgStWideCur], st[kFgStWideBase]);
    put(RCMD_WIDE_MODE, st + kFgStFlatBackdrop);
}

bool meets_display(const Replay& r, int x1, int y1, int x2, int y2) {
    const int32_t* d = r.disp;
    return x1 <= d[0] + d[2] - 1 && x2 >= d[0] && y1 <= d[1] + d[3] - 1 && y2 >= d[1];
}

// The current drawing area meets the displayed rectangle.
bool in_view(const Replay& r) { return meets_display(r, r.area[0], r.area[1], r.area[2], r.area[3]); }

// Over a reprojected picture the objects that move by themselves are drawn again, whatever their
// kind and size (the depth pass left them unwarped), each vertex moved along its own motion
// between the two frames. The first triangle of a view that follows
// the camera starts that view's world; what comes before it (backdrops) is left to the picture.
bool own_motion(Replay& r, uint32_t pi, double fx[3], double fy[3]) {
    const FgState& s = g_fg;
    const FgCapture* l = r.src;
    if (!s.verts || s.verts_cap < 3 * l->prims.count) return false;
    const FgPrim& p = l->prims.items[pi];
    const FgVertState* vs = s.verts + 3 * pi;
    int c = 4;
    for (int k = 0; k < 3; k++)
        if (vs[k].view >= 0) {
            c = std::min<int>(vs[k].view, 4);
            break;
        }
    if (!(r.classes & 1u << c)) {
        if (vs[0].state == kFgVertCamera || vs[1].state == kFgVertCamera || vs[2].state == kFgVertCamera)
            r.classes |= 1u << c;
        return false;
    }
    if (!rp_is_car(&l->prims, pi)) return false;
    for (int k = 0; k < 3; k++) {
        const double z = p.pos[k][2], zt = (z - vs[k].a[2]) * r.t + vs[k].a[2];
        if (z < 1.0 || zt < 1.0) return false;
        const double xt = (p.pos[k][0] - vs[k].a[0]) * r.t + vs[k].a[0];
        const double yt = (p.pos[k][1] - vs[k].a[1]) * r.t + vs[k].a[1];
        const double d = p.dist[k];
        fx[k] = p.sx[k] + d * (xt / zt - p.pos[k][0] / z);
        fy[k] = p.sy[k] + d * (yt / zt - p.pos[k][1] / z);
    }
    return true;
}

void triangle(Replay& r, int index, int kind, const int32_t* a, uint32_t bytes) {
    const FgState& s = g_fg;
    const FgCapture* l = r.src;
    const int pi = l->map && (uint32_t)index < l->map_cap ? l->map[index] : -1;
    const bool projected = kind == RCMD_DRAW_PROJECTED_TRIANGLE;
    if (pi < 0 || (uint32_t)pi >= l->prims.count || !fg_is_triangle(kind)) return;
    const FgPrim& p = l->prims.items[pi];
    double fx[3], fy[3];
    const FgReprojectStats& rp = rp_stats();
    const bool marked = r.mode == Mode::display && rp.needle[pi];
    if (r.objects_only && !marked) {
        if (!own_motion(r, (uint32_t)pi, fx, fy)) return;
    } else {
        const bool moved = r.mode != Mode::own;
        for (int v = 0; v < 3; v++) {
            fx[v] = moved ? s.px[3 * pi + v] : p.sx[v];
            fy[v] = moved ? s.py[3 * pi + v] : p.sy[v];
        }
    }
    for (int v = 0; v < 3; v++) {
        if (!std::isfinite(fx[v]) || !std::isfinite(fy[v])) return;  // unplaceable: left out
        fx[v] += r.disp[0];
        fy[v] += r.disp[1];
    }
    if (projected) {
        // Clip-space vertices: each keeps its w, and x / w and y / w become the moved position.
        uint8_t rec[216];
        double vb[24];  // three vertices of x, y, w, u, v, r, g, b
        if (bytes < sizeof rec) return;
        memcpy(rec, a, sizeof rec);
        memcpy(vb, rec, sizeof vb);
        for (int v = 0; v < 3; v++) {
            const double cw = vb[8 * v + 2] > 0 ? vb[8 * v + 2] : 1.0;
            vb[8 * v] = fx[v] * cw;
            vb[8 * v + 1] = fy[v] * cw;
        }
        memcpy(rec, vb, sizeof vb);
        gl_projected_replay(rec);
        r.drawn = true;
        return;
    }
    int32_t w[32];
    if (bytes > sizeof w) return;
    memcpy(w, a, bytes);
    bool whole = true;
    for (int v = 0; v < 3; v++) whole = whole && fx[v] == std::floor(fx[v]) && fy[v] == std::floor(fy[v]);
    if (!whole) {
        // Sub-pixel positions go through the precise-corner path the renderer already has.
        int32_t pc[7] = {1};
        for (int v = 0; v < 3; v++) {
            pc[1 + 2 * v] = (int32_t)std::lround(fx[v] * 65536.0);
            pc[2 + 2 * v] = (int32_t)std::lround(fy[v] * 65536.0);
        }
        put(RCMD_SET_PRECISE_TRIANGLE, pc);
    }
    const int stride = kTriStride[kind - 9];
    for (int v = 0; v < 3; v++) {
        w[stride * v] = (int32_t)std::floor(fx[v] + 0.5);
        w[stride * v + 1] = (int32_t)std::floor(fy[v] + 0.5);
    }
    put(kind, w);
    r.drawn = true;
}

}  // namespace

bool fg_prim_box_within(const FgPrim& p, double w, double h) {
    const double bw = std::max({p.sx[0], p.sx[1], p.sx[2]}) - std::min({p.sx[0], p.sx[1], p.sx[2]});
    const double bh = std::max({p.sy[0], p.sy[1], p.sy[2]}) - std::min({p.sy[0], p.sy[1], p.sy[2]});
    return bw <= w && bh <= h;
}

bool rp_is_car(const FgPrims* l, uint32_t index) {
    const FgState& s = g_fg;
    if (!s.verts || index >= l->count || s.verts_cap < 3 * l->count) return false;
    const FgPrim& p = l->items[index];
    bool off = false;
    for (int k = 0; k < 3; k++) {
        const FgVertState& v = s.verts[3 * index + k];
        float m[9], tr[3];
        if (v.state != kFgVertOwn || v.view < 0 || !fg_view_affine(&s.fit, v.view, 0.0, m, tr)) return false;
        double d2 = 0;
        for (int i = 0; i < 3; i++) {
            const double q = m[3 * i] * p.pos[k][0] + m[3 * i + 1] * p.pos[k][1] + m[3 * i + 2] * p.pos[k][2] + tr[i];
            d2 += (q - v.a[i]) * (q - v.a[i]);
        }
        off = off || std::sqrt(d2) > (std::fabs(p.pos[k][2]) + 1.0) * 0.04;
    }
    return off;
}

void fg_replay(const FgCapture* other, const FgCapture* src, double t, unsigned wide_target) {
    FgState& s = g_fg;
    s.margin = FgMargins{};
    Replay r{src, src->disp, Mode::own, t, false, s.replay_objects_only != 0, wide_target != 0, 0u, {}};
    memcpy(r.area, src->start + kFgStAreaX1, sizeof r.area);
    const uint32_t np = src->prims.count;
    const FgReprojectStats& rp = rp_stats();
    if (!r.objects_only) {
        if (s.verts && s.verts_cap >= 3 * np && fg_grow_positions(3 * np)) {
            fg_cam_place(&src->prims, &s.fit, s.verts, t, s.px, s.py, &s.margin);
            fg_hud_lerp(&src->prims, &other->prims, 1.0 - t, s.px, s.py, 24.0);
            r.mode = Mode::placed;
        }
    } else if (rp.needle && rp.needle_n == np && fg_grow_positions(3 * np)) {
        for (uint32_t i = 0; i < np; i++)
            for (int v = 0; v < 3; v++) {
                s.px[3 * i + v] = src->prims.items[i].sx[v];
                s.py[3 * i + v] = src->prims.items[i].sy[v];
            }
        fg_hud_lerp(&src->prims, &other->prims, 1.0 - t, s.px, s.py, 24.0);
        r.mode = Mode::display;
    }
    apply_start(r, src->start);
    for (int i = 0; i < src->count; i++) {
        const FgRecord rec = fg_record(src, i);
        const int kind = rec.kind;
        const int32_t* a = rec.args;
        if (kind == RCMD_SET_DRAW_AREA) memcpy(r.area, a, sizeof r.area);
        switch (kind) {
            case RCMD_SET_SEMI_TRANSPARENCY:
            case RCMD_SET_MASK_BITS:
            case RCMD_SET_TEXTURE_WINDOW:
            case RCMD_SET_COLOR_MODULATION:
            case RCMD_SET_PERSPECTIVE_TRIANGLE:
            case RCMD_SET_DRAW_AREA:
            case RCMD_SET_DRAW_OFFSET:
            case RCMD_SET_DEPTH_TRIANGLE:
            case RCMD_SET_DITHER:
            case RCMD_WIDE_SET_VIEW:
            case RCMD_WIDE_MODE:
            case RCMD_WIDE_DISABLE_TARGET: put(kind, a); break;
            case RCMD_WIDE_SET_TARGET: select_wide(r, 1, a[0]); break;
            case RCMD_WIDE_CLEAR:
            case RCMD_WIDE_CLEAR_MARGINS:
                // As a fill: one before any primitive clears the frame, and the seeded picture stays.
                if (!r.objects_only && r.drawn && r.wide && a[0] == r.disp[0]) put(kind, a);
                break;
            case RCMD_FILL_RECT:
                // A fill before any primitive clears the frame: the seeded picture stays.
                if (!r.objects_only && r.drawn && a[2] > 0 && a[3] > 0 && meets_display(r, a[0], a[1], a[0] + a[2] - 1, a[1] + a[3] - 1))
                    put(kind, a);
                break;
            case RCMD_DRAW_FLAT_TRIANGLE:
            case RCMD_DRAW_GOURAUD_TRIANGLE:
            case RCMD_DRAW_TEXTURED_TRIANGLE:
            case RCMD_DRAW_SHADED_TEXTURED_TRIANGLE:
            case RCMD_DRAW_PROJECTED_TRIANGLE: triangle(r, i, kind, a, rec.bytes); break;
            case RCMD_DRAW_FLAT_RECT:
            case RCMD_DRAW_TEXTURED_RECT:
            case RCMD_DRAW_TEXTURED_RECT_SCALED:
            case RCMD_DRAW_LINE:
            case RCMD_DRAW_SHADED_LINE:
                if (!r.objects_only && in_view(r)) {
                    put(kind, a);
                    r.drawn = true;
                }
                break;
            default: break;  // precise corners (made afresh), copies, transfers, wide and control records
        }
    }
    gl_flush_all(GL_FLUSH_PRESENT_VRAM);
}

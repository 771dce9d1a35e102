// Primitive replay: a generated frame drawn by running one captured real frame's records again
// through the renderer's own drawing operations, every triangle's vertices moved to where the
// fitted camera motion (or the vertex's own motion) puts them at the generated frame's phase.
// Render thread, between the tick's redirection of the renderer's targets and their restoration
// (gl_fg_draw.cpp); the seeded real picture shows wherever nothing is drawn again.
#include <cmath>
#include <cstring>

#include "enhance/fg_hud.h"
#include "render_gl/gl_fg.h"
#include "render_gl/gl_fg_capture.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_rec.h"

namespace {

// Word index of vertex 0's x in the payload of triangle kinds 9 to 12, and the words per vertex.
constexpr int kTriStride[4] = {2, 3, 4, 5};

struct Replay {
    const FgList* src;
    const int32_t* disp;  // the source's displayed VRAM rectangle
    bool placed;          // positions from the placement, else the captured ones
    bool drawn;           // a primitive was drawn: a later fill is part of the picture
    bool objects_only;    // over a reprojected picture: no rectangles, lines or fills
    int32_t area[4];      // the replayed drawing area (inclusive)
};

void put(int kind, const int32_t* words) { gl_rec_dispatch(kind, words); }

void apply_start(const int32_t* st) {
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
}

bool meets_display(const Replay& r, int x1, int y1, int x2, int y2) {
    const int32_t* d = r.disp;
    return x1 <= d[0] + d[2] - 1 && x2 >= d[0] && y1 <= d[1] + d[3] - 1 && y2 >= d[1];
}

// The current drawing area meets the displayed rectangle.
bool in_view(const Replay& r) { return meets_display(r, r.area[0], r.area[1], r.area[2], r.area[3]); }

// Over a reprojected picture only what the warp cannot carry is drawn again: a moved HUD element
// and a triangle with a vertex that moves by itself.
bool redrawn_over_reprojection(const FgList* l, uint32_t pi) {
    const FgState& s = g_fg;
    const FgReprojectStats& rp = rp_stats();
    if (rp.needle && rp.needle_n == l->prims.count && rp.needle[pi]) return true;
    if (!s.verts || s.verts_cap < 3 * l->prims.count) return false;
    const FgVertState* v = s.verts + 3 * pi;
    return v[0].state == kFgVertOwn || v[1].state == kFgVertOwn || v[2].state == kFgVertOwn;
}

void triangle(Replay& r, int index, int kind, const int32_t* a, uint32_t bytes) {
    const FgState& s = g_fg;
    const FgList* l = r.src;
    const int pi = l->map && (uint32_t)index < l->map_cap ? l->map[index] : -1;
    if (pi < 0 || (uint32_t)pi >= l->prims.count || kind < 9 || kind > 12) return;
    const FgPrim& p = l->prims.items[pi];
    if (r.objects_only && !redrawn_over_reprojection(l, (uint32_t)pi)) return;
    double fx[3], fy[3];
    for (int v = 0; v < 3; v++) {
        fx[v] = r.placed ? s.px[3 * pi + v] : p.sx[v];
        fy[v] = r.placed ? s.py[3 * pi + v] : p.sy[v];
        if (!std::isfinite(fx[v]) || !std::isfinite(fy[v])) return;  // unplaceable: left out
        fx[v] += r.disp[0];
        fy[v] += r.disp[1];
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

void fg_replay(const FgList* other, const FgList* src, double t) {
    FgState& s = g_fg;
    s.margin = FgMargins{};
    Replay r{src, src->disp, false, false, s.replay_objects_only != 0, {}};
    memcpy(r.area, src->start + kFgStAreaX1, sizeof r.area);
    const uint32_t np = src->prims.count;
    if (s.verts && s.verts_cap >= 3 * np && fg_grow_positions(3 * np)) {
        fg_cam_place(&src->prims, &s.fit, s.verts, t, s.px, s.py, &s.margin);
        fg_hud_lerp(&src->prims, &other->prims, 1.0 - t, s.px, s.py, 24.0);
        r.placed = true;
    }
    apply_start(src->start);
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
            case RCMD_WIDE_SET_VIEW: put(kind, a); break;
            case RCMD_FILL_RECT:
                // A fill before any primitive clears the frame: the seeded picture stays.
                if (!r.objects_only && r.drawn && a[2] > 0 && a[3] > 0 && meets_display(r, a[0], a[1], a[0] + a[2] - 1, a[1] + a[3] - 1))
                    put(kind, a);
                break;
            case RCMD_DRAW_FLAT_TRIANGLE:
            case RCMD_DRAW_GOURAUD_TRIANGLE:
            case RCMD_DRAW_TEXTURED_TRIANGLE:
            case RCMD_DRAW_SHADED_TEXTURED_TRIANGLE: triangle(r, i, kind, a, rec.bytes); break;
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

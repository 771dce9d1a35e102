// GP0 drawing dispatch: polygons, lines, rectangles and environment commands, with size rejection,
// draw offset, the draw-area test and the widescreen shift, handed to the backend wrappers of
// gpu_render. The command stream in gpu.cpp calls gp0_dispatch_command once a command is complete.
#include <stdio.h>
#include <stdlib.h>
#include <math.h>
#include <string.h>

#include <algorithm>

#include "core/fatal_stop.h"
#include "core/memory_arenas.h"
#include "core/psx_assert.h"
#include "core/trace_hooks.h"
#include "core/psx_cycles.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_vram_dirty.h"
#include "cop/gte_precision.h"
#include "cop/pgxp.h"
#include "cop/mdec.h"
#include "gpu/gpu_hooks_internal.h"
#include "gpu/gpu_ws_hooks.h"
#include "gpu/gp0_words.h"

// ---- drawing dispatch ----

static int gpu_triangle_rejected(const int* xs, const int* ys, int a, int b, int c) {
    // Compares the extents of the triangle's bounding box with the console's limits: x from 0 to
    // 1023 is kept, x from -1 to 1023 spans 1024 and is dropped. Callers pass the packet's own
    // coordinates, before any widescreen change, so that widening never alters what is rejected.
    int minx = xs[a], maxx = xs[a], miny = ys[a], maxy = ys[a];
    const int idx[2] = {b, c};
    for (int i : idx) {
        if (xs[i] < minx) minx = xs[i];
        if (xs[i] > maxx) maxx = xs[i];
        if (ys[i] < miny) miny = ys[i];
        if (ys[i] > maxy) maxy = ys[i];
    }
    return maxx - minx > 1023 || maxy - miny > 511;
}

bool gp0_ws_origin_listed(int x) {
    for (int i = 0; i < g_gpu_scratch.ws_fb_n; i++)
        if (g_gpu_scratch.ws_fb_base[i] == x) return true;
    return false;
}

// Native-wide drawing needs both mode 2 and a picture that is not currently presented as native
// 4:3, so the answer can change while the mode stays the same.
bool gp0_ws_native_wide_active(void) { return g_ws_params.ws_mode == 2 && !gpu_ws_present_native_43(); }

// Halves away from zero, as every widescreen rescale of an x coordinate rounds.
static inline int ws_nearest_div(long long v, int den) {
    // Half the divisor is added away from zero before the truncating division: 7 / 2 gives 4 and
    // -7 / 2 gives -4, so points mirrored about an anchor stay mirrored. The numerator is 64-bit
    // because callers pass a product. The divisor must be positive.
    return (int)(v >= 0 ? (v + den / 2) / den : (v - den / 2) / den);
}

// Native-wide drawing widens the draw area by the margin the wide surface adds on each side.
static void draw_area_host_x_bounds(int* left, int* right) {
    *left = g_gpu.draw_area_left;
    *right = g_gpu.draw_area_right;
    // Without native-wide drawing, or with no side margin, the bounds stay exactly the guest's
    // draw area.
    if (!gp0_ws_native_wide_active()) return;
    int tx, o;
    gp0_ws_target(&tx, &o);
    if (o <= 0) return;
    int shift, pad1, pad2;
    ws_view_packet(g_gpu.gp0_cmd_source_addr, &shift, &pad1, &pad2);
    const int p = pad1;
    // A positive pad widens the left side and a negative one the right. With left 0, a 320-pixel
    // display, margin 53 and pad 10, the bounds become -63 and 372. The assignments below only
    // ever widen the guest's area, never shrink it.
    const int l = g_gpu.draw_area_left - o - (p > 0 ? p : 0);
    const int r = g_gpu.draw_area_left + ws_disp_w() + o - (p < 0 ? p : 0) - 1;
    *left = l < g_gpu.draw_area_left ? l : g_gpu.draw_area_left;
    *right = r > g_gpu.draw_area_right ? r : g_gpu.draw_area_right;
}

static int draw_area_out_bbox(const int* xs, const int* ys, int n) {
    int minx = xs[0], maxx = xs[0], miny = ys[0], maxy = ys[0];
    for (int i = 1; i < n; i++) {
        if (xs[i] < minx) minx = xs[i];
        if (xs[i] > maxx) maxx = xs[i];
        if (ys[i] < miny) miny = ys[i];
        if (ys[i] > maxy) maxy = ys[i];
    }
    int left, right;
    draw_area_host_x_bounds(&left, &right);
    // Both the draw area and the vertex box are inclusive here, so a shape that only touches an
    // edge is kept. The test is on the box alone: a triangle that misses the area while its box
    // overlaps it still goes to the backend.
    return right < minx || maxx < left || maxy < g_gpu.draw_area_top || g_gpu.draw_area_bottom < miny;
}

static int draw_area_out_rect(int x, int y, int w, int h) {
    int left, right;
    draw_area_host_x_bounds(&left, &right);
    // Right and bottom edges of the rectangle are exclusive: x 10 with width 6 covers 10 to 15 and
    // is outside when left is 16. An empty or negative size counts as outside, so callers need no
    // test of their own.
    return w <= 0 || h <= 0 || left >= x + w || right < x || g_gpu.draw_area_top >= y + h || g_gpu.draw_area_bottom < y;
}

int gp0_ws_rect_outside(int x, int y, int w, int h) { return draw_area_out_rect(x, y, w, h); }

static void setup_textured_draw(uint32_t colour, int semi, int raw) {
    gr_set_color_modulation(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF, raw);
    gr_set_semi_transparency(semi, g_gpu.semi_transparency);
}

// Per-triangle hints: with geometry and projection correction off a triangle costs
// exactly the two clearing calls. Positions are the PGXP shadows of the words the guest sent,
// moved by the same draw offset and widescreen shift as the integer vertex.
void gpu_fg_choose_sources(const GteFgSource (*cand)[2], const int* n, GteFgSource* out) {
    // Corners with a single candidate are settled first and become anchors. Corners with two
    // candidates are then decided against those anchors. A corner with no candidate, or with two
    // and no anchor in the triangle, keeps the empty source.
    int anchors[3], na = 0;
    for (int i = 0; i < 3; i++) {
        out[i] = GteFgSource{};
        if (n[i] == 1) out[i] = cand[i][0], anchors[na++] = i;
    }
    for (int i = 0; i < 3; i++) {
        if (n[i] != 2 || !na) continue;
        int pick = -1;
        // A candidate from the same caller as an anchor wins, since corners of one triangle tend
        // to come from one place. Anchors are tried in corner order and the first match is taken.
        for (int a = 0; a < na && pick < 0; a++)
            for (int k = 0; k < 2 && pick < 0; k++)
                if (cand[i][k].caller == out[anchors[a]].caller) pick = k;
        // With no caller in common, the candidate nearest in depth to the first anchor is taken,
        // and a tie goes to candidate 0. The differences are 64-bit because two 32-bit depths can
        // lie further apart than 32 bits hold.
        if (pick < 0) {
            const int64_t z = out[anchors[0]].cam_z;
            const int64_t d0 = std::llabs(int64_t(cand[i][0].cam_z) - z), d1 = std::llabs(int64_t(cand[i][1].cam_z) - z);
            pick = d1 < d0 ? 1 : 0;
        }
        out[i] = cand[i][pick];
    }
}

// OpenGL only: the native-wide oversize note and the frame-generation sources of the corners.
static void gl_triangle_notes(const int* idx, const int* xs, const int* ys) {
    const GpuRendererHooks& h = gpu_renderer_hooks;
    if (h.note_wide_triangle_recovery) {
        int oversize = 0;
        if (g_gpu_settings.s_native_wide_projection_correction && g_ws_params.ws_mode == 2 && !gpu_ws_present_native_43()) {
            int rx[3], ry[3];
            // The extents are taken from the packet words again, because xs and ys have already
            // been through the widescreen steps and the draw offset.
            for (int i = 0; i < 3; i++) parse_vertex(g_gpu.gp0_cmd_buf[idx[i]], &rx[i], &ry[i]);
            oversize = std::max({rx[0], rx[1], rx[2]}) - std::min({rx[0], rx[1], rx[2]}) > 1023 ||
                       std::max({ry[0], ry[1], ry[2]}) - std::min({ry[0], ry[1], ry[2]}) > 511;
        }
        // Called for normal triangles too, with 0, so the note of an earlier oversize triangle
        // does not carry over to this one.
        h.note_wide_triangle_recovery(oversize);
    }
    const int fg = h.frame_generation ? (h.frame_generation() != 0) : 0;
    // The recording of sources follows the renderer's frame-generation switch, and is set only
    // when the two differ.
    if (fg != gte_fg_source_enabled()) gte_fg_source_set(fg);
    if (!gte_fg_source_enabled() || !h.fg_source) return;
    GteFgSource cand[3][2], pick[3];
    int n[3];
    for (int i = 0; i < 3; i++) n[i] = gte_fg_source_lookup(g_gpu.gp0_cmd_buf[idx[i]], cand[i]);
    gpu_fg_choose_sources(cand, n, pick);
    uint32_t hashes[3], hs[3];
    int32_t cams[9];
    for (int i = 0; i < 3; i++) {
        hashes[i] = pick[i].hash, hs[i] = pick[i].h;
        // Camera positions are packed as x, y, z for each corner, in the same corner order as the
        // hashes and the screen coordinates.
        cams[3 * i] = pick[i].cam_x, cams[3 * i + 1] = pick[i].cam_y, cams[3 * i + 2] = pick[i].cam_z;
    }
    h.fg_source(hashes, cams, hs, xs, ys);
}

// Vertex weights and x, y pairs that override the PGXP lookups. They apply to each triangle drawn
// until gp0_set_bank_precision is called again, so the caller must switch them off after its
// packet.
static struct {
    int on;
    float weights[3], positions[6];
} s_bank_precision;

void gp0_set_bank_precision(const float* weights, const float* positions) {
    // A null for either array switches the override off. Otherwise both are copied, so the
    // caller's arrays need not outlive the call.
    s_bank_precision.on = weights && positions;
    if (!s_bank_precision.on) return;
    memcpy(s_bank_precision.weights, weights, sizeof s_bank_precision.weights);
    memcpy(s_bank_precision.positions, positions, sizeof s_bank_precision.positions);
}

// The trailer's positions stand in for the packet's integer vertices, moved as those were
// (drawing offset, widescreen) so the precise triangle lands where the console's would.
static void set_bank_precision_triangle(const int* idx, const int* xs, const int* ys) {
    int32_t x16[3], y16[3];
    float q[3];
    for (int i = 0; i < 3; i++) {
        // Words 1, 4 and 7 give entries 0, 1 and 2. The division fits only a stride of three
        // words, so the override must be on just for packets of that layout.
        const int k = (idx[i] - 1) / 3;  // a 9-word shaded textured triangle: vertex words 1, 4, 7
        int rx, ry;
        parse_vertex(g_gpu.gp0_cmd_buf[idx[i]], &rx, &ry);
        // Positions go to 16.16 fixed point, then take the whole-pixel move the integer vertex
        // had. Position 100.5 for a vertex sent as 100 and now at 110 becomes 7241728, which is
        // 110.5.
        x16[i] = (int32_t)lrintf(s_bank_precision.positions[2 * k] * 65536.0f) + (xs[i] - rx) * 65536;
        y16[i] = (int32_t)lrintf(s_bank_precision.positions[2 * k + 1] * 65536.0f) + (ys[i] - ry) * 65536;
        q[i] = s_bank_precision.weights[k];
    }
    gr_set_precise_triangle(1, x16[0], y16[0], x16[1], y16[1], x16[2], y16[2]);
    gr_set_perspective_triangle(1, q[0], q[1], q[2]);
}

static void prepare_precise_triangle(int i0, int i1, int i2, const int* xs, const int* ys) {
    // The notes come before either return below, so OpenGL gets them for trailer triangles and for
    // uncorrected ones as well.
    if (gr_backend() == GPU_BACKEND_OPENGL) {
        const int tri[3] = {i0, i1, i2};
        gl_triangle_notes(tri, xs, ys);
    }
    if (s_bank_precision.on) {
        const int idx[3] = {i0, i1, i2};
        set_bank_precision_triangle(idx, xs, ys);
        return;
    }
    // Clears the weights of the previous triangle. For a textured one, prepare_texture_triangle
    // sets new ones, so it has to run after this function and not before.
    gr_set_perspective_triangle(0, 0, 0, 0);
    const int geometry = gte_geometry_correction_enabled();
    if (!geometry && !g_gpu_settings.s_native_wide_projection_correction) {
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        return;
    }
    const int idx[3] = {i0, i1, i2};
    PgxpTriangleDetail d{};
    d.frame = psx_video_timing_frame_count();
    d.source_addr = g_gpu.gp0_cmd_source_addr;
    d.opcode = uint8_t(g_gpu.gp0_cmd_buf[0] >> 24);
    int32_t x16[3], y16[3];
    float depth[3] = {};
    int precise = 0, count = 0;
    for (int i = 0; i < 3; i++) {
        const uint32_t w = g_gpu.gp0_cmd_buf[idx[i]];
        int rx, ry;
        parse_vertex(w, &rx, &ry);
        // 0xFFFFFFFF means that the packet has no known address and is passed on unchanged; adding
        // an offset would turn it into a plausible one. Otherwise word 4 of the packet lies 16
        // bytes after its start.
        const uint32_t addr =
            g_gpu.gp0_cmd_source_addr == 0xFFFFFFFFu ? 0xFFFFFFFFu : g_gpu.gp0_cmd_source_addr + 4u * uint32_t(idx[i]);
        // Starts from the integer vertex in 16.16, so a corner that the lookup leaves alone still
        // has a usable position. The shift is done unsigned because rx and ry can be negative.
        int32_t px = int32_t(uint32_t(rx) << 16), py = int32_t(uint32_t(ry) << 16);
        uint16_t z = 0;
        if (geometry) {
            const int r = pgxp_get_precise_vertex(addr, w, rx, ry, &px, &py, &z);
            d.result[i] = uint8_t(r);
            // One precise corner is enough to send the hint; the count goes only to the
            // statistics.
            if (r) count++, precise = 1;
            depth[i] = (float)z;
            // 0xFFFF is the ceiling of the 16-bit depth, so distant corners would all look equally
            // far. The unclamped depth replaces it when there is one.
            if (z == 0xFFFF) {
                const float u = pgxp_get_unclamped_depth(addr, w);
                if (u > 0) depth[i] = u;
            }
        }
        // Moves the precise position by the same whole pixels as the integer vertex. The sum is
        // unsigned so that a large offset wraps instead of overflowing a signed value.
        x16[i] = int32_t(uint32_t(px) + uint32_t(xs[i] - rx) * 65536u);
        y16[i] = int32_t(uint32_t(py) + uint32_t(ys[i] - ry) * 65536u);
        d.index[i] = uint8_t(idx[i]);
        d.raw_x[i] = int16_t(rx), d.raw_y[i] = int16_t(ry);
        d.word[i] = w;
        d.x16[i] = x16[i], d.y16[i] = y16[i];
        d.z[i] = z;
    }
    if (geometry) {
        pgxp_note_triangle(count);
        pgxp_note_triangle_detail(&d);
    }
    // The hint is cleared when no corner was precise, otherwise the positions of the last precise
    // triangle would apply to this one.
    if (precise) gr_set_precise_triangle(1, x16[0], y16[0], x16[1], y16[1], x16[2], y16[2]);
    else gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    // The precise hint drops the depths; a backend that keeps them (OpenGL) takes them after it.
    if (precise && depth[0] > 0 && depth[1] > 0 && depth[2] > 0) gr_set_depth_triangle(1, depth[0], depth[1], depth[2]);
}

// With correction on, a rectangle whose four corners all have precise positions is drawn as its
// two triangles, which can take them; the count says how often a rectangle kept its place.
static bool rect_corners_all_precise(const int* vi) {
    // Lookups go by the address of each packet word, so a packet without a source address cannot
    // qualify. Texture correction alone is enough to ask, since it too needs the quad drawn as
    // triangles.
    if (!(gte_geometry_correction_enabled() || g_gpu_settings.s_texture_correction_enabled) ||
        g_gpu.gp0_cmd_source_addr == 0xFFFFFFFFu)
        return false;
    int precise = 0;
    for (int i = 0; i < 4; i++) {
        const uint32_t w = g_gpu.gp0_cmd_buf[vi[i]];
        int rx, ry;
        parse_vertex(w, &rx, &ry);
        // Only a probe result of 2 counts as precise; any other nonzero result does not.
        precise += pgxp_probe_precise_vertex(g_gpu.gp0_cmd_source_addr + 4u * uint32_t(vi[i]), w, rx, ry) == 2;
    }
    // Quads with one to three precise corners are noted as not bypassed. Those with none are not
    // noted at all.
    if (precise == 4) pgxp_note_rect_bypass(1);
    else if (precise > 0) pgxp_note_rect_bypass(0);
    return precise == 4;
}

static void prepare_texture_triangle(int i0, int i1, int i2) {
    if (s_bank_precision.on) return;  // the trailer's weights stand
    gr_set_perspective_triangle(0, 0, 0, 0);
    // Entry 0 counts each triangle that gets here, and exactly one other entry says how it ended:
    // 1 corrected, 2 setting off, 3 no source address, 4 no usable depth.
    g_gpu_counts.s_texcorr[0]++;
    if (!g_gpu_settings.s_texture_correction_enabled) {
        g_gpu_counts.s_texcorr[2]++;
        return;
    }
    if (g_gpu.gp0_cmd_source_addr == 0xFFFFFFFFu) {
        g_gpu_counts.s_texcorr[3]++;
        return;
    }
    const int idx[3] = {i0, i1, i2};
    float inv[3];
    for (int i = 0; i < 3; i++) {
        const uint32_t w = g_gpu.gp0_cmd_buf[idx[i]];
        const uint32_t key = psx_gpu_packet_key(g_gpu.gp0_cmd_source_addr + 4u * uint32_t(idx[i]));
        int32_t x, y;
        uint32_t z = 0;
        // One corner without a depth gives up the whole triangle, as weights for only some corners
        // would bend the texture. The weights were cleared above, so it is drawn uncorrected. A
        // zero depth is refused because it is divided by below.
        if (!gte_precision_load_word(key, w, &x, &y, &z) || !z) {
            g_gpu_counts.s_texcorr[4]++;
            return;
        }
        float fz = (float)z;
        if (z == 0xFFFF) {
            const float u = pgxp_get_unclamped_depth(key, w);
            if (u > 0) fz = u;
        }
        inv[i] = 1.0f / fz;
    }
    // Scaled so that the nearest corner has weight 1: depths 100, 200 and 400 give 1, 0.5 and
    // 0.25. Only the ratios matter for perspective.
    const float m = std::max({inv[0], inv[1], inv[2]});
    if (!(m > 0)) {
        g_gpu_counts.s_texcorr[4]++;
        return;
    }
    g_gpu_counts.s_texcorr[1]++;
    gr_set_perspective_triangle(1, inv[0] / m, inv[1] / m, inv[2] / m);
}

int gp0_ws_picture_height(void) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    // A display height of zero is taken as 240 lines, so the whole-picture tests in this file do
    // not pass for any shape at all.
    return info.height ? info.height : 240;
}

// Widescreen vertex transforms of a polygon by its kind (each reports whether it applied; none
// does with widescreen off).
static void ws_polygon_vertices(uint32_t addr, bool quad, bool textured, bool shaded, int semi, uint16_t c15,
                                int* xs, int* ys) {
    // Each helper rewrites xs, and some ys, in place, and the next one works on the result, so the
    // order of calls within a branch is part of the outcome.
    if (!quad) {
        ws_auto_ui_transform_part(addr, xs, 3);
        ws_nw_hud_shift_vertices(addr, xs, 3);
    } else if (!textured && !shaded) {
        // Flat quads get neither the backdrop stretch nor the HUD shift here: gp0_polygon applies
        // both after its whole-picture test, which has to see the corners before them.
        gp0_ws_screen_mask(xs, ys, semi, c15);
        if (!ws_nw_radial_mask_transform(addr, xs, ys)) {
            ws_auto_ui_transform_quad(addr, xs, ys);
            ws_screen_transform_quad(addr, xs, ys);
        } else {
            ws_screen_transform_quad(addr, xs, ys);
        }
    } else if (!textured) {
        // For a shaded quad a radial mask excludes the other steps, while a flat one above still
        // takes the screen transform after it.
        if (!ws_nw_radial_mask_transform(addr, xs, ys)) {
            ws_screen_transform_quad(addr, xs, ys);
            ws_auto_ui_transform_quad(addr, xs, ys);
            ws_nw_backdrop_stretch_quad(addr, xs, ys);
            ws_nw_hud_shift_vertices(addr, xs, 4);
        }
    } else if (shaded) {
        ws_screen_transform_quad(addr, xs, ys);
        ws_auto_ui_transform_quad(addr, xs, ys);
        ws_nw_hud_shift_vertices(addr, xs, 4);
    } else {
        int anchor;
        if (ws_tagged_anchor(addr, &anchor) && g_ws_params.ws_xden) {
            const int num = g_ws_params.ws_xnum, den = g_ws_params.ws_xden;
            for (int i = 0; i < 4; i++) {
                // Scales the distance from the anchor, not the coordinate, so the anchor itself
                // stays put. With anchor 160 and a scale of 3/4, x 200 becomes 190 and x 120
                // becomes 130. The test above keeps the divisor from being zero.
                const long long p = (long long)(xs[i] - anchor) * num;
                xs[i] = anchor + (int)(p >= 0 ? (p + den / 2) / den : (p - den / 2) / den);
            }
        }
        ws_auto_ui_transform_quad(addr, xs, ys);
        ws_nw_backdrop_stretch_quad(addr, xs, ys);
        ws_nw_hud_shift_vertices(addr, xs, 4);
    }
}

// A mono quad whose corners make an upright rectangle: the rectangle, so that a blended one does
// not blend the shared diagonal twice. False: not such a quad.
static bool mono_quad_as_rect(const int* xs, const int* ys, int* x, int* y, int* w, int* h) {
    int minx = xs[0], maxx = xs[0], miny = ys[0], maxy = ys[0];
    for (int i = 1; i < 4; i++) {
        if (xs[i] < minx) minx = xs[i];
        if (xs[i] > maxx) maxx = xs[i];
        if (ys[i] < miny) miny = ys[i];
        if (ys[i] > maxy) maxy = ys[i];
    }
    bool corners = true;
    int seen = 0;
    for (int i = 0; i < 4; i++) {
        // Each corner must lie on an extreme in both directions, which rules out any slanted edge.
        if ((xs[i] != minx && xs[i] != maxx) || (ys[i] != miny && ys[i] != maxy)) corners = false;
        // Each corner sets one of four bits, chosen by right edge and bottom edge. All four must
        // be set, so a quad with two corners in the same place is turned down.
        seen |= 1 << ((xs[i] == maxx ? 1 : 0) | (ys[i] == maxy ? 2 : 0));
    }
    // The far corner is exclusive in the result: corners at 10 and 26 give a width of 16.
    if (!(corners && seen == 0xF && maxx > minx && maxy > miny)) return false;
    *x = minx, *y = miny, *w = maxx - minx, *h = maxy - miny;
    return true;
}

// Decodes the packet, rejects oversize halves, applies the widescreen steps, then the draw offset,
// then the draw-area test. What is left goes out as one rectangle where that gives the same
// picture, otherwise as one or two triangles with their precision hints. Later steps depend on
// this order, as the arrays are changed in place.
static void gp0_polygon(uint8_t op) {
    const uint32_t w0 = g_gpu.gp0_cmd_buf[0];
    const bool textured = op & 0x04, quad = op & 0x08, shaded = op & 0x10;
    const int semi = (w0 >> 25) & 1, raw = (w0 >> 24) & 1;
    const int n = quad ? 4 : 3;
    // Words per vertex: 1 flat, 2 textured or shaded, 3 for both. A shaded textured quad thus has
    // its vertices in words 1, 4, 7 and 10, and each texture word right after its vertex.
    const int stride = 1 + (textured ? 1 : 0) + (shaded ? 1 : 0);
    // A nonzero return ends the command here, before the texture page is taken or any size is
    // checked.
    if (textured && native_wide_projective_draw(g_gpu.gp0_cmd_source_addr, g_gpu.gp0_cmd_buf, g_gpu.gp0_words_needed))
        return;

    int xs[4], ys[4], vi[4], us[4] = {0}, vs[4] = {0};
    uint32_t c24[4];
    uint16_t c15[4];
    for (int i = 0; i < n; i++) {
        vi[i] = 1 + i * stride;
        parse_vertex(g_gpu.gp0_cmd_buf[vi[i]], &xs[i], &ys[i]);
        // The first colour shares the command word. Each later one sits just before its own
        // vertex, and flat polygons use the first throughout.
        c24[i] = (shaded && i > 0) ? g_gpu.gp0_cmd_buf[vi[i] - 1] & 0xFFFFFF : w0 & 0xFFFFFF;
        c15[i] = gp0_bgr555(c24[i]);
        if (textured) {
            us[i] = g_gpu.gp0_cmd_buf[vi[i] + 1] & 0xFF;
            vs[i] = (g_gpu.gp0_cmd_buf[vi[i] + 1] >> 8) & 0xFF;
        }
    }
    int clut_x = 0, clut_y = 0, page = 0;
    if (textured) {
        // The palette position rides in the upper half of the first corner's texture word, the
        // page in that of the second. A palette value of 0x7812 means x 288, y 480.
        uint32_t clut = g_gpu.gp0_cmd_buf[vi[0] + 1] >> 16;
        uint32_t tp = g_gpu.gp0_cmd_buf[vi[1] + 1] >> 16;
        clut_x = (clut & 0x3F) * 16;
        clut_y = (clut >> 6) & 0x1FF;
        // The same call that E1 makes. It comes before the size rejection, so a polygon that is
        // then dropped has still passed its page on to the drawing state.
        gpu_ws_take_texpage(tp);
        page = tp & 0x1FF;
    }
    const int rej0 = gpu_triangle_rejected(xs, ys, 0, 1, 2);
    // Halves are judged separately and the loop at the end skips a rejected one. For a plain
    // triangle the missing half counts as rejected, so the test below works for both kinds.
    const int rej1 = quad ? gpu_triangle_rejected(xs, ys, 2, 1, 3) : 1;
    if (rej0 && rej1) return;

    const uint32_t addr = g_gpu.gp0_cmd_source_addr;
    ws_polygon_vertices(addr, quad, textured, shaded, semi, c15[0], xs, ys);

    // Mono quad covering the whole picture: one rectangle, exempt from the draw-area test.
    if (op >= 0x28 && op <= 0x2B && xs[0] == xs[2] && xs[1] == xs[3] && ys[0] == ys[1] &&
        ys[2] == ys[3] && xs[0] < xs[1] && ys[0] < ys[2] && xs[0] <= 0 && ys[0] <= 0 &&
        xs[1] >= ws_disp_w() && ys[2] >= gp0_ws_picture_height()) {
        // Texture state is not touched because the rectangle is flat. The widths are plain
        // differences, since the condition has already put the corners in order.
        gr_set_semi_transparency(semi, g_gpu.semi_transparency);
        gr_draw_flat_rect(xs[0] + g_gpu.draw_offset_x, ys[0] + g_gpu.draw_offset_y, xs[1] - xs[0], ys[2] - ys[0],
                          c15[0]);
        return;
    }

    if (op >= 0x28 && op <= 0x2B) {
        // Not the whole-picture rectangle: the remaining mono-quad steps.
        ws_nw_backdrop_stretch_quad(addr, xs, ys);
        ws_nw_hud_shift_vertices(addr, xs, 4);
    }
    // The draw offset is added last, so the widescreen steps and the whole-picture test work in
    // the coordinates of the packet.
    for (int i = 0; i < n; i++) {
        xs[i] += g_gpu.draw_offset_x;
        ys[i] += g_gpu.draw_offset_y;
    }
    if (draw_area_out_bbox(xs, ys, n)) return;

    if (textured) setup_textured_draw(w0, semi, raw);
    else
        gr_set_semi_transparency(semi, g_gpu.semi_transparency);

    // Blending both halves would blend the shared diagonal twice.
    int rx, ry, rw, rh;
    // Only blended quads leave here. Painting the diagonal twice in one opaque colour changes
    // nothing, so the others go on as triangles and can take precise positions.
    if (op >= 0x28 && op <= 0x2B && semi && mono_quad_as_rect(xs, ys, &rx, &ry, &rw, &rh)) {
        gr_draw_flat_rect(rx, ry, rw, rh, c15[0]);
        return;
    }
    // An upright textured quad one texel a pixel (forwards or mirrored) is drawn as the rectangle
    // it is: the console's two triangles step their texels by exactly one there, so the pictures
    // agree. Scaled ones keep the triangles, whose truncated gradients step texels where a
    // rectangle's exact division does not. Not when the draw mode dithers a modulated one:
    // rectangles never dither, the quad's two triangles do.
    const bool dithers = g_gpu.dither_enabled && !raw;
    if (op >= 0x2C && op <= 0x2F && !dithers && ys[0] == ys[1] && ys[2] == ys[3] && xs[0] == xs[2] &&
        xs[1] == xs[3] && us[0] == us[2] && us[1] == us[3] && vs[0] == vs[1] && vs[2] == vs[3]) {
        int w = xs[1] - xs[0], h = ys[2] - ys[0];
        if (w < 0) w = -w;
        if (h < 0) h = -h;
        // Index of the corner at the left and at the top, whichever way round the quad was sent;
        // flipping the bit gives the opposite side. A quad sent from x 40 to x 8 has its left edge
        // at corner 1, and u_start is read there.
        const int left = xs[0] < xs[1] ? 0 : 1, top = ys[0] < ys[2] ? 0 : 2;
        const int u_start = us[left], u_end = us[left ^ 1];
        const int v_start = vs[top], v_end = vs[top ^ 2];
        const int du = u_end - u_start, dv = v_end - v_start;
        // The texel span must equal the pixel span in both directions, with either sign. The
        // precision probe stands last because it also updates the bypass statistics, which should
        // count only quads that would otherwise become rectangles.
        if (w > 0 && h > 0 && (du == w || du == -w) && (dv == h || dv == -h) && !rect_corners_all_precise(vi)) {
            const int x = xs[left], y = ys[top];
            if (du == w && dv == h)
                gr_draw_textured_rect(x, y, w, h, u_start, v_start, clut_x, clut_y, page);
            else
                gr_draw_textured_rect_scaled(x, y, w, h, u_start, v_start, u_end, v_end, clut_x, clut_y, page);
            return;
        }
    }

    // Both halves share the edge between corners 1 and 2. The index order matches the two
    // rejection tests above, so rej0 and rej1 belong to the right half.
    const int tris[2][3] = {{0, 1, 2}, {2, 1, 3}};
    for (int t = 0; t < (quad ? 2 : 1); t++) {
        if (t == 0 ? rej0 : rej1) continue;
        const int a = tris[t][0], b = tris[t][1], c = tris[t][2];
        int txs[3] = {xs[a], xs[b], xs[c]}, tys[3] = {ys[a], ys[b], ys[c]};
        // Hints apply to the next triangle and are set anew for each half. The precise hint comes
        // first because it also clears the perspective weights that the texture hint then sets.
        prepare_precise_triangle(vi[a], vi[b], vi[c], txs, tys);
        if (textured) prepare_texture_triangle(vi[a], vi[b], vi[c]);
        if (!textured && !shaded) {
            gr_draw_flat_triangle(xs[a], ys[a], xs[b], ys[b], xs[c], ys[c], c15[0]);
        } else if (!textured) {
            gr_draw_gouraud_triangle24(xs[a], ys[a], c24[a], xs[b], ys[b], c24[b], xs[c], ys[c], c24[c]);
        } else if (!shaded) {
            gr_draw_textured_triangle(xs[a], ys[a], us[a], vs[a], xs[b], ys[b], us[b], vs[b], xs[c],
                                      ys[c], us[c], vs[c], clut_x, clut_y, page);
        } else {
            gr_draw_shaded_textured_triangle(xs[a], ys[a], us[a], vs[a], c24[a], xs[b], ys[b], us[b],
                                             vs[b], c24[b], xs[c], ys[c], us[c], vs[c], c24[c],
                                             clut_x, clut_y, page, raw);
        }
    }
    if (op >= 0x38 && op <= 0x3B) gpu_diag_sq_capture(xs, ys, c24);
}

static void gp0_line(uint8_t op) {
    const uint32_t w0 = g_gpu.gp0_cmd_buf[0];
    // A shaded line carries vertex, colour, vertex after the command word, so its second end is in
    // word 3. A flat one has it in word 2.
    const bool shaded = op >= 0x50;
    int x0, y0, x1, y1;
    parse_vertex(g_gpu.gp0_cmd_buf[1], &x0, &y0);
    parse_vertex(g_gpu.gp0_cmd_buf[shaded ? 3 : 2], &x1, &y1);
    const uint32_t c24_0 = w0 & 0xFFFFFF, c24_1 = shaded ? g_gpu.gp0_cmd_buf[2] & 0xFFFFFF : c24_0;
    const uint16_t c0 = gp0_bgr555(c24_0);
    // Checked on the packet's coordinates, before shift and offset, with the same limits as for
    // polygons: a length of 1023 by 511 is drawn, one more is dropped.
    if ((x1 > x0 ? x1 - x0 : x0 - x1) > 1023 || (y1 > y0 ? y1 - y0 : y0 - y1) > 511) return;
    if (!shaded && x0 == x1 && ws_local_viewport_divider(x0, y0, x1, y1)) {
        // The divider is drawn with the wide target switched off and without blending, whatever
        // the packet says. The sync afterwards puts the wide target back, and leaving it out would
        // affect the draws that follow.
        gr_wide_disable_target();
        gr_set_semi_transparency(0, g_gpu.semi_transparency);
        gr_draw_line(x0 + g_gpu.draw_offset_x, y0 + g_gpu.draw_offset_y, x1 + g_gpu.draw_offset_x,
                     y1 + g_gpu.draw_offset_y, c0);
        ws_nw_sync_target();
        return;
    }
    int lx[2] = {x0, x1};
    ws_nw_hud_shift_vertices(g_gpu.gp0_cmd_source_addr, lx, 2);
    x0 = lx[0];
    x1 = lx[1];
    x0 += g_gpu.draw_offset_x;
    x1 += g_gpu.draw_offset_x;
    y0 += g_gpu.draw_offset_y;
    y1 += g_gpu.draw_offset_y;
    int left, right;
    draw_area_host_x_bounds(&left, &right);
    // The ends are inclusive, so a line of a single pixel on the edge of the draw area is kept.
    if ((x0 > x1 ? x0 : x1) < left || right < (x0 < x1 ? x0 : x1) || (y0 > y1 ? y0 : y1) < g_gpu.draw_area_top ||
        g_gpu.draw_area_bottom < (y0 < y1 ? y0 : y1))
        return;
    gr_set_semi_transparency((w0 >> 25) & 1, g_gpu.semi_transparency);
    if (shaded) gr_draw_shaded_line24(x0, y0, c24_0, x1, y1, c24_1);
    else gr_draw_line(x0, y0, x1, y1, c0);
}

// A textured rectangle drawn dw x dh from a texture span of tw x th texels at (u, v). With the E1
// flip bits the texels run backwards: columns from u with bit 0 set, rows from v, as the console
// steps them; the scaled form with its end before its start draws exactly that.
static void gp0_textured_rect(int x, int y, int dw, int dh, int u, int v, int tw, int th, int clut_x, int clut_y,
                              int page) {
    if (!g_gpu.texrect_flip_x && !g_gpu.texrect_flip_y && dw == tw && dh == th) {
        gr_draw_textured_rect(x, y, dw, dh, u, v, clut_x, clut_y, page);
        return;
    }
    // Setting bit 0 makes the backward run start on an odd column: u 16 with 16 texels starts at
    // 17 and ends before 1. Rows have no such step and start at v itself.
    const int us = g_gpu.texrect_flip_x ? (u | 1) : u, ue = g_gpu.texrect_flip_x ? us - tw : us + tw;
    const int ve = g_gpu.texrect_flip_y ? v - th : v + th;
    gr_draw_textured_rect_scaled(x, y, dw, dh, us, v, ue, ve, clut_x, clut_y, page);
}

static void gp0_rect(uint8_t op) {
    const uint32_t w0 = g_gpu.gp0_cmd_buf[0];
    const int semi = (w0 >> 25) & 1, raw = (w0 >> 24) & 1;
    const bool textured = op & 0x04;
    const uint16_t c15 = gp0_bgr555(w0);
    int vx, vy;
    parse_vertex(g_gpu.gp0_cmd_buf[1], &vx, &vy);
    // A rectangle packet has no page word, so the page is put together from the current drawing
    // state in the bit layout a polygon's page has.
    const int page = g_gpu.texpage_x | g_gpu.texpage_y << 4 | g_gpu.semi_transparency << 5 | g_gpu.texpage_colors << 7;
    int u = 0, v = 0, clut_x = 0, clut_y = 0;
    if (textured) {
        u = g_gpu.gp0_cmd_buf[2] & 0xFF;
        v = (g_gpu.gp0_cmd_buf[2] >> 8) & 0xFF;
        clut_x = ((g_gpu.gp0_cmd_buf[2] >> 16) & 0x3F) * 16;
        clut_y = (g_gpu.gp0_cmd_buf[2] >> 22) & 0x1FF;
    }
    // Bits 3 and 4 of the opcode give the size: 0 for a size word in the packet, 1 for 1x1, 2 for
    // 8x8, 3 for 16x16.
    const int size_code = (op >> 3) & 3;
    if (size_code == 0) {
        uint32_t sz = g_gpu.gp0_cmd_buf[textured ? 3 : 2];
        int w, h;
        if (!textured) {
            // A flat rectangle is clamped while a textured one is masked: a width of 1024 becomes
            // 1023 here but 0 below, and is then dropped as empty.
            w = sz & 0xFFFF;
            if (w >= 1024) w = 1023;
            h = sz >> 16;
            if (h > 511) h = 511;
        } else {
            w = sz & 0x3FF;
            h = (sz >> 16) & 0x1FF;
        }
        const uint32_t addr = g_gpu.gp0_cmd_source_addr;
        int rx = vx, ry = vy, rw = w, rh = h;
        const int nominal_w = w;
        // Keeps the values as the packet gave them; rx, ry, rw and rh are the ones the widescreen
        // steps may change.
        const GpuWsRect rect = {vx, vy, w, h, u, v, clut_x, clut_y, page, semi, raw, w0};
        if (textured) {
            gp0_ws_reveal_clear(vy, h);
            // A strip that this call has dealt with is finished; nothing below may draw it again.
            if (gp0_ws_tiled_strip(&rect)) return;
        }
        if (!textured) {
            if (ws_local_viewport_divider(vx, vy, vx, vy + h - 1)) {
                gr_wide_disable_target();
                gr_set_semi_transparency(0, g_gpu.semi_transparency);
                gr_draw_flat_rect(vx + g_gpu.draw_offset_x, vy + g_gpu.draw_offset_y, w, h, c15);
                ws_nw_sync_target();
                return;
            }
            // A flat rectangle that covers the whole picture, such as a fade, is widened over both
            // side margins: x 0 and width 320 with margin 53 become -53 and 426.
            if (gp0_ws_native_wide_active() && rx <= ws_disp_x() && rx + rw >= ws_disp_x() + ws_disp_w() && ry <= 0 &&
                ry + rh >= gp0_ws_picture_height()) {
                rx -= ws_nw_offset();
                rw += 2 * ws_nw_offset();
            }
        }
        if (rw && g_ws_params.ws_xnum != g_ws_params.ws_xden && g_ws_params.ws_xden && !gpu_ws_present_native_43()) {
            int anchor = 0, tile_w = 0, tex_w = 0;
            // Tagged rectangles are scaled about their anchor. Those without a tag go to the
            // automatic UI transform, and only when that does not apply are textured ones squashed
            // as HUD parts.
            if (!textured ? ws_screen_tag(addr, &anchor, &tile_w, &tex_w) : ws_tagged_anchor(addr, &anchor)) {
                rx = anchor + ws_nearest_div((long long)(rx - anchor) * g_ws_params.ws_xnum, g_ws_params.ws_xden);
                const int sw = (int)(((long long)rw * g_ws_params.ws_xnum + g_ws_params.ws_xden / 2) / g_ws_params.ws_xden);
                // Keeps a narrow rectangle from vanishing: width 1 at a scale of 1/3 rounds to 0
                // and is raised to 1.
                rw = sw > 1 ? sw : 1;
            } else if (!ws_auto_ui_transform_rect(addr, &rx, &ry, &rw, &rh) && textured) {
                gp0_ws_hud_squash(&rx, &rw);
            }
        }
        // The HUD shift is worked out from the scaled place and width, so it must follow the
        // scaling above.
        const int x = rx + ws_nw_hud_shift(rx, rw) + g_gpu.draw_offset_x, y = ry + g_gpu.draw_offset_y;
        if (draw_area_out_rect(x, y, rw, rh)) return;
        if (textured) {
            gr_set_color_modulation(w0 & 0xFF, (w0 >> 8) & 0xFF, (w0 >> 16) & 0xFF, raw);
            gr_set_semi_transparency(semi, g_gpu.semi_transparency);
            // The texture span stays the packet's width even when the rectangle was narrowed. With
            // the width unchanged the rows follow rh, one texel a line; otherwise all h rows are
            // fitted into rh.
            gp0_textured_rect(x, y, rw, rh, u, v, w, rw == nominal_w ? rh : h, clut_x, clut_y, page);
            ws_repeat_textured_rect_reveal(x, y, rw, rh, u, v, clut_x, clut_y);
            gp0_ws_feedback_copy(&rect, x, y, rw);
        } else {
            gr_set_semi_transparency(semi, g_gpu.semi_transparency);
            gr_draw_flat_rect(x, y, rw, rh, c15);
        }
        return;
    }
    const int nominal = size_code == 1 ? 1 : (size_code == 2 ? 8 : 16);
    if (op >= 0x7C && g_ws_params.g_bg2d_host_size) {
        // Arena tiles keep their authored place and size.
        const GpuWsRect rect = {vx, vy, 16, 16, u, v, clut_x, clut_y, page, semi, raw, w0};
        const int x = vx + g_gpu.draw_offset_x, y = vy + g_gpu.draw_offset_y;
        if (ws_bg2d_host_packet(g_gpu.gp0_cmd_source_addr)) {
            if (draw_area_out_rect(x, y, 16, 16)) return;
            gr_set_color_modulation(w0 & 0xFF, (w0 >> 8) & 0xFF, (w0 >> 16) & 0xFF, raw);
            gr_set_semi_transparency(semi, g_gpu.semi_transparency);
            gp0_ws_arena_sprite(x, y, &rect);
            return;
        }
    }
    int h = nominal;
    // The helper may move vx and change h through its pointers. A width of 0 means it has none to
    // give, and the nominal size is used.
    int w = ws_sprt_fixed_transform(g_gpu.gp0_cmd_source_addr, &vx, vy, nominal, &h);
    if (w == 0) w = nominal;
    const int x = vx + ws_nw_hud_shift(vx, w) + g_gpu.draw_offset_x, y = vy + g_gpu.draw_offset_y;
    int left, right;
    draw_area_host_x_bounds(&left, &right);
    // The two low bits, blend and raw, are masked off, so each case stands for four opcodes.
    switch (op & ~3) {
    case 0x68:
        // A single pixel is tested directly against the inclusive bounds.
        if (x < left || x > right || y < g_gpu.draw_area_top || y > g_gpu.draw_area_bottom) return;
        gr_set_semi_transparency(semi, g_gpu.semi_transparency);
        gr_draw_flat_rect(x, y, 1, 1, c15);
        return;
    case 0x6C:
        gr_set_color_modulation(w0 & 0xFF, (w0 >> 8) & 0xFF, (w0 >> 16) & 0xFF, raw);
        gr_set_semi_transparency(semi, g_gpu.semi_transparency);
        gp0_textured_rect(x, y, 1, 1, u, v, 1, 1, clut_x, clut_y, page);
        return;
    case 0x70:
        if (draw_area_out_rect(x, y, w, h)) return;
        gr_set_semi_transparency(semi, g_gpu.semi_transparency);
        gr_draw_flat_rect(x, y, w, h, c15);
        return;
    case 0x78:
        gr_set_semi_transparency(semi, g_gpu.semi_transparency);
        gr_draw_flat_rect(x, y, w, h, c15);
        return;
    default:  // 74-77 and 7C-7F
        if (draw_area_out_rect(x, y, w, h)) return;
        gr_set_color_modulation(w0 & 0xFF, (w0 >> 8) & 0xFF, (w0 >> 16) & 0xFF, raw);
        gr_set_semi_transparency(semi, g_gpu.semi_transparency);
        // Size on screen may have been changed by widescreen, but the texels are always the
        // nominal 8 or 16 square.
        gp0_textured_rect(x, y, w, h, u, v, nominal, nominal, clut_x, clut_y, page);
        return;
    }
}

static void gp0_environment(uint8_t op) {
    const uint32_t w = g_gpu.gp0_cmd_buf[0];
    switch (op) {
    case 0xE1:
        gpu_ws_take_texpage(w);
        // Bits above the page: dithering, drawing to the displayed area, and the two flips that
        // gp0_textured_rect reads for later rectangles.
        g_gpu.dither_enabled = (w >> 9) & 1;
        gr_set_dither(g_gpu.dither_enabled);
        g_gpu.draw_to_display = (w >> 10) & 1;
        g_gpu.texrect_flip_x = (w >> 12) & 1;
        g_gpu.texrect_flip_y = (w >> 13) & 1;
        return;
    case 0xE2:
        g_gpu.texture_window_value = w & 0xFFFFF;
        gr_set_texture_window(g_gpu.texture_window_value);
        return;
    case 0xE3:
        g_gpu.draw_area_left = w & 0x3FF;
        g_gpu.draw_area_top = (w >> 10) & 0x3FF;
        split_trace_note_draw_area();
        // The two corners arrive in separate commands, so between E3 and E4 the backend holds one
        // new corner and one old one. The wide target is synchronised after each, once the backend
        // has the new area.
        gr_set_draw_area(g_gpu.draw_area_left, g_gpu.draw_area_top, g_gpu.draw_area_right, g_gpu.draw_area_bottom);
        ws_nw_sync_target();
        gpu_timeline_note(GPU_TIMELINE_DRAW_AREA, g_gpu.draw_area_left, g_gpu.draw_area_top);
        return;
    case 0xE4:
        g_gpu.draw_area_right = w & 0x3FF;
        g_gpu.draw_area_bottom = (w >> 10) & 0x3FF;
        split_trace_note_draw_area();
        gr_set_draw_area(g_gpu.draw_area_left, g_gpu.draw_area_top, g_gpu.draw_area_right, g_gpu.draw_area_bottom);
        ws_nw_sync_target();
        return;
    case 0xE5:
        // Moves bit 10 to the top and back to extend the sign of the 11-bit offset: 0x7FF gives -1
        // and 0x400 gives -1024. For y, the next 11 bits are brought down first.
        g_gpu.draw_offset_x = ((int32_t)(w << 21)) >> 21;
        g_gpu.draw_offset_y = ((int32_t)((w >> 11) << 21)) >> 21;
        if (g_gpu.draw_offset_y < g_gpu_counts.g_doff_min_this) g_gpu_counts.g_doff_min_this = g_gpu.draw_offset_y;
        if (g_gpu.draw_offset_y > g_gpu_counts.g_doff_max_this) g_gpu_counts.g_doff_max_this = g_gpu.draw_offset_y;
        g_gpu_counts.g_doff_cnt_this++;
        gr_set_draw_offset(g_gpu.draw_offset_x, g_gpu.draw_offset_y);
        return;
    case 0xE6:
        g_gpu.set_mask_bit = w & 1;
        g_gpu.check_mask_bit = (w >> 1) & 1;
        gr_set_mask_bits(g_gpu.set_mask_bit, g_gpu.check_mask_bit);
        return;
    // gp0_dispatch_command passes on only E1 to E6, so no other value arrives here.
    default:
        return;
    }
}

// Expects the whole command in gp0_cmd_buf, with op as its top byte. The range tests form a
// ladder: each relies on the lower opcodes having returned already, so their order must be kept.
void gp0_dispatch_command(uint8_t op) {
    const uint32_t w0 = g_gpu.gp0_cmd_buf[0];
    if (op == 0x1F || (op >= 0x48 && op <= 0x4F) || (op >= 0x58 && op <= 0x5F) || (op >= 0xF0 && op <= 0xFE))
        gpu_halt_command("GPU GP0 unimplemented command 0x%02X (word 0x%08X)", op, w0);
    // These opcodes draw nothing and change no state. 0xFF is among them, as the halt above stops
    // at 0xFE.
    if (op < 0x02 || (op >= 0x03 && op <= 0x1E) || op == 0xE0 || op >= 0xE7) return;
    if (op == 0x02) {
        const uint32_t pos = g_gpu.gp0_cmd_buf[1], size = g_gpu.gp0_cmd_buf[2];
        // Fills work in steps of 16 pixels: x is rounded down and the width up, so x 0x3F5 becomes
        // 0x3F0 and width 17 becomes 32. A size of zero stays zero, unlike in the copies and
        // transfers below.
        const int x = pos & 0x3F0, y = (pos >> 16) & 0x1FF;
        const int w = ((size & 0x3FF) + 15) & ~0xF, h = (size >> 16) & 0x1FF;
        gr_fill_rect(x, y, w, h, gp0_bgr555(w0));
        gpu_timeline_note(GPU_TIMELINE_FILL, pos & 0x1FF03F0, (uint32_t)w | (size & 0x1FF0000));
        if (g_ws_params.ws_mode == 2 && !gpu_ws_present_native_43()) {
            bool listed = false;
            for (int i = 0; i < g_gpu_scratch.ws_fb_n; i++) listed |= g_gpu_scratch.ws_fb_base[i] == x;
            // The wide surface gets the same clear only when the fill starts at the x of a listed
            // frame buffer. No width is passed, just the place, height and colour.
            if (listed) gr_wide_clear(x, y, h, gp0_bgr555(w0));
        }
        return;
    }
    if (op < 0x40) return gp0_polygon(op);
    if (op < 0x60) return gp0_line(op);
    if (op < 0x80) return gp0_rect(op);
    if (op < 0xA0) {
        const int sx = g_gpu.gp0_cmd_buf[1] & 0x3FF, sy = (g_gpu.gp0_cmd_buf[1] >> 16) & 0x1FF;
        const int dx = g_gpu.gp0_cmd_buf[2] & 0x3FF, dy = (g_gpu.gp0_cmd_buf[2] >> 16) & 0x1FF;
        int w = g_gpu.gp0_cmd_buf[3] & 0x3FF, h = (g_gpu.gp0_cmd_buf[3] >> 16) & 0x1FF;
        // A zero size stands for the full extent, 1024 columns or 512 lines, since the masked
        // fields cannot hold those values.
        if (!w) w = 1024;
        if (!h) h = 512;
        gr_copy_rect(sx, sy, dx, dy, w, h);
        return;
    }
    if (op < 0xE0) {
        const uint16_t x = g_gpu.gp0_cmd_buf[1] & 0x3FF, y = (g_gpu.gp0_cmd_buf[1] >> 16) & 0x1FF;
        uint16_t w = g_gpu.gp0_cmd_buf[2] & 0x3FF, h = (g_gpu.gp0_cmd_buf[2] >> 16) & 0x1FF;
        if (!w) w = 1024;
        if (!h) h = 512;
        if (op < 0xC0) {
            g_gpu.vram_write_x = x;
            g_gpu.vram_write_y = y;
            g_gpu.vram_write_w = w;
            g_gpu.vram_write_h = h;
            gr_vram_upload_begin(x, y, w, h);
            gpu_diag_a0_begin(x, y, w, h);
            g_gpu_scratch.stream.upload_history_words = 4;
            g_gpu.vram_write_col = g_gpu.vram_write_row = 0;
            // Two pixels travel in each word and an odd total is rounded up: 3 by 3 is 9 pixels,
            // so 5 words are awaited.
            g_gpu.vram_write_remaining = ((uint32_t)w * h + 1) / 2;
            g_gpu.gp0_state = 2;
        } else {
            g_gpu.vram_read_x = x;
            g_gpu.vram_read_y = y;
            g_gpu.vram_read_w = w;
            g_gpu.vram_read_h = h;
            gpu_diag_c0_begin(x, y, w, h);
            g_gpu_scratch.stream.download_history_words = 4;
            // A read leaves gp0_state alone and only raises this flag, whereas an upload changes
            // the state because its pixels arrive through GP0 itself.
            g_gpu.vram_read_active = 1;
            g_gpu.vram_read_col = g_gpu.vram_read_row = 0;
        }
        return;
    }
    gp0_environment(op);
}

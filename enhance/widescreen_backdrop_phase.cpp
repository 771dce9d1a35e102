// Backdrop classification, the coverage grid's evaluation and repeat reveals
// (widescreen_backdrop_phase.h).
#include "enhance/widescreen_backdrop_phase.h"

#include <string.h>

#include "core/psx_video_timing.h"
#include "enhance/widescreen_mode.h"
#include "enhance/widescreen_native_view.h"
#include "enhance/widescreen_tags.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_ws_hooks.h"
#include "enhance/widescreen_tags_internal.h"

namespace {

// Decides for each primitive whether it belongs to the backdrop, judges whether a frame's sprites
// leave the side areas bare, and draws the repeats of tagged strips there. The three jobs reach
// the GPU through the hook table that the attach function fills, and what they remember between
// commands is kept in this one record. Classification depends on ws_bg_phase_note being told the
// drawing opcodes, because the first shaded polygon ends the frame's backdrop phase. The debug
// gate's counters grow until the snapshot call moves them to the last-frame copies.
struct PhaseState {
    bool phase_valid = false, phase_over = false;
    uint32_t phase_frame = 0, last_3d = 0;
    int dbg_mode = 0;
    uint32_t dbg_lo = 0, dbg_hi = 0, dbg_clut = 0;
    uint32_t match_n = 0, match_tagged = 0, last_match_n = 0, last_match_tagged = 0;
    bool src_valid = false;
    uint32_t src_frame = 0, src_lo = 0, src_hi = 0;
    WsBdxResult bdx{};
};
PhaseState p;

uint32_t frame_now() { return (uint32_t)psx_video_timing_frame_count(); }
// A source of 0xFFFFFFFF means that the command has no guest address, so address and tag tests
// cannot apply to it.
bool has_source() { return gpu_ws_command_source() != 0xFFFFFFFFu; }
uint8_t opcode() { return (uint8_t)(gpu_ws_command_words()[0] >> 24); }
// Bit 2 of a polygon opcode marks texturing, so 0x2C counts and 0x28 does not. Among rectangles
// just 0x64 to 0x67 count.
bool textured() {
    const uint8_t op = opcode();
    return (op >= 0x20 && op <= 0x3F && (op & 0x04)) || (op >= 0x64 && op <= 0x67);
}
int tagged() { return gpu_ws_params()->ws_mode != 0 && has_source() && psx_ws_prim_is_tagged_impl(); }

// The frame's phase restarts at its first note or lookup.
void phase_roll() {
    if (p.phase_valid && p.phase_frame == frame_now()) return;
    p.phase_valid = true;
    p.phase_frame = frame_now();
    p.phase_over = false;
}

// Answers 1 and counts a match when the primitive meets the selected test. The tag is looked up
// only for commands with a source, so for the others t is 0: mode 4 rejects them and mode 5
// accepts them if textured.
int gate() {
    const bool tex = textured(), with_addr = p.dbg_mode && has_source();
    const int t = with_addr ? tagged() : 0;
    bool pass = false;
    switch (p.dbg_mode) {
    case 1: {
        const uint32_t a = gpu_ws_command_source() & 0x1FFFFFFFu;
        // Both ends are included, but lo must be below hi, so an empty or reversed window matches
        // nothing.
        pass = has_source() && p.dbg_lo < p.dbg_hi && a >= p.dbg_lo && a <= p.dbg_hi;
        break;
    }
    case 2:
        // In a textured primitive the upper half of word 2 is the CLUT attribute that comes with
        // the first texture coordinate.
        pass = tex && gpu_ws_command_word_count() > 2 && (gpu_ws_command_words()[2] >> 16) == (p.dbg_clut & 0xFFFF);
        break;
    case 3:
        // In a flat-shaded textured polygon the upper half of word 4 is the texture page, of which
        // nine bits are compared. A four-word textured rectangle has no such word and fails the
        // count test.
        pass = tex && gpu_ws_command_word_count() > 4 && ((gpu_ws_command_words()[4] >> 16) & 0x1FF) == (p.dbg_clut & 0x1FF);
        break;
    case 4: pass = t != 0; break;
    case 5: pass = tex && !t; break;
    case 6: pass = tex; break;
    case 7: pass = true; break;
    case 8: pass = !tex; break;
    default: return 0;
    }
    if (!pass) return 0;
    p.match_n++;
    if (t) p.match_tagged++;
    return 1;
}

// Keeps the lowest and highest source address of the current frame. The first address of a new
// frame replaces both ends, so that an old range does not widen the new one.
void note_source(uint32_t a) {
    const uint32_t f = frame_now();
    if (!p.src_valid || p.src_frame != f) {
        p.src_valid = true;
        p.src_frame = f;
        p.src_lo = p.src_hi = a;
        return;
    }
    p.src_lo = a < p.src_lo ? a : p.src_lo;
    p.src_hi = a > p.src_hi ? a : p.src_hi;
}

// A textured polygon answers 2 before the phase is considered when edge handling is on. Otherwise
// the phase decides: with the phase backdrop enabled, everything before the first shaded polygon
// is backdrop; without it, only tagged primitives in that stretch are.
int edges_and_phase() {
    if (gpu_ws_nw_textured_edges(nullptr)) {
        const uint8_t op = opcode();
        if (op >= 0x20 && op <= 0x3F && (op & 0x04)) return 2;
    }
    // Has to be worked out before phase_roll, which stamps the current frame and would make this
    // false every time.
    const bool fresh_frame = !(p.phase_valid && p.phase_frame == frame_now());
    phase_roll();
    if (gpu_ws_nw_phase_backdrop_enabled()) return fresh_frame || !p.phase_over ? 1 : 0;
    if (p.phase_over) return 0;
    return tagged();
}

int bits_in(uint32_t v) { return __builtin_popcount(v); }

}  // namespace

extern "C" {

uint32_t ws_bg_phase_note(uint8_t op) {
    phase_roll();
    // Opcodes 0x30 to 0x3F are the shaded polygons. Once one is seen the phase stays over until
    // the frame number changes.
    if (op >= 0x30 && op <= 0x3F) {
        p.phase_over = true;
        p.last_3d = frame_now();
    }
    return frame_now();
}
uint32_t ws_last_3d_stamp(void) { return p.last_3d; }

// The order matters. A background tag wins even over the debug gate; the source is noted before
// the gate, so the address range is gathered in debug modes too; and a primitive with a world role
// is refused before the phase can claim it.
int psx_ws_prim_in_backdrop_impl(void) {
    if (!has_source()) return p.dbg_mode ? gate() : edges_and_phase();
    if (ws_background_tag_hit()) return 1;
    note_source(gpu_ws_command_source());
    if (p.dbg_mode) return gate();
    const PrimitiveRole* role = ws_primitive_role();
    if (role && role->world) return 0;
    return edges_and_phase();
}

void gpu_ws_set_dbg_gate(int mode, uint32_t lo, uint32_t hi, uint32_t clut) {
    // The address bounds are reduced to physical form to match the masked source in mode 1. The
    // clut value is kept whole, because modes 2 and 3 mask it differently.
    p.dbg_mode = mode;
    p.dbg_lo = lo & 0x1FFFFFFFu;
    p.dbg_hi = hi & 0x1FFFFFFFu;
    p.dbg_clut = clut;
}
// The live counters run on across frames until this is called, so the copies describe one frame
// only if it runs once per frame.
uint32_t psx_ws_dbg_gate_frame_snapshot(void) {
    p.last_match_n = p.match_n;
    p.last_match_tagged = p.match_tagged;
    p.match_n = p.match_tagged = 0;
    return p.last_match_tagged;
}
void gpu_ws_dbg_gate_last(uint32_t* matched, uint32_t* tagged_out) {
    if (matched) *matched = p.last_match_n;
    if (tagged_out) *tagged_out = p.last_match_tagged;
}
// Gives the range of the last frame that noted a source, which may be an earlier one, or 0 and 0
// before the first. Both pointers are written without a test.
void gpu_ws_backdrop_source_range(uint32_t* lo, uint32_t* hi) {
    *lo = p.src_lo;
    *hi = p.src_hi;
}

int gpu_ws_background_requires_full_composite(void) {
    if (gpu_ws_params()->ws_mode != 2 || !ws_wider_than_43()) return 0;
    return g_ws_tag_tables.background_tags_used || gpu_ws_nw_phase_backdrop_enabled() || gpu_ws_nw_flat_backdrop_enabled();
}
int gpu_ws_background_stretch_active(void) {
    if (!g_ws_tag_tables.background_tags_used || !ws_native_wide_active()) return 0;
    const uint32_t age = frame_now() - g_ws_tag_tables.background_tag_frame;
    // Tolerates two frames without a tag: tagged in frame 100, stretching lasts through 102 and
    // ends at 103. The unsigned difference also survives a wrap of the frame counter.
    return age <= 2;
}

void ws_bdx_evaluate_impl(void) {
    WsBdx& g = *gpu_ws_backdrop_grid();
    if (!g.active || g.count < 1 || g.offset < 1 || g.disp_w < 1 || g.height < 1) return;
    const int o = g.left_start, W = g.disp_w;
    // Grid columns are 8 pixels wide from left_start. These two lines find the column edges
    // nearest to x 0 and x W: with left_start -56 and W 320 they are 7 and 47. The separate
    // branches keep the shift off negative numbers while still rounding down.
    const int gcol = o <= 3 ? (3 - o) >> 3 : -((o + 4) >> 3);
    const int fcol = W - o >= -3 ? (W - o + 3) >> 3 : -((o - W + 4) >> 3);
    const int c0 = gcol > 0 ? gcol : 0, c1 = fcol < g.columns ? fcol : g.columns;
    WsBdxResult& r = p.bdx;
    r.frame = g.frame;
    r.sprites = g.count;
    r.min_x = g.min_x;
    r.max_x = g.max_x;
    r.offset = g.offset;
    r.evaluations++;
    r.pass = 0;
    const int nb = g.bands < 32 ? g.bands : 32;
    // Shifting a 32-bit value by 32 is undefined, so a full set of bands gets its mask directly.
    const uint32_t band_mask = nb >= 32 ? 0xFFFFFFFFu : (1u << nb) - 1;
    const int centre = c1 > c0 ? c1 - c0 : 0;
    long long covered = 0;
    int per_band[32] = {};
    for (int c = c0; c < c1; c++) {
        const uint32_t m = g.mask[c] & band_mask;
        covered += bits_in(m);
        for (int b = 0; b < nb; b++) per_band[b] += (m >> b) & 1;
    }
    const long long cells = (long long)centre * nb;
    if (!cells) {
        r.qualified = r.right = r.coverage = 0;
        return;
    }
    r.coverage = (uint32_t)(100 * covered / cells);
    // The centre must be at least 90 percent covered, rounded down: of 40 columns by 30 bands,
    // 1080 cells qualify and 1079 give 89 and do not.
    if (r.coverage < 90) {
        r.qualified = r.left = r.right = 0;
        return;
    }
    r.qualified = 1;
    uint32_t full = 0;
    int full_n = 0;
    // Only bands that are nearly full in the centre are expected to continue into the sides: with
    // 40 centre columns a band needs 36. Gaps beside sparser bands are ignored.
    for (int b = 0; b < nb; b++)
        if (per_band[b] * 100 >= 90 * centre) full |= 1u << b, full_n++;
    struct Side {
        long long covered, possible;
    };
    const auto side = [&](int from, int to) {
        Side s{0, 0};
        for (int c = from; c < to; c++) s.covered += bits_in(g.mask[c] & full);
        s.possible = (long long)(to > from ? to - from : 0) * full_n;
        return s;
    };
    const Side ls = side(0, c0 < g.columns ? c0 : g.columns), rs = side(c1 > c0 ? c1 : c0, g.columns);
    // A side without any expected cells counts as fully covered, which also avoids dividing by
    // zero.
    r.left = ls.possible ? (uint32_t)(100 * ls.covered / ls.possible) : 100;
    r.right = rs.possible ? (uint32_t)(100 * rs.covered / rs.possible) : 100;
    // The art falls short on the right if neither the grid nor the furthest sprite reaches offset
    // + W, which is 373 for 53 and 320. The left side is tested against -offset in the same way.
    const int reach = o + 8 * g.columns > g.max_x ? o + 8 * g.columns : g.max_x;
    const bool right_short = reach < g.offset + W;
    const bool left_short = (g.min_x < o ? g.min_x : o) > -g.offset;
    const bool passes = right_short || left_short || ls.covered < ls.possible || rs.covered < rs.possible;
    if (!passes) return;
    r.passes++;
    r.pass = 1;
    // One pass is not enough: the gate is set by a second pass within six frames, such as frames
    // 100 and 105. Later evaluations do not clear it, so gate_frame is what tells how recent it
    // is.
    if (r.seen && g.frame - r.last_pass_frame <= 6) {
        r.gate = 1;
        r.gate_frame = g.frame;
    }
    r.seen = 1;
    r.last_pass_frame = g.frame;
}

WsBdxResult ws_bdx_result(void) { return p.bdx; }

// Finds the copies that can touch the wide surface, then clips each to both side areas. With x 0,
// w 64, period 64, left 0, W 320 and offset 53, k runs from -1 to 5 and two runs remain: x -53
// with u + 11, and x 320 with u, both 53 wide. The caller's array must hold 128 runs.
int ws_repeat_runs(int x, int w, int u, int left, int W, int offset, int P, WsRepeatRun* runs) {
    if (P < 1 || P > 4096 || x < -8192 || x > 8192 || w < 1 || w > 256 || u + w > 256 || W < 1 || W > 1024 ||
        left >= 1024 || offset < 1 || offset > 2048)
        return 0;
    // Rounds down for negative values too, where plain division would round towards zero and
    // miscount the copies.
    const auto floor_div = [](long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    const long long k0 = -floor_div((long long)x + offset + w - left - 1, P);
    const long long k1 = floor_div((long long)W + left + offset - x - 1, P);
    if (k1 - k0 + 1 > 128) return 0;
    const int sides[2][2] = {{left - offset, left}, {left + W, left + W + offset}};
    int n = 0;
    for (long long k = k0; k <= k1; k++) {
        if (k == 0) continue;
        const long long cx = x + k * P;
        for (const auto& s : sides) {
            const long long a = cx > s[0] ? cx : s[0], b = cx + w < s[1] ? cx + w : s[1];
            if (a >= b) continue;
            // Too many runs give 0 rather than a partial set, although the array has been written
            // to by then.
            if (n == 128) return 0;
            runs[n++] = WsRepeatRun{(int32_t)a, (int32_t)(u + a - cx), (int32_t)(b - a)};
        }
    }
    return n;
}

void ws_repeat_textured_rect_reveal_impl(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y) {
    if (gpu_ws_params()->ws_mode != 2 || !ws_native_wide_active() || !has_source()) return;
    int tx, o;
    if (!gp0_ws_target(&tx, &o)) return;
    const int offset = ws_nw_offset(), W = ws_disp_w();
    // The drawing area must be exactly as wide as the display, because the side areas are placed
    // from its left edge and W.
    if (offset <= 0 || gpu_draw_area().right - gpu_draw_area().left + 1 != W) return;
    const RectRepeatTag* t = ws_repeat_rect_tag();
    if (!t) return;
    WsRepeatRun runs[128];
    const int n = ws_repeat_runs(x, w, u, gpu_draw_area().left, W, offset, (int)t->period, runs);
    if (n <= 0 || y > gpu_draw_area().bottom || y + h <= gpu_draw_area().top) return;
    const WsView view = ws_view_packet_impl();
    const int shift = view.shift < 0 ? -view.shift : view.shift;
    // The limits are widened by the view's shift in either direction, and runs wholly outside them
    // are not sent to the renderer.
    const int lo = gpu_draw_area().left - offset - shift, hi = gpu_draw_area().left + W + offset + shift;
    // Packs the fields in the layout of the PlayStation texture page attribute: x from bit 0, y at
    // bit 4, semi from bit 5 and colors from bit 7.
    const int page = gpu_texpage().x | gpu_texpage().y << 4 | gpu_texpage().semi << 5 | gpu_texpage().colors << 7;
    for (int i = 0; i < n; i++)
        if (runs[i].x < hi && runs[i].x + runs[i].w > lo)
            gr_draw_textured_rect(runs[i].x, y, runs[i].w, h, runs[i].u, v, clut_x, clut_y, page);
}

}  // extern "C"

namespace {
int hook_in_backdrop() { return psx_ws_prim_in_backdrop_impl(); }
}  // namespace

extern "C" {

void ws_backdrop_phase_attach(void) {
    // Starts from the hooks already installed and replaces three of them, so hooks set by other
    // modules stay in place. Detaching works the same way.
    GpuWsHooks h = *gpu_ws_hooks_get();
    h.prim_in_backdrop = hook_in_backdrop;
    h.bdx_evaluate = ws_bdx_evaluate_impl;
    h.repeat_textured_rect_reveal = ws_repeat_textured_rect_reveal_impl;
    gpu_set_ws_hooks(&h);
}
void ws_backdrop_phase_detach(void) {
    GpuWsHooks h = *gpu_ws_hooks_get();
    h.prim_in_backdrop = nullptr;
    h.bdx_evaluate = nullptr;
    h.repeat_textured_rect_reveal = nullptr;
    gpu_set_ws_hooks(&h);
}
// Also drops the debug gate's settings and the pass history behind the coverage gate.
void ws_backdrop_phase_reset(void) { psx_record_reset(p); }

const PsxStateRecord* ws_backdrop_phase_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {PSX_STATE_RECORD("ws_backdrop_phase", p, PSX_STATE_CACHE)};
    *count = 1;
    return kRecords;
}

}  // extern "C"

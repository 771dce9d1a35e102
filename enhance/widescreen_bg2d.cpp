// Scrolling 2D background layers (widescreen_bg2d.h).
#include "enhance/widescreen_bg2d.h"
#include "enhance/widescreen_native_view_internal.h"

#include <string.h>

#include "core/memory.h"
#include "core/psx_video_timing.h"
#include "enhance/widescreen_mode.h"
#include "enhance/widescreen_mode_internal.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_ws_hooks.h"

namespace {

// Widens a game's scrolling tile layers to fill the side areas and keeps the guest's tile ring
// filled for the added columns. The game's column, start and cap values pass through small
// functions that add the sides of the layer being drawn; begin and end calls around a layer select
// which view those are. The first column query of a frame samples the view and, if enabled,
// refills the ring. Once a host arena is set, those values pass through unwidened and the refill
// stops, while packets in the arena are recognised by their marker.
constexpr uint32_t kMarkerPlain = 0x3B6A5C41u, kMarkerSigned = 0x3B6A5C42u;
// Both lie in the scratchpad and hold guest pointers, to the block map and to the tiles' cells.
// They are read afresh for each cell.
constexpr uint32_t kMapPtr = 0x1F800004u, kPixelPtr = 0x1F800008u;

// The layers' description and the refill switch: game.toml and mods at start-up, kept across a
// machine reset.
struct Bg2dSettings {
    uint32_t layer_base = 0, ring_base = 0, map_size_addr = 0, layer_stride_addr = 0;
    uint32_t ring_cols = 0, layer_count = 0, layer_struct_stride = 0, packet_cap = 0;
    int parent_links = 0;
    // The game's own column count from the latest cols call, 0 until then. The refill takes its
    // right end from it and the check its width.
    int32_t native_cols = 0;
    int freshfix = 0;
};
struct Bg2dState {
    // The layer between its begin and end calls, or -1 outside them, when the whole frame's view
    // applies.
    int ws_view_layer = -1;
    uint32_t ws_view_independent_mask = 0;
    bool step_done = false;
    uint32_t step_frame = 0, stage_frame = 0;
    bool stage_done = false;
    uint32_t refill_cols = 0, void_generation = 0;
};
Bg2dSettings g_bg2d_cfg;
Bg2dState b;

uint32_t frame_now() { return (uint32_t)psx_video_timing_frame_count(); }
bool predicate() { return s_ws_native_scene_predicate && s_ws_native_scene_predicate(); }
bool presented_43() { return gpu_ws_present_native_43() != 0; }
// Mode 2 drawn wide at a width the views serve.
bool wide_frame() { return gpu_ws_params()->ws_mode == 2 && !predicate() && !presented_43() && ws_disp_w() <= 384; }
// A host arena turns off the widening of the game's own values, so callers get them back
// unchanged.
bool widening() { return gpu_ws_params()->g_bg2d_host_size == 0 && wide_frame(); }
bool view_set() { return ws_view_configured() != 0; }
bool view_fresh() {
    return view_set() && gpu_ws_params()->ws_mode == 2 && !presented_43() && ws_disp_w() <= 384 && ws_view_sampled_recently();
}
// Rounds up to whole 16-pixel tiles for either sign: 53 gives 4 and -20 gives -1.
int32_t ceil16(int32_t v) { return v > 0 ? (v + 15) / 16 : -((-v) / 16); }
int32_t round_up16(int32_t v) { return ceil16(v) * 16; }

uint32_t record(uint32_t i) { return g_bg2d_cfg.layer_base + i * g_bg2d_cfg.layer_struct_stride; }
int16_t scroll_x(uint32_t i) { return (int16_t)psx_read_half(record(i) + 10); }
int16_t scroll_y(uint32_t i) { return (int16_t)psx_read_half(record(i) + 14); }

// Left and right of the layer being drawn, or of the whole frame.
void current_sides(int32_t* left, int32_t* right) {
    const WsView v = ws_bg2d_layer_view(b.ws_view_layer);
    *left = v.left;
    *right = v.right;
}

// Runs its work once per frame, whichever of cols or startcol comes first. The view is sampled
// before the refill, because the refill takes its width from the layer views.
void frame_step() {
    const uint32_t f = frame_now();
    if (b.step_done && b.step_frame == f) return;
    b.step_done = true;
    b.step_frame = f;
    if (!gpu_ws_params()->ws_view_manual && ws_view_enabled_impl()) ws_view_sample();
    if (!gpu_ws_params()->g_bg2d_host_size && g_bg2d_cfg.freshfix && wide_frame() && ws_nw_offset() > 0)
        psx_ws_orvel_bg_refill_all();
}

int32_t cols(int32_t count) {
    // Stored before frame_step, since the refill inside it reads the count.
    g_bg2d_cfg.native_cols = count;
    frame_step();
    if (!widening()) return count;
    int32_t left, right;
    current_sides(&left, &right);
    // A count of 21 with 53 pixels on both sides becomes 21 + 4 + 4 = 29. A negative left is
    // ignored, while a negative right takes columns away.
    return count + (left > 0 ? ceil16(left) : 0) + ceil16(right);
}
int32_t startcol(int32_t column, int32_t mask) {
    frame_step();
    int32_t left = 0, right = 0;
    if (widening()) current_sides(&left, &right);
    // The mask wraps a start that falls before column 0: column 2 less 4 is -2, which gives 62
    // under mask 0x3F.
    return (left > 0 ? column - ceil16(left) : column) & mask;
}
// Moves left by whole tiles, 64 pixels for a side of 53, so the start position stays in step with
// the column that startcol chose.
int32_t startx(int32_t x) {
    if (!widening()) return x;
    int32_t left, right;
    current_sides(&left, &right);
    return left > 0 ? x - round_up16(left) : x;
}
int32_t stream_right(int32_t x) {
    if (!widening()) return x;
    int32_t left, right;
    current_sides(&left, &right);
    return x + round_up16(right);
}
int undercap(int32_t count, int32_t cap) {
    int32_t left = 0, right = 0;
    if (widening()) current_sides(&left, &right);
    // The configured packet cap replaces the game's own only when a side is really added.
    return left > 0 || right > 0 ? count < (int32_t)g_bg2d_cfg.packet_cap : count < cap;
}

// One column of one layer as the refill and the check see it.
struct Column {
    bool clear, skip;  // x < 0: cleared; outside the layer's blocks: skipped
    uint32_t ring_col, block;
};
// Finds the ring column and map block for layer position x. With 64 ring columns, x 700 is ring
// column 43 in block 2. Bytes 77 and 78 of the layer record are its first and last block.
Column column_at(uint32_t i, int32_t sx, int32_t x) {
    Column c{};
    if (x < 0) {
        c.clear = true;
        return c;
    }
    const uint32_t first = psx_read_byte(record(i) + 77), last = psx_read_byte(record(i) + 78);
    c.ring_col = (uint32_t)(x % (int32_t)(16 * g_bg2d_cfg.ring_cols)) / 16;
    c.block = (uint32_t)x / 256;
    if (c.block < first) c.skip = true;
    else if (c.block > last) {
        // A column past the last block wraps round by one layer length, so with blocks 0 and 1,
        // block 2 reads block 0. If the scroll itself is already past the end, the column is
        // skipped instead.
        if (sx >= 0 && (uint32_t)sx / 256 > last) c.skip = true;
        else c.block -= last - first + 1;
    }
    return c;
}
// Each layer has 32 rows of ring_cols half-words, and both indices wrap. With 64 columns a layer
// takes 4096 bytes, so layer 1, row 33, column 65 is at ring_base + 4096 + 128 + 2.
uint32_t ring_cell(uint32_t i, uint32_t row, uint32_t col) {
    return g_bg2d_cfg.ring_base + i * g_bg2d_cfg.ring_cols * 64 + (row % 32) * g_bg2d_cfg.ring_cols * 2 +
           (col % g_bg2d_cfg.ring_cols) * 2;
}
void scrolls(uint32_t i, int32_t* sx, int32_t* sy) {
    *sx = scroll_x(i);
    *sy = scroll_y(i);
    const uint32_t link = psx_read_byte(record(i) + 82);
    // Byte 82 names a parent layer unless its top bit is set. Just that parent's own scroll is
    // added, not that of its parent in turn.
    if (g_bg2d_cfg.parent_links && !(link & 0x80) && link < g_bg2d_cfg.layer_count) {
        *sx += scroll_x(link);
        *sy += scroll_y(link);
    }
}
// The tile cell the ring should hold at (column, row r from y0); false without map data.
bool expected_cell(uint32_t i, const Column& c, int32_t y0, int r, uint16_t* out) {
    const uint32_t mw = psx_read_byte(g_bg2d_cfg.map_size_addr), map = psx_read_word(kMapPtr),
                   pix = psx_read_word(kPixelPtr);
    // Whether this succeeds does not depend on the row, which lets the callers test row 0 once and
    // ignore the result for the rest of the column.
    if (!mw || !map || !pix) return false;
    const uint32_t layer_size = psx_read_half(g_bg2d_cfg.layer_stride_addr);
    const uint32_t y = (uint32_t)y0 + 16u * (uint32_t)r;
    // The map gives one tile byte per 256-pixel block. A tile takes 512 bytes, 16 by 16 half-word
    // cells, so y 300 reads map row 1 and cell row 2.
    const uint32_t tile = psx_read_byte(map + mw * (y / 256) + layer_size * i + c.block);
    *out = (uint16_t)psx_read_half(pix + tile * 512 + ((y / 16) % 16) * 32 + (c.ring_col % 16) * 2);
    return true;
}
void rows_of(int32_t sy, int32_t* y0, int* rows) {
    *y0 = sy - 16;
    *rows = 18;
    // Starts one row above the scroll position, but not above the map: scroll 40 gives 18 rows
    // from 24, scroll 5 gives 17 rows from 0.
    if (*y0 < 0) {
        *y0 = 0;
        *rows = 17;
    }
}

}  // namespace

extern "C" {

void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr, uint32_t layer_stride_addr,
                           uint32_t ring_cols, uint32_t layer_count, uint32_t layer_struct_stride, uint32_t packet_cap) {
    g_bg2d_cfg.layer_base = layer_base;
    g_bg2d_cfg.ring_base = ring_base;
    g_bg2d_cfg.map_size_addr = map_size_addr;
    g_bg2d_cfg.layer_stride_addr = layer_stride_addr;
    // ring_cols divides in column_at and ring_cell, so 0 is raised to 1.
    g_bg2d_cfg.ring_cols = ring_cols ? ring_cols : 1;
    g_bg2d_cfg.layer_count = layer_count;
    g_bg2d_cfg.layer_struct_stride = layer_struct_stride;
    g_bg2d_cfg.packet_cap = packet_cap;
}
int gpu_ws_bg2d_set_parent_links(int on) { return g_bg2d_cfg.parent_links = on != 0; }

void gpu_ws_bg2d_set_host_arena(uint32_t addr, uint32_t size) {
    const uint32_t phys = addr & 0x1FFFFFFFu;
    // The arena must start on a 32-byte boundary and hold at least one 32-byte packet. A refused
    // one clears base and size, which turns an earlier arena off as well.
    const bool refused = size < 32 || (phys & 31);
    GpuWsParams p = *gpu_ws_params();
    p.g_bg2d_host_base = refused ? 0 : phys;
    p.g_bg2d_host_size = refused ? 0 : size;
    gpu_ws_set_params(&p);
}

// Maps a command address to the start of its arena packet, or gives 0. The command follows a
// 4-byte tag, so with base 0x1000 a command at 0x1024 belongs to the packet at 0x1020. The marker
// is the packet's last word, compared without its top bit.
uint32_t ws_bg2d_host_packet_impl(uint32_t cmd) {
    if (!gpu_ws_params()->g_bg2d_host_size) return 0;
    const uint32_t s = cmd & 0x1FFFFFFFu, base = gpu_ws_params()->g_bg2d_host_base;
    if (s < base + 4) return 0;
    const uint32_t d = s - 4 - base;
    if (d % 32 || d > gpu_ws_params()->g_bg2d_host_size - 32) return 0;
    const uint32_t marker = psx_read_word(s + 24) & 0x7FFFFFFFu;
    return marker == kMarkerPlain || marker == kMarkerSigned ? s - 4 : 0;
}

// Without a fresh sample both sides get the configured offset. Otherwise the frame's view applies,
// and just a layer marked independent and without a parent gets its own, fitted to the extent of
// its blocks.
WsView ws_bg2d_layer_view(int k) {
    const int off = ws_nw_offset();
    WsView v{off, off, 0, 0, 0};
    if (!view_fresh()) return v;
    v = ws_view_current_impl();
    if (k < 0 || k > 7 || !(b.ws_view_independent_mask & (1u << k)) || !g_bg2d_cfg.layer_struct_stride) return v;
    const uint32_t rec = record((uint32_t)k);
    if (!(psx_read_byte(rec + 82) & 0x80)) return v;
    const int h = scroll_x((uint32_t)k), first = (int)psx_read_byte(rec + 77), last = (int)psx_read_byte(rec + 78);
    const int lo = first * 256, hi = (last + 1) * 256, o = ws_disp_w(), t = o + 2 * off;
    if (hi - lo < t) {
        if (gpu_ws_params()->g_bg2d_host_size && first < last + 1) {
            // The layer is narrower than the wide picture, so the missing width becomes padding,
            // with an odd pixel going to the right. A 256-pixel layer in a 426-pixel picture gets
            // 85 on each side.
            const int missing = t - (hi - lo);
            v.pad_left = missing >> 1;
            v.pad_right = missing - v.pad_left;
            v.left = h > lo ? h - lo : 0;
            v.right = h + o < hi ? hi - h - o : 0;
            v.shift = v.pad_left + (h - lo) - off;
        }
    } else if (h >= lo && h + o <= hi) {
        // Shifts the view so that it does not show anything beyond the layer's ends, while the two
        // sides still add up to 2 * off. With offset 53, display 320 and a layer from 0 to 1024,
        // scroll 20 gives left 20 and right 86, and scroll 704 gives left 106 and right 0.
        const int a = h - lo < v.shift + off ? h - lo : v.shift + off, c = t - (hi - h);
        v.left = a > c ? a : c;
        v.right = 2 * off - v.left;
        v.shift = v.left - off;
    }
    return v;
}

int ws_bg2d_view_layer(void) { return b.ws_view_layer; }

int gpu_ws_bg2d_begin_view_layer(int index, uint32_t packet, uint32_t independent_mask) {
    // Layer 0 marks a new pass over the layers. This comes before the checks below, so the
    // generation also advances when no view is opened.
    if (gpu_ws_params()->g_bg2d_host_size && index == 0) {
        if (!gpu_ws_params()->ws_view_manual && ws_view_enabled_impl()) ws_view_sample();
        gpu_ws_set_bg2d_generation(gpu_ws_bg2d_generation() + 1);
    }
    if (!view_set()) return 0;
    if (!wide_frame() || index < 0 || index > 7) return 0;
    b.ws_view_layer = index;
    b.ws_view_independent_mask = independent_mask;
    WsViewLayer& l = ws_view_layers[index];
    // The packet range starts out empty, and the end call moves its far end.
    l.begin = l.end = packet & 0x1FFFFFFFu;
    l.frame = frame_now();
    return 1;
}

void gpu_ws_bg2d_end_view_layer(int index, uint32_t packet) {
    if (!view_set() || !wide_frame() || index < 0 || index > 7) return;
    WsViewLayer& l = ws_view_layers[index];
    l.end = packet & 0x1FFFFFFFu;
    // Computed before the current layer is cleared, from the independent mask that the begin call
    // stored.
    l.view = ws_bg2d_layer_view(index);
    l.valid = 1;
    b.ws_view_layer = -1;
}

int gpu_ws_bg2d_get_view(int index, WsView* out) {
    if (!out || !view_set() || !wide_frame() || index < 0 || index > 7) return 0;
    *out = ws_bg2d_layer_view(index);
    // The display width doubles as the success value. When the result is 0 because a check failed,
    // out has not been written.
    return ws_disp_w();
}

int32_t psx_ws_bg2d_cols(int32_t count) { return cols(count); }
int32_t psx_ws_bg2d_startcol(int32_t column, int32_t mask) { return startcol(column, mask); }
int32_t psx_ws_bg2d_startx(int32_t x) { return startx(x); }
int32_t psx_ws_bg2d_stream_left(int32_t x) { return startx(x); }
int32_t psx_ws_bg2d_stream_right(int32_t x) { return stream_right(x); }
int psx_ws_bg2d_undercap(int32_t count, int32_t cap) { return undercap(count, cap); }
int32_t psx_ws_orvel_bg_cols(int32_t count) { return cols(count); }
// These variants serve a ring of 64 columns, hence the fixed mask.
int32_t psx_ws_orvel_bg_startcol(int32_t column) { return startcol(column, 0x3F); }
int32_t psx_ws_orvel_bg_startx(int32_t x) { return startx(x); }
int32_t psx_ws_orvel_bg_stream_left(int32_t x) { return startx(x); }
int32_t psx_ws_orvel_bg_stream_right(int32_t x) { return stream_right(x); }
int psx_ws_orvel_bg_undercap(int32_t count) { return undercap(count, 1000); }
uint32_t psx_ws_orvel_bg_bufbase(uint32_t base) { return base; }

void psx_ws_orvel_bg_stage_init(void) {
    if (!gpu_ws_params()->ws_clear_reveal || gpu_ws_params()->ws_mode != 2) return;
    // Several calls in one frame count as one, so the generation rises by at most 1 per frame.
    if (b.stage_done && b.stage_frame == frame_now()) return;
    b.stage_done = true;
    b.stage_frame = frame_now();
    b.void_generation++;
    // With a host arena the generation still advances, but the margins are left alone.
    if (gpu_ws_params()->g_bg2d_host_size) return;
    for (int i = 0; i < gpu_ws_fb_count() && i < 4; i++)
        gr_wide_clear_margins(gpu_ws_fb_base(i), 0, 512, 0, 3);
}

// Rewrites the ring for the visible columns and those in the side areas, for at most eight layers,
// the number the views serve. It writes guest memory, using the scroll values as they stand at the
// time of the call.
void psx_ws_orvel_bg_refill_all(void) {
    if (gpu_ws_params()->g_bg2d_host_size || !g_bg2d_cfg.freshfix || !wide_frame() || ws_nw_configured_offset() <= 0) return;
    b.refill_cols = 0;
    for (uint32_t i = 0; i < g_bg2d_cfg.layer_count && i < 8; i++) {
        int32_t sx, sy, y0;
        int rows;
        scrolls(i, &sx, &sy);
        rows_of(sy, &y0, &rows);
        const WsView v = ws_bg2d_layer_view((int)i);
        const int32_t end = ceil16(v.right) + g_bg2d_cfg.native_cols;
        // Starts at the left side rounded up to whole tiles: 53 pixels give -68 / 16 = -4.
        for (int32_t c = -(v.left + 15) / 16; c < end; c++) {
            const int32_t x = sx + 16 * c;
            const Column col = column_at(i, sx, x);
            if (col.clear) {
                // Left of the map the ring column comes from the tile number, wrapped as unsigned:
                // with 64 columns, -2 becomes 62. These cells are zeroed so that no old tiles show
                // there.
                const uint32_t rc = (uint32_t)(c + sx / 16) % g_bg2d_cfg.ring_cols;
                for (int r = 0; r < rows; r++) psx_host_write_half(ring_cell(i, (uint32_t)y0 / 16 + (uint32_t)r, rc), 0);
                continue;
            }
            if (col.skip) {
                // A skipped column keeps its ring cells but is still counted, whereas a cleared
                // one is not.
                b.refill_cols++;
                continue;
            }
            uint16_t cell;
            if (!expected_cell(i, col, y0, 0, &cell)) continue;
            for (int r = 0; r < rows; r++) {
                expected_cell(i, col, y0, r, &cell);
                psx_host_write_half(ring_cell(i, (uint32_t)y0 / 16 + (uint32_t)r, col.ring_col), cell);
            }
            b.refill_cols++;
        }
    }
}

// Compares the ring with the map for the game's own columns only and writes nothing to the guest.
// Cleared and skipped columns do not take part. A result of 0 means that nothing was compared, so
// zero mismatches then prove nothing.
int gpu_ws_orvel_validate(int* mismatches) {
    int compared = 0, bad = 0;
    for (uint32_t i = 0; i < g_bg2d_cfg.layer_count && i < 8; i++) {
        int32_t sx, sy, y0;
        int rows;
        scrolls(i, &sx, &sy);
        rows_of(sy, &y0, &rows);
        for (int32_t c = 0; c < g_bg2d_cfg.native_cols; c++) {
            const Column col = column_at(i, sx, sx + 16 * c);
            uint16_t want;
            if (col.clear || col.skip || !expected_cell(i, col, y0, 0, &want)) continue;
            for (int r = 0; r < rows; r++) {
                expected_cell(i, col, y0, r, &want);
                const uint16_t have = (uint16_t)psx_read_half(ring_cell(i, (uint32_t)y0 / 16 + (uint32_t)r, col.ring_col));
                bad += have != want;
                compared++;
            }
        }
    }
    if (mismatches) *mismatches = bad;
    return compared;
}

int gpu_ws_orvel_set_freshfix(int on) { return g_bg2d_cfg.freshfix = on != 0; }
int gpu_ws_orvel_freshfix_get(void) { return g_bg2d_cfg.freshfix; }
uint32_t gpu_ws_orvel_refill_cols(void) { return b.refill_cols; }
uint32_t gpu_ws_orvel_void_generation(void) { return b.void_generation; }

}  // extern "C"

namespace {
int hook_host_packet(uint32_t addr) { return ws_bg2d_host_packet_impl(addr) != 0; }
}  // namespace

extern "C" {

void ws_bg2d_attach(void) {
    // Works on a copy of the installed hooks, so that setting this one keeps the others.
    GpuWsHooks h = *gpu_ws_hooks_get();
    h.bg2d_host_packet = hook_host_packet;
    gpu_set_ws_hooks(&h);
}
void ws_bg2d_detach(void) {
    GpuWsHooks h = *gpu_ws_hooks_get();
    h.bg2d_host_packet = nullptr;
    gpu_set_ws_hooks(&h);
}
// The arena and the generation are kept with the GPU parameters, not in the two records, so they
// are cleared separately. The runtime reset leaves them and the settings as they are.
void ws_bg2d_reset(void) {
    psx_record_reset(g_bg2d_cfg);
    psx_record_reset(b);
    GpuWsParams p = *gpu_ws_params();
    p.g_bg2d_host_base = p.g_bg2d_host_size = 0;
    gpu_ws_set_params(&p);
    gpu_ws_set_bg2d_generation(0);
}
void ws_bg2d_reset_runtime(void) { psx_record_reset(b); }

const PsxStateRecord* ws_bg2d_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("ws_bg2d", b, PSX_STATE_CACHE),
        PSX_STATE_RECORD("ws_bg2d.settings", g_bg2d_cfg, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

}  // extern "C"

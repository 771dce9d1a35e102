// Widescreen steps beside GP0 commands: tag-table lookups, the per-frame sprite coverage grid,
// screen-mask margins of mono quads, the reveal clear, tiled strip, HUD-sprite squash and feedback
// copy of textured rectangles, and the 2-D arena's wide-x and texture-bank tiles. They fill the
// GPU's step slots (gpu/gpu_ws_hooks.h) and read the command being decoded through gpu_internal.h.
#include "enhance/widescreen_steps.h"

#include <string.h>

#include "core/memory.h"
#include "core/memory_arenas.h"
#include "core/psx_ram_geometry.h"
#include "enhance/widescreen_backdrop_phase.h"
#include "enhance/widescreen_tags.h"
#include "gpu/gpu_hooks.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_ws_hooks.h"

namespace {

// Sign-extends the 11-bit vertex coordinate: 0x7FF gives -1 and 0x400 gives -1024. The y version
// does the same with bits 16 to 26.
inline int sx11(uint32_t word) { return ((int32_t)(word << 21)) >> 21; }
inline int sy11(uint32_t word) { return ((int32_t)((word >> 16) << 21)) >> 21; }

// Rounds toward minus infinity for a positive b, where plain division would round toward zero: -1
// / 8 gives -1. Without it, cells left of or above the origin would merge with cell 0.
int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Halves round away from zero, so positions mirror around an anchor: 5 / 2 gives 3 and -5 / 2
// gives -3. A zero divisor returns the value unscaled.
int nearest(long long v, int den) {
    if (!den) return (int)v;
    return (int)(v >= 0 ? (v + den / 2) / den : (v - den / 2) / den);
}

// ---- tag tables ----

// Tags are written against the packet's node address, the word before the command.
// Both tag kinds share the probe; `mask` is the table size less one.
template <class Tag>
int tagged_in(const Tag* table, uint32_t mask) {
    // All ones means the command has no source address, so no tag can belong to it.
    if (gpu_ws_command_source() == 0xFFFFFFFFu) return 0;
    const uint32_t key = psx_gpu_packet_key(gpu_ws_command_source() - 4);
    // Looks at up to eight consecutive slots, wrapping at the table end. A free or stale slot does
    // not end the search.
    for (uint32_t i = 0; i < 8; i++) {
        const Tag& t = table[((key >> 2) + i) & mask];
        // The subtraction is unsigned, so a tag stamped later than the current frame looks very
        // old and fails. The word count and the hash of up to 16 words reject a tag whose packet
        // memory has since been filled with another command.
        if (t.in_use && t.key == key && (uint32_t)psx_video_timing_frame_count() - t.frame <= 2 &&
            t.word_count == (uint32_t)gpu_ws_command_word_count() &&
            t.guard_hash == ws_guard_hash(gpu_ws_command_words(), gpu_ws_command_word_count() < 16 ? gpu_ws_command_word_count() : 16))
            return 1;
    }
    return 0;
}

// The mask must match the table: 4096 entries for packet tags, 256 for the feedback tags below.
int packet_tagged(const PacketTag* table) { return tagged_in(table, 0xFFF); }
int feedback_tagged(void) { return tagged_in(gpu_ws_feedback_rect_tags(), 0xFF); }

// ---- coverage grid ----

void bdx_reset(int dw, int h, int o) {
    WsBdx& bdx = *gpu_ws_backdrop_grid();
    memset(&bdx, 0, sizeof bdx);
    bdx.frame = (uint32_t)psx_video_timing_frame_count();
    bdx.active = bdx.pending = 1;
    bdx.disp_w = dw;
    bdx.height = h;
    bdx.offset = o;
    // The mask holds 1024 columns of 8 pixels. Wider pictures are cut to the middle 8192 pixels;
    // others start at the left margin. A 320-pixel display with margins of 53 gets (426 + 7) / 8 =
    // 54 columns starting at -53.
    const bool huge = dw + 2 * o > 8192;
    bdx.left_start = huge ? (dw - 8192) / 2 : -o;
    bdx.columns = huge ? 1024 : (dw + 2 * o + 7) / 8;
    // Sizes the bands so that they fit the 32 bits of a mask entry: height 240 gives bands of 8
    // lines, 30 of them.
    bdx.band_h = h < 0 ? 1 : (h + 31) >> 5;
    bdx.bands = h < 0 ? 0 : (h + bdx.band_h - 1) / bdx.band_h;
    // Inverted limits, so the first rectangle counted sets both.
    bdx.min_x = 0x7FFFFFFF;
    bdx.max_x = (int32_t)0x80000000;
}

void backdrop(uint8_t op) {
    WsBdx& bdx = *gpu_ws_backdrop_grid();
    // Runs before any early return, because the phase tracker has to see each command even when
    // native wide is inactive.
    ws_bg_phase_note(op);
    if (!gp0_ws_native_wide_active()) return;
    const int o = ws_nw_configured_offset();
    if (o <= 0) return;
    const uint32_t now = (uint32_t)psx_video_timing_frame_count();  // stamps are 32-bit frame numbers
    if (!bdx.active || bdx.frame != now) {
        // The old frame's grid must be evaluated before the reset wipes it. This covers a frame in
        // which nothing but textured rectangles arrived, leaving it still pending.
        if (bdx.frame < now && bdx.pending) ws_bdx_evaluate();
        bdx_reset(ws_disp_w(), gp0_ws_picture_height(), o);
    }
    const bool textured_rect = op >= 0x60 && op <= 0x7F && (op & 0x04);
    if (!textured_rect) {
        // The first command that is not a textured rectangle closes the frame's backdrop run and
        // evaluates it once. Later rectangles still enter the grid, but pending stays 0 until the
        // next reset.
        if (bdx.pending) {
            bdx.pending = 0;
            ws_bdx_evaluate();
        }
        return;
    }
    // Tagged primitives, known backdrop pieces and packets from the host arena are left out of the
    // coverage count.
    if (psx_ws_prim_is_tagged() || psx_ws_prim_in_backdrop() ||
        (gpu_ws_params()->g_bg2d_host_size && ws_bg2d_host_packet(gpu_ws_command_source())))
        return;
    const int x = sx11(gpu_ws_command_words()[1]), y = sy11(gpu_ws_command_words()[1]);
    int w, h;
    // Bits 3 and 4 of the opcode choose the size: variable, 1, 8 or 16 pixels square. A variable
    // size is in the fourth word, after colour, position and texture coordinates.
    switch ((op >> 3) & 3) {
        case 0:
            w = gpu_ws_command_words()[3] & 0x3FF;
            h = (gpu_ws_command_words()[3] >> 16) & 0x1FF;
            break;
        case 1: w = h = 1; break;
    case 2: w = h = 8; break;
    default: w = h = 16; break;
    }
    bdx.count++;
    if (x < bdx.min_x) bdx.min_x = x;
    if (x + w > bdx.max_x) bdx.max_x = x + w;
    const int bh = bdx.band_h;
    auto clip = [](int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
    // A band counts when its middle line is covered: with 8-line bands, y 4 still includes band 0
    // and y 5 starts at band 1. Adjoining rectangles thus neither skip a band nor need exact
    // alignment.
    const int b0 = clip(floor_div(y + bh - bh / 2 - 1, bh), bdx.bands);
    const int b1 = clip(floor_div(y + h + bh - bh / 2 - 1, bh), bdx.bands);
    uint32_t bits = 0;
    for (int b = b0; b < b1 && b < 32; b++) bits |= 1u << b;
    // The same midpoint rule for columns. With left_start -53, a 16-pixel tile at x 0 covers
    // columns 56 / 8 = 7 up to but not including 72 / 8 = 9.
    const int c0 = clip(floor_div(x + 3 - bdx.left_start, 8), bdx.columns);
    const int c1 = clip(floor_div(x + w + 3 - bdx.left_start, 8), bdx.columns);
    for (int c = c0; c < c1 && c < 1024; c++) bdx.mask[c] |= bits;
}

// ---- mono quads ----

void screen_mask(const int* xs, const int* ys, int semi, uint16_t colour) {
    if (!gp0_ws_native_wide_active() || gpu_ws_command_source() == 0xFFFFFFFFu) return;
    if (gpu_ws_command_word_count() != 5 || !packet_tagged(gpu_ws_screen_mask_tags())) return;
    int tx, o;
    gp0_ws_target(&tx, &o);
    if (o <= 0) return;
    const int dw = ws_disp_w(), K = gp0_ws_picture_height();
    const int x0 = xs[0], x1 = xs[1], x2 = xs[2], x3 = xs[3], y0 = ys[0], y2 = ys[2], y3 = ys[3];
    // Two entries suffice, since no path below adds more than one rectangle per side.
    int rects[2][4], n = 0;
    auto add = [&](int x, int y, int w, int h) {
        rects[n][0] = x; rects[n][1] = y; rects[n][2] = w; rects[n][3] = h;
        n++;
    };
    auto right = [&](int y, int h) {
        if (x1 < dw + o) add(x1, y, dw + o - x1, h);
    };
    const bool rect_shaped = x0 == x2 && x1 == x3 && y0 == ys[1] && y2 == y3;
    // A full-width bar that touches the top or the bottom but not both, such as a letterbox bar,
    // is continued into both margins at its own height.
    if (rect_shaped && x0 <= 0 && y0 < y2 && x1 >= dw && ((y0 <= 0 && y2 < K) || (y0 >= 1 && y2 >= K))) {
        if (x0 > -o) add(-o, y0, o + x0, y2 - y0);
        right(y0, y2 - y0);
    } else if (y0 == 0 && y2 == K && y3 == K) {
        if (x0 == x2 && x0 <= 0 && x0 < x1 && x0 < x3) {
            if (x0 > -o) add(-o, 0, o + x0, K);
            else if (x1 == x3 && x1 >= dw) right(0, K);
        } else if ((x0 >= 1 || x0 != x2) && x1 == x3 && x0 < x1 && x2 < x1 && x1 >= dw) {
            right(0, K);
        }
    }
    // The rectangles are in the game's coordinates, so the drawing offset is added here.
    for (int i = 0; i < n; i++) {
        gr_set_semi_transparency(semi, gpu_texpage().semi);
        gr_draw_flat_rect(rects[i][0] + gpu_draw_area().offset_x, rects[i][1] + gpu_draw_area().offset_y, rects[i][2],
                          rects[i][3], colour);
    }
}

// ---- textured rectangles 64-67 ----

void reveal_clear(int y, int h) {
    const uint32_t a = gpu_ws_command_source();
    if (!gp0_ws_native_wide_active() || h <= 0 || a == 0xFFFFFFFFu || (a & 3)) return;
    // The tag lookup is only for packets in main RAM; the segment bits are removed before the
    // range test.
    if ((a & 0x1FFFFFFFu) > psx_ram_mask()) return;
    if (!packet_tagged(gpu_ws_reveal_clear_tags())) return;
    int tx, o;
    const int target = gp0_ws_target(&tx, &o);
    // A split-screen game clears only inside its local viewport.
    if (!target || (gpu_ws_params()->ws_local_viewport_cfg && target != 1)) return;
    const int first = y + gpu_draw_area().offset_y > gpu_draw_area().top ? y + gpu_draw_area().offset_y : gpu_draw_area().top;
    // The drawing area's bottom line is inclusive, hence the + 1 that turns it into an exclusive
    // end.
    const int end = y + gpu_draw_area().offset_y + h < gpu_draw_area().bottom + 1 ? y + gpu_draw_area().offset_y + h
                                                                             : gpu_draw_area().bottom + 1;
    if (end > first) gr_wide_clear_margins(tx, first, end - first, 0, 3);
}

int tiled_strip(const GpuWsRect* r) {
    int a = 0, t = 0, s = 0;
    if (!ws_screen_tag(gpu_ws_command_source(), &a, &t, &s) || t <= 0 || !r->w || !r->h || !gpu_ws_params()->ws_xnum ||
        !gpu_ws_params()->ws_xden)
        return 0;
    int x = r->x, u = r->u, w = r->w;
    // With a span given, the rectangle may show a tile from the middle. Stepping x back by u and
    // using the span as width makes the repeat start at texture column 0.
    if (s > 0) {
        x -= u;
        u = 0;
        w = s;
    }
    const int num = gpu_ws_params()->ws_xnum, den = gpu_ws_params()->ws_xden, dx = ws_disp_x(), dw = ws_disp_w();
    // Maps the display edges back through the squash to find the range needing tiles. With 3/4,
    // anchor 160 and width 320, the range is 160 - 213 = -53 to 373.
    const int left = a + den * (dx - a) / num, right = a + den * (dx + dw - a) / num;
    const int first = (left - x) / t - 1, last = (right - x) / t;
    // Returns before any renderer state is changed, so a tiny pitch cannot cause an unbounded run
    // of draws.
    if (last - first + 1 > 128) return 0;
    gr_set_color_modulation(r->colour & 0xFF, (r->colour >> 8) & 0xFF, (r->colour >> 16) & 0xFF, r->raw);
    gr_set_semi_transparency(r->semi, gpu_texpage().semi);
    const int y = r->y + gpu_draw_area().offset_y;
    for (int k = first; k <= last + 1; k++) {
        const int p = x + k * t - a;
        if (!(a + p < right && a + p + w > left)) continue;
        const int sp = nearest((long long)p * num, den);
        const int tile_x = gpu_draw_area().offset_x + a + sp;
        // The width is the difference of two rounded edges, not a rounded width, so neighbours
        // meet without gaps. At 3/4, tiles 10 wide have edges at 0, 8 and 15, giving widths 8 and
        // 7.
        const int tile_w = nearest((long long)(p + w) * num, den) - sp;
        if (tile_w < 1 || gp0_ws_rect_outside(tile_x, y, tile_w, r->h)) continue;
        gr_draw_textured_rect_scaled(tile_x, y, tile_w, r->h, u, r->v, u + w, r->v + r->h, r->clut_x, r->clut_y, r->page);
    }
    return 1;
}

int hud_squash(int* x, int* w) {
    if (!gpu_ws_params()->ws_hud_sprt || !gpu_ws_params()->ws_xden) return 0;
    int b = 0, lx = 0;
    if (gp0_ws_native_wide_active() && ws_local_viewport_layout(&lx) && gpu_ws_split_left_age() <= 8 &&
        gpu_ws_split_right_age() <= 8 && gp0_ws_gameplay_gate())
        b = lx;
    const int dw = ws_disp_w(), t = *x - b;
    int anchor = 0;
    // Compares the sprite's centre with the thirds of the display, multiplied by 6 to stay in
    // integers. The left third keeps anchor 0, the middle uses the centre and the right uses the
    // far edge. At 3/4 on 320, x 280 with width 16 anchors to 320 and becomes 290, width 12.
    if (6 * t + 3 * *w >= 2 * dw) anchor = 4 * dw >= 6 * t + 3 * *w ? dw / 2 : dw;
    *x = b + anchor + nearest((long long)(t - anchor) * gpu_ws_params()->ws_xnum, gpu_ws_params()->ws_xden);
    const int sw = (int)((gpu_ws_params()->ws_xden / 2 + (long long)*w * gpu_ws_params()->ws_xnum) / gpu_ws_params()->ws_xden);
    *w = sw > 1 ? sw : 1;
    return 1;
}

void feedback_copy(const GpuWsRect* r, int x, int y, int w) {
    const uint32_t w0 = gpu_ws_command_words()[0];
    const int o = ws_nw_offset(), dw = ws_disp_w();
    if (!gp0_ws_native_wide_active() || o <= 0 || gpu_ws_command_source() == 0xFFFFFFFFu) return;
    // Requires a drawing area exactly one display wide and a 15-bit texture page, as the source is
    // a rendered picture in VRAM.
    if (gpu_draw_area().right - gpu_draw_area().left + 1 != dw || !feedback_tagged() || gpu_texpage().colors != 2)
        return;
    const int tx = gpu_texpage().x * 64 + r->u;
    int origin = -1;
    // Finds the known frame buffer holding the source column; a texture from elsewhere has no
    // margins to copy.
    for (int i = 0; i < gpu_ws_fb_count() && origin < 0; i++)
        if (tx >= gpu_ws_fb_base(i) && tx < gpu_ws_fb_base(i) + dw)
            origin = gpu_ws_fb_base(i);
    if (origin < 0) return;
    const int L = gpu_draw_area().left, R = L + dw, sy = gpu_texpage().y * 256 + r->v;
    const int red = w0 & 0xFF, green = (w0 >> 8) & 0xFF, blue = (w0 >> 16) & 0xFF, raw = (w0 >> 24) & 1;
    const int mode = (w0 >> 25) & 1 ? gpu_texpage().semi : -1;
    // Each margin is copied only if the rectangle crosses that edge of the picture. The source
    // column keeps the rectangle's own offset between x and tx, so the copy continues without a
    // jump. Mode -1 means opaque.
    if (x <= L && x + w > L) gr_wide_feedback_rect(origin, tx + (L - o - x), sy, L - o, y, o, r->h, red, green, blue, raw, mode);
    if (x + w > R) gr_wide_feedback_rect(origin, tx + R - x, sy, R, y, o, r->h, red, green, blue, raw, mode);
}

// ---- 2-D background arena ----

constexpr uint32_t kArenaWideX = 0x58364247u, kArenaBank = 0x58364248u;

int arena_wide_x(void) {
    if (!gpu_ws_params()->g_bg2d_host_size || gpu_ws_command_source() == 0xFFFFFFFFu) return 0;
    const uint32_t slot = (uint32_t)ws_bg2d_host_packet(gpu_ws_command_source());
    if (!slot || slot == gpu_ws_params()->g_bg2d_host_base) return 0;
    const uint32_t tag = psx_read_word(slot + 24) & 0x7FFFFFFFu;
    // The tag's top bit is masked off, so mirrored tiles match too.
    return tag == kArenaWideX || tag == kArenaBank;
}

int arena_sprite(int x, int y, const GpuWsRect* r) {
    if (!gpu_ws_params()->g_bg2d_host_size || gpu_ws_command_source() == 0xFFFFFFFFu) return 0;
    const uint32_t slot = (uint32_t)ws_bg2d_host_packet(gpu_ws_command_source());
    if (!slot) return 0;
    const uint32_t tag = psx_read_word(slot + 28), bank = psx_read_word(slot + 16) >> 16;
    if ((tag & 0x7FFFFFFFu) != kArenaBank || !bank) return 0;  // the GPU draws the plain tile
    // The tile's pixels live in a renderer texture bank: without one nothing can be drawn.
    const GpuRendererHooks* renderer = gpu_renderer_hooks_get();
    if (gr_backend() != GPU_BACKEND_OPENGL || !renderer->select_texture_bank_live_clut ||
        !renderer->select_texture_bank_live_clut((int)bank)) return 1;
    // The top bit mirrors the tile: u runs from u + 15 down to u - 1, still 16 texels.
    if (tag & 0x80000000u)
        gr_draw_textured_rect_scaled(x, y, 16, 16, r->u + 15, r->v, r->u - 1, r->v + 16, r->clut_x, r->clut_y, r->page);
    else
        gr_draw_textured_rect(x, y, 16, 16, r->u, r->v, r->clut_x, r->clut_y, r->page);
    // Selects bank 0 again, or later draws would keep sampling this tile's bank.
    if (renderer->select_texture_bank) renderer->select_texture_bank(0);
    return 1;
}

}  // namespace

void ws_steps_attach(void) {
    // Zero-initialised, so a slot not filled here is null.
    GpuWsStepHooks h = {};
    h.backdrop = backdrop;
    h.screen_mask = screen_mask;
    h.reveal_clear = reveal_clear;
    h.tiled_strip = tiled_strip;
    h.hud_squash = hud_squash;
    h.feedback_copy = feedback_copy;
    h.arena_wide_x = arena_wide_x;
    h.arena_sprite = arena_sprite;
    gpu_set_ws_step_hooks(&h);
}
void ws_steps_detach(void) { gpu_set_ws_step_hooks(nullptr); }

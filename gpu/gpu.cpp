// GP0 command stream: turns the word stream from the memory map and DMA into complete commands,
// runs CPU<->VRAM transfers and polylines, and owns the authoritative VRAM. Complete drawing
// commands go to gp0_dispatch_command (gpu_draw.cpp).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "core/fatal_stop.h"
#include "core/memory_arenas.h"
#include "core/psx_assert.h"
#include "gpu/source_gpu_runtime.h"
#include "core/trace_hooks.h"
#include "core/psx_cycles.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_vram_dirty_internal.h"
#include "cop/gte_precision.h"
#include "cop/pgxp.h"
#include "cop/mdec.h"
#include "gpu/gpu_hooks_internal.h"
#include "gpu/gpu_ws_hooks.h"
#include "gpu/gp0_words.h"

// Every GP0 word enters through gpu_write_gp0; without the source runtime or the queue it goes
// straight to gpu_write_gp0_body, a state machine on g_gpu.gp0_state. State 0 awaits a command
// word, 1 collects the rest of a fixed-length command, 2 takes image data, and 3 and 4 take flat
// and shaded polyline words. A fixed-length command runs from gp0_cmd_buf in gp0_execute_command,
// which settles the widescreen view and tells observers before it dispatches. Polylines skip that
// buffer and draw each segment as its end arrives. Uploads write g_gpu.vram pixel by pixel, then
// hand the finished rectangle to the renderer; gpu_read_gpuread walks the opposite direction with
// its own cursor.
GpuState g_gpu;
GpuScratch g_gpu_scratch;
GpuCounts g_gpu_counts;

static void gp0_upload_word(uint32_t word);
static void gp0_upload_commit(void);
static void gp0_polyline_word(uint32_t word);

// The format must take two unsigned values, opcode first and then the whole word. Text past 95
// characters is cut off.
void gpu_halt_command(const char* fmt, uint32_t opcode, uint32_t word) {
    char msg[96];
    snprintf(msg, sizeof msg, fmt, (unsigned)opcode, (unsigned)word);
    psx_fatal_stop(msg);
}

// The count includes the command word itself. A negative result marks a polyline, whose length is
// known only when its terminator arrives, and 0 marks an opcode the stream does not accept (0xF0
// to 0xFE).
int gp0_command_word_count(uint8_t op) {
    if (op <= 0x1F) return op == 0x02 ? 3 : 1;
    if (op <= 0x3F) {
        // The index is opcode bits 4 to 2: shaded, quad, textured. 0x2C gives index 3, a flat
        // textured quad: one command word plus four vertices of two words, 9. A shaded one, 0x3C,
        // gives index 7 and 12 words, since three more vertices bring a colour and the first
        // colour sits in the command word.
        static const int poly[8] = {4, 7, 5, 9, 6, 9, 8, 12};
        return poly[(op >> 2) & 7];
    }
    if (op <= 0x47) return 3;
    if (op <= 0x4F) return -1;
    if (op <= 0x57) return 4;
    if (op <= 0x5F) return -1;
    if (op <= 0x7F) {
        // Bits 4 and 3 choose the size and bit 2 adds a texture word. Only size 0 carries its own
        // width and height word: 0x60 takes 3 words, while 0x68 takes 2.
        static const int rect[8] = {3, 4, 2, 3, 2, 3, 2, 3};
        return rect[(op >> 2) & 7];
    }
    if (op <= 0x9F) return 4;
    // For image transfers these three words are just the header; the pixels of an upload follow in
    // state 2 and are not counted here.
    if (op <= 0xDF) return 3;
    if (op <= 0xEF) return 1;
    if (op == 0xFF) return 1;
    return 0;
}

void gpu_write_gp0(uint32_t word) {
    // The caller's execution phase is saved and put back, so a GP0 write made in the middle of
    // other work leaves the phase as it found it.
    int saved_phase = cpu_exec_phase();
    cpu_set_exec_phase(4);
    if (source_gpu_runtime_active()) {
        source_gpu_runtime_gp0(word);
    } else if (g_gpu_settings.source_gpu_queue_enabled)
        gpu_queue_push(word);
    else {
        // The snapshot has to come before the word is handled, because the body changes the state
        // and word counts that the charge compares against. The charge then reads gp0_cmd_buf, so
        // a completed command must still be there when the body returns.
        const GpuWordBefore before = gpu_word_before();
        gpu_write_gp0_body(word);
        gpu_busy_charge(before);
    }
    cpu_set_exec_phase(saved_phase);
}

void gpu_write_gp0_body(uint32_t word) {
    g_gpu_counts.gp0_write_count++;
    switch (g_gpu.gp0_state) {
        case 0: {
            uint8_t op = (uint8_t)(word >> 24);
            int count = gp0_command_word_count(op);
            if (count == 0) gpu_halt_command("GPU GP0 unknown command 0x%02X (word 0x%08X)", op, word);
            // A polyline never reaches gp0_execute_command from here, so its blending is set and
            // its counters are raised on the command word. That word also holds the first colour,
            // kept both as 15-bit and as 24-bit. Bit 28 selects shading: 0x48 goes to state 3,
            // 0x58 to state 4.
            if (count < 0) {
                g_gpu.polyline_has_prev = 0;
                g_gpu.polyline_color = g_gpu.polyline_prev_c = gp0_bgr555(word);
                g_gpu.polyline_color24 = g_gpu.polyline_prev_c24 = word & 0xFFFFFF;
                g_gpu.polyline_semi_trans = (word >> 25) & 1;
                gr_set_semi_transparency(g_gpu.polyline_semi_trans, g_gpu.semi_transparency);
                g_gpu_counts.gp0_draw_count++;
                g_gpu_counts.gp0_opcode_count[op]++;
                g_gpu.gp0_state = (word & (1u << 28)) ? 4 : 3;
                return;
            }
            g_gpu.gp0_cmd_buf[0] = word;
            // The source address is latched with the first word, so a packet keeps the address it
            // began with even if gpu_set_gp0_source is called before its last word.
            g_gpu.gp0_cmd_source_addr = g_gpu.gp0_next_source_addr;
            g_gpu.gp0_words_collected = 1;
            g_gpu.gp0_words_needed = count;
            if (count == 1)
                gp0_execute_command();
            else
                g_gpu.gp0_state = 1;
            return;
        }
        case 1:
            // No command is longer than the buffer (the word-count table's longest has 12 words,
            // the loader refuses more), so a command completes before its words run past it.
            PSX_ASSERT(g_gpu.gp0_words_collected >= 1 && g_gpu.gp0_words_collected < 16,
                       "GP0 command 0x%08X has %d of %d words", g_gpu.gp0_cmd_buf[0], g_gpu.gp0_words_collected,
                       g_gpu.gp0_words_needed);
            g_gpu.gp0_cmd_buf[g_gpu.gp0_words_collected] = word;
            g_gpu.gp0_words_collected++;
            if (g_gpu.gp0_words_collected >= g_gpu.gp0_words_needed) {
                // The state returns to 0 before the command runs, so that a state set while it
                // runs is not overwritten afterwards.
                g_gpu.gp0_state = 0;
                gp0_execute_command();
            }
            return;
        case 2:
            gp0_upload_word(word);
            return;
        default:
            gp0_polyline_word(word);
            return;
    }
}

// The 15-bit colour decides: the 24-bit one is used only while it still reduces to the same value.
// Otherwise the five bits of each channel go to the top of its byte with the low three bits zero,
// so 0x7FFF becomes 0xF8F8F8.
static uint32_t polyline_colour24(uint32_t c24, uint16_t c15) {
    if (gp0_bgr555(c24) == c15) return c24;
    return (uint32_t)(c15 & 31) << 3 | (uint32_t)((c15 >> 5) & 31) << 11 | (uint32_t)((c15 >> 10) & 31) << 19;
}

static void gp0_polyline_word(uint32_t word) {
    // Only the top four bits of each half-word count, so 0x55555555 and 0x50005000 both end a
    // polyline.
    const bool terminator = (word & 0xF000F000u) == 0x50005000u;
    if (g_gpu.gp0_state == 3) {
        // In state 3 polyline_has_prev counts vertices and stops at 2. Until two have arrived, a
        // word with the terminator pattern is read as a vertex.
        if (g_gpu.polyline_has_prev >= 2 && terminator) {
            g_gpu.gp0_state = 0;
            return;
        }
        int x, y;
        parse_vertex(word, &x, &y);
        x += g_gpu.draw_offset_x;
        y += g_gpu.draw_offset_y;
        if (g_gpu.polyline_has_prev) {
            int dx = x - g_gpu.polyline_prev_x, dy = y - g_gpu.polyline_prev_y;
            if (dx < 0) dx = -dx;
            if (dy < 0) dy = -dy;
            // A segment spanning more than 1023 columns or 511 rows is skipped, yet its end point
            // still becomes the start of the next segment, so the line resumes from there.
            if (dx <= 1023 && dy <= 511)
                gr_draw_line(g_gpu.polyline_prev_x, g_gpu.polyline_prev_y, x, y, g_gpu.polyline_color);
        }
        g_gpu.polyline_prev_x = x;
        g_gpu.polyline_prev_y = y;
        if (g_gpu.polyline_has_prev < 2) g_gpu.polyline_has_prev++;
        return;
    }
    // In state 4 polyline_has_prev says what comes next: 0 the first vertex, 1 the second colour,
    // 2 a vertex, 3 a colour or the terminator. A two-point line runs 0, 1, 2, 3 and then ends,
    // its first colour having come with the command word.
    switch (g_gpu.polyline_has_prev) {
        case 0: {
            int x, y;
            parse_vertex(word, &x, &y);
            g_gpu.polyline_prev_x = x + g_gpu.draw_offset_x;
            g_gpu.polyline_prev_y = y + g_gpu.draw_offset_y;
            g_gpu.polyline_prev_c = g_gpu.polyline_color;
            g_gpu.polyline_prev_c24 = g_gpu.polyline_color24;
            g_gpu.polyline_has_prev = 1;
            return;
        }
        case 1:
        case 3:
            // The terminator is recognised only in the place of a colour and after a complete
            // segment; the same pattern in a vertex's place stays a vertex.
            if (g_gpu.polyline_has_prev == 3 && terminator) {
                g_gpu.gp0_state = 0;
                return;
            }
            g_gpu.polyline_color = gp0_bgr555(word);
            g_gpu.polyline_color24 = word & 0xFFFFFF;
            g_gpu.polyline_has_prev = 2;
            return;
        default: {
            int x, y;
            parse_vertex(word, &x, &y);
            x += g_gpu.draw_offset_x;
            y += g_gpu.draw_offset_y;
            int dx = x - g_gpu.polyline_prev_x, dy = y - g_gpu.polyline_prev_y;
            if (dx < 0) dx = -dx;
            if (dy < 0) dy = -dy;
            if (dx <= 1023 && dy <= 511)
                gr_draw_shaded_line24(g_gpu.polyline_prev_x, g_gpu.polyline_prev_y,
                                      polyline_colour24(g_gpu.polyline_prev_c24, g_gpu.polyline_prev_c), x, y,
                                      polyline_colour24(g_gpu.polyline_color24, g_gpu.polyline_color));
            g_gpu.polyline_prev_x = x;
            g_gpu.polyline_prev_y = y;
            // The end colour becomes the next segment's start colour in both forms, which keeps
            // the shading continuous across the joint.
            g_gpu.polyline_prev_c = g_gpu.polyline_color;
            g_gpu.polyline_prev_c24 = g_gpu.polyline_color24;
            g_gpu.polyline_has_prev = 3;
            return;
        }
    }
}

// Drops a half-collected command, polyline or transfer together with the drawing environment and
// the counters. The contents of g_gpu.vram are not touched.
void gp0_reset_stream(void) {
    psx_record_reset(g_gpu_scratch.stream);
    g_gpu.gp0_state = 0;
    memset(g_gpu.gp0_cmd_buf, 0, sizeof g_gpu.gp0_cmd_buf);
    g_gpu.gp0_words_collected = g_gpu.gp0_words_needed = 0;
    // All ones means that no source address is known; gp0_execute_command tests for this value
    // before it trusts the packet's tag.
    g_gpu.gp0_cmd_source_addr = g_gpu.gp0_next_source_addr = 0xFFFFFFFFu;
    g_gpu_counts.gp0_write_count = g_gpu_counts.gp0_nop_count = g_gpu_counts.gp0_fill_count =
        g_gpu_counts.gp0_draw_count = g_gpu_counts.gp0_env_count = g_gpu_counts.gp0_copy_count = 0;
    memset(g_gpu_counts.gp0_opcode_count, 0, sizeof g_gpu_counts.gp0_opcode_count);
    g_gpu.polyline_has_prev = 0;
    g_gpu.polyline_color = g_gpu.polyline_prev_c = 0;
    g_gpu.polyline_color24 = g_gpu.polyline_prev_c24 = 0;
    g_gpu.polyline_prev_x = g_gpu.polyline_prev_y = 0;
    g_gpu.polyline_semi_trans = 0;
    g_gpu.vram_write_x = g_gpu.vram_write_y = g_gpu.vram_write_w = g_gpu.vram_write_h = g_gpu.vram_write_col =
        g_gpu.vram_write_row = 0;
    g_gpu.vram_write_remaining = 0;
    g_gpu.vram_read_x = g_gpu.vram_read_y = g_gpu.vram_read_w = g_gpu.vram_read_h = g_gpu.vram_read_col =
        g_gpu.vram_read_row = 0;
    g_gpu.vram_read_active = 0;
    g_gpu.gpuread_latch = g_gpu.gpuread_data_last = 0;
    g_gpu.texpage_x = g_gpu.texpage_y = g_gpu.semi_transparency = g_gpu.texpage_colors = 0;
    g_gpu.dither_enabled = g_gpu.draw_to_display = g_gpu.texture_disable = g_gpu.texture_disable_allowed = 0;
    g_gpu.texrect_flip_x = g_gpu.texrect_flip_y = 0;
    g_gpu.texture_window_value = 0;
    g_gpu.draw_area_left = g_gpu.draw_area_top = g_gpu.draw_area_right = g_gpu.draw_area_bottom = 0;
    g_gpu.draw_offset_x = g_gpu.draw_offset_y = 0;
    g_gpu.set_mask_bit = g_gpu.check_mask_bit = 0;
    g_gpu_scratch.ws_ovh_frame = 0xFFFFFFFFu;
    g_gpu_scratch.ws_ovh_count = g_gpu_scratch.ws_ovh_prev = 0;
    g_gpu_scratch.ws_last_ovh_stamp = g_gpu_scratch.ws_sust_ovh_stamp = 0xFFFFFFFFu;
}

void gp0_reset_power_on(void) {
    g_gpu_scratch.gp0_ot_rank = 0xFFFF;
    // The range starts inverted, with the minimum at the top of int and the maximum near the
    // bottom, which is how an empty range is held until a value narrows it.
    g_gpu_counts.g_doff_min_this = 0x7FFFFFFF;
    g_gpu_counts.g_doff_max_this = (int)0x80000001;
    g_gpu_counts.g_doff_cnt_this = 0;
    g_gpu_counts.g_doff_min_last = g_gpu_counts.g_doff_max_last = g_gpu_counts.g_doff_cnt_last = 0;
}

// Polygons reaching well past the 4:3 picture mark frames whose scene is wider than the screen;
// a run of such frames (sustained stamp) tells the widescreen layer the game draws off-screen.
static void gp0_note_overhang(uint8_t op) {
    const bool textured = op & 0x04, shaded = op & 0x10;
    // Vertex i lies at word 1 + i * stride, because each vertex is followed by its texture word
    // and the next vertex's colour when present. For 0x3C the stride is 3 and the vertices are
    // words 1, 4, 7 and 10; for 0x20 they are 1, 2 and 3.
    const int n = (op & 0x08) ? 4 : 3, stride = 1 + (textured ? 1 : 0) + (shaded ? 1 : 0);
    int minx = 0x7FFFFFFF, maxx = -0x7FFFFFFF;
    for (int i = 0; i < n; i++) {
        // This is the packet's own 11-bit signed x, without the drawing offset and without the
        // wide form that parse_vertex can use: 0x7FF is -1.
        const int x = ((int32_t)(g_gpu.gp0_cmd_buf[1 + i * stride] << 21)) >> 21;
        minx = x < minx ? x : minx;
        maxx = x > maxx ? x : maxx;
    }
    // The margin is 24 pixels on either side: at a display width of 320 a polygon counts when it
    // has an x below -24 or above 344.
    if (!(minx < -24 || maxx > ws_disp_w() + 24)) return;
    const uint32_t frame = (uint32_t)psx_video_timing_frame_count();
    if (g_gpu_scratch.ws_ovh_frame != frame) {
        // The earlier count is carried over only if the last marked frame was the one directly
        // before; after a gap it is 0.
        g_gpu_scratch.ws_ovh_prev = g_gpu_scratch.ws_ovh_frame == frame - 1 ? g_gpu_scratch.ws_ovh_count : 0;
        g_gpu_scratch.ws_ovh_frame = frame;
        g_gpu_scratch.ws_ovh_count = 1;
    } else {
        g_gpu_scratch.ws_ovh_count++;
    }
    if (g_gpu_scratch.ws_ovh_count > 3) {
        // The old stamp must be read before it is replaced. A frame is stamped from its fourth
        // overhanging polygon, and the sustained stamp needs the frame before it stamped too: with
        // four such polygons in frames 100 and 101 it becomes 101. A fifth polygon in frame 101
        // finds 101 as the old stamp and changes nothing more.
        const uint32_t prev = g_gpu_scratch.ws_last_ovh_stamp;
        g_gpu_scratch.ws_last_ovh_stamp = frame;
        if (prev == frame - 1) g_gpu_scratch.ws_sust_ovh_stamp = frame;
    }
}

// Needs a whole command in gp0_cmd_buf with its word count and source address. The wide view is
// set first, since the observers and the dispatch come after it; commands that draw nothing leave
// early, before the overhang, backdrop, split-screen and texture-bank steps.
void gp0_execute_command(void) {
    uint8_t op = (uint8_t)(g_gpu.gp0_cmd_buf[0] >> 24);
    g_gpu_counts.gp0_opcode_count[op]++;
    // These groups do not cover all opcodes: 0x03 to 0x1F, 0xE0, 0xE7 to 0xEF and 0xFF are counted
    // by opcode alone.
    if (op <= 0x01)
        g_gpu_counts.gp0_nop_count++;
    else if (op == 0x02)
        g_gpu_counts.gp0_fill_count++;
    else if (op >= 0x20 && op <= 0x7F)
        g_gpu_counts.gp0_draw_count++;
    else if (op >= 0xE1 && op <= 0xE6)
        g_gpu_counts.gp0_env_count++;
    else if (op >= 0x80 && op <= 0xDF)
        g_gpu_counts.gp0_copy_count++;

    int shift = 0, pad1 = 0, pad2 = 0;
    const bool draw = op >= 0x20 && op <= 0x7F;
    // Decided afresh for each command run here, before dispatch, because parse_vertex reads it to
    // choose between 11-bit and 16-bit x.
    g_gpu_scratch.stream.parse_wide_x = gp0_ws_arena_wide_x() != 0;
    if (g_ws_params.ws_view_camera_addr || g_ws_params.ws_view_manual || g_ws_params.g_bg2d_host_size) {
        ws_view_current(&shift, &pad1, &pad2);
        // Margin clear: once per frame (and arena generation) for each draw-area top row that
        // widened drawing starts at.
        if (draw &&
            (ws_view_enabled() || (g_ws_params.g_bg2d_host_size && gp0_ws_native_wide_active() && ws_disp_w() <= 384))) {
            const int t = g_gpu.draw_area_top;
            // The stamp is one above the frame count, so frame 0 stores 1 and does not match an
            // entry that holds 0.
            const uint32_t next_frame = (uint32_t)psx_video_timing_frame_count() + 1;
            // With a host-sized background, a row is due when its stored generation differs from
            // the current one. Otherwise it is due once a frame, and only if the view has padding
            // on at least one side.
            const bool due =
                g_ws_params.g_bg2d_host_size
                    ? g_gpu_scratch.stream.clear_generation[t & 511] != g_ws_shared.g_bg2d_host_generation + 1
                    : g_gpu_scratch.stream.clear_frame[t & 511] != next_frame && (pad1 || pad2);
            // The lookups above wrap the row at 512, so a top of 600 would have read slot 88. The
            // range test keeps such a row from clearing anything or overwriting that slot.
            if (t < 512 && due && gp0_ws_origin_listed(g_gpu.draw_area_left)) {
                g_gpu_scratch.stream.clear_frame[t] = next_frame;
                g_gpu_scratch.stream.clear_generation[t] = g_ws_shared.g_bg2d_host_generation + 1;
                // The bottom edge is inclusive: an area from 0 to 239 clears 240 rows.
                gr_wide_clear_margins(g_gpu.draw_area_left, t, g_gpu.draw_area_bottom - t + 1, 0, 3);
            }
        }
        // The view of the frame can be adjusted for this one packet, and an anchored HUD packet
        // under native-wide drops shift and padding altogether. The renderer gets the view only
        // after both steps.
        ws_view_packet(g_gpu.gp0_cmd_source_addr, &shift, &pad1, &pad2);
        int anchor;
        if (gp0_ws_native_wide_active() && ws_explicit_hud_anchor_ex(g_gpu.gp0_cmd_source_addr, &anchor))
            shift = pad1 = pad2 = 0;
        gr_wide_set_view(ws_view_enabled(), shift, pad1, pad2);
    }
    if (gpu_gp0_observers.count) {
        // The record points at the live command buffer, which the next command overwrites, so an
        // observer that needs the words later has to copy them.
        const GpuGp0Command c = {op,
                                 g_gpu.gp0_words_needed,
                                 g_gpu.gp0_cmd_buf,
                                 g_gpu.gp0_cmd_source_addr,
                                 g_gpu.draw_area_left,
                                 g_gpu.draw_area_top};
        gpu_gp0_notify(&c);
    }
    if (!draw) {
        gp0_dispatch_command(op);
        return;
    }
    if (op <= 0x3F && (g_ws_params.ws_mode == 0 || g_gpu.gp0_cmd_source_addr == 0xFFFFFFFFu || !psx_ws_prim_is_tagged()))
        gp0_note_overhang(op);
    gp0_ws_backdrop(op);
    // Split-screen widening: a listed UI packet is drawn once per viewport copy, in gameplay only.
    if ((op >= 0x28 && op <= 0x2F) || (op >= 0x38 && op <= 0x3F) || (op >= 0x60 && op <= 0x7F)) {
        // Only quads and rectangles get here, not triangles or lines. Both viewports must have
        // been seen recently, with an age of at most 8 each, and a packet already tagged for
        // widescreen is left to the ordinary path.
        int copy_flag = 0;
        if (g_ws_params.ws_local_viewport_cfg && g_ws_params.ws_mode != 2 && g_gpu_scratch.split_recent_left_age <= 8 &&
            g_gpu_scratch.split_recent_right_age <= 8 && gp0_ws_gameplay_gate() && !psx_ws_prim_is_tagged() &&
            ws_auto_ui_item(g_gpu.gp0_cmd_source_addr, &copy_flag) && copy_flag) {
            // The shared field is itself the loop counter, so the drawing code can tell copy 0
            // from copy 1. It has to go back to -1 afterwards, or later packets would be taken for
            // the second copy's successor.
            for (g_ws_shared.ws_shared_ui_copy = 0; g_ws_shared.ws_shared_ui_copy < 2; g_ws_shared.ws_shared_ui_copy++)
                gp0_dispatch_command(op);
            g_ws_shared.ws_shared_ui_copy = -1;
            return;
        }
    }
    // Only shaded textured triangles, 0x34 to 0x37, can name a texture bank; bank 0 means the
    // packet samples VRAM as usual.
    if (op >= 0x34 && op <= 0x37 && gpu_hooks.texture_packet_bank) {
        const uint32_t bank =
            gpu_hooks.texture_packet_bank(g_gpu.gp0_cmd_source_addr, g_gpu.gp0_cmd_buf, g_gpu.gp0_words_needed);
        if (bank) {
            // The packet's texture coordinates address the bank, not VRAM: without the bank the
            // triangle would show whatever VRAM holds there, so it is not drawn at all.
            if (!gpu_renderer_hooks.select_texture_bank || !gpu_renderer_hooks.select_texture_bank(int(bank))) return;
            float weights[3], positions[6];
            const bool precise = gpu_hooks.texture_packet_precision &&
                                 gpu_hooks.texture_packet_precision(g_gpu.gp0_cmd_source_addr, weights, positions);
            // Precision and bank apply to this one dispatch. Both are withdrawn right after it,
            // otherwise the next triangle would be drawn with this packet's vertices or sample its
            // bank.
            if (precise) gp0_set_bank_precision(weights, positions);
            gp0_dispatch_command(op);
            if (precise) gp0_set_bank_precision(nullptr, nullptr);
            gpu_renderer_hooks.select_texture_bank(0);
            return;
        }
    }
    gp0_dispatch_command(op);
}

// ---- transfers ----

static void gp0_upload_word(uint32_t word) {
    if (g_gpu_scratch.stream.upload_history_words > 0) {
        g_gpu_scratch.stream.upload_history_words--;
        gpu_diag_a0_word(word);
    }
    for (int half = 0; half < 2; half++) {
        const uint16_t px = (uint16_t)(half ? word >> 16 : word);
        // Positions wrap at 1024 columns and 512 rows, so a rectangle over the right edge
        // continues at column 0 of the same row.
        const int x = (g_gpu.vram_write_x + g_gpu.vram_write_col) & 0x3FF;
        const int y = (g_gpu.vram_write_y + g_gpu.vram_write_row) & 0x1FF;
        // With mask checking on, a pixel whose bit 15 is set keeps its old value. The cursor still
        // advances, so the pixels after it land in their places.
        if (!(g_gpu.check_mask_bit && (gr_vram_read(x, y) & 0x8000))) {
            g_gpu.vram[y * 1024 + x] = g_gpu.set_mask_bit ? (uint16_t)(px | 0x8000) : px;
            if (g_gpu_vram_dirty.g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(y);
        }
        if (++g_gpu.vram_write_col >= g_gpu.vram_write_w) {
            g_gpu.vram_write_col = 0;
            if (++g_gpu.vram_write_row >= g_gpu.vram_write_h) {
                // The rectangle can end on the low half of a word. A 3 x 1 upload takes two words,
                // and the upper half of the second is dropped by this return.
                gp0_upload_commit();
                return;
            }
        }
    }
    // The word count is a second way to end the upload, beside the rectangle filling up. The
    // commit zeroes it, so the two cannot both commit the same upload.
    if (g_gpu.vram_write_remaining > 0 && --g_gpu.vram_write_remaining == 0) gp0_upload_commit();
}

static void gp0_upload_commit(void) {
    const int x = g_gpu.vram_write_x, y = g_gpu.vram_write_y, w = g_gpu.vram_write_w, h = g_gpu.vram_write_h;
    // The pixels are read back from VRAM and not taken from the incoming words, so masked pixels
    // that were kept and mask bits that were added reach the renderer as stored. At x 1020 and
    // width 8 the columns are 1020 to 1023, then 0 to 3.
    for (int i = 0; i < h; i++) {
        const int sy = (y + i) & 0x1FF;
        for (int k = 0; k < w; k++)
            g_gpu_scratch.vram_write_pixels[i * w + k] = g_gpu.vram[sy * 1024 + ((x + k) & 0x3FF)];
    }
    gr_vram_upload_commit(x, y, w, h, g_gpu_scratch.vram_write_pixels);
    if (g_gpu.display_depth) {
        if (mdec_recently_active(10)) {
            // The row marks are cleared when a run of movie uploads begins and then add up over
            // its uploads, since a picture may arrive in several rectangles.
            if (!g_gpu_scratch.s_d24_streaming) memset(g_gpu_scratch.s_d24_rows, 0, sizeof g_gpu_scratch.s_d24_rows);
            g_gpu_scratch.s_d24_streaming = 1;
            for (int i = 0; i < h; i++) g_gpu_scratch.s_d24_rows[(y + i) & 0x1FF] = 1;
        } else {
            g_gpu_scratch.s_d24_streaming = 0;
        }
        if (w > 0 && g_gpu.s_d24_present_hold <= 0) {
            // The right edge is clamped to 1024 and this step can only raise the recorded one, so
            // a narrow strip does not shrink the span of a wider upload.
            uint32_t x1 = (uint32_t)(x + w) > 1024 ? 1024 : (uint32_t)(x + w);
            if (x1 > g_gpu.s_d24_upload_x1) g_gpu.s_d24_upload_x1 = x1;
        }
    }
    g_gpu.gp0_state = 0;
    g_gpu.vram_write_remaining = 0;
    g_gpu_scratch.stream.upload_history_words = 0;
    // The hook runs last, when the pixels are committed and the stream is back in state 0.
    if (gpu_content_hooks.vram_uploaded) gpu_content_hooks.vram_uploaded(x, y, w, h);
}

// Without an active transfer the latch is returned unchanged. Otherwise each read packs two
// pixels, the first in the low half, and steps the cursor. A 3 x 1 read takes two calls; the
// second returns column 2 below and column 3 above.
uint32_t gpu_read_gpuread(void) {
    source_gpu_runtime_read();
    if (!g_gpu.vram_read_active) return g_gpu.gpuread_latch;
    uint32_t result = 0;
    for (int half = 0; half < 2; half++) {
        const int x = (g_gpu.vram_read_x + g_gpu.vram_read_col) & 0x3FF;
        const int y = (g_gpu.vram_read_y + g_gpu.vram_read_row) & 0x1FF;
        result |= (uint32_t)gr_vram_read(x, y) << (half * 16);
        if (!g_gpu.vram_read_active) continue;  // the trailing half reads the next column of the row
        if (++g_gpu.vram_read_col >= g_gpu.vram_read_w) {
            if (g_gpu.vram_read_row + 1 >= g_gpu.vram_read_h) {
                g_gpu.vram_read_active = 0;
            } else {
                g_gpu.vram_read_col = 0;
                g_gpu.vram_read_row++;
            }
        }
    }
    // While history words remain, each word is logged with a flag for the end of the transfer.
    // Once they are used up, only the final word is logged, so the end is still recorded.
    if (g_gpu_scratch.stream.download_history_words > 0) {
        g_gpu_scratch.stream.download_history_words--;
        gpu_diag_c0_word(result, !g_gpu.vram_read_active);
    } else if (!g_gpu.vram_read_active) {
        gpu_diag_c0_word(result, 1);
    }
    g_gpu.gpuread_data_last = result;
    return result;
}

// The count has meaning only while image data is expected, so any other state reports 0.
uint32_t gpu_dma_vram_upload_words(void) { return g_gpu.gp0_state == 2 ? g_gpu.vram_write_remaining : 0; }

// The address is ignored; a node with flag 0 moves the rank on by one.
void gpu_set_gp0_linked_list_node(uint32_t, int flag) {
    if (flag == 0) g_gpu_scratch.gp0_ot_rank++;
}

// The address stays in force until the next call, so commands that start without a new one share
// it.
void gpu_set_gp0_source(uint32_t address) { g_gpu.gp0_next_source_addr = address; }

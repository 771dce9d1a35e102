// State records of the GPU core (stream, control, snapshot, diagnostics share them): what the
// console holds, the runtime's working state beside it, the counters and the start-up choices.
// gpu_state_records (gpu.h) lists them for the machine; gpu_init assigns fresh ones. Internal to
// gpu/: other folders use gpu.h and the accessors of gpu_ws_hooks.h.
#pragma once
#include <stdint.h>

#include "core/state_record.h"
#include "gpu/gpu.h"

// Reference GPU FIFO (gpu_queue.cpp), on only while source_gpu_queue_enabled.
typedef struct GpuQueue {
    uint32_t words[16], src[16], rank[16];
    uint32_t count;
    int32_t budget;
    uint64_t last_cycle;
} GpuQueue;

// The console's GPU: VRAM, the GP0 stream and its transfers, the drawing environment and the GP1
// display registers. The save-state section and the VRAM image carry all of it
// (the queue model's part in the section's tail, present while that model runs).
struct GpuState {
    uint16_t vram[1024 * 512];

    int gp0_state = 0;
    uint32_t gp0_cmd_buf[16] = {};
    int gp0_words_needed = 0, gp0_words_collected = 0;
    uint32_t gp0_cmd_source_addr = 0xFFFFFFFFu, gp0_next_source_addr = 0xFFFFFFFFu;

    int polyline_has_prev = 0;
    uint16_t polyline_color = 0, polyline_prev_c = 0;
    // The same colours in 24 bits for shaded segments; not saved: a loaded state's segments take
    // the 15-bit ones widened, wherever these no longer cut to them.
    uint32_t polyline_color24 = 0, polyline_prev_c24 = 0;
    int polyline_prev_x = 0, polyline_prev_y = 0;
    int polyline_semi_trans = 0;

    uint16_t vram_write_x = 0, vram_write_y = 0, vram_write_w = 0, vram_write_h = 0, vram_write_col = 0,
             vram_write_row = 0;
    uint32_t vram_write_remaining = 0;
    uint16_t vram_read_x = 0, vram_read_y = 0, vram_read_w = 0, vram_read_h = 0, vram_read_col = 0, vram_read_row = 0;
    int vram_read_active = 0;
    uint32_t gpuread_latch = 0, gpuread_data_last = 0;

    // Drawing environment.
    int texpage_x = 0, texpage_y = 0, semi_transparency = 0, texpage_colors = 0, dither_enabled = 0,
        draw_to_display = 0, texture_disable = 0;
    // GP1(09h) bit 0: texture-page writes may set the texture disable (bit 11); cleared they write 0.
    int texture_disable_allowed = 0;
    // GP0(E1) bits 12 and 13: textured rectangles read their texels mirrored. Not in GPUSTAT.
    int texrect_flip_x = 0, texrect_flip_y = 0;
    uint32_t texture_window_value = 0;
    int draw_area_left = 0, draw_area_top = 0, draw_area_right = 0, draw_area_bottom = 0;
    int draw_offset_x = 0, draw_offset_y = 0;
    int set_mask_bit = 0, check_mask_bit = 0;

    // Display.
    int display_area_x = 0, display_area_y = 0;
    int h_display_x1 = 0x200, h_display_x2 = 0xC00, v_display_y1 = 0x10, v_display_y2 = 0x100;
    int hres1 = 0, vres = 0, video_mode = 0, display_depth = 0, vertical_interlace = 0, hres2 = 0, reverse_flag = 0,
        display_disabled = 1, irq1_flag = 0, dma_direction = 0;
    int lcf = 0, interlace_field = 0;

    // 24-bit display staging (gpu_display.cpp): the uploaded span and the present hold.
    uint32_t s_d24_upload_x1 = 0;
    int s_d24_present_hold = 0, s_d24_present_skip = 0, s_d24_prev_disp_h = 0;

    // The reference queue model's FIFO and walk (its save-state tail carries them).
    GpuQueue gpu_queue = {};
    int32_t gpu_queue_quad_second = 0;
    int gpu_walk_quad_pending = 0;
    int32_t gpu_walk_quad_floor = 0;
    uint32_t source_ll_polyline_vertices = 0, source_ll_incomplete_terminator = 0;
};
extern GpuState g_gpu;

// Split-screen trace.
typedef struct GpuSplitTrace {
    uint8_t left, right;
    uint16_t w, h;
} GpuSplitTrace;

// The runtime's working state beside the console's: the upload staging image, the ordering-table
// rank, and what the widescreen layer learns from the stream (frame-buffer bases, overhangs, the
// split-screen trace).
struct GpuScratch {
    uint16_t vram_write_pixels[1024 * 512];
    uint16_t gp0_ot_rank = 0xFFFF;
    int ws_fb_base[4] = {};
    int ws_fb_n = 0;
    // Overhang stamps of the GP0 path: the last frame with more than 3 polygons well past the 4:3
    // edges, and the last such frame that followed another (0xFFFFFFFF: none yet).
    uint32_t ws_ovh_frame = 0xFFFFFFFFu, ws_ovh_count = 0, ws_ovh_prev = 0;
    uint32_t ws_last_ovh_stamp = 0xFFFFFFFFu, ws_sust_ovh_stamp = 0xFFFFFFFFu;
    GpuSplitTrace split_trace_this = {}, split_trace_last = {};
    uint16_t split_recent_display_w = 0, split_recent_display_h = 0;
    uint8_t split_recent_left_age = 255, split_recent_right_age = 255;
    // Rows of the 24-bit display that a movie upload marked while it streams.
    int s_d24_streaming = 0;
    uint8_t s_d24_rows[512] = {};
    // The stream's own: a GP1 reset assigns it afresh.
    struct Stream {
        int upload_history_words = 0;  // first words of the current upload still to record
        int download_history_words = 0;
        bool parse_wide_x = false;  // set per command: 2-D arena tiles carry x beyond the 11-bit field
        // Widescreen margin clears done, per draw-area top row (frame + 1, arena generation + 1).
        uint32_t clear_frame[512] = {};
        uint32_t clear_generation[512] = {};
    } stream;
    struct Control {
        uint64_t pollhack_vblank_count = 0;
        int present_pending = 0;  // deferred presents still owed to the host
        int flushing_present = 0;
    } control;
};
extern GpuScratch g_gpu_scratch;

// Counters for reports and the pass checkpoint: commands by class and opcode, the per-frame
// draw-offset statistics, GPUSTAT polls (the VBlank poll switch reads them too), the precision
// steps' counts.
struct GpuCounts {
    uint64_t gp0_write_count = 0, gp0_nop_count = 0, gp0_fill_count = 0, gp0_draw_count = 0, gp0_env_count = 0,
             gp0_copy_count = 0;
    uint32_t gp0_opcode_count[256] = {};
    int g_doff_min_this = 0x7FFFFFFF, g_doff_max_this = (int)0x80000001, g_doff_cnt_this = 0;
    int g_doff_min_last = 0, g_doff_max_last = 0, g_doff_cnt_last = 0;
    uint32_t gpustat_poll_count = 0;
    // Texture-correction step: triangles seen, perspective hints set, correction off, source
    // address unknown, a vertex without a precise depth.
    uint64_t s_texcorr[5] = {};
    uint64_t ws_nw_corrected_vertices = 0;  // native-wide corrections; setting the switch clears it too
};
extern GpuCounts g_gpu_counts;

// Start-up choices: the reference GPU queue model (PSX_GPU_DMA_MODEL) and the VBlank poll switch
// (PSX_POLLHACK_VBLANK), both read again by each gpu_init; the power-on video mode, the VBlank
// wiring, the screen kind and the precision switches mods set, which resets keep.
struct GpuSettings {
    int source_gpu_queue_enabled = 0, source_gpu_config = 0;
    int s_power_on_video_mode = 0;
    int poll_fire = 0;
    int s_d24_crop = 0;  // 24-bit display cropped to the uploaded picture
    GpuVblankCallback vblank_callback = nullptr;
    int s_screen_kind_cfg = 0;  // 0 raw, 1 crt, 2 composite, 3 aperture
    int s_texture_correction_enabled = 0;
    int s_native_wide_projection_correction = 0;
};
extern GpuSettings g_gpu_settings;

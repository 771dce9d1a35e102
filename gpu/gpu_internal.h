// State of the GPU core shared by its own files (stream, control, snapshot, diagnostics).
// Not for other folders: they use the getters in gpu.h.
#pragma once
#include <stdint.h>

#include "core/cpu_state.h"  // g_cpu_state.g_exec_phase: the GP0 entry marks its own phase
#include "gpu/gpu.h"
#include "gpu/gpu_ws_hooks.h"

extern uint16_t vram[1024 * 512];
extern uint16_t vram_write_pixels[1024 * 512];

extern int gp0_state;
extern uint32_t gp0_cmd_buf[16];
extern int gp0_words_needed, gp0_words_collected;
extern uint32_t gp0_cmd_source_addr, gp0_next_source_addr;
extern uint16_t gp0_ot_rank;
extern uint64_t gp0_write_count, gp0_nop_count, gp0_fill_count, gp0_draw_count, gp0_env_count,
    gp0_copy_count;
extern uint32_t gp0_opcode_count[256];

extern int polyline_has_prev;
extern uint16_t polyline_color, polyline_prev_c;
extern int polyline_prev_x, polyline_prev_y;
extern int polyline_semi_trans;

extern uint16_t vram_write_x, vram_write_y, vram_write_w, vram_write_h, vram_write_col, vram_write_row;
extern uint32_t vram_write_remaining;
extern uint16_t vram_read_x, vram_read_y, vram_read_w, vram_read_h, vram_read_col, vram_read_row;
extern int vram_read_active;
extern uint32_t gpuread_latch, gpuread_data_last;

// Drawing environment.
extern int texpage_x, texpage_y, semi_transparency, texpage_colors, dither_enabled, draw_to_display,
    texture_disable;
// GP0(E1) bits 12 and 13: textured rectangles read their texels mirrored. Not in GPUSTAT.
extern int texrect_flip_x, texrect_flip_y;
extern uint32_t texture_window_value;
extern int draw_area_left, draw_area_top, draw_area_right, draw_area_bottom;
extern int draw_offset_x, draw_offset_y;
extern int set_mask_bit, check_mask_bit;
extern int g_doff_min_this, g_doff_max_this, g_doff_cnt_this;
extern int g_doff_min_last, g_doff_max_last, g_doff_cnt_last;

// Display.
extern int display_area_x, display_area_y;
extern int h_display_x1, h_display_x2, v_display_y1, v_display_y2;
extern int hres1, vres, video_mode, display_depth, vertical_interlace, hres2, reverse_flag,
    display_disabled, irq1_flag, dma_direction;
extern int lcf, interlace_field;
extern uint32_t gpustat_poll_count;
extern int ws_fb_base[4];
extern int ws_fb_n;
extern int source_gpu_queue_enabled, source_gpu_config;

// Reference GPU FIFO (gpu_queue.cpp), on only while source_gpu_queue_enabled.
typedef struct GpuQueue {
    uint32_t words[16], src[16], rank[16];
    uint32_t count;
    int32_t budget;
    uint64_t last_cycle;
} GpuQueue;
extern GpuQueue gpu_queue;
extern int32_t gpu_queue_quad_second, gpu_walk_quad_floor;
extern int gpu_walk_quad_pending;
extern uint32_t source_ll_polyline_vertices, source_ll_incomplete_terminator;
// What the cost model reads of the drawing state.
typedef struct GpuCostContext {
    int clip_x1, clip_y1, clip_x2, clip_y2, offset_x, offset_y;
    uint32_t texpage, mask, display_mode;
    int field;
} GpuCostContext;
GpuCostContext gpu_queue_cost_context(void);
int32_t source_gpu_command_polygon_cost(const GpuCostContext* context, const uint32_t* words, int half);
int32_t gpu_queue_command_cost(void);
void gpu_queue_clear(void);
void gpu_queue_grow_budget(void);
void gpu_queue_push(uint32_t word);
uint32_t gpu_queue_status_bits(void);
size_t gpu_source_tail_bytes(void);
int gpu_source_tail_write(PstWriter* w);

// Split-screen trace.
typedef struct GpuSplitTrace { uint8_t left, right; uint16_t w, h; } GpuSplitTrace;
extern GpuSplitTrace split_trace_this, split_trace_last;
extern uint16_t split_recent_display_w, split_recent_display_h;
extern uint8_t split_recent_left_age, split_recent_right_age;

// Depth-24 display staging (color_lut.cpp owns the presentation side).
extern uint32_t s_d24_upload_x1;
extern int s_d24_present_hold, s_d24_present_skip, s_d24_prev_disp_h, s_d24_streaming, s_d24_crop;
extern uint8_t s_d24_rows[512];
void gpu_depth24_reset_state(void);

// Diagnostics hooks filled by the stream.
extern int s_texture_correction_enabled;
extern int s_native_wide_projection_correction;
struct GteFgSource;
// One frame-generation source per corner from up to two candidates each (n[i] of cand[i]): a
// single candidate anchors its corner; two are settled by an anchor's caller, else by the cam_z
// nearer the first anchor's; none, or two without an anchor, leave the corner zero.
void gpu_fg_choose_sources(const struct GteFgSource (*cand)[2], const int* n, struct GteFgSource* out);
extern uint64_t s_texcorr[5];
void gpu_diag_reset_histories(void);
void gpu_pass_checkpoint_reset(void);
void gpu_diag_a0_begin(uint16_t x, uint16_t y, uint16_t w, uint16_t h);
void gpu_diag_a0_word(uint32_t word);
void gpu_diag_c0_begin(uint16_t x, uint16_t y, uint16_t w, uint16_t h);
void gpu_diag_c0_word(uint32_t word, int ended);
extern int sq_cap_armed;
void gpu_diag_sq_capture(const int* xs, const int* ys, const uint32_t* cs);

extern uint32_t ws_ovh_frame, ws_ovh_count, ws_ovh_prev, ws_last_ovh_stamp, ws_sust_ovh_stamp;

// GP0 stream reset (GP1 reset command and power-on) and what only power-on clears: the
// ordering-table rank and the per-frame draw-offset statistics.
void gp0_reset_stream(void);
void gp0_reset_power_on(void);

// Widescreen helpers of the GP0 path (gpu_ws_steps.cpp); the steps themselves sit behind
// gpu_ws_step_hooks (gpu_ws_hooks.h).
bool gp0_ws_origin_listed(int x);
bool gp0_ws_native_wide_active(void);
int gp0_ws_picture_height(void);
int gp0_ws_rect_outside(int x, int y, int w, int h);
int gp0_ws_target(int* x, int* offset);
int gp0_ws_gameplay_gate(void);
void gp0_execute_command(void);
void gp0_dispatch_command(uint8_t opcode);
[[noreturn]] void gpu_halt_command(const char* fmt, uint32_t opcode, uint32_t word);

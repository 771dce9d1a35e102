// State of the GPU core shared by its own files (stream, control, snapshot, diagnostics).
// Internal to gpu/: other folders use the functions in gpu.h and gpu_ws_hooks.h.
#pragma once
#include <stdint.h>

#include "core/cpu_state.h"  // cpu_exec_phase: the GP0 entry marks its own phase
#include "gpu/gpu.h"
#include "gpu/gpu_state_internal.h"
#include "gpu/gpu_ws_internal.h"
#include "gpu/source_gpu_runtime.h"

// The reference service model's record (source_gpu_runtime.cpp, source_gpu_records.cpp).
extern "C" SourceGpuRuntime g_source_gpu;


// What the cost model reads of the drawing state.
typedef struct GpuCostContext {
    int clip_x1, clip_y1, clip_x2, clip_y2, offset_x, offset_y;
    uint32_t texpage, mask, display_mode;
    int field;
} GpuCostContext;
GpuCostContext gpu_queue_cost_context(void);
int32_t source_gpu_command_polygon_cost(const GpuCostContext* context, const uint32_t* words, int half);
// One triangle of a polygon (half 0 or 1) as the cost walks it: its base, the rows it passes
// outside the drawing area before reaching it, and the widths of its rows inside (and the halves
// a semi-transparent or mask-checked pixel adds; counted only where `halves_needed`).
struct GpuTriangleWalk {
    int32_t base;
    long long passed, widths, halves;
};
GpuTriangleWalk gpu_triangle_walk(const GpuCostContext* context, const uint32_t* words, int half, bool halves_needed);
int32_t gpu_queue_command_cost(void);
// Rows of a polygon's triangle (half 0 or 1) inside the drawing area, drawn or cut at the sides;
// 0 for one the cost model draws nothing of.
int gpu_polygon_rows(const GpuCostContext* context, const uint32_t* words, int half);
// The costs of one rectangle, fill or VRAM copy (words from the command word on).
int32_t gpu_cost_rectangle(const GpuCostContext* context, const uint32_t* words);
int32_t gpu_cost_fill(const GpuCostContext* context, const uint32_t* words);
int32_t gpu_cost_vram_copy(const uint32_t* words);
// A line between two vertex words: base + 2 x the longer axis, base alone when too long to draw.
int32_t gpu_cost_line(uint32_t from, uint32_t to, int base);
// The GP0 stream's state before a word, and the ticks that word cost once fed: a completed
// command its command cost (`command` set), a polyline segment its length, any other word 0.
struct GpuWordBefore {
    int state, has_prev, x, y;
};
GpuWordBefore gpu_word_before(void);
int32_t gpu_word_ticks(const GpuWordBefore& before, bool* command);
// Whether the word just taken completed a command (the GP0 state before it is `before`).
bool gpu_word_completes_command(const GpuWordBefore& before);
// The default models' drawing time (gpu_busy.cpp): what the GPU still draws after each word.
void gpu_busy_charge(const GpuWordBefore& before);
int gpu_busy_drawing(void);
void gpu_busy_clear(void);
PsxStateRecord gpu_busy_state_record(void);
void gpu_queue_clear(void);
void gpu_queue_grow_budget(void);
void gpu_queue_push(uint32_t word);
uint32_t gpu_queue_status_bits(void);
size_t gpu_source_tail_bytes(void);
// The reference service model's dispatch sink and its two drawing paths (gpu_source_dispatch.cpp).
struct SourceGpuDispatch;
int32_t gpu_source_dispatch(const struct SourceGpuDispatch* record);
int32_t gpu_source_draw_block(const uint32_t* words);
int32_t gpu_source_draw_triangle(const uint32_t* words, int second_half);
int gpu_source_tail_write(PstWriter* w);

// Depth-24 display staging, and the screen colour table's cache (gpu_display.cpp).
void gpu_depth24_reset_state(void);
void gpu_screen_lut_reset(void);
PsxStateRecord gpu_screen_lut_record(void);

// Diagnostics hooks filled by the stream.
struct GteFgSource;
// One frame-generation source per corner from up to two candidates each (n[i] of cand[i]): a
// single candidate anchors its corner; two are settled by an anchor's caller, else by the cam_z
// nearer the first anchor's; none, or two without an anchor, leave the corner zero.
void gpu_fg_choose_sources(const struct GteFgSource (*cand)[2], const int* n, struct GteFgSource* out);
void gpu_diag_reset_histories(void);
PsxStateRecord gpu_diag_state_record(void);
void gpu_pass_checkpoint_reset(void);
PsxStateRecord gpu_pass_checkpoint_record(void);
void gpu_diag_a0_begin(uint16_t x, uint16_t y, uint16_t w, uint16_t h);
void gpu_diag_a0_word(uint32_t word);
void gpu_diag_c0_begin(uint16_t x, uint16_t y, uint16_t w, uint16_t h);
void gpu_diag_c0_word(uint32_t word, int ended);
// Keeps the quad while a capture is armed and has room.
void gpu_diag_sq_capture(const int* xs, const int* ys, const uint32_t* cs);

// GP0 stream reset (GP1 reset command and power-on) and what only power-on clears: the
// ordering-table rank and the per-frame draw-offset statistics.
void gp0_reset_stream(void);
void gp0_reset_power_on(void);

void gp0_execute_command(void);
void gp0_dispatch_command(uint8_t opcode);
// The sub-pixel vertices and perspective weights the next shaded textured triangle is drawn with
// (a mod bank draw's precision trailer); null clears them.
void gp0_set_bank_precision(const float* weights, const float* positions);
[[noreturn]] void gpu_halt_command(const char* fmt, uint32_t opcode, uint32_t word);

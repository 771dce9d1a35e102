// Which primitives belong to the 2D backdrop (background tags, the debug gate, textured edges and
// the frame's drawing phase up to its first shaded polygon), the evaluation of the sprite coverage
// grid (does a frame's sprite art cover the 4:3 area but not the sides?), and the repeats of a
// tagged strip into the side areas. Emulation thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

// 0 not backdrop, 1 backdrop, 2 textured edge polygon, for the executing command.
int psx_ws_prim_in_backdrop_impl(void);
uint32_t ws_bg_phase_note(uint8_t opcode);
uint32_t ws_last_3d_stamp(void);

// Debug gate: mode 0 off, 1..8; a guest address range and a CLUT or texture page value.
void gpu_ws_set_dbg_gate(int mode, uint32_t lo, uint32_t hi, uint32_t clut);
// Copies the frame's gate counters to the last-frame copies, clears them; the tagged count.
uint32_t psx_ws_dbg_gate_frame_snapshot(void);
void gpu_ws_dbg_gate_last(uint32_t* matched, uint32_t* tagged);
void gpu_ws_backdrop_source_range(uint32_t* lo, uint32_t* hi);

int gpu_ws_background_requires_full_composite(void);
int gpu_ws_background_stretch_active(void);

// The last evaluation of the sprite coverage grid.
typedef struct WsBdxResult {
    uint32_t frame, sprites;
    int32_t min_x, max_x, offset;
    uint32_t qualified, pass, coverage, left, right, seen, gate, last_pass_frame, gate_frame;
    uint64_t evaluations, passes;
} WsBdxResult;
void ws_bdx_evaluate_impl(void);
WsBdxResult ws_bdx_result(void);

// Runs of a repeated strip inside the side areas [left - offset, left) and [left + W, left + W +
// offset): copies at x + k x period (k != 0, the strip itself is drawn already). 0 when the
// inputs are outside the limits or there would be more than 128 copies or runs.
typedef struct WsRepeatRun {
    int32_t x, u, w;
} WsRepeatRun;
int ws_repeat_runs(int x, int w, int u, int left, int disp_w, int offset, int period, WsRepeatRun* runs);
void ws_repeat_textured_rect_reveal_impl(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y);

void ws_backdrop_phase_attach(void);
void ws_backdrop_phase_detach(void);
void ws_backdrop_phase_reset(void);
const PsxStateRecord* ws_backdrop_phase_state_records(size_t* count);

#ifdef __cplusplus
}
#endif

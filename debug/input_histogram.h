// Input instruction histogram: while a preloaded input route plays, counts the guest
// instructions fetched in a short window of frames (PSX_INPUT_HISTOGRAM_RANGE) and, for up to 16
// chosen addresses (PSX_INPUT_HISTOGRAM_SITES), when and in which machine context each fetch
// happened; each frame's tables go into the route capture folder at the next frame boundary.
// The instruction fetch path calls the recorder; emulation thread only.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// 1 when configured or not asked for, 0 when the request is refused (the route then is too).
int input_instruction_histogram_configure(void);
// The fetch path's callback, with the address of each fetched instruction.
void input_instruction_histogram_record(uint32_t address);
// Once per frame with the host frame counter: writes the open window's files, opens the next.
void input_instruction_histogram_boundary(uint32_t frame);
// The exit hook: an open window's files are written with the prefix "partial-".
void input_instruction_histogram_exit(void);
// Fresh-process state (tests).
void input_instruction_histogram_reset(void);

#ifdef __cplusplus
}
#endif

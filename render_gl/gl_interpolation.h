// Temporal interpolation's reports as the debug server reads them: whether in-between pictures
// are blended, at which rates, and where source frames are captured. Callable from any thread.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Each output may be null. Least form: the renderer blends no in-between pictures, so every
// value is 0 (off, nothing captured).
void gl_renderer_interpolation_diag(int* enabled, int* suspended, int* history, double* host_hz, double* target_hz,
                                    uint64_t* swaps);
// flip_source 1 when source frames are captured at guest flips, 0 at VBlank.
void gl_renderer_interpolation_source_diag(int* flip_source, uint32_t* flip_period, uint64_t* captures,
                                           uint64_t* duplicates);

#ifdef __cplusplus
}
#endif

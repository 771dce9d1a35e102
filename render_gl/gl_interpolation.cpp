// Temporal interpolation's reports in their least form: the renderer has no temporal blending
// yet, so both answer "off" and nothing counted. The debug server's gl_interp command reads them.
#include "render_gl/gl_interpolation.h"

extern "C" {

void gl_renderer_interpolation_diag(int* enabled, int* suspended, int* history, double* host_hz, double* target_hz,
                                    uint64_t* swaps) {
    if (enabled) *enabled = 0;
    if (suspended) *suspended = 0;
    if (history) *history = 0;
    if (host_hz) *host_hz = 0.0;
    if (target_hz) *target_hz = 0.0;
    if (swaps) *swaps = 0;
}

void gl_renderer_interpolation_source_diag(int* flip_source, uint32_t* flip_period, uint64_t* captures,
                                           uint64_t* duplicates) {
    if (flip_source) *flip_source = 0;
    if (flip_period) *flip_period = 0;
    if (captures) *captures = 0;
    if (duplicates) *duplicates = 0;
}

}  // extern "C"

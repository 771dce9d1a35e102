// Projected triangles of the native-wide picture (see gl_projected.cpp).
#pragma once
#include <stdint.h>

#include "gpu/gpu_ws_hooks.h"

// Clip bounds in VRAM pixels: the current wide target and the drawing area, a pixel beyond.
struct GlProjectedBounds {
    double left, right, top, bottom;
};
// The triangle clipped against w = 1 and the bounds (at most 8 vertices out); the vertex count,
// 0 when fewer than three remain.
int gl_projected_clip(const GpuWsProjectedVertex* tri, const GlProjectedBounds& b, GpuWsProjectedVertex* out);
// False without a current wide target.
bool gl_projected_bounds(GlProjectedBounds* b);
// The render thread's replay of a recorded projected triangle.
void gl_projected_replay(const void* payload);

extern "C" {
int gl_renderer_projective_supported(void);
void gl_renderer_draw_projected_triangle(const GpuWsProjectedVertex* v, uint16_t texpage, uint16_t clut_x,
                                         uint16_t clut_y, int raw, int semi, int perspective);
}

// The OpenGL renderer's own pieces shared by its files: the context and programs
// (gpu_gl_renderer.cpp), the primitives (gl_prims.cpp), the backend table (gl_backend_slots.cpp)
// and the batch draws (gl_batch.cpp). Internal to render_gl/.
#pragma once

#include <stdint.h>

#include "gpu/gpu_render.h"
#include "render_gl/gl_internal.h"

namespace gl_rdr {

// Window mode: the quads that stand in for the open flat batch's walked lines in the tiles' copy,
// and where each line's six vertices start in the batch.
extern GlGeoV s_hiw_quads[kGlBatchVerts];
extern int s_hiw_line_at[kGlBatchVerts / 6];
extern int s_hiw_lines;

// Flush counts by call site: half 0 textured, half 1 untextured, open addressing on site & 127.
struct SiteEntry {
    uint32_t id;
    uint64_t count;
};
extern SiteEntry s_sites[2][128];

// The next triangle's sub-pixel vertices (16.16 VRAM pixels), set or cleared by the GPU core
// before every triangle and forgotten by the triangle that follows.
struct PreciseTri {
    int valid = 0;
    int32_t x16[3] = {}, y16[3] = {};
};
extern PreciseTri s_precise;

struct TexBounds {
    int umin, vmin, umax, vmax;
};

int row_skip_now();
bool sw_draws();
int semi_value();
bool take_precise(float* fx, float* fy);
void geo_triangle(const int* xs, const int* ys, const uint16_t* cs, int semi, const float* px = nullptr,
                  const float* py = nullptr, const uint32_t* c24 = nullptr);
void geo_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int semi, const uint32_t* c24 = nullptr);
void textured_triangle(int* xs, int* ys, int* us, int* vs, const float* rgb, int texpage, int clut_x, int clut_y,
                       int raw, int semi, const TexBounds* limits, const float* px = nullptr,
                       const float* py = nullptr, const float* fu = nullptr, const float* fv = nullptr,
                       const float* q = nullptr);
void textured_rect(int x, int y, int w, int h, int us, int vs, int ue, int ve, int clut_x, int clut_y, int texpage,
                   int semi);

extern const GpuRenderBackend GL_BACKEND;

}  // namespace gl_rdr

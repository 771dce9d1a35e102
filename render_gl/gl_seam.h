// Seam expansion of precise triangles: at a high internal scale, sub-pixel vertices make
// neighbouring polygons meet on exact edges, and the fill rules leave hairline cracks along them.
// A depth-tested triangle has every edge pushed outward by a fraction of a pixel, its moved
// vertices' attributes re-derived from the unexpanded triangle, and the depth test settles the
// overlap. Pure geometry; the triangle paths of gpu_gl_renderer.cpp call it while batching.
#pragma once
#include <stdint.h>

// Row i: the weights of the unmoved vertices 0, 1, 2 in moved vertex i.
struct GlSeamBary {
    float w[3][3];
};

// Expansion distance in native pixels for seam mode 0..2 at output scale `scale`: mode 1 the fine
// width (PSX_PGXP_SEAM_PX output pixels, default 1) / scale, mode 2 half a pixel; 0 at 1x.
float gl_seam_width(int mode, int scale);
float gl_seam_width_px(float fine_px, int mode, int scale);
// Moves the three vertices outward by `width` and fills the weights; false (nothing moved) for a
// degenerate triangle or one with a zero-length edge.
bool gl_seam_expand(float* x, float* y, float width, GlSeamBary* out);
// A three-float attribute of each vertex (stride floats apart) re-derived for the moved vertices;
// `w` (perspective weights) or null for a plain barycentric blend.
void gl_seam_attr(const GlSeamBary& b, float* attr, int stride, const float* w);
// The three depths re-derived (1/z blends linearly across the screen), clamped to 1..65535, or
// to 2^31 when an input depth is beyond 65535.
void gl_seam_sz(const GlSeamBary& b, float* z);
// Triangles expanded since start.
uint64_t gl_seam_count(void);

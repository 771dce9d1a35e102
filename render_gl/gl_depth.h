// Precise depth and perspective weights of the OpenGL renderer: the per-triangle hints the GPU
// core sets, the depth test that settles mis-sorted opaque polygons at the internal resolution
// while near or missing depths keep the console's painter's order, and when the buffer is cleared.
#pragma once
#include <epoxy/gl.h>
#include <stdio.h>

// Depth mode of a batch: 0 painter's order, 1 depth-tested.
enum { kGlDepthOff = 0, kGlDepthTested = 1 };

// Backend slots (the GPU core's hints for the next triangle).
void gl_depth_set_triangle(int valid, float z0, float z1, float z2);
void gl_depth_set_perspective(int valid, float q0, float q1, float q2);
// Every triangle forgets its hints once drawn, as does a new precise hint.
void gl_depth_forget_hints(void);

// The triangle about to join a batch (half 0 textured, 1 untextured): its depth mode (1 only
// for an opaque precise triangle whose depths are all at least the near limit), whether its
// colour follows perspective (cp: the switch on, precise corners and depths), whether it is 3D
// (p3d: the core's corners and depths, at any scale), its depths (when
// tested or cp) and perspective weights (when valid, else 0). Consumes the hints.
struct GlTriHints {
    int mode;
    int cp;
    int p3d;  // the core gave precise corners with depths: a 3D primitive
    float z[3];
    float q[3];
};
// kind 'T' (textured) or 'G' (untextured) with the triangle's corners also writes it to the
// triangle log when that is live (gl_depth_tri_log).
GlTriHints gl_depth_take(int semi, bool precise, char kind = 0, const float* x = nullptr, const float* y = nullptr);
// PSX_PGXP_TRI_LOG (read once): a file appended to while the file named after it plus ".on"
// exists; one line a depth-carrying triangle, "C" a depth clear. Null while not live.
FILE* gl_depth_tri_log(void);
// Before a depth-tested triangle joins: may flush both batches and clear the buffer.
void depth_before_tri(const GlTriHints& h);
// The batch a triangle joins must hold its depth mode, and a depth-tested one no triangle it
// overlaps: its colour pass does not write depth, so the batch's own triangles would pass each
// other. True when the open batch (count vertices) must be drawn first.
bool gl_depth_batch_differs(int half, int mode, int count, const float* x, const float* y);
void gl_depth_batch_join(int half, int mode, int count, const float* x, const float* y);
int gl_depth_batch_mode(int half);
// Vertex attributes carrying a depth: untextured alpha (mask bit, dither eligibility and the
// perspective-colour flag kept beside it), textured alpha.
float gl_depth_geo_alpha(int mask, int dither, int cp, float sz);
float gl_depth_tex_alpha(float sz);
// Depths of the grown copy of a triangle: each moved vertex's weights over the original corners.
void gl_depth_grown(const float* x, const float* y, const float* gx, const float* gy, const float* z, float* out);

// GL state around one batch of the given mode; `redraw` draws the batch's vertices again for
// the depth-only pass.
void gl_depth_apply(int mode, GLuint prog);  // prog 0: the caller gives the bias itself
float gl_depth_colour_bias(void);             // the colour pass's relative depth bias
void gl_depth_restore(int mode, GLuint prog, GLint semipass_uniform, void (*redraw)(void* ctx), void* ctx);

// How far a depth-tested triangle's edges move out against seams (native pixels; 0 none).
float pgxp_seam_width(void);
// Owed clears: the drawing area changed, a VRAM fill (when depth was used).
void gl_depth_note_area(void);
void gl_depth_note_fill(void);
// A present began: a new back-to-front pass is owed, and after a picture without precise
// corners the software rasteriser gives the words back to the GL side.
void gl_pgxp_present_begin(void);
// A new context: the buffer is undefined until cleared.
void gl_depth_context_up(void);
// The depth pass of the real frame (owed clear and its reason, last average, use), kept while a
// generated frame draws into a surface of its own and put back after it: the generated frame's
// clears must not stand for the real surface's.
struct GlDepthPass {
    int need_clear, need_reason, used;
    float last_avg;
};
GlDepthPass gl_depth_pass_keep(void);
void gl_depth_pass_put_back(const GlDepthPass& kept);
// The GPU core's per-triangle notes (gl_depth_handoff.cpp).
struct GpuRendererHooks;
void gl_depth_handoff_register(GpuRendererHooks* hooks);

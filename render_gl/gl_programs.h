// GLSL sources of the renderer's draw programs (GLSL 3.30 core).
#pragma once

extern const char* const kGlGeoVs;   // untextured geometry: a_pos (VRAM pixels), a_col (rgb + alpha code)
extern const char* const kGlGeoFs;   // after one of the preludes, by GlGeoForm * 2 + (scale above 1x)
extern const char* const kGlGeoPrelude[4];
extern const char* const kGlTexVs;   // textured geometry: the 50-float vertex record
extern const char* const kGlTexFs;   // dual-source outputs "frag" and "blend_factor"; after a prelude:
extern const char* const kGlTexFullPrelude;   // every filter and replacement-texture mode
extern const char* const kGlTexPlainPrelude;  // neither: the batches that use none
extern const char* const kGlRectVs;  // VRAM-space rectangles for uploads and copies
extern const char* const kGlRawFs;   // decodes 16-bit VRAM words onto the scaled surface
extern const char* const kGlCopyFs;  // copies a scaled-surface region out of the scratch
extern const char* const kGlFullVs;  // one triangle over the viewport
extern const char* const kGlPackFs;  // scaled surface -> 16-bit VRAM words
extern const char* const kGlStencilFs;  // mask-bit pixels for a stencil rebuild

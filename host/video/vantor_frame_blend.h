// Frame blend: a two-frame temporal blend over 32-bit pixel frames in CPU memory (bytes 0-2
// colour, byte 3 alpha; rows `stride` bytes apart). Each object holds the previous frame; the
// caller owns the object and calls it from one thread. Nothing global.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vantor_frame_blend vantor_frame_blend;

vantor_frame_blend* vantor_frame_blend_create(void);  // null when out of memory
void vantor_frame_blend_destroy(vantor_frame_blend* b);
void vantor_frame_blend_reset(vantor_frame_blend* b);
// Replaces the frame with the byte-wise floor mean of it and the previous frame, and keeps the
// unblended frame as the next previous one: 1. The first frame, a new size or bad arguments: 0,
// and the frame (when valid) is only kept.
int vantor_frame_blend_apply(vantor_frame_blend* b, uint32_t* pixels, int width, int height, int stride);
// Blends the frame with the held one, which stays as it was: 1; 0 when nothing of this size is held.
int vantor_frame_blend_apply_holding(vantor_frame_blend* b, uint32_t* pixels, int width, int height, int stride);
// Byte-wise floor mean of two pixels, alpha included.
static inline uint32_t vantor_pixel_mean(uint32_t a, uint32_t b) { return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7Fu); }

#ifdef __cplusplus
}
#endif

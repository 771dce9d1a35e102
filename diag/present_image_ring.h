// Present image ring: small thumbnails (120 pixels high, RGB565) of the last 600 presented
// frames, so a tester can look back at what the player saw. Presenters push a picture already
// scaled (RGBA rows) or a full ARGB image the ring scales itself; the debug commands freeze it,
// list it and fetch one thumbnail as RGB. The ~99 MiB store is allocated on the first push and
// only when PSX_PRESENT_IMAGE_RING is not "0..."; the software presenter pushes its ARGB picture,
// the OpenGL presenter a thumbnail it reads back from the window one frame late. Nothing ever
// clears the ring (the host-side list holds it as the session's); any thread may push or fetch.
#pragma once
#include <stddef.h>

#include "core/state_record.h"
#include <stdint.h>

int present_image_ring_thumb_w(int width, int height);
int present_image_ring_accepting(void);
void present_image_ring_push(uint32_t frame, const uint8_t* rgba, int width, int stride, int flip);
void present_image_ring_push_argb(uint32_t frame, const uint32_t* argb, int width, int height, int stride);
void present_image_ring_set_frozen(int on);
int present_image_ring_frozen(void);
void present_image_ring_span(uint32_t* lowest, uint32_t* highest, int* count);
void present_image_ring_sequence_span(uint32_t* lowest, uint32_t* highest);
// A new width x 120 x 3 buffer the caller frees, or 0.
int present_image_ring_get_rgb(uint32_t frame, uint8_t** pixels, int* width, int* height);
int present_image_ring_get_sequence_rgb(uint32_t sequence, uint8_t** pixels, int* width, int* height, uint32_t* frame);
// The thumbnails and their counts: the process's session (what the player saw), never cleared.
const PsxStateRecord* present_image_ring_state_records(size_t* count);

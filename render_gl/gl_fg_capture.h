// Frame-generation hooks of the render-thread replay: the capture of every replayed record into
// the current guest frame's list, and the decision at every present whether in-between frames
// follow. Render thread only; both run only while g_fg.on is set.
#pragma once
#include <stdint.h>

#include "render_gl/gl_fg.h"

// The record kind of a triangle's GTE source, frame generation's own.
enum : uint16_t {
    kFgKindSource = 38,
};

// Captures one record before the replay dispatches it; an allocation failure drops the item.
void gl_fg_capture(int kind, const void* payload, uint32_t bytes);

enum GlFgExit { kFgPresent = 0, kFgStale = 1, kFgHold = 2 };
// The present step for a present record. `skipping`: the plain replay would skip it as stale.
// `present` shows a payload (with g_fg.capture_real set for a planned real frame). The caller
// presents, counts a stale skip, or does neither, as the exit says.
GlFgExit gl_fg_present(int kind, const void* payload, uint32_t bytes, int skipping, void (*present)(const void*));

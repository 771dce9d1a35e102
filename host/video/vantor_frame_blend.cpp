// Frame blend (see the header). Allocates only when a frame is larger than any before.
#include "host/video/vantor_frame_blend.h"

#include <cstdlib>
#include <cstring>
#include <new>

// Mixes a frame with a kept earlier one, pixel by pixel, in the caller's buffer. One entry point
// blends and keeps the unblended input for next time; the holding one only reads the kept frame,
// so it relies on the other to store one. In both, a new size invalidates the kept frame, and a
// frame with nothing to mix with passes unchanged with result 0.
struct vantor_frame_blend {
    uint32_t* previous = nullptr;  // width x height pixels, rows packed
    uint64_t capacity = 0;         // pixels allocated, grows only
    int width = 0, height = 0;
    int valid = 0;
};

namespace {

bool args_ok(const vantor_frame_blend* b, const uint32_t* px, int w, int h, int stride) {
    return b && px && w > 0 && h > 0 && static_cast<int64_t>(stride) >= 4 * static_cast<int64_t>(w);
}

uint32_t* row(uint32_t* px, int stride, int y) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(px) + static_cast<size_t>(stride) * y);
}

// Takes a new size: false when the buffer could not grow.
bool resize(vantor_frame_blend* b, int w, int h) {
    const uint64_t need = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    if (need > b->capacity) {
        // A failed realloc leaves the old block allocated, so buffer, capacity and size still
        // match each other.
        uint32_t* p = static_cast<uint32_t*>(std::realloc(b->previous, need * sizeof(uint32_t)));
        if (!p) return false;
        b->previous = p;
        b->capacity = need;
    }
    b->width = w;
    b->height = h;
    // The kept pixels were packed for another size. Going from 640 x 480 to 320 x 240 reuses the
    // 307200 pixels allocated but still clears valid.
    b->valid = 0;
    return true;
}

void store(vantor_frame_blend* b, uint32_t* px, int stride) {
    for (int y = 0; y < b->height; ++y)
        std::memcpy(b->previous + static_cast<size_t>(y) * b->width, row(px, stride, y), sizeof(uint32_t) * b->width);
    b->valid = 1;
}

bool same_size(const vantor_frame_blend* b, int w, int h) { return b->previous && b->width == w && b->height == h; }

}  // namespace

extern "C" {

vantor_frame_blend* vantor_frame_blend_create(void) { return new (std::nothrow) vantor_frame_blend(); }

void vantor_frame_blend_destroy(vantor_frame_blend* b) {
    if (!b) return;
    std::free(b->previous);
    delete b;
}

void vantor_frame_blend_reset(vantor_frame_blend* b) {
    // Buffer and size stay, so the next frame of the same size is stored without allocating.
    if (b) b->valid = 0;
}

int vantor_frame_blend_apply(vantor_frame_blend* b, uint32_t* pixels, int width, int height, int stride) {
    if (!args_ok(b, pixels, width, height, stride)) return 0;
    if (same_size(b, width, height)) {
        if (b->valid) {
            for (int y = 0; y < height; ++y) {
                uint32_t* cur = row(pixels, stride, y);
                uint32_t* held = b->previous + static_cast<size_t>(y) * width;
                for (int x = 0; x < width; ++x) {
                    const uint32_t c = cur[x];
                    cur[x] = vantor_pixel_mean(c, held[x]);
                    // Keeps the input, not the mean; otherwise traces of ever older frames would
                    // carry forward.
                    held[x] = c;
                }
            }
            return 1;
        }
    } else if (!resize(b, width, height)) {
        return 0;
    }
    store(b, pixels, stride);
    return 0;
}

int vantor_frame_blend_apply_holding(vantor_frame_blend* b, uint32_t* pixels, int width, int height, int stride) {
    if (!args_ok(b, pixels, width, height, stride)) return 0;
    if (!same_size(b, width, height)) {
        // Takes the size but stores nothing: the result stays 0 until vantor_frame_blend_apply
        // keeps a frame of this size.
        resize(b, width, height);
        return 0;
    }
    if (!b->valid) return 0;
    for (int y = 0; y < height; ++y) {
        uint32_t* cur = row(pixels, stride, y);
        const uint32_t* held = b->previous + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) cur[x] = vantor_pixel_mean(cur[x], held[x]);
    }
    return 1;
}

}  // extern "C"

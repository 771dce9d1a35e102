// Flash guard (see the header). The averages sample one pixel in eight (every fourth pixel of
// every second row), which is plenty for full-screen flashes and keeps the cost off the frame.
#include "host/video/vantor_flash_guard.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

struct vantor_flash_guard {
    uint32_t* reference = nullptr;  // the last output frame, rows packed
    uint64_t capacity = 0;          // pixels allocated, grows only
    int width = 0, height = 0;
    int valid = 0;
    int limit = VANTOR_FLASH_GUARD_DEFAULT_LIMIT;
    int output_avg[3] = {};
    int input_avg[3] = {};
    int limited_run = 0;
    int direction = 0;  // of the last large change: 1 brighter, -1 darker
    int hold = 0;       // frames left limiting after a flash
    uint64_t frames = 0, limited = 0, flashes = 0;
    int max_change = 0;
};

namespace {

// Outside a hold at most this many frames in a row are limited, so a lasting scene change
// settles after a short fade instead of being held back.
constexpr int kMaxLimitedRun = 2;

uint32_t* row(uint32_t* px, int stride, int y) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(px) + static_cast<size_t>(stride) * y);
}

void sample_averages(uint32_t* px, int w, int h, int stride, int out[3]) {
    uint64_t sum[3] = {};
    uint64_t n = 0;
    for (int y = 0; y < h; y += 2) {
        const uint32_t* r = row(px, stride, y);
        for (int x = 0; x < w; x += 4) {
            const uint32_t p = r[x];
            sum[0] += p & 0xFF;
            sum[1] += p >> 8 & 0xFF;
            sum[2] += p >> 16 & 0xFF;
            n++;
        }
    }
    n = std::max<uint64_t>(n, 1);
    for (int c = 0; c < 3; ++c) out[c] = static_cast<int>(sum[c] / n);
}

void keep_reference(vantor_flash_guard* g, uint32_t* px, int stride) {
    for (int y = 0; y < g->height; ++y)
        std::memcpy(g->reference + static_cast<size_t>(y) * g->width, row(px, stride, y),
                    sizeof(uint32_t) * g->width);
}

void tick_hold(vantor_flash_guard* g) {
    if (g->hold > 0) g->hold--;
}

// Moves every colour byte of the frame g/256 of the way from the reference towards it; alpha
// stays the frame's. The result is both the output and the new reference.
void limit_frame(vantor_flash_guard* g, uint32_t* px, int stride, int gain) {
    for (int y = 0; y < g->height; ++y) {
        uint32_t* cur = row(px, stride, y);
        uint32_t* ref = g->reference + static_cast<size_t>(y) * g->width;
        for (int x = 0; x < g->width; ++x) {
            const uint32_t c = cur[x], r = ref[x];
            uint32_t out = c & 0xFF000000u;
            for (int b = 0; b < 24; b += 8) {
                const int cv = static_cast<int>(c >> b & 0xFF), rv = static_cast<int>(r >> b & 0xFF);
                const int v = rv + (((cv - rv) * gain) >> 8);
                out |= static_cast<uint32_t>(std::clamp(v, 0, 255)) << b;
            }
            cur[x] = ref[x] = out;
        }
    }
}

}  // namespace

extern "C" {

vantor_flash_guard* vantor_flash_guard_create(void) { return new (std::nothrow) vantor_flash_guard(); }

void vantor_flash_guard_destroy(vantor_flash_guard* g) {
    if (!g) return;
    std::free(g->reference);
    delete g;
}

void vantor_flash_guard_reset(vantor_flash_guard* g) {
    if (!g) return;
    g->valid = 0;
    g->limited_run = 0;
    g->direction = 0;
    g->hold = 0;
}

void vantor_flash_guard_set_limit(vantor_flash_guard* g, int limit) {
    if (g) g->limit = std::clamp(limit, 0, 255);
}

int vantor_flash_guard_get_limit(const vantor_flash_guard* g) { return g ? g->limit : 0; }

int vantor_flash_guard_apply(vantor_flash_guard* g, uint32_t* pixels, int width, int height, int stride) {
    if (!g || !pixels || width <= 0 || height <= 0 || static_cast<int64_t>(stride) < 4 * static_cast<int64_t>(width) ||
        g->limit <= 0)
        return 0;
    if (!g->reference || g->width != width || g->height != height) {
        const uint64_t need = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
        if (need > g->capacity) {
            uint32_t* p = static_cast<uint32_t*>(std::realloc(g->reference, need * sizeof(uint32_t)));
            if (!p) return 0;
            g->reference = p;
            g->capacity = need;
        }
        g->width = width;
        g->height = height;
        vantor_flash_guard_reset(g);
    }
    g->frames++;
    int a[3];
    sample_averages(pixels, width, height, stride, a);
    if (!g->valid) {
        tick_hold(g);
        std::copy(a, a + 3, g->input_avg);
        keep_reference(g, pixels, stride);
        g->valid = 1;
        g->limited_run = 0;
        std::copy(a, a + 3, g->output_avg);
        return 0;
    }
    int sum = 0, m = 0;
    for (int c = 0; c < 3; ++c) {
        const int d = a[c] - g->input_avg[c];
        sum += d;
        m = std::max(m, std::abs(d));
    }
    g->max_change = std::max(g->max_change, m);
    if (sum == 0 || m < g->limit) {
        tick_hold(g);
    } else {
        const int t = sum > 0 ? 1 : -1;
        if (g->direction != 0 && g->direction != t) {
            // A reversal: bright then dark (or the other way) is a flash; one hold covers a burst.
            if (g->hold == 0) g->flashes++;
            g->direction = t;
            g->hold = VANTOR_FLASH_GUARD_HOLD_FRAMES;
        } else {
            g->direction = t;
            tick_hold(g);
        }
    }
    std::copy(a, a + 3, g->input_avg);
    int v = 0;
    for (int c = 0; c < 3; ++c) v = std::max(v, std::abs(a[c] - g->output_avg[c]));
    if (v <= g->limit || (g->limited_run >= kMaxLimitedRun && g->hold == 0)) {
        g->limited_run = 0;
        keep_reference(g, pixels, stride);
        std::copy(a, a + 3, g->output_avg);
        return 0;
    }
    const int gain = std::clamp(g->limit * 256 / v, 1, 255);
    limit_frame(g, pixels, stride, gain);
    sample_averages(pixels, width, height, stride, g->output_avg);
    g->limited_run++;
    g->limited++;
    return 1;
}

void vantor_flash_guard_get_stats(const vantor_flash_guard* g, vantor_flash_guard_stats* out) {
    if (!out) return;
    *out = vantor_flash_guard_stats{};
    if (!g) return;
    out->frames = g->frames;
    out->limited = g->limited;
    out->flashes = g->flashes;
    out->max_change = g->max_change;
    out->holding = g->hold > 0;
}

}  // extern "C"

// Present image ring (see the header). Pushes come from the presenting thread (the emulation
// thread or the render thread), fetches from the emulation thread: one lock covers a push's fill
// and a fetch's copy, so a fetched thumbnail is always one whole push. A push holds it for one
// thumbnail's conversion; fetches are rare debug commands, so presenters never wait in practice.
#include "diag/present_image_ring.h"

#include <atomic>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr int kEntries = 600, kH = 120, kMaxW = 720;

struct Entry {
    std::atomic<uint32_t> frame, sequence, width, valid;
};

Entry s_entries[kEntries];
std::atomic<uint16_t*> s_store{nullptr};
std::atomic<int> s_ready{0};  // 0 not decided, 1 ready, -1 off
std::atomic<int> s_frozen{0};
std::atomic<uint32_t> s_head{0}, s_counter{0};
std::mutex s_mu;
using Lock = std::lock_guard<std::mutex>;

uint16_t rgb565(uint32_t r, uint32_t g, uint32_t b) { return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)); }

bool ready() {
    int r = s_ready.load(std::memory_order_acquire);
    if (r) return r > 0;
    const char* v = std::getenv("PSX_PRESENT_IMAGE_RING");
    uint16_t* store = nullptr;
    if (!(v && v[0] == '0')) store = static_cast<uint16_t*>(std::calloc(size_t(kEntries) * kMaxW * kH, sizeof(uint16_t)));
    s_store.store(store, std::memory_order_release);
    s_ready.store(store ? 1 : -1, std::memory_order_release);
    return store != nullptr;
}

// The channels of one source row added into the column sums, four pixels at a time (the vector
// type maps onto the baseline's 128-bit registers; the compiler's -O2 would not vectorise this).
typedef uint32_t U32x4 __attribute__((vector_size(16)));
void add_row(const uint32_t* row, int width, uint32_t* r, uint32_t* g, uint32_t* b) {
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        U32x4 p, sr, sg, sb;
        std::memcpy(&p, row + x, 16);
        std::memcpy(&sr, r + x, 16);
        std::memcpy(&sg, g + x, 16);
        std::memcpy(&sb, b + x, 16);
        sr += (p >> 16) & 0xFF;
        sg += (p >> 8) & 0xFF;
        sb += p & 0xFF;
        std::memcpy(r + x, &sr, 16);
        std::memcpy(g + x, &sg, 16);
        std::memcpy(b + x, &sb, 16);
    }
    for (; x < width; ++x) {
        const uint32_t p = row[x];
        r[x] += (p >> 16) & 0xFF, g[x] += (p >> 8) & 0xFF, b[x] += p & 0xFF;
    }
}

// floor(s / n) for the box sums (s <= 255 n) by a multiply: with m = ceil(2^32 / n) the result is
// exact while n < 4,104 (the error term 255 n / 2^32 stays under 1 / n); larger boxes divide.
// Boxes of a row share one or two sizes, so m is worked out only when the size changes.
struct Divider {
    uint32_t n = 0;
    uint64_t m = 0;
    void by(uint32_t size) {
        if (size == n) return;
        n = size;
        m = n < 4104 ? ((uint64_t(1) << 32) + n - 1) / n : 0;
    }
    uint32_t operator()(uint32_t s) const { return m ? uint32_t((s * m) >> 32) : s / n; }
};

uint16_t* pixels_of(int i) { return s_store.load(std::memory_order_acquire) + size_t(i) * kMaxW * kH; }

// Claims the next entry: its header is written now, marked valid after the pixels.
int claim(uint32_t frame, int width) {
    const int i = int(s_head.load() % kEntries);
    s_head.store((i + 1) % kEntries);
    Entry& e = s_entries[i];
    e.valid.store(0, std::memory_order_release);
    e.frame.store(frame);
    e.sequence.store(s_counter.fetch_add(1) + 1);
    e.width.store(uint32_t(width));
    return i;
}

int fetch(int i, uint8_t** pixels, int* width, int* height) {
    const int w = int(s_entries[i].width.load());
    uint8_t* out = static_cast<uint8_t*>(std::malloc(size_t(w) * kH * 3));
    if (!out) return 0;
    const uint16_t* src = pixels_of(i);
    for (int k = 0; k < w * kH; ++k) {
        const uint16_t v = src[k];
        out[3 * k] = uint8_t((v >> 11) << 3);
        out[3 * k + 1] = uint8_t(((v >> 5) & 63) << 2);
        out[3 * k + 2] = uint8_t((v & 31) << 3);
    }
    *pixels = out;
    if (width) *width = w;
    if (height) *height = kH;
    return 1;
}

}  // namespace

int present_image_ring_thumb_w(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    const long w = (long(width) * kH + height / 2) / height;
    return int(w < 1 ? 1 : w > kMaxW ? kMaxW : w);
}

int present_image_ring_accepting(void) { return !s_frozen.load() && ready(); }

void present_image_ring_push(uint32_t frame, const uint8_t* rgba, int width, int stride, int flip) {
    if (!rgba || width < 1 || width > kMaxW || !present_image_ring_accepting()) return;
    Lock lock(s_mu);
    const int i = claim(frame, width);
    uint16_t* dst = pixels_of(i);
    for (int y = 0; y < kH; ++y) {
        const uint8_t* row = rgba + size_t(flip ? kH - 1 - y : y) * size_t(stride);
        for (int x = 0; x < width; ++x) dst[y * width + x] = rgb565(row[4 * x], row[4 * x + 1], row[4 * x + 2]);
    }
    s_entries[i].valid.store(1, std::memory_order_release);
}

void present_image_ring_push_argb(uint32_t frame, const uint32_t* argb, int width, int height, int stride) {
    if (!argb || width <= 0 || height <= 0 || !present_image_ring_accepting()) return;
    const int tw = present_image_ring_thumb_w(width, height);
    // Each output row sums its source rows column by column first (a pass the compiler
    // vectorises), then each output pixel adds up its columns of those sums.
    thread_local std::vector<uint32_t> sums;
    sums.resize(size_t(width) * 3);
    uint32_t *sr = sums.data(), *sg = sr + width, *sb = sg + width;
    int x0s[kMaxW], x1s[kMaxW];
    for (int x = 0; x < tw; ++x) {
        int x0 = int(long(x) * width / tw), x1 = int(long(x + 1) * width / tw);
        if (x1 <= x0) x1 = x0 + 1;
        if (x1 > width) x1 = width;
        x0s[x] = x0, x1s[x] = x1;
    }
    Lock lock(s_mu);
    const int i = claim(frame, tw);
    uint16_t* dst = pixels_of(i);
    for (int y = 0; y < kH; ++y) {
        int y0 = int(long(y) * height / kH), y1 = int(long(y + 1) * height / kH);
        if (y1 <= y0) y1 = y0 + 1;
        if (y1 > height) y1 = height;
        std::fill(sums.begin(), sums.end(), 0u);
        for (int sy = y0; sy < y1; ++sy) add_row(argb + size_t(sy) * size_t(stride), width, sr, sg, sb);
        const uint32_t rows = uint32_t(y1 - y0);
        Divider div;
        for (int x = 0; x < tw; ++x) {
            uint32_t r = 0, g = 0, b = 0;
            for (int sx = x0s[x]; sx < x1s[x]; ++sx) r += sr[sx], g += sg[sx], b += sb[sx];
            div.by(rows * uint32_t(x1s[x] - x0s[x]));
            dst[y * tw + x] = rgb565(div(r), div(g), div(b));
        }
    }
    s_entries[i].valid.store(1, std::memory_order_release);
}

void present_image_ring_set_frozen(int on) { s_frozen.store(on ? 1 : 0); }
int present_image_ring_frozen(void) { return s_frozen.load(); }

void present_image_ring_span(uint32_t* lowest, uint32_t* highest, int* count) {
    Lock lock(s_mu);
    uint32_t lo = 0, hi = 0;
    int n = 0;
    for (const Entry& e : s_entries) {
        if (!e.valid.load(std::memory_order_acquire)) continue;
        const uint32_t f = e.frame.load();
        if (!n || f < lo) lo = f;
        if (!n || f > hi) hi = f;
        ++n;
    }
    if (lowest) *lowest = lo;
    if (highest) *highest = hi;
    if (count) *count = n;
}

void present_image_ring_sequence_span(uint32_t* lowest, uint32_t* highest) {
    Lock lock(s_mu);
    uint32_t lo = 0, hi = 0;
    bool any = false;
    for (const Entry& e : s_entries) {
        if (!e.valid.load(std::memory_order_acquire)) continue;
        const uint32_t q = e.sequence.load();
        if (!any || q < lo) lo = q;
        if (!any || q > hi) hi = q;
        any = true;
    }
    if (lowest) *lowest = hi ? lo : 0;
    if (highest) *highest = hi;
}

int present_image_ring_get_rgb(uint32_t frame, uint8_t** pixels, int* width, int* height) {
    if (!pixels || s_ready.load() <= 0) return 0;
    Lock lock(s_mu);
    for (int i = 0; i < kEntries; ++i)
        if (s_entries[i].valid.load(std::memory_order_acquire) && s_entries[i].frame.load() == frame)
            return fetch(i, pixels, width, height);
    return 0;
}

int present_image_ring_get_sequence_rgb(uint32_t sequence, uint8_t** pixels, int* width, int* height, uint32_t* frame) {
    if (!pixels || s_ready.load() <= 0) return 0;
    Lock lock(s_mu);
    for (int i = 0; i < kEntries; ++i)
        if (s_entries[i].valid.load(std::memory_order_acquire) && s_entries[i].sequence.load() == sequence) {
            if (frame) *frame = s_entries[i].frame.load();
            return fetch(i, pixels, width, height);
        }
    return 0;
}

const PsxStateRecord* present_image_ring_state_records(size_t* count) {
    // What the player saw, across resets: nothing clears it.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("present_image_ring", s_entries, PSX_STATE_SESSION),
        PSX_STATE_RECORD("present_image_ring.store", s_store, PSX_STATE_SESSION),
        PSX_STATE_RECORD("present_image_ring.ready", s_ready, PSX_STATE_SESSION),
        PSX_STATE_RECORD("present_image_ring.frozen", s_frozen, PSX_STATE_SESSION),
        PSX_STATE_RECORD("present_image_ring.head", s_head, PSX_STATE_SESSION),
        PSX_STATE_RECORD("present_image_ring.counter", s_counter, PSX_STATE_SESSION),
        PSX_STATE_RECORD("present_image_ring.lock", s_mu, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

// Latency ring (see the header). Slot = frame mod 4,096; a slot holds its frame number so a
// reader can tell an overwritten slot from the frame it wants.
#include "diag/latency_ring.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>

#include "core/state_contents.h"
#include "diag/report_text.h"
#include "platform/lazy_memory.h"

namespace {

// At 60 frames a second the ring covers about 68 seconds. Frame 4,096 reuses slot 0, so frame 0
// can no longer be read from then on.
constexpr uint64_t kRing = 4096;

struct Slot {
    std::atomic<uint64_t> frame;
    // Indexed by LatencyMark. Zero means not stamped, and readers leave such a mark out of their
    // intervals.
    std::atomic<uint64_t> mark[4];
};

uint64_t mono_ns() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

// Allocated on the first frame and never freed (presenters may hold it): a reset clears it in place.
std::atomic<Slot*> s_ring{nullptr};
// Count of frames opened so far, so the newest frame is s_head - 1 and zero means there is none to
// stamp.
std::atomic<uint64_t> s_head{0};
// What the host told the ring: its presenter's name and mode, the tick source.
struct Settings {
    char backend[16] = "?";
    int present_mode = 1;
    uint64_t (*clock)(void) = mono_ns;
    uint64_t freq = 1000000000u;
};
Settings s_set;
// As long as the ring, because a window is capped at kRing frames and gives at most one value per
// frame. It is shared, so two summaries must not run at once.
double s_scratch[kRing];  // one interval's values while a summary sorts them

// With the default clock, 16,683,000 ticks at 1,000,000,000 per second give 16,683 us. A frequency
// of zero is read as one tick per microsecond, which avoids a division by zero.
double to_us(uint64_t ticks) { return double(ticks) * 1e6 / double(s_set.freq ? s_set.freq : 1000000u); }

// The check and the store are separate steps, so only the thread that opens frames may call this.
// If calloc fails, null stays in place and the next frame tries again.
Slot* ring() {
    Slot* r = s_ring.load(std::memory_order_acquire);
    if (!r) {
        r = static_cast<Slot*>(std::calloc(kRing, sizeof(Slot)));
        s_ring.store(r, std::memory_order_release);
    }
    return r;
}

// The slot of `frame` while it still holds that frame, else null.
const Slot* slot_of(uint64_t frame) {
    const Slot* r = s_ring.load(std::memory_order_acquire);
    if (!r) return nullptr;
    const Slot& s = r[frame % kRing];
    // The stored number is one higher than the frame. With frame 5,000 in slot 904, a request for
    // frame 904 finds 5,001 instead of 905 and gets null.
    return s.frame.load(std::memory_order_acquire) == frame + 1 ? &s : nullptr;
}

// Sorts the first n scratch values in place, then takes the percentiles by index without
// interpolation: for n = 100, p50 is element 50 and p95 is element 95. The index stays below n,
// and with n = 0 every figure is printed as zero.
void stat(DiagText& t, const char* name, int n, bool last) {
    std::sort(s_scratch, s_scratch + n);
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += s_scratch[i];
    const double mn = n ? s_scratch[0] : 0, mx = n ? s_scratch[n - 1] : 0;
    const double p50 = n ? s_scratch[int(0.5 * n)] : 0, p95 = n ? s_scratch[int(0.95 * n)] : 0;
    t.add("\"%s\":{\"mean_us\":%.1f,\"min_us\":%.1f,\"max_us\":%.1f,\"p50_us\":%.1f,\"p95_us\":%.1f,\"n\":%d}%s", name,
          n ? sum / n : 0.0, mn, mx, p50, p95, n, last ? "" : ",");
}

}  // namespace

void latency_ring_frame_begin(void) {
    Slot* r = ring();
    if (!r) return;
    const uint64_t f = s_head.load(std::memory_order_relaxed);
    Slot& s = r[f % kRing];
    // The old marks go before the new frame number is published, so a reader that finds the new
    // number does not take the previous frame's times for its own.
    for (auto& m : s.mark) m.store(0, std::memory_order_relaxed);
    s.frame.store(f + 1, std::memory_order_release);  // frame + 1: zero means never written
    s_head.store(f + 1, std::memory_order_release);
    s.mark[LATENCY_INPUT].store(s_set.clock(), std::memory_order_relaxed);
}

void latency_ring_mark(int mark) {
    const uint64_t head = s_head.load(std::memory_order_acquire);
    Slot* r = s_ring.load(std::memory_order_acquire);
    // The input mark is refused here, since frame_begin and restamp_input set it. Calls before the
    // first frame are ignored.
    if (mark < 1 || mark > 3 || !head || !r) return;
    r[(head - 1) % kRing].mark[mark].store(s_set.clock(), std::memory_order_relaxed);
}

// Moves the newest frame's input time to now. This shortens its input intervals and also shifts
// the frame period measured on either side of it.
void latency_ring_restamp_input(void) {
    const uint64_t head = s_head.load(std::memory_order_acquire);
    Slot* r = s_ring.load(std::memory_order_acquire);
    if (head && r) r[(head - 1) % kRing].mark[LATENCY_INPUT].store(s_set.clock(), std::memory_order_relaxed);
}

void latency_ring_set_backend(const char* name) {
    if (name) std::snprintf(s_set.backend, sizeof s_set.backend, "%s", name);
}
void latency_ring_set_present_mode(int mode) { s_set.present_mode = mode; }

long latency_ring_summary_json(char* buf, long size, int window) {
    if (!buf || size <= 0) return 0;
    DiagText t{buf, size_t(size), 0};
    t.reset();
    const uint64_t head = s_head.load(std::memory_order_acquire);
    // A window of zero or less means 240 frames. With head = 100 that starts at frame 0, and with
    // head = 5,000 at frame 4,760; the inner minimum keeps the subtraction from wrapping.
    const uint64_t w = window <= 0 ? 240 : uint64_t(window), from = head - std::min(head, std::min(w, kRing));
    t.add("{\"backend\":\"%s\",\"present_mode\":%d,\"frames\":%llu,", s_set.backend, s_set.present_mode, (unsigned long long)head);
    // Four statistics, each from the same frames.
    const int pairs[3][2] = {{LATENCY_INPUT, LATENCY_SWAP_BEGIN}, {LATENCY_SWAP_BEGIN, LATENCY_SWAP_END},
                             {LATENCY_INPUT, LATENCY_PACED}};
    const char* const names[3] = {"input_to_swap", "swap_block", "input_to_paced"};
    int n = 0;
    for (uint64_t f = from; f < head; ++f) {
        const Slot* s = slot_of(f);
        // The period needs the previous frame's input too, so frame 0 gives no value, nor does a
        // frame whose predecessor has been overwritten.
        const Slot* p = f ? slot_of(f - 1) : nullptr;
        if (!s || !p) continue;
        const uint64_t a = p->mark[0].load(), b = s->mark[0].load();
        if (a && a <= b) s_scratch[n++] = to_us(b - a);
    }
    stat(t, "frame_period", n, false);
    for (int k = 0; k < 3; ++k) {
        n = 0;
        for (uint64_t f = from; f < head; ++f) {
            const Slot* s = slot_of(f);
            if (!s) continue;
            const uint64_t a = s->mark[pairs[k][0]].load(), b = s->mark[pairs[k][1]].load();
            // A frame lacking either mark is skipped for this interval only, so n can differ
            // between the statistics. The order test keeps the unsigned difference from wrapping.
            if (a && b && b >= a) s_scratch[n++] = to_us(b - a);
        }
        stat(t, names[k], n, k == 2);
    }
    t.put("}");
    return long(t.n);
}

long latency_ring_dump_json(char* buf, long size, int count) {
    if (!buf || size <= 0) return 0;
    DiagText t{buf, size_t(size), 0};
    t.reset();
    const uint64_t head = s_head.load(std::memory_order_acquire);
    const uint64_t n = count <= 0 ? 120 : uint64_t(count), from = head - std::min(head, std::min(n, kRing));
    const Slot* first = slot_of(0);
    const uint64_t base = first ? first->mark[0].load() : 0;  // the first record's input is time 0
    t.put("[");
    bool any = false;
    for (uint64_t f = from; f < head; ++f) {
        const Slot* s = slot_of(f);
        if (!s) continue;
        // Stops between records when space runs low, leaving room for the closing bracket.
        if (t.cap - t.n < 128) break;
        double v[4];
        for (int m = 0; m < 4; ++m) {
            const uint64_t x = s->mark[m].load();
            // A missing mark is written as -1, which tells it apart from a time of zero. A mark
            // earlier than the base is held at zero because the unsigned difference would wrap.
            v[m] = x ? to_us(x >= base ? x - base : 0) : -1.0;
        }
        if (v[0] < 0) v[0] = 0;
        t.add("%s{\"f\":%llu,\"input\":%.1f,\"paced\":%.1f,\"swap_begin\":%.1f,\"swap_end\":%.1f}", any ? "," : "",
              (unsigned long long)f, v[0], v[1], v[2], v[3]);
        any = true;
    }
    t.put("]");
    return long(t.n);
}

void latency_ring_set_clock(uint64_t (*ticks)(void), uint64_t ticks_per_second) {
    s_set.clock = ticks ? ticks : mono_ns;
    // A null clock restores both the default source and its nanosecond rate; the given rate is
    // then ignored.
    s_set.freq = ticks ? ticks_per_second : 1000000000u;
}

void latency_ring_reset(void) {
    // A zeroed slot matches no frame, because stored numbers start at 1. Frame numbering begins
    // again at 0.
    if (Slot* r = s_ring.load()) std::memset(static_cast<void*>(r), 0, kRing * sizeof(Slot));
    s_head.store(0);
    psx_zero_touched(s_scratch, sizeof s_scratch);
}

namespace {

// The ring as a reader sees it: the slots that hold a frame, with their marks. One never
// allocated holds none, as one cleared does.
void psx_contents(std::string& out, const std::atomic<Slot*>& ring) {
    const Slot* r = ring.load(std::memory_order_acquire);
    for (uint64_t i = 0; r && i < kRing; ++i) {
        const uint64_t frame = r[i].frame.load(std::memory_order_relaxed);
        if (!frame) continue;
        psx_contents_of(out, i, frame);
        // The global qualifier is needed because the function of the same name in this namespace
        // hides the global overloads.
        for (const auto& m : r[i].mark) ::psx_contents(out, m);
    }
}

}  // namespace

const PsxStateRecord* latency_ring_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("latency_ring", s_head, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_OBJECT("latency_ring.ring", s_ring, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("latency_ring.scratch", s_scratch, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("latency_ring.settings", s_set, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

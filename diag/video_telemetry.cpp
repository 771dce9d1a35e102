// Video telemetry (see the header). The ring and counters are atomics: the presenting thread
// writes them while the host frame or the debug server reads, and the version counters only
// tell a reader whether its copy is consistent, they don't make plain stores safe to read.
#include "diag/video_telemetry.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// Counts presents and errors, stores the gap between successful presents in a ring, and turns the
// ring into percentiles, frame rate and JSON. Two sequence counters in the shared state s guard
// data made of several parts: cadence_version the ring, generation the composition fields. A
// writer makes its counter odd, stores, then makes it even; a reader keeps its copy when it saw
// the same even value before and after. A reader asks for a ring restart through a flag that the
// next successful present carries out, so readers don't write the ring.
constexpr int kAttempts = 3;

struct TelemetryState {
    std::atomic<uint64_t> presents{0}, errors{0};
    std::atomic<int> status_available{0};
    std::atomic<uint32_t> intervals[VIDEO_TELEMETRY_RING] = {};
    std::atomic<uint64_t> cadence_count{0}, cadence_version{0};
    std::atomic<bool> cadence_reset{false};
    bool have_last_present = false;  // writer only
    uint64_t last_present_us = 0;    // writer only
    std::atomic<int> fields[8] = {};
    std::atomic<uint32_t> generation{0};
};
TelemetryState s;

uint64_t steady_us() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// The newest intervals that fit the window, copied under the version check; false when a
// present kept changing the ring for every attempt.
bool copy_intervals(int window_ms, std::vector<uint32_t>* out) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        out->clear();
        const uint64_t v0 = s.cadence_version.load(std::memory_order_acquire);
        if (v0 & 1u) continue;
        // A pending restart reads as an empty ring that was copied well, so the caller reports
        // valid with zero swaps.
        if (!s.cadence_reset.load(std::memory_order_acquire)) {
            // The count keeps growing past the ring size and the slot is the count modulo the
            // ring: with 5000 intervals measured, the newest sits in slot 4999 % 4096 = 903.
            const uint64_t count = s.cadence_count.load(std::memory_order_relaxed);
            const uint64_t held = std::min<uint64_t>(count, VIDEO_TELEMETRY_RING);
            const uint64_t limit_us = window_ms >= 1 ? static_cast<uint64_t>(window_ms) * 1000u : 0;
            uint64_t sum = 0;
            for (uint64_t i = 0; i < held; ++i) {
                const uint32_t v = s.intervals[(count - 1 - i) % VIDEO_TELEMETRY_RING].load(std::memory_order_relaxed);
                // The walk goes from newest to oldest and stops at the first interval that would
                // overrun: a 100 ms window over 16667 us gaps takes five (83335 us), since six
                // make 100002. A newest gap longer than the window leaves the list empty.
                if (limit_us && sum + v > limit_us) break;
                sum += v;
                out->push_back(v);
            }
        }
        // Keeps the relaxed slot loads ahead of the version reload; without the fence a torn copy
        // could pass the check.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (s.cadence_version.load(std::memory_order_relaxed) == v0) return true;
    }
    return false;
}

}  // namespace

extern "C" {

void psx_video_telemetry_compose(int presenter, int scale, int a, int b, int output_width, int output_height,
                                 int c, int d) {
    const int v[8] = {presenter, scale, a, b, output_width, output_height, c, d};
    s.generation.fetch_add(1, std::memory_order_acq_rel);
    for (int i = 0; i < 8; ++i) s.fields[i].store(v[i], std::memory_order_relaxed);
    s.generation.fetch_add(1, std::memory_order_release);
}

void psx_video_telemetry_present(int ok) { psx_video_telemetry_present_at(ok, steady_us()); }

void psx_video_telemetry_present_at(int ok, uint64_t now_us) {
    s.status_available.store(1, std::memory_order_relaxed);
    if (!ok) {
        s.errors.fetch_add(1, std::memory_order_relaxed);
        // A failed present leaves last_present_us alone, so the next good one is measured from the
        // last good one, across the failure.
        return;
    }
    s.presents.fetch_add(1, std::memory_order_relaxed);
    s.cadence_version.fetch_add(1, std::memory_order_acq_rel);
    if (s.cadence_reset.exchange(false, std::memory_order_acq_rel)) {
        // This present stores no interval, but its time is noted below, so the next one measures
        // from here.
        s.cadence_count.store(0, std::memory_order_relaxed);
    } else if (s.have_last_present && s.last_present_us < now_us) {
        const uint64_t count = s.cadence_count.load(std::memory_order_relaxed);
        const uint64_t gap = now_us - s.last_present_us;
        s.intervals[count % VIDEO_TELEMETRY_RING].store(static_cast<uint32_t>(std::min<uint64_t>(gap, 0xFFFFFFFFu)),
                                                        std::memory_order_relaxed);
        s.cadence_count.store(count + 1, std::memory_order_relaxed);
    }
    s.last_present_us = now_us;
    s.have_last_present = true;
    s.cadence_version.fetch_add(1, std::memory_order_release);
}

void psx_video_telemetry_snapshot(VideoTelemetrySnapshot* out) {
    if (!out) return;
    *out = VideoTelemetrySnapshot{};
    out->presents = s.presents.load(std::memory_order_relaxed);
    out->errors = s.errors.load(std::memory_order_relaxed);
    out->status_available = s.status_available.load(std::memory_order_relaxed);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const uint32_t g0 = s.generation.load(std::memory_order_acquire);
        // Generation 0 means nothing was composed yet, so compose_valid stays 0; the same result
        // follows when each attempt meets a writer.
        if (g0 == 0 || (g0 & 1u)) continue;
        int f[8];
        for (int i = 0; i < 8; ++i) f[i] = s.fields[i].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (s.generation.load(std::memory_order_relaxed) != g0) continue;
        out->compose_valid = 1;
        out->field0 = f[0], out->field1 = f[1], out->field2 = f[2], out->field3 = f[3];
        out->field4 = f[4], out->field5 = f[5], out->field6 = f[6], out->field7 = f[7];
        return;
    }
}

void psx_video_telemetry_cadence(int window_ms, int reset_after, VideoCadence* out) {
    if (!out) return;
    *out = VideoCadence{};
    std::vector<uint32_t> v;
    v.reserve(VIDEO_TELEMETRY_RING);
    const bool copied = copy_intervals(window_ms, &v);
    // Raised after the copy so this call still reports the intervals about to be dropped, and
    // raised even when the copy failed.
    if (reset_after) s.cadence_reset.store(true, std::memory_order_release);
    if (!copied) return;
    out->valid = 1;
    const size_t n = v.size();
    if (n == 0) return;
    uint64_t sum = 0;
    for (uint32_t x : v) sum += x;
    std::sort(v.begin(), v.end());
    out->swaps = static_cast<uint32_t>(n);
    out->p50_us = v[n / 2];
    // Indexes into the sorted list round down: for 100 intervals p50 is v[50], p95 is v[94] (99 *
    // 95 / 100) and p99 is v[98].
    out->p95_us = v[(n - 1) * 95 / 100];
    out->p99_us = v[(n - 1) * 99 / 100];
    out->max_us = v[n - 1];
    out->mean_us = static_cast<uint32_t>(sum / n);
    // A hitch is an interval longer than one and a half medians.
    for (uint32_t x : v)
        if (static_cast<uint64_t>(x) * 2 > static_cast<uint64_t>(out->p50_us) * 3) out->hitches++;
    out->span_ms = static_cast<double>(sum) / 1000.0;
    out->fps = sum ? static_cast<double>(n) * 1e6 / static_cast<double>(sum) : 0.0;
}

int psx_video_telemetry_cadence_json(int window_ms, int reset_after, char* buf, int size) {
    if (!buf || size <= 0) return 0;
    VideoCadence c;
    psx_video_telemetry_cadence(window_ms, reset_after, &c);
    const int n = std::snprintf(buf, static_cast<size_t>(size),
                                "\"valid\":%s,\"measurement\":\"host_api_completion\",\"swaps\":%u,\"span_ms\":%.1f,"
                                "\"fps\":%.2f,\"mean_us\":%u,\"p50_us\":%u,\"p95_us\":%u,\"p99_us\":%u,\"max_us\":%u,"
                                "\"hitches\":%u",
                                c.valid ? "true" : "false", c.swaps, c.span_ms, c.fps, c.mean_us, c.p50_us, c.p95_us,
                                c.p99_us, c.max_us, c.hitches);
    // snprintf returns the length of the full text, so a cut result is reported as size - 1, the
    // characters really in buf.
    return n < 0 ? 0 : std::min(n, size - 1);
}

// Writes the presenting side's plain fields and steps both version counters back to 0, so it must
// not overlap a present, a compose or a reader.
void psx_video_telemetry_reset(void) {
    s.presents = 0;
    s.errors = 0;
    s.status_available = 0;
    for (auto& i : s.intervals) i.store(0, std::memory_order_relaxed);
    s.cadence_count = 0;
    s.cadence_version = 0;
    s.cadence_reset = false;
    s.have_last_present = false;
    s.last_present_us = 0;
    for (auto& f : s.fields) f.store(0, std::memory_order_relaxed);
    s.generation = 0;
}

}  // extern "C"

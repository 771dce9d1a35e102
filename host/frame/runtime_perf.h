// Runtime performance diagnostics of the host frame (PSX_RUNTIME_PERF_DIAG): the time the guest
// runs between host frames and the host's own sections (pacer, code autocapture, provider poll)
// are accumulated, an optional benchmark window (PSX_BENCH_WINDOW=start:end) prints one line of
// differences, and every interval (PSX_RUNTIME_PERF_DIAG_MS, 250..600,000 ms) a cadence line
// gives rates of the guest, the sound, the work sections and the compiled-code loader. Main
// thread, once per host frame.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { RUNTIME_PERF_DEFAULT_MS = 5000, RUNTIME_PERF_MIN_MS = 250, RUNTIME_PERF_MAX_MS = 600000 };

typedef struct RuntimePerfSnapshot {
    uint64_t now, frame;
    uint64_t guest_work, pacer, autocapture, provider_poll;  // counter ticks per section
    uint64_t dirty_insns, dirty_dispatches;
    uint64_t overlay_native, overlay_interp, overlay_stale;
    uint32_t overlay_loads, overlay_invalidations, overlay_unregistered, overlay_revalidations;
    uint32_t capture_triggers;
    int capture_overlays;
    uint64_t capture_last_dispatch_delta;
    // The loader's hottest native entry is taken (its counts reset) by each snapshot, so its
    // activations are already those since the previous snapshot.
    uint32_t hot_native_owner;
    uint64_t hot_native_activations;
    uint64_t shadow_calls, shadow_divergences;
    uint32_t shadow_first_divergence;
    uint64_t load_us_total, load_us_max, load_us_last;
    // The OpenGL renderer's upload counters: flushes, rectangles, pixels, then host performance
    // counter ticks of conversion, texture upload and surface draw (all 0 unless it counts them).
    uint64_t gl_upload[6];
} RuntimePerfSnapshot;

typedef struct RuntimePerf {
    uint8_t setup_done, enabled;
    uint32_t interval_ms;
    uint64_t frequency;
    uint64_t last_frame_end;  // counter at the end of the last frame's host work, 0 none
    uint64_t guest_work, pacer, autocapture, provider_poll;
    uint8_t bench_enabled, bench_started, bench_done;
    uint64_t bench_start, bench_end;
    RuntimePerfSnapshot bench_snap;
} RuntimePerf;

// The interval from PSX_RUNTIME_PERF_DIAG_MS: 1 with *ms set (limited to 250..600,000) for a
// whole decimal number, 0 (and *ms untouched) for anything else.
int runtime_perf_parse_interval(const char* text, uint32_t* ms);
// "start:end" with start >= 1 and end > start: 1 with both set, else 0.
int runtime_perf_parse_bench_window(const char* text, uint64_t* start, uint64_t* end);

// The host frame's calls: set-up and guest-work accounting at the top of the frame (frame =
// the host frame number), the epilogue at its end, and the cadence line.
void runtime_perf_frame_begin(uint64_t frame);
void runtime_perf_frame_end(void);
void runtime_perf_diag_tick(void);
void runtime_perf_snapshot(RuntimePerfSnapshot* out, uint64_t now);
// The cadence line's compiled-code part from the baseline a to the snapshot b: counts as deltas,
// the hot owner, first divergence and the last and largest load as b has them. Returns the length.
int runtime_perf_overlay_text(char* buf, size_t size, const RuntimePerfSnapshot* a, const RuntimePerfSnapshot* b);
// The cadence line's OpenGL upload part over secs seconds from a to b: calls, rectangles and
// megapixels per second, then the three costs in ms per second (ticks at tick_hz). Returns the length.
int runtime_perf_gl_upload_text(char* buf, size_t size, const RuntimePerfSnapshot* a, const RuntimePerfSnapshot* b,
                                double secs, uint64_t tick_hz);
// Adds now - start to a section accumulator when the counter did not go backwards.
void runtime_perf_section_end(uint64_t start, uint64_t* accumulator);
void runtime_perf_reset(void);

#ifdef __cplusplus
}
#endif

// The dispatch's own registers and counts, and the counting the timed load's short way does in
// line; other folders use io_dispatch.h.
#pragma once
#include "core/io_dispatch.h"

#ifdef __cplusplus
extern "C" {
#endif

extern IoDispatchState g_io_dispatch;
extern IoDispatchCounts g_io_counts;

// What every dispatched read counts; unwatched: where no shadow comparison watches (the poll mode
// bit clear).
__attribute__((always_inline)) static inline void mmio_count_read_unwatched(void) {
    ++g_io_scratch.g_mmio_access_count;
    g_io_scratch.g_mmio_touched = g_io_scratch.g_mmio_touch_mark;
}
__attribute__((always_inline)) static inline void mmio_count_read(void) {
    mmio_count_read_unwatched();
    g_io_counts.g_shadow_mmio_hits += (uint64_t)(int64_t)g_io_scratch.g_shadow_mmio_watch;
}
// The polled read's case, for the timed load's short way: a plain I_STAT word read while the
// registered serial port is idle (its tick would change nothing, and it needs no sync) and no
// read trace is installed. Its sync is psx_clock_sync_nothing_plain; when that ran nothing, the
// read only counts the access (mmio_istat_plain_counted), so it ran nothing either; else the
// read goes on as always (mmio_istat_plain_after_sync). A table of other devices still ticks.
static inline int mmio_istat_plain_calm(void) {
    return io_istat_read_runs_nothing() && !g_memory_hooks.g_mmio_read_traced;
}
__attribute__((always_inline)) static inline uint32_t mmio_istat_plain_counted(void) {
    mmio_count_read();
    return g_interrupts.i_stat;
}
__attribute__((always_inline)) static inline uint32_t mmio_istat_plain_counted_unwatched(void) {
    mmio_count_read_unwatched();
    return g_interrupts.i_stat;
}

#ifdef __cplusplus
}
#endif

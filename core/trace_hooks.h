// Trace points of the core's timing devices (counters, DMA, video timing, interrupt lines) and the
// GPU. Diagnostics fill the table at start-up; an unset entry records nothing.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/trace_hooks_internal.h"

#ifdef __cplusplus
extern "C" {
#endif

// The table as it stands: a diagnostic that owns one entry copies it, changes its entry and hands
// it back, so the other entries stay.
static inline const CoreTraceHooks* core_trace_hooks_get(void) { return &core_trace_hooks; }
void core_trace_set_hooks(const CoreTraceHooks* hooks);  // null restores the empty table
// The hook table (settings: start-up fills it, a machine reset keeps it).
const struct PsxStateRecord* core_trace_state_records(size_t* count);

static inline void event_ring_record_aux(uint32_t kind, uint32_t detail, uint32_t aux) {
    if (core_trace_hooks.event_aux) core_trace_hooks.event_aux(kind, detail, aux);
}
static inline void event_ring_record(uint32_t kind, uint32_t detail) {
    if (core_trace_hooks.event) core_trace_hooks.event(kind, detail);
}
static inline void gpu_timeline_note(uint32_t kind, uint32_t a, uint32_t b) {
    if (core_trace_hooks.gpu_timeline) core_trace_hooks.gpu_timeline(kind, a, b);
}
static inline void device_trace_note(int source, int value) {
    if (core_trace_hooks.device) core_trace_hooks.device(source, value);
}

#ifdef __cplusplus
}
#endif

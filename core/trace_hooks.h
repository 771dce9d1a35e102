// Trace points of the core's timing devices (counters, DMA, video timing, interrupt lines) and the
// GPU. Diagnostics fill the table at start-up; an unset entry records nothing.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/trace_hooks_internal.h"

#ifdef __cplusplus
extern "C" {
#endif

// What the event ring records (the ring prints any other value as "NONE").
enum EventRingKind {
    EVENT_RING_IRQ_DELIVER = 1, EVENT_RING_IRQ_GATE = 2, EVENT_RING_ISTAT_RAISE = 3, EVENT_RING_ISTAT_CHANGE = 4,
    EVENT_RING_DMA_KICK = 5, EVENT_RING_DMA_DONE = 6, EVENT_RING_MODE = 7, EVENT_RING_DMA_SCHED = 8,
    EVENT_RING_ENQ = 9, EVENT_RING_DEQ = 10,
};
// Display and drawing milestones of the GPU timeline.
enum GpuTimelineKind {
    GPU_TIMELINE_VBLANK = 1, GPU_TIMELINE_DISP_START = 2, GPU_TIMELINE_DRAW_AREA = 3, GPU_TIMELINE_LL_START = 4,
    GPU_TIMELINE_LL_END = 5, GPU_TIMELINE_PRESENT = 6, GPU_TIMELINE_PRESENT_SKIP = 7, GPU_TIMELINE_DISP_CAPTURE = 8,
    GPU_TIMELINE_FILL = 9,
};
// Sources of the device trace, numbered like the interrupt lines.
enum DeviceTraceSource {
    DEVICE_TRACE_VBLANK = 0, DEVICE_TRACE_GPU = 1, DEVICE_TRACE_CDROM = 2, DEVICE_TRACE_DMA = 3,
    DEVICE_TRACE_TIMER0 = 4, DEVICE_TRACE_TIMER1 = 5, DEVICE_TRACE_TIMER2 = 6, DEVICE_TRACE_SIO0 = 7,
    DEVICE_TRACE_SIO1 = 8, DEVICE_TRACE_SPU = 9, DEVICE_TRACE_PIO = 10,
};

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

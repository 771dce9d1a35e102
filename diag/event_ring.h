// Event ring and GPU timeline: two guest-side rings the device models write through the core's
// trace hooks. The event ring records interrupt delivery and gating, I_STAT changes, DMA and queue
// traffic with the guest cycle, the code location and the interrupt registers (emulation thread
// only); the GPU timeline records display and drawing milestones (the GPU core and the presenters,
// which may sit on another thread, so its count is atomic). Both are allocated on first record.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "core/state_record.h"

// An entry's sequence is its position in the ring (the readers hand it out beside the entry).
struct EventRingEntry {
    uint64_t cycle;
    uint32_t pc, func, ovl, istat, imask, aux;
    uint16_t kind;
    uint8_t mode, detail;
};

struct GpuTimelineEntry {
    uint64_t cycle;
    uint32_t frame, a, b;
    uint8_t kind;
};

const char* event_ring_kind_name(uint32_t kind);
const char* event_ring_mode_name(uint32_t mode);
// The core trace hooks point here (core/trace_hooks.h keeps the call sites' names). Append a record; returns its execution mode (1 compiled code, 2 compiled module, 3 interpreter).
int event_ring_append_aux(uint32_t kind, uint32_t detail, uint32_t aux);
int event_ring_append(uint32_t kind, uint32_t detail);
void event_ring_clear(void);
uint64_t event_ring_total(void);
// "[" the last up to 65,536 events "]\n"; the count written, -1 for a null file or write error.
long event_ring_dump_stream(FILE* f);
// To `path`, or "event_ring.json" in the working folder when null.
long event_ring_dump_file(const char* path);
// {"total":..,"events":[..]} with the last n (256 when n <= 0); the length written.
long event_ring_dump_json(char* buf, long size, long n);

void gpu_timeline_append(uint32_t kind, uint32_t a, uint32_t b);
void gpu_timeline_set_frozen(int on);
uint64_t gpu_timeline_total(void);
int gpu_timeline_get(uint64_t seq, GpuTimelineEntry* out);
const char* gpu_timeline_kind_name(uint32_t kind);
void gpu_timeline_clear(void);

// Machine reset: both rings empty (their blocks stay); the timeline's freeze switch stays.
void event_ring_reset(void);
const PsxStateRecord* event_ring_state_records(size_t* count);

// Guest traces armed from the environment by start-up, for comparing one run with another event
// by event. The parity trace follows one BIOS thread (its control block): each dispatch and yield
// of it with its saved state words and up to six watched guest words, and for each watched word
// the last store that hit it; a trigger value freezes the trace. The device trace records every
// VBlank edge and interrupt raise with the guest cycle. Emulation thread only; the rings are
// allocated when first written.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"

struct ParityEntry {
    uint64_t seq;
    uint32_t frame, kind;
    uint64_t cycle;
    uint32_t tcb, value, b, c, state_a, state_b, d;
    uint32_t watch_value[6], writer_pc[6];
    uint64_t writer_cycle[6];
    uint32_t writer_frame[6], writer_tcb[6];
};

struct DeviceTraceEntry {
    uint64_t seq, cycle;
    uint32_t frame, source, value;
};

typedef uint32_t (*ParityReadFn)(void* user, uint32_t address);

#ifdef __cplusplus
extern "C" {
#endif
void parity_trace_config(uint32_t tcb, uint32_t trigger, uint32_t off_a, uint32_t off_b,
                         const uint32_t* watch, int count);
void parity_trace_arm(int on);
int parity_trace_is_armed(void);
int parity_trace_is_frozen(void);
uint64_t parity_trace_total(void);
void parity_trace_reset(void);
// kind 0 dispatch (value = target, b = ra, c = sp, d = target), 3 yield; 6 marks the trigger.
void parity_trace_record(uint32_t kind, uint32_t value, uint32_t b, uint32_t c, uint32_t d, ParityReadFn read,
                         void* user);
// The guest store hook: which watched words [address, address + size) overlaps.
void parity_trace_note_write(uint32_t address, uint32_t size, uint32_t writer_pc);
// The newest min(n, total, capacity) entries, oldest first.
uint64_t parity_trace_get(ParityEntry* out, uint64_t n);
const char* parity_kind_str(uint32_t kind);

void device_trace_arm(int on);
int device_trace_is_armed(void);
uint64_t device_trace_total(void);
void device_trace_reset(void);
void device_trace_record(int source, int value);
uint64_t device_trace_get(DeviceTraceEntry* out, uint64_t n);
const char* device_source_str(uint32_t source);
// Machine reset: both traces empty (their rings keep their blocks); what is armed stays.
void guest_traces_reset(void);
const PsxStateRecord* guest_traces_state_records(size_t* count);
#ifdef __cplusplus
}
#endif

/* Precise slices: before a compiled block runs, generated code asks (callback slot 28) whether
 * it can finish before the next device event; when it cannot, or an interrupt is deliverable,
 * the precise interpreter runs it instead. Off unless PSX_PRECISE_SLICE starts with "1".
 * Emulation thread only. */
#ifndef PSX_EXEC_PRECISE_SLICE_H
#define PSX_EXEC_PRECISE_SLICE_H

#include <stdint.h>

#include "core/cpu_state.h"
#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PreciseSliceCounts {
    uint64_t g_slice_fired;
    int g_slice_entry_deliverable;
    uint32_t g_slice_probe_pc, g_slice_probe_deadline, g_slice_probe_bound;
    uint64_t g_slice_probe_cycle;
    uint64_t g_source_cpu_facts_uncached;
} PreciseSliceCounts;
// The reference model's interrupt hand-off and its delivery inside branch delay slots
// (PSX_SLICE_IRQ_HANDOFF, PSX_SLICE_SLOT_TAKE), read at the first slice decision while the model
// runs; unset, the hand-off follows PSX_SLICE_GPU_DEADLINE=phase.
const PreciseSliceCounts* precise_slice_counts(void);
int psx_slice_irq_handoff(void);
int psx_slice_slot_take(void);
// Tests of the delay-slot delivery: the switch as if read, until the next reset.
void psx_slice_set_slot_take(int on);

int psx_precise_slice_init_from_env(void);

/* How a block's cost is estimated while the reference model runs (PSX_SLICE_BOUND): 0 the worst
 * case, a load at its slowest bus time; 1 "nosteal", loads slow only while DMA holds the bus;
 * 2 "icache", a closer count with instruction-cache misses; 3 "none", no count at all. */
enum { PSX_SLICE_BOUND_WORST = 0, PSX_SLICE_BOUND_NOSTEAL = 1, PSX_SLICE_BOUND_ICACHE = 2, PSX_SLICE_BOUND_NONE = 3 };
int psx_slice_bound_mode(const char* text);
typedef struct PsxSliceEstimate {
    uint32_t estimate;  /* cycles, 0xFFFFFFFF when it does not fit */
    int precise;        /* the block must run precisely whatever the budget */
} PsxSliceEstimate;
/* The estimate of `count` words at `start` (a low-RAM address, the words at `words`): `stall`
 * the multiply and GTE cycles still outstanding, `busy` DMA holds the bus, `cop2` SR bit 30. */
PsxSliceEstimate psx_slice_estimate(const uint32_t* words, uint32_t start, uint32_t count, int mode, uint32_t budget,
                                    uint64_t stall, int busy, int cop2);
/* 1 when the block ran precisely (the caller continues from cpu->pc), 0 to run it natively. */
int psx_slice_block_impl(CPUState* cpu, uint32_t start, uint32_t count, uint32_t force);
void psx_slice_diag_write(const char* directory);
/* The machine reset: counters and probe cleared, the lazily read switches unread again; the
 * start-up switch (PSX_PRECISE_SLICE) kept. */
void psx_precise_slice_reset(void);
/* The start-up switch (settings), the lazily read switches (cache), the counters and probe. */
const PsxStateRecord* psx_precise_slice_state_records(size_t* count);

#ifdef __cplusplus
}
#endif

#endif

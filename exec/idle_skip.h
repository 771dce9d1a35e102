// Idle skip: recognises a guest loop that waits for an interrupt (identical iterations at an
// interrupt check point, no I/O) and advances the guest clock in one step to just past the next
// event that could end the wait, adjusting the loop's countdown register or memory word as if
// the skipped iterations had run. A loop that polls I_STAT, GPUSTAT, a DMA channel's CHCR or a
// root counter is run on a register copy instead, whole iterations up to the cycle before the
// next device event (or, for a counter, before the read that would end it), and the clock is
// charged for exactly those. The two have their own switches: idle skip is off unless switched
// on; poll loops give the guest exactly what running them would, so they are skipped unless
// switched off. Interrupt delivery notes its quiet check points here; the clock resyncs it after
// a state load. Emulation thread only.
#pragma once
#include <stdint.h>

#include "core/state_record.h"

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

int psx_idle_skip_is_enabled(void);
int psx_poll_skip_is_enabled(void);
// Either skip wants the quiet check points.
int psx_idle_notes_wanted(void);
void psx_idle_note_check(CPUState* cpu, uint32_t pc);
void psx_idle_skip_set_host_writer(void (*writer)(uint32_t addr, uint32_t value));
void psx_idle_skip_set_store_tracker(uint32_t* enable, uint32_t* last_addr, uint32_t* last_value);
void psx_idle_skip_set_store_counter_sites(const uint32_t* sites, int count);
void psx_idle_skip_set_audited_only(int on);
// The host says whether its self-check runs (no skips then); null: it never does.
void psx_idle_skip_set_selfcheck_probe(int (*enabled)(void));
uint32_t psx_idle_cycles_to_next_observable_event(void);
// Forgets the tracked loop after a state load; `count` is the loaded cycle count.
void psx_idle_skip_resync_after_restore(uint64_t count);
// Switches unread again, sites, tracker and tracking cleared (tests).
void psx_idle_skip_reset_all(void);
const struct PsxStateRecord* psx_idle_skip_state_records(size_t* count);

#ifdef __cplusplus
}

// Skips taken, for reports.
struct IdleSkipCounts {
    uint64_t g_idle_skip_count = 0;
    uint64_t g_idle_skip_cycles = 0;
    uint32_t g_idle_skip_last_pc = 0;
    uint32_t g_idle_skip_last_quantum = 0;
};
// The switches as start-up, the host and the debug server set them (the raw value: -1 reads the
// environment at the next use), and the counts for reports; all per frame at most, so out of line.
int32_t psx_idle_skip_switch();
void psx_idle_skip_set_switch(int32_t on);
int32_t psx_idle_skip_store_counters_switch();
void psx_idle_skip_set_store_counters_switch(int32_t on);
const IdleSkipCounts& psx_idle_skip_counts();
// The poll-loop switch set for a measured run, and the counts back to 0 before it (tests and
// benchmarks).
void psx_poll_skip_set_switch(int32_t on);
void psx_idle_skip_clear_counts();
#endif

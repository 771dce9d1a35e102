// VSync-wait shortcut: runs a game library's "vertical blanks so far" routine (argument -1)
// natively with the exact guest timing of each of its instructions, and at registered call sites
// while the drive loads first jumps the clock to the next device event. Entered only by generated
// code; start-up registers the sites, the debug server flips the flags and reads the statistics.
#pragma once
#include <stdint.h>

#include "core/state_record.h"

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_VSYNC_HLE_MAX_SITES 48u
#define PSX_VSYNC_HLE_HORIZON_MIN 65u
#define PSX_VSYNC_HLE_HORIZON_MAX 1200000u

void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter, uint32_t gpustat_ptr, uint32_t timer1_ptr,
                                   uint32_t timer1_cache);
int psx_vsync_query_hle_try(CPUState* cpu, uint32_t pc);
int psx_vsync_query_hle_enter(CPUState* cpu, uint32_t pc, uint32_t counter, uint32_t gpustat_ptr,
                              uint32_t timer1_ptr, uint32_t timer1_cache);
void psx_vsync_query_hle_set_enabled(int on);
void psx_vsync_query_hle_set_horizon_enabled(int on);
void psx_vsync_query_hle_set_extra_horizon_enabled(int on);
void psx_vsync_query_hle_set_horizon_any(int on);
void psx_vsync_query_hle_add_event_horizon_site(uint32_t pc);
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t pc);
void psx_vsync_query_hle_stats_json(char* buf, int size);
void psx_vsync_query_hle_horizon_totals(uint64_t* hits, uint64_t* cycles);

// Replaces the three device queries of the horizon jump (null restores the devices'); for tests.
typedef struct PsxVsyncHleProbes {
    int (*load_in_progress)(void);
    uint32_t (*cycles_to_next_event)(void);
    uint32_t (*cdrom_cycles_to_irq)(void);
} PsxVsyncHleProbes;
void psx_vsync_query_hle_set_probes(const PsxVsyncHleProbes* probes);
// Back to the initial flags, no configuration, no sites and zero counters (tests).
void psx_vsync_query_hle_reset(void);
const struct PsxStateRecord* psx_vsync_query_hle_state_records(size_t* count);

#ifdef __cplusplus
}
#endif

/* BIOS high-level shortcuts: the event calls of the B0h table served on the host against the
 * BIOS's event control blocks in guest RAM, the boot skip at the shell entry, and the ring of
 * every kernel call a backend reports through the hook. BIOS backends call the hook at their
 * kernel vectors; start-up applies the plan. Main thread only. */
#ifndef PSX_EXEC_BIOS_HLE_H
#define PSX_EXEC_BIOS_HLE_H

#include <stdint.h>

#include "core/cpu_state.h"
#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxHleRingEntry {
    uint64_t seq;
    uint64_t first_cycle;
    uint64_t last_cycle;
    uint32_t vector;
    uint32_t function;
    uint32_t a0, a1, a2, a3;
    uint32_t ra;
    uint32_t result;
    uint32_t count;
    uint32_t tcb;
    uint8_t outcome;       /* 0 passed to the BIOS code, 1 served, 2 shell skipped */
    uint8_t in_exception;
} PsxHleRingEntry;

#define PSX_HLE_RING_SIZE 16384u

typedef int (*PsxBiosHleHook)(CPUState* cpu, uint32_t vector, ...);

int bios_hle_dispatch(CPUState* cpu, uint32_t vector, ...);
/* out[4] = {call HLE on, boot skip on, call HLE refused, boot skip refused}; in[6] as documented
 * at the definition. Returns out. */
uint32_t* psx_bios_hle_plan(uint32_t* out, const uint32_t* in);
void psx_bios_hle_configure(int call_hle, int boot_skip);
int psx_bios_hle_enabled(void);
int psx_bios_hle_boot_skip_enabled(void);
int psx_bios_hle_boot_turbo_active(void);
const char* psx_bios_hle_backend_name(void);
uint64_t psx_hle_ring_seq(void);
const PsxHleRingEntry* psx_hle_ring_entry(uint64_t seq);
/* Machine reset: ring, flags and the hook cleared (start-up applies its plan after activating a
 * backend). */
void psx_bios_hle_reset(void);
const struct PsxStateRecord* psx_bios_hle_state_records(size_t* count);

#ifdef __cplusplus
}

// The tiers start-up configured, the hook they install, and whether the boot shell was skipped.
struct BiosHleState {
    PsxBiosHleHook g_psx_bios_hle_hook = nullptr;
    bool call_hle_on = false;
    bool boot_skip_on = false;
    bool shell_skipped = false;
};
#endif

#endif

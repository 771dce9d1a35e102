/* System calls and guest traps: the kernel system calls served on the host (critical sections,
 * thread switches), entry into the guest's own exception vector, fatal traps with their crash
 * note, decoding of small jump stubs without native code, and the ledger of compiled-code bails.
 * Generated code and the interpreter call it on the main thread. */
#ifndef PSX_EXEC_TRAPS_H
#define PSX_EXEC_TRAPS_H

#include <stdint.h>

#include "core/state_record.h"

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif


int psx_syscall(CPUState* cpu, uint32_t code);
int psx_guest_syscalls_active(void);
[[noreturn]] void psx_break(CPUState* cpu, uint32_t code, uint32_t pc);
[[noreturn]] void psx_arith_overflow(CPUState* cpu);
[[noreturn]] void psx_unaligned_access(CPUState* cpu, uint32_t addr, uint32_t pc);
int psx_break_enter_guest_vector(CPUState* cpu, uint32_t pc);
int psx_game_break(CPUState* cpu, uint32_t code, uint32_t pc, int no_guest_vector);
uint32_t psx_break_guest_vector_stats(uint32_t* out);
void psx_unknown_dispatch(CPUState* cpu, uint32_t target, uint32_t phys);
void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp);
void psx_bail_ledger_top(uint32_t* site_ra, uint32_t* wild_pc, uint32_t* site_sp, uint32_t* guest_sp,
                         uint64_t* count, uint32_t* unique);
uint32_t psx_ra_tripwire(CPUState* cpu, uint32_t prev_ra, uint32_t pc, uint32_t site);
// The first bail the ledger saw and the return-address tripwire's latch (zeros until each happens).
typedef struct PsxBailFirst {
    uint32_t site_ra, wild_pc, frame, in_exc;
} PsxBailFirst;
typedef struct PsxRaTripwire {
    uint32_t latched, site, pc, prev_ra, frame, in_exc, sp;
} PsxRaTripwire;
void psx_bail_first_get(PsxBailFirst* out);
void psx_ra_tripwire_get(PsxRaTripwire* out);
[[noreturn]] void trap_crash(const char* msg);
uint32_t traps_parity_rw(CPUState* cpu, uint32_t addr);

/* Tests: counters, ledger and cached switches cleared. */
void traps_reset(void);

const struct PsxStateRecord* traps_state_records(size_t* count);

#ifdef __cplusplus
}

// Why the last dispatch of PC 0 happened and where an asynchronous RFE resumes: working state of
// the trap paths, rebuilt by every load.
struct TrapsState {
    uint32_t g_pc0_reason = 0;
    uint32_t g_async_rfe_resume_pc = 0;
};
uint32_t traps_async_rfe_resume_pc();
#endif

#endif

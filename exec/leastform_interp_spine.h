/* Least form of the execution spine (scheduler, BIOS backend dispatch, system calls and traps,
 * fatal stop): just what the interpreter calls. The spine work replaces it in place. */
#ifndef PSX_EXEC_LEASTFORM_INTERP_SPINE_H
#define PSX_EXEC_LEASTFORM_INTERP_SPINE_H

#include <stdint.h>

#include "core/cpu_state.h"
#include "core/fatal_stop.h"
#include "core/leastform_mem_host_frame.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_EXCEPTION_SENTINEL 0x80000048u

extern int g_psx_dispatch_depth;
extern int g_psx_call_bail;
extern uint64_t g_psx_bail_resolved;
extern uint64_t g_psx_bail_first;

/* Backend call entry: the least form has no backend, so the callee "leaves a PC" (its target) and
 * the caller's loop dispatches it. */
void psx_dispatch_call(CPUState* cpu, uint32_t target, uint32_t ra);
/* Test hook: when set, psx_dispatch_call runs it instead (a scripted native callee). */
extern void (*g_leastform_dispatch_call_hook)(CPUState* cpu, uint32_t target, uint32_t ra);
int psx_is_dispatchable(uint32_t pc);
/* Guest-exception system-call model: EPC, Cause code 8, SR push, vector. */
int psx_syscall(CPUState* cpu, uint32_t code);
int psx_break_enter_guest_vector(CPUState* cpu, uint32_t pc);
void psx_break(CPUState* cpu, uint32_t code, uint32_t pc);
void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp);

void psx_publish_note(int kind, uint32_t a, uint32_t b);
void fntrace_maybe_mark_game_started(CPUState* cpu, uint32_t target);
void debug_server_poll(void);
void debug_server_wait_if_paused(void);

#ifdef __cplusplus
}
#endif

#endif

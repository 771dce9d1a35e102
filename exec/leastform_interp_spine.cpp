// Least form of the execution spine (see leastform_interp_spine.h).
#include "exec/leastform_interp_spine.h"

#include <cstdio>
#include <cstdlib>

#include "exec/dirty_ram_interp.h"

// Stands in for the dispatcher and trap entries around the interpreter. Calls go to a test hook or
// just set the PC, system calls and breaks become guest exceptions through interp_raise_exception,
// and the trace and debug entries do nothing.
int g_psx_dispatch_depth = 0;
int g_psx_call_bail = 0;
uint64_t g_psx_bail_resolved = 0;
uint64_t g_psx_bail_first = 0;

void (*g_leastform_dispatch_call_hook)(CPUState*, uint32_t, uint32_t) = nullptr;

void psx_dispatch_call(CPUState* cpu, uint32_t target, uint32_t ra) {
    // Without a hook nothing runs here: only the PC moves, and ra is not used.
    if (g_leastform_dispatch_call_hook) g_leastform_dispatch_call_hook(cpu, target, ra);
    else cpu->pc = target;
}

int psx_is_dispatchable(uint32_t pc) { return pc != 0 && pc != PSX_EXCEPTION_SENTINEL; }

int psx_syscall(CPUState* cpu, uint32_t) {
    interp_raise_exception(cpu, 8, cpu->pc, 0, 0);
    return 1;
}

int psx_break_enter_guest_vector(CPUState* cpu, uint32_t pc) {
    // A load still in its delay slot must reach its register before the exception, or the handler
    // would save a stale value.
    cpu_commit_load_delay(cpu);
    // Bit 22 of SR is BEV: when set, exceptions use the ROM vectors, so the RAM vector tested next
    // does not apply.
    if (cpu->cop0[PSX_COP0_SR] & 0x400000u) return 0;
    if (cpu->read_word(0x80000080u) == 0) return 0;  // no guest handler installed
    interp_raise_exception(cpu, 9, pc, 0, 0);
    return 1;
}

void psx_break(CPUState* cpu, uint32_t code, uint32_t pc) {
    cpu_commit_load_delay(cpu);
    char text[64];
    std::snprintf(text, sizeof text, "BREAK @ PC=0x%08X, code=0x%05X", pc, code);
    psx_fatal_halt(text);
}

void psx_bail_record(uint32_t, uint32_t, uint32_t, uint32_t) {}


void psx_publish_note(int, uint32_t, uint32_t) {}
void fntrace_maybe_mark_game_started(CPUState*, uint32_t) {}
void debug_server_wait_if_paused(void) {}

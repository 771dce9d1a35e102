// Function-entry trace and game-start latch. fntrace_record is the hook a BIOS module calls on
// every guest function entry: it keeps a short tail of dispatch targets, notices the guest stack
// moving to another 64 KiB region, feeds the parity trace, starts the game (the latch) on the
// first entry into the game executable's entry point, and appends armed targets (or all, with
// PSX_FNTRACE_ALL) to a 4-million-entry ring allocated on first capture. Emulation thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"

struct CPUState;

struct FnTraceEntry {
    uint32_t frame, target, ra, a0, a1, a2, a3, s3, sp;
};
struct DispTailEntry {
    uint64_t cycle;
    uint32_t target, ra, sp;
};
struct StackDomainEntry {
    uint64_t seq, cycle;
    uint32_t prev_sp, new_sp, target, ra, thread, frame;
};

#ifdef __cplusplus
extern "C" {
#endif
// Records written to the function, display-tail and SP-domain rings since the trace began.
uint64_t function_trace_seq(void);
uint64_t function_trace_disp_tail_seq(void);
uint64_t function_trace_spdom_seq(void);
// The reaction called once when the game starts (the BIOS-phase line hangs here); null: none.
void fntrace_set_game_entry_hook(void (*hook)(void));

void fntrace_record(CPUState* cpu, uint32_t target);
// The game executable's entry point (0: none); clears the started flag.
void fntrace_set_game_range(uint32_t entry);
// The game-start test for a dispatch target (the dispatcher reaches it through its exec hook).
void fntrace_game_start_check(CPUState* cpu, uint32_t target);
// The game-start reactions, once: the flag, the entry hook, the low-RAM copy of the last-run
// report, the interpreter's preload snapshot, the game's disc speed.
// What the guest can tell from then on: the memory map's boot-time store filters and the BIOS's
// boot shortcuts end, the drive reads at the game's configured speed, widescreen engages.
void fntrace_mark_game_started(CPUState* cpu);
// 0 clears the armed list and record-all; 0xFFFFFFFF records all; else adds (at most 32).
void fntrace_arm(uint32_t value);
void fntrace_arm_clear(void);
int fntrace_arm_count(void);
uint32_t fntrace_arm_get(int index);
void fntrace_clear(void);
// Reads the named variable: "all" or numbers separated by blanks, commas or semicolons.
void fntrace_arm_from_env(const char* name);
const FnTraceEntry* fntrace_ring(void);
const DispTailEntry* fntrace_disp_tail(void);
const StackDomainEntry* fntrace_stack_domains(void);
// Machine reset: the ring, the tail and the stack domains empty (the ring keeps its block); the
// entry point and the armed targets stay.
void fntrace_reset(void);
const PsxStateRecord* fntrace_state_records(size_t* count);
#ifdef __cplusplus
}
#endif

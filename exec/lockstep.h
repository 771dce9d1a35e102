/* Lockstep comparison of guest memory accesses: one side records every access, the other is
 * replayed against the record (reads answered from it, writes compared with it). The shadow
 * comparison of native code uses the shadow operations; block and function lockstep are entry
 * points for compiled code, configured and read by the debug server. Emulation thread only. */
#ifndef PSX_EXEC_LOCKSTEP_H
#define PSX_EXEC_LOCKSTEP_H

#include <stddef.h>
#include <stdint.h>

#include "core/cpu_state.h"
#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LsTraceEntry {
    uint8_t kind;  /* 0 read, 1 write */
    uint8_t size;
    uint32_t addr;
    uint32_t value;
} LsTraceEntry;

uint32_t ls_read_hook(uint32_t addr, int size, uint32_t value);
void ls_write_hook(uint32_t addr, int size, uint32_t value);

int ls_shadow_record_begin(void);
int ls_shadow_record_end(int* count, int* saw_exception);
void ls_shadow_record_unreplayable(void);
int ls_shadow_replay_begin(void);
int ls_shadow_replay_end(int* replayed, int* kind, uint32_t* pc, uint32_t* addr, uint32_t* expected, uint32_t* actual);
void ls_shadow_abort(void);
void ls_note_exception_entry(void);
/* The PC the replaying side is at, for mismatch records. */
void ls_set_replay_pc(uint32_t pc);

void ls_suppress_begin(void);
void ls_suppress_end(void);

void ls_set_window(int lo, int hi);
void ls_set_record_only(int on);
void ls_func_set_window(int lo, int hi);
void ls_func_set_record_only(int on);
void ls_at_leader(uint32_t block, CPUState* cpu);
void ls_func_enter(uint32_t entry, int enabled);
void ls_func_exit(uint32_t entry, CPUState* cpu, int enabled);
int ls_get_diverge_json(char* buf, size_t size);
int ls_get_func_json(char* buf, size_t size);
/* Back to a fresh process's state (tests). */
void ls_reset(void);
/* The machine reset: traces, replays and verdicts cleared; the debug client's windows kept. */
void ls_machine_reset(void);
/* Trace and replay state (scratch), the windows (settings), the verdicts (diagnostics). */
const PsxStateRecord* ls_state_records(size_t* count);

#ifdef __cplusplus
}
#endif

#endif

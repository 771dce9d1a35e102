/* The guest machine's main loop and its single escape point. Start-up calls psx_scheduler_run
 * once per session on the main thread; BIOS thread switches, state loads, returns from exception
 * resumed at top level and the return to the launcher long-jump back to it. Main thread only. */
#ifndef PSX_EXEC_SCHEDULER_H
#define PSX_EXEC_SCHEDULER_H

#include <setjmp.h>
#include <stdint.h>

#include "core/cpu_state.h"
#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_EXCEPTION_SENTINEL 0x80000048u
#define PSX_TCB_SIZE 192u

enum {
    PSX_SCHED_ESCAPE_NONE = 0,
    PSX_SCHED_ESCAPE_THREAD_SWITCH = 1,
    PSX_SCHED_ESCAPE_RESUME_AT = 2,
    PSX_SCHED_ESCAPE_ENDED = 3,
    PSX_SCHED_ESCAPE_LOBBY = 4,
    PSX_SCHED_ESCAPE_FATAL = 5,
};

typedef struct SchedEscape {
    uint32_t kind;
    uint32_t aux;
    uint32_t pc;
} SchedEscape;

typedef struct SchedEscapeRingEntry {
    uint32_t seq;
    uint32_t frame;
    uint32_t kind;
    uint32_t current_tcb;
    uint32_t target_tcb;
    uint32_t resume_pc;
    uint32_t pc;
    uint32_t ra;
    uint32_t sp;
} SchedEscapeRingEntry;

int psx_scheduler_run(CPUState* cpu);
[[noreturn]] void psx_scheduler_resume_at(uint32_t pc);
int psx_scheduler_can_resume_at(uint32_t pc);
[[noreturn]] void psx_scheduler_rfe_resume(CPUState* cpu, uint32_t pc, uint32_t note);
int psx_scheduler_top_level_resume_active(void);
void psx_scheduler_top_level_resume_clear(void);
void psx_request_return_to_lobby(void);
int psx_return_to_lobby_requested(void);
void psx_clear_return_to_lobby(void);
void psx_hle_scheduler_set_default(int flag);
int psx_hle_scheduler_enabled(void);
int psx_is_dispatchable(uint32_t pc);

void psx_scheduler_snapshot_write(uint8_t* buf, int size);
int psx_scheduler_snapshot_validate(const uint8_t* buf, int size, const CPUState* cpu);
int psx_scheduler_snapshot_read(const uint8_t* buf, int size, CPUState* cpu);

/* The BIOS's thread tables in guest RAM (words 0x108, 0x110, 0x114). */
int psx_sched_tcb_valid(CPUState* cpu, uint32_t tcb);
uint32_t psx_sched_current_tcb(CPUState* cpu);
void psx_sched_set_current_tcb(CPUState* cpu, uint32_t tcb);
/* Append one escape-ring entry (kinds 1 and 2). */
void psx_sched_escape_ring_push(CPUState* cpu, uint32_t kind, uint32_t current, uint32_t target,
                                uint32_t resume_pc);
/* Long-jump to the escape point with the escape already recorded. */
[[noreturn]] void psx_sched_escape_longjmp(void);

/* Netplay's null-PC recovery; none in this build. */
int psx_netplay_rb_recover_null_pc(CPUState* cpu, uint32_t* pc);

/* Machine reset: every flag, the ring and the cached thread model cleared; start-up's choice of
 * thread model kept. */
void psx_scheduler_reset(void);
const struct PsxStateRecord* psx_scheduler_state_records(size_t* count);

#ifdef __cplusplus
}

// The escape point and the nesting of guest execution it unwinds: host-side machinery that a
// state load rebuilds, not guest state.
struct SchedulerState {
    SchedEscape g_sched_escape = {0, 0, 0};
    jmp_buf g_scheduler_jmpbuf;
    int g_in_scheduler_run = 0;
    uint32_t g_sched_return_tcb = 0;
    int g_sched_restore_edge_check = 0;
    int g_sched_top_level_resume = 0;
    int g_return_to_lobby_req = 0;
    int g_psx_dispatch_depth = 0;
    int g_psx_call_bail = 0;
};
// How deep guest calls from the host are nested, for reports.
int scheduler_dispatch_depth();

// The escape ring and the bail totals, for reports.
struct SchedulerCounts {
    SchedEscapeRingEntry g_sched_escape_ring[256] = {};
    uint64_t g_sched_escape_seq = 0;
    uint64_t g_psx_bail_resolved = 0;
    uint64_t g_psx_bail_first = 0;
};
const SchedulerCounts& scheduler_counts();
#endif

#endif

/* How the execution spine (dispatcher, scheduler, traps, fibers, interrupt delivery) reaches the
 * diagnostics, the debug server and the memoised-call recorder, which sit above it: one table
 * they fill at start-up. Every slot defaults to nothing (record nothing, never pause, an empty
 * dispatch ring). The inline wrappers keep the call sites' names. */
#ifndef PSX_EXEC_EXEC_HOOKS_H
#define PSX_EXEC_EXEC_HOOKS_H

#include <stddef.h>
#include <stdint.h>

#include "core/cpu_state.h"
#include "exec/exec_hooks_internal.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Places where the dispatcher hands a new guest PC to the scheduler (the publish ring's sites). */
enum PublishSite {
    PUBLISH_SITE_EPC_REAL = 1, PUBLISH_SITE_EPC_SENTINEL = 2, PUBLISH_SITE_EPC_DELAY_SLOT = 3, PUBLISH_SITE_COP0_SWI = 4,
    PUBLISH_SITE_SCHED_RESUME_AT = 5, PUBLISH_SITE_SCHED_TCB = 6, PUBLISH_SITE_RFE = 7, PUBLISH_SITE_DEFERRED_SWITCH = 8,
    PUBLISH_SITE_PRECISE_EXIT = 9, PUBLISH_SITE_INTERP_EXIT = 10,
};

typedef struct ExecHooks {
    void (*publish_note)(int kind, uint32_t a, uint32_t b);
    void (*game_started_check)(CPUState* cpu, uint32_t target);
    void (*debug_poll)(void);
    void (*debug_wait_if_paused)(void);
    void (*thread_event)(int kind, CPUState* cpu, uint32_t a, uint32_t b, uint32_t c);
    void (*restore_event)(int kind, uint32_t pc, uint32_t value);
    void (*unknown_dispatch)(uint32_t target, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1);
    uint64_t (*dispatch_seq)(void);
    uint32_t (*dispatch_ring)(uint16_t index);
    void (*crash_dump)(const char* reason, const void* extra);
    /* The recorder drops a recording a BIOS thread switch would poison. */
    void (*thread_switch)(void);
    /* The parity trace's record (kind, value, b, c, d); it reads guest words through read(user, address). */
    void (*parity_record)(uint32_t kind, uint32_t value, uint32_t b, uint32_t c, uint32_t d,
                          uint32_t (*read)(void* user, uint32_t address), void* user);
} ExecHooks;

/* Replaces the whole table (null: empty); a caller that changes a few slots copies the table
 * (exec_hooks_get), changes them and hands the copy back. */
void exec_set_hooks(const ExecHooks* hooks);
/* The table, as settings: start-up fills it and a machine reset keeps it. */
const struct PsxStateRecord* exec_hooks_state_records(size_t* count);

static inline const ExecHooks* exec_hooks_get(void) { return &g_exec_hooks; }
static inline void psx_publish_note(int kind, uint32_t a, uint32_t b) {
    if (g_exec_hooks.publish_note) g_exec_hooks.publish_note(kind, a, b);
}
static inline void fntrace_maybe_mark_game_started(CPUState* cpu, uint32_t target) {
    if (g_exec_hooks.game_started_check) g_exec_hooks.game_started_check(cpu, target);
}
static inline void psx_parity_note(uint32_t kind, uint32_t value, uint32_t b, uint32_t c, uint32_t d,
                                   uint32_t (*read)(void* user, uint32_t address), void* user) {
    if (g_exec_hooks.parity_record) g_exec_hooks.parity_record(kind, value, b, c, d, read, user);
}
static inline void debug_server_poll(void) {
    if (g_exec_hooks.debug_poll) g_exec_hooks.debug_poll();
}
static inline void debug_server_wait_if_paused(void) {
    if (g_exec_hooks.debug_wait_if_paused) g_exec_hooks.debug_wait_if_paused();
}
static inline void debug_server_log_thread_event(int kind, CPUState* cpu, uint32_t a, uint32_t b, uint32_t c) {
    if (g_exec_hooks.thread_event) g_exec_hooks.thread_event(kind, cpu, a, b, c);
}
static inline void debug_server_log_restore_event(int kind, uint32_t pc, uint32_t value) {
    if (g_exec_hooks.restore_event) g_exec_hooks.restore_event(kind, pc, value);
}
static inline void psx_unknown_dispatch_record(uint32_t target, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1) {
    if (g_exec_hooks.unknown_dispatch) g_exec_hooks.unknown_dispatch(target, phys, ra, a0, a1);
}
static inline uint64_t crash_trace_dispatch_seq_get(void) {
    return g_exec_hooks.dispatch_seq ? g_exec_hooks.dispatch_seq() : 0;
}
static inline uint32_t crash_trace_dispatch_ring_get(uint16_t index) {
    return g_exec_hooks.dispatch_ring ? g_exec_hooks.dispatch_ring(index) : 0;
}
static inline void psx_crash_trace_dump(const char* reason, const void* extra) {
    if (g_exec_hooks.crash_dump) g_exec_hooks.crash_dump(reason, extra);
}
static inline void ds_note_thread_switch(void) {
    if (g_exec_hooks.thread_switch) g_exec_hooks.thread_switch();
}

#ifdef __cplusplus
}
#endif

#endif

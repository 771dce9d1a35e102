/* BIOS threads: thread contexts saved to and restored from the guest's thread control blocks,
 * and ChangeThread in its two models (every thread on the main fiber with scheduler escapes, or
 * one host fiber per BIOS thread). The system-call layer and interrupt delivery call it; main
 * thread only, fibers cooperative. */
#ifndef PSX_EXEC_PSX_FIBER_H
#define PSX_EXEC_PSX_FIBER_H

#include <stdint.h>

#include "core/state_record.h"

#include "core/cpu_state.h"
#include "platform/fiber.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_HOST_THREAD_MAX 32u

typedef struct PsxHostThread {
    uint32_t tcb;
    PsxFiber fiber;
    PsxFiber return_fiber;
    uint32_t return_tcb;
    CPUState* cpu;
    uint32_t used;
    uint32_t owned;
    uint32_t closed;
} PsxHostThread;

typedef struct PsxThreadCtxEntry {
    uint32_t seq;
    uint32_t frame;
    uint8_t kind;
    uint32_t tcb;
    uint32_t resume_pc;
    uint32_t sp;
    uint32_t ra;
    uint32_t sr;
    uint32_t epc;
} PsxThreadCtxEntry;


void psx_save_context_to_tcb(CPUState* cpu, uint32_t tcb, uint32_t resume_pc);
void psx_sched_save_context(CPUState* cpu, uint32_t tcb, uint32_t resume_pc);
uint32_t psx_restore_context_from_tcb(CPUState* cpu, uint32_t tcb);
/* ChangeThread (system call 3) with cpu.pc at the SYSCALL; result and cpu.pc as psx_syscall. */
int psx_change_thread(CPUState* cpu);
void psx_thread_fiber_entry(void* entry);
void psx_changethread_in_handler_stats(uint32_t out[6]);

/* Run fn on the main fiber: when a BIOS thread fiber is current, switch to the main fiber and
 * call fn there (fn must not return); on the main fiber, return at once without calling it. */
void psx_fiber_run_on_main(void (*fn)(void));
/* The fiber the delivery's jump point belongs to (null in the TCB model). */
PsxFiber psx_fiber_current_or_null(void);

/* Tests: the host thread table (fibers not created here are forgotten, owned ones deleted). */
void psx_threads_reset(void);
const struct PsxStateRecord* psx_threads_state_records(size_t* count);
const PsxHostThread* psx_host_thread_table(void);

#ifdef __cplusplus
}

// The thread-context ring and the ChangeThread counts, for reports.
struct ThreadsCounts {
    PsxThreadCtxEntry g_thread_ctx_ring[256] = {};
    uint64_t g_thread_ctx_ring_seq = 0;
    uint32_t s_cth_stats[6] = {};  // switches, same_thread, not_taken, first_epc, first_target, first_frame
};
const ThreadsCounts& psx_threads_counts();
#endif

#endif

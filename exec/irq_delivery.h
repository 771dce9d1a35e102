/* Interrupt delivery at check points, the guest exception escapes and the exception exit with
 * its BIOS thread outcomes. Generated code and the interpreter call the check points where the
 * guest state is complete; a delivery runs the guest's handler as a nested backend dispatch and
 * leaves it by return or long jump. Main thread only (BIOS thread fibers included). */
#ifndef PSX_EXEC_IRQ_DELIVERY_H
#define PSX_EXEC_IRQ_DELIVERY_H

#include <setjmp.h>
#include <stdint.h>

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/state_record.h"
#include "platform/fiber.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_EXC_COOLDOWN_UNACKED 0x2000u
#define PSX_EXC_COOLDOWN_ACKED 0x80u

/* One delivery as the record ring keeps it (120 bytes, little-endian, in this field order). The
 * entry fields are filled at exception entry, the exit fields when the handler has finished. */
typedef struct PsxIrqCtxEntry {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame;
    uint32_t istat;
    uint32_t imask;
    uint32_t sr;
    uint32_t d44;          /* guest word at 0x80079D44 */
    uint32_t cdrom_active; /* a CD-ROM DMA transfer was running */
    uint32_t vblank;       /* the VBlank line was pending and enabled */
    int32_t dma_depth;
    uint32_t take_pc;      /* resume PC chosen */
    uint32_t real_epc;     /* EPC installed */
    uint32_t exit_pc;
    uint32_t exit_reason;
    uint32_t same_thread;
    uint32_t restored;
    uint32_t v0_exit, v0_saved;
    uint32_t v1_exit, v1_saved;
    uint32_t ra_exit, ra_saved;
    uint32_t redirects;    /* re-dispatches after a state load inside the handler */
    uint32_t entry_sp;
    uint32_t pump_site;
    uint32_t reserved;
    uint64_t exit_cycle;
} PsxIrqCtxEntry;

#define PSX_IRQCTX_RING_SIZE 4096u
#define PSX_IRQ_SOURCE_SLOTS 12 /* lines 0-10, then 11 = no enabled line (software interrupt) */

/* The ring holds the last 4,096 deliveries at slot sequence AND 0xFFF; g_irqctx_seq counts every
 * delivery (the one in progress is g_irqctx_seq - 1). */


void psx_check_interrupts(CPUState* cpu);
void psx_check_interrupts_at(CPUState* cpu, uint32_t pc);
void psx_check_interrupts_dispatch_entry(CPUState* cpu, uint32_t pc);
int psx_check_interrupts_delay_slot(CPUState* cpu, uint32_t slot_pc, uint32_t next_pc, int taken,
                                    uint32_t word);
int psx_interrupts_checked_at_current_cycle(uint32_t pc);
int psx_irq_opcode_eligible(uint32_t pc);
int psx_interrupt_delivery_needed(CPUState* cpu);
int psx_interrupt_cooldown_active(void);
void psx_irq_arm_compiled_resume_pc(uint32_t pc);
void psx_irq_clear_resume_latches(void);
uint32_t psx_last_irq_check_pc(void);
uint32_t psx_compiled_irq_resume_pc(void);
uint64_t psx_last_irq_check_cycle(void);
uint64_t psx_interrupt_total_checks(void);
int psx_exception_nest_depth(void);
int psx_defer_switch_pending(void);
void psx_interrupt_delivery_diag(uint64_t* need_defer, uint64_t* need_irq, uint64_t* skip_none,
                                 uint64_t* skip_sr, uint64_t* skip_cooldown, uint64_t* skip_nested);
void psx_interrupt_check_path_diag(uint64_t* entry, uint64_t* fast_sr, uint64_t* fast_none, uint64_t* checks,
                                   uint64_t* evals, uint64_t* deliveries);
void psx_get_freeze_diag(uint64_t* checks, uint32_t* dispatches, uint32_t* in_exc, uint32_t* cooldown_left,
                         uint64_t* entries, uint64_t* reentry_blocks);

void psx_snapshot_host_call_begin(void);
uint32_t psx_snapshot_host_call_end(void);
void psx_snapshot_host_call_reset(void);
uint32_t psx_snapshot_host_call_depth(void);
void psx_snapshot_host_call_restore(uint32_t depth);

/* The ring entry of delivery number `seq`: null once it has been overwritten or before it exists. */
const PsxIrqCtxEntry* psx_irqctx_entry(uint64_t seq);
/* Copies up to `max` of the newest entries into `out`, oldest first; returns how many. */
uint32_t psx_irqctx_dump(PsxIrqCtxEntry* out, uint32_t max);
uint32_t psx_interrupt_fast_maintenance(void);

/* May a save state be captured with the current interrupt resume context (the interpreter's safe
 * resume PC and pump site)? */
uint32_t psx_irq_resume_context_snapshot_pc(void);
int psx_irq_resume_context_snapshot_site(void);
int psx_irq_resume_context_snapshot_safe_at(uint32_t pc);
int psx_irq_resume_context_snapshot_safe(void);

/* Escapes. */
uint32_t psx_rfe_mark_escape(void);
void psx_rfe_escape_check(CPUState* cpu);
[[noreturn]] void psx_exception_longjmp(void);
int psx_restore_state_escape(void);
uint64_t psx_exception_setjmp_epoch(void);
void psx_note_changethread_in_handler_switch(void);
/* On the owner fiber after a fiber switch: perform the long jump another fiber left pending. */
void psx_exception_complete_pending_longjmp(void);

/* What delivery tells the layers above it: the lockstep comparison's note at exception entry and
 * the netplay snapshot and self-check polls at each check point. Unset entries do nothing. */
typedef struct IrqDeliveryHooks {
    void (*exception_entry_note)(void);
    void (*netplay_poll)(CPUState* cpu, uint32_t pc);
    void (*selfcheck_poll)(CPUState* cpu, uint32_t pc);
} IrqDeliveryHooks;
/* Null clears them. */
void irq_delivery_set_hooks(const IrqDeliveryHooks* hooks);
/* Tests and boot: every delivery state, latch, cooldown, counter and the ring cleared. */
void irq_delivery_reset(void);
/* The delivery side of interrupts_init and of interrupts_resync_after_restore (interrupt_state):
 * handler nesting, escapes, latches, the deferred switch and the check counters start afresh; the
 * ring and the delivery totals are kept. */
void irq_delivery_interrupts_init(void);
void irq_delivery_resync_after_restore(void);
/* Prints the newest delivery that took VBlank (rollback diagnostics). */
void interrupts_log_last_vblank_irqctx(const char* tag);

/* The machine's records of this module (see irq_delivery_state_records below). */
const struct PsxStateRecord* irq_delivery_state_records(size_t* count);

#ifdef __cplusplus
}

/* Nesting, escapes and latches of the delivery under way. A state load rebuilds them
 * (irq_delivery_resync_after_restore), so they are the runtime's working state, not the guest's. */
struct IrqDeliveryState {
    int g_rfe_escape_pending = 0;
    uint32_t g_pending_exception_longjmp = 0;
    uint32_t g_exc_escape_reason = 0;
    uint32_t g_exception_real_epc = 0;
    PsxFiber g_exception_owner_fiber = nullptr;
    uint64_t g_exc_setjmp_epoch = 0;
    jmp_buf exception_jmpbuf;
    uint32_t g_psx_irq_delivering = 0;  // the resume PC's fetch is modelled only by the source GPU model
    uint32_t s_compiled_interrupt_resume_pc = 0;
    uint32_t s_last_interrupt_check_pc = 0;
    int exception_nest_depth = 0;
    uint32_t s_changethread_in_handler_switch = 0;
    uint32_t s_snapshot_host_call_depth = 0;
    uint32_t s_fast_maintenance = 0;
    uint32_t s_last_istat = 0;
    uint16_t s_last = 0xFFFF;  // last decision reason (0x100 delivered, 0x201..0x204 refused)
    // Test hook: when set, psx_check_interrupts calls it instead (a scripted delivery).
    void (*g_psx_check_interrupts_hook)(CPUState* cpu) = nullptr;
};
// Whether delivery is entering a handler, and the nesting a render pass saves and puts back.
uint32_t irq_delivering();
int irq_exception_nest_depth();
uint32_t irq_snapshot_host_call_depth();
void irq_set_nesting(int exception_nest_depth, uint32_t host_call_depth);

// Delivery totals, refusal counters and the record ring, for reports.
struct IrqDeliveryCounts {
    uint64_t g_irq_deliver_count = 0, g_vblank_deliver_count = 0, g_cdrom_deliver_count = 0;
    uint64_t g_exc_exits_total = 0;
    uint64_t g_nestgate_depth = 0, g_nestgate_rfepend = 0, g_nestgate_escreason = 0, g_nestgate_iec = 0;
    uint64_t s_irq_path_fast_sr = 0, s_irq_path_fast_none = 0;
    uint64_t exception_entries_total = 0, exception_reentry_blocks = 0, total_checks = 0;
    uint64_t s_need_defer = 0, s_need_irq = 0, s_skip_none = 0, s_skip_sr = 0, s_skip_cooldown = 0,
             s_skip_nested = 0;
    uint64_t s_irq_path_entry = 0, s_irq_path_eval = 0;
    uint64_t g_exc_cycles_total = 0;
    uint64_t g_exc_src_deliveries[PSX_IRQ_SOURCE_SLOTS] = {};
    uint64_t g_exc_src_cycles[PSX_IRQ_SOURCE_SLOTS] = {};
    uint64_t g_irqctx_seq = 0;
    PsxIrqCtxEntry g_irqctx_ring[PSX_IRQCTX_RING_SIZE] = {};
};
// The counts as they stand, for reports and probes.
const IrqDeliveryCounts& irq_delivery_counts();
// Tests that script delivery: the hook psx_check_interrupts runs instead (null: none), and a
// scripted delivery counted as one delivered.
void irq_delivery_set_check_hook(void (*hook)(CPUState* cpu));
void irq_delivery_count_scripted();
#endif

#endif

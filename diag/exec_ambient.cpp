// Execution counters read together (see the header).
#include "diag/exec_ambient.h"

#include "core/dirty_ram.h"
#include "core/kernel_patch_ranges.h"
#include "exec/idle_skip.h"
#include "exec/irq_delivery.h"

// Gathers counters from the interrupt checks, interrupt delivery, the idle skip and RAM code
// tracking into a local record, then copies it out in one assignment. A null pointer returns
// before anything is read. The stats array starts zeroed, and just its second and third slots are
// used.
void exec_ambient_read(ExecAmbient* out) {
    if (!out) return;
    ExecAmbient a;
    a.dirty_resume = psx_irq_resume_context_snapshot_pc();
    a.irq_resume = psx_compiled_irq_resume_pc();
    a.irq_check_pc = psx_last_irq_check_pc();
    a.irq_check_cycle = psx_last_irq_check_cycle();
    a.total_checks = psx_interrupt_total_checks();
    a.fast_maintenance = psx_interrupt_fast_maintenance();
    a.deliveries = irq_delivery_counts().g_irqctx_seq;
    a.code_gen = dirty_ram_code_gen();
    a.idle_skip = psx_idle_skip_is_enabled();
    uint64_t bless[8] = {};
    psx_kernel_bless_stats(bless);
    a.bless_clean = bless[1], a.bless_mismatch = bless[2];
    *out = a;
}

// Guest code spans for mod render passes: run the game's code from a start address until the PC
// reaches the end address, interpreting inside the span and running calls out of it natively.
// The render-pass runner calls it on the emulation thread.
#include "exec/dirty_ram_interp.h"
#include "exec/interp_internal.h"
#include "core/fatal_stop.h"
#include "core/psx_video_timing.h"
#include "exec/exec_hooks.h"
#include "exec/psx_bios_backend.h"
#include "exec/scheduler_internal.h"
#include "exec/traps.h"


namespace {
// Written by each failed span run and cleared by interp_span_reset; a successful run leaves the
// previous failure in place.
DirtyRamSpanFailure s_span_failure;
}

PsxStateRecord interp_span_record(void) {
    return PSX_STATE_RECORD("interp.span_failure", s_span_failure, PSX_STATE_DIAGNOSTIC);
}

void interp_span_reset(void) {
    g_interp.s_span_lo = g_interp.s_span_hi = 0;
    psx_record_reset(s_span_failure);
}

void dirty_ram_span_get(uint32_t* lo, uint32_t* hi) {
    if (lo) *lo = g_interp.s_span_lo;
    if (hi) *hi = g_interp.s_span_hi;
}
void dirty_ram_span_set(uint32_t lo, uint32_t hi) {
    g_interp.s_span_lo = lo;
    g_interp.s_span_hi = hi;
}
void dirty_ram_span_last_failure(DirtyRamSpanFailure* out) {
    if (out) *out = s_span_failure;
}

// Returns 1 once the PC equals end exactly, or 0 with the failure recorded.
int dirty_ram_run_span(CPUState* cpu, uint32_t start, uint32_t end, uint32_t budget) {
    const uint64_t insns0 = g_interp_counts.g_dirty_ram_insns_run;
    auto fail = [&](uint32_t reason, uint32_t pc, uint32_t link, uint32_t detail) {
        // Reason 6 rejects the arguments before this run sets any bounds, so bounds found here
        // belong to a span already running and must stay.
        if (reason != 6) g_interp.s_span_lo = g_interp.s_span_hi = 0;
        s_span_failure = {reason, pc, start, end, link, detail, g_interp_counts.g_dirty_ram_insns_run - insns0};
        return 0;
    };
    // A non-zero upper bound marks a running span, so spans cannot nest. The XOR keeps both
    // addresses in one segment: 0x80010000 and 0xA0010100 give 0x20000100 and are refused.
    if (!cpu || (start & 3) || (end & 3) || g_interp.s_span_hi != 0 ||
        (start & 0x1FFFFFFFu) >= (end & 0x1FFFFFFFu) || (start ^ end) > 0x1FFFFFFFu)
        return fail(6, cpu ? cpu->pc : 0, 0, 0);
    g_interp.s_span_lo = start & 0x1FFFFFFFu;
    g_interp.s_span_hi = end & 0x1FFFFFFFu;
    cpu->pc = start;
    uint32_t link_pc = cpu->gpr[31];
    for (;;) {
        uint32_t pc = cpu->pc;
        if (pc == 0) return fail(1, pc, link_pc, 0);
        if (g_scheduler.g_psx_call_bail) return fail(3, pc, link_pc, 0);
        if (interp_in_span(pc & 0x1FFFFFFFu)) {
            // Tested only between dispatches, so one dispatch can run past the budget before it is
            // noticed.
            if (g_interp_counts.g_dirty_ram_insns_run - insns0 > budget) return fail(4, pc, link_pc, 0);
            if (!dirty_ram_dispatch(cpu, pc, end)) return fail(5, pc, link_pc, 0);
            link_pc = cpu->gpr[31];
            if (cpu->pc == end) break;
            continue;
        }
        // A call links past its delay slot: a JAL at 0x80010000 leaves 0x80010008, so the call
        // word lies 8 bytes back.
        uint32_t call_pc = link_pc - 8;
        uint32_t call_word = interp_fetch(cpu, call_pc);
        // A call just before the end returns to end itself, which is accepted too.
        bool link_ok = interp_in_span(link_pc & 0x1FFFFFFFu) || link_pc == end;
        // Opcode 3 is JAL; opcode 0 with function 9 is JALR.
        bool is_call = (call_word >> 26) == 3 || ((call_word >> 26) == 0 && (call_word & 63) == 9);
        if (!interp_in_span(call_pc & 0x1FFFFFFFu) || !link_ok || !is_call) return fail(2, pc, link_pc, 0);
        // Cleared first, so afterwards either 0 or the link address counts as a normal return.
        cpu->pc = 0;
        psx_dispatch_call(cpu, pc, link_pc);
        if (g_scheduler.g_psx_call_bail) return fail(3, pc, link_pc, 0);
        if (cpu->pc != 0 && cpu->pc != link_pc) return fail(7, pc, link_pc, cpu->pc);
        cpu->pc = link_pc;
        link_pc = cpu->gpr[31];
        if (cpu->pc == end) break;
    }
    g_interp.s_span_lo = g_interp.s_span_hi = 0;
    return 1;
}

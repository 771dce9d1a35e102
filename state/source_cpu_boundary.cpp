// The reference model's CPU boundary (see source_cpu_boundary.h).
#include "state/source_cpu_boundary.h"
#include "state/source_cpu_boundary_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/dma_source_machine.h"
#include "core/interrupt_state.h"
#include "core/memory.h"
#include "core/psx_cycle_scale.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "exec/dirty_ram_interp.h"
#include "exec/irq_delivery.h"
#include "exec/precise_slice.h"
#include "gpu/source_gpu_runtime.h"
#include "sio/sio_snapshot.h"
#include "state/input_route_observer.h"
#include "state/source_capture_probes.h"
#include "state/tas_stateio.h"

namespace {

// The exit survey (PSX_E_SURVEY exactly "1", read at the first frame return): how often the
// reference models had work in flight when a frame return was taken.
struct Survey {
    bool decided = false, on = false;
    uint64_t boundaries = 0, queue_nonzero = 0, words_nonzero = 0, words_total = 0, budget_nonzero = 0;
    uint64_t upload = 0, ll = 0, spu = 0, irq_slot = 0, defer_switch = 0, pad_ack = 0, memcard = 0;
};
Survey s_survey;

void e_survey_report() {
    const Survey& s = s_survey;
    uint32_t sizes[5] = {};
    sio_source_survey_sizes(sizes);
    std::fprintf(stderr,
                 "[e-survey] boundaries=%llu queue_nonzero=%llu words_nonzero=%llu words_total=%llu budget_nonzero=%llu\n",
                 (unsigned long long)s.boundaries, (unsigned long long)s.queue_nonzero,
                 (unsigned long long)s.words_nonzero, (unsigned long long)s.words_total,
                 (unsigned long long)s.budget_nonzero);
    std::fprintf(stderr, "[e-survey] source-dma live: upload=%llu ll=%llu spu=%llu (of %llu boundaries)\n",
                 (unsigned long long)s.upload, (unsigned long long)s.ll, (unsigned long long)s.spu,
                 (unsigned long long)s.boundaries);
    std::fprintf(stderr,
                 "[e-survey] IRQ_TIMING transient: source_irq_slot_nonzero=%llu s_defer_switch_nonzero=%llu (of %llu)\n",
                 (unsigned long long)s.irq_slot, (unsigned long long)s.defer_switch, (unsigned long long)s.boundaries);
    std::fprintf(stderr, "[e-survey] source-sio fsm live: pad_ack=%llu memcard=%llu (of %llu boundaries)\n",
                 (unsigned long long)s.pad_ack, (unsigned long long)s.memcard, (unsigned long long)s.boundaries);
    std::fprintf(stderr, "[e-survey] source-sio sizes: pads=%u memcard=%u fsm_pace=%u unemitted_scalars=%u mc_slots=%u\n",
                 sizes[0], sizes[1], sizes[2], sizes[3], sizes[4]);
}

void survey_count() {
    Survey& s = s_survey;
    if (!s.decided) {
        s.decided = true;
        const char* v = std::getenv("PSX_E_SURVEY");
        s.on = v && std::strcmp(v, "1") == 0;
        if (s.on) std::atexit(e_survey_report);
    }
    if (!s.on) return;
    const SourceGpuCommand& c = *source_gpu_command();
    s.boundaries++;
    s.words_total += c.queued;
    if (c.queued) {
        s.queue_nonzero++;
        for (uint32_t i = 0; i < c.queued; i++) s.words_nonzero += c.fifo[i] != 0;
    }
    s.budget_nonzero += c.budget != 0;
    int upload = 0, ll = 0, spu = 0;
    dma_source_dma_live(&upload, &ll, &spu);
    s.upload += upload, s.ll += ll, s.spu += spu;
    s.irq_slot += interrupts_source_irq_slot_live() != 0;
    s.defer_switch += psx_defer_switch_pending() != 0;
    int pad = 0, card = 0;
    sio_source_fsm_live(&pad, &card);
    s.pad_ack += pad != 0;
    s.memcard += card != 0;
}

[[noreturn]] void end_in_step() {
    std::fflush(nullptr);
    std::exit(0);
}

uint32_t s_handoff_active = 0;
void (*s_route_frame)(uint32_t) = nullptr;

// One cycle of a CPU that stands still: an instruction step the load in flight absorbs, or one
// guest cycle (scaled when the hand-off asks).
void spend_cycle(CPUState* cpu, bool scaled) {
    if (cpu) {
        uint8_t& absorb = cpu->load_ready[cpu->load_wait_reg & 31u];
        if (absorb) {
            absorb--;
            return;
        }
    }
    const uint32_t n = scaled ? psx_gcs_scale(1) : 1;
    if (n) psx_advance_cycles(n);
}

bool handoff_allowed(CPUState* cpu, uint32_t pc) {
    return psx_slice_irq_handoff() && cpu && !interp_state().g_precise_mode && !interp_state().g_interp_boundary_in_progress &&
           !s_handoff_active && !irq_delivering() && psx_precise_irq_before_public(cpu, pc);
}

constexpr uint32_t kNoBranch = 0, kBranch = 1, kSkip = 2;

// Whether the word before a boundary is a branch (the boundary then a delay slot), and where it
// goes with the registers as they stand. kSkip: a branch the hand-off does not evaluate.
uint32_t branch_outcome(CPUState* cpu, uint32_t p, uint32_t b, uint32_t* target, int* taken) {
    const uint32_t op = b >> 26, rs = (b >> 21) & 31, rt = (b >> 16) & 31, rd = (b >> 11) & 31, fn = b & 63;
    const int32_t s = int32_t(cpu->gpr[rs]);
    const uint32_t rel = p + uint32_t(int32_t(int16_t(b & 0xFFFF)) * 4);
    switch (op) {
        case 2:
        case 3:
            *target = ((p - 4) & 0xF0000000u) | ((b & 0x03FFFFFFu) << 2);
            *taken = 1;
            return kBranch;
        case 0:
            if (fn != 8 && fn != 9) return kNoBranch;
            if (fn == 9 && rd == rs) return kSkip;
            *target = cpu->gpr[rs];
            *taken = 1;
            return kBranch;
        case 1:
            *target = rel;
            if (rt == 0) {
                // BLTZ: compiled code's own outcome when it latched this very branch.
                if (!source_gpu_bltz_take(p - 4, taken)) *taken = s < 0;
            } else {
                *taken = (rt & 1) ? s >= 0 : s < 0;
            }
            return kBranch;
        case 4: *target = rel, *taken = cpu->gpr[rs] == cpu->gpr[rt]; return kBranch;
        case 5: *target = rel, *taken = cpu->gpr[rs] != cpu->gpr[rt]; return kBranch;
        case 6: *target = rel, *taken = s <= 0; return kBranch;
        case 7: *target = rel, *taken = s > 0; return kBranch;
        case 0x10:
        case 0x11:
        case 0x12:
        case 0x13: return rs == 8 ? kSkip : kNoBranch;
        default: return kNoBranch;
    }
}

// After an interrupt taken in the slot of the branch b: the branch runs again, so its fetch and
// cycle are spent, the registers it reads are ready and the load in flight retires.
void rerun_branch(CPUState* cpu, uint32_t bpc, uint32_t b) {
    cpu_boundary_inner(cpu, bpc, psx_get_cycle_count());
    psx_icache_fetch_miss(cpu, bpc);  // the fetch's cache part; the boundary ran just above
    spend_cycle(cpu, true);
    const uint32_t op = b >> 26, rs = (b >> 21) & 31, rt = (b >> 16) & 31, rd = (b >> 11) & 31;
    uint32_t regs = 0;
    if (op == 1 || op == 6 || op == 7 || op == 0) regs |= 1u << rs;
    if (op == 4 || op == 5) regs |= (1u << rs) | (1u << rt);
    if (op == 0) regs |= 1u << rd;
    if (op == 3 || (op == 1 && (rt == 0x10 || rt == 0x11))) regs |= 1u << 31;
    for (uint32_t r = 1; r < 32; r++)
        if (regs & (1u << r)) cpu->load_ready[r] = 0;
    const uint32_t q = cpu->load_issue_reg > PSX_LOAD_REG_NONE ? PSX_LOAD_REG_NONE : cpu->load_issue_reg;
    cpu->load_ready[q] = uint8_t(cpu->load_issue_cycles);
    cpu->load_last_reg = uint8_t(q);
    cpu->load_wait_reg = uint8_t(cpu->load_wait_reg | (q & 31u));
    cpu->load_issue_reg = PSX_LOAD_REG_NONE;
    cpu->pc = 0;
}

}  // namespace

SourceHandoffCounts g_source_handoff;

const PsxStateRecord* source_handoff_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("source_handoff", g_source_handoff, PSX_STATE_DIAGNOSTIC),
        // Set only while a hand-off runs, so every reset finds it clear.
        PSX_STATE_RECORD("source_handoff.active", s_handoff_active, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("source_handoff.route_frame", s_route_frame, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

void source_handoff_state_reset(void) { psx_record_reset(g_source_handoff); }

void compiled_irq_handoff(CPUState* cpu, uint32_t p) {
    uint32_t b = 0, slot = 0;
    const bool readable = memory_peek_instruction_word(p - 4, &b);
    uint32_t target = 0;
    int taken = 0;
    const uint32_t kind = readable ? branch_outcome(cpu, p, b, &target, &taken) : kNoBranch;
    const uint64_t before = irq_delivery_counts().g_irq_deliver_count;
    if (kind == kNoBranch) {
        cpu->pc = p;
        const uint32_t saved = interp_state().g_dirty_safe_resume_pc;
        interp_set_safe_resume_pc(p);
        s_handoff_active = 1;
        psx_check_interrupts(cpu);
        interp_set_safe_resume_pc(saved);
        s_handoff_active = 0;
        if (irq_delivery_counts().g_irq_deliver_count != before) {
            g_source_handoff.taken++;
            if (!g_source_handoff.first_pc) g_source_handoff.first_pc = p;
        }
        return;
    }
    if (kind == kSkip || !psx_slice_slot_take() || !memory_peek_instruction_word(p, &slot)) {
        g_source_handoff.slot_skipped++;
        return;
    }
    s_handoff_active = 1;
    psx_check_interrupts_delay_slot(cpu, p, target, taken, slot);
    s_handoff_active = 0;
    if (irq_delivery_counts().g_irq_deliver_count == before) return;
    g_source_handoff.slot_taken++;
    rerun_branch(cpu, p - 4, b);
}

void source_cpu_boundary_register(void (*route_frame)(uint32_t)) {
    s_route_frame = route_frame;
    source_gpu_runtime_set_boundary_hook(cpu_boundary);
}

void cpu_boundary(CPUState* cpu, uint32_t pc, uint64_t cycle) {
    if (psx_cycles_time_frozen() || psx_cycles_render_pass_active()) return;
    const bool latch_lives = source_gpu_bltz_latched() && !s_handoff_active && !irq_delivering();
    if (handoff_allowed(cpu, pc)) {
        compiled_irq_handoff(cpu, pc);
        // The handler ran and took its own boundaries (frame returns among them): this boundary
        // is now at the cycle the handler left.
        cycle = psx_get_cycle_count();
    }
    cpu_boundary_inner(cpu, pc, cycle);
    if (handoff_allowed(cpu, pc)) compiled_irq_handoff(cpu, pc);
    if (latch_lives) source_gpu_bltz_drop();  // a latch lives for one boundary
}

int cpu_boundary_inner(CPUState* cpu, uint32_t pc, uint64_t c) {
    const SourceGpuClock& k = *source_gpu_clock();
    for (;;) {
        while (k.return_pending) {
            source_gpu_runtime_take_frame_return(c);
            const uint32_t n = k.service_frame_returns;
            source_cpu_return_probe(cpu, pc, c, n);
            source_ram_page_probe(n, c);
            tas_stateio_save(cpu, n, c);
            survey_count();
            // The route's frame of this return; its last one sets the terminal frame.
            if (s_route_frame) s_route_frame(n);
            if (const uint32_t terminal = psx::input_route_observer_terminal_frame()) {
                if (terminal == n) end_in_step();
                source_gpu_runtime_fail("terminal observer return does not match declared input endpoint");
            }
            psx_cycles_bump_device_generation();
            psx_cycles_force_service();
            psx_devices_service_to_now();
            c = psx_get_cycle_count();
        }
        if (const uint32_t terminal = psx::input_route_observer_terminal_frame()) {
            if (terminal == source_gpu_return_frame_returns() && terminal == k.service_frame_returns)
                end_in_step();
            source_gpu_runtime_fail("terminal observer missed its source CPU boundary");
        }
        dma_cpu_read_wait_boundary();
        source_cpu_boundary_probe(cpu, pc, c);
        if (!dma_cpu_source_halted()) return 0;
        // The bus belongs to the DMA burst: the CPU stands still one cycle per pass.
        uint32_t word = 0;
        if (memory_peek_instruction_word(pc, &word) && (word >> 26) == 0x12) return 18;
        if (cpu) psx_icache_fetch_miss(cpu, pc);
        spend_cycle(cpu, false);
        psx_devices_service_to_now();
        c = psx_get_cycle_count();
    }
}

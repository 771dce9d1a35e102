// The reference model's CPU boundary (see source_cpu_boundary.h).
#include "state/source_cpu_boundary.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/dma_source_machine.h"
#include "core/interrupt_state.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/reference_gpu.h"
#include "exec/irq_delivery.h"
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
    const SourceGpuCommand& c = g_source_gpu.command_state;
    s.boundaries++;
    s.words_total += c.queued;
    if (c.queued) {
        s.queue_nonzero++;
        for (uint32_t i = 0; i < c.queued; i++) s.words_nonzero += c.fifo[i] != 0;
    }
    s.budget_nonzero += c.budget != 0;
    s.upload += g_dsm.dsm[DSM_UPLOAD].running != 0;
    s.ll += g_dsm.dsm[DSM_LL].running != 0;
    s.spu += g_dsm.dsm[DSM_SPU].running != 0;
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

}  // namespace

void source_cpu_boundary_register() { source_gpu_runtime_set_boundary_hook(cpu_boundary); }

void cpu_boundary(CPUState* cpu, uint32_t pc, uint64_t cycle) {
    if (g_cycles_scratch.g_psx_guest_time_frozen || g_cycles_scratch.g_psx_render_pass_active) return;
    const bool latch_lives = g_source_gpu.bltz_valid && !g_irq_delivery.g_psx_irq_delivering;
    cpu_boundary_inner(cpu, pc, cycle);
    if (latch_lives) g_source_gpu.bltz_valid = 0;  // a latch lives for one boundary
}

int cpu_boundary_inner(CPUState* cpu, uint32_t pc, uint64_t c) {
    const SourceGpuClock& k = g_source_gpu.clock_state;
    for (;;) {
        while (k.return_pending) {
            source_gpu_runtime_take_frame_return(c);
            const uint32_t n = k.service_frame_returns;
            source_cpu_return_probe(cpu, pc, c, n);
            source_ram_page_probe(n, c);
            tas_stateio_save(cpu, n, c);
            survey_count();
            if (const uint32_t terminal = psx::input_route_observer_terminal_frame()) {
                if (terminal == n) end_in_step();
                source_gpu_runtime_fail("terminal observer return does not match declared input endpoint");
            }
            g_cycles_scratch.g_psx_device_gen++;
            g_cycles_scratch.psx_next_service_cycle = 0;
            psx_devices_service_to_now();
            c = psx_get_cycle_count();
        }
        if (const uint32_t terminal = psx::input_route_observer_terminal_frame()) {
            if (terminal == g_source_gpu.return_clock.service_frame_returns && terminal == k.service_frame_returns)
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
        psx_advance_cycles(1);
        psx_devices_service_to_now();
        c = psx_get_cycle_count();
    }
}

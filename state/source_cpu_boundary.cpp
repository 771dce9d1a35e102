// The reference model's CPU boundary (see source_cpu_boundary.h).
#include "state/source_cpu_boundary.h"

#include <cstdio>
#include <cstdlib>

#include "core/dma_source_machine.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/reference_gpu.h"
#include "exec/irq_delivery.h"
#include "gpu/source_gpu_runtime.h"
#include "state/input_route_observer.h"
#include "state/source_capture_probes.h"
#include "state/tas_stateio.h"

namespace {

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

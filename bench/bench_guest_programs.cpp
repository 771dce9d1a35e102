// Our own guest programs run whole, in-process, through the interpreter BIOS backend and the
// scheduler, as the end-to-end tests boot them. BM_BusyWaitProgram runs guest/busy_wait (waits on
// the VBlank bit, GPUSTAT, a DMA busy bit and a root counter, interrupts off); BM_GpuPrimsProgram
// runs guest/gpu_prims (every GP0 primitive kind through the software rasteriser). The argument
// is the skipping: 0 none, 1 wait loops (the default), 2 wait loops and idle loops. x_real_time
// is guest time over host time; skips counts the skips of a run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/cpu_state.h"
#include "core/psx_cycles.h"
#include "exec/idle_skip.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

// build/bench/psx_bench beside build/guest/<name>/<name>.exe.
std::string guest_exe(const char* name) {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "";
    return psx_test::read_file(exe.parent_path().parent_path() / "guest" / name / (std::string(name) + ".exe"));
}

void run_program(benchmark::State& state, const char* name) {
    const std::string exe = guest_exe(name);
    if (exe.empty()) {
        state.SkipWithError("guest program not built (needs the mipsel cross compiler)");
        return;
    }
    static psx_test::TestCpu cpu;
    uint64_t guest_cycles = 0, skips = 0;
    for (auto _ : state) {
        state.PauseTiming();
        psx_test::spine_machine_reset(cpu);
        psx_poll_skip_set_switch(state.range(0) >= 1);
        psx_idle_skip_set_switch(state.range(0) >= 2);
        psx_idle_skip_clear_counts();
        state.ResumeTiming();
        const uint64_t start = psx_get_cycle_count();
        const psx_test::SpineRun r = psx_test::spine_run(cpu, exe);
        guest_cycles += psx_get_cycle_count() - start;
        skips += psx_idle_skip_counts().g_idle_skip_count;
        if (!r.exited) {
            state.SkipWithError(("the program did not finish: " + r.stop).c_str());
            break;
        }
    }
    psx_poll_skip_set_switch(-1);
    psx_idle_skip_set_switch(-1);
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(guest_cycles) / PSX_CPU_HZ, benchmark::Counter::kIsRate);
    state.counters["skips"] = benchmark::Counter(static_cast<double>(skips), benchmark::Counter::kAvgIterations);
}

void BM_BusyWaitProgram(benchmark::State& state) { run_program(state, "busy_wait"); }
BENCHMARK(BM_BusyWaitProgram)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_GpuPrimsProgram(benchmark::State& state) { run_program(state, "gpu_prims"); }
BENCHMARK(BM_GpuPrimsProgram)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

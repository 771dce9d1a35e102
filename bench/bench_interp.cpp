// Interpreter throughput: the CPU-bound guest program (integer loops, memory copies, a small sort)
// run through dirty_ram_dispatch from its entry to its return. Reports guest instructions per
// second and the multiple of the console's 33.8688 MHz.
#include <benchmark/benchmark.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "exec/dirty_ram_interp.h"
#include "core/dirty_ram.h"
#include "core/kernel_patch_ranges.h"
#include "core/psx_ram_geometry.h"
#include "machine/machine.h"
#include "tests/support/test_cpu.h"

namespace {

constexpr uint32_t kSentinel = 0x80000F00u;

std::string bench_exe_path() {
    char self[PATH_MAX] = {};
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, size_t(n)) : std::string();
    dir = dir.substr(0, dir.rfind('/'));  // build/bench
    return dir + "/../guest/bench_cpu/bench_cpu.exe";
}

uint32_t le32(const std::string& b, size_t off) {
    uint32_t v;
    std::memcpy(&v, b.data() + off, 4);
    return v;
}

// Loads the program (outside the timed part: the figure is the interpreter's alone).
void load_program(const std::string& exe, CPUState& cpu) {
    psx_test::cpu_reset_on_bus(cpu);
    uint32_t t_addr = le32(exe, 0x18), t_size = le32(exe, 0x1C);
    for (uint32_t i = 0; i + 4 <= t_size; i += 4) psx_host_write_word(t_addr + i, le32(exe, 2048 + i));
    dirty_ram_mark_executable_range(0, psx_ram_size());
    cpu.pc = le32(exe, 0x10);
    cpu.gpr[29] = 0x801FFF00u;
    cpu.gpr[31] = kSentinel;
}

// Runs the loaded program to its return; the BIOS putchar calls it makes are answered here.
bool run_once(CPUState& cpu) {
    for (uint64_t guard = 0; guard < 100000000; ++guard) {
        uint32_t phys = cpu.pc & 0x1FFFFFFFu;
        if (cpu.pc == kSentinel) return true;
        if (phys == 0xA0 || phys == 0xB0 || phys == 0xC0) {
            cpu_commit_load_delay(&cpu);
            cpu.pc = cpu.gpr[31];
            continue;
        }
        if (!dirty_ram_dispatch(&cpu, cpu.pc, 0) || cpu.pc == 0) return false;
    }
    return false;
}

void BM_InterpCpuProgram(benchmark::State& state) {
    std::ifstream f(bench_exe_path(), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string exe = ss.str();
    if (exe.size() < 2048) {
        state.SkipWithError("bench_cpu.exe not built");
        return;
    }
    machine_reset();
    // icache:1 models the instruction cache as the product does (start-up resets it on).
    // Set either way: an earlier benchmark's start-up may have left it on.
    if (state.range(0)) psx_icache_reset();
    else psx_icache_set_active(0);
    CPUState cpu{};
    uint64_t insns = 0;
    for (auto _ : state) {
        state.PauseTiming();
        load_program(exe, cpu);
        state.ResumeTiming();
        uint64_t before = interp_counts().g_dirty_ram_insns_run;
        if (!run_once(cpu)) {
            memory_set_sr_ptr(nullptr);
            state.SkipWithError("guest program did not return");
            return;
        }
        insns += interp_counts().g_dirty_ram_insns_run - before;
    }
    memory_set_sr_ptr(nullptr);  // the record is about to go
    state.counters["guest_ips"] = benchmark::Counter(double(insns), benchmark::Counter::kIsRate);
    state.counters["x_console"] =
        benchmark::Counter(double(insns) / double(PSX_CPU_HZ), benchmark::Counter::kIsRate);
    state.counters["insns_per_run"] = double(insns) / double(state.iterations());
    // The memory the decoded pages hold: 16 KiB of records for each page the program ran.
    uint32_t pages = 0;
    for (uint32_t w : dirty_ram_decoded_pages()->bitmap) pages += uint32_t(__builtin_popcount(w));
    state.counters["decoded_KiB"] = double(pages) * 16.0;
}
BENCHMARK(BM_InterpCpuProgram)->ArgName("icache")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

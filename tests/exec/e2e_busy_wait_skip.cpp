// Wait-loop skipping keeps the guest's results: our busy-wait program runs each kind of wait
// (VBlank bit of I_STAT, GPUSTAT, a DMA channel's busy bit, a root counter's value) once with
// idle skip off and once on, and the whole machine (CPU record, RAM and scratchpad, clock,
// timers, DMA, interrupt and GPU state, TTY) must end the same, with iterations really skipped.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "core/dma.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_ram_geometry.h"
#include "core/psx_video_timing.h"
#include "core/timers.h"
#include "exec/idle_skip.h"
#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

struct MachineImage {
    std::vector<uint8_t> bytes;  // everything but the TTY, in one block so one compare shows all
    std::string tty;
    uint64_t cycles = 0;
};

template <typename T>
void put(std::vector<uint8_t>& out, const T& v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + sizeof v);
}

MachineImage capture(const CPUState& cpu, const psx_test::SpineRun& r) {
    MachineImage m;
    auto& b = m.bytes;
    // The CPU record without its bus function pointers.
    b.insert(b.end(), reinterpret_cast<const uint8_t*>(&cpu), reinterpret_cast<const uint8_t*>(&cpu.read_word));
    b.insert(b.end(), reinterpret_cast<const uint8_t*>(&cpu.muldiv_ready_cycle),
             reinterpret_cast<const uint8_t*>(&cpu) + sizeof cpu);
    m.cycles = psx_get_cycle_count();
    put(b, m.cycles);
    b.insert(b.end(), memory_get_ram_ptr(), memory_get_ram_ptr() + g_psx_ram_size);
    b.insert(b.end(), memory_get_scratchpad_ptr(), memory_get_scratchpad_ptr() + 1024);
    put(b, timers);
    put(b, timer_frac);
    put(b, channels);
    put(b, dpcr);
    put(b, dicr);
    put(b, i_stat);
    put(b, i_mask);
    put(b, g_vblank_raise_count);
    put(b, interrupts_get_cycles_since_vblank());
    put(b, gpustat_poll_count);
    put(b, gpu_read_gpustat());
    m.tty = r.tty;
    return m;
}

MachineImage run(const std::string& exe, int skip) {
    CPUState cpu{};
    psx_test::spine_machine_reset(cpu);
    g_idle_skip_enabled = skip;
    g_idle_skip_count = 0;
    psx_test::SpineRun r = psx_test::spine_run(cpu, exe, 400000000ull);
    EXPECT_TRUE(r.exited) << r.stop << "\n" << r.tty;
    MachineImage m = capture(cpu, r);
    g_idle_skip_enabled = -1;
    return m;
}

// The program's kind selector, a marked word in its data.
std::string select_kind(std::string exe, uint32_t kind) {
    const uint32_t mark = 0x5E1EC700u;
    const size_t at = exe.find(std::string(reinterpret_cast<const char*>(&mark), 4));
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) std::memcpy(&exe[at], &kind, 4);
    return exe;
}

struct WaitKind {
    const char* name;
    uint32_t select;
    const char* line;  // what the program prints for it
};

class BusyWaitSkip : public ::testing::TestWithParam<WaitKind> {};

TEST_P(BusyWaitSkip, SkippedRunEndsInTheSameMachineState) {
    const WaitKind& k = GetParam();
    const std::string exe =
        psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/busy_wait/busy_wait.exe");
    ASSERT_FALSE(exe.empty()) << "guest program busy_wait was not built";
    const std::string prog = select_kind(exe, k.select);
    const MachineImage off = run(prog, 0);
    const MachineImage on = run(prog, 1);
    const uint64_t skips = g_idle_skip_count;
    EXPECT_NE(off.tty.find(k.line), std::string::npos) << off.tty;
    EXPECT_EQ(on.tty, off.tty);
    EXPECT_EQ(on.cycles, off.cycles);
    ASSERT_EQ(on.bytes.size(), off.bytes.size());
    size_t first = 0;
    while (first < on.bytes.size() && on.bytes[first] == off.bytes[first]) ++first;
    EXPECT_EQ(first, on.bytes.size()) << "machine state differs from byte " << first;
    EXPECT_GT(skips, 0u) << k.name << " waits were not skipped";
}

INSTANTIATE_TEST_SUITE_P(Kinds, BusyWaitSkip,
                         ::testing::Values(WaitKind{"vblank", 1, "vblank spins"},
                                           WaitKind{"gpustat", 2, "gpustat spins"},
                                           WaitKind{"dma", 3, "dma busy spins"},
                                           WaitKind{"counter", 4, "counter end"}),
                         [](const ::testing::TestParamInfo<WaitKind>& i) { return std::string(i.param.name); });

}  // namespace

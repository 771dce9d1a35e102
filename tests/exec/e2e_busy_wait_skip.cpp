// Wait-loop skipping keeps the guest's results: our busy-wait program runs each kind of wait
// (VBlank bit of I_STAT, GPUSTAT, a DMA channel's busy bit, a root counter's value) with no
// skipping, with wait-loop skipping (the default) and with idle skipping too, and the whole machine (CPU record, RAM and scratchpad, clock,
// timers, DMA, interrupt and GPU state, TTY) must end the same, with iterations really skipped.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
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
#include "sio/sio.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

// The machine as named parts, so a difference names the part it is in.
struct MachineImage {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> parts;
    std::string tty;
    uint64_t cycles = 0;
    void add(const char* name, const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        parts.emplace_back(name, std::vector<uint8_t>(b, b + n));
    }
    template <typename T>
    void add(const char* name, const T& v) {
        add(name, &v, sizeof v);
    }
    // A module's record as the machine lists it.
    void add_record(const char* name, const PsxStateRecord* (*records)(size_t*)) {
        size_t n = 0;
        const PsxStateRecord* r = records(&n);
        for (size_t i = 0; i < n; ++i)
            if (std::string(r[i].name) == name) return add(name, r[i].record, r[i].size);
        ADD_FAILURE() << "no state record " << name;
    }
};

MachineImage capture(const CPUState& cpu, const psx_test::SpineRun& r) {
    MachineImage m;
    psx_devices_mmio_sync();  // devices as the guest's next register read would find them
    // The CPU record without its bus function pointers.
    m.add("cpu registers", &cpu, offsetof(CPUState, read_word));
    m.add("cpu pipeline", &cpu.muldiv_ready_cycle, sizeof cpu - offsetof(CPUState, muldiv_ready_cycle));
    m.cycles = psx_get_cycle_count();
    m.add("ram", memory_get_ram_ptr(), psx_ram_size());
    m.add("scratchpad", memory_get_scratchpad_ptr(), 1024);
    m.add_record("timers", timers_state_records);
    m.add("dma dma_state()->channels", dma_state()->channels);
    m.add("dpcr", dma_state()->dpcr);
    m.add("dicr", dma_state()->dicr);
    m.add("i_stat", interrupts_stat());
    m.add("i_mask", interrupts_mask());
    m.add("vblanks", psx_video_timing_vblank_raises());
    m.add("cycles since vblank", interrupts_get_cycles_since_vblank());
    GpuVblankStats vblank;
    gpu_get_vblank_stats(&vblank);
    m.add("gpustat reads", vblank.gpustat_polls);
    m.add("gpustat", gpu_read_gpustat());
    m.add_record("sio", sio_state_records);
    m.tty = r.tty;
    return m;
}

// `poll`: wait-loop skipping (on by default); `idle`: idle skipping; `prepare` runs on the fresh machine.
MachineImage run(const std::string& exe, int poll, int idle, void (*prepare)() = nullptr) {
    psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu);
    if (prepare) prepare();
    psx_poll_skip_set_switch(poll);
    psx_idle_skip_set_switch(idle);
    psx_idle_skip_clear_counts();
    psx_test::SpineRun r = psx_test::spine_run(cpu, exe, 400000000ull);
    EXPECT_TRUE(r.exited) << r.stop << "\n" << r.tty;
    MachineImage m = capture(cpu, r);
    psx_poll_skip_set_switch(-1);
    psx_idle_skip_set_switch(-1);
    return m;
}

void expect_same_machine(const MachineImage& on, const MachineImage& off, const char* mode) {
    EXPECT_EQ(on.tty, off.tty) << mode;
    EXPECT_EQ(on.cycles, off.cycles) << mode;
    ASSERT_EQ(on.parts.size(), off.parts.size());
    for (size_t i = 0; i < on.parts.size(); ++i) {
        const auto& a = on.parts[i].second;
        const auto& b = off.parts[i].second;
        size_t first = 0;
        while (first < a.size() && a[first] == b[first]) ++first;
        EXPECT_EQ(first, a.size()) << mode << ": " << on.parts[i].first << " differs from byte " << first;
    }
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
    const MachineImage off = run(prog, 0, 0);
    EXPECT_NE(off.tty.find(k.line), std::string::npos) << off.tty;
    // The default (wait loops only), and idle skipping with it.
    const struct {
        const char* name;
        int poll, idle;
    } modes[] = {{"wait-loop skipping", 1, 0}, {"wait-loop and idle skipping", 1, 1}};
    for (const auto& m : modes) {
        const MachineImage on = run(prog, m.poll, m.idle);
        expect_same_machine(on, off, m.name);
        EXPECT_GT(psx_idle_skip_counts().g_idle_skip_count, 0u) << k.name << " waits were not skipped with " << m.name;
    }
}

// An interrupt of an older snapshot's port, delayed by a count of port events, moves on with
// every I_STAT read: a VBlank wait that skipped its reads would raise it late.
TEST(BusyWaitSkip, AReadCountedPortInterruptKeepsEveryRead) {
    const std::string exe =
        psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/busy_wait/busy_wait.exe");
    ASSERT_FALSE(exe.empty()) << "guest program busy_wait was not built";
    const std::string prog = select_kind(exe, 1);
    auto delayed = [] {
        sio_stage_event_countdown(200000);
    };
    const MachineImage off = run(prog, 0, 0, delayed);
    const MachineImage on = run(prog, 1, 0, delayed);
    expect_same_machine(on, off, "wait-loop skipping");
}

INSTANTIATE_TEST_SUITE_P(Kinds, BusyWaitSkip,
                         ::testing::Values(WaitKind{"vblank", 1, "vblank spins"},
                                           WaitKind{"gpustat", 2, "gpustat spins"},
                                           WaitKind{"dma", 3, "dma busy spins"},
                                           WaitKind{"counter", 4, "counter end"}),
                         [](const ::testing::TestParamInfo<WaitKind>& i) { return std::string(i.param.name); });

}  // namespace

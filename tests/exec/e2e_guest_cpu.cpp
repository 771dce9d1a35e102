// Our guest CPU test programs run through the interpreter BIOS backend and the scheduler on a
// machine without a BIOS image: every check line they print must be PASS, and each must return
// to its caller having printed its summary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/dirty_ram.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "exec/dirty_ram_interp.h"
#include "platform/env_switch.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

class GuestCpuProgram : public ::testing::TestWithParam<const char*> {};

TEST_P(GuestCpuProgram, EveryLineIsPass) {
    const std::string name = GetParam();
    const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/" + name + "/" + name + ".exe");
    ASSERT_FALSE(exe.empty()) << "guest program " << name << " was not built";
    psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu);
    psx_test::SpineRun r = psx_test::spine_run(cpu, exe);
    ASSERT_TRUE(r.exited) << r.stop << "\nTTY so far:\n" << r.tty;
    std::istringstream lines(r.tty);
    std::string line;
    int pass = 0;
    bool done = false;
    while (std::getline(lines, line)) {
        if (line.rfind("DONE ", 0) == 0) {
            done = true;
            continue;
        }
        EXPECT_EQ(line.rfind("PASS ", 0), 0u) << name << ": " << line;
        ++pass;
    }
    EXPECT_TRUE(done) << r.tty;
    EXPECT_GT(pass, 5) << r.tty;
    EXPECT_EQ(r.exit_code, 0u) << "failures reported by the program";
}

INSTANTIATE_TEST_SUITE_P(Interp, GuestCpuProgram,
                         ::testing::Values("cpu_alu", "cpu_mem", "cpu_branch", "cpu_muldiv", "cpu_cop0", "io_width",
                                           "cpu_smc"));

TEST(GuestBenchProgram, RunsToItsChecksum) {
    const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/bench_cpu/bench_cpu.exe");
    ASSERT_FALSE(exe.empty());
    psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu);
    psx_test::SpineRun r = psx_test::spine_run(cpu, exe);
    ASSERT_TRUE(r.exited) << r.stop;
    EXPECT_EQ(r.tty.rfind("checksum ", 0), 0u) << r.tty;
}

// The run loop's hook-free path and the hooked path (forced here by an instruction histogram,
// which changes nothing the guest sees) must leave the same machine, with the instruction cache
// modelled or not; the cache changes only the clock and its own arrays.
struct EndState {
    uint32_t gpr[32], hi, lo, pc, cop0[32], delay_reg, delay_value, delay_aged;
    uint8_t load_ready[33], wait, last, issue;
    uint32_t issue_cycles;
    uint64_t cycles, insns;
    std::string tty;
    uint32_t exit_code;
    std::vector<uint8_t> ram;
    std::vector<uint32_t> tags, cache_data, exec_pc, exec_page, dispatch_pc;
};

uint64_t s_histogram_samples = 0;
void count_sample(uint32_t) { ++s_histogram_samples; }

EndState run_program(const std::string& exe, bool icache, bool hooked) {
    psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu);
    setenv("PSX_ICACHE", icache ? "1" : "0", 1);
    psx_env_reset_cache();
    psx_icache_reset_switch();
    psx_icache_reset();
    unsetenv("PSX_ICACHE");
    psx_env_reset_cache();
    s_histogram_samples = 0;
    input_instruction_histogram_set_hook(hooked ? count_sample : nullptr);
    input_instruction_histogram_set_active(hooked ? 1 : 0);
    const uint64_t insns0 = g_interp_counts.g_dirty_ram_insns_run;
    psx_test::SpineRun r = psx_test::spine_run(cpu, exe);
    input_instruction_histogram_set_hook(nullptr);
    input_instruction_histogram_set_active(0);
    EXPECT_TRUE(r.exited) << r.stop;
    EXPECT_EQ(hooked, s_histogram_samples > 0) << "the path under test was not the one taken";
    EndState e{};
    std::memcpy(e.gpr, cpu.gpr, sizeof e.gpr);
    e.hi = cpu.hi;
    e.lo = cpu.lo;
    e.pc = cpu.pc;
    std::memcpy(e.cop0, cpu.cop0, sizeof e.cop0);
    e.delay_reg = cpu.delay_reg;
    e.delay_value = cpu.delay_value;
    e.delay_aged = cpu.delay_aged;
    std::memcpy(e.load_ready, cpu.load_ready, sizeof e.load_ready);
    e.wait = cpu.load_wait_reg;
    e.last = cpu.load_last_reg;
    e.issue = cpu.load_issue_reg;
    e.issue_cycles = cpu.load_issue_cycles;
    e.cycles = psx_get_cycle_count();
    e.insns = g_interp_counts.g_dirty_ram_insns_run - insns0;
    e.tty = r.tty;
    e.exit_code = r.exit_code;
    e.ram.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + memory_get_ram_bytes());
    e.tags.assign(psx_icache_tags(), psx_icache_tags() + PSX_ICACHE_WORDS);
    e.cache_data.assign(psx_icache_data_words(), psx_icache_data_words() + PSX_ICACHE_WORDS);
    const uint32_t words = memory_get_ram_bytes() >> 7;
    e.exec_pc.assign(dirty_ram_marks()->g_dirty_ram_exec_pc_bitmap, dirty_ram_marks()->g_dirty_ram_exec_pc_bitmap + words);
    e.exec_page.assign(dirty_ram_marks()->g_dirty_ram_exec_page_bitmap, dirty_ram_marks()->g_dirty_ram_exec_page_bitmap + 64);
    e.dispatch_pc.assign(dirty_ram_marks()->g_dirty_ram_dispatch_pc_bitmap, dirty_ram_marks()->g_dirty_ram_dispatch_pc_bitmap + words);
    // A page with an execution, loader watch or decoded bit must have the one byte a CPU store
    // tests for all three, however the run set the bit: else its stores skip the bookkeeping.
    const DirtyRamMarks& m = *dirty_ram_marks();
    for (uint32_t page = 0; page < 2048u; ++page) {
        const uint32_t w = page >> 5, b = 1u << (page & 31);
        if ((m.g_dirty_ram_exec_page_bitmap[w] | m.overlay_watch_bitmap[w] | dirty_ram_decoded_pages()->bitmap[w]) & b) {
            EXPECT_NE(m.store_watch[page], 0) << "page " << page << " (cache " << icache << ", hooked " << hooked << ")";
        }
    }
    return e;
}

// What the guest and the interpreter's own records show, apart from time and the cache.
void expect_same_work(const EndState& a, const EndState& b, const std::string& what) {
    for (int i = 0; i < 32; ++i) EXPECT_EQ(a.gpr[i], b.gpr[i]) << what << ": r" << i;
    for (int i = 0; i < 32; ++i) EXPECT_EQ(a.cop0[i], b.cop0[i]) << what << ": cop0 " << i;
    EXPECT_EQ(a.hi, b.hi) << what;
    EXPECT_EQ(a.lo, b.lo) << what;
    EXPECT_EQ(a.pc, b.pc) << what;
    EXPECT_EQ(a.delay_reg, b.delay_reg) << what;
    EXPECT_EQ(a.delay_value, b.delay_value) << what;
    EXPECT_EQ(a.delay_aged, b.delay_aged) << what;
    EXPECT_EQ(a.insns, b.insns) << what << ": instructions run";
    EXPECT_EQ(a.tty, b.tty) << what;
    EXPECT_EQ(a.exit_code, b.exit_code) << what;
    EXPECT_TRUE(a.ram == b.ram) << what << ": RAM differs";
    EXPECT_EQ(a.exec_pc, b.exec_pc) << what << ": execution bitmap";
    EXPECT_EQ(a.exec_page, b.exec_page) << what << ": executed pages";
    EXPECT_EQ(a.dispatch_pc, b.dispatch_pc) << what << ": dispatch bitmap";
}

class GuestCpuPaths : public ::testing::TestWithParam<const char*> {};

TEST_P(GuestCpuPaths, FastAndHookedPathsAgreeWithTheCacheOnAndOff) {
    const std::string name = GetParam();
    const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/" + name + "/" + name + ".exe");
    ASSERT_FALSE(exe.empty()) << "guest program " << name << " was not built";
    EndState runs[2][2];  // [icache][hooked]
    for (int ic = 0; ic < 2; ++ic)
        for (int hk = 0; hk < 2; ++hk) runs[ic][hk] = run_program(exe, ic != 0, hk != 0);
    for (int ic = 0; ic < 2; ++ic) {
        const EndState& f = runs[ic][0];
        const EndState& h = runs[ic][1];
        const std::string what = name + (ic ? " (cache on)" : " (cache off)") + ", fast vs hooked";
        expect_same_work(f, h, what);
        EXPECT_EQ(f.cycles, h.cycles) << what << ": guest clock";
        EXPECT_EQ(0, std::memcmp(f.load_ready, h.load_ready, sizeof f.load_ready)) << what << ": scoreboard";
        EXPECT_EQ(f.wait, h.wait) << what;
        EXPECT_EQ(f.last, h.last) << what;
        EXPECT_EQ(f.issue, h.issue) << what;
        EXPECT_EQ(f.issue_cycles, h.issue_cycles) << what;
        EXPECT_EQ(f.tags, h.tags) << what << ": cache tags";
        EXPECT_EQ(f.cache_data, h.cache_data) << what << ": cache contents";
    }
    for (int hk = 0; hk < 2; ++hk) {
        const std::string what = name + (hk ? " (hooked)" : " (fast)") + ", cache on vs off";
        expect_same_work(runs[1][hk], runs[0][hk], what);
        EXPECT_GT(runs[1][hk].cycles, runs[0][hk].cycles) << what << ": refills cost nothing";
    }
}

// bench_cpu's tight loops store into the page they run in (its byte buffers share the code's
// last page), so the marks of a loop pass are dropped and written again; cpu_smc rewrites code
// it has run, which the fast path must hear of as the hooked path, decoding nothing ahead, does.
INSTANTIATE_TEST_SUITE_P(Interp, GuestCpuPaths,
                         ::testing::Values("cpu_alu", "cpu_mem", "cpu_branch", "cpu_muldiv", "cpu_cop0", "bench_cpu",
                                           "cpu_smc"));

}  // namespace

// Programs that wait on devices and take interrupts: each loop pass reads a device register,
// which settles the clock, so every loop branch takes the full transfer, from inside the fast
// page's loop on the fast path. Both paths must stop, pump and deliver at the same instructions.
class GuestDevicePaths : public ::testing::TestWithParam<const char*> {};

TEST_P(GuestDevicePaths, FastAndHookedPathsTakeTheSameInterruptPoints) {
    const std::string name = GetParam();
    const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/" + name + "/" + name + ".exe");
    ASSERT_FALSE(exe.empty()) << "guest program " << name << " was not built";
    const EndState f = run_program(exe, false, false);
    const EndState h = run_program(exe, false, true);
    const std::string what = name + ", fast vs hooked";
    expect_same_work(f, h, what);
    EXPECT_EQ(f.cycles, h.cycles) << what << ": guest clock";
}

INSTANTIATE_TEST_SUITE_P(Interp, GuestDevicePaths, ::testing::Values("irq_vblank", "dev_poll", "timer_rates"));

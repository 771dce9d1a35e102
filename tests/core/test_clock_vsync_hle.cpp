// VSync-wait shortcut: the handled path with its register results, the guard on the routine's
// instruction words and pointer variables, fall-backs by reason, horizon jumps and the site lists.
#include "exec/dirty_ram_interp.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "exec/vsync_query_hle.h"
#include "tests/support/clock_fake_devices.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

namespace {

// Builds a small MIPS VSync routine in guest RAM and checks that the shortcut replaces a call to
// it with the same visible result. Each attempt goes through psx_vsync_query_hle_try: 1 means the
// call was handled and pc is at the return address, 0 means it was declined. The fixture
// configures the routine and variable addresses, and its probes read the three globals below, so a
// test can change drive state between calls. Outcomes are read back from the statistics text and
// the horizon totals.
constexpr uint32_t P = 0x80050000u;
// These addresses are also encoded in write_routine as a lui of 0x8009 plus offsets 0x1000 to
// 0x100C. Moving a variable means changing the matching load word too.
constexpr uint32_t kGpuStatPtr = 0x80091000u, kTimer1Ptr = 0x80091004u, kTimer1Cache = 0x80091008u,
                   kCounter = 0x8009100Cu;
constexpr uint32_t kReturn = 0x80012344u, kStack = 0x801FFF00u;

int g_loading = 0;
uint32_t g_next_event = 0xFFFFFFFFu;
uint32_t g_cd_irq = 0xFFFFFFFFu;

class VsyncHle : public ::testing::Test {
protected:
    void SetUp() override {
        clock_fake::install();
        psx_advance_cycles(1);
        psx_icache_reset();
        psx_vsync_query_hle_reset();
        g_loading = 0;
        g_next_event = g_cd_irq = 0xFFFFFFFFu;
        // Static storage keeps the table valid after SetUp returns, and the lambdas capture
        // nothing, so they convert to plain function pointers.
        static const PsxVsyncHleProbes probes = {[] { return g_loading; }, [] { return g_next_event; },
                                                 [] { return g_cd_irq; }};
        psx_vsync_query_hle_set_probes(&probes);
        write_routine();
        // The pointer variables hold the GPU status and timer 1 register addresses, which the
        // routine loads and then reads through.
        psx_write_word(kGpuStatPtr, 0x1F801814u);
        psx_write_word(kTimer1Ptr, 0x1F801110u);
        psx_write_word(kTimer1Cache, 0x1234u);
        psx_write_word(kCounter, 42);
        cpu_state_reset(&cpu);
        cpu.read_word = psx_read_word;
        cpu.write_word = psx_write_word;
        cpu.gpr[4] = 0xFFFFFFFFu;
        cpu.gpr[16] = 0x16161616u;
        cpu.gpr[17] = 0x17171717u;
        cpu.gpr[29] = kStack;
        cpu.gpr[31] = kReturn;
        // The counter comes second here, ahead of the pointers, unlike the order of the constants.
        // All are plain 32-bit addresses, so a swap would still compile.
        psx_vsync_query_hle_configure(P, kCounter, kGpuStatPtr, kTimer1Ptr, kTimer1Cache);
    }
    void TearDown() override {
        psx_vsync_query_hle_reset();
        clock_fake::uninstall();
    }
    static void write_routine() {
        // Zero is a nop, so the gap between the two code blocks is harmless filler and no words
        // from an earlier test remain.
        for (uint32_t off = 0; off < 0x150; off += 4) psx_write_word(P + off, 0);
        // The path run for a0 = -1 is offsets 0 to 76, then the jump to 304 and on to 324: 20 + 6
        // = 26 instructions. The bgez at 56 is not taken, s0 and s1 are saved and reloaded, and
        // the last loads leave the counter in v0 and the cached timer value in v1.
        const struct {
            uint32_t off, word;
        } code[] = {
            {0, 0x3C028009}, {4, 0x8C421000},  {8, 0x3C038009},  {12, 0x8C631004},  {16, 0x27BDFFE0},
            {20, 0xAFBF0018}, {24, 0xAFB10014}, {28, 0xAFB00010}, {32, 0x8C500000},  {36, 0x8C620000},
            {40, 0x3C038009}, {44, 0x8C631008}, {48, 0x00000000}, {52, 0x00431023},  {56, 0x04810000 | 20},
            {60, 0x3051FFFF}, {64, 0x3C028009}, {68, 0x8C42100C}, {72, 0x08000000 | ((P + 304) >> 2 & 0x3FFFFFF)},
            {76, 0}, {304, 0x8FBF0018}, {308, 0x8FB10014}, {312, 0x8FB00010}, {316, 0x27BD0020},
            {320, 0x03E00008}, {324, 0},
        };
        for (const auto& c : code) psx_write_word(P + c.off, c.word);
    }
    // Gives the statistics as text for substring checks. Most patterns end in a comma so that a
    // count of 4 cannot match 40.
    std::string stats() {
        char buf[1024];
        psx_vsync_query_hle_stats_json(buf, sizeof buf);
        return buf;
    }
    CPUState cpu{};
};

TEST_F(VsyncHle, HandledCallReturnsTheCounterWithTheRoutinesRegisterEffects) {
    uint64_t t = psx_get_cycle_count();
    ASSERT_EQ(psx_vsync_query_hle_try(&cpu, P), 1);
    EXPECT_EQ(cpu.pc, kReturn);
    EXPECT_EQ(cpu.gpr[2], 42u);
    EXPECT_EQ(cpu.gpr[3], 0x1234u);
    EXPECT_EQ(cpu.gpr[16], 0x16161616u);
    EXPECT_EQ(cpu.gpr[17], 0x17171717u);
    EXPECT_EQ(cpu.gpr[29], kStack);
    EXPECT_EQ(psx_read_word(kStack - 32 + 24), kReturn); // the saved return address
    EXPECT_GT(psx_get_cycle_count(), t + 26);             // at least a cycle per instruction
    EXPECT_NE(stats().find("\"handled\":1"), std::string::npos);
}

TEST_F(VsyncHle, ChangedInstructionWordFallsBackWithoutTouchingAnything) {
    const uint32_t sites[] = {0, 4, 20, 52, 56, 60, 68, 72, 304, 320, 324};
    uint64_t expected_layout = 0;
    for (uint32_t off : sites) {
        SCOPED_TRACE(off);
        uint32_t orig = psx_read_word(P + off);
        // Flipping bit 16 alters a register field, the jump target or, at 56, turns bgez into
        // bltz. The word is put back before the next site, so one mismatch at a time is tested.
        psx_write_word(P + off, orig ^ 0x00010000u);
        CPUState before = cpu;
        uint64_t t = psx_get_cycle_count();
        EXPECT_EQ(psx_vsync_query_hle_try(&cpu, P), 0);
        EXPECT_EQ(psx_get_cycle_count(), t);
        EXPECT_EQ(memcmp(&before, &cpu, sizeof cpu), 0);
        psx_write_word(P + off, orig);
        ++expected_layout;
    }
    EXPECT_NE(stats().find("\"fallback_layout\":" + std::to_string(expected_layout)), std::string::npos);
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, P), 1);
}

TEST_F(VsyncHle, BranchThatWouldLeaveTheFixedPathFallsBack) {
    psx_write_word(P + 56, 0x04800000 | 20); // bltz a0 somewhere else: taken for -1
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, P), 0);
    // Offset 1 counts from P+60, so the taken branch lands on P+64 after its delay slot at P+60
    // has run. That is the same instruction sequence as falling through, so the call is accepted.
    psx_write_word(P + 56, 0x04800001); // bltz a0 to P+64
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, P), 1);
}

TEST_F(VsyncHle, FallbacksByReason) {
    cpu.gpr[4] = 0;
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, P), 0);
    cpu.gpr[4] = 0xFFFFFFFFu;
    psx_vsync_query_hle_set_enabled(0);
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, P), 0);
    psx_vsync_query_hle_set_enabled(1);
    const InterpState& st = interp_state();
    // Only the third value changes; the others are passed back as they stand. It returns to 0
    // before the next attempt, so that each refusal has a single cause.
    interp_set_nesting(st.g_mixed_depth, st.g_dirty_interp_active, 1, st.g_dirty_safe_resume_pc);
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, P), 0);
    interp_set_nesting(st.g_mixed_depth, st.g_dirty_interp_active, 0, st.g_dirty_safe_resume_pc);
    psx_write_word(kTimer1Ptr, 0x1F801100u);
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, P), 0);
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, P + 4), 0); // not the routine: not even counted
    std::string s = stats();
    // The four counted attempts split into 2 + 1 + 1 by reason; the one at P+4 adds to none of
    // them.
    EXPECT_NE(s.find("\"calls\":4,"), std::string::npos) << s;
    EXPECT_NE(s.find("\"fallback_mode\":2,"), std::string::npos) << s;
    EXPECT_NE(s.find("\"fallback_diagnostic\":1,"), std::string::npos) << s;
    EXPECT_NE(s.find("\"fallback_layout\":1,"), std::string::npos) << s;
}

TEST_F(VsyncHle, HorizonJumpOnlyAtSitesWhileTheDriveLoads) {
    psx_vsync_query_hle_add_event_horizon_site(kReturn);
    g_next_event = 5000;
    uint64_t t = psx_get_cycle_count();
    ASSERT_EQ(psx_vsync_query_hle_try(&cpu, P), 1);
    uint64_t plain = psx_get_cycle_count() - t;
    EXPECT_LT(plain, 5000u); // not loading: no jump

    g_loading = 1;
    cpu.gpr[31] = kReturn;
    t = psx_get_cycle_count();
    ASSERT_EQ(psx_vsync_query_hle_try(&cpu, P), 1);
    EXPECT_GE(psx_get_cycle_count() - t, 5000u);
    uint64_t hits = 0, cycles = 0;
    psx_vsync_query_hle_horizon_totals(&hits, &cycles);
    EXPECT_EQ(hits, 1u);
    // The totals hold the jump alone, without the routine's own cycles.
    EXPECT_EQ(cycles, 5000u);

    cpu.gpr[31] = kReturn + 8; // not a site
    ASSERT_EQ(psx_vsync_query_hle_try(&cpu, P), 1);
    psx_vsync_query_hle_set_horizon_any(1);
    cpu.gpr[31] = kReturn + 8;
    g_next_event = 10; // too close: the drive's own event decides
    g_cd_irq = 64;
    ASSERT_EQ(psx_vsync_query_hle_try(&cpu, P), 1);
    g_cd_irq = 700;
    cpu.gpr[31] = kReturn + 8;
    ASSERT_EQ(psx_vsync_query_hle_try(&cpu, P), 1);
    psx_vsync_query_hle_horizon_totals(&hits, &cycles);
    EXPECT_EQ(hits, 2u);
    // 5000 + 700: the off-site call and the one with events at 10 and 64 cycles added no jump.
    EXPECT_EQ(cycles, 5700u);
}

TEST_F(VsyncHle, SiteListsIgnoreZeroDuplicatesAndOverflow) {
    psx_vsync_query_hle_add_event_horizon_site(0);
    for (uint32_t i = 0; i < 49; ++i) {
        psx_vsync_query_hle_add_event_horizon_site(0x80010000u + 4 * i);
        psx_vsync_query_hle_add_event_horizon_site(0x80010000u + 4 * i);
    }
    // The extra list has its own room, so it still accepts an address after the main list has
    // stopped at 48.
    psx_vsync_query_hle_add_extra_event_horizon_site(0x80020000u);
    std::string s = stats();
    EXPECT_NE(s.find("\"horizon_sites\":48,"), std::string::npos) << s;
    EXPECT_NE(s.find("\"extra_horizon_sites\":1,"), std::string::npos) << s;
    EXPECT_EQ(s.front(), '"'); // members only: the debug server adds the braces
}

} // namespace

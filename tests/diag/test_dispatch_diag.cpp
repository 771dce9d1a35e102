// Segment misses, publish sites and trace-range lists.
#include "diag/segment_miss.h"

#include <gtest/gtest.h>

namespace {
int kseg0_only(uint32_t pc) { return pc >= 0x80000000u && pc < 0xA0000000u; }
}  // namespace

TEST(SegmentMiss, CountsAndSummary) {
    psx_segment_miss_reset();
    psx_segment_miss_record(0, 0, 0, 0, 0);  // in the ring, not counted
    EXPECT_EQ(psx_segment_miss_total(), 1u);
    EXPECT_EQ(psx_segment_miss_unique(), 0u);
    for (int i = 0; i < 3; ++i) psx_segment_miss_record(0xA0010000u, 0x80010000u, 0, 0, 0);
    psx_segment_miss_record_kind(0x00020000u, 0x80020000u, 0, 0, 0, 1);
    psx_segment_miss_record_kind(0x00010000u, 0x80010000u, 0, 0, 0, 1);
    uint32_t pc[4], kind[4];
    uint64_t count[4];
    ASSERT_EQ(psx_segment_miss_summary(pc, nullptr, count, kind, 4), 3);
    EXPECT_EQ(pc[0], 0xA0010000u);
    EXPECT_EQ(count[0], 3u);
    EXPECT_EQ(pc[1], 0x00010000u);  // equal counts: lowest pc first
    EXPECT_STREQ(psx_segment_miss_kind_name(kind[1]), "bios");
    EXPECT_EQ(psx_segment_miss_home(0xA0030000u, kseg0_only), 0x80030000u);
    EXPECT_EQ(psx_segment_miss_note(0x80030000u, kseg0_only, 0, 0, 0), 0u);  // dispatchable itself
    for (uint32_t i = 0; i < 1100; ++i) psx_segment_miss_record(0x00100000u + 4 * i, 1, 0, 0, 0);
    EXPECT_EQ(psx_segment_miss_unique(), 1024u);
    psx_segment_miss_reset();
}

TEST(PublishSites, LastForMatchesAnySegment) {
    psx_publish_record(10, 0x80012340u, 7);
    psx_publish_record(3, 0x80099990u, 8);
    PublishRecord r{};
    ASSERT_EQ(psx_publish_last_for(0x00012340u, &r), 1);
    EXPECT_EQ(r.value, 7u);
    EXPECT_STREQ(psx_publish_site_name(r.site), "interp_exit");
    EXPECT_STREQ(psx_publish_site_name(11), "unknown");
    EXPECT_EQ(psx_publish_get(psx_publish_seq(), &r), 0);
}

TEST(TraceRanges, ParsedOrRefusedWhole) {
    struct Case {
        const char* text;
        int result;
    } cases[] = {
        {" 0x80010000 , 0x80020000 ; 4096,8192 ", 2}, {"   ", 0}, {"", 0}, {"5,5", -1}, {"1,2;", -1},
        {"1", -1}, {"-1,2", -1}, {"1,2 x", -1}, {"1,2;3,4;5,6", -2},
    };
    for (const Case& c : cases) {
        uint32_t r[4] = {};
        EXPECT_EQ(psx_debug_parse_trace_ranges(c.text, r, 2), c.result) << c.text;
        if (c.result == 2) {
            EXPECT_EQ(r[0], 0x00010000u);
            EXPECT_EQ(r[1], 0x00020000u);
            EXPECT_EQ(r[3], 8192u);
        }
    }
}

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_debug.h"
#include "core/cpu_state.h"
#include "core/game_phase.h"
#include "core/memory.h"
#include "diag/function_trace.h"
#include "diag/function_trace_internal.h"
#include "exec/dirty_ram_interp.h"

#include <cstdlib>

namespace {
int s_entries = 0;
void on_entry() { ++s_entries; }
}  // namespace

TEST(FunctionTrace, ArmingAndTheEnvironmentList) {
    fntrace_arm_clear();
    fntrace_arm(0x80010000u);
    fntrace_arm(0x80010000u);
    EXPECT_EQ(fntrace_arm_count(), 1);
    for (uint32_t i = 1; i <= 40; ++i) fntrace_arm(0x80020000u + 4 * i);
    EXPECT_EQ(fntrace_arm_count(), 32);
    ::setenv("PSX_FNTRACE_ARM_TEST", "0x100, 0x200;x 0", 1);
    fntrace_arm_from_env("PSX_FNTRACE_ARM_TEST");
    EXPECT_EQ(fntrace_arm_count(), 0);  // the trailing 0 clears the list
    ::setenv("PSX_FNTRACE_ARM_TEST", "0x100 ALL", 1);
    fntrace_arm_from_env("PSX_FNTRACE_ARM_TEST");
    ::unsetenv("PSX_FNTRACE_ARM_TEST");
    EXPECT_EQ(fntrace_arm_count(), 1);
    CPUState cpu{};
    cpu.gpr[29] = 0x801FFF00u;
    const uint64_t before = function_trace_seq();
    fntrace_record(&cpu, 0x80030000u);  // record-all captures an unarmed target
    EXPECT_EQ(function_trace_seq(), before + 1);
    EXPECT_EQ(fntrace_ring()[before % 4194304].target, 0x80030000u);
    fntrace_arm_clear();
}

TEST(FunctionTrace, GameStartsOnceAtItsEntryAndStackDomainsMove) {
    void (*saved)(void) = g_fntrace_game_entry_hook;
    g_fntrace_game_entry_hook = on_entry;
    s_entries = 0;
    fntrace_set_game_range(0x80010000u);
    CPUState cpu{};
    cpu.gpr[29] = 0x801FFF00u;
    const uint64_t domains = function_trace_spdom_seq();
    fntrace_record(&cpu, 0x80020000u);  // the first entry: no domain change recorded
    cpu.gpr[29] = 0x801FF000u;          // same 64 KiB
    fntrace_record(&cpu, 0x00010000u);  // the entry point, through its physical form
    cpu.gpr[29] = 0x800F0000u;
    fntrace_record(&cpu, 0x80010000u);
    EXPECT_EQ(function_trace_spdom_seq(), domains + 1);
    EXPECT_EQ(fntrace_stack_domains()[domains % 512].prev_sp, 0x801FFF00u);  // moves only across domains
    EXPECT_EQ(fntrace_is_game_started(), 1);
    EXPECT_EQ(s_entries, 1);
    fntrace_restore_game_started(0);  // a restore: no reaction runs
    EXPECT_EQ(s_entries, 1);
    fntrace_set_game_range(0);
    g_fntrace_game_entry_hook = saved;
}

// What follows the latch is what the guest can tell apart: the drive leaves the console's boot
// speed for the game's own, and the last-run report keeps the low RAM the game started with.
TEST(FunctionTrace, GameStartAppliesTheGamesDiscSpeedAndKeepsLowRam) {
    memory_init_with_image(nullptr, 0);
    psx_write_word(0x80000000u, 0x3C1A8001u);
    cdrom_set_game_speed(4);
    cdrom_set_speed(1);
    fntrace_set_game_range(0x80010000u);
    CPUState cpu{};
    CdromDebugSnapshot snap{};
    fntrace_game_start_check(&cpu, 0x80020000u);  // not the entry: nothing yet
    EXPECT_EQ(cdrom_debug_snapshot(&snap)->speed_divisor, 1);
    EXPECT_FALSE(memory_low_ram_at_entry(nullptr));
    fntrace_game_start_check(&cpu, 0xA0010000u);  // the entry, under another segment
    EXPECT_EQ(fntrace_is_game_started(), 1);
    EXPECT_EQ(cdrom_debug_snapshot(&snap)->speed_divisor, 4);
    uint8_t low[16] = {};
    ASSERT_TRUE(memory_low_ram_at_entry(low));
    EXPECT_EQ(low[3], 0x3C);
    cdrom_set_speed(1);
    fntrace_mark_game_started(&cpu);  // already started: the reactions ran once
    EXPECT_EQ(cdrom_debug_snapshot(&snap)->speed_divisor, 1);
    fntrace_set_game_range(0);
    cdrom_set_game_speed(1);
}

TEST(FunctionTrace, ADispatchToAddressZeroFreezesTheHistory) {
    interp_set_insn_log_frozen(0);
    fntrace_arm(0xFFFFFFFFu);
    CPUState cpu{};
    const uint64_t before = function_trace_seq();
    fntrace_record(&cpu, 0x80000000u);  // captured, and the log freezes with it
    EXPECT_EQ(interp_counts().g_insn_log_frozen, 1);
    fntrace_record(&cpu, 0x80030000u);  // after the freeze: not captured
    EXPECT_EQ(function_trace_seq(), before + 1);
    fntrace_arm_clear();
    interp_set_insn_log_frozen(0);
}

// Precise slices: off by default, and the report file's guards.
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/cpu_unit_timing.h"
#include "core/psx_icache.h"
#include "exec/precise_slice.h"
#include "tests/exec/interp_fixture.h"
#include "tests/support/test_paths.h"

TEST_F(InterpTest, PreciseSliceOffLeavesBlocksNative) {
    unsetenv("PSX_PRECISE_SLICE");
    ASSERT_EQ(psx_precise_slice_init_from_env(), 0);
    const uint64_t fired = precise_slice_counts()->g_slice_fired;
    EXPECT_EQ(psx_slice_block_impl(&cpu, kCode, 10, 1), 0);
    EXPECT_EQ(precise_slice_counts()->g_slice_fired, fired);
    EXPECT_EQ(cpu.pc, kCode);
}

TEST(PreciseSliceReport, WrittenIntoTheFolderAndSkippedForAnOverlongPath) {
    psx_test::TempDir dir;
    psx_slice_diag_write(dir.path().c_str());
    std::ifstream in(dir / "slice-diag.json");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("\"schema\": \"psx-slice-diag-v2\""), std::string::npos) << text;
    const std::string deep = dir.path().string() + "/" + std::string(4090 - dir.path().string().size() - 1, 'd');
    ASSERT_EQ(deep.size(), 4090u);
    psx_slice_diag_write(deep.c_str());  // no such folder either way; must not write or crash
    psx_slice_diag_write(nullptr);
}

TEST(PreciseSliceBound, SwitchNamesTheMode) {
    struct Case {
        const char* text;
        int mode;
    } cases[] = {{nullptr, PSX_SLICE_BOUND_WORST}, {"", PSX_SLICE_BOUND_WORST},    {"nosteal", PSX_SLICE_BOUND_NOSTEAL},
                 {"icache", PSX_SLICE_BOUND_ICACHE}, {"none", PSX_SLICE_BOUND_NONE}, {"NONE", PSX_SLICE_BOUND_WORST}};
    for (const Case& c : cases) EXPECT_EQ(psx_slice_bound_mode(c.text), c.mode) << (c.text ? c.text : "unset");
}

// The estimate of one block in each mode: a load, a multiply, a GTE command and a NOP, or the
// same with a GTE register read in place of the NOP, which must run precisely while COP2 is on.
TEST(PreciseSliceBound, EstimatesTheBlockAsItsModeSays) {
    constexpr uint32_t kStart = 0x80010000u;
    constexpr uint32_t kLw = 0x8C410000u, kMult = 0x00220018u, kRtps = 0x4A180001u, kMfc2 = 0x48033800u;
    const uint32_t plain[4] = {kLw, kMult, kRtps, 0}, reads[4] = {kLw, kMult, kRtps, kMfc2};
    const uint32_t rtps = psx_gte_cmd_latency(kRtps);
    const int32_t icache_before = psx_icache_active();
    const uint32_t tag_before = psx_icache_tag(kStart >> 2);
    psx_icache_set_active(-1);  // not read yet: every word counts as a miss
    struct Case {
        const char* what;
        const uint32_t* words;
        int mode;
        uint32_t budget;
        uint64_t stall;
        int busy, cop2;
        uint32_t estimate;
        int precise;
    } cases[] = {
        {"worst case within the budget", plain, PSX_SLICE_BOUND_WORST, 2000, 0, 0, 1, 4 * 328, 0},
        {"with outstanding stalls", plain, PSX_SLICE_BOUND_WORST, 2000, 100, 0, 1, 100 + 4 * 328, 0},
        {"counted when the worst case does not fit", plain, PSX_SLICE_BOUND_WORST, 1000, 0, 0, 1, 8 * 4 + 240 + rtps + 37, 0},
        {"a GTE read with COP2 on", reads, PSX_SLICE_BOUND_WORST, 2000, 0, 0, 1, 4 * 328, 1},
        {"a GTE read with COP2 off", reads, PSX_SLICE_BOUND_WORST, 2000, 0, 0, 0, 4 * 328, 0},
        {"nosteal, the bus free", plain, PSX_SLICE_BOUND_NOSTEAL, 2000, 0, 0, 1, 4 * 128, 0},
        {"nosteal, DMA on the bus", plain, PSX_SLICE_BOUND_NOSTEAL, 2000, 0, 1, 1, 4 * 328, 0},
        {"icache, the cache unread", plain, PSX_SLICE_BOUND_ICACHE, 2000, 0, 0, 1, 40 + 4 + rtps + 37 + 7 * 4, 0},
        {"icache and a GTE read", reads, PSX_SLICE_BOUND_ICACHE, 2000, 0, 0, 1, 40 + 4 + rtps + 37 + 7 * 4, 1},
        {"none", plain, PSX_SLICE_BOUND_NONE, 2000, 500, 1, 1, 0, 0},
        {"none and a GTE read", reads, PSX_SLICE_BOUND_NONE, 2000, 0, 0, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t uncached = precise_slice_counts()->g_source_cpu_facts_uncached;
        const PsxSliceEstimate e = psx_slice_estimate(c.words, kStart, 4, c.mode, c.budget, c.stall, c.busy, c.cop2);
        EXPECT_EQ(e.estimate, c.estimate);
        EXPECT_EQ(e.precise, c.precise);
        EXPECT_EQ(precise_slice_counts()->g_source_cpu_facts_uncached - uncached, c.mode == PSX_SLICE_BOUND_ICACHE ? 1u : 0u);
    }
    // With the cache on, only the line's first word is looked up: a hit costs nothing, a miss 7.
    psx_icache_set_active(1);
    psx_icache_set_tag(kStart >> 2, kStart);
    EXPECT_EQ(psx_slice_estimate(plain, kStart, 4, PSX_SLICE_BOUND_ICACHE, 2000, 0, 0, 1).estimate, 40 + 4 + rtps + 37);
    psx_icache_set_tag(kStart >> 2, kStart + 0x1000);
    EXPECT_EQ(psx_slice_estimate(plain, kStart, 4, PSX_SLICE_BOUND_ICACHE, 2000, 0, 0, 1).estimate, 40 + 4 + rtps + 37 + 7);
    psx_icache_set_tag(kStart >> 2, tag_before);
    psx_icache_set_active(icache_before);
    // Too long to count: taken as never fitting, precise with COP2 on (the words are not read).
    const PsxSliceEstimate huge = psx_slice_estimate(plain, kStart, 0x80001, PSX_SLICE_BOUND_WORST, 2000, 0, 0, 1);
    EXPECT_EQ(huge.estimate, 0xFFFFFFFFu);
    EXPECT_EQ(huge.precise, 1);
}

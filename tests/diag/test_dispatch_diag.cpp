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

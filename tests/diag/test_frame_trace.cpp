// Frame stage trace: records opened, filled and committed as the render pass would, then read
// back through the ring and the three exports.
#include "diag/frame_trace.h"
#include "diag/host_span_ring.h"
#include "diag/present_trace.h"

#include "tests/diag/json_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

uint64_t s_now = 0;
uint64_t fake_ms() { return s_now; }

struct FrameTrace : ::testing::Test {
    void SetUp() override {
        ::setenv("PSX_FRAME_TRACE", "1", 1);
        ::setenv("PSX_FRAME_TRACE_CAP", "2048", 1);  // the default, whatever a case left
        psx_frame_trace_configure_from_env();
        ::unsetenv("PSX_FRAME_TRACE_CAP");
        psx_frame_trace_set_clock(fake_ms);
        psx_frame_trace_reset();
        s_now = 1000;
    }
    void TearDown() override {
        ::unsetenv("PSX_FRAME_TRACE");
        ::setenv("PSX_FRAME_TRACE_CAP", "2048", 1);
        psx_frame_trace_configure_from_env();
        ::unsetenv("PSX_FRAME_TRACE_CAP");
        psx_frame_trace_reset();
    }
    std::string csv() {
        std::string out(size_t(psx_frame_trace_to_csv(nullptr, 0, 0)) + 1, '\0');
        out.resize(size_t(psx_frame_trace_to_csv(out.data(), long(out.size()), 0)));
        return out;
    }
};

// Splits one CSV line into fields, honouring quotes and doubled quotes.
std::vector<std::string> csv_fields(const std::string& line) {
    std::vector<std::string> f(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') f.back() += '"', ++i;
        else if (c == '"') quoted = !quoted;
        else if (c == ',' && !quoted) f.emplace_back();
        else f.back() += c;
    }
    return f;
}

}  // namespace

TEST_F(FrameTrace, CapacityComesFromTheEnvironment) {
    struct Case {
        const char* value;
        uint32_t cap;
    } cases[] = {{"10", 2048}, {"100", 128}, {"5000", 4096}, {"63", 4096}, {"0x40", 64}};  // below 64: kept
    for (const Case& c : cases) {
        ::setenv("PSX_FRAME_TRACE_CAP", c.value, 1);
        psx_frame_trace_configure_from_env();
        EXPECT_EQ(psx_frame_trace_capacity(), c.cap) << c.value;
    }
}

TEST_F(FrameTrace, RecordsCarryTheirOutcome) {
    ASSERT_EQ(psx_frame_trace_open(), 1);
    EXPECT_EQ(psx_frame_trace_open(), 0);  // one record at a time
    psx_frame_trace_commit();              // nothing measured
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_add(0, 100);
    psx_frame_trace_result(0, 7, -5, "render target lost on the second eye");
    psx_frame_trace_commit();
    FrameTraceRecord r[2];
    ASSERT_EQ(psx_frame_trace_read(r, 2), 2u);
    EXPECT_EQ(psx_frame_trace_missing(), 1u);
    EXPECT_EQ(r[0].flags, uint32_t(FT_NO_TELEMETRY));
    EXPECT_EQ(r[1].eye_failed, -1);
    EXPECT_STREQ(r[1].failure, "render target lost on t");
    char names[96];
    psx_frame_trace_flag_names(r[1].flags, names, sizeof names);
    EXPECT_STREQ(names, "stale|failed");
    psx_frame_trace_set_enabled(0);
    EXPECT_EQ(psx_frame_trace_open(), 0);
}

TEST_F(FrameTrace, TheRingKeepsTheNewest) {
    for (int i = 0; i < 3000; ++i) {
        ASSERT_EQ(psx_frame_trace_open(), 1);
        psx_frame_trace_ids(uint64_t(i), 0);
        psx_frame_trace_add(1, 5);
        psx_frame_trace_commit();
    }
    EXPECT_EQ(psx_frame_trace_dropped(), 952u);
    FrameTraceRecord r[10];
    ASSERT_EQ(psx_frame_trace_read(r, 10), 10u);
    EXPECT_EQ(r[0].guest_frame, 2990u);
    EXPECT_EQ(r[9].seq, 3000u);
}

TEST_F(FrameTrace, ExportsAreWholeAndMeasureThemselves) {
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_add(0, 100);
    psx_frame_trace_add(1, 50);
    psx_frame_trace_note("say \"hi\", then\\go");
    psx_frame_trace_result(1, 3, 0, nullptr);
    psx_frame_trace_commit();
    const long need = psx_frame_trace_to_json(nullptr, 0, 0);
    std::string json(size_t(need) + 1, '\0');
    ASSERT_EQ(psx_frame_trace_to_json(json.data(), long(json.size()), 0), need);
    json.resize(size_t(need));
    EXPECT_TRUE(diag_test::json_valid(json)) << json;
    EXPECT_NE(json.find("\"note\":\"say \\\"hi\\\", then\\\\go\""), std::string::npos) << json;
    // A short buffer is cut, and still told the full length.
    char small[16];
    EXPECT_EQ(psx_frame_trace_to_json(small, sizeof small, 0), need);
    EXPECT_EQ(std::string(small).size(), 15u);
    EXPECT_EQ(psx_frame_trace_to_json(small, 0, 0), 0);

    std::string chrome(size_t(psx_frame_trace_to_chrome_json(nullptr, 0, 0)) + 1, '\0');
    chrome.resize(size_t(psx_frame_trace_to_chrome_json(chrome.data(), long(chrome.size()), 0)));
    EXPECT_TRUE(diag_test::json_valid(chrome)) << chrome;
    EXPECT_NE(chrome.find("\"name\":\"guest_sim\",\"ph\":\"X\",\"ts\":1000000,\"dur\":100"), std::string::npos) << chrome;
    EXPECT_NE(chrome.find("\"name\":\"pair_total\",\"ph\":\"X\",\"ts\":1000100,\"dur\":50"), std::string::npos);

    // The note holds a quote and a comma: still one field, the last, and every column in place.
    const std::string text = csv();
    const size_t eol = text.find('\n');
    const auto header = csv_fields(text.substr(0, eol));
    const auto row = csv_fields(text.substr(eol + 1, text.find('\n', eol + 1) - eol - 1));
    ASSERT_EQ(row.size(), header.size()) << text;
    EXPECT_EQ(row.back(), "say \"hi\", then\\go");
    EXPECT_EQ(row[9], "published");
}

// A presenter's records: off, a present records nothing; on, each present is one pair whose
// pair_total is the present's own time and whose guest_sim is the gap since the previous present
// ended; a skipped present is stale and ages from the last shown one.
TEST(PresentTrace, PresentersRecordOnePairAPresent) {
    psx_frame_trace_set_enabled(0);
    psx_frame_trace_reset();
    EXPECT_EQ(present_trace_begin(), 0u);
    present_trace_end(0, "software", 1, 0, 1, 0, 0);
    EXPECT_EQ(psx_frame_trace_committed(), 0u);

    psx_frame_trace_set_enabled(1);
    ASSERT_NE(present_trace_begin(), 0u);
    // Begun 600 us and 300 us ago: each present lasted at least that long.
    const uint64_t first = host_clock_us() > 600 ? host_clock_us() - 600 : 1;
    present_trace_end(first, "opengl", 40, 123456, 1, 7, 3);
    const uint64_t second_begun = host_clock_us();
    present_trace_end(second_begun > 300 ? second_begun - 300 : 1, "opengl", 41, 0, 0, 0, 0);
    FrameTraceRecord r[2];
    ASSERT_EQ(psx_frame_trace_read(r, 2), 2u);
    EXPECT_GE(r[0].stages_us[1], 600u);
    EXPECT_EQ(r[0].guest_frame, 40u);
    EXPECT_EQ(r[0].guest_cycle, 123456u);
    EXPECT_EQ(r[0].prims_l, 7u);
    EXPECT_EQ(r[0].tex_prims, 3u);
    EXPECT_EQ(r[0].flags & (FT_PUBLISHED | FT_STALE), uint32_t(FT_PUBLISHED));
    EXPECT_EQ(r[1].flags & (FT_PUBLISHED | FT_STALE), uint32_t(FT_STALE));
    EXPECT_GE(r[1].stages_us[1], 300u);
    EXPECT_EQ(r[1].pair_id, 41u);
    psx_frame_trace_set_enabled(0);
    psx_frame_trace_reset();
}

// The frame report's rule over scripted figures: off for unset, empty or negative intervals, the
// announcement on the first frame, one line per interval with rates and busy shares worked out
// from the differences since the previous line; and the display-timing report parses.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/frame/frame_report.h"
#include "host/video/display_timing.h"
#include "tests/diag/json_check.h"

namespace {

constexpr uint64_t kFreq = 1000000;  // a 1 MHz counter: one tick a microsecond

FrameReportSample at(uint64_t ms, uint64_t frames) {
    FrameReportSample s{};
    s.now_ms = ms;
    s.frames = frames;
    s.counter = ms * 1000;
    s.frequency = kFreq;
    s.real = frames;
    return s;
}

TEST(FrameReport, OffUnlessAPositiveInterval) {
    const char* off[] = {nullptr, "", "-5", "0", "abc"};
    for (const char* v : off) {
        FrameReportState s{-1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        char line[256];
        FrameReportSample n = at(1000, 0);
        EXPECT_EQ(host_frame_report_step(&s, v, &n, line, sizeof line), 0) << (v ? v : "(unset)");
        n = at(100000, 6000);
        EXPECT_EQ(host_frame_report_step(&s, v, &n, line, sizeof line), 0) << (v ? v : "(unset)");
        EXPECT_EQ(s.interval_ms, 0);
    }
}

TEST(FrameReport, OneLineEachIntervalWithItsFigures) {
    FrameReportState s{-1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    char line[320];
    FrameReportSample n = at(5000, 10);
    ASSERT_EQ(host_frame_report_step(&s, "1000", &n, line, sizeof line), 2);
    EXPECT_STREQ(line, "ambertide: frame report every 1000 ms\n");
    n = at(5999, 69);
    EXPECT_EQ(host_frame_report_step(&s, nullptr, &n, line, sizeof line), 0) << "not a whole interval yet";
    // One second later: 60 frames, 250 ms waited in the pacer and 150 ms in the render thread's
    // waits, so the emulation thread was busy 60 %; the render thread 300 ms busy is 30 %.
    n = at(6000, 70);
    n.wait_ticks = 250000;
    n.render_wait_ns = 150000000;
    n.render_busy_ns = 300000000;
    n.render_running = 1;
    n.generated = 0;
    n.dynres_level = 3;
    n.dynres_load = 0.75;
    ASSERT_EQ(host_frame_report_step(&s, nullptr, &n, line, sizeof line), 1);
    EXPECT_STREQ(line, "ambertide: frames=70 elapsed_ms=1000 fps=60.0 avg_fps=70.0 emu_busy=60.0% render_busy=30.0% "
                       "dynres=3 load=0.75 gen_fps=0.0 real_fps=60.0\n");
    // The next line measures from the new baselines only.
    FrameReportSample m = at(7000, 100);
    m.wait_ticks = 250000;
    m.render_wait_ns = 150000000;
    m.render_busy_ns = 300000000;
    ASSERT_EQ(host_frame_report_step(&s, nullptr, &m, line, sizeof line), 1);
    EXPECT_NE(std::string(line).find("fps=30.0 avg_fps=50.0 emu_busy=100.0% render_busy=0.0%"), std::string::npos)
        << line;
}

TEST(DisplayTiming, ReportParsesAndCarriesItsMembers) {
    char buf[4096];
    const int n = psx_display_timing_json(buf, sizeof buf);
    ASSERT_GT(n, 0);
    const std::string json = "{" + std::string(buf, size_t(n)) + "}";
    EXPECT_TRUE(diag_test::JsonCheck::valid(json)) << json;
    for (const char* key : {"\"pal\":", "\"guest_hz\":", "\"pacer_hz\":", "\"host_hz\":", "\"vsync_owns_clock\":",
                            "\"spu_hq_enabled\":", "\"spu_hq_gain\":", "\"fast_forward_target\":", "\"swaps\":{\"measured\":"})
        EXPECT_NE(json.find(key), std::string::npos) << key << " in " << json;
    char small[10];
    EXPECT_EQ(psx_display_timing_json(small, sizeof small), 9);
}

}  // namespace

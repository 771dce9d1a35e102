// Video telemetry: presents and failures counted, the ring of present intervals turned into
// cadence statistics (percentiles, hitches, the window), the reset request, the composition's
// consistent copy, and the JSON the FPS readout's neighbours and the debug server read.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "diag/video_telemetry.h"
#include "tests/diag/json_check.h"

namespace {

// The telemetry calls take no handle, so the tests share one process-wide state. The reset before
// each test keeps counts, intervals and the composition of an earlier test out of its figures.
class VideoTelemetry : public testing::Test {
protected:
    void SetUp() override { psx_video_telemetry_reset(); }
    // Presents at the given gaps (microseconds) after one at t = 1 s.
    static uint64_t present_gaps(std::initializer_list<uint32_t> gaps, uint64_t t = 1000000) {
        // The first present has no predecessor and so yields no interval: four gaps make five
        // presents and four intervals. The returned time is that of the last present, so a test
        // can carry on the same timeline.
        psx_video_telemetry_present_at(1, t);
        for (uint32_t g : gaps) psx_video_telemetry_present_at(1, t += g);
        return t;
    }
};

// Finds the first `"key":` in the text and lets strtod read up to the next comma or brace; the 3
// skips the two quotes and the colon. A missing key gives -1, which no figure checked here can
// equal.
double number_after(const std::string& json, const std::string& key) {
    const size_t at = json.find("\"" + key + "\":");
    if (at == std::string::npos) return -1;
    return std::strtod(json.c_str() + at + key.size() + 3, nullptr);
}

TEST_F(VideoTelemetry, FailedPresentsCountOnlyAsErrors) {
    uint64_t t = present_gaps({10000});
    // The last good present is at 1,010,000, this failure at 1,015,000 and the next good one at
    // 1,030,000. Had the failure moved the starting point, the longest interval would be 15,000.
    psx_video_telemetry_present_at(0, t + 5000);
    psx_video_telemetry_present_at(1, t + 20000);
    VideoTelemetrySnapshot snap;
    psx_video_telemetry_snapshot(&snap);
    EXPECT_EQ(snap.presents, 3u);
    EXPECT_EQ(snap.errors, 1u);
    EXPECT_EQ(snap.status_available, 1);
    VideoCadence c;
    psx_video_telemetry_cadence(0, 0, &c);
    ASSERT_EQ(c.valid, 1);
    ASSERT_EQ(c.swaps, 2u);
    EXPECT_EQ(c.max_us, 20000u) << "the interval runs from the last successful present";
}

TEST_F(VideoTelemetry, CadenceStatisticsOverTheRing) {
    psx_video_telemetry_present_at(1, 1000000);
    uint64_t t = 1000000;
    for (int i = 0; i < 100; ++i) psx_video_telemetry_present_at(1, t += 16667);
    // One long interval among 101 must show in the maximum and as a hitch (40,000 is above 1.5 x
    // 16,667) yet leave p99 at the steady value. The mean is an integer division: 1,706,700 / 101
    // gives 16,898.
    psx_video_telemetry_present_at(1, t += 40000);
    VideoCadence c;
    psx_video_telemetry_cadence(0, 0, &c);
    ASSERT_EQ(c.valid, 1);
    EXPECT_EQ(c.swaps, 101u);
    EXPECT_EQ(c.p50_us, 16667u);
    EXPECT_EQ(c.p99_us, 16667u);
    EXPECT_EQ(c.max_us, 40000u);
    EXPECT_EQ(c.hitches, 1u);
    EXPECT_EQ(c.mean_us, (100u * 16667u + 40000u) / 101u);
    EXPECT_DOUBLE_EQ(c.span_ms, (100 * 16667 + 40000) / 1000.0);
    // A one-second window takes the newest intervals that fit: 40,000 + 57 x 16,667 = 990,019,
    // a 59th would exceed 1,000,000.
    psx_video_telemetry_cadence(1000, 0, &c);
    EXPECT_EQ(c.swaps, 58u);
    EXPECT_EQ(c.max_us, 40000u);
}

TEST_F(VideoTelemetry, WindowOfSteadyPresentsAndTheRingLimit) {
    uint64_t t = 1000000;
    psx_video_telemetry_present_at(1, t);
    // More presents than the ring holds, so the window below is taken from a ring that has already
    // wrapped.
    for (int i = 0; i < 5000; ++i) psx_video_telemetry_present_at(1, t += 16667);
    VideoCadence c;
    psx_video_telemetry_cadence(1000, 0, &c);
    EXPECT_EQ(c.swaps, 59u) << "59 x 16,667 = 983,353; a 60th would exceed the second";
    // The rate comes from the time the intervals cover, 59 / 0.983353 s = 59.999; dividing by the
    // full one-second window would give 59.
    EXPECT_NEAR(c.fps, 60.0, 0.01);
    EXPECT_EQ(c.hitches, 0u);
    psx_video_telemetry_cadence(0, 0, &c);
    EXPECT_EQ(c.swaps, unsigned(VIDEO_TELEMETRY_RING)) << "the ring holds the newest 4096";
}

TEST_F(VideoTelemetry, ResetRequestStartsTheRingOverAtTheNextPresent) {
    uint64_t t = present_gaps({16000, 16000, 16000});
    VideoCadence c;
    // The second argument asks for the reset. This call still reports the old intervals, and the
    // next present carries the reset out.
    psx_video_telemetry_cadence(0, 1, &c);
    EXPECT_EQ(c.swaps, 3u) << "the statistics before the reset";
    psx_video_telemetry_cadence(0, 0, &c);
    // A valid result can hold zero intervals, so readers have to check `swaps` before they use the
    // percentiles.
    EXPECT_EQ(c.valid, 1);
    EXPECT_EQ(c.swaps, 0u) << "a pending reset holds no samples";
    psx_video_telemetry_present_at(1, t += 16000);
    psx_video_telemetry_cadence(0, 0, &c);
    EXPECT_EQ(c.swaps, 0u) << "the present after the reset records no interval";
    psx_video_telemetry_present_at(1, t += 20000);
    psx_video_telemetry_cadence(0, 0, &c);
    ASSERT_EQ(c.swaps, 1u);
    EXPECT_EQ(c.max_us, 20000u);
}

TEST_F(VideoTelemetry, CompositionIsValidOnlyOnceWritten) {
    VideoTelemetrySnapshot snap;
    psx_video_telemetry_snapshot(&snap);
    EXPECT_EQ(snap.compose_valid, 0);
    EXPECT_EQ(snap.status_available, 0);
    // Neighbouring arguments differ, so swapped fields would show.
    psx_video_telemetry_compose(2, 3, 1, 0, 1920, 1080, 7, 8);
    psx_video_telemetry_snapshot(&snap);
    EXPECT_EQ(snap.compose_valid, 1);
    EXPECT_EQ(snap.field0, 2);
    EXPECT_EQ(snap.field1, 3);
    EXPECT_EQ(snap.field4, 1920);
    EXPECT_EQ(snap.field5, 1080);
    EXPECT_EQ(snap.field7, 8);
}

TEST_F(VideoTelemetry, JsonParsesAndItsFiguresAddUp) {
    present_gaps({16000, 17000, 18000, 50000});
    char buf[512];
    const int n = psx_video_telemetry_cadence_json(0, 0, buf, sizeof buf);
    // The function writes bare members without the enclosing braces, which lets a caller place
    // them inside a larger object.
    const std::string json = "{" + std::string(buf, size_t(n)) + "}";
    ASSERT_TRUE(diag_test::JsonCheck::valid(json)) << json;
    EXPECT_NE(json.find("\"valid\":true"), std::string::npos);
    EXPECT_NE(json.find("\"measurement\":\"host_api_completion\""), std::string::npos);
    const double swaps = number_after(json, "swaps"), span = number_after(json, "span_ms");
    const double mean = number_after(json, "mean_us"), fps = number_after(json, "fps");
    EXPECT_EQ(swaps, 4);
    EXPECT_DOUBLE_EQ(span, 101.0);
    EXPECT_EQ(mean, 25250);
    EXPECT_NEAR(swaps * mean / 1000.0, span, 0.001) << "mean x swaps is the span";
    EXPECT_NEAR(fps, swaps * 1000.0 / span, 0.01);
    EXPECT_EQ(number_after(json, "hitches"), 1) << "50 ms is more than 1.5 medians of 18 ms";
    // A small buffer is never overrun and the length says what was written.
    char small[16];
    // Fifteen characters plus the terminator fill the 16 bytes.
    EXPECT_EQ(psx_video_telemetry_cadence_json(0, 0, small, sizeof small), 15);
    EXPECT_EQ(psx_video_telemetry_cadence_json(0, 0, nullptr, 10), 0);
}

// A reader on another thread while presents go on: every copy it takes is consistent (its
// intervals are the presenter's only value), and the counts never go backwards.
TEST_F(VideoTelemetry, ReadersOnAnotherThreadSeeConsistentCopies) {
    std::atomic<bool> done{false};
    std::thread presenter([&] {
        uint64_t t = 1000000;
        // Enough presents to wrap the ring more than four times while the reader copies it.
        for (int i = 0; i < 20000; ++i) {
            // Fields 1 to 7 carry the same number, so a copy torn between two writes shows as
            // unequal fields.
            psx_video_telemetry_compose(2, i, i, i, i, i, i, i);
            psx_video_telemetry_present_at(1, t += 12345);
        }
        done = true;
    });
    uint64_t last = 0;
    int bad = 0;
    while (!done) {
        VideoCadence c;
        psx_video_telemetry_cadence(0, 0, &c);
        // Before the second present there is no interval to compare, hence the test on `swaps`.
        if (c.valid && c.swaps && (c.p50_us != 12345 || c.max_us != 12345)) bad++;
        VideoTelemetrySnapshot s;
        psx_video_telemetry_snapshot(&s);
        if (s.compose_valid && (s.field1 != s.field2 || s.field2 != s.field7)) bad++;
        // Equal counts are fine: the reader may poll several times between two presents.
        if (s.presents < last) bad++;
        last = s.presents;
    }
    presenter.join();
    EXPECT_EQ(bad, 0);
}

}  // namespace

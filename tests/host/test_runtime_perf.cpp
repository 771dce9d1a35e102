// The runtime performance switches: the interval is limited to 250..600,000 ms and only a whole
// decimal number is taken; the benchmark window needs start >= 1 and end > start, nothing else.
// The cadence line carries the compiled-code loader's own figures between two snapshots.
#include <gtest/gtest.h>

#include <cstring>

#include "host/frame/runtime_perf.h"

namespace {

TEST(RuntimePerf, IntervalText) {
    struct Case {
        const char* text;
        int ok;
        uint32_t ms;
    } cases[] = {{"100", 1, 250},     {"250", 1, 250},  {"5000", 1, 5000}, {"900000", 1, 600000},
                 {"abc", 0, 7},       {"", 0, 7},       {"12x", 0, 7},     {"-300", 0, 7},
                 {" 300", 0, 7},      {"99999999999999999999", 1, 600000}};
    for (const Case& c : cases) {
        uint32_t ms = 7;
        EXPECT_EQ(runtime_perf_parse_interval(c.text, &ms), c.ok) << "'" << c.text << "'";
        EXPECT_EQ(ms, c.ms) << "'" << c.text << "'";
    }
}

TEST(RuntimePerf, BenchWindowText) {
    struct Case {
        const char* text;
        int ok;
        uint64_t start, end;
    } cases[] = {{"120:720", 1, 120, 720}, {"1:2", 1, 1, 2},   {"0:10", 0, 0, 0},  {"10:10", 0, 0, 0},
                 {"10:5x", 0, 0, 0},       {"10:5", 0, 0, 0},  {"", 0, 0, 0},      {":5", 0, 0, 0},
                 {"5:", 0, 0, 0},          {"3:4:5", 0, 0, 0}, {" 3:4", 0, 0, 0}};
    for (const Case& c : cases) {
        uint64_t s = 0, e = 0;
        EXPECT_EQ(runtime_perf_parse_bench_window(c.text, &s, &e), c.ok) << "'" << c.text << "'";
        EXPECT_EQ(s, c.start) << "'" << c.text << "'";
        EXPECT_EQ(e, c.end) << "'" << c.text << "'";
    }
}

TEST(RuntimePerf, CadenceLineCarriesTheLoadersFigures) {
    RuntimePerfSnapshot a{}, b{};
    a.overlay_native = 10, b.overlay_native = 15;
    a.overlay_interp = 4, b.overlay_interp = 4;
    a.overlay_loads = 1, b.overlay_loads = 3;
    a.overlay_revalidations = 2, b.overlay_revalidations = 2;
    a.shadow_calls = 30, b.shadow_calls = 34;
    a.shadow_divergences = 0, b.shadow_divergences = 1;
    b.shadow_first_divergence = 0x00100100u;
    a.hot_native_activations = 99, b.hot_native_activations = 7;  // taken per snapshot: no delta
    b.hot_native_owner = 0x80012340u;
    a.load_us_total = 2000, b.load_us_total = 5500;
    b.load_us_max = 3000, b.load_us_last = 1500;
    char text[400];
    const int n = runtime_perf_overlay_text(text, sizeof text, &a, &b);
    EXPECT_STREQ(text,
                 "overlay native=+5 interp=+0 hot_native_owner=0x80012340/activations>=+7 shadow=+4 div=+1 "
                 "first_div=0x00100100 loads=+2 revalidations=+0 load_wall=3.5 ms max=3.0 last=1.5 ms");
    EXPECT_EQ(n, int(std::strlen(text)));
    char small[16];
    EXPECT_EQ(runtime_perf_overlay_text(small, sizeof small, &a, &b), 15) << "cut at the buffer";
}

// The GL part of the cadence line turns counter deltas into rates: counts per second, pixels in
// millions, ticks in milliseconds per second at the counter's own frequency.
TEST(RuntimePerf, CadenceLineGivesTheGlUploadRatesOfTheWindow) {
    RuntimePerfSnapshot a{}, b{};
    const uint64_t before[6] = {100, 40, 1000000, 7, 500, 900};
    const uint64_t after[6] = {300, 140, 5000000, 7, 2500, 5900};
    for (int i = 0; i < 6; i++) a.gl_upload[i] = before[i], b.gl_upload[i] = after[i];
    char text[160];
    const int n = runtime_perf_gl_upload_text(text, sizeof text, &a, &b, 2.0, 1000000);
    EXPECT_STREQ(text, "GL upload=100.0 calls/s 50.0 rect/s 2.00 Mpix/s, cpu=0.0 tex=1.0 draw=2.5 ms/s");
    EXPECT_EQ(n, int(std::strlen(text)));
    runtime_perf_gl_upload_text(text, sizeof text, &a, &b, 0.0, 1000000);
    EXPECT_STREQ(text, "GL upload=0.0 calls/s 0.0 rect/s 0.00 Mpix/s, cpu=0.0 tex=0.0 draw=0.0 ms/s")
        << "an empty window divides by nothing";
}

}  // namespace

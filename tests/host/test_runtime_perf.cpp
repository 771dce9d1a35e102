// The runtime performance switches: the interval is limited to 250..600,000 ms and only a whole
// decimal number is taken; the benchmark window needs start >= 1 and end > start, nothing else.
#include <gtest/gtest.h>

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

}  // namespace

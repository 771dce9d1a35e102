// Timed exit: off when unset, empty or negative; due at the first frame at least the limit after
// the first frame.
#include "host/frame/frame_timed_exit.h"

#include <gtest/gtest.h>

namespace {

TEST(FrameTimedExit, Rules) {
    struct Row {
        const char* value;
        uint64_t later_ms;
        int due;
    } rows[] = {{nullptr, 100000, 0}, {"", 100000, 0}, {"-5", 100000, 0}, {"2500", 2499, 0},
                {"2500", 2500, 1},    {"2500x", 3000, 1}};
    for (const auto& r : rows) {
        host_frame_timed_exit_reset();
        EXPECT_EQ(host_frame_timed_exit_due(r.value, 1000), 0) << "the first frame sets the start";
        EXPECT_EQ(host_frame_timed_exit_due("99", 1000 + r.later_ms), r.due)
            << (r.value ? r.value : "(unset)") << " after " << r.later_ms << " ms; read once";
    }
    host_frame_timed_exit_reset();
}

}  // namespace

// The interpolation schedule and the flip tracker against game and display rates a player meets:
// the output slots of consecutive source frames must form one even timeline at the display's rate
// with weights that say where each slot lies in its source frame, and the tracker must learn how
// many VBlanks a guest frame stays shown.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "enhance/frame_interpolation.h"

namespace {

constexpr uint64_t kFreq = 10000000;  // a 10 MHz performance counter

struct RatePair {
    double source_hz, output_hz;
};

struct Slot {
    uint64_t t;
    float w;
};

// About one second of source frames, each begun at its own start tick; all of its slots are taken at
// that moment (the slots' times, not the call time, carry the schedule).
std::vector<Slot> run_second(const RatePair& p, std::vector<double>* begins = nullptr) {
    FrameInterpolationSchedule s;
    frame_interpolation_schedule_reset(&s);
    std::vector<Slot> out;
    const double si = kFreq / p.source_hz;
    const uint64_t t0 = 5 * kFreq;
    for (int k = 0; k < static_cast<int>(std::lround(p.source_hz)); ++k) {
        const uint64_t now = t0 + static_cast<uint64_t>(std::llround(k * si));
        EXPECT_EQ(frame_interpolation_schedule_begin(&s, now, kFreq, p.source_hz, p.output_hz), 1);
        if (begins) begins->push_back(s.begin);
        Slot slot;
        while (frame_interpolation_schedule_next(&s, now, &slot.t, &slot.w)) out.push_back(slot);
    }
    return out;
}

TEST(FrameInterpolationSchedule, ConsecutiveSourceFramesGiveOneEvenTimelineAtTheDisplayRate) {
    const RatePair pairs[] = {{30, 60}, {50, 60}, {60, 144}, {60, 75}, {59.94, 120}};
    for (const RatePair& p : pairs) {
        SCOPED_TRACE(testing::Message() << p.source_hz << " Hz on " << p.output_hz << " Hz");
        std::vector<double> begins;
        const std::vector<Slot> slots = run_second(p, &begins);
        // One second of source time holds the display's rate of slots (the first slot lies one
        // output interval after the first begin, so the last one of the second may fall short).
        EXPECT_NEAR(static_cast<double>(slots.size()), std::floor(p.output_hz), 1.0);
        const double oi = kFreq / p.output_hz, si = kFreq / p.source_hz;
        for (size_t i = 1; i < slots.size(); ++i)
            ASSERT_NEAR(static_cast<double>(slots[i].t - slots[i - 1].t), oi, 1.0) << "slot " << i;
        // Each slot's weight is its place inside the source interval it was taken from: the
        // intervals follow on without a gap, so the interval is found from the first begin.
        for (const Slot& s : slots) {
            const double rel = (static_cast<double>(s.t) - begins.front()) / si;
            const double frac = rel - std::floor(rel);
            const double want = frac < 1e-4 ? 1.0 : frac;  // a slot on an interval's end weighs 1
            ASSERT_NEAR(s.w, want, 1e-4) << "slot at " << s.t;
            ASSERT_GT(s.w, 0.0f);
            ASSERT_LE(s.w, 1.0f);
        }
    }
}

TEST(FrameInterpolationSchedule, StartsContinuesAndRefuses) {
    FrameInterpolationSchedule s;
    frame_interpolation_schedule_reset(&s);
    uint64_t t = 0;
    float w = 0;
    // 59.94 Hz into 120 Hz after a resynchronisation: two slots, at about half and all of the way.
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, 1000000, kFreq, 59.94, 120), 1);
    EXPECT_NEAR(s.end - s.begin, 166833.5, 0.1);
    EXPECT_NEAR(s.output_interval, 83333.33, 0.01);
    ASSERT_EQ(frame_interpolation_schedule_next(&s, 1000000, &t, &w), 1);
    EXPECT_NEAR(w, 0.5, 0.001);
    ASSERT_EQ(frame_interpolation_schedule_next(&s, 1000000, &t, &w), 1);
    EXPECT_NEAR(w, 1.0, 0.001);
    EXPECT_EQ(frame_interpolation_schedule_next(&s, 1000000, &t, &w), 0) << "no third slot";

    // Three source intervals after the last end the timeline continues and the missed slots are
    // dropped; five after it the schedule starts again at now.
    const double si = kFreq / 59.94, last_end = s.last_end;
    const uint64_t late3 = static_cast<uint64_t>(last_end + 3 * si);
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, late3, kFreq, 59.94, 120), 1);
    EXPECT_DOUBLE_EQ(s.begin, last_end);
    EXPECT_LE(s.next_output, static_cast<double>(late3));
    EXPECT_EQ(frame_interpolation_schedule_next(&s, late3, &t, &w), 0);
    const uint64_t late5 = static_cast<uint64_t>(s.last_end + 5 * si);
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, late5, kFreq, 59.94, 120), 1);
    EXPECT_DOUBLE_EQ(s.begin, static_cast<double>(late5));
    EXPECT_EQ(frame_interpolation_schedule_end(&s), static_cast<uint64_t>(std::llround(late5 + si)));

    struct Bad {
        const char* what;
        uint64_t freq;
        double src, out;
    } bad[] = {{"output below source", kFreq, 60, 50}, {"output above 1000 Hz", kFreq, 60, 1001},
               {"source below 1 Hz", kFreq, 0.5, 60}, {"no counter", 0, 30, 60},
               {"not a number", kFreq, NAN, 60},     {"interval below a tick", 500, 30, 600}};
    for (const Bad& b : bad) {
        ASSERT_EQ(frame_interpolation_schedule_begin(&s, 1000, kFreq, 30, 60), 1);
        EXPECT_EQ(frame_interpolation_schedule_begin(&s, 2000, b.freq, b.src, b.out), 0) << b.what;
        EXPECT_EQ(s.output_interval, 0.0) << b.what << ": the schedule is zeroed";
        EXPECT_EQ(frame_interpolation_schedule_end(&s), 0u) << b.what;
    }
}

TEST(FrameInterpolationSchedule, DueSkipsMissedSlotsAndConsumeTakesOne) {
    FrameInterpolationSchedule s;
    frame_interpolation_schedule_reset(&s);
    uint64_t t = 0;
    EXPECT_EQ(frame_interpolation_schedule_due(&s, 100, 1e18, &t), 0) << "nothing scheduled";
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, 0, kFreq, 30, 120), 1);  // slots every 83,333 ticks
    EXPECT_EQ(frame_interpolation_schedule_due(&s, 80000, 1e18, &t), 0) << "before the first slot";
    ASSERT_EQ(frame_interpolation_schedule_due(&s, 200000, 1e18, &t), 1);
    EXPECT_EQ(t, 166667u) << "the first slot was missed: the latest one not after now is due";
    frame_interpolation_schedule_consume(&s);
    EXPECT_EQ(frame_interpolation_schedule_due(&s, 200000, 1e18, &t), 0);
    EXPECT_EQ(frame_interpolation_schedule_due(&s, 300000, 200000, &t), 0) << "the slot lies past the limit";
}

// VBlanks per guest frame as the tracker learns them, and the phase of each VBlank.
TEST(FrameFlipTracker, LearnsHowLongEachGuestFrameIsShown) {
    struct Case {
        double game_hz, vblank_hz;
        unsigned cadence;
    } cases[] = {{60, 60, 1}, {30, 60, 2}, {25, 50, 2}, {20, 60, 3}, {15, 60, 4}, {10, 60, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.game_hz << " fps game on a " << c.vblank_hz << " Hz VBlank");
        const int per = static_cast<int>(std::lround(c.vblank_hz / c.game_hz));
        FrameFlipTracker t;
        frame_flip_tracker_reset(&t);
        std::vector<double> phases;
        for (int v = 0; v < per * 6; ++v) {
            double ph = -1, next = -1;
            frame_flip_tracker_vblank(&t, v % per == 0, &ph, &next);
            if (v >= per * 5) phases.push_back(ph);
        }
        EXPECT_EQ(t.cadence, c.cadence);
        EXPECT_EQ(t.frames_seen, 6u);
        // The last guest frame: phases step by 1/cadence from 0 and stop at 1.
        for (int i = 0; i < per; ++i) EXPECT_DOUBLE_EQ(phases[i], std::min(1.0, double(i) / c.cadence)) << i;
    }
}

TEST(FrameFlipTracker, FirstFrameKeepsCadenceOneAndNullIsHarmless) {
    FrameFlipTracker t;
    frame_flip_tracker_reset(&t);
    double ph = -1, next = -1;
    EXPECT_EQ(frame_flip_tracker_vblank(&t, false, &ph, &next), 0) << "no frame yet: the count starts";
    EXPECT_EQ(frame_flip_tracker_vblank(&t, false, &ph, &next), 1);
    EXPECT_EQ(frame_flip_tracker_vblank(&t, true, &ph, &next), 0);
    EXPECT_EQ(t.cadence, 1u) << "no frame was seen before, so nothing was measured";
    EXPECT_EQ(ph, 0.0);
    EXPECT_EQ(next, 1.0);
    EXPECT_EQ(frame_flip_tracker_vblank(nullptr, true, &ph, &next), 0);
    EXPECT_EQ(ph, 0.0);
    EXPECT_EQ(next, 1.0);
    EXPECT_TRUE(frame_flip_is_new_frame(0, 0, 0, 3, 4, 3, 5));
    EXPECT_TRUE(frame_flip_is_new_frame(0, 1, 0, 3, 4, 3, 4));
    EXPECT_FALSE(frame_flip_is_new_frame(0, 0, 0, 3, 4, 3, 4));
}

}  // namespace

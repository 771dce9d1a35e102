// A mod's controller source and pad transform: what the console gets from good, bad and removed
// mod records, and that a source runs once a frame however often the frame samples.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mods/mod_controller_hooks.h"

namespace {

// Registrations and the state sampled for a frame live in the mod layer and not in the fixture, so
// clearing runs both before and after a test. A test that stops at a failed ASSERT then can't
// leave its source or transform behind for the next one.
class ModControllerHooks : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        psx_mod_set_controller_source(0, nullptr);
        psx_mod_set_pad_transform(0, nullptr);
        mod_controller_source_reset();
        mod_pad_transform_reset();
        // The resets leave one release frame pending; take it.
        DAREruControllerState st;
        // The first call opens a frame for the sample to take the release. The one after it opens
        // another, so the next test does not start inside a frame that has already been sampled.
        mod_controller_source_begin_frame();
        mod_controller_source_sample(0, &st, nullptr);
        mod_controller_source_begin_frame();
        DAREruPadFrame f{44, 0, 0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 0, 0, 0};
        DAREruPadOutput o;
        mod_pad_transform_run(0, &f, nullptr, &o);
    }
    // Opens a new frame before sampling, so two calls in a row run the source twice. It expects
    // the result 1, which also holds for the release frame after a removal. A frame with no source
    // gives 0 and has to be sampled directly.
    static DAREruControllerState sample(int* released = nullptr) {
        DAREruControllerState st{};
        mod_controller_source_begin_frame();
        EXPECT_EQ(mod_controller_source_sample(0, &st, released), 1);
        return st;
    }
};

// The source callback has no context argument, so tests hand it its answer and read its call count
// through globals.
DAREruControllerState g_answer;
int g_calls;
int answer(DAREruControllerState* st) {
    g_calls++;
    *st = g_answer;
    return 1;
}

TEST_F(ModControllerHooks, ASourceStateIsCheckedAndADigitalOneHasCentredSticks) {
    ASSERT_EQ(psx_mod_set_controller_source(0, answer), 1);
    EXPECT_EQ(psx_mod_set_controller_source(1, answer), 0) << "only player 0 is served";
    EXPECT_TRUE(mod_controller_source_present(0));
    EXPECT_TRUE(mod_controller_source_connected(0));

    // Buttons are active low: 0xFFBF clears bit 6, so one button is held. The sticks sit at their
    // extremes while analog is 0, so the 0x80 expected below can't have come from the source.
    g_answer = {28, 0xFFBF, 0, 0, 255, 255, 0};
    DAREruControllerState st = sample();
    EXPECT_EQ(st.buttons, 0xFFBFu);
    EXPECT_EQ(st.left_x, 0x80u);
    EXPECT_EQ(st.right_y, 0x80u);
    g_answer.analog = 1;
    st = sample();
    EXPECT_EQ(st.left_x, 0u);
    EXPECT_EQ(st.right_y, 255u);

    testing::internal::CaptureStderr();
    // The size is wrong, and buttons of 0x0000 would mean that everything is held. If any of this
    // state got through, it would differ from the released 0xFFFF.
    g_answer = {24, 0x0000, 0x80, 0x80, 0x80, 0x80, 1};
    // The first bad state is reported and the next report comes 600 frames later, so 601 frames
    // are the fewest that show both lines.
    for (int frame = 1; frame <= 601; frame++) {
        st = sample();
        ASSERT_EQ(st.buttons, 0xFFFFu) << "a bad state never reaches the console (frame " << frame << ")";
    }
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string line = "returned an invalid state (struct_size 24, expected 28;";
    const size_t first = err.find(line);
    ASSERT_NE(first, std::string::npos) << err;
    EXPECT_NE(err.find("(1 so far)"), std::string::npos) << err;
    EXPECT_NE(err.find("(601 so far)"), std::string::npos) << err;
    // Requires exactly two lines. The inner search finds the second and the outer one must find no
    // third. With a single line the inner search gives npos, npos + 1 wraps to 0, and the outer
    // search finds the first line again and fails.
    EXPECT_EQ(err.find(line, err.find(line, first + 1) + 1), std::string::npos) << "more than two lines:\n" << err;
}

TEST_F(ModControllerHooks, ASourceRunsOnceAFrameAndItsRemovalReleasesTheButtonsOnce) {
    g_answer = {28, 0xFFFE, 0x80, 0x80, 0x80, 0x80, 1};
    g_calls = 0;
    psx_mod_set_controller_source(0, answer);
    mod_controller_source_begin_frame();
    DAREruControllerState a, b;
    ASSERT_EQ(mod_controller_source_sample(0, &a, nullptr), 1);
    ASSERT_EQ(mod_controller_source_sample(0, &b, nullptr), 1);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(b.buttons, 0xFFFEu);

    // Bit 0 is still held here (0xFFFE). The release frame reports 0xFFFF, so the console sees the
    // button go up before the mod stops supplying input.
    psx_mod_set_controller_source(0, nullptr);
    int released = 0;
    EXPECT_EQ(sample(&released).buttons, 0xFFFFu);
    EXPECT_EQ(released, 1);
    mod_controller_source_begin_frame();
    EXPECT_EQ(mod_controller_source_sample(0, &a, &released), 0) << "local input takes over after one frame";
    EXPECT_EQ(released, 0);
}

int g_transform_calls;
DAREruPadOutput g_transform_answer;
int g_transform_result;
int transform(DAREruPadFrame, DAREruPadOutput* work) {
    g_transform_calls++;
    const int r = g_transform_result;
    *work = g_transform_answer;  // also when declining: the caller must not keep this
    return r;
}

TEST_F(ModControllerHooks, TransformRegistrationsAreChecked) {
    struct Case {
        const char* what;
        DAREruPadTransform t;
        int ok;
    };
    // The second field is a mask in which bit n allows pad type n, and the third is the initial
    // type. 0x2 allows type 1 alone, so initial type 0 is refused and 1 accepted; 0x13 sets bit 4,
    // above the known types 0 to 3. The accepted case stands last because the check after the loop
    // reads its initial type.
    const Case cases[] = {
        {"initial type not allowed", {24, 0x2, 0, {}, transform}, 0},
        {"no callback", {24, 0x3, 0, {}, nullptr}, 0},
        {"wrong size", {28, 0x3, 0, {}, transform}, 0},
        {"no type allowed", {24, 0, 0, {}, transform}, 0},
        {"unknown type allowed", {24, 0x13, 0, {}, transform}, 0},
        {"initial type past negCon", {24, 0xF, 4, {}, transform}, 0},
        {"analog only", {24, 0x2, 1, {}, transform}, 1},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(psx_mod_set_pad_transform(0, &c.t), c.ok) << c.what;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("mod pad transform (player 0) rejected") != std::string::npos, !c.ok) << c.what << ": " << err;
    }
    EXPECT_EQ(mod_pad_transform_initial_type(0), 1);
}

TEST_F(ModControllerHooks, ATransformAnswerIsTakenOnlyWhenValid) {
    const DAREruPadTransform t{24, 0x3, 0, {}, transform};
    ASSERT_EQ(psx_mod_set_pad_transform(0, &t), 1);
    const DAREruPadFrame frame{44, 0, 0xFFEF, 0x10, 0x20, 0x30, 0x40, 1, 0, 0, 0};
    struct Case {
        const char* what;
        int result;
        DAREruPadOutput answer;
        DAREruPadOutput expected;
    };
    const DAREruPadOutput base{40, 0xFFEF, 1, {0x10, 0x20, 0x30, 0x40, 0, 0, 0}};
    // The neutral answer keeps the frame's own pad type 1. It takes neither the registration's
    // initial type 0 nor the type 0 that the valid case delivered just before.
    const DAREruPadOutput neutral{40, 0xFFFF, 1, {0x80, 0x80, 0x80, 0x80, 0, 0, 0}};
    // Mask 0x3 allows types 0 and 1, so type 2 is refused; 256 does not fit a byte and 0x1FFFF
    // does not fit 16 bits. One bad field discards the whole answer, including its otherwise
    // usable buttons.
    const Case cases[] = {
        {"declined: the untouched pad", 0, {40, 0x0000, 0, {}}, base},
        {"valid", 1, {40, 0x7FFF, 0, {1, 2, 3, 4, 0, 0, 0}}, {40, 0x7FFF, 0, {1, 2, 3, 4, 0, 0, 0}}},
        {"type not allowed", 1, {40, 0x7FFF, 2, {}}, neutral},
        {"byte value too large", 1, {40, 0x7FFF, 1, {256, 0, 0, 0, 0, 0, 0}}, neutral},
        {"buttons too wide", 1, {40, 0x1FFFF, 1, {}}, neutral},
        {"wrong size", 1, {36, 0x7FFF, 1, {}}, neutral},
    };
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        g_transform_result = c.result;
        g_transform_answer = c.answer;
        DAREruPadOutput out{};
        ASSERT_EQ(mod_pad_transform_run(0, &frame, nullptr, &out), 1) << c.what;
        EXPECT_EQ(0, std::memcmp(&out, &c.expected, sizeof out)) << c.what << ": buttons 0x" << std::hex << out.buttons
                                                                 << " type " << out.pad_type;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("returned an invalid frame (struct_size 40, type 2, buttons 0x7fff); delivering neutral (1 so far)"),
              std::string::npos)
        << err;

    psx_mod_set_pad_transform(0, nullptr);
    DAREruPadOutput out{};
    ASSERT_EQ(mod_pad_transform_run(0, &frame, nullptr, &out), 1) << "one release frame";
    EXPECT_EQ(out.buttons, 0xFFFFu);
    EXPECT_EQ(mod_pad_transform_run(0, &frame, nullptr, &out), 0);
    EXPECT_EQ(mod_pad_transform_initial_type(0), -1);
}

}  // namespace

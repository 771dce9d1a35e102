// A mod's local mouse policy through the host's eyes: when a click captures the mouse, which
// events the mod hears (and with which times), what ends or suspends a capture, and the stick
// bytes the mod's answer puts on the pad.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/input/local_mouse_policy.h"

namespace {

using psx::MouseControl;

// Tests state times in milliseconds and multiply by this for the policy, so a click at 1000 is
// passed as 1000000000.
constexpr uint64_t kMs = 1000000;

// The lambdas handed to the policy capture nothing, so what they record and the answers they give
// live in this one global. SetUp replaces it, because it outlives the fixture.
struct Heard {
    std::vector<uint32_t> kinds;
    std::vector<uint64_t> times;
    std::vector<bool> captures;
    std::vector<MouseControl> suppressed;
    std::vector<std::string> notices;
    bool capture_ok = true;
    int allowed = 1;
    // The second field marks the answer active; the last two are the stick bytes for x and y.
    DAREruMouseStick answer{16, 1, 0x10, 0xF0};
} g;

// The first field is struct_size: the same record with 28 there is refused, as is a hold_mode of
// 3.
DAREruMousePolicy record(uint32_t hold_mode) {
    return {32, hold_mode, [](uint32_t) { return g.allowed; },
            [](const DAREruMouseEvent* e) {
                g.kinds.push_back(e->kind);
                g.times.push_back(e->timestamp);
                return 1;
            },
            [](uint64_t, DAREruMouseStick* s) { *s = g.answer; }};
}

class LocalMousePolicyTest : public ::testing::Test {
protected:
    void SetUp() override {
        g = Heard{};
        // This is the host state in which a click may capture. Tests that expect a refusal spoil
        // one part of it.
        host.live = host.focused = host.valid = host.analog = true;
    }
    psx::LocalMousePolicy make(uint32_t hold_mode = 0) {
        psx::LocalMousePolicy p({nullptr,
                                 [](void*, bool on) {
                                     g.captures.push_back(on);
                                     // Only turning the capture on can fail; turning it off
                                     // reports success whatever capture_ok says.
                                     return !on || g.capture_ok;
                                 },
                                 [](void*, MouseControl c) { g.suppressed.push_back(c); },
                                 [](void*, const char* t) { g.notices.push_back(t); }});
        const DAREruMousePolicy r = record(hold_mode);
        EXPECT_TRUE(p.install(&r));
        return p;
    }
    // A frame at `t` ms, then a left click at the same time.
    void click(psx::LocalMousePolicy& p, uint64_t t) {
        // The frame comes first because the click is judged by the host state the last update
        // passed in.
        p.update(t * kMs, host);
        // True means the click was taken, not that the mouse was captured: it also holds when
        // capture_ok is false.
        EXPECT_TRUE(p.control(t * kMs, t * kMs, MouseControl::Left, true, false));
    }
    psx::LocalMouseHost host;
};

TEST_F(LocalMousePolicyTest, WithoutPersistentCaptureTheMouseIsHeldOnlyWhileTheButtonIs) {
    psx::LocalMousePolicy p = make();
    click(p, 1000);
    EXPECT_TRUE(p.captured());
    EXPECT_EQ(g.captures, (std::vector<bool>{true}));
    EXPECT_EQ(g.suppressed, (std::vector<MouseControl>{MouseControl::Left}));
    // Drops what the click sent, so the neutral checked below can only come from the release.
    g.kinds.clear();
    EXPECT_TRUE(p.control(1010 * kMs, 1010 * kMs, MouseControl::Left, false, false));
    EXPECT_FALSE(p.captured());
    EXPECT_EQ(g.captures.back(), false) << "the window leaves relative mode";
    // An assertion that stops the test, since back() on an empty vector is undefined.
    ASSERT_FALSE(g.kinds.empty());
    EXPECT_EQ(g.kinds.back(), uint32_t(DARERU_MOUSE_NEUTRAL));
}

TEST_F(LocalMousePolicyTest, PersistentCaptureSendsMotionUntilEscape) {
    psx::LocalMousePolicy p = make();
    ASSERT_TRUE(p.persistent_capture(true));
    click(p, 1000);
    // Letting go of the button would end the capture without the persistent setting.
    p.control(1005 * kMs, 1005 * kMs, MouseControl::Left, false, false);
    ASSERT_TRUE(p.captured());
    g.kinds.clear();
    g.times.clear();
    // The event's own time comes first, then the time it is handled. The mod must hear 1010, not
    // 1012.
    p.motion(1010 * kMs, 1012 * kMs, 3, -2);
    p.motion(1011 * kMs, 1012 * kMs, 0, 0);  // accepted, not sent
    EXPECT_FALSE(p.wheel(1011 * kMs, 1012 * kMs, 0, 0)) << "a still wheel is not taken";
    EXPECT_TRUE(p.wheel(1012 * kMs, 1012 * kMs, 0, 1));
    EXPECT_EQ(g.kinds, (std::vector<uint32_t>{DARERU_MOUSE_MOTION, DARERU_MOUSE_WHEEL}));
    EXPECT_EQ(g.times[0], 1010 * kMs);
    EXPECT_TRUE(p.control(1013 * kMs, 1013 * kMs, MouseControl::Escape, true, false)) << "Escape stays with the mouse";
    EXPECT_FALSE(p.captured());
    EXPECT_EQ(g.kinds.back(), uint32_t(DARERU_MOUSE_NEUTRAL));
    EXPECT_EQ(g.suppressed.back(), MouseControl::Escape);
}

TEST_F(LocalMousePolicyTest, BadEventTimesEndTheCapture) {
    struct Case {
        const char* what;
        uint64_t event_ms, now_ms;
    };
    // Against the motion accepted at 1002: the first event is 1300 - 1000 = 300 ms old, the second
    // lies 1 ms ahead of its now, and the third is 99 ms old but stamped 1 ms before that motion.
    const Case cases[] = {
        {"300 ms old", 1000, 1300},
        {"from the future", 1101, 1100},
        {"before the last accepted event", 1001, 1100},
    };
    for (const Case& c : cases) {
        // SetUp runs once for the whole loop, so each case needs its own record and its own
        // policy; otherwise events and accepted times would carry over.
        g = Heard{};
        psx::LocalMousePolicy p = make();
        ASSERT_TRUE(p.persistent_capture(true));
        click(p, 1000);
        p.motion(1002 * kMs, 1002 * kMs, 1, 1);
        ASSERT_TRUE(p.captured()) << c.what;
        p.motion(c.event_ms * kMs, c.now_ms * kMs, 1, 1);
        EXPECT_FALSE(p.captured()) << c.what;
        EXPECT_EQ(g.kinds.back(), uint32_t(DARERU_MOUSE_NEUTRAL)) << c.what;
    }
}

TEST_F(LocalMousePolicyTest, WithBothSettingsStartSuspendsAndTheModResumes) {
    psx::LocalMousePolicy p = make();
    ASSERT_TRUE(p.persistent_capture(true));
    ASSERT_TRUE(p.capture_across_transitions(true));
    click(p, 1000);
    p.control(1001 * kMs, 1001 * kMs, MouseControl::Left, false, false);
    g.kinds.clear();
    // Emptied after the click, so any entry found later would mean the suspension touched relative
    // mode.
    g.captures.clear();
    host.start_pressed = true;
    p.update(1016 * kMs, host);
    p.update(1032 * kMs, host);
    EXPECT_EQ(g.kinds, (std::vector<uint32_t>{DARERU_MOUSE_NEUTRAL})) << "one neutral, however long start is held";
    EXPECT_TRUE(p.captured()) << "relative mode stays";
    EXPECT_TRUE(p.suspended());
    EXPECT_TRUE(g.captures.empty());
    host.start_pressed = false;
    p.update(1048 * kMs, host);
    EXPECT_FALSE(p.suspended());
    g.kinds.clear();
    // The resume came with the update at 1048. An event from 1040 is older than that but newer
    // than the last accepted one at 1001, so it is dropped without ending the capture; 1049 goes
    // through.
    p.motion(1040 * kMs, 1050 * kMs, 5, 5);
    EXPECT_TRUE(g.kinds.empty()) << "motion from before the resume is dropped";
    EXPECT_TRUE(p.captured());
    p.motion(1049 * kMs, 1050 * kMs, 5, 5);
    EXPECT_EQ(g.kinds, (std::vector<uint32_t>{DARERU_MOUSE_MOTION}));
}

TEST_F(LocalMousePolicyTest, TheModsStickAnswerReplacesTheRightStickWhileCaptured) {
    psx::LocalMousePolicy p = make();
    // Both bytes start at a value no answer here uses, so any write by the policy shows.
    uint8_t rx = 0x80, ry = 0x80;
    p.sample(1000 * kMs, &rx, &ry);
    EXPECT_EQ(rx, 0x80) << "no capture, no answer";
    ASSERT_TRUE(p.persistent_capture(true));
    click(p, 1000);
    p.sample(1001 * kMs, &rx, &ry);
    EXPECT_EQ(rx, 0x10);
    EXPECT_EQ(ry, 0xF0);
    g.answer = {16, 0, 0x20, 0x20};
    rx = ry = 0x80;
    p.sample(1002 * kMs, &rx, &ry);
    EXPECT_EQ(rx, 0x80) << "an inactive answer leaves the stick";
    // 256 does not fit a stick byte. Cut to eight bits it would become 0, so rx staying at 0x80
    // shows the value was not written.
    g.answer = {16, 1, 256, 0};
    p.sample(1003 * kMs, &rx, &ry);
    EXPECT_EQ(rx, 0x80);
    EXPECT_FALSE(p.captured()) << "a malformed answer ends the capture";
}

TEST_F(LocalMousePolicyTest, AHoldControlBoundToPlayerOneIsNotUsed) {
    psx::LocalMousePolicy p = make(2);
    ASSERT_TRUE(p.persistent_capture(true));
    // Set before the click, so the frames at 1000 and 1016 both see the binding, yet one notice is
    // expected.
    host.hold_bound = true;
    click(p, 1000);
    p.update(1016 * kMs, host);
    EXPECT_EQ(g.notices, (std::vector<std::string>{"Mouse hold disabled: control is bound to P1"}));
    g.kinds.clear();
    EXPECT_FALSE(p.control(1017 * kMs, 1017 * kMs, MouseControl::LeftAlt, true, false));
    EXPECT_TRUE(g.kinds.empty()) << "no hold event";

    host.hold_bound = false;
    // The key goes up and a frame reports the binding gone before the press at 1021, which then
    // counts as a hold.
    p.control(1018 * kMs, 1018 * kMs, MouseControl::LeftAlt, false, false);
    p.update(1020 * kMs, host);
    p.control(1021 * kMs, 1021 * kMs, MouseControl::LeftAlt, true, false);
    EXPECT_EQ(g.kinds, (std::vector<uint32_t>{DARERU_MOUSE_HOLD}));
    p.control(1022 * kMs, 1022 * kMs, MouseControl::LeftAlt, false, false);
    EXPECT_EQ(g.kinds.back(), uint32_t(DARERU_MOUSE_HOLD_RELEASED));
    EXPECT_EQ(g.notices.size(), 1u);
}

TEST_F(LocalMousePolicyTest, RegistrationsAndAFailedCapture) {
    psx::LocalMousePolicy p = make();
    DAREruMousePolicy again = record(0);
    EXPECT_FALSE(p.install(&again)) << "one policy at a time";
    // This policy never gets a valid record, so it stays empty for the setting check below.
    psx::LocalMousePolicy q({nullptr, nullptr, nullptr, nullptr});
    DAREruMousePolicy bad = record(3);
    EXPECT_FALSE(q.install(&bad));
    bad = record(0);
    // Everything else in the record is valid, leaving the size as the reason for refusal.
    bad.struct_size = 28;
    EXPECT_FALSE(q.install(&bad));
    EXPECT_FALSE(q.install(nullptr));
    EXPECT_FALSE(q.persistent_capture(true)) << "no setting without a policy";

    g.capture_ok = false;
    g.kinds.clear();
    click(p, 1000);
    EXPECT_FALSE(p.captured());
    EXPECT_EQ(g.kinds.back(), uint32_t(DARERU_MOUSE_NEUTRAL));
    // The release makes the click at 1002 a new press. It fails as well, but the notice list must
    // still hold one entry.
    p.control(1001 * kMs, 1001 * kMs, MouseControl::Left, false, false);
    click(p, 1002);
    EXPECT_EQ(g.notices, (std::vector<std::string>{"Mouse capture failed; native controls remain active"}))
        << "said once";
}

TEST_F(LocalMousePolicyTest, AClickThatIsNotAllowedIsLeftToTheGame) {
    psx::LocalMousePolicy p = make();
    struct Case {
        const char* what;
        void (*change)(psx::LocalMouseHost&);
    };
    const Case cases[] = {
        {"digital pad", [](psx::LocalMouseHost& h) { h.analog = false; }},
        {"right stick in use", [](psx::LocalMouseHost& h) { h.right_stick_deflected = true; }},
        {"window without focus", [](psx::LocalMouseHost& h) { h.focused = false; }},
        {"host input off", [](psx::LocalMouseHost& h) { h.live = false; }},
        {"start held", [](psx::LocalMouseHost& h) { h.start_pressed = true; }},
    };
    uint64_t t = 1000;
    for (const Case& c : cases) {
        // A copy of the good state, so one case's change does not reach the next.
        psx::LocalMouseHost h = host;
        c.change(h);
        p.update(t * kMs, h);
        EXPECT_FALSE(p.control(t * kMs, t * kMs, MouseControl::Left, true, false)) << c.what;
        EXPECT_FALSE(p.captured()) << c.what;
        // Ends this press, so the next case starts with a fresh one, 10 ms later.
        p.control(t * kMs, t * kMs, MouseControl::Left, false, false);
        t += 10;
    }
    // The host is back in its good state here, which leaves the mod's answer as the only thing
    // against the click.
    g.allowed = 0;
    p.update(t * kMs, host);
    EXPECT_FALSE(p.control(t * kMs, t * kMs, MouseControl::Left, true, false)) << "the mod says no";
}

}  // namespace

// Turbo loads and the rest of the frame's speed decisions: the 40-of-60 gate with its release
// frames, the turbo decision of a frame with its load-transition ring, the netplay movie divider
// and the held state of the fast-forward key.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "host/frame/fast_forward.h"
#include "host/frame/fast_forward_internal.h"
#include "host/input/host_keymap.h"
#include "host/input/player_devices.h"
#include "host/input/psx_keybinds.h"
#include "host/input/psx_stick.h"

namespace {

// Steps a gate through a pattern ('r' read, 'a' activity only, '.' quiet) and returns the
// per-frame results as a string of '1' and '0'.
std::string run_gate(TurboLoadsGate* g, const std::string& pattern, int hold = 6) {
    std::string out;
    for (char c : pattern) out += turbo_loads_gate_step(g, c == 'r', c == 'a', hold) ? '1' : '0';
    return out;
}

TEST(TurboLoadsGate, FortyOfSixtyStartsAndReleaseFramesEnd) {
    TurboLoadsGate g{};
    // 39 reads among 59 frames: idle; the 40th read turns that same frame fast.
    std::string pattern;
    for (int i = 0; i < 59; i++) pattern += i < 39 ? 'r' : '.';
    EXPECT_EQ(run_gate(&g, pattern), std::string(59, '0'));
    EXPECT_EQ(turbo_loads_gate_window_reads(&g), 39);
    EXPECT_EQ(run_gate(&g, "r"), "1");
    // Activity without reads keeps it; then six quiet frames are still fast, the seventh is not
    // and forgets the window.
    EXPECT_EQ(run_gate(&g, "aa......."), "111111110");
    EXPECT_EQ(turbo_loads_gate_window_reads(&g), 0);
    EXPECT_EQ(g.active, 0);
    // A fresh stretch needs 40 reads again.
    EXPECT_EQ(run_gate(&g, "r"), "0");

    // A read 61 frames ago no longer counts.
    turbo_loads_gate_reset(&g);
    run_gate(&g, "r" + std::string(59, '.'));
    EXPECT_EQ(turbo_loads_gate_window_reads(&g), 1);
    run_gate(&g, ".");
    EXPECT_EQ(turbo_loads_gate_window_reads(&g), 0);
    EXPECT_EQ(g.window, 0u);

    struct Allowed {
        int wanted, netplay, resim, route, expect;
    } cases[] = {{1, 0, 0, 0, 1}, {0, 0, 0, 0, 0}, {0, 1, 1, 1, 0},
                 {1, 1, 0, 0, 0}, {1, 0, 1, 0, 0}, {1, 0, 0, 1, 0}};
    for (auto& c : cases)
        EXPECT_EQ(turbo_loads_gate_allowed(c.wanted, c.netplay, c.resim, c.route), c.expect)
            << c.wanted << c.netplay << c.resim << c.route;
}

class TurboLoads : public ::testing::Test {
protected:
    void SetUp() override { fast_forward_reset(); }
    void TearDown() override {
        fast_forward_reset();
        unsetenv("PSX_NET_FMV_PRESENT_DIV");
    }
    static TurboLoadsInputs loading() {
        TurboLoadsInputs in{};
        in.allowed = in.game_started = in.load_in_progress = in.read_now = in.data_read_active = true;
        return in;
    }
};

TEST_F(TurboLoads, FrameDecision) {
    uint32_t frame = 0;
    // A game loading with reads on every frame runs fast from the 40th frame.
    TurboLoadsInputs in = loading();
    int first_fast = -1;
    for (int i = 0; i < 45 && first_fast < 0; i++)
        if (turbo_loads_decide(in, frame++, 0)) first_fast = i;
    EXPECT_EQ(first_fast, 39);

    // A movie (24-bit display) counts neither reads nor the load: the stretch runs out.
    in.depth24 = true;
    std::string seq;
    for (int i = 0; i < 8; i++) seq += turbo_loads_decide(in, frame++, 0) ? '1' : '0';
    EXPECT_EQ(seq, "11111100");
    EXPECT_EQ(s_turbo_gate.window, 0u);

    // XA streaming hides the load but not the reads.
    in = loading();
    in.xa_mode = true;
    in.read_now = false;
    for (int i = 0; i < 60; i++) EXPECT_EQ(turbo_loads_decide(in, frame++, 0), 0);

    // A state load waiting for the drive is fast at once and leaves the gate alone.
    turbo_loads_gate_reset(&s_turbo_gate);
    in = loading();
    in.state_cd_wait = true;
    EXPECT_EQ(turbo_loads_decide(in, frame++, 0), 1);
    EXPECT_EQ(s_turbo_gate.window, 0u);

    // Not allowed: the gate is reset and nothing runs fast, except the BIOS boot turbo.
    s_turbo_gate.window = 0xFF;
    in = loading();
    in.allowed = false;
    EXPECT_EQ(turbo_loads_decide(in, frame++, 0), 0);
    EXPECT_EQ(s_turbo_gate.window, 0u);
    in.boot_turbo = true;
    EXPECT_EQ(turbo_loads_decide(in, frame++, 0), 1);
}

TEST_F(TurboLoads, TransitionRingRecordsChangesOnly) {
    TurboLoadsInputs in{};
    in.allowed = true;
    EXPECT_EQ(turbo_loads_decide(in, 1, 100), 0);
    EXPECT_EQ(load_transition_total(), 0u);  // nothing differs from the start state
    in.game_started = in.load_in_progress = true;
    turbo_loads_decide(in, 2, 200);
    turbo_loads_decide(in, 3, 300);
    ASSERT_EQ(load_transition_total(), 1u);
    LoadTransitionRecord r{};
    ASSERT_EQ(load_transition_get(0, &r), 1);
    EXPECT_EQ(r.frame, 2u);
    EXPECT_EQ(r.ticks, 200u);
    EXPECT_EQ(r.load_busy, 1);
    EXPECT_EQ(r.read_active, 0);
    EXPECT_EQ(r.turbo, 0);
    EXPECT_EQ(load_transition_get(1, &r), 0);  // not written yet

    // Toggle the drive's read state every frame: 513 records in all, the last overwrites the first.
    for (uint32_t f = 0; f < 512; f++) {
        in.data_read_active = (f % 2) == 0;
        in.read_now = in.data_read_active;
        turbo_loads_decide(in, 1000 + f, 0);
    }
    ASSERT_EQ(load_transition_total(), 513u);
    EXPECT_EQ(load_transition_get(0, &r), 0);  // 513 behind the total
    ASSERT_EQ(load_transition_get(512, &r), 1);
    EXPECT_EQ(r.frame, 1511u);
    EXPECT_EQ(r.read_active, 0);
    ASSERT_EQ(load_transition_get(511, &r), 1);
    EXPECT_EQ(r.frame, 1510u);
    EXPECT_EQ(r.read_active, 1);
    EXPECT_EQ(r.reads, 30);  // every other one of the last 60 frames read
}

TEST_F(TurboLoads, NetplayMovieDivider) {
    struct Case {
        const char* env;
        const char* pattern;  // 'P' presented, 'W' withheld
    } cases[] = {{"3", "PWWPWW"}, {nullptr, "PWPWPW"}, {"9", "PWPWPW"}, {"1", "PPPPPP"}, {"x", "PWPWPW"}};
    for (auto& c : cases) {
        fast_forward_reset();
        if (c.env) setenv("PSX_NET_FMV_PRESENT_DIV", c.env, 1);
        else unsetenv("PSX_NET_FMV_PRESENT_DIV");
        std::string seq;
        for (int i = 0; i < 6; i++) seq += host_frame_netplay_depth24_present_divider(true, true, true) ? 'W' : 'P';
        EXPECT_EQ(seq, c.pattern) << (c.env ? c.env : "(unset)");
    }
    // Leaving the movie (or netplay) clears the countdown.
    fast_forward_reset();
    unsetenv("PSX_NET_FMV_PRESENT_DIV");
    EXPECT_FALSE(host_frame_netplay_depth24_present_divider(true, true, true));
    EXPECT_FALSE(host_frame_netplay_depth24_present_divider(true, true, false));
    EXPECT_FALSE(host_frame_netplay_depth24_present_divider(true, true, true));
    EXPECT_TRUE(host_frame_netplay_depth24_present_divider(true, true, true));
    EXPECT_FALSE(host_frame_netplay_depth24_present_divider(false, true, true));
    // Without netplay the frame step never withholds.
    FastForwardFrame f = fast_forward_frame_step(false, false, false, 16.0);
    EXPECT_FALSE(f.withhold_present);
    EXPECT_FALSE(f.skip_present);
}

uint8_t g_keys[512];
const uint8_t* fake_keys() { return g_keys; }

TEST_F(TurboLoads, FastForwardKeyHeld) {
    host_keymap_load(nullptr);  // Turbo is Tab
    psx_keybinds_reset();
    input_player_devices_reset();
    memset(g_keys, 0, sizeof(g_keys));
    psx_stick_set_keyboard_source(fake_keys);
    EXPECT_EQ(fast_forward_key_held(), 0);
    g_keys[SDL_SCANCODE_TAB] = 1;
    EXPECT_EQ(fast_forward_key_held(), 1);
    // In toggle mode the key flips the latch elsewhere; holding it is not fast-forward.
    frame_pacing_set_fast_forward_toggle_mode(1);
    EXPECT_EQ(fast_forward_key_held(), 0);
    frame_pacing_set_manual_turbo_latched(1);
    EXPECT_EQ(fast_forward_key_held(), 1);
    g_keys[SDL_SCANCODE_TAB] = 0;
    EXPECT_EQ(fast_forward_key_held(), 1);
    frame_pacing_set_fast_forward_toggle_mode(0);
    frame_pacing_set_manual_turbo_latched(0);
    EXPECT_EQ(fast_forward_key_held(), 0);
    psx_stick_set_keyboard_source(nullptr);
}

}  // namespace

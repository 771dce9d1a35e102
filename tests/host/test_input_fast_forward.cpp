// Fast-forward: speed parsing (environment and preference), the latch notices and the
// present-skipping cadence of fast-forward, turbo loads and FMV skip.
#include <gtest/gtest.h>

#include <cmath>
#include <stdlib.h>

#include "core/memory.h"
#include "host/frame/fast_forward.h"
#include "host/frame/frame_state.h"
#include "host/video/display_look.h"
#include "sio/sio.h"
#include "tests/support/mem_fakes.h"

namespace {

// Fast-forward state and the environment belong to the whole process, so each test starts from a
// reset and leaves neither a latch nor a speed override to the next one.
class FastForward : public ::testing::Test {
protected:
    void SetUp() override { fast_forward_reset(); }
    void TearDown() override {
        unsetenv("PSX_FAST_FORWARD_SPEED");
        fast_forward_reset();
    }
};

TEST_F(FastForward, SpeedFromEnvironmentAndPreference) {
    // A null env leaves the variable unset. A usable env value beats pref: 2.26 rounds to 2.3 and
    // 16 is still accepted. 17, "fast", "2x", "nan", "inf" and the empty string fall back to pref.
    // "0", "max" and "MAX" give -1.0, the value for no speed limit, but "Max" is not recognised.
    // The preference has its own range: 7.0 becomes 5.0, 0.5 becomes 1.0 and NAN becomes 4.0.
    struct Case {
        const char* env;
        double pref, want;
    } cases[] = {
        {"2.26", 4.0, 2.3}, {"16", 4.0, 16.0}, {"17", 3.0, 3.0},   {"fast", 3.0, 3.0},
        {"0", 4.0, -1.0},   {"max", 4.0, -1.0}, {"MAX", 4.0, -1.0}, {"Max", 2.0, 2.0},
        {"", 2.0, 2.0},     {"2x", 2.5, 2.5},   {"nan", 2.5, 2.5},  {"inf", 2.5, 2.5},
        {nullptr, 7.0, 5.0}, {nullptr, 0.5, 1.0}, {nullptr, NAN, 4.0}, {nullptr, 2.26, 2.3},
    };
    for (auto& c : cases) {
        if (c.env) setenv("PSX_FAST_FORWARD_SPEED", c.env, 1);
        else unsetenv("PSX_FAST_FORWARD_SPEED");
        frame_pacing_set_fast_forward_preference(c.pref);
        EXPECT_DOUBLE_EQ(manual_fast_forward_multiplier(), c.want) << (c.env ? c.env : "-") << " " << c.pref;
    }
    // The same limits hold when the preference function is called directly, without the
    // environment or stored pacing state.
    EXPECT_DOUBLE_EQ(psx_fast_forward_preference(7.0), 5.0);
    EXPECT_DOUBLE_EQ(psx_fast_forward_preference(0.5), 1.0);
    EXPECT_DOUBLE_EQ(psx_fast_forward_preference(2.26), 2.3);
    EXPECT_DOUBLE_EQ(psx_fast_forward_preference(NAN), 4.0);
}

TEST_F(FastForward, PresentCadenceAndPacing) {
    frame_pacing_set_fast_forward_preference(2.5);
    std::string presents;
    for (int i = 0; i < 9; i++) {
        // The flags are manual fast-forward, turbo loads and FMV skip, in that order, followed by
        // the normal frame period in ms. State carries over between calls, so the order of the
        // steps matters.
        FastForwardFrame f = fast_forward_frame_step(true, false, false, 16.0);
        presents += f.skip_present ? '.' : 'P';
        // At 2.5x a 16 ms frame waits 6.4 ms.
        EXPECT_DOUBLE_EQ(f.wait_period_ms, 16.0 / 2.5);
        EXPECT_TRUE(f.already_paced);
        if (i == 0) {
            EXPECT_STREQ(f.notice, "Fast forward: 2.5x");
        } else {
            EXPECT_EQ(f.notice, nullptr);
        }
    }
    // At 2.5x two frames are skipped for each one shown.
    EXPECT_EQ(presents, "..P..P..P");
    // A frame with the key up ends the press; the next one then counts as new and gives its notice
    // again.
    fast_forward_frame_step(false, false, false, 16.0);
    setenv("PSX_FAST_FORWARD_SPEED", "max", 1);
    presents.clear();
    for (int i = 0; i < 8; i++) {
        FastForwardFrame f = fast_forward_frame_step(true, false, false, 16.0);
        presents += f.skip_present ? '.' : 'P';
        EXPECT_EQ(f.wait_period_ms, 0.0);
        if (i == 0) {
            EXPECT_STREQ(f.notice, "Fast forward: max");
        }
    }
    // Without a speed limit there is no wait, and one frame in four is shown.
    EXPECT_EQ(presents, "...P...P");
    // A latched fast-forward shows no start notice of its own.
    fast_forward_frame_step(false, false, false, 16.0);
    fast_forward_toggle_flip();
    EXPECT_EQ(frame_pacing().manual_turbo_latched, 1);
    EXPECT_EQ(fast_forward_frame_step(true, false, false, 16.0).notice, nullptr);
}

TEST_F(FastForward, TurboAndFmvSkipPresentEvery30th) {
    int shown = 0;
    // 90 frames at one present in 30 give 3.
    for (int i = 0; i < 90; i++) shown += !fast_forward_frame_step(false, true, false, 16.0).skip_present;
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(turbo_loads_frame_count(), 90u);
    frame_pacing_set_turbo_load_wall_multiplier(3);
    FastForwardFrame f = fast_forward_frame_step(false, true, false, 15.0);
    // The wall multiplier divides the period: 15 ms / 3 = 5 ms.
    EXPECT_DOUBLE_EQ(f.wait_period_ms, 5.0);
    EXPECT_TRUE(f.already_paced);
    shown = 0;
    for (int i = 0; i < 60; i++) shown += !fast_forward_frame_step(false, false, true, 16.0).skip_present;
    EXPECT_EQ(shown, 2);
    EXPECT_FALSE(fast_forward_frame_step(false, false, false, 16.0).skip_present);
}

TEST_F(FastForward, FmvSkipHoldAndGuestWrite) {
    mem_test::reset_neighbours();
    mem_test::boot(mem_test::make_bios(0x1000));
    FmvSkipSettings fmv = host_frame_fmv_skip_settings();
    fmv.auto_skip = 1;
    fmv.movie_id = 0x80010000u;
    fmv.total_table = 0x80010100u;
    host_frame_fmv_skip_settings_set(fmv);
    // The movie number is a byte in guest memory and picks the entry in the table of halfwords:
    // movie 5 is at offset 5 * 2 = 10.
    psx_write_byte(fmv.movie_id, 5);
    // An XA movie: skipped while decoding and for 3 frames after the last decoded frame.
    std::string seq;
    int count = 0;
    for (int f = 0; f < 8; f++) {
        // The count rises on frames 0 to 2 and then stands still at 3. Frames 3 to 5 are the hold,
        // so six frames skip and the last two do not.
        if (f < 3) count++;
        seq += host_frame_fmv_skip_step(count, true) ? 'S' : '-';
    }
    EXPECT_EQ(seq, "SSSSSS--");
    EXPECT_EQ(psx_read_half(0x80010100u + 10), 3u);
    // Decoding without XA is not skipped unless asked for.
    fast_forward_reset_dividers();
    EXPECT_FALSE(host_frame_fmv_skip_step(1, false));
    EXPECT_FALSE(host_frame_fmv_skip_step(2, false));
    fmv.no_xa = 1;
    fmv.total_table = 0;
    host_frame_fmv_skip_settings_set(fmv);
    sio_init();
    sio_connect_pad(0);
    // The count must rise again, here from 2 to 3, for this call to see decoding.
    EXPECT_TRUE(host_frame_fmv_skip_step(3, false));
    // Pad bits are active low: 0xFFF7 has only bit 3 clear, so the skip is holding Start on port
    // 1.
    EXPECT_EQ(sio_get_pad_buttons_slot(0) & 0xFFFF, 0xFFF7u);
    mem_test::reset_neighbours();
}

// The host reset after a latched fast-forward: the latch and the frame's at-speed mark are a fresh
// process's again (else the next session would start at speed); the player's speed and mode stay.
TEST_F(FastForward, StateResetDropsTheLatchAndKeepsTheChoices) {
    frame_pacing_set_fast_forward_preference(2.5);
    frame_pacing_set_fast_forward_toggle_mode(1);
    fast_forward_toggle_flip();
    // A frame must run at speed first, so that the reset has both the latch and the presentation
    // mark to clear.
    fast_forward_frame_step(true, false, false, 16.0);
    ASSERT_EQ(frame_pacing().manual_turbo_latched, 1);
    ASSERT_EQ(frame_pacing().presentation_fast_forward, 1);
    EXPECT_EQ(psx_presentation_fast_forward(), 1) << "render passes see the latched fast-forward";
    fast_forward_state_reset();
    EXPECT_EQ(frame_pacing().manual_turbo_latched, 0);
    EXPECT_EQ(frame_pacing().presentation_fast_forward, 0);
    EXPECT_EQ(psx_presentation_fast_forward(), 0);
    EXPECT_DOUBLE_EQ(frame_pacing().fast_forward_preference, 2.5);
    EXPECT_EQ(frame_pacing().fast_forward_toggle_mode, 1);
    FastForwardFrame f = fast_forward_frame_step(true, false, false, 16.0);
    EXPECT_STREQ(f.notice, "Fast forward: 2.5x");  // a first press again, not a latched one
}

}  // namespace

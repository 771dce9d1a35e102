// Mod host functions: the range checks on mod requests, frame hooks, the stack profile's JSON
// ring and the session reset that undoes what a previous session's mods changed.
#include <gtest/gtest.h>

#include <string>

#include "host/frame/fast_forward.h"
#include "host/frame/fast_forward_internal.h"
#include "host/video/frame_pacing.h"
#include "host/osd/host_osd.h"
#include "host/frame/mod_host_hooks.h"
#include "host/video/video_settings_internal.h"

namespace {

TEST(ModHostHooks, RequestsAreRangeChecked) {
    struct Disc {
        uint32_t divisor, budget;
        int ok, divisor_after, budget_after;
    } disc[] = {
        {4, 9, 1, 4, -1},     {1024, 0, 1, 1024, -1}, {1025, 0, 0, 1024, -1},
        {0, 256, 1, 0, 256},  {0, 257, 0, 0, 256},    {0, 0, 0, 0, 256},
    };
    begin_mod_session(0);
    for (const Disc& c : disc) {
        EXPECT_EQ(psx_mod_set_disc_speed(c.divisor, c.budget), c.ok) << c.divisor << "/" << c.budget;
        EXPECT_EQ(host_frame_mod_host_requests()->disc_speed_divisor, c.divisor_after);
        EXPECT_EQ(host_frame_mod_host_requests()->disc_instant_rate, c.budget_after);
    }
    struct Load {
        uint32_t multiplier, release;
        int ok;
    } load[] = {{0, 60, 1}, {1024, 0, 1}, {4, 61, 0}, {1025, 6, 0}};
    for (const Load& c : load) EXPECT_EQ(psx_mod_set_load_acceleration(c.multiplier, c.release), c.ok);
    EXPECT_EQ(host_frame_mod_host_requests()->load_wall_multiplier, 1024);  // the last accepted one
    for (int v : {-1, 2}) EXPECT_EQ(psx_mod_set_auto_skip_fmv(v), 0) << v;
    EXPECT_EQ(psx_mod_set_auto_skip_fmv(1), 1);
    EXPECT_EQ(host_frame_fmv_skip_settings().auto_skip, 1);

    host_frame_mod_session_apply_requests();
    EXPECT_EQ(frame_pacing().turbo_loads_enabled, 1);
    EXPECT_EQ(frame_pacing().turbo_load_wall_multiplier, 1024);
    EXPECT_EQ(g_turbo_load_release_frames, 0);
}

// A notice start-up leaves (a selected mod that cannot apply) reaches the screen when the session
// starts, after whatever the launcher showed; none leaves the screen as it is.
TEST(ModHostHooks, TheStartNoticeGoesOnScreenAtSessionStart) {
    static uint32_t now = 5000;
    host_osd_reset();
    host_osd_set_clock([] { return now; });
    begin_mod_session(0);
    host_frame_mod_host_set_start_notice("Mod demo-caption not applied: no game.toml found");
    EXPECT_STREQ(host_osd_current_message(), "");  // not before the session starts
    host_frame_mod_session_apply_requests();
    EXPECT_STREQ(host_osd_current_message(), "Mod demo-caption not applied: no game.toml found");
    now += 9000;  // still there well after the window has opened
    EXPECT_STREQ(host_osd_current_message(), "Mod demo-caption not applied: no game.toml found");
    host_osd_reset();
    host_osd_set_clock([] { return now; });
    host_frame_mod_host_set_start_notice(nullptr);
    host_frame_mod_session_apply_requests();
    EXPECT_STREQ(host_osd_current_message(), "");
    host_osd_set_clock(nullptr);
    host_osd_reset();
}

TEST(ModHostHooks, SessionStartRestoresTheBaseline) {
    begin_mod_session(0);  // captures (or restores) the baseline
    const int vsync = g_video_settings.vsync, interp = frame_pacing().frame_interpolation, skip = host_frame_fmv_skip_settings().auto_skip;
    psx_mod_set_disc_speed(2, 0);
    psx_mod_set_load_acceleration(8, 3);
    g_video_settings.vsync = !vsync, frame_pacing_set_frame_interpolation(interp + 1), host_frame_fmv_skip_set_auto(!skip);
    frame_pacing_set_turbo_loads_enabled(1);
    begin_mod_session(0);
    EXPECT_EQ(g_video_settings.vsync, vsync);
    EXPECT_EQ(frame_pacing().frame_interpolation, interp);
    EXPECT_EQ(host_frame_fmv_skip_settings().auto_skip, skip);
    EXPECT_EQ(host_frame_mod_host_requests()->disc_speed_divisor, -1);
    EXPECT_EQ(host_frame_mod_host_requests()->load_wall_multiplier, -1);
    EXPECT_EQ(frame_pacing().turbo_loads_enabled, 0);
    EXPECT_EQ(g_turbo_load_release_frames, 6);
}

int s_hook_calls[2];
void hook_a() { s_hook_calls[0]++; }
void hook_b() { s_hook_calls[1] += s_hook_calls[0]; }  // runs after a: sees its count

TEST(ModHostHooks, FrameHooksRunInRegistrationOrder) {
    host_frame_mod_hooks_reset();
    s_hook_calls[0] = s_hook_calls[1] = 0;
    mod_register_frame_hook(nullptr);
    mod_register_frame_hook(hook_a);
    mod_register_frame_hook(hook_b);
    host_frame_mod_run_hooks();
    host_frame_mod_run_hooks();
    EXPECT_EQ(s_hook_calls[0], 2);
    EXPECT_EQ(s_hook_calls[1], 1 + 2);
    host_frame_mod_hooks_reset();
}

TEST(ModHostHooks, StackProfileKeepsTheNewest512) {
    stack_profile_reset();
    for (uint32_t i = 0; i < 600; i++) stack_profile_record(i * 128, i % 50);
    static char buf[64 * 1024];
    const size_t n = stack_profile_json(buf, sizeof buf);
    const std::string j(buf, n);
    EXPECT_NE(j.find("\"count\":512,"), std::string::npos) << j.substr(0, 120);
    EXPECT_NE(j.find("\"samples\":[{\"f\":11264,"), std::string::npos);  // sequence 88 is the oldest kept
    EXPECT_EQ(j.substr(j.size() - 2), "]}");
    EXPECT_NE(j.find("\"max_kb\":49,"), std::string::npos);
    // A small buffer stops early but still closes the list.
    char small[200];
    const size_t m = stack_profile_json(small, sizeof small);
    EXPECT_LT(m, sizeof small);
    EXPECT_EQ(std::string(small).substr(m - 2), "]}");
}

// Samples read the stack's use against bounds asked for once: a sample from 64 KiB deeper, after
// the first, reads that much more.
__attribute__((noinline)) void sample_deeper(uint32_t frame) {
    volatile char pad[64 * 1024];
    pad[0] = 1;
    stack_profile_sample(frame);
    pad[sizeof pad - 1] = pad[0];
}
uint32_t sampled_kb() {
    static char buf[4096];
    const std::string j(buf, stack_profile_json(buf, sizeof buf));
    const size_t at = j.find("\"kb\":");
    return at == std::string::npos ? 0u : uint32_t(std::stoul(j.substr(at + 5)));
}

TEST(ModHostHooks, StackSamplesMeasureFromTheThreadsTop) {
    stack_profile_reset();
    stack_profile_sample(128);
    const uint32_t shallow = sampled_kb();
    stack_profile_sample(129);  // off the stride: no sample
    EXPECT_EQ(sampled_kb(), shallow);
    sample_deeper(256);
    const uint32_t deep = sampled_kb();
    EXPECT_GT(shallow, 0u);
    EXPECT_GE(deep, shallow + 64);
    EXPECT_LT(deep, shallow + 80);  // the pad and the frames around it, not a wrong top
    stack_profile_reset();
}

}  // namespace

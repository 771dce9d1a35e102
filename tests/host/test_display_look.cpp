// The display look and the mod video setters: what each setter accepts and refuses (with the
// lines it prints), the look computed from the configured one and the plug-ins' requests, and the
// live applier's rule for a strength out of range. No window: the setters act on the session's
// variables and the renderers' stand-ins.
#include <gtest/gtest.h>

#include <string>

#include "host/video/video_settings_internal.h"
#include "host/video/frame_pacing.h"
#include "host/frame/host_overlay.h"
#include "host/frame/mod_host_hooks.h"
#include "host/startup/startup_game_defaults.h"
#include "host/video/display_look.h"
#include "host/video/video_startup.h"
#include "mods/host_enhancements.h"

namespace {

// Drives the mod video setters and the plug-in look requests against the session's process-wide
// variables, and compares return values, stored values and printed lines exactly. `said` runs one
// call with both output streams captured and hands the text back in a `Said`, so a test can check
// the answer and the message together. The fixture clears plug-in requests, start-up state and the
// mod session around each test, because the setters write shared state that would otherwise carry
// over. The later tests record requests first and then turn them into a look, through the pure
// computation, the session start or the live applier.
struct Said {
    std::string out, err;
};
// Runs `f` between the start and the end of both captures. GoogleTest allows one capture per
// stream at a time, so calls must not be nested. A failed EXPECT inside `f` prints to stdout as
// well, so its message would end up in `out`.
template <class F>
Said said(F&& f) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    Said s;
    s.out = testing::internal::GetCapturedStdout();
    s.err = testing::internal::GetCapturedStderr();
    return s;
}

// The same three resets run before and after each test. `begin_mod_session(0)` is what drops mod
// choices such as the bezel path and the blend mode; `psx_host_enh_reset` drops the recorded
// plug-in requests.
class DisplayLook : public ::testing::Test {
protected:
    void SetUp() override {
        video_startup_reset();
        begin_mod_session(0);
        psx_host_enh_reset();
        // Starts from 1 so that the interpolation test can show its setter clearing it to 0.
        g_video_settings.vsync = 1;
    }
    void TearDown() override {
        psx_host_enh_reset();
        video_startup_reset();
        begin_mod_session(0);
    }
};

TEST_F(DisplayLook, DisplayAspectsAreCheckedAndSaidAsTheyAreTaken) {
    // Accepted rows print to stdout and refused ones to stderr. The lower limit is a ratio and
    // includes 4:3 itself: 5:4 is 1.25, below 1.333, and is refused. The upper limit applies to
    // the single number, so 100:9 fails on its 100.
    const struct {
        uint32_t num, den;
        int ok;
        const char* line;
    } fixed[] = {
        {16, 9, 1, "ambertide: mod selected fixed display aspect 16:9\n"},
        {4, 3, 1, "ambertide: mod selected fixed display aspect 4:3\n"},
        {5, 4, 0, "ambertide: mod rejected invalid display aspect 5:4\n"},     // narrower than 4:3
        {100, 9, 0, "ambertide: mod rejected invalid display aspect 100:9\n"},  // above 99
    };
    for (const auto& c : fixed) {
        // Starts from 21:9 with the adaptive view on, which matches no row, so a refused call can
        // be seen to leave both the aspect and the view as they were.
        g_video_settings.aspect_num = 21, g_video_settings.aspect_den = 9, video_display_widescreen_set_adaptive_view(1);
        int ok = -1;
        const Said s = said([&] { ok = psx_mod_set_fixed_display_aspect(c.num, c.den); });
        EXPECT_EQ(ok, c.ok) << c.num << ":" << c.den;
        EXPECT_EQ(c.ok ? s.out : s.err, c.line);
        EXPECT_EQ(g_video_settings.aspect_num, c.ok ? int(c.num) : 21);
        EXPECT_EQ(video_display_widescreen().adaptive_view, c.ok ? 0 : 1) << "a fixed aspect ends the adaptive view";
    }
    // This stored aspect is the "initial 16:9" in the lines below. The adaptive setter's own
    // arguments name the upper limit, not the aspect to start with.
    g_video_settings.aspect_num = 16, g_video_settings.aspect_den = 9;
    // 0:0 is a valid request that lifts the upper limit, while a zero on one side alone, as in
    // 0:9, is refused.
    const struct {
        uint32_t num, den;
        int ok;
        const char* line;
    } adaptive[] = {
        {0, 0, 1, "ambertide: mod selected adaptive display aspect (initial 16:9, fit to window, no upper aspect limit)\n"},
        {21, 9, 1, "ambertide: mod selected adaptive display aspect (initial 16:9, range 4:3 through 21:9)\n"},
        {0, 9, 0, "ambertide: mod rejected invalid adaptive display aspect 0:9\n"},
    };
    for (const auto& c : adaptive) {
        // Turned off before each row, so a view that is on afterwards was switched on by this call
        // and a refused row must leave it off.
        video_display_widescreen_set_adaptive_view(0);
        int ok = -1;
        const Said s = said([&] { ok = psx_mod_set_adaptive_display_aspect(c.num, c.den); });
        EXPECT_EQ(ok, c.ok) << c.num << ":" << c.den;
        EXPECT_EQ(c.ok ? s.out : s.err, c.line);
        EXPECT_EQ(video_display_widescreen().adaptive_view, c.ok);
        // The limit is compared for accepted rows only; for 0:0 the stored maximum is 0.
        if (c.ok) {
            EXPECT_EQ(video_display_widescreen().adaptive_max_num, int(c.num));
        }
    }
}

TEST_F(DisplayLook, NativeVBlankRatesSetThePacingAndVsync) {
    // The period is 1000 / fps in milliseconds: 60 gives 16.6667 and 75 gives 13.3333. Rate 0
    // means uncapped and stores a period of 0. Vsync survives at 60 and is cleared at 75 and at 0.
    // The period column of a refused row is not used.
    const struct {
        uint32_t fps;
        int ok, vsync;
        double period;
        const char* line;
    } cases[] = {
        {60, 1, 1, 1000.0 / 60, "ambertide: mod selected native guest VBlank pacing at 60 FPS (16.6667 ms/frame)\n"},
        {59, 0, 1, 0, "ambertide: mod rejected invalid native VBlank rate 59 FPS\n"},
        {75, 1, 0, 1000.0 / 75, "ambertide: mod selected native guest VBlank pacing at 75 FPS (13.3333 ms/frame)\n"},
        {0, 1, 0, 0.0, "ambertide: mod selected uncapped native guest VBlank pacing\n"},
        {1001, 0, 1, 0, "ambertide: mod rejected invalid native VBlank rate 1001 FPS\n"},
    };
    for (const auto& c : cases) {
        g_video_settings.vsync = 1;
        // 20 ms is the period of no row, so a refused rate is recognised by both periods still
        // being 20.
        frame_pacing_set_frame_period_ms(20.0), frame_pacing_set_guest_frame_period_ms(20.0);
        int ok = -1;
        const Said s = said([&] { ok = psx_mod_set_native_vblank_rate(c.fps); });
        EXPECT_EQ(ok, c.ok) << c.fps;
        EXPECT_EQ(c.ok ? s.out : s.err, c.line);
        EXPECT_EQ(g_video_settings.vsync, c.vsync) << c.fps;
        EXPECT_DOUBLE_EQ(frame_pacing().frame_period_ms, c.ok ? c.period : 20.0) << c.fps;
        // The guest period must match the presentation period on accepted and refused rows alike;
        // a rate that changed just one of them would fail here.
        EXPECT_DOUBLE_EQ(frame_pacing().guest_frame_period_ms, frame_pacing().frame_period_ms);
    }
}

// The steps build on each other: the accepted values set here are what the new mod session further
// down has to clear.
TEST_F(DisplayLook, InterpolationBezelAndFilterSetters) {
    // Begins on renderer 0 so that the switch to 1 is visible. The refused 59 must not cause it;
    // the accepted 120 must.
    g_video_settings.renderer = 0;
    Said s = said([] { EXPECT_EQ(psx_mod_set_frame_interpolation(59), 0); });
    EXPECT_EQ(s.err, "ambertide: mod rejected invalid interpolated frame rate 59 FPS\n");
    EXPECT_EQ(g_video_settings.renderer, 0);
    s = said([] { EXPECT_EQ(psx_mod_set_frame_interpolation(120), 1); });
    EXPECT_EQ(s.out, "ambertide: mod selected presentation-only temporal blending at 120 presents/s; guest timing remains "
                     "stock (no motion vectors)\n");
    EXPECT_EQ(g_video_settings.renderer, 1) << "interpolation runs on OpenGL";
    EXPECT_EQ(g_video_settings.vsync, 0);
    EXPECT_EQ(frame_pacing().frame_interpolation_fps, 120);
    s = said([] { EXPECT_EQ(psx_mod_set_frame_interpolation_blend(2), 1); });
    EXPECT_EQ(s.out, "ambertide: frame-interpolation blend = hold (render passes supply in-between frames)\n");
    s = said([] { EXPECT_EQ(psx_mod_set_frame_interpolation_blend(3), 0); });
    EXPECT_EQ(s.err, "ambertide: mod rejected invalid frame-interpolation blend 3\n");
    // Still the 2 accepted earlier: the refused 3 was not stored.
    EXPECT_EQ(g_video_settings.frame_interpolation_blend, 2);
    s = said([] { EXPECT_EQ(psx_mod_set_frame_interpolation_source(1), 1); });
    EXPECT_EQ(s.out, "ambertide: frame-interpolation source = guest frame flips\n");
    s = said([] { EXPECT_EQ(psx_mod_set_bezel_artwork(""), 0); });
    EXPECT_EQ(s.err, "ambertide: mod rejected empty bezel artwork path\n");
    s = said([] { EXPECT_EQ(psx_mod_set_bezel_artwork("art/frame.png"), 1); });
    EXPECT_EQ(s.out, "ambertide: mod selected bezel artwork art/frame.png\n");
    EXPECT_STREQ(video_display_look_bezel_path(), "art/frame.png");
    begin_mod_session(0);  // the next session starts without them
    EXPECT_STREQ(video_display_look_bezel_path(), "");
    EXPECT_EQ(g_video_settings.frame_interpolation_blend, 0);
    EXPECT_EQ(g_video_settings.frame_interpolation_source, 0);

    // These codes lie just outside the range on either side, and the field reads -1 after both.
    // This runs before the valid 2 is set, so that -1 cannot be confused with a leftover choice.
    for (int f : {-1, 3}) {
        psx_mod_set_texture_filter(f);
        EXPECT_EQ(g_video_settings.mod_texfilter, -1) << f;
    }
    psx_mod_set_texture_filter(2);
    EXPECT_EQ(g_video_settings.mod_texfilter, 2);
    // Only the answers are checked here: size 2 is refused and size 1 is taken.
    EXPECT_EQ(psx_mod_set_widescreen_hud_size(2), 0);
    EXPECT_EQ(psx_mod_set_widescreen_hud_size(1), 1);
}

TEST_F(DisplayLook, ScanlineStrengthOutOfRangeKeepsTheStrengthNotTheSwitch) {
    psx_video_set_scanlines(1, 0.25f);
    float strength = 0;
    EXPECT_EQ(psx_video_get_scanlines(&strength), 1);
    EXPECT_FLOAT_EQ(strength, 0.25f);
    // The switch and the strength are handled separately: 1.5 is above full strength and is
    // dropped, yet the 0 still turns scanlines off. The getter then returns 0 together with the
    // earlier 0.25.
    psx_video_set_scanlines(0, 1.5f);
    EXPECT_EQ(psx_video_get_scanlines(&strength), 0);
    EXPECT_FLOAT_EQ(strength, 0.25f);
}

// The look from the configured one and the requests: -1 keeps the player's setting, a scanline
// request turns scanlines on with its strength, off without touching the strength.
TEST_F(DisplayLook, TheLookTakesWhatPlugInsAskAndKeepsTheRest) {
    // The configured strength is a whole percentage, while the computed look holds a fraction, so
    // 40 here becomes 0.40 in the expected rows.
    const PsxTitleLook title = {0, 1, 40, 1, 0, 1, 0};
    // A strength counts only when the same request turns scanlines on. With 80 asked for, a switch
    // of -1 or 0 leaves 0.40, and a switch of 1 gives 0.80.
    const struct {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*ask)();
        PsxHostLook want;
    } cases[] = {
        {"no request", [] {}, {0, 1, 0.40f, 1, 0, 1, 0}},
        {"scanlines kept", [] { psx_host_enh_request_crt(2, -1, 80); }, {2, 1, 0.40f, 1, 0, 1, 0}},
        {"scanlines on at 80 %", [] { psx_host_enh_request_crt(-1, 1, 80); }, {0, 1, 0.80f, 1, 0, 1, 0}},
        {"scanlines off", [] { psx_host_enh_request_crt(-1, 0, 80); }, {0, 0, 0.40f, 1, 0, 1, 0}},
        {"sharp, xbr, movie kept", [] { psx_host_enh_request_image(0, 3, -1); }, {0, 1, 0.40f, 0, 3, 1, 0}},
        {"enhanced audio", [] { psx_host_enh_request_audio(); }, {0, 1, 0.40f, 1, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        // Requests add up until they are reset, so without this a row would also see what the rows
        // before it asked for.
        psx_host_enh_reset();
        c.ask();
        PsxHostEnhRequests r{};
        psx_host_enh_requests(&r);
        const PsxHostLook l = video_display_look_compute(&title, &r);
        EXPECT_EQ(l.screen_kind, c.want.screen_kind) << c.name;
        EXPECT_EQ(l.scanlines, c.want.scanlines) << c.name;
        EXPECT_FLOAT_EQ(l.scanline_strength, c.want.scanline_strength) << c.name;
        EXPECT_EQ(l.image_filtering, c.want.image_filtering) << c.name;
        EXPECT_EQ(l.texture_filter, c.want.texture_filter) << c.name;
        EXPECT_EQ(l.movie_filter, c.want.movie_filter) << c.name;
        EXPECT_EQ(l.enhanced_audio, c.want.enhanced_audio) << c.name;
    }
}

// At session start the look lands in the session's variables with one line naming the requests;
// live, a strength above 100 % keeps the current one and the mod's texture filter stays.
TEST_F(DisplayLook, SessionLookAndTheLiveApplier) {
    g_video_settings.scanlines = 0, g_video_settings.scanline_strength = 0.5f, g_video_settings.texfilter = 1, g_video_settings.aa = 1;
    video_display_look_take_title();
    Said s = said([] { session_host_look(); });
    EXPECT_EQ(s.out, "") << "no request, nothing said";
    // Two separate requests are reported in one line, joined by a space, with the CRT filter named
    // first.
    psx_host_enh_request_crt(1, 1, 70);
    psx_host_enh_request_audio();
    s = said([] { session_host_look(); });
    EXPECT_EQ(s.out, "ambertide: host enhancements: CRT Filter Enhanced Audio\n");
    // A resolution request is named with its row's label; a code no row has, with "?".
    for (const auto& [code, line] : {std::pair<int32_t, const char*>{-102, "2x"}, {1080, "1080p"}, {-1, "Match display"},
                                     {77, "?"}}) {
        // Drops the CRT and audio requests made above, or their names would appear in the line as
        // well.
        psx_host_enh_reset();
        psx_host_enh_request_resolution(code);
        s = said([] { session_host_look(); });
        EXPECT_EQ(s.out, std::string("ambertide: host enhancements: Internal Resolution ") + line + "\n") << code;
    }
    // The loop's resets removed these requests, so they are made again before the stored values
    // are checked. The 70 percent asked for arrives as 0.70.
    psx_host_enh_reset();
    psx_host_enh_request_crt(1, 1, 70);
    psx_host_enh_request_audio();
    session_host_look();
    EXPECT_EQ(g_video_settings.screen, 1);
    EXPECT_EQ(g_video_settings.scanlines, 1);
    EXPECT_FLOAT_EQ(g_video_settings.scanline_strength, 0.70f);
    EXPECT_EQ(g_video_settings.audio_spu_hq, 1);

    psx_host_enh_set_live_applier(host_look_apply_live);
    // The new request has no audio part, yet the audio flag checked below must stay 1.
    psx_host_enh_reset();
    psx_host_enh_request_crt(-1, 1, 150);  // a strength no plug-in may ask: the current one stays
    EXPECT_EQ(psx_host_enh_apply_live(), 1);
    EXPECT_EQ(g_video_settings.scanlines, 1);
    EXPECT_FLOAT_EQ(g_video_settings.scanline_strength, 0.70f);
    EXPECT_EQ(g_video_settings.audio_spu_hq, 1) << "enhanced audio is not changed live";
    // Removes the applier so that it is not left registered for other tests. Without one, applying
    // live returns 0 instead of 1.
    psx_host_enh_set_live_applier(nullptr);
    EXPECT_EQ(psx_host_enh_apply_live(), 0);
}

}  // namespace

// Launcher settings operations: cycles with their wrap and "other" values, gates, labels, the
// aspect cycle's offers, the renderer choice's agreement with the id list, and the walk that
// sizes a cycle control.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/model/launcher_launch.h"
#include "launcher/model/launcher_settings.h"

namespace {

// Exercises the launcher model's settings operations and labels on a mostly zeroed game record and
// a fresh model. A test typically sets offers in the record, calls init, writes a starting value
// straight into the model's settings, runs an operation and looks at the settings or a label. The
// model goes on reading the record after init: one test withdraws an offer later and expects the
// next call to notice, so the fixture must live as long as its model is used. The last test
// compares the whole settings record byte for byte.
struct Fixture {
    VantorLauncherCGameInfo game;
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    Fixture() {
        std::memset(&game, 0, sizeof game);
        game.system_name = "PLAYSTATION";
        game.vsync_offered = game.rewind_offered = game.offers_renderer = 1;
        game.offers_record_replay = 1;
    }
    LauncherModel* init() {
        launcher_model_init(m.get(), nullptr, &game, nullptr);
        return m.get();
    }
};

TEST(LauncherSettings, CyclesWrapAndSendOtherValuesHome) {
    Fixture f;
    LauncherModel* m = f.init();
    VantorLauncherCSettings& s = m->settings;
    // `field` points into the model's own settings, so a row writes the very value its step reads.
    // The lambdas drop the new value that steps such as the dead zone's return.
    struct Case {
        const char* what;
        int32_t* field;
        void (*step)(LauncherModel*);
        int from, to;
    } cases[] = {
        {"scale 6", &s.scale, launcher_model_cycle_scale, 6, 1},
        {"rate 48000", &s.audio_freq, [](LauncherModel* x) { launcher_model_cycle_freq(x); }, 48000, 32040},
        {"rate 32040", &s.audio_freq, [](LauncherModel* x) { launcher_model_cycle_freq(x); }, 32040, 32000},
        {"rate 22050", &s.audio_freq, [](LauncherModel* x) { launcher_model_cycle_freq(x); }, 22050, 32000},
        {"supersample 0", &s.supersample, launcher_model_cycle_supersampling, 0, 2},
        {"supersample 4", &s.supersample, launcher_model_cycle_supersampling, 4, 1},
        {"vsync 3 (psx)", &s.vsync, launcher_model_cycle_vsync, 3, 4},
        {"vsync 4", &s.vsync, launcher_model_cycle_vsync, 4, 1},
        {"deadzone 47", &s.deadzone[0], [](LauncherModel* x) { launcher_model_cycle_deadzone_pct(x); }, 47, 50},
        {"deadzone 50", &s.deadzone[0], [](LauncherModel* x) { launcher_model_cycle_deadzone_pct(x); }, 50, 0},
        {"interval 15", &s.rewind_interval, launcher_model_cycle_rewind_interval, 15, 30},
        {"depth 7", &s.rewind_depth, launcher_model_cycle_rewind_depth, 7, 100},
        {"width 1000", &s.window_width, [](LauncherModel* x) { launcher_model_cycle_window_size(x); }, 1000, 1280},
        {"fullscreen -1", &s.fullscreen, launcher_model_cycle_fullscreen, -1, 1},
    };
    // The rows share one model and nothing is reset between them. The fullscreen row has to follow
    // the scale row: it leaves fullscreen at 1, where a scale step does nothing, and 6 would then
    // stay 6 instead of wrapping to 1.
    for (const Case& c : cases) {
        *c.field = c.from;
        c.step(m);
        EXPECT_EQ(*c.field, c.to) << c.what;
    }
    EXPECT_EQ(s.deadzone[1], 0);  // seats 1 and 2 move together
    s.fullscreen = 1;
    // With fullscreen at 1 both ways of changing the scale are shut, so the 3 must survive a step
    // and a request for 5.
    s.scale = 3;
    launcher_model_cycle_scale(m);
    launcher_model_set_scale(m, 5);
    EXPECT_EQ(s.scale, 3);
    for (int v : {0, 5, 4}) launcher_model_set_vsync(m, v);
    EXPECT_EQ(s.vsync, 4);
}

TEST(LauncherSettings, Labels) {
    Fixture f;
    LauncherModel* m = f.init();
    VantorLauncherCSettings& s = m->settings;
    // A scale below 1 is shown as 1x, while 12 is shown as it is: the label doesn't apply the
    // limit of 6 that the setter has.
    for (const auto& [scale, label] : {std::pair{0, "1x"}, {-3, "1x"}, {1, "1x"}, {6, "6x"}, {12, "12x"}}) {
        s.scale = scale;
        EXPECT_STREQ(launcher_model_scale_label(m), label) << scale;
    }
    s.supersample = 1;
    EXPECT_STREQ(launcher_model_supersampling_label(m), "1x");
    s.supersample = 9;
    EXPECT_STREQ(launcher_model_supersampling_label(m), "4x");
    s.rewind_interval = 15;
    EXPECT_STREQ(launcher_model_rewind_interval_label(m), "15");
    // A value off the list is labelled as a fixed stop, 15 for the interval and 50 for the depth.
    // The depth cycle agrees: 7 counts as 50 and steps to 100.
    s.rewind_interval = 7;
    EXPECT_STREQ(launcher_model_rewind_interval_label(m), "15");
    s.rewind_depth = 0;
    EXPECT_STREQ(launcher_model_rewind_depth_label(m), "50");
    // The height follows from the width and the aspect: aspect 1 is 16:9, so 1280 * 9 / 16 gives
    // 720.
    s.window_width = 1280;
    s.display_aspect = 1;
    EXPECT_STREQ(launcher_model_window_size_label(m), "1280 × 720");
    s.vsync = 4;
    EXPECT_STREQ(launcher_model_vsync_label(m), "VRR");
    EXPECT_STREQ(launcher_model_fullscreen_label(nullptr), "Off");
}

TEST(LauncherSettings, AspectCycleFollowsTheOffers) {
    Fixture f;
    // The choices are a bit mask in which bit n offers aspect n. A 4 sets only bit 2, so a step
    // from 0 skips 1 and lands on 2, and the next one wraps to 0; 6 would offer both 1 and 2.
    f.game.aspect_choices = 4;  // only 21:9 besides 4:3
    LauncherModel* m = f.init();
    launcher_model_cycle_aspect(m);
    EXPECT_EQ(m->settings.display_aspect, 2);
    launcher_model_cycle_aspect(m);
    EXPECT_EQ(m->settings.display_aspect, 0);
    // With the adaptive view offered and on in fullscreen, the aspect has to hold. A step from 0
    // gave 2 above, so a 0 here means the call left it alone.
    f.game.offers_adaptive_view = 1;
    m->settings.adaptive_view = 1;
    m->settings.fullscreen = 1;
    launcher_model_cycle_aspect(m);
    EXPECT_EQ(m->settings.display_aspect, 0);
}

// The view-mode control walks the offered states in order and never lands on one not offered.
TEST(LauncherSettings, ViewModeStepsThroughWhatIsOffered) {
    // Each list of labels ends on its first label again, so a row proves the wrap as well as the
    // order.
    struct Case {
        const char* what;
        int aspect_choices, widescreen, adaptive;
        std::vector<std::string> labels;  // from the start, one per press
    };
    const Case cases[] = {
        {"all three fixed", 0, 1, 1, {"Native", "16:9 fixed", "Adaptive", "Native"}},
        {"no adaptive", 0, 1, 0, {"Native", "16:9 fixed", "Native"}},
        {"nothing offered", 0, 0, 0, {"Native", "Native"}},
        {"21:9 then adaptive", 4, 0, 1, {"4:3 (Native)", "21:9 (Ultrawide)", "Adaptive", "4:3 (Native)"}},
        {"both aspects", 6, 0, 0, {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)", "4:3 (Native)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.game.aspect_choices = c.aspect_choices;
        f.game.offers_widescreen_toggle = c.widescreen;
        f.game.offers_adaptive_view = c.adaptive;
        LauncherModel* m = f.init();
        // One visible mode is spread over three fields: display aspect, widescreen flag and
        // adaptive flag. All three go to 0 so that the walk starts at the native view whatever
        // init chose.
        m->settings.widescreen = m->settings.adaptive_view = m->settings.display_aspect = 0;
        std::vector<std::string> seen;
        // The label is read before the press in the loop's increment, so the starting state is
        // recorded too. With 21:9 and the adaptive view offered, the presses go from 4:3 to 21:9,
        // to Adaptive and back to 4:3.
        for (size_t i = 0; i < c.labels.size(); ++i, launcher_model_cycle_view_mode(m))
            seen.push_back(launcher_model_view_mode_label(m));
        EXPECT_EQ(seen, c.labels);
    }
    // With the game's own aspect list, its labels come first, then the adaptive view.
    Fixture f;
    static const char* const aspects[] = {"Original", "Stretched"};
    f.game.aspect_labels = aspects;
    f.game.aspect_label_count = 2;
    f.game.offers_adaptive_view = 1;
    LauncherModel* m = f.init();
    m->settings.display_aspect = m->settings.adaptive_view = 0;
    std::vector<std::string> seen;
    for (int i = 0; i < 4; ++i, launcher_model_cycle_view_mode(m)) seen.push_back(launcher_model_view_mode_label(m));
    EXPECT_EQ(seen, (std::vector<std::string>{"Original", "Stretched", "Adaptive", "Original"}));
}

TEST(LauncherSettings, ScreenModelCellsAndInternalResolutionStayInTheirLists) {
    Fixture f;
    // Labels and values are parallel lists, so both need internal_resolution_count entries in the
    // same order. They are static because the game record holds only pointers to them.
    static const char* const ires_labels[] = {"Game default", "2x", "4x"};
    static const int32_t ires_values[] = {0, 2, 4};
    f.game.offers_screen_kind = 1;
    f.game.offers_internal_resolution = 1;
    f.game.internal_resolution_labels = ires_labels;
    f.game.internal_resolution_values = ires_values;
    f.game.internal_resolution_count = 3;
    f.game.internal_resolution_note = "Applies when the game starts.";
    f.game.renderer_note = "OpenGL is fastest.";
    LauncherModel* m = f.init();
    launcher_model_set_screen_kind(m, 9);
    EXPECT_EQ(m->settings.screen_kind, 3);
    EXPECT_STREQ(launcher_model_screen_kind_name(m, -1), "Raw");
    EXPECT_STREQ(launcher_model_screen_kind_name(m, 2), "Composite");

    // The psx profile has no widescreen cells: nothing changes and 0 says so.
    m->settings.ws_cells = 0;
    EXPECT_EQ(launcher_model_ws_cells_delta(m, 3), 0);
    EXPECT_STREQ(launcher_model_ws_cells_label(m), "8 cells");
    // The gate sits in the system profile, which the model only points to. Swapping in a changed
    // copy leaves the original as it was; the copy must stay alive while the model uses it.
    LauncherSystemProfile cells = *m->profile;
    cells.offers_ws_cells = 1;
    m->profile = &cells;
    // The stored 0 counts as 8, so adding 3 gives 11. From there 40 more would be 51 and is held
    // at 16, and 40 less would be -24 and is held at 1.
    EXPECT_EQ(launcher_model_ws_cells_delta(m, 3), 11);
    EXPECT_EQ(launcher_model_ws_cells_delta(m, 40), 16);
    EXPECT_EQ(launcher_model_ws_cells_delta(m, -40), 1);
    EXPECT_STREQ(launcher_model_ws_cells_label(m), "1 cells");

    EXPECT_TRUE(launcher_model_internal_resolution_offered(m));
    m->settings.internal_resolution = 3;  // not in the list
    // The lookups report a value outside the list as index -1 and an empty label; the apply step
    // is what brings it back to 0.
    EXPECT_EQ(launcher_model_internal_resolution_index(m), -1);
    EXPECT_STREQ(launcher_model_internal_resolution_label(m), "");
    launcher_model_apply_internal_resolution_settings(m);
    EXPECT_EQ(m->settings.internal_resolution, 0);
    // The argument is a position in the list, not a value: position 2 holds 4. Taken as a value, 2
    // would have shown 2x.
    launcher_model_set_internal_resolution(m, 2);
    EXPECT_STREQ(launcher_model_internal_resolution_label(m), "4x");
    EXPECT_STREQ(launcher_model_internal_resolution_note(m), "Applies when the game starts.");
    EXPECT_STREQ(launcher_model_renderer_note(m), "OpenGL is fastest.");
    // The offer is read from the live record, so withdrawing it works without another init. The
    // note text is still set there, but its getter gives null once the offer is gone.
    f.game.offers_internal_resolution = 0;
    EXPECT_FALSE(launcher_model_internal_resolution_offered(m));
    EXPECT_EQ(launcher_model_internal_resolution_note(m), nullptr);
}

TEST(LauncherSettings, RendererChoiceAgreesWithTheIdList) {
    Fixture f;
    static const char* const ids[] = {"software", "opengl", "vulkan"};
    static const char* const labels[] = {"Software", "OpenGL (Recommended)", ""};
    f.game.renderer_ids = ids;
    f.game.renderer_labels = labels;
    f.game.renderer_count = 3;
    f.game.offers_shader = 1;
    VantorLauncherCSettings s{};
    // The saved id and index disagree: 2 is a valid position, but the id is not in the list. The
    // id decides, so init goes to position 0 and not to vulkan.
    std::snprintf(s.renderer_id, sizeof s.renderer_id, "%s", "metal");
    s.renderer_index = 2;
    launcher_model_init(f.m.get(), &s, &f.game, nullptr);
    LauncherModel* m = f.m.get();
    EXPECT_EQ(m->settings.renderer_index, 0);  // an unknown id falls back to the first
    EXPECT_STREQ(launcher_model_renderer_id(m), "software");
    launcher_model_set_renderer_id(m, "vulkan");
    EXPECT_EQ(m->settings.renderer_index, 2);
    EXPECT_STREQ(launcher_model_renderer_label(m), "vulkan");  // an empty label shows the id
    // Vulkan is last in the list, so the toggle wraps to position 0. It must write index and id
    // together, or they would name different renderers.
    launcher_model_toggle_renderer(m);
    EXPECT_STREQ(m->settings.renderer_id, "software");
    // Choosing a shader changes more than the path: the renderer moves from software to opengl,
    // index and id alike, and output_method becomes 2.
    launcher_model_set_shader_path(m, "crt.slangp");
    EXPECT_EQ(m->settings.renderer_index, 1);
    EXPECT_STREQ(m->settings.renderer_id, "opengl");
    EXPECT_EQ(m->settings.output_method, 2);
}

TEST(LauncherSettings, RecordReplayAndTheCycleLabelWalk) {
    Fixture f;
    LauncherModel* m = f.init();
    LauncherStartEntry e{};
    e.kind = 2;
    e.slot = -1;
    std::snprintf(e.path, sizeof e.path, "%s", "run.rpl");
    launcher_model_set_start_entries(m, &e, 1, nullptr);
    launcher_model_select_start(m, 0);
    EXPECT_EQ(launcher_model_start_selected(m), 0);
    launcher_model_toggle_record_replay(m);
    EXPECT_EQ(launcher_model_start_selected(m), -1);

    std::vector<std::string> seen;
    // Without captures the lambda converts to a plain function pointer, and the vector travels
    // through `user`. Each text is copied into a string at once, so the pointer needn't stay valid
    // after the call.
    auto visit = [](const char* t, void* user, int) { static_cast<std::vector<std::string>*>(user)->push_back(t); };
    m->settings.interp_fps = 0;
    // The walk starts at the current value and gives one label per stop until the cycle closes.
    // Because 240 steps to 0, a start at 0 puts "Display refresh" first and "240 fps" last of the
    // six.
    EXPECT_EQ(launcher_model_each_cycle_label(m, launcher_model_cycle_interp_fps, launcher_model_interp_fps_label, visit, &seen), 6);
    EXPECT_EQ(seen.front(), "Display refresh");
    EXPECT_EQ(seen.back(), "240 fps");
    EXPECT_EQ(m->settings.interp_fps, 0);  // the walk never touches the model
    EXPECT_EQ(launcher_model_each_cycle_label(m, nullptr, launcher_model_interp_fps_label, visit, &seen), 0);
}

// Every operation against the whole record: the fields it writes (anything else that moved is a
// fault), its wrap and limits, and, for a gated one, that without its offer nothing moves.
TEST(LauncherSettings, EachOperationWritesOnlyItsFieldsInsideItsLimits) {
    using S = VantorLauncherCSettings;
    using Game = VantorLauncherCGameInfo;
    // A row runs `offer` on the game record, `before` on cleared settings and then `op`. An empty
    // `after` states that nothing may change, as for a scale request of 4 in fullscreen.
    struct Case {
        const char* what;
        void (*offer)(Game&);  // null: the operation has no gate
        void (*before)(S&);
        void (*op)(LauncherModel*);
        void (*after)(S&);  // applied to a copy of `before`: the whole expected record
        // The linear filter row needs this: without the sharp offer its toggle still turns the
        // filter on, but leaves sharp_fractional at 1 where the offered run clears it.
        void (*unoffered)(S&) = nullptr;  // what it still writes without its offer (null: nothing)
    };
    // Values outside the list are treated in different ways. Setters clamp, as scale 9 to 6 and
    // run-ahead 7 to 4, or ignore, as vsync 5. Cycles send them to a fixed stop: antialias 3 goes
    // to 0, interpolation 100 to 90. A vsync of 0 counts as 1 and so steps to 2. The dead zone
    // step starts from the first seat and writes both: 47 and 20 become 50 and 50.
    const Case cases[] = {
        {"set scale above 6", nullptr, [](S& s) { s.scale = 2; }, [](LauncherModel* m) { launcher_model_set_scale(m, 9); },
         [](S& s) { s.scale = 6; }},
        {"set scale in fullscreen", nullptr, [](S& s) { s.scale = 2, s.fullscreen = 1; },
         [](LauncherModel* m) { launcher_model_set_scale(m, 4); }, [](S&) {}},
        {"set fullscreen above 2", nullptr, [](S&) {}, [](LauncherModel* m) { launcher_model_set_fullscreen(m, 5); },
         [](S& s) { s.fullscreen = 2; }},
        {"set run-ahead above 4", [](Game& g) { g.offers_run_ahead = 1; }, [](S&) {},
         [](LauncherModel* m) { launcher_model_set_run_ahead(m, 7); }, [](S& s) { s.run_ahead = 4; }},
        {"set vsync 3", [](Game& g) { g.vsync_offered = 1; }, [](S& s) { s.vsync = 1; },
         [](LauncherModel* m) { launcher_model_set_vsync(m, 3); }, [](S& s) { s.vsync = 3; }},
        {"set vsync 5 ignored", [](Game& g) { g.vsync_offered = 1; }, [](S& s) { s.vsync = 1; }, [](LauncherModel* m) { launcher_model_set_vsync(m, 5); },
         [](S&) {}},
        {"scanline strength below 1", [](Game& g) { g.offers_scanlines = 1; }, [](S& s) { s.scanline_strength = 40; },
         [](LauncherModel* m) { launcher_model_set_scanline_strength_pct(m, 0); }, [](S& s) { s.scanline_strength = 1; }},
        {"volume up past 100", nullptr, [](S& s) { s.volume = 90; }, [](LauncherModel* m) { launcher_model_volume_delta(m, 30); },
         [](S& s) { s.volume = 100; }},
        {"volume down past 0", nullptr, [](S& s) { s.volume = 10; }, [](LauncherModel* m) { launcher_model_volume_delta(m, -30); },
         [](S& s) { s.volume = 0; }},
        {"linear filter on clears sharp", [](Game& g) { g.offers_sharp_fractional = 1; }, [](S& s) { s.sharp_fractional = 1; },
         launcher_model_toggle_filter, [](S& s) { s.linear_filter = 1, s.sharp_fractional = 0; },
         [](S& s) { s.linear_filter = 1; }},
        {"frame blend", [](Game& g) { g.offers_frame_blend = 1; }, [](S&) {}, launcher_model_toggle_frame_blend,
         [](S& s) { s.frame_blend = 1; }},
        {"affine filter", [](Game& g) { g.offers_affine_filter = 1; }, [](S&) {}, launcher_model_toggle_affine_filter,
         [](S& s) { s.affine_filter = 1; }},
        {"widescreen 5 counts as on", [](Game& g) { g.offers_widescreen_toggle = 1; }, [](S& s) { s.widescreen = 5; },
         launcher_model_toggle_widescreen, [](S& s) { s.widescreen = 0; }},
        {"adaptive view", [](Game& g) { g.offers_adaptive_view = 1; }, [](S&) {}, launcher_model_toggle_adaptive_view,
         [](S& s) { s.adaptive_view = 1; }},
        {"scanlines on with no strength", [](Game& g) { g.offers_scanlines = 1; }, [](S&) {}, launcher_model_toggle_scanlines,
         [](S& s) { s.scanlines = 1, s.scanline_strength = 50; }},
        {"frame interpolation", nullptr, [](S& s) { s.frame_interp = 1; },
         [](LauncherModel* m) { EXPECT_EQ(launcher_model_toggle_frame_interp(m), 0); }, [](S& s) { s.frame_interp = 0; }},
        {"sound unit", nullptr, [](S&) {}, launcher_model_toggle_spu_hq, [](S& s) { s.spu_hq = 1; }},
        {"rewind", [](Game& g) { g.rewind_offered = 1; }, [](S&) {}, launcher_model_toggle_rewind_enabled,
         [](S& s) { s.rewind_enabled = 1; }},
        {"skip movies", nullptr, [](S&) {}, [](LauncherModel* m) { EXPECT_EQ(launcher_model_toggle_skip_fmv(m), 1); },
         [](S& s) { s.skip_fmv = 1; }},
        {"turbo loads", nullptr, [](S&) {}, [](LauncherModel* m) { EXPECT_EQ(launcher_model_toggle_turbo_loads(m), 1); },
         [](S& s) { s.turbo_loads = 1; }},
        {"fullscreen toggle from exclusive", nullptr, [](S& s) { s.fullscreen = 2; },
         [](LauncherModel* m) { EXPECT_EQ(launcher_model_toggle_fullscreen(m), 0); }, [](S& s) { s.fullscreen = 0; }},
        {"vsync toggle from adaptive", [](Game& g) { g.vsync_offered = 1; }, [](S& s) { s.vsync = 3; },
         launcher_model_toggle_vsync, [](S& s) { s.vsync = 2; }},
        {"renderer toggle without lists", nullptr, [](S& s) { s.renderer_index = 1; }, launcher_model_toggle_renderer,
         [](S& s) { s.renderer_index = 0; }},
        {"texture filter without a list", nullptr, [](S&) {}, launcher_model_toggle_texture_filter,
         [](S& s) { s.texture_filter = 1; }},
        {"scale 6 wraps", nullptr, [](S& s) { s.scale = 6; }, launcher_model_cycle_scale, [](S& s) { s.scale = 1; }},
        {"scale 0 goes to 1", nullptr, [](S&) {}, launcher_model_cycle_scale, [](S& s) { s.scale = 1; }},
        {"scale in fullscreen", nullptr, [](S& s) { s.scale = 3, s.fullscreen = 2; }, launcher_model_cycle_scale, [](S&) {}},
        {"fullscreen 2 wraps", nullptr, [](S& s) { s.fullscreen = 2; }, launcher_model_cycle_fullscreen,
         [](S& s) { s.fullscreen = 0; }},
        {"fullscreen 7 goes to 0", nullptr, [](S& s) { s.fullscreen = 7; }, launcher_model_cycle_fullscreen,
         [](S& s) { s.fullscreen = 0; }},
        {"scaling filter linear to sharp", [](Game& g) { g.offers_sharp_fractional = 1; }, [](S& s) { s.linear_filter = 1; },
         launcher_model_cycle_scaling_filter, [](S& s) { s.linear_filter = 0, s.sharp_fractional = 1; }},
        {"scaling filter sharp to nearest", [](Game& g) { g.offers_sharp_fractional = 1; },
         [](S& s) { s.sharp_fractional = 1; }, launcher_model_cycle_scaling_filter, [](S& s) { s.sharp_fractional = 0; }},
        {"window 1920 wraps", nullptr, [](S& s) { s.window_width = 1920; },
         [](LauncherModel* m) { EXPECT_EQ(launcher_model_cycle_window_size(m), 960); }, [](S& s) { s.window_width = 960; }},
        {"antialias 3 goes to 0", nullptr, [](S& s) { s.antialias = 3; }, launcher_model_cycle_aa,
         [](S& s) { s.antialias = 0; }},
        {"antialias 4 to 8", nullptr, [](S& s) { s.antialias = 4; }, launcher_model_cycle_aa, [](S& s) { s.antialias = 8; }},
        {"movie filter 4 wraps", [](Game& g) { g.offers_fmv_filter = 1; }, [](S& s) { s.fmv_filter = 4; },
         launcher_model_cycle_fmv_filter, [](S& s) { s.fmv_filter = 1; }},
        {"interpolation 240 wraps", nullptr, [](S& s) { s.interp_fps = 240; }, launcher_model_cycle_interp_fps,
         [](S& s) { s.interp_fps = 0; }},
        {"interpolation 100 goes to 90", nullptr, [](S& s) { s.interp_fps = 100; }, launcher_model_cycle_interp_fps,
         [](S& s) { s.interp_fps = 90; }},
        {"rewind depth 200 wraps", [](Game& g) { g.rewind_offered = 1; }, [](S& s) { s.rewind_depth = 200; },
         launcher_model_cycle_rewind_depth, [](S& s) { s.rewind_depth = 50; }},
        {"rewind interval 30 wraps", [](Game& g) { g.rewind_offered = 1; }, [](S& s) { s.rewind_interval = 30; },
         launcher_model_cycle_rewind_interval, [](S& s) { s.rewind_interval = 1; }},
        {"vsync 0 counts as 1", [](Game& g) { g.vsync_offered = 1; }, [](S&) {}, launcher_model_cycle_vsync,
         [](S& s) { s.vsync = 2; }},
        {"deadzone moves both seats", nullptr, [](S& s) { s.deadzone[0] = 47, s.deadzone[1] = 20; },
         [](LauncherModel* m) { EXPECT_EQ(launcher_model_cycle_deadzone_pct(m), 50); },
         [](S& s) { s.deadzone[0] = s.deadzone[1] = 50; }},
        {"screen model clamped", [](Game& g) { g.offers_screen_kind = 1; }, [](S&) {},
         [](LauncherModel* m) { launcher_model_set_screen_kind(m, 9); }, [](S& s) { s.screen_kind = 3; }},
        {"language wraps", [](Game& g) { g.language_count = 3; }, [](S& s) { s.language = 2; }, launcher_model_cycle_language,
         [](S& s) { s.language = 0; }},
        {"aspect 21:9 wraps", [](Game& g) { g.aspect_choices = 6; }, [](S& s) { s.display_aspect = 2; },
         launcher_model_cycle_aspect, [](S& s) { s.display_aspect = 0; }},
        {"view mode to fixed 16:9", [](Game& g) { g.offers_widescreen_toggle = 1; }, [](S&) {},
         launcher_model_cycle_view_mode, [](S& s) { s.widescreen = 1; }},
    };
    for (const Case& c : cases) {
        for (const bool offered : {true, false}) {
            if (!offered && !c.offer) continue;
            SCOPED_TRACE(std::string(c.what) + (offered ? "" : " (not offered)"));
            Fixture f;
            // The fixture's own offers, such as vsync and rewind, have to go, or the pass without
            // an offer would find those gates open. This also wipes the system name, so it is set
            // again before init.
            std::memset(&f.game, 0, sizeof f.game);
            f.game.system_name = "PLAYSTATION";
            if (offered && c.offer) c.offer(f.game);
            LauncherModel* m = f.init();
            S& s = m->settings;
            // Clearing after init removes the defaults it wrote, so a row names only the fields
            // that start at something other than 0. Padding bytes get a known value too.
            std::memset(&s, 0, sizeof s);
            c.before(s);
            S want;
            // A byte copy rather than an assignment, because assignment need not carry padding
            // over and the comparison below looks at padding as well.
            std::memcpy(&want, &s, sizeof want);
            if (offered)
                c.after(want);
            else if (c.unoffered)
                c.unoffered(want);
            c.op(m);
            const auto* a = reinterpret_cast<const unsigned char*>(&want);
            const auto* b = reinterpret_cast<const unsigned char*>(&s);
            // Comparing bytes catches a write to a field that the row doesn't mention. If all
            // bytes match, `first` ends at the record's size; otherwise it is the offset of the
            // first difference, which the struct's layout turns into a field.
            size_t first = 0;
            while (first < sizeof s && a[first] == b[first]) ++first;
            EXPECT_EQ(first, sizeof s) << "first differing byte of the record";
        }
    }
}

}  // namespace

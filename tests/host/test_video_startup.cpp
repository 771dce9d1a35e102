// Start-up video configuration without a window: each PSX_ video switch and what it sets (the
// session variable, and the GPU core's state where the switch reaches it), the messages of bad
// values, the PGXP arming with its write-back, and the geometry and widescreen summary lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "host/video/video_settings_internal.h"
#include "config/runtime_config.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_render.h"
#include "host/frame/host_overlay.h"
#include "host/video/present_sdl.h"
#include "host/startup/startup_game_defaults.h"
#include "host/video/video_resolution.h"
#include "host/video/video_startup.h"
#include "render_gl/gpu_gl_renderer.h"
#include "config/runtime_paths.h"

namespace {

// Drives the start-up video configuration through the process environment and the shared
// g_video_settings, then checks the resulting settings, renderer state and printed text. Tests
// prepare their input after SetUp has reset everything, call configure() to run the code and
// collect both output streams, and compare afterwards. Tests built on a table of cases call
// TearDown and SetUp by hand for each row, because settings, environment and GPU state are global
// to the process and would otherwise carry over from one row to the next.
const char* const kSwitches[] = {
    "PSX_INTERNAL_RESOLUTION", "PSX_SUPERSAMPLE", "PSX_AA_MODE", "PSX_DYNRES", "PSX_DYNRES_MIN",
    "PSX_TEXTURE_FILTER", "PSX_PGXP_DEPTH", "PSX_PGXP_COLOR", "PSX_PGXP_SEAM", "PSX_FMV_CHROMA",
    "PSX_FMV_CROP", "PSX_TEXTURE_LOD", "PSX_ANISO", "PSX_ACCURATE_BLENDING", "PSX_DITHERING",
    "PSX_PGXP_DEPTH_THRESHOLD", "PSX_GL_TEXWIN_BATCH", "PSX_RENDER_THREAD", "PSX_PRESENT_THREAD",
    "PSX_PRESENT_THREAD_SLOTS", "PSX_FRAME_GEN", "PSX_FRAME_GEN_METHOD", "PSX_RENDER_THREAD_FRAMES",
    "PSX_SCANLINES", "PSX_SCANLINE_STRENGTH", "PSX_GEOMETRY_CORRECTION", "PSX_PERSPECTIVE_TEXTURING",
    "PSX_PGXP_CPU_MODE", "PSX_PGXP_CULLING", "PSX_LOW_LATENCY_INPUT", "PSX_VSYNC", "PSX_SMOOTH_60FPS",
    "PSX_FRAME_INTERPOLATION", "PSX_FRAME_INTERPOLATION_FPS"};

// The streams are kept apart because the tests care which one a message uses: an unknown frame
// generation method is reported on standard error, an unreadable PSX_DYNRES_MIN on standard
// output.
struct Output {
    std::string out, err;
};

class VideoStartup : public ::testing::Test {
protected:
    // Runs once per test through gtest and again for each row of the table tests, so it has to
    // work when repeated in one process. Inputs set before it are lost, which is why rows apply
    // theirs afterwards.
    void SetUp() override {
        // Clears switches inherited from the shell as well as those of an earlier test. Only names
        // in kSwitches are cleared, so a switch that a new test sets has to be added there or it
        // stays set for later tests.
        for (const char* n : kSwitches) unsetenv(n);
        video_startup_reset();
        video_resolution_reset();
        host_frame_reset();
        gpu_init();
        runtime_paths_set_headless(1);  // the software backend, whatever the request
    }
    void TearDown() override {
        for (const char* n : kSwitches) unsetenv(n);
        // These three values are reached through the GPU's own setters, not through
        // g_video_settings, so they are put back to 0 explicitly. Otherwise a row that turned on
        // the crop or the texture filter could make a later check pass by itself.
        gpu_texture_correction_set(0);
        gpu_set_depth24_crop_to_picture(0);
        gr_set_texture_filter(0);
        video_startup_reset();
    }
    // Runs the configuration with both streams captured. gtest allows one capture per stream at a
    // time, so a caller must not have its own capture open. Both results are fetched here, which
    // also ends both captures before any expectation is evaluated.
    static Output configure() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        video_startup_configure(-1);
        Output o;
        o.out = testing::internal::GetCapturedStdout();
        o.err = testing::internal::GetCapturedStderr();
        return o;
    }
};

// One row of the switch table: a single variable, its text, and the one value it must produce. A
// switch that reaches two places, such as PSX_FMV_CROP, gets one row for each.
struct SwitchCase {
    const char* name;
    const char* value;
    // A function rather than a pointer, since some rows read a settings field and others ask the
    // GPU through a getter. Everything is widened to double so that int and float fields share one
    // comparison.
    std::function<double()> reads;
    double expect;
    const char* err_line = nullptr;  // a line expected on standard error (else none)
    // Optional preparation that gives the field a start value other than the reset one, so the row
    // can tell a written value from an untouched one.
    std::function<void()> before = nullptr;
};

TEST_F(VideoStartup, EachSwitchSetsItsValue) {
    // Wraps a settings field in a reader that holds a reference, so the value is fetched when the
    // row is checked and not when the table is built. This relies on the fields being globals that
    // outlive the table.
    const auto v = [](const auto& var) { return [&var] { return static_cast<double>(var); }; };
    // The preparations decide what a row proves. PSX_PGXP_DEPTH="" starts from 1 and must end at
    // 0, so an empty switch counts as off, while PSX_FRAME_GEN_METHOD="" starts from 1 and must
    // stay 1, so an empty word changes nothing.
    const std::vector<SwitchCase> cases = {
        // Switches: on when non-empty and not beginning with "0".
        {"PSX_PGXP_DEPTH", "1", v(g_video_settings.pgxp_depth_buffer), 1},
        {"PSX_PGXP_DEPTH", "yes", v(g_video_settings.pgxp_depth_buffer), 1},
        {"PSX_PGXP_DEPTH", "", v(g_video_settings.pgxp_depth_buffer), 0, nullptr, [] { g_video_settings.pgxp_depth_buffer = 1; }},
        {"PSX_PGXP_COLOR", "on", v(g_video_settings.pgxp_color_correction), 1},
        {"PSX_FMV_CHROMA", "1", v(g_video_settings.fmv_chroma), 1},
        {"PSX_FMV_CROP", "1", v(g_video_settings.fmv_crop), 1},
        {"PSX_FMV_CROP", "1", [] { return static_cast<double>(gpu_depth24_crop_to_picture()); }, 1},
        {"PSX_ACCURATE_BLENDING", "0", v(g_video_settings.accurate_blending), 0},
        {"PSX_GL_TEXWIN_BATCH", "1", v(g_video_settings.texwin_batch), 1},
        {"PSX_RENDER_THREAD", "1", v(g_video_settings.render_thread), 1},
        {"PSX_PRESENT_THREAD", "1", v(g_video_settings.present_thread), 1},
        {"PSX_FRAME_GEN", "1", v(g_video_settings.frame_generation), 1},
        {"PSX_SCANLINES", "1", v(g_video_settings.scanlines), 1},
        {"PSX_DYNRES", "1", v(g_video_settings.dynres_env), 1},
        {"PSX_DYNRES", "0", v(g_video_settings.dynres_env), 0},
        // Integers: the leading number; text without one counts as 0.
        {"PSX_TEXTURE_FILTER", "1", v(g_video_settings.texfilter), 1},
        {"PSX_TEXTURE_FILTER", "1", [] { return static_cast<double>(gr_texture_filter()); }, 1},
        {"PSX_TEXTURE_FILTER", "bilinear", v(g_video_settings.texfilter), 0, nullptr, [] { g_video_settings.texfilter = 1; }},
        {"PSX_PGXP_SEAM", "2", v(g_video_settings.pgxp_seam), 2},
        {"PSX_PGXP_SEAM", "wide", v(g_video_settings.pgxp_seam), 0, nullptr, [] { g_video_settings.pgxp_seam = 2; }},
        {"PSX_TEXTURE_LOD", "1", v(g_video_settings.texture_lod), 1},
        {"PSX_ANISO", "16x", v(g_video_settings.aniso), 16},
        {"PSX_DITHERING", "2", v(g_video_settings.dithering), 2},
        {"PSX_DITHERING", "99999999999", v(g_video_settings.dithering), 2147483647},
        // Counts: zero, negative or no number gives the default.
        {"PSX_PRESENT_THREAD_SLOTS", "5", v(g_video_settings.present_thread_slots), 5},
        {"PSX_PRESENT_THREAD_SLOTS", "0", v(g_video_settings.present_thread_slots), 3},
        {"PSX_PRESENT_THREAD_SLOTS", "many", v(g_video_settings.present_thread_slots), 3},
        {"PSX_RENDER_THREAD_FRAMES", "-1", v(g_video_settings.render_thread_frames), 2},
        {"PSX_RENDER_THREAD_FRAMES", "4", v(g_video_settings.render_thread_frames), 4},
        // Decimals: a plain leading decimal, no exponent, no "nan".
        {"PSX_PGXP_DEPTH_THRESHOLD", "2.5", v(g_video_settings.pgxp_depth_threshold), 2.5},
        {"PSX_PGXP_DEPTH_THRESHOLD", "1e3", v(g_video_settings.pgxp_depth_threshold), 1},
        {"PSX_PGXP_DEPTH_THRESHOLD", "nan", v(g_video_settings.pgxp_depth_threshold), 0},
        {"PSX_SCANLINE_STRENGTH", "1", v(g_video_settings.scanline_strength), 1},
        {"PSX_SCANLINE_STRENGTH", "0.25", v(g_video_settings.scanline_strength), 0.25},
        {"PSX_SCANLINE_STRENGTH", "1.5", v(g_video_settings.scanline_strength), 0.5},
        {"PSX_SCANLINE_STRENGTH", "-0.1", v(g_video_settings.scanline_strength), 0.5},
        // Frame generation method: a word; empty is ignored silently, others with a line.
        {"PSX_FRAME_GEN_METHOD", "reprojection", v(g_video_settings.frame_generation_method), 1},
        {"PSX_FRAME_GEN_METHOD", "redraw", v(g_video_settings.frame_generation_method), 0, nullptr,
         [] { g_video_settings.frame_generation_method = 1; }},
        {"PSX_FRAME_GEN_METHOD", "", v(g_video_settings.frame_generation_method), 1, nullptr, [] { g_video_settings.frame_generation_method = 1; }},
        {"PSX_FRAME_GEN_METHOD", "warp", v(g_video_settings.frame_generation_method), 1,
         "ambertide: PSX_FRAME_GEN_METHOD=warp ignored (redraw|reprojection)\n",
         [] { g_video_settings.frame_generation_method = 1; }},
        // The environment's PGXP choices are armed and written back into the settings.
        {"PSX_GEOMETRY_CORRECTION", "1", v(g_video_settings.geometry_correction), 1},
        {"PSX_GEOMETRY_CORRECTION", "0", v(g_video_settings.geometry_correction), 0, nullptr,
         [] { g_video_settings.geometry_correction = 1; }},
        {"PSX_PERSPECTIVE_TEXTURING", "1", v(g_video_settings.perspective_texturing), 1},
        {"PSX_PERSPECTIVE_TEXTURING", "1", [] { return static_cast<double>(gpu_texture_correction_enabled()); }, 1},
        {"PSX_PGXP_CPU_MODE", "1", v(g_video_settings.pgxp_cpu_mode), 1},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=\"" + c.value + "\"");
        // Undoes the previous row; on the first pass it undoes the SetUp that gtest itself ran.
        TearDown();
        SetUp();
        // Has to come after SetUp, whose reset would wipe the prepared value, and before
        // configure(), which is meant to overwrite or keep it.
        if (c.before) c.before();
        setenv(c.name, c.value, 1);
        const Output o = configure();
        // The float fields are compared exactly as doubles. That works because 2.5, 0.25 and 0.5
        // have exact binary forms; a row expecting 0.1 from a float field would fail.
        EXPECT_DOUBLE_EQ(c.reads(), c.expect);
        // Compares the whole stream, so a row without an error line also fails when anything at
        // all is printed to standard error.
        EXPECT_EQ(o.err, c.err_line ? c.err_line : "");
    }
}

// Whatever the switches set, the reset puts every session variable back to its start value.
// A run after a netplay match starts without its raster mode: the software rasteriser is no
// longer the VRAM authority beside OpenGL and the picture is no longer pinned to 1x.
TEST_F(VideoStartup, ARunStartsOutsideTheNetplayRasterMode) {
    // The three flags are raised after SetUp has done its resets, so the zeros expected below can
    // only come from configure().
    gl_renderer_set_cpu_auth_dual(1);
    video_window_set_netplay_gl_present(1);
    video_window_set_netplay_sim_native_scale(1);
    configure();
    EXPECT_EQ(gl_renderer_cpu_auth_dual(), 0);
    EXPECT_EQ(video_window().netplay_gl_present, 0);
    EXPECT_EQ(video_window().netplay_sim_native_scale, 0);
}

TEST_F(VideoStartup, ResetRestoresEverySessionVariable) {
    // Pointers let one loop record, compare and recheck the fields. A field that is not listed
    // here or in the float table below is not covered by this test.
    int* const ints[] = {&g_video_settings.aa, &g_video_settings.texfilter, &g_video_settings.dynres_env, &g_video_settings.dynres_min_env,
                         &g_video_settings.pgxp_depth_buffer, &g_video_settings.pgxp_color_correction, &g_video_settings.pgxp_seam,
                         &g_video_settings.fmv_chroma, &g_video_settings.fmv_crop, &g_video_settings.texture_lod, &g_video_settings.aniso,
                         &g_video_settings.accurate_blending, &g_video_settings.dithering, &g_video_settings.texwin_batch,
                         &g_video_settings.render_thread, &g_video_settings.present_thread, &g_video_settings.present_thread_slots, &g_video_settings.frame_generation,
                         &g_video_settings.render_thread_frames, &g_video_settings.scanlines, &g_video_settings.geometry_correction,
                         &g_video_settings.perspective_texturing, &g_video_settings.pgxp_cpu_mode};
    float* const floats[] = {&g_video_settings.pgxp_depth_threshold, &g_video_settings.scanline_strength};
    std::vector<int> fresh_ints;
    std::vector<float> fresh_floats;
    // The reference values are read straight after SetUp's reset instead of being written out as
    // numbers, so a changed default needs no edit here.
    for (int* v : ints) fresh_ints.push_back(*v);
    for (float* v : floats) fresh_floats.push_back(*v);
    // One text serves all switches: "7" is a valid number and also counts as on. It does not move
    // every field, because a scanline strength above 1, for example, falls back to 0.5.
    for (const char* n : kSwitches) setenv(n, "7", 1);
    configure();
    size_t changed = 0;
    for (size_t i = 0; i < std::size(ints); ++i) changed += *ints[i] != fresh_ints[i];
    // If configure() had changed nothing, the comparisons after the reset would pass without
    // proving anything, so the test stops here. With 23 ints the bound is 23 / 2 = 11, and at
    // least 12 must differ.
    ASSERT_GT(changed, std::size(ints) / 2);  // the switches reached most of them
    // The environment still holds "7" for every switch at this point, so the expected start values
    // also show that the reset does not take them from the environment.
    video_startup_reset();
    for (size_t i = 0; i < std::size(ints); ++i) EXPECT_EQ(*ints[i], fresh_ints[i]) << i;
    for (size_t i = 0; i < std::size(floats); ++i) EXPECT_EQ(*floats[i], fresh_floats[i]) << i;
}

TEST_F(VideoStartup, AbsentSwitchesKeepTheSettings) {
    g_video_settings.dithering = 0;
    g_video_settings.accurate_blending = 0;
    g_video_settings.pgxp_seam = 1;
    // 7 and the strength of 0.75 below differ from the fallbacks 3 and 0.5 that bad values
    // produce, so an absent switch treated like a bad one would be noticed.
    g_video_settings.present_thread_slots = 7;
    g_video_settings.scanline_strength = 0.75f;
    g_video_settings.geometry_correction = 1;  // armed from the setting, not overwritten
    configure();
    EXPECT_EQ(g_video_settings.dithering, 0);
    EXPECT_EQ(g_video_settings.accurate_blending, 0);
    EXPECT_EQ(g_video_settings.pgxp_seam, 1);
    EXPECT_EQ(g_video_settings.present_thread_slots, 7);
    EXPECT_FLOAT_EQ(g_video_settings.scanline_strength, 0.75f);
    EXPECT_EQ(g_video_settings.geometry_correction, 1);
    // -1 records that PSX_DYNRES was absent, which differs from the 0 stored for PSX_DYNRES=0. The
    // floor on the next line has no such distinction: 0 stands for both absent and not understood.
    EXPECT_EQ(g_video_settings.dynres_env, -1);
    EXPECT_EQ(g_video_settings.dynres_min_env, 0);
}

TEST_F(VideoStartup, ModTextureFilterWinsAtTheGpu) {
    setenv("PSX_TEXTURE_FILTER", "1", 1);
    // 0 is a real choice by the mod here, not the absence of one. With this field left at its
    // reset value, the switch table expects the GPU to receive the switch's 1.
    g_video_settings.mod_texfilter = 0;
    configure();
    EXPECT_EQ(g_video_settings.texfilter, 1);  // the setting as the menu shows it
    EXPECT_EQ(gr_texture_filter(), 0);
}

TEST_F(VideoStartup, DynamicResolutionFloorParsesLikeTheResolution) {
    setenv("PSX_DYNRES_MIN", "huge", 1);
    Output o = configure();
    EXPECT_EQ(g_video_settings.dynres_min_env, 0);
    // Searches for the message instead of comparing the whole output, because standard output can
    // carry other start-up lines.
    EXPECT_NE(o.out.find("ambertide: PSX_DYNRES_MIN=huge not understood (native, 720p, 1080p, 1440p, 4k, 5k, 8k, "
                         "display, or lines)\n"),
              std::string::npos)
        << o.out;
    // The second run follows without a reset in between, so a rejected value must not keep a later
    // good one from being taken.
    setenv("PSX_DYNRES_MIN", "720", 1);
    configure();
    EXPECT_EQ(g_video_settings.dynres_min_env, 720);
}

// game.toml sets the title's internal resolution, settings.toml the player's over it, and the
// environment switch wins over both for one run; the renderer gets the resulting scale.
TEST_F(VideoStartup, InternalResolutionPrecedence) {
    struct Case {
        const char* what;
        int32_t game;      // game.toml's code, 0 none
        int32_t settings;  // settings.toml's code, 0 none
        const char* env;   // PSX_INTERNAL_RESOLUTION, null none
        // The rows show the coding: -102, -103 and -104 draw at 2x, 3x and 4x. The code in force
        // is not always the one asked for, since -2 becomes -1, and it can exceed what is drawn:
        // -108 stays in force while the software renderer stops at 4.
        int32_t code;      // the code in force
        int scale;         // what the (software) renderer draws at
        int dynres;
    } cases[] = {
        {"nothing set", 0, 0, nullptr, 0, 1, 0},
        {"game.toml alone", -102, 0, nullptr, -102, 2, 0},
        {"settings.toml over game.toml", -102, -104, nullptr, -104, 4, 0},
        {"settings.toml alone", 0, -103, nullptr, -103, 3, 0},
        {"environment over settings.toml", -102, -104, "2x", -102, 2, 0},
        {"a bad environment value keeps settings.toml's", 0, -103, "huge", -103, 3, 0},
        {"settings.toml's fixed scale ends game.toml's automatic one", -2, -104, nullptr, -104, 4, 0},
        {"settings.toml asks for automatic", 0, -2, nullptr, -1, 1, 1},
        {"beyond the software maximum", 0, -108, nullptr, -108, 4, 0},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        AmbertideV4::RuntimeConfig rt;
        rt.internal_resolution = c.game;
        // Order matters: the game's default goes in first and the player's setting after it, so
        // the later call can replace the earlier value. The environment is read only inside
        // configure().
        startup_apply_video_defaults(rt);
        // 0 means the file gives no value, so the call is left out instead of passing 0 on as a
        // choice.
        if (c.settings) video_resolution_take_setting(c.settings);
        if (c.env) setenv("PSX_INTERNAL_RESOLUTION", c.env, 1);
        configure();
        EXPECT_EQ(effective_internal_resolution(), c.code) << c.what;
        EXPECT_EQ(g_video_settings.scale, c.scale) << c.what;
        EXPECT_EQ(gr_scale(), c.scale) << c.what;
        EXPECT_EQ(g_video_settings.dynres, c.dynres) << c.what;
        // The environment must not leak into what is restored later. In the "2x" row the code in
        // force is -102, yet the title's resolution stays -104; in the automatic row it stays -2
        // although -1 is in force.
        if (c.settings) { EXPECT_EQ(video_title_resolution(), c.settings) << c.what << ": what a new session restores"; }
    }
}

TEST_F(VideoStartup, GeometryLine) {
    struct Case {
        const char *geometry, *texturing, *culling;
        const char* line;  // expected line, or null for none
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr},
        {"1", nullptr, nullptr,
         "ambertide: geometry correction on, perspective texturing off (needs an internal resolution of 2x or more "
         "to be visible)\n"},
        {"1", "1", "1",
         "ambertide: geometry correction on, perspective texturing on, precise culling (needs an internal "
         "resolution of 2x or more to be visible)\n"},
        // Culling without geometry correction is never armed.
        {"0", "1", "1", "ambertide: geometry correction off, perspective texturing on\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line ? c.line : "(no line)");
        TearDown();
        SetUp();
        // A null entry leaves the variable unset, which is different from "0". The last row uses
        // "0" to show that the line still appears, reporting geometry correction as off, when only
        // texturing is on.
        if (c.geometry) setenv("PSX_GEOMETRY_CORRECTION", c.geometry, 1);
        if (c.texturing) setenv("PSX_PERSPECTIVE_TEXTURING", c.texturing, 1);
        if (c.culling) setenv("PSX_PGXP_CULLING", c.culling, 1);
        const Output o = configure();
        const size_t at = o.out.find("ambertide: geometry correction");
        if (!c.line) {
            EXPECT_EQ(at, std::string::npos) << o.out;
        } else {
            // Must be an ASSERT: substr with npos as its start would throw instead of reporting
            // the missing line.
            ASSERT_NE(at, std::string::npos) << o.out;
            // Cuts out the one line including its newline and compares it in full, so a stray
            // "precise culling" in the last row would fail.
            EXPECT_EQ(o.out.substr(at, o.out.find('\n', at) + 1 - at), c.line);
        }
    }
}

TEST_F(VideoStartup, WidescreenLineClearsEngagementOnlyWhenWide) {
    struct Case {
        int num, den, native_wide, anchor, hud;
        const char* line;
    };
    // The 8:6 row requires the ratio to be compared and not the pair of numbers: 8 x 3 equals 6 x
    // 4, so it counts as 4:3 and prints nothing.
    const Case cases[] = {
        {4, 3, 0, 0, 0, nullptr},
        {8, 6, 0, 0, 0, nullptr},  // 4:3 written another way
        {16, 9, 0, 0, 0, "ambertide: widescreen 16:9 (GTE X-squash + stretched present; engages at game entry)\n"},
        {21, 9, 1, 0x12340, 1,
         "ambertide: widescreen 21:9 (native-wide, present 1:1 + sprite tags + HUD squash; engages at game entry)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.num) + ":" + std::to_string(c.den));
        TearDown();
        SetUp();
        g_video_settings.aspect_num = c.num;
        g_video_settings.aspect_den = c.den;
        video_display_widescreen_set_native_wide(c.native_wide);
        g_video_settings.ws_anchor_addr = c.anchor;
        g_video_settings.ws_hud_sprt = c.hud;
        // Starts engaged so that both outcomes are visible: a 4:3 row must leave the 1 alone, and
        // a wide row must bring it to 0 until the game is entered.
        video_display_widescreen_set_engaged(1);
        const Output o = configure();
        const size_t at = o.out.find("ambertide: widescreen");
        if (!c.line) {
            EXPECT_EQ(at, std::string::npos) << o.out;
            EXPECT_EQ(video_display_widescreen().engaged, 1);
        } else {
            ASSERT_NE(at, std::string::npos) << o.out;
            EXPECT_EQ(o.out.substr(at, o.out.find('\n', at) + 1 - at), c.line);
            EXPECT_EQ(video_display_widescreen().engaged, 0);
        }
    }
    // The last row leaves native-wide on, and TearDown has no call of its own for it, so it is
    // switched off here for the tests that follow.
    video_display_widescreen_set_native_wide(0);
}

}  // namespace

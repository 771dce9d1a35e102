// The plug-ins built into the program, through a committed plan as a player's package selection
// makes one: each reads its feature's options and leaves the request the host acts on; option
// texts it does not understand fall back to the documented defaults.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cop/pgxp.h"
#include "core/psx_ram_geometry.h"
#include "host/frame/builtin_plugins.h"
#include "host/frame/mod_host_hooks.h"
#include "mods/host_enhancements.h"
#include "mods/mod_host_api.h"
#include "tests/mods/plugin_plan.h"

namespace {

using Options = std::vector<std::pair<std::string, std::string>>;

// A feature of `package` that names `plugin`, with each option a choice whose default is the
// given text.
std::string feature(const std::string& id, const std::string& plugin, const Options& options) {
    // The manifest text is assembled by hand. The feature is marked enabled by default, so
    // committing the package is enough to activate its plug-in without a separate selection step.
    std::string m = "[[feature]]\nid = \"" + id + "\"\nname = \"F\"\ndefault_enabled = true\n";
    // Each option offers exactly one choice, equal to its default, so the plug-in is sure to be
    // given that text, even one it does not understand such as "300" for a rewind buffer. Values
    // go in unescaped, so a quote or backslash in one would break the manifest.
    for (const auto& [o, v] : options)
        m += "[[option]]\nfeature = \"" + id + "\"\nid = \"" + o + "\"\nlabel = \"L\"\ntype = \"choice\"\ndefault = \"" +
             v + "\"\nchoice = [{ value = \"" + v + "\", label = \"V\" }]\n";
    return m + "[[plugin]]\nfeature = \"" + id + "\"\nid = \"" + plugin + "\"\n";
}

// Commits generated packages through the inherited plan helpers. The requests that plug-ins leave
// are process-wide rather than part of the fixture, so they are cleared before each case and again
// at tear-down.
class BuiltinPlugins : public mods_test::ModPluginPlan {
protected:
    void SetUp() override {
        ModPluginPlan::SetUp();
        psx_register_builtin_plugins();
        fresh();
    }
    // No package and no request left from an earlier case.
    void fresh() {
        // With an error code, remove_all reports a failure there instead of throwing. The folder
        // has to go because a package left from the previous table row would still be there for
        // the next commit.
        std::error_code ec;
        std::filesystem::remove_all(dir / "mods", ec);
        reset_live_option_overrides();  // a live change lasts for the process otherwise
        psx_host_enh_reset();
        // Without an applier, live option changes are refused; a test that wants one accepted has
        // to install its own.
        psx_host_enh_set_live_applier(nullptr);
        host_frame_mod_host_requests_clear();
        pgxp_mod_request(0, 0, 0);
        psx_ram_reset_size_request();
    }
    void TearDown() override {
        reset_live_option_overrides();
        psx_host_enh_reset();
        psx_host_enh_set_live_applier(nullptr);
        pgxp_mod_request(0, 0, 0);
        psx_ram_reset_size_request();
        ModPluginPlan::TearDown();
    }
    // Takes a new snapshot on each call, so a check made after a live change sees the new values
    // and not an earlier copy.
    static PsxHostEnhRequests requests() {
        PsxHostEnhRequests r{};
        psx_host_enh_requests(&r);
        return r;
    }
};

TEST_F(BuiltinPlugins, ActivationTurnsTheFeatureOptionsIntoHostRequests) {
    struct Case {
        const char* what;
        const char* package;
        const char* feature;
        const char* plugin;
        Options options;
        std::function<void()> check;
    };
    // Each row commits one package with one feature, then checks the request its plug-in left. An
    // empty option list shows what the plug-in does when the manifest declares no options.
    const Case cases[] = {
        {"CRT look from every option", "psx.enhancement.crt-filter", "crt-filter", "psx.crt-filter",
         {{"screen_model", "composite"}, {"scanlines", "on"}, {"scanline_strength", "75"}},
         [] {
             const PsxHostEnhRequests r = requests();
             EXPECT_EQ(r.crt_requested, 1);
             EXPECT_EQ(r.screen_kind, 2);
             EXPECT_EQ(r.scanlines, 1);
             EXPECT_EQ(r.scanline_strength, 75);
         }},
        {"CRT look without options keeps the player's", "psx.enhancement.crt-filter", "crt-filter", "psx.crt-filter", {},
         [] {
             // With no option given, -1 means no preference for the screen kind and scanlines. The
             // strength has no such marker and falls back to 50.
             const PsxHostEnhRequests r = requests();
             EXPECT_EQ(r.crt_requested, 1);
             EXPECT_EQ(r.screen_kind, -1);
             EXPECT_EQ(r.scanlines, -1);
             EXPECT_EQ(r.scanline_strength, 50);
         }},
        {"image filtering", "psx.enhancement.image-filtering", "image-filtering", "psx.image-filtering",
         {{"smoothing", "smooth"}, {"texture_filtering", "xbr"}, {"fmv_filtering", "bicubic"}},
         [] {
             // The numbers are separate for each option: "xbr" is 3 among the texture filters and
             // "bicubic" is 3 among the movie filters.
             const PsxHostEnhRequests r = requests();
             EXPECT_EQ(r.image_requested, 1);
             EXPECT_EQ(r.smoothing, 1);
             EXPECT_EQ(r.texture_filter, 3);
             EXPECT_EQ(r.movie_filter, 3);
         }},
        {"rewind with an unknown depth", "psx.feature.rewind", "rewind", "psx.rewind",
         {{"buffer", "300"}, {"interval", "12"}},
         [] {
             // The two options are judged independently: a depth of 300 is not accepted and
             // becomes 50, while the interval of 12 is kept.
             const PsxHostEnhRequests r = requests();
             EXPECT_EQ(r.rewind_requested, 1);
             EXPECT_EQ(r.rewind_depth, 50);
             EXPECT_EQ(r.rewind_interval, 12);
         }},
        {"internal resolution", "psx.enhancement.internal-resolution", "internal-resolution", "psx.internal-resolution",
         {{"resolution", "12x"}},
         [] {
             // A multiplier is passed on as a negative code, -(100 + n), so 12x becomes -112.
             EXPECT_EQ(requests().resolution_requested, 1);
             EXPECT_EQ(requests().resolution, -112);
         }},
        {"enhanced audio", "psx.enhancement.enhanced-audio", "enhanced-audio", "psx.enhanced-audio", {},
         [] { EXPECT_EQ(requests().audio_requested, 1); }},
        {"fast loading with a multiplier that is no number", "psx.enhancement.fast-loading", "fast-loading",
         "psx.fast-loading", {{"multiplier", "fast"}}, [] { EXPECT_EQ(host_frame_mod_host_requests()->load_wall_multiplier, 4); }},
        {"fast loading uncapped", "psx.enhancement.fast-loading", "fast-loading", "psx.fast-loading",
         {{"uncapped", "true"}, {"multiplier", "8"}}, [] { EXPECT_EQ(host_frame_mod_host_requests()->load_wall_multiplier, 0); }},
        {"instant disc without a budget", "psx.enhancement.cd-speed", "cd-speed", "psx.cd-speed", {{"instant", "true"}},
         [] {
             EXPECT_EQ(host_frame_mod_host_requests()->disc_speed_divisor, 0);
             EXPECT_EQ(host_frame_mod_host_requests()->disc_instant_rate, 32);
         }},
        {"disc speed with a multiplier", "psx.enhancement.cd-speed", "cd-speed", "psx.cd-speed",
         {{"instant", "false"}, {"multiplier", "2"}}, [] { EXPECT_EQ(host_frame_mod_host_requests()->disc_speed_divisor, 2); }},
        {"PGXP for the CPU without culling", "psx.enhancement.pgxp", "pgxp", "psx.pgxp",
         {{"cpu_mode", "true"}, {"culling", "yes"}},
         [] {
             // Both start at -1, a value neither expectation accepts, so an output that was never
             // written fails the check.
             int cpu = -1, cull = -1;
             EXPECT_EQ(pgxp_mod_requested(&cpu, &cull), 1);
             EXPECT_EQ(cpu, 1);
             EXPECT_EQ(cull, 0) << "only \"true\" is true";
         }},
        {"8 MB of RAM", "ram", "ram", "psx.8mb-ram", {},
         [] {
             // The size takes effect only when the request is applied. The second reset and apply
             // put the normal size back, since fresh() clears the request but does not apply it,
             // and later tests would otherwise run with 8 MB.
             psx_ram_apply_size_request();
             EXPECT_EQ(psx_ram_8mb_active(), 1);
             psx_ram_reset_size_request();
             psx_ram_apply_size_request();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        // A fatal failure inside the helper only returns from the helper. This wrapper ends the
        // test as well, so the check never runs against a plan that was not committed.
        ASSERT_NO_FATAL_FAILURE(commit_package(c.package, feature(c.feature, c.plugin, c.options)));
        c.check();
    }
}

TEST_F(BuiltinPlugins, ALiveChangeIsTakenOnlyWhenTheFrameLoopCanApplyIt) {
    ASSERT_NO_FATAL_FAILURE(commit_package("psx.enhancement.crt-filter",
                                           feature("crt-filter", "psx.crt-filter", {{"scanlines", "on"}})));
    EXPECT_EQ(psx_mod_set_option_live("psx.enhancement.crt-filter", "crt-filter", "scanlines", "off"), 0)
        << "without the frame loop's applier nothing can change now";
    char value[8];
    ASSERT_EQ(psx_mod_option_value("psx.enhancement.crt-filter", "crt-filter", "scanlines", value, sizeof value), 1);
    EXPECT_STREQ(value, "on") << "a refused change leaves the old value";

    // Static, so that the lambda can count without a capture. It is set to zero separately because
    // a static initialiser runs only once, and a repeated run of the test would carry the old
    // count on.
    static int applied = 0;
    applied = 0;
    psx_host_enh_set_live_applier([] { applied++; });
    EXPECT_EQ(psx_mod_set_option_live("psx.enhancement.crt-filter", "crt-filter", "scanlines", "off"), 1);
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(requests().scanlines, 0) << "the request follows the new value";
}

TEST(HostEnhancementParsers, UnderstoodTextsAndTheirFallbacks) {
    struct Case {
        int32_t (*parse)(const char*);
        const char* text;
        int32_t expected;
    };
    // Fallbacks differ by parser: -1 for a screen kind or tristate, 50 for strength and depth, 15
    // for the interval, -104 for the resolution. The same word can also differ: "sharp" is 0 for
    // smoothing, 2 for movies and unknown to the texture filter.
    const Case cases[] = {
        {psx_host_enh_parse_screen_kind, "aperture", 3},
        {psx_host_enh_parse_screen_kind, "CRT", -1},
        {psx_host_enh_parse_screen_kind, nullptr, -1},
        {psx_host_enh_parse_tristate, "off", 0},
        {psx_host_enh_parse_tristate, "", -1},
        {psx_host_enh_parse_strength, "75", 75},
        {psx_host_enh_parse_strength, " +75", 75},
        {psx_host_enh_parse_strength, "0", 50},
        {psx_host_enh_parse_strength, "101", 50},
        {psx_host_enh_parse_strength, "50%", 50},
        {psx_host_enh_parse_strength, "99999999999999999999", 50},
        {psx_host_enh_parse_strength, nullptr, 50},
        {psx_host_enh_parse_smoothing, "sharp", 0},
        {psx_host_enh_parse_texture_filter, "bilinear", 1},
        {psx_host_enh_parse_texture_filter, "sharp", -1},
        {psx_host_enh_parse_fmv_filter, "sharp", 2},
        {psx_host_enh_parse_rewind_depth, "200", 200},
        {psx_host_enh_parse_rewind_depth, "300", 50},
        {psx_host_enh_parse_rewind_interval, "15", 15},
        {psx_host_enh_parse_rewind_interval, "12", 12},
        {psx_host_enh_parse_rewind_interval, "2", 15},
        {psx_host_enh_parse_internal_resolution, "auto", -2},
        {psx_host_enh_parse_internal_resolution, "default", 0},
        {psx_host_enh_parse_internal_resolution, "12x", -112},
        {psx_host_enh_parse_internal_resolution, "display", -1},
        {psx_host_enh_parse_internal_resolution, "4K", -104},
        {psx_host_enh_parse_internal_resolution, "", -104},
        {psx_host_enh_parse_internal_resolution, nullptr, -104},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.parse(c.text), c.expected) << (c.text ? c.text : "(null)");
}

TEST(PluginInternalResolution, KeepsALineCountInRangeAndRefusesTheRest) {
    psx_mod_internal_resolution_reset();
    struct Case {
        uint32_t lines;
        int ok;
        uint32_t after;
    };
    // The rows run in order and share one stored request, so a refused value must leave the
    // previous one: 119 and 8193 both keep 720. The limits 120 and 8192 are themselves accepted,
    // and 0 is accepted although it lies below the range.
    const Case cases[] = {{720, 1, 720}, {119, 0, 720}, {8193, 0, 720}, {120, 1, 120}, {8192, 1, 8192}, {0, 1, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(psx_mod_set_internal_resolution(c.lines), c.ok) << c.lines;
        EXPECT_EQ(psx_mod_internal_resolution_request(), c.after) << c.lines;
    }
    // The last row left the request at 0, so a non-zero value is stored first; otherwise the check
    // could not tell whether the reset did anything.
    psx_mod_set_internal_resolution(720);
    psx_mod_internal_resolution_reset();
    EXPECT_EQ(psx_mod_internal_resolution_request(), 0u);
}

}  // namespace

// The console's picture presets on the real product, driven as a player does: with the demo's
// game.toml and the image-filtering, PGXP and CRT-filter packages installed, "Best" on the Display
// tab is pressed; settings.toml and the mods' state then hold the Best values, and the next start
// draws with them.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "tests/launcher/launcher_script.h"
#include "tests/support/mod_fixtures.h"
#include "tests/support/product_harness.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// Places in the 1100 x 880 launcher window with the demo disc chosen.
constexpr const char* kDisplayTab = "148,104";
// Pressed twice: the first click may only bring the pointer (the preset is the same either way).
constexpr const char* kBest = "click:306,146;wait:1;click:306,146";

// Each value doubles as its own label, and the values keep the order given. Strings are pasted in
// unescaped, so a quote or backslash in an argument would break the TOML, and nothing checks that
// def is among the values. For scanlines with {"off", "on"} the last key becomes choice = [{ value
// = "off", label = "off" }, { value = "on", label = "on" }].
std::string choice_option(const std::string& feature, const std::string& id, const std::string& def,
                          std::initializer_list<const char*> values) {
    std::string m = "[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
                    "\"\ntype = \"choice\"\ndefault = \"" + def + "\"\nchoice = [";
    const char* sep = "";
    // The comma operator keeps both assignments in the loop body: sep is empty for the first value
    // and ", " from then on, so no comma leads or trails the list.
    for (const char* v : values) m += std::string(sep) + "{ value = \"" + v + "\", label = \"" + v + "\" }", sep = ", ";
    return m + "]\n";
}

// The default is the quoted string "false", as in choice_option, while the feature's own
// default_enabled is a bare TOML boolean.
std::string bool_option(const std::string& feature, const std::string& id) {
    return "[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
           "\"\ntype = \"boolean\"\ndefault = \"false\"\n";
}

// A package of one feature for the demo disc, named by the built-in plug-in `plugin`.
std::string package(const std::string& id, const std::string& feature, const std::string& plugin, bool on,
                    const std::string& options) {
    // Order matters here: a TOML key belongs to the last table header above it, so default_enabled
    // must precede the option tables. The options text must also end in a newline, or the
    // [[plugin]] header would not start its own line.
    return "format_version = 5\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"" + feature +
           "\"\n[[target]]\ngame_id = \"DEMO\"\n[[feature]]\nid = \"" + feature + "\"\nname = \"" + feature +
           "\"\ndefault_enabled = " + (on ? "true" : "false") + "\n" + options + "[[plugin]]\nfeature = \"" +
           feature + "\"\nid = \"" + plugin + "\"\n";
}

// The folder's 1.0.0 repeats the version that package() writes into the manifest; change the two
// together.
void install(const fs::path& dir, const std::string& id, const std::string& manifest) {
    const fs::path at = dir / "mods/installed" / id / "1.0.0";
    fs::create_directories(at);
    psx_test::write_file(at / "manifest.toml", manifest);
}

}  // namespace

// Both launches use the same run folder, so what the first one saves is what the second one starts
// from.
TEST(LauncherPicturePresets, BestIsSavedAndTheNextStartDrawsWithIt) {
    psx_test::XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    psx_test::ProductRun run;
    const fs::path dir = run.dir();
    fs::copy(psx_test::binary_dir() / "host/app/assets", dir / "assets", fs::copy_options::recursive);
    psx_test::write_file(dir / "game.toml", psx_test::demo_game_toml(false));
    // This feature starts enabled and stays so under Best, so its switch alone would prove
    // nothing. Its three options therefore start at sharp, nearest and nearest, all different from
    // the smooth, bilinear and bicubic expected later.
    install(dir, "psx.enhancement.image-filtering",
            package("psx.enhancement.image-filtering", "image-filtering", "psx.image-filtering", true,
                    choice_option("image-filtering", "smoothing", "sharp", {"sharp", "smooth"}) +
                        choice_option("image-filtering", "texture_filtering", "nearest", {"nearest", "bilinear", "xbr"}) +
                        choice_option("image-filtering", "fmv_filtering", "nearest",
                                      {"nearest", "bilinear", "sharp", "bicubic"})));
    // Enabled by default, as is the CRT filter below, so the enabled = false expected of both
    // differs from their manifests.
    install(dir, "psx.enhancement.pgxp",
            package("psx.enhancement.pgxp", "pgxp", "psx.pgxp", true, bool_option("pgxp", "culling") + bool_option("pgxp", "cpu_mode")));
    install(dir, "psx.enhancement.crt-filter",
            package("psx.enhancement.crt-filter", "crt-filter", "psx.crt-filter", true,
                    choice_option("crt-filter", "scanlines", "on", {"off", "on"})));
    // No feature entries to begin with, so those matched below were written during the first
    // launch.
    psx_test::write_file(dir / "mods/state.toml", "format_version = 2\n");

    const std::string disc = psx_test::ProductRun::demo_disc().string();
    const fs::path shot = dir / "best.png";
    // The picture is taken before quit, while the window is still up. This script never presses
    // PLAY, so the first launch only saves.
    const std::string script = std::string("wait:4;") + kSettings + ";wait:4;" + tab(kDisplayTab) + kBest +
                               ";wait:3;shot:" + shot.string() + ";quit";
    const psx_test::ProductRunResult r = run.run({"--launcher", "--disc", disc}, {"VIZ_SCRIPT=" + script}, &x);
    ASSERT_EQ(r.code, 0) << r.out;

    // The runtime's own options, in settings.toml.
    const std::string settings = run.text("settings.toml");
    // The newlines on both sides make each match a whole line: "bloom = 0" does not pass on "bloom
    // = 0.5". The section a line stands in is not checked.
    for (const char* line : {"internal_resolution = \"4x\"", "geometry_correction = true", "perspective_texturing = true",
                             "antialiasing_mode = \"fxaa_hq\"", "dithering = \"fine\"", "texture_lod = \"mipmap\"",
                             "anisotropic_filtering = 16", "fmv_chroma_smoothing = true", "accurate_blending = true",
                             "bloom = 0", "post_shader = \"\"", "supersample = 1"})
        EXPECT_NE(settings.find(std::string("\n") + line + "\n"), std::string::npos) << line << "\n" << settings;
    // The packages' options and switches, in the mods' state.
    const std::string state = run.text("mods/state.toml");
    // The values must follow the enabled line directly and in the order written, which is
    // alphabetical here: fmv_filtering comes first although the manifest lists smoothing first.
    // With empty values only the switch is checked.
    const auto feature = [&](const char* id, const char* enabled, const char* values) {
        return std::regex_search(state, std::regex(std::string("\\[\\[feature\\]\\]\npackage_id = \"psx\\.enhancement\\.") + id +
                                                   "\"\nid = \"" + id + "\"\nenabled = " + enabled + "\n" + values));
    };
    EXPECT_TRUE(feature("image-filtering", "true",
                        "\\[feature\\.values\\]\nfmv_filtering = \"bicubic\"\nsmoothing = \"smooth\"\n"
                        "texture_filtering = \"bilinear\"\n"))
        << state;
    EXPECT_TRUE(feature("pgxp", "false", "")) << state;
    EXPECT_TRUE(feature("crt-filter", "false", "")) << state;

    // The next start draws with them.
    const psx_test::ProductRunResult next =
        run.run({"--launcher", "--disc", disc},
                {std::string("VIZ_SCRIPT=wait:4;") + kPlay + ";wait:400", "PSX_EXIT_AFTER_MS=1", "PSX_VERBOSE=1"}, &x);
    EXPECT_NE(next.out.find("PSX_EXIT_AFTER_MS reached"), std::string::npos) << next.out;
    // The newline right after Image Filtering means that no other enhancement may follow it in
    // that list. The last two strings are fragments, leaving the rest of their lines free to vary.
    for (const char* line : {"ambertide: host enhancements: Image Filtering\n",
                             "ambertide: geometry correction on, perspective texturing on\n",
                             "ambertide: internal resolution 4x (reference 240 lines): 4x requested\n",
                             "texture filter bilinear)\n", "GL GPU pipeline ready (internal scale 4x,"})
        EXPECT_NE(next.out.find(line), std::string::npos) << line << "\n" << next.out;
}

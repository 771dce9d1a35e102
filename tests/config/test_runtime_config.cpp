// Runtime tables of game.toml ([localization], [runtime], [quivet_timing], [timing], [video],
// [launcher], [audio], [controller]) read through parse_runtime_block, and the value parsers.
#include "config/config_loader.h"
#include "config/config_read.h"
#include "config/runtime_config.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <functional>

namespace fs = std::filesystem;
using AmbertideV4::parse_runtime_block;
using AmbertideV4::RuntimeConfig;

namespace {

// Through config's own parse entry, as game.toml is read: the parser is compiled there once.
RuntimeConfig read(const std::string& text) {
    return parse_runtime_block(AmbertideV4::parse_toml_text(text, "game.toml"), "/proj");
}

// Returns the message of any std::exception, or "(no error)" when the text is accepted, so a row
// that wrongly parses fails with a readable difference instead of an empty string.
std::string error_of(const std::string& text) {
    try {
        read(text);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// Goes through load_game_config on a file on disk rather than read(), which is why the text also
// carries [game] and [recompiler] tables. [runtime] is present but empty, so each value below is
// what a game gets when it sets nothing.
TEST(RuntimeConfig, EmptyRuntimeTableGivesTheDefaults) {
    psx_test::TempDir tmp;
    fs::create_directories(tmp / ".git");
    psx_test::write_file(tmp / "game.toml", "[game]\nname=\"T\"\nexe=\"x\"\nload_address=\"80010000\"\n"
                                            "text_size=\"1000\"\n[recompiler]\nseeds=\"s\"\n[runtime]\n");
    const RuntimeConfig rc = AmbertideV4::load_game_config(tmp / "game.toml").runtime;
    EXPECT_EQ(rc.language, "en");
    EXPECT_TRUE(rc.openbios);
    EXPECT_TRUE(rc.bios_hle);
    EXPECT_TRUE(rc.hle_scheduler);
    EXPECT_FALSE(rc.fast_boot);
    // The has_ flags tell "not set" from "set to the default". A zero or default value alone can't
    // show that, so a change to a default must leave the flag false.
    EXPECT_FALSE(rc.has_debug_port);
    EXPECT_EQ(rc.renderer, 1);
    EXPECT_EQ(rc.aspect_num, 4);
    EXPECT_EQ(rc.aspect_den, 3);
    EXPECT_EQ(rc.buffer_ms, 180u);
    EXPECT_EQ(rc.p1_mode, 1);
    EXPECT_EQ(rc.p2_mode, 1);
    EXPECT_EQ(rc.quivet_mode, "stock");
    EXPECT_EQ(rc.guest_cycle_scale, 1u);
    EXPECT_EQ(rc.dynamic_resolution_min, 720);
    // Kept as an integer in thousandths: 1000 is a factor of 1.0, and the video rows show 1.5
    // stored as 1500.
    EXPECT_EQ(rc.supersample_milli, 1000);
    EXPECT_EQ(rc.depth24_trailing_margin, 8u);
    // The default is also the lowest value the table accepts, since [video] takes 4 to 3600 here
    // and refuses 3.
    EXPECT_EQ(rc.fmv_skip_no_xa_hold, 4u);
    EXPECT_DOUBLE_EQ(rc.pgxp_depth_threshold, 4096.0);
    EXPECT_TRUE(rc.select_shortcuts);
    EXPECT_TRUE(rc.multitap);
    EXPECT_TRUE(rc.multitap_analog);
    // multitap is already true by default, so only this flag shows whether the player's file named
    // it. The controller rows check that multitap=false sets the flag and clears the value.
    EXPECT_FALSE(rc.has_multitap);
    EXPECT_FALSE(rc.has_multitap_analog);
    EXPECT_EQ(rc.multitap_port, 1u);
}

// One TOML text with either the exact error it must give or a check on the parsed result. A row
// with a message never runs its check.
struct Row {
    // Borrowed, not copied, so the characters must live until run() returns. A temporary string's
    // c_str() written inside the call's argument list does, because temporaries last to the end of
    // the full expression.
    const char* text;
    std::string message;  // empty: accepted, then `check` runs
    // May stay empty: such a row only has to parse without an exception, as the one with
    // match_display_max_lines=0 does.
    std::function<void(const RuntimeConfig&)> check = nullptr;
};

// Works through the whole table even after a failure. EXPECT lets the loop go on, and an ASSERT
// inside a check returns from that lambda only, so one wrong row doesn't hide the ones after it.
void run(const std::vector<Row>& rows) {
    for (const Row& r : rows) {
        if (!r.message.empty()) {
            // Compares the whole message, not a part of it, so rewording an error in the parser
            // means changing its row here too.
            EXPECT_EQ(error_of(r.text), r.message) << r.text;
            continue;
        }
        // An accepted row that throws is turned into a failure naming its text. Without the catch
        // the exception would leave the test body and the remaining rows would not run.
        try {
            const RuntimeConfig rc = read(r.text);
            // Calling an empty std::function throws std::bad_function_call, which the catch below
            // would report as a parse failure.
            if (r.check) r.check(rc);
        } catch (const std::exception& e) {
            ADD_FAILURE() << r.text << ": " << e.what();
        }
    }
}

// The language is settled in a fixed order: [runtime] language wins over [localization] default,
// which wins over [localization] language. With "de" and "fr" given the result is "de"; with "fr"
// as default and "it" as language it is "fr".
TEST(RuntimeConfig, LocalizationAndRuntimeTable) {
    // Range rows stand in pairs around the limit, such as 65535 accepted and 65536 refused.
    // controller is lowercased before it is compared, so "DualShock" passes and the error for
    // "Analog" quotes 'analog'. A ".." is refused only as a whole path component: "cache/../x"
    // fails while "a..b/c" passes. overlay_region_floor takes an integer or a hex string, and its
    // error prints eight hex digits for a value that fits 32 bits but decimal for 4294967296. An
    // empty overlay_autocompile_cmd counts as not set.
    run({
        {"[localization]\ndefault=\"fr\"\n[runtime]\nlanguage=\"de\"\n", "", [](auto& rc) { EXPECT_EQ(rc.language, "de"); }},
        {"[localization]\nlanguage=\"it\"\ndefault=\"fr\"\n", "", [](auto& rc) { EXPECT_EQ(rc.language, "fr"); }},
        {"[localization]\nlanguages=[{code=\"\"},{code=\"ja\"},{label=\"x\"},{code=\"en\",label=\"English\"}]\n", "",
         [](auto& rc) {
             // Four entries go in and two come out: the one with an empty code and the one with
             // only a label are dropped. ASSERT is needed because the next lines index the vector.
             ASSERT_EQ(rc.languages.size(), 2u);
             // An entry without a label shows its code instead.
             EXPECT_EQ(rc.languages[0].label, "ja");
             // This is the fourth entry of the input; dropped entries leave no gap and the order
             // of the rest is kept.
             EXPECT_EQ(rc.languages[1].label, "English");
         }},
        {"[runtime]\ndebug_port=-1\n", "[runtime] debug_port out of range (0..65535): -1"},
        {"[runtime]\ndebug_port=65536\n", "[runtime] debug_port out of range (0..65535): 65536"},
        {"[runtime]\ndebug_port=65535\n", "", [](auto& rc) { EXPECT_EQ(rc.debug_port, 65535); EXPECT_TRUE(rc.has_debug_port); }},
        {"[runtime]\ncontroller=\"DualShock\"\n", "", [](auto& rc) { EXPECT_EQ(rc.controller, "dualshock"); }},
        {"[runtime]\ncontroller=\"Analog\"\n", "[runtime] controller must be 'digital' or 'dualshock', got 'analog'"},
        {"[runtime]\nmemcard_dir=\"cards\"\n", "", [](auto& rc) { EXPECT_EQ(rc.memcard_dir, fs::path("/proj/cards")); }},
        {"[runtime]\ninstant_max_per_frame=0\n", "[runtime] instant_max_per_frame out of range (1..4096): 0"},
        {"[runtime]\noverlay_capture_persist_dir=\"cache/../x\"\n", "runtime.overlay_capture_persist_dir must stay inside the project"},
        {"[runtime]\noverlay_capture_persist_dir=\"C:/x\"\n", "runtime.overlay_capture_persist_dir must be project-relative"},
        {"[runtime]\noverlay_capture_persist_dir='\\x'\n", "runtime.overlay_capture_persist_dir must be project-relative"},
        {"[runtime]\noverlay_capture_persist_dir=\"a\\u0000b\"\n", "runtime.overlay_capture_persist_dir must not contain a NUL byte"},
        {"[runtime]\noverlay_capture_persist_dir=\"a..b/c\"\n", "", [](auto& rc) { EXPECT_EQ(rc.overlay_capture_persist_dir, "a..b/c"); }},
        {"[runtime]\noverlay_region_floor=\"0x80010000\"\n", "", [](auto& rc) { EXPECT_EQ(rc.overlay_region_floor, 0x80010000u); }},
        {"[runtime]\noverlay_region_floor=0x10000\n", "", [](auto& rc) { EXPECT_TRUE(rc.has_overlay_region_floor); }},
        {"[runtime]\noverlay_region_floor=0xFFFF\n",
         "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): 0x0000FFFF"},
        {"[runtime]\noverlay_region_floor=4294967296\n",
         "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): 4294967296"},
        {"[runtime]\noverlay_autocompile_cmd=\"\"\noverlay_autocompile_cmd_tcc=\"tcc x\"\n", "",
         [](auto& rc) { EXPECT_FALSE(rc.has_overlay_autocompile_cmd); EXPECT_TRUE(rc.has_overlay_autocompile_cmd_tcc); }},
        {"[runtime]\nidle_skip_store_counter_sites=[\"8001\", \"k\"]\n",
         "config field 'runtime.idle_skip_store_counter_sites': expected hex string, got 'k' (stoul)"},
        {"[runtime]\nopenbios=false\nturbo_loads=false\n", "",
         [](auto& rc) { EXPECT_FALSE(rc.openbios); EXPECT_TRUE(rc.has_turbo_loads); EXPECT_FALSE(rc.has_offer_turbo_loads); }},
    });
}

// A route is identified by its arm_lba together with the first of its lbas. 10/20 and 10/21 can
// stand side by side, but [20] and [20,5] under the same arm clash although the lists differ.
TEST(RuntimeConfig, WarmCdRoutes) {
    // Builds a list of 65 ones, one more than a route may hold. The comma before the closing
    // bracket is allowed in a TOML array, so the count is what gets refused and not the syntax.
    std::string lbas65 = "[";
    for (int i = 0; i < 65; i++) lbas65 += "1,";
    lbas65 += "]";
    run({
        {"[[runtime.warm_cd_routes]]\narm_lba=10\nlbas=[20,30]\n[[runtime.warm_cd_routes]]\narm_lba=10\nlbas=[21]\ninstant_max_per_frame=4\n", "",
         [](auto& rc) {
             // Both routes share arm_lba 10 and are still kept, since their first LBAs are 20 and
             // 21.
             ASSERT_EQ(rc.warm_cd_routes.size(), 2u);
             // 32 is the default for a route that gives no limit of its own. The limit of 4
             // belongs to the second route alone and doesn't reach this one.
             EXPECT_EQ(rc.warm_cd_routes[0].instant_max_per_frame, 32);
             EXPECT_EQ(rc.warm_cd_routes[1].instant_max_per_frame, 4);
         }},
        {"[[runtime.warm_cd_routes]]\narm_lba=10\nlbas=[20]\n[[runtime.warm_cd_routes]]\narm_lba=10\nlbas=[20,5]\n",
         "[[runtime.warm_cd_routes]] entry 1 duplicates route arm 10 / first LBA 20"},
        {"[runtime]\nwarm_cd_routes=[]\n", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {"[runtime]\nwarm_cd_routes=[1]\n", "[[runtime.warm_cd_routes]] entries must be tables"},
        {"[[runtime.warm_cd_routes]]\narm_lba=1\n", "[[runtime.warm_cd_routes]] entry 0 arm_lba and lbas are required"},
        {"[[runtime.warm_cd_routes]]\narm_lba=-1\nlbas=[1]\n", "[[runtime.warm_cd_routes]] entry 0 arm_lba out of range: -1"},
        {"[[runtime.warm_cd_routes]]\narm_lba=1\nlbas=[2147483648]\n", "[[runtime.warm_cd_routes]] entry 0 LBA out of range: 2147483648"},
        {("[[runtime.warm_cd_routes]]\narm_lba=1\nlbas=" + lbas65 + "\n").c_str(), "[[runtime.warm_cd_routes]] entry 0 lbas must contain 1..64 entries"},
        {"[[runtime.warm_cd_routes]]\narm_lba=1\nlbas=[1]\ninstant_max_per_frame=4097\n",
         "[[runtime.warm_cd_routes]] entry 0 instant_max_per_frame out of range (1..4096): 4097"},
    });
    // Capturing has to start before the parse, because the deprecation warning is printed while
    // the text is being read.
    testing::internal::CaptureStderr();
    // The single-table form still adds a route, and it counts as the earlier one: the array's
    // first entry, 1/5, is reported as its duplicate. The entry number in the message counts
    // within the array only, hence 0.
    EXPECT_EQ(error_of("[runtime.warm_cd_route]\narm_lba=1\nlbas=[5]\n[[runtime.warm_cd_routes]]\narm_lba=1\nlbas=[5]\n"),
              "[[runtime.warm_cd_routes]] entry 0 duplicates route arm 1 / first LBA 5");
    // The warning comes out even though the same text is then refused. This call also ends the
    // capture and gives stderr back to later tests.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ambertide: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n");
}

TEST(RuntimeConfig, TimingQuivetLauncherAudio) {
    // Nine predicates, one over the limit of eight. Each is valid by itself, so only their number
    // can be the cause of the refusal.
    std::string nine = "[timing]\nguest_cycle_scale_gate=[";
    for (int i = 0; i < 9; i++) nine += "{addr=0x80010000,value=1},";
    nine += "]\n";
    // 0x80010002 is refused without a size but accepted with size=2: it is a multiple of 2 and not
    // of 4, so the default size asks for more alignment than two bytes. A single inline table
    // works like a list of one, and an empty list is accepted. A predicate without a mask gets
    // 0xFFFFFFFF, also when its size is 2. The mode in [quivet_timing] is lowercased, so "Late" is
    // stored as "late".
    run({
        {"[timing]\nguest_cycle_scale=65\n", "[timing] guest_cycle_scale must be 1..64"},
        {"[timing]\nguest_cycle_scale_gate={addr=0x80010002,value=1}\n",
         "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4"},
        {"[timing]\nguest_cycle_scale_gate={addr=0x80010002,size=2,value=1}\n", "",
         [](auto& rc) { ASSERT_EQ(rc.guest_cycle_scale_gate.size(), 1u); EXPECT_EQ(rc.guest_cycle_scale_gate[0].mask, 0xFFFFFFFFu); }},
        {"[timing]\nguest_cycle_scale_gate={addr=0x1F800000,size=1,value=1}\n",
         "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4"},
        {"[timing]\nguest_cycle_scale_gate={addr=0x80010000,mask=-1,value=1}\n", "[timing] guest_cycle_scale_gate: mask must be 0..0xFFFFFFFF"},
        {"[timing]\nguest_cycle_scale_gate=[]\n", "", [](auto& rc) { EXPECT_TRUE(rc.guest_cycle_scale_gate.empty()); }},
        {nine.c_str(), "[timing] guest_cycle_scale_gate: at most 8 predicates"},
        {"[quivet_timing]\nmode=\"Late\"\nextra_early=61\n", "[quivet_timing] extra_early out of range (0..60): 61"},
        {"[quivet_timing]\nmode=\"Late\"\nextra_late=60\n", "",
         [](auto& rc) { EXPECT_TRUE(rc.quivet_timing_present); EXPECT_EQ(rc.quivet_mode, "late"); EXPECT_EQ(rc.quivet_extra_late, 60u); }},
        {"[launcher]\nquick_controls=true\n[audio]\nbuffer_ms=500\nspu_hq=true\n", "",
         [](auto& rc) { EXPECT_TRUE(rc.quick_controls); EXPECT_EQ(rc.buffer_ms, 500u); EXPECT_TRUE(rc.spu_hq); }},
        {"[audio]\nbuffer_ms=501\n", "[audio] buffer_ms out of range (30..500): 501"},
    });
    // Kept out of the table because a row can only compare text. Checking the exception type
    // avoids tying the test to the wording of the library's message.
    EXPECT_THROW(read("[timing]\nguest_cycle_scale_gate={addr=0x80010000}\n"), std::out_of_range)
        << "a missing value is toml11's own error";
}

// Keys differ in how they treat a number out of range. bloom refuses -0.1, while scanline_strength
// pulls 3 down to 1.0 and -1 up to 0.0. Word values differ from the controller key as well:
// texture_filtering is compared as written, so "Bilinear" is refused where "bilinear" is listed.
TEST(VideoConfig, TableRules) {
    // "native" is stored as 1, yet the number 1 is refused, as numbers here mean lines. "auto" is
    // valid for internal_resolution but not for dynamic_resolution_min, whose message leaves it
    // out. The supersample range has to be checked before conversion to thousandths: 4.0001 gives
    // 4000.1, which as an integer would look like the permitted 4000. fmv_skip_movie_id is
    // unsigned, so -1 arrives as 0xFFFFFFFF.
    run({
        {"[video]\ninternal_resolution=1\n",
         "[video] internal_resolution must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, auto, or a number of lines"},
        {"[video]\ninternal_resolution=true\n",
         "[video] internal_resolution must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, auto, or a number of lines"},
        {"[video]\ninternal_resolution=\"native\"\n", "", [](auto& rc) { EXPECT_EQ(rc.internal_resolution, 1); }},
        {"[video]\ninternal_resolution=8640\n", "", [](auto& rc) { EXPECT_EQ(rc.internal_resolution, 8640); }},
        {"[video]\ndynamic_resolution_min=\"auto\"\n",
         "[video] dynamic_resolution_min must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or a number of lines"},
        {"[video]\ndynamic_resolution_min=\"display\"\n", "", [](auto& rc) { EXPECT_EQ(rc.dynamic_resolution_min, -1); }},
        {"[video]\nmatch_display_max_lines=239\n", "[video] match_display_max_lines must be 0 (no cap) or 240..8640: 239"},
        {"[video]\nmatch_display_max_lines=8641\n", "[video] match_display_max_lines must be 0 (no cap) or 240..8640: 8641"},
        {"[video]\nmatch_display_max_lines=0\nsupersample_disable_at_lines=240\n", ""},
        {"[video]\nsupersample=1.5\n", "", [](auto& rc) { EXPECT_EQ(rc.supersample_milli, 1500); }},
        {"[video]\nsupersample=4\n", "", [](auto& rc) { EXPECT_EQ(rc.supersample_milli, 4000); }},
        {"[video]\nsupersample=4.0001\n", "[video] supersample out of range (1.0..4.0): 4.0001"},
        {"[video]\nbloom=2\n", "", [](auto& rc) { EXPECT_FLOAT_EQ(rc.bloom, 2.0f); }},
        {"[video]\nbloom=-0.1\n", "[video] bloom out of range (0.0..2.0): -0.1"},
        {"[video]\nscanline_strength=3\n", "", [](auto& rc) { EXPECT_DOUBLE_EQ(rc.scanline_strength, 1.0); }},
        {"[video]\nscanline_strength=-1\n", "", [](auto& rc) { EXPECT_DOUBLE_EQ(rc.scanline_strength, 0.0); }},
        {"[video]\ntexture_filtering=\"Bilinear\"\n",
         "[video] texture_filtering must be \"nearest\", \"bilinear\" or \"xbr\": Bilinear"},
        {"[video]\ntexture_filtering=\"xbr\"\n", "", [](auto& rc) { EXPECT_EQ(rc.texture_filtering, 3); }},
        {"[video]\nvsync=\"adaptive\"\n", "", [](auto& rc) { EXPECT_EQ(rc.vsync, -1); }},
        {"[video]\nvsync=\"sometimes\"\n", "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": sometimes"},
        {"[video]\nframe_interpolation_fps=60\n", "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
        {"[video]\nframe_interpolation_fps=240\n", "", [](auto& rc) { EXPECT_EQ(rc.frame_interpolation_fps, 240); }},
        {"[video]\nfmv_skip_no_xa_hold=3\n", "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
        {"[video]\nfmv_skip_no_xa_hold=3601\n", "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
        {"[video]\nfmv_skip_no_xa_hold=3600\nfmv_skip_movie_id=-1\n", "",
         [](auto& rc) { EXPECT_EQ(rc.fmv_skip_no_xa_hold, 3600u); EXPECT_EQ(rc.fmv_skip_movie_id, 0xFFFFFFFFu); }},
        {"[video]\npgxp_seam=\"x\"\n", "[video] pgxp_seam must be \"off\", \"fine\" or \"wide\""},
        {"[video]\nanisotropic_filtering=17\n", "[video] anisotropic_filtering must be 1..16: 17"},
        {"[video]\ndithering=\"scaled\"\n", "", [](auto& rc) { EXPECT_EQ(rc.dithering, 1); }},
        {"[video]\naspect_ratio=\"16:10 \"\n",
         "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. \"4:3\", \"16:9\"): 16:10 "},
        {"[video]\naspect_ratio=\"21:9\"\npost_shader=\"shaders/crt.glsl\"\npgxp_tolerance=1\n", "",
         [](auto& rc) {
             // The ratio is stored as written and not reduced: 21:9 would otherwise become 7:3.
             EXPECT_EQ(rc.aspect_num, 21);
             // A relative path is joined to the project root handed over by read().
             EXPECT_EQ(rc.post_shader, fs::path("/proj/shaders/crt.glsl"));
             EXPECT_TRUE(rc.has_pgxp_tolerance);
         }},
        {"[video]\nsupersampling=33\n", "[video] supersampling out of range (1..32): 33"},
        {"[video]\nwindow_width=-640\n", "[video] window_width out of range (640..7680): -640"},
    });
}

TEST(VideoConfig, ValueParsers) {
    // A multiple Nx is stored as -(100 + N), so 4x is -104 and 32x is -132. This keeps multiples
    // apart from line counts, which are positive, and from the codes -1 for display and -2 for
    // auto. A leading zero doesn't mean octal: "0720" is 720. Letter case is ignored.
    const std::pair<const char*, int32_t> ir_ok[] = {{"4X", -104}, {"Native", 1}, {"AUTO", -2}, {"0720", 720},
                                                     {"32x", -132}, {"8640", 8640}, {"2", 2}};
    for (const auto& [text, value] : ir_ok) {
        // Zero is none of the expected results, so a parser that returned true without writing its
        // output would be noticed.
        int32_t v = 0;
        EXPECT_TRUE(psx_ir_parse(text, &v)) << text;
        EXPECT_EQ(v, value) << text;
    }
    // Just outside the limits (1, 8641, 33x), then forms a lenient number parser would let
    // through: a plus sign, a trailing space, an empty string and a number too large for 32 bits.
    for (const char* text : {"1", "8641", "+720", "720 ", "", "33x", "99999999999"}) {
        // 7 is a marker: a refused text must leave the caller's value as it was, so a default set
        // beforehand survives.
        int32_t v = 7;
        EXPECT_FALSE(psx_ir_parse(text, &v)) << text;
        EXPECT_EQ(v, 7);
    }
    // Null text is refused before the output pointer is used, or this call would crash.
    EXPECT_FALSE(psx_ir_parse(nullptr, nullptr));

    // 4:3 and 32:9 are the two ends of the range and both count as inside. A space in front is
    // accepted; the next list shows that one behind is not.
    for (const char* text : {"16:9", "21:9", "32:9", "4:3", " 16:9"}) {
        int w = 0, h = 0;
        EXPECT_TRUE(AmbertideV4::parse_aspect_ratio(text, w, h)) << text;
    }
    // 3:4 is narrower than 4:3, and 33:9 (3.67) is wider than 32:9 (3.56). 100:50 is 2.0, well
    // within those limits, and is still refused, so the ratio alone doesn't decide.
    for (const char* text : {"16:10 ", ":9", "16:", "3:4", "33:9", "100:50", "16/9", "99999999999:9"}) {
        int w = 7, h = 7;
        EXPECT_FALSE(AmbertideV4::parse_aspect_ratio(text, w, h)) << text;
        EXPECT_EQ(w, 7);
    }
}

TEST(ControllerConfig, TableRules) {
    // Pad modes are 1 for analog and 2 for digital. The defaults set both pads and a per-pad key
    // then overrides its own: default_analog=false with p2_analog=true gives 2 and 1. An unknown
    // name such as "wheel" gives 1 even over a digital default, but "hybrid" in any case is an
    // error. An empty device name counts as not set. direct_shortcut is compared as written and
    // needs a button, while a button without a shortcut is accepted and dropped.
    run({
        {"[controller]\ndefault_analog=false\np2_analog=true\n", "",
         [](auto& rc) { EXPECT_EQ(rc.p1_mode, 2); EXPECT_EQ(rc.p2_mode, 1); EXPECT_TRUE(rc.has_pad_modes); }},
        {"[controller]\ndefault_mode=\"Digital\"\n", "", [](auto& rc) { EXPECT_EQ(rc.p1_mode, 2); EXPECT_EQ(rc.p2_mode, 2); }},
        {"[controller]\ndefault_analog=false\np1_mode=\"wheel\"\n", "", [](auto& rc) { EXPECT_EQ(rc.p1_mode, 1); EXPECT_EQ(rc.p2_mode, 2); }},
        {"[controller]\np2_mode=\"HYBRID\"\n",
         "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a game.toml value. Use \"analog\" or \"digital\" here."},
        {"[controller]\np1_device=\"\"\np2_device=\"pad\"\n", "",
         [](auto& rc) { EXPECT_FALSE(rc.has_p1_device); EXPECT_TRUE(rc.has_p2_device); }},
        {"[controller]\nmultitap_port=0\n", "[controller] multitap_port must be 1 or 2, got 0"},
        {"[controller]\nmultitap_port=3\n", "[controller] multitap_port must be 1 or 2, got 3"},
        {"[controller]\ndeadzone=32767\nmultitap=false\n", "",
         [](auto& rc) { EXPECT_EQ(rc.deadzone, 32767u); EXPECT_TRUE(rc.has_multitap); EXPECT_FALSE(rc.multitap); }},
        {"[controller]\ndeadzone=32768\n", "[controller] deadzone out of range (0..32767): 32768"},
        {"[controller]\nanti_deadzone=-1\n", "[controller] anti_deadzone out of range (0..32767): -1"},
        {"[controller]\ndirect_shortcut=\"Rewind\"\n",
         "[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or fast_forward_toggle, got 'Rewind'"},
        {"[controller]\ndirect_shortcut=\"rewind\"\n", "[controller] direct_shortcut needs direct_shortcut_button"},
        {"[controller]\ndirect_shortcut_button=\"L3\"\n", "", [](auto& rc) { EXPECT_EQ(rc.direct_shortcut_button, ""); }},
        {"[controller]\ndirect_shortcut=\"rewind\"\ndirect_shortcut_button=\"L3\"\n", "",
         [](auto& rc) { EXPECT_EQ(rc.direct_shortcut_button, "L3"); }},
    });
}

}  // namespace

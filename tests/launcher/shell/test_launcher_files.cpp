// The launcher's files: the configuration-file table of INI-keeping hosts (which hosts, what a
// load accepts, what a save writes), asset paths, image decoding (PNG, TGA) with its size limits
// and the colour key, the images shipped in assets/img, and where a disc pick starts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/model/launcher_file_picker.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/model/launcher_texture.h"
#include "launcher/shell/launcher_assets.h"
#include "launcher/shell/launcher_config_file.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// Drives the launcher's functions through small tables of cases, with most input files written to
// a temporary folder just before the call that reads them. The settings tests share the ConfigFile
// fixture, whose game record names the same config.ini that the test bodies rewrite, so loads and
// saves meet on disk. Two image tests get their input bytes from tga(), and decoded pixels go back
// through launcher_image_free. The picker tests steer the code by environment variables, which
// belong to the whole process, so they restore or unset them at the end.
TEST(LauncherConfigFile, OnlyTheIniHostIsSupported) {
    // Letter case is ignored but the length is not: one trailing space is enough to make the name
    // another host. A null name and a null game record are both answered with false.
    const struct {
        const char* name;
        bool supported;
    } cases[] = {{"SUPER NINTENDO", true}, {"super nintendo", true}, {"Super Nintendo", true},
                 {"SUPER NINTENDO ", false}, {"PlayStation", false}, {"", false}, {nullptr, false}};
    for (const auto& c : cases) {
        VantorLauncherCGameInfo g{};
        g.system_name = c.name;
        EXPECT_EQ(launcher_settings_supported(&g), c.supported) << (c.name ? c.name : "(null)");
    }
    EXPECT_FALSE(launcher_settings_supported(nullptr));
}

struct ConfigFile : ::testing::Test {
    psx_test::TempDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in declaration
    // order.
    std::string path = (dir / "config.ini").string();
    VantorLauncherCGameInfo game{};
    VantorLauncherCSettings s{};
    void SetUp() override {
        game.system_name = "SUPER NINTENDO";
        // Borrows the buffer of path, so path must not be changed or moved while game is in use.
        game.config_ini_path = path.c_str();
        // Non-zero starting values let a test tell a field that was left alone from one that was
        // reset to zero.
        s.scale = 3;
        s.audio_freq = 32000;
        s.vsync = 1;
        s.run_ahead = 1;
    }
};

TEST_F(ConfigFile, LoadTakesWhatTheRowsAcceptAndLeavesTheRest) {
    game.offers_shader = 1;
    game.vsync_offered = 1;  // offers_run_ahead stays 0: RunAhead is neither read nor written
    // The 2047 x's aim at a reader that takes a line in pieces, as fgets does with a 2048-byte
    // buffer: the next piece would be exactly "Fullscreen=1" and would overwrite the 2 read
    // earlier. The lower-case section and key and the blanks around "2" must still match. A
    // semicolon ends the number in AudioFreq, yet it belongs to the value in Shader.
    psx_test::write_file(dir / "config.ini",
                         "WindowScale=2\n"  // before any section: matches nothing
                         "[graphics]\n fullscreen = 2 \nWindowScale=9\nShader=crt;scan#1.glsl\nVSync=adaptive\n"
                         "OutputMethod=opengl\n" +
                             std::string(2047, 'x') + "Fullscreen=1\nLinearFiltering=true\n[Sound]\nAudioFreq=48000 ; comment\n"
                         "Volume=abc\n[General]\nRunAhead=3\n[Controller]\nSourceP2=2\n");
    launcher_settings_load(&s, &game);
    EXPECT_EQ(s.fullscreen, 2);  // the overlong line's tail is no line of its own
    // Also proves that the line before any section was ignored: since 9 is refused, a matched
    // WindowScale=2 would have remained here as 2.
    EXPECT_EQ(s.scale, 3);  // 9 is out of 1..8
    EXPECT_STREQ(s.shader_path, "crt;scan#1.glsl");
    EXPECT_EQ(s.vsync, 3);
    EXPECT_EQ(s.output_method, 2);
    EXPECT_EQ(s.linear_filter, 1);  // the line after the overlong one is read
    EXPECT_EQ(s.audio_freq, 48000);
    EXPECT_EQ(s.volume, 0);
    EXPECT_EQ(s.run_ahead, 1);
    // The keys count players from 1 and the array from 0, so SourceP2 lands in index 1.
    EXPECT_EQ(s.player_source[1], 2);

    // VSync 2 is no word of the table; the PlayStation host reads nothing at all.
    psx_test::write_file(dir / "config.ini", "[Graphics]\nVSync=2\nFullscreen=1\n");
    // Loads into the same settings again, without a reset. VSync therefore keeps the 3 of the
    // first load, while Fullscreen going from 2 to 1 shows that the new file was read.
    launcher_settings_load(&s, &game);
    EXPECT_EQ(s.vsync, 3);
    EXPECT_EQ(s.fullscreen, 1);
    game.system_name = "PlayStation";
    psx_test::write_file(dir / "config.ini", "[Graphics]\nFullscreen=0\n");
    launcher_settings_load(&s, &game);
    EXPECT_EQ(s.fullscreen, 1);
}

TEST_F(ConfigFile, SaveWritesOnlyChangedValuesAndThePadSwitch) {
    game.vsync_offered = 1;
    psx_test::write_file(dir / "config.ini", "; mine\n[Graphics]\nWindowScale=3\n");
    // Has to be copied before the edits below, because the save decides what changed by comparing
    // s with it.
    const VantorLauncherCSettings start = s;
    s.player_source[0] = 2;
    s.vsync = 3;
    s.run_ahead = 2;  // gate closed
    s.volume = 150;   // out of range: never written
    launcher_settings_save(&s, &start, &game);
    const std::string text = psx_test::read_file(dir / "config.ini");
    // The player's own comment and the untouched WindowScale survive, so a save edits the existing
    // file and does not replace it with the launcher's keys alone.
    EXPECT_NE(text.find("; mine"), std::string::npos) << text;
    EXPECT_NE(text.find("WindowScale=3"), std::string::npos) << text;
    // One changed field yields two keys here: player 1's source going from 0 to 2 also switches
    // EnableGamepad1 on. Player 2 did not change, so EnableGamepad2 must not appear.
    EXPECT_NE(text.find("SourceP1"), std::string::npos) << text;
    EXPECT_NE(text.find("EnableGamepad1"), std::string::npos) << text;
    EXPECT_NE(text.find("true"), std::string::npos) << text;
    EXPECT_NE(text.find("adaptive"), std::string::npos) << text;
    EXPECT_EQ(text.find("RunAhead"), std::string::npos) << text;
    EXPECT_EQ(text.find("Volume"), std::string::npos) << text;
    EXPECT_EQ(text.find("EnableGamepad2"), std::string::npos) << text;
    // What was saved loads back.
    VantorLauncherCSettings back = start;
    // back begins with vsync 1 and source 0 from start, so the 3 and the 2 can only come from the
    // file.
    launcher_settings_load(&back, &game);
    EXPECT_EQ(back.vsync, 3);
    EXPECT_EQ(back.player_source[0], 2);
}

// The display-aspect and MSU-1 rows take part only where the game offers them.
TEST_F(ConfigFile, TheAspectAndMsu1RowsFollowTheirOffers) {
    for (const int offered : {0, 1}) {
        SCOPED_TRACE(offered);
        game.offers_display_aspect = game.offers_msu1 = offered;
        game.aspect_choices = 7;  // the aspect choices alone open no row
        VantorLauncherCSettings v{};
        // Written anew on each pass, as the save at the end of the pass before may have altered
        // it.
        psx_test::write_file(dir / "config.ini", "[Graphics]\nDisplayAspect=SquareFrame\n[Sound]\nMsu1Enabled=1\n"
                                                 "Msu1Dir=/music\n");
        launcher_settings_load(&v, &game);
        EXPECT_EQ(v.display_aspect, offered ? 2 : 0);
        EXPECT_EQ(v.msu1_enabled, offered);
        EXPECT_STREQ(v.msu1_dir, offered ? "/music" : "");
        const VantorLauncherCSettings start{};
        // Differs from start's 0 on both passes, so only the offer decides whether the row is
        // written. With offered 1, SquareFrame was loaded as 2 and the save turns the line into
        // 8:7; with offered 0, that text must not appear.
        v.display_aspect = 1;
        launcher_settings_save(&v, &start, &game);
        const std::string text = psx_test::read_file(dir / "config.ini");
        EXPECT_EQ(text.find("DisplayAspect = 8:7") != std::string::npos, offered != 0) << text;
    }
}

TEST(LauncherAssets, PathsResolveBesideTheExecutable) {
    // A path is taken as absolute when it starts with a slash or with a letter, a colon and a
    // slash; "C:" alone and "1:/x" fail that and are joined to the base. Backslashes become
    // slashes before the result is returned. The join adds a slash only where a non-empty base
    // lacks one, and a null path acts like an empty one.
    const struct {
        const char* base;
        const char* path;
        const char* want;
    } cases[] = {
        {"/opt/game/", "C:\\games\\x.tga", "C:/games/x.tga"},
        {"/opt/game/", "/abs/x.tga", "/abs/x.tga"},
        {"/opt/game", "assets\\img\\pad.tga", "/opt/game/assets/img/pad.tga"},
        {"/opt/game/", "C:", "/opt/game/C:"},
        {"/opt/game/", "1:/x", "/opt/game/1:/x"},
        {"", "assets/img/pad.tga", "assets/img/pad.tga"},
        {"/opt/game/", "", "/opt/game/"},
        {"/opt/game/", nullptr, "/opt/game/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(launcher_asset_in(c.base, c.path), c.want) << (c.path ? c.path : "(null)");
}

TEST(LauncherImages, DecodesPngAndRefusesWhatItCannotRead) {
    psx_test::TempDir dir;
    const std::string icon = (psx_test::source_dir() / "host/assets/ambertide.png").string();
    int w = 0, h = 0;
    uint8_t* px = launcher_image_load_rgba(icon.c_str(), &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 64);
    launcher_image_free(px);
    const std::string whole = psx_test::read_file(icon);
    // Keeps the first third of a good PNG: the signature is right, so the decoder has to notice
    // the missing data itself, unlike with text.png.
    psx_test::write_file(dir / "cut.png", whole.substr(0, whole.size() / 3));
    psx_test::write_file(dir / "text.png", "not an image");
    for (const std::string& bad : {(dir / "cut.png").string(), (dir / "text.png").string(),
                                  (dir / "missing.png").string(), std::string()}) {
        // No image has this width, so finding it unchanged shows that a failed load leaves the
        // caller's variable alone.
        w = h = -7;
        EXPECT_EQ(launcher_image_load_rgba(bad.c_str(), &w, &h), nullptr) << bad;
        EXPECT_EQ(w, -7);
    }
}

TEST(LauncherImages, ColourKeyUsesTheLargestChannelDifference) {
    // Key (100, 100, 100); each pixel's colour and whether it turns transparent at tolerance 24.
    const struct {
        // The second pixel differs from the key by 24, 10 and 10: its largest difference just
        // meets the tolerance, whereas a sum of 44 would not. The third differs by 25 in one
        // channel and stays. The last two do the same below the key, with 24 and 25.
        uint8_t r, g, b;
        bool clear_at_24, clear_at_0;
    } px[] = {{100, 100, 100, true, true}, {124, 90, 110, true, false}, {125, 100, 100, false, false},
              {100, 76, 100, true, false}, {100, 100, 75, false, false}};
    constexpr int n = sizeof px / sizeof px[0];
    for (const int tolerance : {24, 0, -5}) {
        // Filled again for each tolerance, because the call changes the alpha bytes in place.
        uint8_t rgba[n * 4];
        for (int i = 0; i < n; ++i) {
            rgba[i * 4] = px[i].r;
            rgba[i * 4 + 1] = px[i].g;
            rgba[i * 4 + 2] = px[i].b;
            // Neither 0 nor 255, so a kept pixel must have its own alpha preserved and not merely
            // be made opaque.
            rgba[i * 4 + 3] = 200;
        }
        launcher_image_colorkey(rgba, n, 1, tolerance);
        for (int i = 0; i < n; ++i) {
            // A negative tolerance is expected to act like 0, where only the exact key colour
            // clears.
            const bool clear = tolerance == 24 ? px[i].clear_at_24 : px[i].clear_at_0;
            EXPECT_EQ(rgba[i * 4 + 3], clear ? 0 : 200) << "pixel " << i << " tolerance " << tolerance;
        }
    }
}

// A true-colour TGA as an image editor writes it: rows from the bottom unless `top_down`,
// pixels in B, G, R(, A) order; `rle` packs each row as runs of one colour.
std::string tga(int w, int h, int depth, bool top_down, bool rle, const std::vector<uint32_t>& rgba_rows_top_first) {
    // The 18-byte TGA header. Bytes not set below stay zero, which means no image ID, no colour
    // map and an origin of 0, 0.
    std::string out(18, '\0');
    // Image type 2 is uncompressed true colour, 10 the run-length form.
    out[2] = static_cast<char>(rle ? 10 : 2);
    // Sizes are stored low byte first: a width of 9000 becomes 40, 35, since 35 * 256 + 40 = 9000.
    out[12] = static_cast<char>(w & 255), out[13] = static_cast<char>(w >> 8);
    out[14] = static_cast<char>(h & 255), out[15] = static_cast<char>(h >> 8);
    out[16] = static_cast<char>(depth);
    // In the descriptor byte, 0x20 marks the top row as first and the low four bits give the
    // number of alpha bits.
    out[17] = static_cast<char>((top_down ? 0x20 : 0) | (depth == 32 ? 8 : 0));
    // Colours come in as 0xRRGGBBAA. Translucent green, 0x00FF0080, is written as 0, 255, 0, 128,
    // and at depth 24 the last byte is dropped.
    auto pixel = [&](uint32_t c) {
        out += static_cast<char>((c >> 8) & 255);   // B
        out += static_cast<char>((c >> 16) & 255);  // G
        out += static_cast<char>(c >> 24);          // R
        if (depth == 32) out += static_cast<char>(c & 255);
    };
    for (int row = 0; row < h; ++row) {
        // The file's row order is turned round here, so callers list the top row first in either
        // case: with h = 2 and bottom-up order, the first row written is y = 1.
        const int y = top_down ? row : h - 1 - row;
        for (int x = 0; x < w;) {
            // An empty list stands for one flat colour, which spares the size tests a vector of
            // millions of pixels.
            const uint32_t c = rgba_rows_top_first.empty() ? 0x336699FFu : rgba_rows_top_first[size_t(y * w + x)];
            if (!rle) {
                pixel(c);
                ++x;
                continue;
            }
            int run = 1;
            // A run stops at 128 because the packet byte holds run - 1 in seven bits, and at the
            // row's end so that no packet crosses rows. A flat row of 300 pixels gives runs of
            // 128, 128 and 44.
            while (x + run < w && run < 128 &&
                   (rgba_rows_top_first.empty() || rgba_rows_top_first[size_t(y * w + x + run)] == c))
                ++run;
            out += static_cast<char>(0x80 | (run - 1));
            pixel(c);
            x += run;
        }
    }
    return out;
}

TEST(LauncherImages, TgaFilesDecodeTopRowFirstWithTheirOwnAlpha) {
    psx_test::TempDir dir;
    // 2 x 2: red, translucent green / blue, white (RGBA).
    const std::vector<uint32_t> px = {0xFF0000FFu, 0x00FF0080u, 0x0000FFFFu, 0xFFFFFFFFu};
    const struct {
        const char* name;
        int depth;
        bool top_down, rle;
    } cases[] = {{"bottom_up32.tga", 32, false, false}, {"top_down32.tga", 32, true, false},
                 {"rle32.tga", 32, false, true},        {"plain24.tga", 24, false, false}};
    for (const auto& c : cases) {
        psx_test::write_file(dir / c.name, tga(2, 2, c.depth, c.top_down, c.rle, px));
        int w = 0, h = 0;
        uint8_t* out = launcher_image_load_rgba((dir / c.name).c_str(), &w, &h);
        ASSERT_NE(out, nullptr) << c.name;
        EXPECT_EQ(w, 2);
        EXPECT_EQ(h, 2);
        for (int i = 0; i < 4; ++i) {
            // A 24-bit file has no alpha, so the decoder must fill in 255: pixel 1 is expected as
            // 0x00FF00FF, not 0x00FF0080.
            const uint32_t want = px[size_t(i)] | (c.depth == 24 ? 0xFFu : 0u);
            const uint32_t got = uint32_t(out[i * 4]) << 24 | uint32_t(out[i * 4 + 1]) << 16 |
                                 uint32_t(out[i * 4 + 2]) << 8 | out[i * 4 + 3];
            EXPECT_EQ(got, want) << c.name << " pixel " << i;
        }
        launcher_image_free(out);
    }
}

TEST(LauncherImages, SizeLimitsRefuseBeforeAnyPixelIsTrusted) {
    psx_test::TempDir dir;
    // 8192 a side is the decoder's limit; 16,777,216 pixels the launcher's own.
    const struct {
        // Each refusal isolates one limit. 9000 x 10 is few pixels but too wide, and 1 x 8193 too
        // tall. 4097 x 4096 has permitted sides but 16,781,312 pixels, 4096 over the total.
        int w, h;
        bool loads;
    } cases[] = {{8192, 1, true}, {9000, 10, false}, {4097, 4096, false}, {1, 8193, false}};
    for (const auto& c : cases) {
        const fs::path p = dir / ("s" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".tga");
        // Run-length packing keeps the files small: a row of 4097 takes 33 packets of 4 bytes, so
        // the largest file is about 540 KB where plain pixels would need 50 MB.
        psx_test::write_file(p, tga(c.w, c.h, 24, true, true, {}));
        int w = -1, h = -1;
        uint8_t* out = launcher_image_load_rgba(p.c_str(), &w, &h);
        EXPECT_EQ(out != nullptr, c.loads) << p;
        if (out) EXPECT_EQ(w, c.w);
        else EXPECT_EQ(w, -1) << "the size is written only on success";
        // Reached with a null pointer for the refused sizes, so the release function has to accept
        // one.
        launcher_image_free(out);
    }
}

// The images the launcher ships beside its executable (drawn by the build into the test's own
// folder) all decode; the pad pictures are the 24-bit kind whose background is keyed out.
TEST(LauncherImages, TheShippedImagesDecode) {
    const struct {
        const char* name;
        int w, h;
        bool keyed;
    } cases[] = {{"brand_psx.tga", 64, 64, false},   {"boxart.tga", 240, 240, false},
                 {"pad.tga", 160, 100, true},        {"pad_analog.tga", 160, 100, true},
                 {"pad_digital.tga", 160, 100, true}, {"memcard.tga", 90, 100, false},
                 {"verdict_ok.tga", 32, 32, false},  {"verdict_warn.tga", 32, 32, false},
                 {"verdict_bad.tga", 32, 32, false}, {"verdict_none.tga", 32, 32, false}};
    for (const auto& c : cases) {
        const std::string path = launcher_asset_in(psx_test::binary_dir().c_str(),
                                                   (std::string("tests/launcher/assets/img/") + c.name).c_str());
        const std::string bytes = psx_test::read_file(path);
        // Stops the test before byte 16 of the header, the bits per pixel, is read from a file too
        // short to have it.
        ASSERT_GE(bytes.size(), 18u) << path;
        EXPECT_EQ(static_cast<unsigned char>(bytes[16]), c.keyed ? 24 : 32) << path;
        int w = 0, h = 0;
        uint8_t* px = launcher_image_load_rgba(path.c_str(), &w, &h);
        ASSERT_NE(px, nullptr) << path;
        EXPECT_EQ(w, c.w) << path;
        EXPECT_EQ(h, c.h) << path;
        launcher_image_free(px);
    }
}

TEST(LauncherPicks, ADiscPickStartsAtTheChosenDiscElseTheHint) {
    psx_test::TempDir dir;
    psx_test::write_file(dir / "chosen.cue", "x");
    psx_test::write_file(dir / "hint.cue", "x");
    // A directory with a disc's extension: it exists, so a mere existence check would accept it,
    // but a pick needs a file.
    fs::create_directories(dir / "folder.cue");
    const std::string chosen = (dir / "chosen.cue").string(), hint = (dir / "hint.cue").string();
    const std::string gone = (dir / "gone.cue").string(), folder = (dir / "folder.cue").string();
    const struct {
        std::string selected;
        const char* hint;  // null: unset
        std::string want;
    } cases[] = {
        {chosen, hint.c_str(), chosen}, {gone, hint.c_str(), hint}, {"", hint.c_str(), hint},
        {gone, gone.c_str(), ""},        {gone, nullptr, ""},        {folder, folder.c_str(), ""},
    };
    for (const auto& c : cases) {
        if (c.hint) setenv("VANTOR_DISC_HINT", c.hint, 1);
        else unsetenv("VANTOR_DISC_HINT");
        EXPECT_EQ(launcher_rom_pick_start(c.selected.c_str()), c.want) << c.selected << " / " << (c.hint ? c.hint : "-");
    }
    // The last case left the hint naming the directory, so a null selection finds no usable start
    // either.
    EXPECT_EQ(launcher_rom_pick_start(nullptr), "");
    unsetenv("VANTOR_DISC_HINT");
}

// Where zenity is absent kdialog serves every dialog (a stand-in records its arguments and answers
// with the path in "answer"); with neither the native pickers are unavailable, with both zenity wins.
TEST(LauncherPicks, KdialogServesWhereZenityIsAbsent) {
    psx_test::TempDir dir;
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    const std::string args = (dir / "args").string(), answer = (dir / "answer").string();
    auto tool = [&](const char* name) {
        // The script appends its own name and then each argument on a line of its own, so the log
        // shows which tool ran and how the arguments were split. An empty answer file makes it
        // exit with 1, as a cancelled dialog does. cat needs its full path because PATH holds only
        // the test's folder.
        psx_test::write_file(bin / name, std::string("#!/bin/sh\necho ") + name + " >> '" + args +
                                             "'\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + args +
                                             "'\n[ -s '" + answer + "' ] || exit 1\n/bin/cat '" + answer + "'\n");
        fs::permissions(bin / name, fs::perms::owner_all);
    };
    // Copied into a string because the pointer from getenv may no longer be valid once setenv has
    // run.
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", bin.c_str(), 1);
    char out[256];
    EXPECT_FALSE(launcher_native_file_picker_available());
    // Three results are told apart: -1 when no dialog tool exists, 0 when nothing was chosen or
    // the choice was refused, and 1 for a pick.
    EXPECT_EQ(launcher_try_pick_folder("Pick", out, sizeof out), -1);

    tool("kdialog");
    // The answer must change within one process, so a lookup remembered from the check above would
    // fail here.
    EXPECT_TRUE(launcher_native_file_picker_available());
    // Static, so the lambdas below can use it without a capture; with one they would not convert
    // to the plain function pointer in the table.
    static const char* const discs[] = {"*.cue", "*.bin"};
    const std::string filter = "*.cue *.bin|PlayStation disc\n*|All files\n";
    const struct {
        const char* name;
        const char* answer;  // empty: the player cancelled
        int (*pick)(char*, size_t);
        int result;
        const char* out;
        std::string args;
    } cases[] = {
        {"open", "/d/game.cue\n",
         [](char* o, size_t n) { return launcher_try_pick_file("Select disc", discs, 2, "PlayStation disc", o, n); }, 1,
         "/d/game.cue", "kdialog\n--title\nSelect disc\n--getopenfilename\n.\n" + filter},
        {"a file outside the filter", "/d/game.iso\n",
         [](char* o, size_t n) { return launcher_try_pick_file(nullptr, discs, 2, "PlayStation disc", o, n); }, 0, "",
         "kdialog\n--title\nSelect file\n--getopenfilename\n.\n" + filter +
             "kdialog\n--title\nSelect file\n--sorry\nThat file type is not allowed for this picker.\nPlease "
             "choose a file matching: PlayStation disc (for PlayStation discs, select the .cue sheet).\n"},
        {"cancelled", "", [](char* o, size_t n) { return launcher_try_pick_folder_in("Cards", "/d", o, n); }, 0, "",
         "kdialog\n--title\nCards\n--getexistingdirectory\n/d\n"},
        {"save", "/d/out.png\n",
         [](char* o, size_t n) { return launcher_try_pick_save_file(nullptr, nullptr, 0, nullptr, o, n); }, 1,
         "/d/out.png", "kdialog\n--title\nSave file\n--getsavefilename\n.\n*|All files\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        psx_test::write_file(answer, c.answer);
        // The scripts append, so the log of the case before must go first. The refused .iso relies
        // on this appending: its expected text holds two runs, the file dialog and then the
        // message.
        fs::remove(args);
        // A pick that yields nothing must empty the buffer, or the caller could take an old path
        // for a new choice.
        std::strcpy(out, "stale");
        EXPECT_EQ(c.pick(out, sizeof out), c.result);
        EXPECT_STREQ(out, c.out);
        EXPECT_EQ(psx_test::read_file(args), c.args);
    }

    tool("zenity");
    fs::remove(args);
    psx_test::write_file(answer, "/d/folder\n");
    EXPECT_EQ(launcher_try_pick_folder("Pick", out, sizeof out), 1);
    // The whole log is compared, so this also shows that kdialog, still present in the folder, was
    // not started.
    EXPECT_EQ(psx_test::read_file(args), "zenity\n--file-selection\n--directory\n--title=Pick\n");
    setenv("PATH", old_path.c_str(), 1);
}

}  // namespace

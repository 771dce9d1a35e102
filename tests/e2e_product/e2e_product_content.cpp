// Replacement content in the real product with the OpenGL renderer: our texture pack for the demo
// cube's texture turns the cube green at 1x and 4x and keeps it green after a save state is
// loaded, the debug server naming the upload that holds it; a named-style pack made from its own
// dump turns it green as well; an HD movie folder beside the executable shows its frame in place
// of a movie picture of our own program; a translation table hands our program's function a
// translated string.
#include "tests/support/debug_client.h"
#include "tests/support/gpu_png.h"
#include "tests/support/mod_fixtures.h"
#include "tests/support/product_harness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace psx_test;

namespace {

std::string ask(int port, const std::string& line) { return debug_ask(port, line + "\n"); }

// Writes a file, making its folders first.
void put_file(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    write_file(p, bytes);
}

// The demo's cube texture as it uploads it: amber tiles with dark grout and a light bevel.
uint32_t demo_texture_crc() {
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (int v = 0; v < 64; v++)
        for (int u = 0; u < 64; u++) {
            const bool grout = u % 16 == 0 || v % 16 == 0, bevel = u % 16 == 1 || v % 16 == 1;
            const int r = grout ? 6 : bevel ? 31 : 28, g = grout ? 4 : bevel ? 26 : 18, b = grout ? 3 : bevel ? 12 : 4;
            const uint16_t w = static_cast<uint16_t>(0x8000 | b << 10 | g << 5 | r);
            for (uint8_t byte : {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)})
                crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
        }
    return ~crc;
}

// Share of the window's pixels that are plainly green (the amber cube and the dark blue
// background have none).
double green_share(const Picture& p) {
    if (p.empty()) return -1;
    size_t green = 0;
    for (uint32_t c : p.rgb) {
        const int r = c >> 16 & 255, g = c >> 8 & 255, b = c & 255;
        green += g > 60 && g > 2 * r + 20 && g > 2 * b + 20;
    }
    return static_cast<double>(green) / static_cast<double>(p.rgb.size());
}

// Grabs the window (what the OpenGL renderer presented) until its green share passes, or stays
// under, the bound.
bool window_until(ProductRun& run, bool green, double* share) {
    const Picture p = run.wait_picture([&](const Picture& q) {
        const double s = green_share(q);
        return green ? s > 0.02 : s >= 0 && s < 0.001;
    }, kReactLimit);
    *share = green_share(p);
    return green ? *share > 0.02 : *share >= 0 && *share < 0.001;
}

// A plainly green picture, as a replacement image.
bool put_green(const fs::path& p, int w, int h) {
    std::vector<uint8_t> green(static_cast<size_t>(w) * h * 3, 0);
    for (size_t i = 1; i < green.size(); i += 3) green[i] = 255;
    return gpu_png_write(p, green, w, h);
}

std::vector<std::string> opengl_demo_args() {
    std::vector<std::string> args = ProductRun::demo_args();
    args.insert(args.begin(), {"--renderer", "opengl"});
    return args;
}

std::string guest_iso(ProductRun& run, const std::string& program, const std::string& exe_name) {
    const fs::path exe = binary_dir() / "guest" / program / (program + ".exe");
    if (!fs::exists(exe)) return "";
    fs::create_directories(run.dir() / "iso");
    fs::copy_file(exe, run.dir() / "iso" / exe_name);
    write_file(run.dir() / "iso" / "SYSTEM.CNF", "BOOT = cdrom:\\" + exe_name + ";1\r\n");
    if (!run.make_iso("iso", "game.iso")) return "";
    // The game id is the executable's name, as the disc check reads it from SYSTEM.CNF.
    const std::string id = exe_name.substr(0, exe_name.find('.'));
    write_file(run.dir() / "game.toml", "[game]\nname = \"Ours\"\nid = \"" + id + "\"\nexe = \"" + exe_name +
                                            "\"\nload_address = \"0x80010000\"\ntext_size = \"0x2000\"\n\n"
                                            "[recompiler]\nseeds = \"seeds.txt\"\n");
    return (run.dir() / "game.iso").string();
}

// Starts the demo with our pack that paints the cube's texture green, and waits for the window to
// show it: the session names the renderer and counts the draws made with the replacement.
void start_with_green_pack(ProductRun& run, XServer& x, const std::vector<std::string>& args, const char* backend,
                           int* port) {
    char name[32];
    std::snprintf(name, sizeof name, "%08x-00000000.png", demo_texture_crc());  // a 15-bit texture: CLUT 0
    const fs::path pack = run.dir() / "pack";
    fs::create_directories(pack);
    ASSERT_TRUE(put_green(pack / name, 128, 128));
    *port = run.start_debug(args, {"AMBERTIDE_HD_TEXTURE_ROOT=" + pack.string()}, &x);
    ASSERT_NE(*port, 0) << run.log();
    ASSERT_TRUE(run.wait_log("texture pack '" + pack.string() + "': 1 replacements", kStartLimit)) << run.log();
    ASSERT_TRUE(run.wait_log("tty: demo: cube running", kStartLimit)) << run.log();
    ASSERT_NE(run.wait_window(kStartLimit), 0u) << run.log();
    double share = 0;
    ASSERT_TRUE(window_until(run, true, &share)) << "green share " << share << "\n" << run.log();
    const std::string diag = ask(*port, R"({"cmd":"hd_textures"})");
    EXPECT_NE(diag.find(std::string("\"backend\":\"") + backend + "\""), std::string::npos) << diag;
    EXPECT_NE(diag.find("\"applied_draws\":"), std::string::npos) << diag;
    EXPECT_EQ(diag.find("\"applied_draws\":0,"), std::string::npos) << diag;
}

}  // namespace

TEST(ProductContent, OurTexturePackReplacesTheCubeTextureInOpenGlAndAfterAStateLoad) {
    for (const char* scale : {"1x", "4x"}) {
        SCOPED_TRACE(scale);
        XServer x;
        ASSERT_TRUE(x.ok()) << x.error();
        ProductRun run;
        run.write_settings(std::string("[video]\ninternal_resolution = \"") + scale + "\"\n");
        int port = 0;
        ASSERT_NO_FATAL_FAILURE(start_with_green_pack(run, x, opengl_demo_args(), "opengl", &port));
        double share = 0;
        // The upload that holds the cube's texture is the one the debug listing names at its place.
        char upload[96];
        std::snprintf(upload, sizeof upload, "\"hash\":\"%08x\",\"w\":64,\"h\":64,\"rect\":[640,0,64,64],",
                      demo_texture_crc());
        const std::string uploads = ask(port, R"({"cmd":"hd_uploads","x":660,"y":20})");
        EXPECT_NE(uploads.find("\"count\":1,"), std::string::npos) << uploads;
        EXPECT_NE(uploads.find(upload), std::string::npos) << uploads;
        EXPECT_NE(uploads.find("\"in_pack\":1}"), std::string::npos) << uploads;

        // Saved, then loaded: the texture is not uploaded again, yet the cube stays green.
        ASSERT_EQ(ask(port, R"({"cmd":"savestate","id":1,"slot":1,"op":"save"})"),
                  "{\"id\":1,\"ok\":true,\"op\":\"save\",\"slot\":1}\n");
        ASSERT_TRUE(poll_until([&] {
            return ask(port, R"({"cmd":"savestate_status"})").find("\"last_ok\":1,\"last_op\":\"save\"") !=
                       std::string::npos || !run.running();
        }, kReactLimit));
        ASSERT_EQ(ask(port, R"({"cmd":"savestate","id":2,"slot":1,"op":"load"})"),
                  "{\"id\":2,\"ok\":true,\"op\":\"load\",\"slot\":1}\n");
        ASSERT_TRUE(poll_until([&] {
            return ask(port, R"({"cmd":"savestate_status"})").find("\"last_ok\":1,\"last_op\":\"load\"") !=
                       std::string::npos || !run.running();
        }, kReactLimit)) << run.log();
        ASSERT_TRUE(window_until(run, true, &share)) << "after the load: green share " << share;

        // Replacements switched off, the amber cube is back: the green was the pack's.
        ASSERT_NE(ask(port, R"({"cmd":"hd_textures","replacements":0})").find("\"ok\":true"), std::string::npos);
        EXPECT_TRUE(window_until(run, false, &share)) << "green share " << share;
        EXPECT_EQ(ask(port, R"({"cmd":"quit","id":3})"), "{\"id\":3,\"ok\":true}\n");
        EXPECT_EQ(run.wait_exit(kReactLimit), 0) << run.log();
    }
}

// The software renderer draws the same replacement, and the diagnostics count its draws as they
// count the OpenGL renderer's: a modder checks a pack by that counter.
TEST(ProductContent, TheSoftwareRendererDrawsOurReplacementAndCountsItsDraws) {
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    ProductRun run;
    std::vector<std::string> args = ProductRun::demo_args();
    args.insert(args.begin(), {"--renderer", "software"});
    int port = 0;
    ASSERT_NO_FATAL_FAILURE(start_with_green_pack(run, x, args, "software", &port));
}

TEST(ProductContent, AnHdMovieFolderBesideTheProgramShowsItsFrame) {
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    ProductRun run;
    const std::string iso = guest_iso(run, "fmv_grey", "GREY.EXE");
    ASSERT_FALSE(iso.empty()) << "the MIPS cross compiler and genisoimage are needed";
    // One movie of one source frame whose 4 x 4 luma grid is all 128: the grey picture.
    std::string index = "FMVHD002";
    auto le32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++) index.push_back(static_cast<char>(v >> (8 * i)));
    };
    for (uint32_t v : {1u, 4u, 4u, 1u, 15u, 1u, 320u, 240u, 320u, 240u, 0u, 0u}) le32(v);
    index += std::string(16, '\x80');
    const fs::path movie = run.dir() / "fmv_hd" / "grey";
    put_file(movie / "index.bin", index);
    put_file(run.dir() / "fmv_hd" / "liste.txt", "grey\n");
    std::vector<uint8_t> magenta(64 * 48 * 3, 0);
    for (size_t i = 0; i < magenta.size(); i += 3) magenta[i] = magenta[i + 2] = 255;
    fs::create_directories(movie / "frames");
    ASSERT_TRUE(gpu_png_write(movie / "frames" / "000000.png", magenta, 64, 48));
    ASSERT_TRUE(run.start({"--no-launcher", "--renderer", "opengl", "--disc", iso}, {"PSX_FMV_HD_LEGACY=1"}, &x));
    ASSERT_NE(run.wait_window(kStartLimit), 0u) << run.log();
    ASSERT_TRUE(run.wait_log("tty: grey shown", kStartLimit)) << run.log();
    const auto shown = [](const Picture& p) { return !p.empty() && p.share(0xFF00FF, p.whole()) > 0.5; };
    const Picture p = run.wait_picture(shown, kReactLimit);
    EXPECT_TRUE(shown(p)) << "no HD frame in the window\n" << run.log();
}

// A 24-bit movie frame under --renderer vulkan: the words never reach the device, and the
// picture built from the CPU side's VRAM fills the window in the frame's grey.
TEST(ProductContent, A24BitMovieFrameShowsThroughVulkan) {
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    ProductRun run;
    const std::string iso = guest_iso(run, "fmv_grey", "GREY.EXE");
    ASSERT_FALSE(iso.empty()) << "the MIPS cross compiler and genisoimage are needed";
    ASSERT_TRUE(run.start({"--no-launcher", "--renderer", "vulkan", "--disc", iso}, {}, &x));
    ASSERT_NE(run.wait_window(kStartLimit), 0u) << run.log();
    ASSERT_TRUE(run.wait_log("ambertide: vulkan: device = ", kStartLimit)) << run.log();
    ASSERT_TRUE(run.wait_log("tty: grey shown", kStartLimit)) << run.log();
    const auto grey = [](const Picture& p) { return !p.empty() && p.share(0x808080, p.whole()) > 0.95; };
    const Picture p = run.wait_picture(grey, kReactLimit);
    EXPECT_TRUE(grey(p)) << "no grey frame in the window\n" << run.log();
}

TEST(ProductContent, ATranslationTableHandsOurFunctionTheTranslatedString) {
    struct Case {
        const char* table;
        const char* shown;
    } cases[] = {
        {nullptr, "tty: show: 836583588367"},
        {"[[entry]]\nsrc_hex = \"836583588367\"\nen = \"Test\"\n", "tty: show: 8273828582938294"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        ProductRun run;
        const std::string iso = guest_iso(run, "xlate_show", "SHOW.EXE");
        ASSERT_FALSE(iso.empty()) << "the MIPS cross compiler and genisoimage are needed";
        if (c.table) put_file(run.dir() / "translations" / "ours.toml", c.table);
        ASSERT_TRUE(run.start({"--no-launcher", "--headless", "--disc", iso}));
        ASSERT_TRUE(run.wait_log("tty: xlate_show done", kStartLimit)) << run.log();
        EXPECT_NE(run.log().find(c.shown), std::string::npos) << run.log();
    }
}

// Bezel artwork as a player turns it on: a package whose feature runs the built-in bezel plug-in
// with a green picture as its artwork. The OpenGL presenter takes the decoded picture and the
// game still runs; a package whose artwork is no picture says so and the game runs without one.
TEST(ProductContent, BezelArtworkFromAPackageReachesTheOpenGlPresenter) {
    struct Case {
        const char* what;
        bool picture;
        const char* line;
    } cases[] = {
        {"a picture", true, "ambertide: bezel artwork 64x48 from "},
        {"not a picture", false, "ambertide: bezel artwork not loaded: "},
    };
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProductRun run;
        const fs::path package = run.dir() / "mods/installed/bezel-art/1.0.0";
        fs::create_directories(package);
        write_file(run.dir() / "game.toml", demo_game_toml(false));
        write_file(package / "manifest.toml",
                   "format_version = 5\nid = \"bezel-art\"\nversion = \"1.0.0\"\nname = \"Bezel\"\n[[target]]\n"
                   "game_id = \"DEMO\"\n[[feature]]\nid = \"bezel\"\nname = \"Bezel\"\ndefault_enabled = true\n"
                   "[[resource]]\nfeature = \"bezel\"\nid = \"artwork\"\nlabel = \"Artwork\"\ndefault = \"frame.png\"\n"
                   "[[plugin]]\nfeature = \"bezel\"\nid = \"psx.bezel\"\n");
        if (c.picture) ASSERT_TRUE(put_green(package / "frame.png", 64, 48));
        else write_file(package / "frame.png", "not a picture");
        ASSERT_TRUE(run.start(opengl_demo_args(), {}, &x));
        ASSERT_TRUE(run.wait_log("tty: demo: cube running", kStartLimit)) << run.log();
        EXPECT_NE(run.log().find(c.line), std::string::npos) << run.log();
        EXPECT_NE(run.log().find("ambertide: mod selected bezel artwork "), std::string::npos) << run.log();
        EXPECT_TRUE(run.running());
    }
}

// A modder dumping the game's textures: the OpenGL renderer writes the same hash-pair files, with
// the same pictures, as the software renderer does for the same scene.
TEST(ProductContent, OpenGlDumpsTheSameTexturesAsSoftware) {
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    std::map<std::string, std::string> dumped[2];
    const char* renderers[] = {"software", "opengl"};
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(renderers[i]);
        ProductRun run;
        std::vector<std::string> args = ProductRun::demo_args();
        args.insert(args.begin(), {"--renderer", renderers[i]});
        const fs::path folder = run.dir() / "dumped";
        fs::create_directories(folder);
        ASSERT_TRUE(run.start(args, {"AMBERTIDE_HD_TEXTURE_DUMP=" + folder.string()}, &x));
        ASSERT_TRUE(run.wait_log("tty: demo: cube running", kStartLimit)) << run.log();
        // The cube and the font are drawn on every frame: both are dumped within a few frames.
        const auto count = [&] {
            size_t n = 0;
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(folder, ec)) n += e.path().extension() == ".png";
            return n;
        };
        EXPECT_TRUE(poll_until([&] { return count() >= 2 || !run.running(); }, kReactLimit)) << run.log();
        run.signal(SIGTERM);
        run.wait_exit(kReactLimit);
        for (const auto& e : fs::directory_iterator(folder))
            dumped[i][e.path().filename().string()] = read_file(e.path());
    }
    ASSERT_GE(dumped[0].size(), 2u);
    EXPECT_EQ(dumped[1], dumped[0]);
}

// A modder's round trip with a named-style pack: the cube's texture dumped into the pack's own
// dumps folder, painted green and moved into its replacements, turns the cube green.
TEST(ProductContent, ANamedPackMadeFromItsOwnDumpReplacesTheCubeInOpenGl) {
    const fs::path pack_at = "DEMO";
    std::string dumped;
    {
        XServer x;
        ASSERT_TRUE(x.ok()) << x.error();
        ProductRun run;
        const fs::path pack = run.dir() / pack_at;
        fs::create_directories(pack / "replacements");
        put_file(pack / "config.yaml", "DumpC16Textures: true\n");  // the cube's texture is a 15-bit one
        const int port = run.start_debug(opengl_demo_args(), {"AMBERTIDE_HD_TEXTURE_ROOT=" + pack.string(),
                                                "AMBERTIDE_HD_TEXTURE_DUMP=" + (run.dir() / "dumped").string()}, &x);
        ASSERT_NE(port, 0) << run.log();
        ASSERT_TRUE(run.wait_log("tty: demo: cube running", kStartLimit)) << run.log();
        ASSERT_NE(run.wait_window(kStartLimit), 0u) << run.log();
        // The dumps are written when dumping ends.
        std::string diag;
        ASSERT_TRUE(poll_until([&] {
            diag = ask(port, R"({"cmd":"hd_textures"})");
            return diag.find("\"dumped_textures\":0,") == std::string::npos || !run.running();
        }, kReactLimit)) << diag << run.log();
        ASSERT_NE(ask(port, R"({"cmd":"hd_textures","dump":0})").find("\"ok\":true"), std::string::npos);
        EXPECT_EQ(ask(port, R"({"cmd":"quit","id":3})"), "{\"id\":3,\"ok\":true}\n");
        EXPECT_EQ(run.wait_exit(kReactLimit), 0) << run.log();
        // The cube's 64 x 64 upload, whole (the font is the other one).
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(pack / "dumps", ec))
            if (e.path().filename().string().find("-64x64-0-0-64x64.") != std::string::npos) dumped = e.path().filename();
        ASSERT_FALSE(dumped.empty()) << run.log();
    }
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    ProductRun run;
    const fs::path pack = run.dir() / pack_at;
    fs::create_directories(pack / "replacements");
    ASSERT_TRUE(put_green(pack / "replacements" / dumped, 128, 128));
    ASSERT_TRUE(run.start(opengl_demo_args(), {"AMBERTIDE_HD_TEXTURE_ROOT=" + pack.string()}, &x));
    ASSERT_TRUE(run.wait_log("texture pack '" + pack.string() + "': 1 replacements", kStartLimit)) << run.log();
    ASSERT_NE(run.wait_window(kStartLimit), 0u) << run.log();
    double share = 0;
    EXPECT_TRUE(window_until(run, true, &share)) << dumped << ": green share " << share << "\n" << run.log();
}

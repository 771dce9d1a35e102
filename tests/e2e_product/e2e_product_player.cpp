// The product as a player runs it: Gale_Harbor on the demo disc in a window on an X server of the
// test's own, driven through key presses and judged by the window's picture and the files the run
// writes. The demo draws a rotating cube on a plain dark-blue background with a caption below it.
#include "tests/diag/json_check.h"
#include "tests/support/debug_client.h"
#include "tests/support/mod_fixtures.h"
#include "tests/support/product_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <sys/statvfs.h>

namespace fs = std::filesystem;
using namespace psx_test;

namespace {

// The demo's background; the renderers widen its 5-bit channels to 8 bits each in their own way,
// hence a tolerance of a few steps when it is looked for.
constexpr uint32_t kBackground = 0x081021;
constexpr int kBackgroundTolerance = 4;

// Near the lower-left corner (clear of the edge rows, where a misplaced picture shows bars): a
// place neither the cube, the caption nor a notice ever reaches.
Rect corner(const Picture& p) { return {0, p.height * 3 / 4, p.width / 10, p.height / 8}; }

bool shows_game_background(const Picture& p) {
    return p.share_near(kBackground, kBackgroundTolerance, corner(p)) > 0.99;
}

// The picture below the band where notices appear, so a notice never changes the digest.
Rect below_notices(const Picture& p) { return {0, p.height / 5, p.width, p.height - p.height / 5}; }

struct Player : ::testing::Test {
    std::unique_ptr<XServer> x;
    ProductRun run;
    int port = 0;  // the debug server's, when play was asked for one

    // Starts the demo in a window (with the debug server when `debug`) and waits until its
    // picture shows the game.
    void play(XServer::Options screen = {}, std::vector<std::string> extra_args = {},
              std::vector<std::string> env = {}, bool debug = false) {
        x = std::make_unique<XServer>(screen);
        ASSERT_TRUE(x->ok()) << x->error();
        std::vector<std::string> args = ProductRun::demo_args();
        args.insert(args.end(), extra_args.begin(), extra_args.end());
        if (debug) ASSERT_NE(port = run.start_debug(args, env, x.get()), 0) << run.log();
        else ASSERT_TRUE(run.start(args, env, x.get()));
        ASSERT_NE(run.wait_window(kStartLimit), 0u) << "no game window\n" << run.log();
        const Picture p = run.wait_picture(shows_game_background, kStartLimit);
        ASSERT_TRUE(shows_game_background(p)) << "the demo never showed its background\n" << run.log();
        ASSERT_TRUE(run.wait_log("tty: demo: cube running", kStartLimit)) << run.log();
    }

    // Grabs pictures until `count` different ones (by their part below the notices) were seen:
    // at least `count` frames of play, however many the grabs missed.
    std::set<uint64_t> watch_frames(size_t count) {
        std::set<uint64_t> seen;
        poll_until(
            [&] {
                const Picture p = run.grab();
                if (!p.empty()) seen.insert(p.digest(below_notices(p)));
                return seen.size() >= count || !run.running();
            },
            kReactLimit);
        return seen;
    }

    void TearDown() override {
        if (HasFailure()) std::fprintf(stderr, "--- product log ---\n%s\n", run.log().c_str());
    }
};

}  // namespace

// The menu key opens the in-game menu over the game (its backdrop darkens the whole picture, so
// the game's background is gone from the corner) and the same key closes it again.
TEST_F(Player, MenuKeyOpensAndClosesTheInGameMenu) {
    ASSERT_NO_FATAL_FAILURE(play());
    ASSERT_TRUE(run.press("F10"));
    Picture open = run.wait_picture([](const Picture& p) { return !shows_game_background(p); }, kReactLimit);
    ASSERT_FALSE(shows_game_background(open)) << "the picture still shows the bare game after F10";
    EXPECT_TRUE(run.running());
    // Not a black window: the menu draws a panel of its own over the darkened game.
    const Picture menu = run.grab();
    EXPECT_LT(menu.share(0x000000, menu.whole()), 0.9);
    ASSERT_TRUE(run.press("F10"));
    const Picture closed = run.wait_picture(shows_game_background, kReactLimit);
    EXPECT_TRUE(shows_game_background(closed)) << "the menu stayed open after a second F10";
}

// The open menu holds the game, so the picture under it stops changing; the menu must still be
// shown again at each step through it (the presenter skips unchanged pictures).
TEST_F(Player, TheHeldMenuShowsEachStepThroughIt) {
    ASSERT_NO_FATAL_FAILURE(play());
    ASSERT_TRUE(run.press("F10"));
    const Picture open = run.wait_picture([](const Picture& p) { return !shows_game_background(p); }, kReactLimit);
    ASSERT_FALSE(shows_game_background(open)) << "F10 did not open the menu";
    const Rect all = open.whole();
    for (int step = 0; step < 2; ++step) {
        const uint64_t before = run.grab().digest(all);
        ASSERT_TRUE(run.press("Down"));
        const Picture moved = run.wait_picture([&](const Picture& p) { return p.digest(all) != before; }, kReactLimit);
        EXPECT_NE(moved.digest(all), before) << "step " << step << ": the menu's picture stayed as it was";
    }
}

// Just opened, the menu is at its list of sections, and its right pane already shows the settings
// of the highlighted section; stepping to another section shows that one's. The menu window is
// centred, at most 1040 x 680, with a 190-wide section list inside a 24-pixel padding; the pane is
// taken well inside those bounds. An empty pane is the dark panel colour throughout; labels,
// values and help lines are light (every channel at 0x70 or more).
TEST_F(Player, TheMenuShowsTheHighlightedSectionsSettingsBeforeItIsEntered) {
    // Wide enough for both panes (the default 640-pixel window shows one page at a time).
    run.write_settings("[video]\nwindow_width = 1024\n");
    ASSERT_NO_FATAL_FAILURE(play());
    ASSERT_TRUE(run.press("F10"));
    const Picture open = run.wait_picture([](const Picture& p) { return !shows_game_background(p); }, kReactLimit);
    ASSERT_FALSE(shows_game_background(open)) << "F10 did not open the menu";
    const int menu_w = std::min(open.width - 48, 1040), menu_h = std::min(open.height - 48, 680);
    ASSERT_GE(menu_w, 640) << "the window is too narrow for the menu's two panes";
    const int left = (open.width - menu_w) / 2, top = (open.height - menu_h) / 2;
    const Rect pane{left + 24 + 190 + 24, top + 70, menu_w - 2 * 24 - 190 - 48, menu_h - 200};
    const auto light = [&](const Picture& p) {
        int n = 0;
        for (int y = pane.y; y < pane.y + pane.h; ++y)
            for (int x = pane.x; x < pane.x + pane.w; ++x) {
                const uint32_t c = p.at(x, y);
                n += (c >> 16 & 0xFF) >= 0x70 && (c >> 8 & 0xFF) >= 0x70 && (c & 0xFF) >= 0x70;
            }
        return n;
    };
    // A label, its value and a help line: a few hundred light pixels at this size.
    constexpr int kSomeText = 150;
    // The backdrop may reach the window a frame before the panes.
    const Picture listed = run.wait_picture([&](const Picture& p) { return light(p) > kSomeText; }, kReactLimit);
    EXPECT_GT(light(listed), kSomeText) << "the right pane is empty at the section list";
    const uint64_t first = listed.digest(pane);
    ASSERT_TRUE(run.press("Down"));
    const Picture next = run.wait_picture([&](const Picture& p) { return p.digest(pane) != first; }, kReactLimit);
    EXPECT_NE(next.digest(pane), first) << "the pane did not follow the highlighted section";
    EXPECT_GT(light(next), kSomeText) << "the next section's settings are not shown";
    ASSERT_TRUE(run.press("F10"));
    EXPECT_TRUE(shows_game_background(run.wait_picture(shows_game_background, kReactLimit)));
}

// A menu held open stops the frames on purpose; the freeze watchdog must not take that for a hang.
// Its tick is shortened to 50 ms (a 1 s window), and the menu stays open for 30 ticks, well past the
// window in which stopped frames are a hard freeze. On a loaded machine the 50 ms tick also sees
// honest slow frames before the menu opens (and the dump it then writes can take seconds to
// appear), so the menu gets the start-up allowance to open, and only dumps taken at the frame the
// menu holds count: each dump names the frame it was taken at.
TEST_F(Player, AMenuHeldOpenIsNotTakenForAFreeze) {
    ASSERT_NO_FATAL_FAILURE(play({}, {}, {"PSX_FREEZE_TICK_MS=50"}));
    const fs::path heartbeat = run.dir() / "psx_freeze_heartbeat.json";
    const auto frame_of = [](const std::string& json) {
        const size_t at = json.find("\"frame_count\":");
        return at == std::string::npos ? -1 : std::atoll(json.c_str() + at + 14);
    };
    const auto dumps_from = [&](long long frame) {
        std::vector<std::string> out;
        for (const fs::path& f : run.files_ending(".json"))
            if (f.filename().string().rfind("psx_freeze_dump_", 0) == 0 && frame_of(read_file(f)) >= frame)
                out.push_back(f.filename().string());
        return out;
    };
    ASSERT_TRUE(run.press("F10"));
    const Picture open = run.wait_picture([](const Picture& p) { return !shows_game_background(p); }, kStartLimit);
    ASSERT_FALSE(shows_game_background(open)) << "F10 did not open the menu";
    std::set<fs::file_time_type> ticks;
    poll_until(
        [&] {
            std::error_code ec;
            const fs::file_time_type t = fs::last_write_time(heartbeat, ec);
            if (!ec) ticks.insert(t);
            return ticks.size() > 30 || !run.running();
        },
        kReactLimit);
    ASSERT_GT(ticks.size(), 30u) << "the watchdog stopped rewriting its heartbeat";
    const long long held = frame_of(read_file(heartbeat));
    ASSERT_GT(held, 0) << read_file(heartbeat);
    EXPECT_EQ(dumps_from(held), std::vector<std::string>{}) << "a freeze dump was taken while the menu held frame " << held;
    ASSERT_TRUE(run.press("F10"));
    ASSERT_TRUE(shows_game_background(run.wait_picture(shows_game_background, kReactLimit)));
}

// Quick save, play on, quick load: the pictures that follow the load are the pictures that
// followed the save (the demo's picture is a function of guest time alone). Those that followed
// the save are every frame presented then, from a screenshot burst, so none is missed however
// slowly the window is grabbed; after the load the window shows them again for as many frames.
TEST_F(Player, QuickLoadPutsTheCubeBackToTheQuickSave) {
    constexpr int kBurst = 60;
    ASSERT_NO_FATAL_FAILURE(play({}, {}, {"PSX_PRESENT_SHOT_BURST=" + std::to_string(kBurst)}, true));
    auto quick_files = [&] {
        std::vector<fs::path> out;
        for (const fs::path& f : run.files_ending(""))
            if (f.filename().string().find("_quick.") != std::string::npos) out.push_back(f);
        return out;
    };
    ASSERT_TRUE(quick_files().empty());
    ASSERT_TRUE(run.press("F5"));
    ASSERT_TRUE(run.wait_log("savestate: SAVED quick slot", kReactLimit)) << "F5 saved nothing";
    ASSERT_FALSE(quick_files().empty()) << "F5 wrote no quick-slot file";
    std::string why;
    const std::vector<PresentedFrame> burst = run.present_burst(port, "after_save", &why);
    ASSERT_EQ(burst.size(), size_t(kBurst)) << why;
    std::set<uint64_t> after_save;
    for (const PresentedFrame& f : burst) after_save.insert(f.picture.digest(below_notices(f.picture)));
    ASSERT_GE(after_save.size(), 20u) << "the cube did not move after the save";
    // Play on until the cube has left the pictures of the burst.
    const Picture moved_on = run.wait_picture(
        [&](const Picture& p) { return !after_save.count(p.digest(below_notices(p))); }, kReactLimit);
    ASSERT_FALSE(after_save.count(moved_on.digest(below_notices(moved_on))));
    for (uint64_t d : watch_frames(45))
        ASSERT_FALSE(after_save.count(d)) << "the demo repeats its pictures within a second by itself";

    ASSERT_TRUE(run.press("Shift+F5"));
    const Picture loaded = run.wait_picture(
        [&](const Picture& p) { return after_save.count(p.digest(below_notices(p))) > 0; }, kReactLimit);
    EXPECT_TRUE(after_save.count(loaded.digest(below_notices(loaded))))
        << "after Shift+F5 the picture never went back to the saved one";
    EXPECT_TRUE(run.running());
}

// The rewind strip over the held game: its title, in the accent yellow, at the strip's top left,
// left of where the cube ever turns (its lit faces come near that yellow) and above the strip's
// thumbnails (which show the cube).
bool shows_rewind_strip(const Picture& p) {
    const Rect title{0, p.height * 65 / 100, p.width / 10, p.height * 5 / 100};
    return !p.empty() && p.share_near(0xFFD24D, 24, title) * title.w * title.h > 30;
}

// The rewind strip as a player uses it: F8 opens it, and Space or the keyboard player's Cross (X)
// resumes from the chosen snapshot (the newest) while Escape or Circle (S) closes it, the game
// going on where it was. The game's RAM tells which: a byte written after the newest snapshot is
// put back by a resume and kept by a close. Each key is held until the strip has closed: the
// strip reads the keys held at each of its passes, as it reads a pad.
TEST_F(Player, TheRewindStripResumesOrClosesOnItsKeysAndTheBoundPadKeys) {
    // A snapshot every 60 frames: the byte is written, and F8 pressed, within a few frames of one.
    ASSERT_NO_FATAL_FAILURE(play({}, {}, {"PSX_REWIND=1", "PSX_REWIND_INTERVAL=60", "PSX_REWIND_DEPTH=200"}, true));
    const auto snaps = [&] {
        const std::string r = debug_ask(port, "{\"cmd\":\"rewind_status\",\"id\":1}\n");
        const size_t at = r.find("\"snaps\":");
        return at == std::string::npos ? -1L : std::stol(r.substr(at + 8));
    };
    // A byte of RAM the demo never uses.
    const auto poke = [&](int v) {
        debug_ask(port, "{\"cmd\":\"write_ram\",\"id\":2,\"addr\":\"80100000\",\"val\":" + std::to_string(v) + "}\n");
    };
    const auto peek = [&] {
        const std::string r = debug_ask(port, "{\"cmd\":\"read_ram\",\"id\":3,\"addr\":\"80100000\",\"len\":1}\n");
        const size_t at = r.find("\"hex\":\"");
        return at == std::string::npos ? -1 : std::stoi(r.substr(at + 7, 2), nullptr, 16);
    };
    const auto next_snapshot = [&] {
        const long had = snaps();
        return had >= 0 && poll_until([&] { return snaps() > had; }, kReactLimit);
    };
    ASSERT_TRUE(next_snapshot()) << "rewind took no snapshots";
    const Picture before = run.grab();
    ASSERT_FALSE(shows_rewind_strip(before)) << "the game's picture looks like the strip";
    const struct {
        const char* key;
        bool resumes;
    } cases[] = {{"space", true}, {"Escape", false}, {"x", true}, {"s", false}};
    int value = 0x20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const int snapped = ++value, later = ++value;
        poke(snapped);
        ASSERT_TRUE(next_snapshot());
        poke(later);
        ASSERT_TRUE(run.press("F8"));
        ASSERT_TRUE(shows_rewind_strip(run.wait_picture(shows_rewind_strip, kReactLimit))) << "F8 showed no strip";
        ASSERT_TRUE(run.key(c.key, true));
        const Picture after = run.wait_picture([](const Picture& p) { return !p.empty() && !shows_rewind_strip(p); }, kReactLimit);
        ASSERT_FALSE(shows_rewind_strip(after)) << "the key did not close the strip";
        // The server answers once the strip has let the game go on.
        EXPECT_NE(debug_ask(port, "{\"cmd\":\"rewind_status\",\"id\":4}\n").find("\"open\":false"), std::string::npos);
        ASSERT_TRUE(run.key(c.key, false));
        ASSERT_TRUE(next_snapshot()) << "the game did not go on";
        EXPECT_EQ(peek(), c.resumes ? snapped : later) << (c.resumes ? "the strip did not resume" : "the strip resumed");
    }
    EXPECT_TRUE(run.running());
}

// A game of two discs: a quick save on disc 1, then a start on disc 2 and a quick load. The
// state was taken on disc 1, so disc 1 goes back in for it, the game carries on from it, and the
// next quick save belongs to disc 1 again. Without disc 1's image the load is refused with the
// reason on screen and in the log, and disc 2 stays in.
TEST_F(Player, QuickLoadOfAnotherDiscsStateMountsThatDisc) {
    namespace fs = std::filesystem;
    // Two discs of the demo's program, told apart by a file only disc 2 carries.
    const fs::path root = ProductRun::demo_disc().parent_path() / "disc_root";
    if (!fs::exists(root / "DEMO.EXE")) GTEST_SKIP() << "demo disc not built";
    for (const char* d : {"one", "two"}) {
        fs::create_directories(run.dir() / d);
        for (const char* f : {"DEMO.EXE", "SYSTEM.CNF"}) fs::copy_file(root / f, run.dir() / d / f);
    }
    write_file(run.dir() / "two" / "DISC2.TXT", "the second disc");
    ASSERT_TRUE(run.make_iso("one", "disc1.iso") && run.make_iso("two", "disc2.iso")) << "genisoimage is needed";
    const fs::path disc1 = run.dir() / "disc1.iso", disc2 = run.dir() / "disc2.iso";
    write_file(run.dir() / "game.toml",
               "[game]\nname = \"Demo set\"\nid = \"DEMO\"\nexe = \"DEMO.EXE\"\nload_address = \"0x80010000\"\n"
               "text_size = \"0x2000\"\ndiscs = [\"" + disc1.string() + "\", \"" + disc2.string() +
                   "\"]\n\n[recompiler]\nseeds = \"seeds.txt\"\n");
    x = std::make_unique<XServer>();
    ASSERT_TRUE(x->ok()) << x->error();
    const auto start_on = [&](const fs::path& disc) {
        ASSERT_TRUE(run.start({"--no-launcher", "--disc", disc.string()}, {}, x.get()));
        ASSERT_NE(run.wait_window(kStartLimit), 0u) << "no game window\n" << run.log();
        ASSERT_TRUE(run.wait_log("tty: demo: cube running", kStartLimit)) << run.log();
        ASSERT_TRUE(shows_game_background(run.wait_picture(shows_game_background, kStartLimit))) << run.log();
    };
    const auto quick = [&](const char* disc) {
        for (const fs::path& f : run.files_ending(std::string("_disc") + disc + "_quick.pst")) return f;
        return fs::path();
    };
    const auto end_run = [&] {
        ASSERT_TRUE(run.close_window());
        EXPECT_EQ(run.wait_exit(kReactLimit), 0) << run.log();
    };

    ASSERT_NO_FATAL_FAILURE(start_on(disc1));
    ASSERT_TRUE(run.press("F5"));
    ASSERT_TRUE(poll_until([&] { return !quick("1").empty() || !run.running(); }, kReactLimit) && !quick("1").empty())
        << "F5 on disc 1 wrote no quick save of disc 1\n" << run.log();
    ASSERT_NO_FATAL_FAILURE(end_run());
    const fs::file_time_type saved = fs::last_write_time(quick("1"));

    ASSERT_NO_FATAL_FAILURE(start_on(disc2));
    ASSERT_TRUE(run.press("Shift+F5"));
    EXPECT_TRUE(run.wait_log("ambertide: disc 1 mounted for a save state (" + disc1.string() + ")", kReactLimit))
        << run.log();
    EXPECT_TRUE(run.wait_log("savestate: LOADED quick slot", kReactLimit)) << run.log();
    // The game goes on from the state, and what it saves now is disc 1's.
    ASSERT_TRUE(shows_game_background(run.wait_picture(shows_game_background, kReactLimit)));
    ASSERT_TRUE(run.press("F5"));
    EXPECT_TRUE(poll_until([&] { return fs::last_write_time(quick("1")) != saved || !run.running(); }, kReactLimit))
        << "the quick save after the load did not go to disc 1\n" << run.log();
    EXPECT_TRUE(quick("2").empty()) << "a quick save was written for disc 2";
    ASSERT_NO_FATAL_FAILURE(end_run());

    fs::rename(disc1, run.dir() / "elsewhere.iso");
    ASSERT_NO_FATAL_FAILURE(start_on(disc2));
    ASSERT_TRUE(run.press("Shift+F5"));
    EXPECT_TRUE(run.wait_log("savestate: Quick slot needs disc 1: its image was not found", kReactLimit)) << run.log();
    EXPECT_EQ(run.log().find("mounted for a save state"), std::string::npos) << run.log();
    // Still disc 2's game, running on: its quick save is disc 2's.
    ASSERT_TRUE(run.press("F5"));
    EXPECT_TRUE(poll_until([&] { return !quick("2").empty() || !run.running(); }, kReactLimit)) << run.log();
    ASSERT_NO_FATAL_FAILURE(end_run());
}

// The quick slot's keys on a card folder that cannot take a state: each failure names its reason
// in the log and the quick slot keeps what it held. A file that is not a state is refused on
// load; a full disk and a read-only one are told apart on save. The folder is a small file system
// of the test's own (skipped where it cannot be mounted).
TEST_F(Player, QuickSaveAndLoadFailuresSayWhy) {
    SmallFileSystem cards(16u << 20);
    if (!cards.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    ASSERT_NO_FATAL_FAILURE(play({}, {"--memcard-dir", cards.path().string()}));
    const auto quick = [&] {
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(cards.path(), ec))
            if (e.path().filename().string().find("_quick.pst") != std::string::npos) return e.path();
        return fs::path();
    };
    const auto temporaries = [&] {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(cards.path(), ec))
            if (e.path().extension() == ".tmp") out.push_back(e.path());
        return out;
    };
    ASSERT_TRUE(run.press("F5"));
    ASSERT_TRUE(poll_until([&] { return !quick().empty() || !run.running(); }, kReactLimit) && !quick().empty())
        << "F5 wrote no quick save\n" << run.log();
    ASSERT_TRUE(run.wait_log("savestate: SAVED quick slot", kReactLimit)) << run.log();
    const fs::path slot = quick();

    std::string noise(4096, 0);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = char(i * 131 + 7);
    write_file(slot, noise);
    ASSERT_TRUE(run.press("Shift+F5"));
    EXPECT_TRUE(run.wait_log("savestate: LOAD FAILED quick slot (the file is not a save state)", kReactLimit)) << run.log();

    // Every free block taken: the next state has no room.
    struct statvfs fs_info {};
    ASSERT_EQ(::statvfs(cards.path().c_str(), &fs_info), 0);
    write_file(cards.path() / "filler", std::string(fs_info.f_bavail * fs_info.f_bsize, 'f'));
    ASSERT_TRUE(run.press("F5"));
    EXPECT_TRUE(run.wait_log("-> " + slot.string() + " (No space left on device)", kReactLimit)) << run.log();
    EXPECT_EQ(read_file(slot), noise) << "the failed save changed the quick slot";
    EXPECT_TRUE(temporaries().empty());

    fs::remove(cards.path() / "filler");
    ASSERT_TRUE(cards.make_read_only());
    ASSERT_TRUE(run.press("F5"));
    EXPECT_TRUE(run.wait_log("-> " + slot.string() + " (Read-only file system)", kReactLimit)) << run.log();
    EXPECT_EQ(read_file(slot), noise);
    EXPECT_TRUE(run.running());
}

// The fullscreen key fills the screen (desktop fullscreen: a borderless window over the whole
// display, which needs no window manager) and, pressed again, gives the window back its size.
TEST_F(Player, FullscreenKeyFillsTheScreenAndRestoresTheWindow) {
    XServer::Options screen;
    screen.width = 1024;
    screen.height = 768;
    ASSERT_NO_FATAL_FAILURE(play(screen));
    int w0 = 0, h0 = 0;
    run.window_size(&w0, &h0);
    ASSERT_LT(w0, screen.width);
    ASSERT_TRUE(run.press("F11"));
    int w = 0, h = 0;
    poll_until([&] { return run.window_size(&w, &h), w == screen.width && h == screen.height; }, kReactLimit);
    EXPECT_EQ(w, screen.width);
    EXPECT_EQ(h, screen.height);
    // The game goes on drawing into the whole screen.
    const Picture full = run.wait_picture(shows_game_background, kReactLimit);
    EXPECT_EQ(full.width, screen.width);
    EXPECT_TRUE(shows_game_background(full));
    ASSERT_TRUE(run.press("F11"));
    poll_until([&] { return run.window_size(&w, &h), w == w0 && h == h0; }, kReactLimit);
    EXPECT_EQ(w, w0);
    EXPECT_EQ(h, h0);
}

// With --renderer vulkan the game shows through a Vulkan swapchain, edge to edge as with the other
// renderers, and keeps showing after the window grows to the whole screen and back (each size a
// new swapchain), and through a quick save and its load; the validation layer, on for the whole
// run, reports nothing.
// The environment that turns the Khronos validation layer on for a run, its messages written to
// layer / "validation.log".
static std::vector<std::string> vk_validation_env(const TempDir& layer) {
    write_file(layer / "vk_layer_settings.txt",
               "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
               "khronos_validation.report_flags = error,warn,perf\n"
               "khronos_validation.log_filename = " + (layer / "validation.log").string() + "\n");
    return {"VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation", "VK_LAYER_SETTINGS_PATH=" + layer.path().string()};
}

TEST_F(Player, VulkanRendererShowsTheGameThroughResizes) {
    TempDir layer;
    XServer::Options screen;
    screen.width = 1024;
    screen.height = 768;
    ASSERT_NO_FATAL_FAILURE(play(screen, {"--renderer", "vulkan"}, vk_validation_env(layer)));
    ASSERT_TRUE(run.wait_log("ambertide: vulkan: device = ", kReactLimit)) << run.log();
    EXPECT_EQ(run.log().find("falling back to software"), std::string::npos) << run.log();
    const Picture p = run.grab();
    for (int y : {0, p.height - 1})
        EXPECT_GT(p.share_near(kBackground, kBackgroundTolerance, {0, y, p.width / 10, 1}), 0.99) << "row " << y;
    ASSERT_TRUE(run.press("F11"));
    const Picture full = run.wait_picture([&](const Picture& q) { return q.width == screen.width && shows_game_background(q); }, kReactLimit);
    EXPECT_EQ(full.width, screen.width);
    EXPECT_TRUE(shows_game_background(full));
    ASSERT_TRUE(run.press("F11"));
    const Picture back = run.wait_picture([&](const Picture& q) { return q.width == p.width && shows_game_background(q); }, kReactLimit);
    EXPECT_EQ(back.width, p.width);
    EXPECT_TRUE(shows_game_background(back));
    // A quick save reads VRAM back from the device; loading it stages VRAM onto the device again.
    ASSERT_TRUE(run.press("F5"));
    EXPECT_TRUE(run.wait_log("savestate: SAVED quick slot", kReactLimit)) << run.log();
    ASSERT_TRUE(run.press("Shift+F5"));
    EXPECT_TRUE(run.wait_log("savestate: LOADED quick slot", kReactLimit)) << run.log();
    EXPECT_TRUE(shows_game_background(run.wait_picture(shows_game_background, kReactLimit))) << run.log();
    EXPECT_TRUE(run.running()) << run.log();
    EXPECT_EQ(read_file(layer / "validation.log"), "") << "the validation layer reported";
}

// The modding guide's widescreen example with --renderer vulkan: once the demo's 3D frames widen, the
// 16:9 window shows the native-wide side surface edge to edge, the game's background in both
// outer columns where a 4:3 picture would leave black bars, and the picture keeps its proportions.
TEST_F(Player, VulkanShowsTheNativeWidePictureEdgeToEdge) {
    TempDir layer;
    write_file(run.dir() / "game.toml", demo_game_toml(true));
    x = std::make_unique<XServer>();
    std::vector<std::string> args = ProductRun::demo_args();
    args.insert(args.end(), {"--renderer", "vulkan"});
    ASSERT_TRUE(run.start(args, vk_validation_env(layer), x.get()));
    ASSERT_NE(run.wait_window(kStartLimit), 0u) << run.log();
    ASSERT_TRUE(run.wait_log("ambertide: widescreen 16:9 widened the picture from frame ", kReactLimit)) << run.log();
    ASSERT_NE(run.log().find("(native-wide)"), std::string::npos) << run.log();
    // Strips a few pixels in from each side: the wide picture's own aspect may leave a column of
    // bar in a window of whole pixels.
    const auto wide = [](const Picture& q) {
        const int strip = q.width / 20;
        return q.width * 9 > q.height * 15 &&
               q.share_near(kBackground, kBackgroundTolerance, {4, q.height / 4, strip, q.height / 2}) > 0.99 &&
               q.share_near(kBackground, kBackgroundTolerance, {q.width - 4 - strip, q.height / 4, strip, q.height / 2}) > 0.99;
    };
    const Picture p = run.wait_picture(wide, kReactLimit);
    ASSERT_TRUE(wide(p)) << p.width << "x" << p.height << "\n" << run.log();
    // Drawn wide, not a 4:3 picture stretched: the white caption in the bottom fifth keeps its
    // proportions, about 28 times as wide as its 7 lines are tall (38 when stretched by 4:3 to 16:9).
    int x0 = p.width, x1 = -1, y0 = p.height, y1 = -1;
    for (int y = p.height * 4 / 5; y < p.height; y++)
        for (int x = 0; x < p.width; x++) {
            const uint32_t c = p.at(x, y);
            if ((c >> 16 & 255) > 200 && (c >> 8 & 255) > 200 && (c & 255) > 200)
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    ASSERT_GE(x1, x0) << "no caption";
    EXPECT_LT(double(x1 - x0 + 1) / (y1 - y0 + 1), 34.0) << "caption " << x1 - x0 + 1 << "x" << y1 - y0 + 1;
    EXPECT_TRUE(run.running()) << run.log();
    EXPECT_EQ(read_file(layer / "validation.log"), "") << "the validation layer reported";
}

// F12 starts and stops a recording into the first replay slot beside the save states; the file
// then plays back in sync in a run of its own (exit code 0 means every digest matched).
TEST_F(Player, RecordedReplayPlaysBackInSync) {
    ASSERT_NO_FATAL_FAILURE(play());
    ASSERT_TRUE(run.press("F12"));
    // Past the first state digest (every 60 frames).
    ASSERT_GE(watch_frames(90).size(), 90u);
    ASSERT_TRUE(run.press("F12"));
    std::vector<fs::path> replays;
    poll_until(
        [&] {
            replays.clear();
            for (const fs::path& f : run.files_ending(".psxrpl"))
                if (f.filename().string().find(".partial.") == std::string::npos) replays.push_back(f);
            return !replays.empty() || !run.running();
        },
        kReactLimit);
    ASSERT_EQ(replays.size(), 1u) << "F12 twice left no finished replay";
    const std::string name = replays[0].filename().string();
    EXPECT_EQ(name.rfind("replay_", 0), 0u) << name;
    EXPECT_NE(name.find("_slot01.psxrpl"), std::string::npos) << name;
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait_exit(kReactLimit), 128 + SIGTERM);

    ProductRun playback;
    const fs::path verdict = playback.dir() / "verdict.json";
    ASSERT_TRUE(playback.start(ProductRun::demo_args(),
                               {"PSX_REPLAY_FILE=" + replays[0].string(), "PSX_REPLAY_EXIT_AT_END=1",
                                "PSX_REPLAY_VERDICT=" + verdict.string()},
                               x.get()));
    const int code = playback.wait_exit(ProductRun::kRunBound);
    EXPECT_EQ(code, 0) << playback.log() << "\n" << read_file(verdict);
}

// The internal-resolution key of settings.toml reaches the renderer: at 4x the OpenGL renderer
// draws four times the console's 240 lines, and a window of 960 rows shows each of them once. At
// 1x every drawn line fills four window rows, so three rows in four (and more) repeat the row
// above; at 4x only the rows without a slanted edge do, and the rotating cube always has some.
TEST_F(Player, InternalResolutionFromSettingsDrawsAtFourTimes) {
    XServer::Options screen;
    screen.width = 1440;
    screen.height = 1080;
    run.write_settings("[video]\ninternal_resolution = \"4x\"\nwindow_width = 1280\n");
    ASSERT_NO_FATAL_FAILURE(play(screen, {}, {"PSX_VERBOSE=1"}));  // the renderer names its scale
    const std::string log = run.log();
    EXPECT_NE(log.find("GL GPU pipeline ready (internal scale 4x"), std::string::npos) << log;
    int w = 0, h = 0;
    run.window_size(&w, &h);
    ASSERT_EQ(w, 1280);
    ASSERT_EQ(h, 960);
    const auto cube_band = [](const Picture& p) { return Rect{0, p.height / 6, p.width, p.height * 2 / 3}; };
    const Picture fine = run.wait_picture(
        [&](const Picture& p) { return p.share_repeated_rows(cube_band(p)) < 0.5; }, kReactLimit);
    EXPECT_LT(fine.share_repeated_rows(cube_band(fine)), 0.5) << "the picture is drawn at less than 4x";
    EXPECT_TRUE(shows_game_background(fine));
}

// A GPU whose limit cannot hold VRAM at 4x draws the displayed area at 4x in the high-resolution
// window: the renderer's ready line names that scale and the window mode, not the 1x of VRAM.
TEST_F(Player, TheReadyLineNamesTheWindowModesScale) {
    run.write_settings("[video]\ninternal_resolution = \"4x\"\n");
    ASSERT_NO_FATAL_FAILURE(play({}, {}, {"PSX_VERBOSE=1", "PSX_GL_MAX_DIM=2048"}));
    const std::string log = run.log();
    EXPECT_NE(log.find("ambertide: GL GPU pipeline ready (internal scale 4x windowed, mask-bit stencil, texture "
                       "window, GPU copy/upload)\n"),
              std::string::npos)
        << log;
}

// "display" (and "auto", which starts there) draws at the height of the display the window
// opened on, measured once the window is there: before SDL's video is up nothing can be measured,
// so a start without the launcher used to draw at 1x. On a 1080-line screen that is 5x (1080 /
// 240 lines, rounded up) in a 960 x 720 window, where a 1x picture shows each line on three rows.
struct MatchDisplay : Player, ::testing::WithParamInterface<const char*> {};

TEST_P(MatchDisplay, DrawsAtTheScreensHeightWithoutTheLauncher) {
    XServer::Options screen;
    screen.width = 1440;
    screen.height = 1080;
    run.write_settings(std::string("[video]\ninternal_resolution = \"") + GetParam() + "\"\n");
    ASSERT_NO_FATAL_FAILURE(play(screen, {}, {"PSX_VERBOSE=1"}));  // the renderer names its scale
    const std::string log = run.log();
    EXPECT_NE(log.find("internal resolution Match display: 1080 px -> 5x requested"), std::string::npos) << log;
    EXPECT_NE(log.find("GL GPU pipeline ready (internal scale 5x"), std::string::npos) << log;
    if (std::string(GetParam()) == "auto") {
        // Dynamic resolution may step down on a busy machine, so only its range is checked.
        EXPECT_NE(log.find("dynamic resolution on:"), std::string::npos) << log;
        return;
    }
    const auto cube_band = [](const Picture& p) { return Rect{0, p.height / 6, p.width, p.height * 2 / 3}; };
    const Picture fine = run.wait_picture(
        [&](const Picture& p) { return p.share_repeated_rows(cube_band(p)) < 0.5; }, kReactLimit);
    EXPECT_LT(fine.share_repeated_rows(cube_band(fine)), 0.5) << "the picture is drawn at 1x";
}

INSTANTIATE_TEST_SUITE_P(Values, MatchDisplay, ::testing::Values("display", "auto"));

// A change of the internal resolution while the game runs (the debug server's video_set, which
// applies a request as the in-game menu's is applied) takes effect in the same session with
// OpenGL, with or without its render thread: the renderer reports the new scale, the picture
// shows the finer lines and the game throughout, and no relaunch is owed; back at native each
// line repeats on four window rows again. The software renderer cannot change its scale live:
// it says so and owes a relaunch.
struct LiveResolution : Player, ::testing::WithParamInterface<bool> {};

TEST_P(LiveResolution, ChangesWhileTheGameRuns) {
    XServer::Options screen;
    screen.width = 1440;
    screen.height = 1080;
    run.write_settings(std::string("[video]\ninternal_resolution = \"1x\"\nwindow_width = 1280\nrender_thread = ") +
                       (GetParam() ? "true" : "false") + "\n");
    ASSERT_NO_FATAL_FAILURE(play(screen, {"--renderer", "opengl"}, {}, true));
    const auto ask = [&](const std::string& line) { return debug_ask(port, line + "\n"); };
    const auto number = [](const std::string& text, const char* key) { return diag_test::json_number(text, key); };
    const auto cube_band = [](const Picture& p) { return Rect{0, p.height / 6, p.width, p.height * 2 / 3}; };
    EXPECT_EQ(number(ask(R"({"cmd":"video_info","id":1})"), "effective_scale"), 1);
    if (GetParam()) {
        ASSERT_TRUE(run.wait_log("ambertide: render thread on (OpenGL", kStartLimit)) << run.log();
    }
    struct Step {
        int lines, scale;
        bool fine;  // lines drawn finer than the window's rows repeat them
    } steps[] = {{960, 4, true}, {1, 1, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.lines);
        const std::string set =
            ask("{\"cmd\":\"video_set\",\"id\":2,\"internal_resolution\":" + std::to_string(s.lines) + "}");
        EXPECT_EQ(number(set, "restart"), 0) << set;
        EXPECT_EQ(number(set, "live_capable"), 1) << set;
        EXPECT_EQ(number(set, "restart_pending"), 0) << set;
        EXPECT_EQ(number(set, "applied_internal_resolution"), s.lines) << set;
        EXPECT_TRUE(run.wait_log("ambertide: internal scale " + std::to_string(s.scale) + "x (live)", kReactLimit));
        const std::string info = ask(R"({"cmd":"video_info","id":3})");
        EXPECT_EQ(number(info, "effective_scale"), s.scale) << info;
        EXPECT_EQ(number(info, "fbo_w"), 1024 * s.scale) << info;
        const auto shown = [&](const Picture& p) {
            const double repeated = p.share_repeated_rows(cube_band(p));
            return shows_game_background(p) && (s.fine ? repeated < 0.5 : repeated > 0.74);
        };
        const Picture p = run.wait_picture(shown, kReactLimit);
        EXPECT_TRUE(shown(p)) << "repeated rows " << p.share_repeated_rows(cube_band(p));
    }
    EXPECT_EQ(run.log().find("needs a relaunch"), std::string::npos) << run.log();
    EXPECT_TRUE(run.running());
}

INSTANTIATE_TEST_SUITE_P(RenderThread, LiveResolution, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "RenderThreadOn" : "RenderThreadOff"; });

TEST_F(Player, InternalResolutionChangeWithSoftwareWaitsForARelaunch) {
    ASSERT_NO_FATAL_FAILURE(play({}, {"--renderer", "software"}, {}, true));
    const std::string set = debug_ask(port, R"({"cmd":"video_set","id":1,"internal_resolution":960})" "\n");
    EXPECT_EQ(diag_test::json_number(set, "restart") & 0x2, 0x2) << set;
    EXPECT_EQ(diag_test::json_number(set, "live_capable"), 0) << set;
    EXPECT_EQ(diag_test::json_number(set, "restart_pending"), 1) << set;
    EXPECT_TRUE(run.wait_log("ambertide: internal resolution change needs a relaunch (live change unavailable)",
                             kReactLimit));
    EXPECT_EQ(run.log().find("(live)"), std::string::npos);
    EXPECT_TRUE(shows_game_background(run.grab()));
}

// The player changes the internal resolution in the in-game menu (Preferences, the last section,
// is one Up from the first; its third folder is "Internal resolution", entered with Space since a
// second Return reads as auto-repeat; Right steps 1x to 2x). With OpenGL the renderer takes the
// new scale in the same session and closing the menu owes no relaunch; the software renderer
// keeps its scale and the choice waits for the next start. Either way settings.toml keeps it.
struct MenuResolution : Player, ::testing::WithParamInterface<bool> {};

TEST_P(MenuResolution, AppliesNowWithOpenGLAndAtNextStartWithSoftware) {
    const struct {
        const char* renderer;
        bool live;
    } c = {GetParam() ? "opengl" : "software", GetParam()};
    run.write_settings("[video]\ninternal_resolution = \"1x\"\n");
    ASSERT_NO_FATAL_FAILURE(play({}, {"--renderer", c.renderer}, {}, true));
    const auto info = [&] { return debug_ask(port, R"({"cmd":"video_info","id":1})" "\n"); };
    if (c.live) {
        EXPECT_EQ(diag_test::json_number(info(), "effective_scale"), 1);
    }
    for (const char* k : {"F10", "Up", "Return", "Down", "Down", "space", "Right"}) ASSERT_TRUE(run.press(k)) << k;
    if (c.live) {
        ASSERT_TRUE(run.wait_log("ambertide: internal scale 2x (live)", kReactLimit)) << run.log();
        const std::string now = info();
        EXPECT_EQ(diag_test::json_number(now, "effective_scale"), 2) << now;
        EXPECT_EQ(diag_test::json_number(now, "fbo_w"), 2048) << now;
    }
    EXPECT_TRUE(poll_until([&] { return read_file(run.dir() / "settings.toml").find("\"2x\"") != std::string::npos; },
                           kReactLimit)) << read_file(run.dir() / "settings.toml");
    ASSERT_TRUE(run.press("F10"));
    const Picture closed = run.wait_picture(shows_game_background, kReactLimit);
    EXPECT_TRUE(shows_game_background(closed)) << "the menu did not close";
    const std::string log = run.log();
    EXPECT_EQ(log.find("relaunch for restart-only settings"), std::string::npos) << log;
    EXPECT_EQ(log.find("(live)") != std::string::npos, c.live) << log;
    EXPECT_TRUE(run.running());
}

INSTANTIATE_TEST_SUITE_P(Renderer, MenuResolution, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "OpenGL" : "Software"; });

// Each renderer fills the whole window: the top and bottom rows show the game's background,
// never black bars.
TEST_F(Player, EveryRendererFillsAllRows) {
    for (const char* renderer : {"opengl", "software"}) {
        SCOPED_TRACE(renderer);
        XServer screen;  // outlives the run, which would otherwise lose its display first
        ASSERT_TRUE(screen.ok()) << screen.error();
        ProductRun one;
        std::vector<std::string> args = ProductRun::demo_args();
        args.insert(args.end(), {"--renderer", renderer});
        ASSERT_TRUE(one.start(args, {}, &screen));
        ASSERT_NE(one.wait_window(kStartLimit), 0u) << one.log();
        const Picture p = one.wait_picture(shows_game_background, kStartLimit);
        ASSERT_TRUE(shows_game_background(p)) << one.log();
        EXPECT_EQ(p.height, 480);
        for (int y : {0, 7, p.height - 8, p.height - 1})
            EXPECT_GT(p.share_near(kBackground, kBackgroundTolerance, {0, y, p.width / 10, 1}), 0.99) << "row " << y;
    }
}

// "Return to launcher" in the in-game menu, chosen twice as it asks: the game closes and the
// launcher opens again on the session's disc (its scripted run clicks PLAY), so the game starts a
// second time in the same process, which a signal then ends as usual.
TEST_F(Player, ReturnToLauncherOpensTheLauncherAgain) {
    ASSERT_NO_FATAL_FAILURE(play({}, {}, {"VIZ_SCRIPT=size:1100x880;wait:5;click:966,838;wait:600"}));
    ASSERT_TRUE(run.press("F10"));
    const Picture open = run.wait_picture([](const Picture& p) { return !shows_game_background(p); }, kReactLimit);
    ASSERT_FALSE(shows_game_background(open)) << "F10 did not open the menu";
    // The menu holds the game, so its picture settles once what a key did is drawn.
    const auto settled = [&] {
        uint64_t prev = 0, last = 1;
        run.wait_picture(
            [&](const Picture& p) {
                prev = last;
                last = p.digest(open.whole());
                return prev == last;
            },
                         kReactLimit);
        return last;
    };
    // Each key is seen drawn before the next is pressed: on a busy machine two presses of one key
    // that reach the window close together read as the key's auto-repeat, which the menu's accept
    // ignores. System is the second section; its sixth row below Resume is Return to launcher,
    // whose first Return asks and whose second confirms.
    for (const char* k : {"Down", "Return", "Down", "Down", "Down", "Down", "Down", "Down", "Return"}) {
        const uint64_t was = settled();
        ASSERT_TRUE(run.press(k)) << k;
        const Picture now = run.wait_picture([&](const Picture& p) { return p.digest(open.whole()) != was; }, kReactLimit);
        ASSERT_NE(now.digest(open.whole()), was) << k << " was not drawn";
    }
    settled();
    ASSERT_TRUE(run.press("Return"));
    ASSERT_TRUE(run.wait_log("ambertide: in-game menu -> launcher", kReactLimit));
    const auto starts = [&] {
        const std::string l = run.log();
        size_t n = 0;
        for (size_t at = l.find("booting DEMO.EXE"); at != std::string::npos; at = l.find("booting DEMO.EXE", at + 1)) n++;
        return n;
    };
    ASSERT_TRUE(poll_until([&] { return starts() >= 2 || !run.running(); }, kStartLimit))
        << "the launcher did not start the game again";
    EXPECT_EQ(run.log().find("launcher closed"), std::string::npos);
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait_exit(kReactLimit), 128 + SIGTERM);
}

// The in-game menu over a real window (Xvfb in CI): scripted keys open it, move through it,
// change a setting that reaches settings.toml, and close it; the pause loop holds the game while
// it is open; the exits it asks for. Skipped without DISPLAY.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/video/video_settings_internal.h"
#include "config/user_settings.h"
#include "gpu/gpu.h"
#include "host/disc/disc_tray.h"
#include "host/video/frame_pacing.h"
#include "host/input/host_keymap.h"
#include "host/osd/host_osd.h"
#include "host/frame/host_overlay.h"
#include "host/frame/host_pause.h"
#include "host/osd/host_ui_slots.h"
#include "host/video/live_video.h"
#include "host/startup/main.h"
#include "host/menu/menu_host.h"
#include "host/video/present_sdl.h"
#include "host/menu/relaunch.h"
#include "host/frame/session_teardown.h"
#include "host/video/video_resolution.h"
#include "host/video/video_startup.h"
#include "menu/psx_menu_provider.h"
#include "tests/host/window_fixture.h"
#include "tests/support/test_paths.h"
#include "host/video/present_sdl_internal.h"

namespace {

int s_exit_code = -1;
void record_exit(int code) { s_exit_code = code; }
int refuse_all(const char*) { return 1; }

std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

class MenuWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!getenv("DISPLAY") || !*getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY: the window tests need an X server";
        window_test::reset_window_state(record_exit);
        menu_host_set_exit(record_exit);
        menu_host_reset();
        host_pause_reset();
        psx_video_live_reset();
        gpu_init();
        gpu_reset_state(1);
        video_startup_configure(0);
        ASSERT_EQ(video_window_setup("Gale Harbor", nullptr), 0);
        argv0_ = (dir_ / "Gale_Harbor").string();
        psx_runtime_menu_init();
        vantor_overlay_setup(argv0_.c_str(), "Gale Harbor");
        ASSERT_TRUE(menu_host_attached());
        // The executable's folder is the test binary's; the settings go to the scratch folder.
        psx_video_set_settings_path(settings());
    }
    void TearDown() override {
        menu_host_reset();
        host_pause_reset();
        menu_host_set_exit(nullptr);
        video_session_end();
        gpu_set_vblank_callback(nullptr);
    }
    static void push_key(SDL_Keycode key) { window_test::push_key(key); }
    static bool menu_open() { return vantor_ui_psx_menu_provider()->is_open(nullptr) != 0; }
    std::filesystem::path settings() const { return dir_ / "settings.toml"; }

    psx_test::TempDir dir_;
    std::string argv0_;
};

TEST_F(MenuWindow, KeysOpenMoveChangeAFullscreenSettingAndClose) {
    psx_host_pause_set_refuse_probe(refuse_all);  // the frame then never blocks in its pause loop
    push_key(SDLK_F10);
    sdl_vblank_present();
    EXPECT_TRUE(menu_open());
    EXPECT_TRUE(psx_host_ui_capture_active());
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    EXPECT_TRUE(psx_host_menu_overlay_image(&px, &w, &h));
    EXPECT_EQ(w, 640);
    // Section list: Display first. Enter it; Fullscreen is the first row; Right: Borderless.
    push_key(SDLK_RETURN);
    push_key(SDLK_RIGHT);
    sdl_vblank_present();
    EXPECT_EQ(g_present_sdl.window_fullscreen.mode, 1);
    const AmbertideV4::UserSettings us = AmbertideV4::load_user_settings(settings());
    EXPECT_FALSE(us.parse_failed);
    EXPECT_TRUE(us.has_fullscreen);
    EXPECT_EQ(us.fullscreen, 1);
    EXPECT_NE(read_file(settings()).find("fullscreen"), std::string::npos);
    push_key(SDLK_ESCAPE);  // leaves the section
    push_key(SDLK_ESCAPE);  // closes at the section list
    sdl_vblank_present();
    EXPECT_FALSE(menu_open());
    EXPECT_FALSE(psx_host_ui_capture_active());
    EXPECT_FALSE(psx_host_menu_overlay_image(&px, &w, &h));
    // The game's own F11 works again once the menu is closed.
    push_key(SDLK_F11);
    sdl_vblank_present();
    EXPECT_EQ(g_present_sdl.window_fullscreen.mode, 0);
}

// Back with the left stick pressed opens the attached menu and closes it again: the menu follows
// the chord from the pad's events through its input sink (the runtime disc menu, which the host
// frame's own chord check would open, is switched off while the menu is attached).
TEST_F(MenuWindow, GamepadChordOpensAndClosesTheMenu) {
    psx_host_pause_set_refuse_probe(refuse_all);  // the frame then never blocks in its pause loop
    auto button = [](int b, bool down) {
        SDL_Event ev{};
        ev.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
        ev.cbutton.button = static_cast<Uint8>(b);
        ev.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
        ASSERT_EQ(SDL_PushEvent(&ev), 1);
    };
    button(SDL_CONTROLLER_BUTTON_BACK, true);
    button(SDL_CONTROLLER_BUTTON_LEFTSTICK, true);
    sdl_vblank_present();
    EXPECT_TRUE(menu_open());
    button(SDL_CONTROLLER_BUTTON_LEFTSTICK, false);
    sdl_vblank_present();
    EXPECT_TRUE(menu_open());  // one press, one toggle
    button(SDL_CONTROLLER_BUTTON_LEFTSTICK, true);
    sdl_vblank_present();
    EXPECT_FALSE(menu_open());
    button(SDL_CONTROLLER_BUTTON_LEFTSTICK, false);
    button(SDL_CONTROLLER_BUTTON_BACK, false);
    sdl_vblank_present();
    EXPECT_FALSE(menu_open());
}

TEST_F(MenuWindow, PauseLoopHoldsTheGameUntilTheMenuCloses) {
    vantor_ui_psx_menu_provider()->set_open(nullptr, 1);
    host_pause_service();
    ASSERT_EQ(psx_host_pause_depth(), 1);
    EXPECT_STREQ(psx_host_pause_reason(), "overlay");
    host_pause_service();
    EXPECT_EQ(psx_host_pause_depth(), 1);  // one entry however many frames it stays open
    push_key(SDLK_DOWN);  // System
    push_key(SDLK_RETURN);
    push_key(SDLK_RETURN);  // Resume game
    host_pause_loop(50);
    EXPECT_FALSE(menu_open());
    EXPECT_EQ(psx_host_pause_depth(), 0);
}

TEST_F(MenuWindow, UnparsableSettingsFileIsNeverOverwritten) {
    const std::string garbage = "[video\nfullscreen = = 3\n";
    std::ofstream(settings()) << garbage;
    psx_host_pause_set_refuse_probe(refuse_all);
    push_key(SDLK_F10);
    push_key(SDLK_RETURN);
    push_key(SDLK_RIGHT);
    sdl_vblank_present();
    EXPECT_EQ(g_present_sdl.window_fullscreen.mode, 1);  // the change itself still applies
    EXPECT_EQ(read_file(settings()), garbage);
}

TEST_F(MenuWindow, ExitRequests) {
    struct Case {
        int kind;
        int code;
    };
    // Quit (and any unknown kind) ends with 0; a relaunch, for restart-only settings or back to
    // the launcher, that cannot start ends as a failure.
    const char* argv[] = {"Gale_Harbor", "--no-launcher", nullptr};
    psx_relaunch_set_main_args(2, const_cast<char**>(argv));
    psx_relaunch_set_program("/nonexistent/ambertide");
    for (const Case c : {Case{0, 0}, Case{5, 0}, Case{-1, 0}, Case{2, 1}, Case{1, 1}}) {
        s_exit_code = -1;
        menu_host_table()->request_exit(c.kind);
        host_pause_service();
        EXPECT_EQ(s_exit_code, c.code) << c.kind;
    }
    psx_relaunch_set_program(nullptr);
    psx_relaunch_set_main_args(0, nullptr);
}

}  // namespace

// Back to the launcher: the launcher opens again with the session's disc and every other option
// of the run, whether the run named the disc or the launcher chose it.
TEST(MenuRelaunch, LauncherArgumentsKeepTheSessionDisc) {
    struct Case {
        std::vector<const char*> argv;
        const char* disc;
        std::vector<std::string> expected;
    } cases[] = {
        {{"Gale_Harbor", "--no-launcher", "--disc", "my game.cue"}, "my game.cue",
         {"Gale_Harbor", "--disc", "my game.cue", "--launcher"}},
        {{"Gale_Harbor", "--game", "game.toml"}, "/discs/chosen.cue",
         {"Gale_Harbor", "--game", "game.toml", "--disc", "/discs/chosen.cue", "--launcher"}},
        {{"Gale_Harbor", "--launcher"}, "", {"Gale_Harbor", "--launcher"}},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv;
        for (const char* a : c.argv) argv.push_back(const_cast<char*>(a));
        EXPECT_EQ(psx_relaunch_launcher_args(static_cast<int>(argv.size()), argv.data(), c.disc), c.expected)
            << c.argv.size();
    }
}

// Host hotkeys from the SDL event queue to their effect, with the bindings session start-up
// loads (the built-in keys, or config.ini's [KeyMap]): quick save and load, the slot panel, the
// rewind strip, the runtime menu, scanlines, fast-forward, the FPS readout, volume, the capture
// mark, and the conflict rules. No window: the frame then counts as focused.
#include <gtest/gtest.h>

#include <SDL.h>

#include <fstream>
#include <functional>
#include <string>

#include "host/video/video_settings_internal.h"
#include "host/disc/disc_tray.h"
#include "host/frame/fast_forward.h"
#include "host/input/host_keymap.h"
#include "host/osd/host_osd.h"
#include "host/frame/host_overlay.h"
#include "host/input/input_ini.h"
#include "host/input/psx_keybinds.h"
#include "host/menu/menu_host.h"
#include "host/savestate/savestate_frontend.h"
#include "host/video/video_startup.h"
#include "state/rewind.h"
#include "state/savestate.h"
#include "tests/support/host_key_events.h"
#include "tests/support/test_paths.h"

namespace {

uint32_t s_ms = 1000;
uint32_t fake_ms() { return s_ms; }

void rewind_on() {
    psx_rewind_set_enabled(1);
    psx_rewind_configure(0x1234u, 0x80010000u);
}

class Hotkeys : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        menu_host_reset();
        host_frame_reset();
        host_osd_reset();
        host_osd_set_clock(fake_ms);
        fast_forward_reset();
        psx_rewind_reset();
        savestate_reset();
        host_osd_ui_set_savestate_menu_open(0);
        savestate_configure((dir_ / "states").string().c_str(), 0x1234u, 0x80010000u, "bios", 0);
        psx_runtime_menu_init();
        host_volume_set(50);
        g_video_settings.scanlines = 0;
        host_keymap_reset();  // what a process holds before start-up loads the bindings
    }
    void TearDown() override {
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        cancel_pending_states();
        host_osd_ui_set_savestate_menu_open(0);
        savestate_menu_sync_overlay();  // the panel's picture too: a later window test would show it
        psx_runtime_menu_close();
        psx_rewind_reset();
        savestate_reset();
        fast_forward_reset();
        host_osd_reset();
        host_frame_reset();
        g_video_settings.scanlines = 0;
        host_keymap_load(nullptr);
    }
    // Start-up's load with an optional config.ini beside the program; headless, so no pad files.
    void start(const char* config_ini = nullptr) {
        if (config_ini) std::ofstream(dir_ / "config.ini") << config_ini;
        input_config_session_start((dir_ / "Gale_Harbor").string().c_str(), true);
    }
    static void press(SDL_Keycode key, uint16_t mods = 0) { ASSERT_TRUE(psx_test::push_host_key(key, mods)); }
    static std::string notice() { return host_osd_current_message(); }

    psx_test::TempDir dir_;
};

TEST_F(Hotkeys, EveryDefaultKeyReachesItsAction) {
    struct Case {
        const char* name;
        SDL_Keycode key;
        uint16_t mods;
        std::function<void()> before;
        std::function<bool()> done;
    } cases[] = {
        {"F5 quick save", SDLK_F5, 0, [] {}, [] { return savestate_pending() != 0; }},
        {"Shift+F5 quick load", SDLK_F5, KMOD_LSHIFT, [] {}, [] { return notice() == "No quick save exists"; }},
        {"F7 slot panel", SDLK_F7, 0, [] {}, [] { return host_osd_ui_savestate_menu_open() != 0; }},
        {"F8 rewind strip", SDLK_F8, 0, rewind_on, [] { return psx_rewind_is_open() != 0; }},
        {"F10 menu", SDLK_F10, 0, [] {}, [] { return psx_runtime_menu_is_open() != 0; }},
        {"Ctrl+L menu", SDLK_l, KMOD_RCTRL, [] {}, [] { return psx_runtime_menu_is_open() != 0; }},
        {"F1 menu", SDLK_F1, 0, [] {}, [] { return psx_runtime_menu_is_open() != 0; }},
        {"F6 scanlines", SDLK_F6, 0, [] {}, [] { return g_video_settings.scanlines == 1 && notice() == "Scanlines on"; }},
        {"F9 fast-forward latch", SDLK_F9, 0, [] {}, [] { return frame_pacing().manual_turbo_latched != 0; }},
        {"F readout", SDLK_f, 0, [] {}, [] { return notice() == "FPS readout on"; }},
        {"keypad + volume", SDLK_KP_PLUS, 0, [] {}, [] { return host_volume_get() == 55; }},
        {"keypad - volume", SDLK_KP_MINUS, 0, [] {}, [] { return host_volume_get() == 45; }},
        {"Ctrl+M capture mark", SDLK_m, KMOD_LCTRL, [] {},
         [] { return notice() == "Capture mark needs a debug-tools build"; }},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        c.before();
        press(c.key, c.mods);
        EXPECT_FALSE(c.done()) << c.name << ": acted before start-up loaded the bindings";
        TearDown();
        SetUp();
        start();
        c.before();
        press(c.key, c.mods);
        EXPECT_TRUE(c.done()) << c.name;
    }
}

// The pad's menu chord (Back with the left stick pressed) opens the menu on the press that
// completes it, once however long it is held, and never over the slot panel or the rewind strip.
TEST_F(Hotkeys, MenuChordOpensOncePerPressAndNotOverAnotherPanel) {
    auto view = [](uint32_t buttons) {
        HostPadView v{};
        v.open = 1;
        v.buttons = buttons;
        return v;
    };
    const HostPadView none = view(0), back = view(1u << 4), chord = view(1u << 4 | 1u << 7);
    struct Case {
        const char* name;
        std::function<void()> before;
        std::function<bool()> blocker_shown;
        bool opens;
    } cases[] = {
        {"nothing open", [] {}, [] { return true; }, true},
        {"slot panel open", [] { host_osd_ui_set_savestate_menu_open(1); }, [] { return host_osd_ui_savestate_menu_open() != 0; }, false},
        {"rewind strip open", [] { rewind_on(), psx_rewind_toggle(); }, [] { return psx_rewind_is_open() != 0; },
         false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        start();
        c.before();
        ASSERT_TRUE(c.blocker_shown()) << c.name;
        host_frame_pad_polling(&back, 0);
        EXPECT_FALSE(psx_runtime_menu_is_open()) << c.name << ": Back alone";
        host_frame_pad_polling(&chord, 0);
        EXPECT_EQ(psx_runtime_menu_is_open() != 0, c.opens) << c.name;
        psx_runtime_menu_close();
        host_frame_pad_polling(&chord, 0);  // still held: no second action
        EXPECT_FALSE(psx_runtime_menu_is_open()) << c.name << ": held chord acted again";
    }
    host_osd_ui_set_savestate_menu_open(0);
    psx_rewind_reset();
    host_frame_pad_polling(&chord, 0);  // the chord held since the blocked press does not act
    EXPECT_FALSE(psx_runtime_menu_is_open());
    host_frame_pad_polling(&none, 0);
    host_frame_pad_polling(&chord, 0);  // let go and pressed again
    EXPECT_TRUE(psx_runtime_menu_is_open());
}

// A key bound to the menu and to a quick-state action does neither and says so; keys moved in
// config.ini act there and no longer at their default place.
TEST_F(Hotkeys, ConfigIniBindingsAndTheirConflicts) {
    start("[KeyMap]\nQuickSave = F10\nSaveStateMenu = Ctrl+F7, F2\nRewind = None\n");
    press(SDLK_F10);
    EXPECT_EQ(notice(), "Hotkey conflict: change the menu or quick-state binding in Settings");
    EXPECT_FALSE(psx_runtime_menu_is_open());
    EXPECT_EQ(savestate_pending(), 0);
    press(SDLK_F7);
    EXPECT_EQ(host_osd_ui_savestate_menu_open(), 0);
    press(SDLK_F7, KMOD_LCTRL);
    EXPECT_EQ(host_osd_ui_savestate_menu_open(), 1);
    press(SDLK_ESCAPE);  // the panel's own key closes it
    EXPECT_EQ(host_osd_ui_savestate_menu_open(), 0);
    press(SDLK_F2);
    EXPECT_EQ(host_osd_ui_savestate_menu_open(), 1);
    host_osd_ui_set_savestate_menu_open(0);
    rewind_on();
    ASSERT_TRUE(psx_rewind_enabled());
    press(SDLK_F8);  // explicitly unbound: no default comes back
    EXPECT_FALSE(psx_rewind_is_open());
}

// The rewind strip's navigation from one pass's input: the window's own keys, the player's pad
// word and the gamepad's stick. A keyboard player's bound keys count as pad buttons except the
// strip's own keys: Return is bound to Start by default and must accept, not also cancel.
TEST(RewindStripKeys, KeysPadButtonsAndStickGiveTheStripsNavigation) {
    psx_keybinds_reset();
    struct Case {
        const char* what;
        std::initializer_list<SDL_Scancode> held;
        uint16_t gamepad_word;  // 0xFFFF: a keyboard player, whose word comes from the keys
        int stick_x;
        RewindNav want;
    } cases[] = {
        {"nothing", {}, 0xFFFF, 0, {0, 0, 0, 0}},
        {"Left arrow", {SDL_SCANCODE_LEFT}, 0xFFFF, 0, {1, 0, 0, 0}},
        {"Right arrow", {SDL_SCANCODE_RIGHT}, 0xFFFF, 0, {0, 1, 0, 0}},
        {"Return, bound to Start", {SDL_SCANCODE_RETURN}, 0xFFFF, 0, {0, 0, 1, 0}},
        {"Space", {SDL_SCANCODE_SPACE}, 0xFFFF, 0, {0, 0, 1, 0}},
        {"Escape", {SDL_SCANCODE_ESCAPE}, 0xFFFF, 0, {0, 0, 0, 1}},
        {"Backspace", {SDL_SCANCODE_BACKSPACE}, 0xFFFF, 0, {0, 0, 0, 1}},
        {"X, bound to Cross", {SDL_SCANCODE_X}, 0xFFFF, 0, {0, 0, 1, 0}},
        {"S, bound to Circle", {SDL_SCANCODE_S}, 0xFFFF, 0, {0, 0, 0, 1}},
        {"right Shift, bound to Select", {SDL_SCANCODE_RSHIFT}, 0xFFFF, 0, {0, 0, 0, 1}},
        {"Q, bound to L1: not the strip's", {SDL_SCANCODE_Q}, 0xFFFF, 0, {0, 0, 0, 0}},
        {"gamepad Left", {}, 0xFF7F, 0, {1, 0, 0, 0}},
        {"gamepad Right", {}, 0xFFDF, 0, {0, 1, 0, 0}},
        {"gamepad Cross", {}, 0xBFFF, 0, {0, 0, 1, 0}},
        {"gamepad Start", {}, 0xFFF7, 0, {0, 0, 0, 1}},
        {"stick past -16,000", {}, 0xFFFF, -16001, {1, 0, 0, 0}},
        {"stick at +16,000", {}, 0xFFFF, 16000, {0, 0, 0, 0}},
        {"stick past +16,000", {}, 0xFFFF, 16001, {0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        uint8_t keys[SDL_NUM_SCANCODES] = {};
        for (SDL_Scancode sc : c.held) keys[sc] = 1;
        const uint16_t word = c.gamepad_word != 0xFFFF ? c.gamepad_word : rewind_keyboard_pad_word(keys);
        const RewindNav n = rewind_nav_read(keys, word, c.stick_x);
        EXPECT_EQ(n.left, c.want.left) << c.what;
        EXPECT_EQ(n.right, c.want.right) << c.what;
        EXPECT_EQ(n.accept, c.want.accept) << c.what;
        EXPECT_EQ(n.cancel, c.want.cancel) << c.what;
    }
    // Without the window's focus no key counts.
    const RewindNav unfocused = rewind_nav_read(nullptr, 0xFFFF, 0);
    EXPECT_EQ(unfocused.accept + unfocused.cancel + unfocused.left + unfocused.right, 0);
}

}  // namespace

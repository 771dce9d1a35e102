// The save-state panel's replay page from the SDL event queue, as a player's keys reach it: Tab
// to the page, the card of a recorded replay, Delete asked twice, E to export, F2 to rename with
// typed text, Return to play. Slot replays are small hand-made files under a scratch folder.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "host/frame/host_overlay.h"
#include "host/input/psx_keybinds.h"
#include "host/osd/host_osd.h"
#include "host/savestate/savestate_frontend.h"
#include "menu/savestate_menu.h"
#include "state/replay_file.h"
#include "state/replay_session.h"
#include "state/savestate.h"
#include "tests/support/host_key_events.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;
using namespace psx;

fs::path g_dir;

// A replay the reader admits: one frame from a one-byte anchor, with a display name.
ReplayData tiny_replay(const std::string& name) {
    ReplayData d;
    d.identity.present = true;
    d.identity.revision = std::string(40, '0');
    d.identity.serial = "TEST_000.01";
    d.identity.bios_stem = "openbios";
    d.identity.boot_mode = "hle";
    d.identity.digest_kind = 2;
    d.frames.resize(1);
    d.anchor = {1};
    d.end_markers = {1};
    d.checkpoints.resize(1);
    d.checkpoints[0].frame = 1;
    d.name = name;
    return d;
}

ReplayHost page_host() {
    ReplayHost h{};
    h.can_record = [](std::string*) { return 1; };
    h.identity = [](ReplayIdentity* out, std::string*) { *out = tiny_replay("").identity; return 1; };
    h.load_anchor = [](const uint8_t*, size_t) { return 1; };
    h.take_load_result = [] { return 0; };
    h.slot_base = [](std::string* dir, std::string* base) { *dir = (g_dir / "slots").string(), *base = "replay_t"; return 1; };
    h.export_dir = [](std::string* out) { return *out = (g_dir / "replays").string(), 1; };
    h.disc_serial = [](std::string* out) { *out = "TEST_000.01"; };
    return h;
}

class ReplayPage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        g_dir = dir_.path();
        fs::create_directories(g_dir / "slots");
        host_osd_reset();
        savestate_reset();
        savestate_configure((g_dir / "states").string().c_str(), 0x1234u, 0x80010000u, "bios", 0);
        static const ReplayHost host = page_host();
        replay_session_set_host(&host);
        psx_savestate_menu_reset();
        host_osd_ui_set_savestate_menu_open(0);
        savestate_menu_toggle(0);
        ASSERT_TRUE(host_osd_ui_savestate_menu_open());
        if (!savestate_menu_replay_page()) key(SDLK_TAB);
        ASSERT_TRUE(savestate_menu_replay_page());
        key(SDLK_1);  // the panel keeps its slot between openings too
    }
    void TearDown() override {
        replay_session_shutdown();
        if (host_osd_ui_savestate_menu_open()) savestate_menu_close();
        if (savestate_menu_replay_page()) {  // the page outlives the panel: the next test opens it afresh
            savestate_menu_toggle(0);
            key(SDLK_TAB);
            savestate_menu_close();
        }
        replay_session_set_host(nullptr);
        psx_savestate_menu_reset();
        savestate_reset();
        host_osd_reset();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }
    static void key(SDL_Keycode k, uint16_t mods = 0) { ASSERT_TRUE(psx_test::push_host_key(k, mods)); }
    static void type(const char* text) {
        SDL_Event ev{};
        ev.type = SDL_TEXTINPUT;
        std::snprintf(ev.text.text, sizeof ev.text.text, "%s", text);
        ASSERT_EQ(SDL_PushEvent(&ev), 1);
        ASSERT_TRUE(drain_host_events());
    }
    static std::string notice() { return psx_savestate_menu_notice(); }
    static std::string slot_file(int slot) {
        std::string p;
        return replay_session_slot_path(slot, &p) ? p : "";
    }
    static void put_replay(int slot, const std::string& name) {
        ASSERT_EQ(write_recording(slot_file(slot), tiny_replay(name)), nullptr);
    }
    static std::string name_of(int slot) {
        char n[97] = "";
        return replay_session_slot_info(slot, n, sizeof n, nullptr) ? n : "<unreadable>";
    }

    psx_test::TempDir dir_;
};

// A card shows its replay's mark and name; an empty slot shows "---" and no mark.
TEST_F(ReplayPage, CardsMarkRecordedReplays) {
    put_replay(0, "First run");
    psx_savestate_menu_note_slots_changed();
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    ASSERT_TRUE(psx_savestate_menu_overlay_image(&px, &w, &h));
    const uint32_t mark = 0xFFE8262Au;
    EXPECT_EQ(px[(58 + 54) * w + 214], mark) << "slot 1 holds a replay";
    EXPECT_NE(px[(58 + 114 + 54) * w + 214], mark) << "slot 2 is empty";
    int name_pixels = 0;
    for (int y = 58 + 22; y < 58 + 30; ++y)
        for (int x = 306; x < 306 + 9 * 8; ++x) name_pixels += px[y * w + x] == 0xFFE2E5EBu;
    EXPECT_GT(name_pixels, 20) << "the name is written on the card";
}

// Delete deletes only on a second press on the same slot; anything in between asks again.
TEST_F(ReplayPage, DeleteAsksTwiceOnTheSameSlot) {
    put_replay(0, "keep me?");
    key(SDLK_DELETE);
    EXPECT_EQ(notice(), "Press Delete / Triangle again to delete this replay");
    EXPECT_TRUE(fs::exists(slot_file(0)));
    key(SDLK_2);
    key(SDLK_1);
    key(SDLK_DELETE);
    EXPECT_TRUE(fs::exists(slot_file(0))) << "selecting another slot cancelled the first press";
    key(SDLK_DELETE);
    EXPECT_EQ(notice(), "Replay deleted");
    EXPECT_FALSE(fs::exists(slot_file(0)));
    key(SDLK_DELETE);
    EXPECT_EQ(notice(), "Replay deleted") << "an empty slot has nothing to delete";
    // A slot whose file cannot be removed: a folder that is not empty.
    fs::create_directories(slot_file(0) + "/inner");
    key(SDLK_DELETE);
    key(SDLK_DELETE);
    EXPECT_EQ(notice(), "Could not delete replay");
}

// E and S export the selected replay into the replays folder; a failed export says so.
TEST_F(ReplayPage, ExportKeysCopyIntoTheReplaysFolder) {
    put_replay(2, "Speed run");
    key(SDLK_3);
    key(SDLK_e);
    EXPECT_EQ(notice(), "Replay exported to the saves/replays folder");
    EXPECT_EQ(psx_test::read_file(g_dir / "replays" / "Speed run.psxrpl"), psx_test::read_file(slot_file(2)));
    key(SDLK_s);
    EXPECT_EQ(notice(), "Replay exported to the saves/replays folder");
    EXPECT_TRUE(fs::exists(g_dir / "replays" / "Speed run-1.psxrpl")) << "the first export is kept";
    key(SDLK_4);
    key(SDLK_e);
    EXPECT_EQ(notice(), "Could not export replay") << "an empty slot";
}

// F2 starts with the replay's name; typed text, Backspace by whole UTF-8 characters, at most 96
// bytes; Return writes it into the file, Escape leaves the file as it was.
TEST_F(ReplayPage, RenameEditsTheNameByCharactersWithinItsLimit) {
    put_replay(0, "Old");
    key(SDLK_F2);
    EXPECT_EQ(notice(), "Old") << "the name being typed is the panel's notice";
    key(SDLK_BACKSPACE);
    key(SDLK_BACKSPACE);
    key(SDLK_BACKSPACE);
    type("caf\xC3\xA9");
    key(SDLK_BACKSPACE);  // both bytes of the last character
    type("e");
    key(SDLK_ESCAPE);
    EXPECT_TRUE(host_osd_ui_savestate_menu_open()) << "Escape ends the typing, not the panel";
    EXPECT_EQ(notice(), "");
    EXPECT_EQ(name_of(0), "Old");

    key(SDLK_F2);
    for (int i = 0; i < 3; ++i) key(SDLK_BACKSPACE);
    type("cafe");
    key(SDLK_RETURN);
    EXPECT_EQ(notice(), "Replay renamed");
    EXPECT_EQ(name_of(0), "cafe");
    EXPECT_TRUE(host_osd_ui_savestate_menu_open());

    struct Case {
        size_t have;
        const char* typed;
        size_t length_after;
    } cases[] = {{96, "a", 96}, {95, "a", 96}, {95, "\xC3\xA9", 95}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.have);
        fs::remove(slot_file(1));
        put_replay(1, std::string(c.have, 'n'));
        key(SDLK_2);
        key(SDLK_F2);
        type(c.typed);
        key(SDLK_RETURN);
        EXPECT_EQ(name_of(1).size(), c.length_after);
        key(SDLK_1);
    }
}

// Space is Return: alone it plays (here an empty slot, so the refusal shows), with Shift it
// exports.
TEST_F(ReplayPage, SpaceSubmitsAsReturnDoes) {
    key(SDLK_SPACE);
    EXPECT_EQ(notice(), "Replay could not start; see its reported error");
    key(SDLK_SPACE, KMOD_LSHIFT);
    EXPECT_EQ(notice(), "Could not export replay");
    EXPECT_TRUE(host_osd_ui_savestate_menu_open());
}

// Return plays the selected replay and closes the panel; an empty slot leaves it open and says so.
TEST_F(ReplayPage, ReturnPlaysTheSelectedReplay) {
    key(SDLK_RETURN);
    EXPECT_EQ(notice(), "Replay could not start; see its reported error");
    EXPECT_TRUE(host_osd_ui_savestate_menu_open());
    put_replay(0, "Play me");
    key(SDLK_RETURN);
    EXPECT_FALSE(host_osd_ui_savestate_menu_open());
    EXPECT_EQ(replay_session_state(), 3) << "waiting for the anchor to load";
}

// The player's gamepad on the panel, pass by pass: shoulder buttons switch pages and Triangle
// deletes on their press edges only, a held direction steps at once and then after more than
// 159 ms, wrapping, and the buttons held when the loop began do nothing.
TEST_F(ReplayPage, GamepadPassesSwitchPagesDeleteAndStep) {
    constexpr uint16_t kNone = 0xFFFF, kRight = 0x0020, kLeft = 0x0080, kL1 = 0x0400, kR1 = 0x0800,
                       kTriangle = 0x1000, kCircle = 0x2000, kCross = 0x4000;
    auto held = [](uint16_t buttons) { return (uint16_t)(kNone & ~buttons); };
    int open = 0, slot = -1;
    auto selected = [&] { psx_savestate_menu_get_state(&open, &slot, nullptr); return slot; };
    put_replay(0, "Pad run");
    savestate_menu_pad_pass_begin(held(kCross), 0);
    savestate_menu_pad_pass(held(kCross), 0, 0, 1000);
    EXPECT_TRUE(host_osd_ui_savestate_menu_open()) << "the Cross held at the start does not play";
    EXPECT_EQ(replay_session_state(), 0);

    savestate_menu_pad_pass(held(kL1), 0, 0, 1010);
    EXPECT_FALSE(savestate_menu_replay_page());
    savestate_menu_pad_pass(held(kL1), 0, 0, 1020);
    EXPECT_FALSE(savestate_menu_replay_page()) << "held, not pressed again";
    savestate_menu_pad_pass(held(kR1), 0, 0, 1030);
    EXPECT_TRUE(savestate_menu_replay_page());

    savestate_menu_pad_pass(held(kTriangle), 0, 0, 1040);
    EXPECT_EQ(notice(), "Press Delete / Triangle again to delete this replay");
    savestate_menu_pad_pass(held(kTriangle), 0, 0, 1050);
    EXPECT_TRUE(fs::exists(slot_file(0))) << "held, not pressed again";
    savestate_menu_pad_pass(kNone, 0, 0, 1060);
    savestate_menu_pad_pass(held(kTriangle), 0, 0, 1070);
    EXPECT_EQ(notice(), "Replay deleted");
    EXPECT_FALSE(fs::exists(slot_file(0)));

    struct Pass {
        uint16_t word;
        int stick_x;
        uint32_t ms;
        int slot_after;
    } passes[] = {
        {held(kRight), 0, 2000, 1}, {held(kRight), 0, 2100, 1}, {held(kRight), 0, 2159, 1},
        {held(kRight), 0, 2160, 2}, {kNone, 0, 2170, 2},         {kNone, 20000, 2180, 3},
        {held(kLeft), 0, 2190, 2},  {held(kLeft), 0, 2200, 2},   {kNone, -20000, 2400, 1},
        {kNone, 0, 2410, 1},        {held(kLeft), 0, 2420, 0},   {kNone, 0, 2430, 0},
        {held(kLeft), 0, 2440, 11}, {kNone, 0, 2450, 11},        {held(kRight), 0, 2460, 0},
    };
    for (const Pass& p : passes) {
        savestate_menu_pad_pass(p.word, p.stick_x, 0, p.ms);
        EXPECT_EQ(selected(), p.slot_after) << "at " << p.ms << " ms";
    }
    savestate_menu_pad_pass(held(kCircle), 0, 0, 3000);
    EXPECT_FALSE(host_osd_ui_savestate_menu_open());
}

// The panel's pad hotkey, pass by pass: held when the loop begins (the press that opened the
// panel) it closes only once let go and pressed again; not held then (the panel opened by its
// key), its first press closes, and the buttons it is made of do not also act.
TEST_F(ReplayPage, ThePadHotkeyClosesThePanelOnAFreshPress) {
    struct Case {
        const char* what;
        int held_at_start;
        std::vector<int> passes;  // the hotkey held or not, pass by pass
        size_t closes_at;         // index of the pass that closes, or passes.size() for none
    } cases[] = {
        {"opened by the hotkey, still held", 1, {1, 1, 0, 0, 1}, 4},
        {"opened by the hotkey, never let go", 1, {1, 1, 1}, 3},
        {"opened by the key", 0, {0, 1}, 1},
    };
    constexpr uint16_t kR1Held = 0xF7FF;  // the default hotkey is Back with R1: R1 comes with it
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!host_osd_ui_savestate_menu_open()) savestate_menu_toggle(0);
        ASSERT_TRUE(host_osd_ui_savestate_menu_open());
        savestate_menu_pad_pass_begin(c.held_at_start ? kR1Held : 0xFFFF, c.held_at_start);
        for (size_t i = 0; i < c.passes.size(); ++i) {
            savestate_menu_pad_pass(c.passes[i] ? kR1Held : 0xFFFF, 0, c.passes[i], 1000 + 10 * (uint32_t)i);
            EXPECT_EQ(host_osd_ui_savestate_menu_open(), i < c.closes_at) << "after pass " << i;
        }
        EXPECT_TRUE(savestate_menu_replay_page()) << "the hotkey's R1 switched pages";
    }
}

// The key that opened the panel does not act inside while it repeats (a hotkey on an arrow would
// step the slot); pressed afresh it is an ordinary key again.
TEST_F(ReplayPage, TheOpeningKeyIsIgnoredUntilPressedAgain) {
    int open = 0, slot = -1;
    auto selected = [&] { psx_savestate_menu_get_state(&open, &slot, nullptr); return slot; };
    savestate_menu_close();
    savestate_menu_toggle(SDLK_DOWN);
    ASSERT_TRUE(host_osd_ui_savestate_menu_open());
    ASSERT_EQ(selected(), 0);
    ASSERT_TRUE(psx_test::push_host_key(SDLK_DOWN, 0, true));
    ASSERT_TRUE(psx_test::push_host_key(SDLK_DOWN, 0, true));
    EXPECT_EQ(selected(), 0) << "the opening key's repeat stepped";
    ASSERT_TRUE(psx_test::push_host_key(SDLK_DOWN));
    EXPECT_EQ(selected(), 1);
    ASSERT_TRUE(psx_test::push_host_key(SDLK_DOWN, 0, true));
    EXPECT_EQ(selected(), 2) << "once pressed afresh its repeat steps as an arrow's does";
}

// A keyboard player's bound pad keys drive the panel as a gamepad's buttons do, except the
// panel's own keys, which act once as keys: S exports and does not also close as Circle (its
// default binding), an arrow steps once.
TEST_F(ReplayPage, AKeyboardPlayersBoundKeysDriveThePanelWithoutActingTwice) {
    psx_keybinds_reset();
    auto word_of = [](std::initializer_list<SDL_Scancode> held) {
        uint8_t keys[SDL_NUM_SCANCODES] = {};
        for (SDL_Scancode sc : held) keys[sc] = 1;
        return savestate_menu_keyboard_pad_word(keys);
    };
    const struct {
        const char* what;
        std::initializer_list<SDL_Scancode> held;
        uint16_t word;
    } words[] = {
        {"nothing", {}, 0xFFFF},
        {"X: Cross", {SDL_SCANCODE_X}, 0xBFFF},
        {"W: R1", {SDL_SCANCODE_W}, 0xF7FF},
        {"A: Triangle", {SDL_SCANCODE_A}, 0xEFFF},
        {"S: the panel's, not Circle", {SDL_SCANCODE_S}, 0xFFFF},
        {"Right arrow: the panel's", {SDL_SCANCODE_RIGHT}, 0xFFFF},
        {"Return: the panel's", {SDL_SCANCODE_RETURN}, 0xFFFF},
        {"Z with S: Square alone", {SDL_SCANCODE_Z, SDL_SCANCODE_S}, 0x7FFF},
    };
    for (const auto& w : words) EXPECT_EQ(word_of(w.held), w.word) << w.what;

    put_replay(0, "Keys run");
    savestate_menu_pad_pass_begin(0xFFFF, 0);
    key(SDLK_s);  // the key's press through the drain, then the loop's pass with S still held
    savestate_menu_pad_pass(word_of({SDL_SCANCODE_S}), 0, 0, 1000);
    EXPECT_EQ(notice(), "Replay exported to the saves/replays folder");
    EXPECT_TRUE(host_osd_ui_savestate_menu_open()) << "S also closed the panel as Circle";
    savestate_menu_pad_pass(word_of({SDL_SCANCODE_W}), 0, 0, 1010);
    EXPECT_FALSE(savestate_menu_replay_page()) << "W, bound to R1, switches pages";
    savestate_menu_pad_pass(0xFFFF, 0, 0, 1020);
    savestate_menu_pad_pass(word_of({SDL_SCANCODE_W}), 0, 0, 1030);
    EXPECT_TRUE(savestate_menu_replay_page());
}

}  // namespace

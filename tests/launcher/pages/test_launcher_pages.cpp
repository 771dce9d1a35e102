// The controller, mods and saves pages' rules that hold without a window: the capture filter
// fed synthetic SDL events against the real binding stores in a scratch folder (keys, mouse
// buttons, pad buttons and axes, map-all, hotkeys, Escape and Backspace), the gamepad binding
// labels, the mod lists' visibility, order and all-or-nothing "Disable all" over a fake
// provider, PLAY's commit, the tab row's column choice and the memory-card tile's texts, among
// them what the game finds in a slot whose file is no card or an unformatted one.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "launcher/model/launcher_launch.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_seats.h"
#include "launcher/pages/launcher_capture.h"
#include "launcher/pages/launcher_mods_view.h"
#include "launcher/pages/launcher_play.h"
#include "launcher/pages/launcher_saves_panel.h"
#include "launcher/pages/launcher_tab_rows.h"
#include "launcher/services/launcher_bindings.h"
#include "launcher/services/launcher_pad_binds.h"
#include "launcher/services/launcher_psx_binds.h"
#include "sio/card_image.h"
#include "tests/support/fake_mod_provider.h"
#include "tests/support/test_paths.h"

namespace {

// Indexes into the per-player binding arrays; the same numbers name the input when a capture
// begins.
constexpr int kCross = 6, kUp = 0, kR2 = 11, kLStickLeft = 18;
// The instance id given to player 1's gamepad in on_gamepad and the default sender of the
// synthetic pad events, so an event with another id stands for a second device.
constexpr SDL_JoystickID kPad = 42;

// The key code is looked up from the scancode and so depends on SDL's key table; a test that
// relies on the code itself must set it afterwards, as the hotkey test does. Modifiers have to be
// passed in, since no real keyboard state stands behind the event.
SDL_Event key(SDL_Scancode sc, bool repeat = false, uint16_t mods = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    e.key.keysym.mod = mods;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}
SDL_Event mouse(int button) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = static_cast<Uint8>(button);
    return e;
}
// Passing another `which` makes the press come from a device that player 1 does not hold.
SDL_Event pad_button(int b, SDL_JoystickID which = kPad) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.which = which;
    e.cbutton.button = static_cast<Uint8>(b);
    return e;
}
// The value is narrowed to 16 bits, so callers must stay within -32768 to 32767.
SDL_Event pad_axis(int axis, int value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = kPad;
    e.caxis.axis = static_cast<Uint8>(axis);
    e.caxis.value = static_cast<Sint16>(value);
    return e;
}

// A PlayStation launcher run with its binding stores in a scratch folder.
class Capture : public ::testing::Test {
protected:
    // The forget calls take no argument, so what they drop lives outside the fixture and would
    // otherwise carry over from an earlier test. They run before the load so that it starts from
    // this test's scratch files.
    void SetUp() override {
        vui_psx_binds_forget();
        vui_pad_binds_forget_all();
        game.system_name = "PLAYSTATION";
        game.max_players = 2;
        model = std::make_unique<LauncherModel>();
        launcher_model_init(model.get(), nullptr, &game, nullptr);
        binds = std::make_unique<LauncherBindings>();
        std::memset(binds.get(), 0, sizeof *binds);
        launcher_binds_load(binds.get(), model.get(), config.c_str(), keybinds.c_str());
        // The model gets a plain pointer; the fixture's unique_ptr keeps ownership. Captures write
        // through it, which is why the tests can read their results straight from binds.
        model->binds = binds.get();
    }
    void TearDown() override {
        vui_psx_binds_forget();
        vui_pad_binds_forget_all();
    }
    // Puts player 1 on a gamepad. Tests that skip this call capture keys; after it, map-all starts
    // a pad capture instead.
    void on_gamepad() {
        launcher_model_set_source(model.get(), 0, LAUNCHER_SRC_GAMEPAD, kPad, "Arcade Stick", "03000000abcd");
    }
    // These three read player 1's label text as it stands in the binding struct, so they show a
    // capture's result without another load.
    const char* primary(int input) const { return binds->bind_key_primary[0][input]; }
    const char* alternate(int input) const { return binds->bind_key_alternate[0][input]; }
    const char* pad(int input) const { return binds->bind_pad_label[0][input]; }
    // True means the event was consumed, not that it was bound: a refused event also returns true
    // while a capture is pending. Tests must look at capture_active to tell the two apart.
    bool feed(const SDL_Event& e) { return try_capture(model.get(), &e); }

    // Must stay declared before keybinds and config: members are initialised in declaration order,
    // and both initialisers call dir.path().
    psx_test::TempDir dir;
    std::string keybinds = (dir.path() / "keybinds.ini").string();
    std::string config = (dir.path() / "config.ini").string();
    VantorLauncherCGameInfo game{};
    std::unique_ptr<LauncherModel> model;
    std::unique_ptr<LauncherBindings> binds;
};

TEST_F(Capture, KeysBindUnbindAndCancelAndTheFileHoldsThem) {
    EXPECT_FALSE(feed(key(SDL_SCANCODE_SPACE))) << "no capture pending: the event goes on to the page";

    // The last argument picks the slot: 0 is the primary key, 1 the alternate.
    launcher_model_begin_capture_slot(model.get(), kCross, 0);
    EXPECT_TRUE(feed(key(SDL_SCANCODE_SPACE)));
    EXPECT_STREQ(primary(kCross), "Space");
    EXPECT_FALSE(model->capture_active);
    // No save call comes between the capture and this read, so the capture itself has to write the
    // file.
    EXPECT_NE(psx_test::read_file(keybinds).find("Space"), std::string::npos) << psx_test::read_file(keybinds);

    launcher_model_begin_capture_slot(model.get(), kCross, 0);
    EXPECT_TRUE(feed(key(SDL_SCANCODE_ESCAPE)));
    EXPECT_FALSE(model->capture_active);
    EXPECT_STREQ(primary(kCross), "Space") << "Escape leaves the binding";

    launcher_model_begin_capture_slot(model.get(), kCross, 0);
    EXPECT_TRUE(feed(key(SDL_SCANCODE_BACKSPACE)));
    EXPECT_STREQ(primary(kCross), "(unbound)");

    // Mouse buttons count as keys only where the page allows them; a refused one keeps waiting.
    launcher_model_begin_capture_slot(model.get(), kCross, 1);
    EXPECT_TRUE(feed(mouse(4)));
    EXPECT_TRUE(model->capture_active);
    // The flag is raised while the refused capture is still pending, so the second press completes
    // that same capture without a new begin call.
    model->capture_mouse_ok = 1;
    EXPECT_TRUE(feed(mouse(4)));
    EXPECT_STREQ(alternate(kCross), "Mouse4");
    // Asks the store for the code behind the label, by file, player, input and slot, so the
    // binding is checked apart from the text in the struct.
    EXPECT_EQ(vui_psx_binds_get_slot(keybinds.c_str(), 0, kCross, 1), 516u);
}

// Each fresh press handles one input and moves capture_index to the next entry of the bind order.
// W goes to entry 0, Backspace clears entry 1, and the repeats between them leave the index where
// it is.
TEST_F(Capture, KeyboardMapAllWalksTheOrderAndIgnoresAutoRepeat) {
    launcher_model_begin_map_all(model.get());
    ASSERT_TRUE(model->capture_active);
    EXPECT_EQ(model->capture_index, kPsxGamepadBindOrder[0]);
    feed(key(SDL_SCANCODE_W));
    EXPECT_EQ(model->capture_index, kPsxGamepadBindOrder[1]);
    feed(key(SDL_SCANCODE_W, true));  // the key still held
    EXPECT_EQ(model->capture_index, kPsxGamepadBindOrder[1]) << "an auto-repeat binds nothing";
    feed(key(SDL_SCANCODE_BACKSPACE));
    feed(key(SDL_SCANCODE_BACKSPACE, true));
    EXPECT_EQ(model->capture_index, kPsxGamepadBindOrder[2]) << "a held Backspace unbinds one input";
    EXPECT_STREQ(primary(kPsxGamepadBindOrder[0]), "W");
    EXPECT_STREQ(primary(kPsxGamepadBindOrder[1]), "(unbound)");
    // Two entries are done, so 22 presses finish the walk of 24. They all use Q, so a key already
    // bound to another input must still be accepted and advance the walk; otherwise the capture
    // would remain open.
    for (int i = 2; i < 24; ++i) feed(key(SDL_SCANCODE_Q));
    EXPECT_FALSE(model->capture_active);
    EXPECT_FALSE(model->map_all_active);
}

// Every case opens its own capture and sends three events: one to refuse, a keyboard key, and one
// to take. Only the last may close the capture.
TEST_F(Capture, PadCapturesTakeOnlyWhatSuitsTheInput) {
    on_gamepad();
    // The stick case pins the threshold from both sides: -19999 is ignored and -20000 binds, with
    // the sign of the value giving the "-" in "leftx-". Cross is captured in two cases, so the
    // second also shows a new binding replacing the old one, "a" becoming "b".
    struct Case {
        const char* what;
        int input;
        SDL_Event refused;  // ignored, the capture stays
        SDL_Event taken;
        const char* label;
    } cases[] = {
        {"Up refuses the d-pad's down", kUp, pad_button(SDL_CONTROLLER_BUTTON_DPAD_DOWN),
         pad_button(SDL_CONTROLLER_BUTTON_DPAD_UP), "dpup"},
        {"Cross refuses the d-pad", kCross, pad_button(SDL_CONTROLLER_BUTTON_DPAD_LEFT),
         pad_button(SDL_CONTROLLER_BUTTON_A), "a"},
        {"another pad's press is not ours", kCross, pad_button(SDL_CONTROLLER_BUTTON_X, 7),
         pad_button(SDL_CONTROLLER_BUTTON_B), "b"},
        {"a stick push short of 20000", kLStickLeft, pad_axis(SDL_CONTROLLER_AXIS_LEFTX, -19999),
         pad_axis(SDL_CONTROLLER_AXIS_LEFTX, -20000), "leftx-"},
        {"R2 refuses a stick", kR2, pad_axis(SDL_CONTROLLER_AXIS_LEFTY, 30000),
         pad_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767), "righttrigger+"},
    };
    for (const Case& c : cases) {
        launcher_model_begin_pad_capture(model.get(), c.input);
        ASSERT_TRUE(model->capture_pad) << c.what;
        EXPECT_TRUE(feed(c.refused)) << c.what;
        EXPECT_TRUE(model->capture_active) << c.what;
        EXPECT_TRUE(feed(key(SDL_SCANCODE_K))) << c.what << ": a key is swallowed by a pad capture";
        EXPECT_TRUE(model->capture_active) << c.what;
        EXPECT_TRUE(feed(c.taken)) << c.what;
        EXPECT_FALSE(model->capture_active) << c.what;
        EXPECT_STREQ(pad(c.input), c.label) << c.what;
    }
}

// A pressed control can go on sending events, as a pushed stick does with axis motion, so without
// the wait a single push could fill several inputs in a row. The order checked is press and bind,
// wait, release, then the next input.
TEST_F(Capture, PadMapAllWaitsForTheReleaseBeforeTheNextInput) {
    on_gamepad();
    launcher_model_begin_map_all(model.get());
    ASSERT_TRUE(model->capture_pad);
    feed(pad_button(SDL_CONTROLLER_BUTTON_DPAD_UP));
    EXPECT_STREQ(pad(kPsxGamepadBindOrder[0]), "dpup");
    EXPECT_TRUE(model->map_all_wait_release);
    // The release (the pad is at rest once nothing reports it held) binds nothing itself.
    SDL_Event up = pad_button(SDL_CONTROLLER_BUTTON_DPAD_UP);
    // Only the type changes; the device id and button stay those of the press, so the release
    // matches what was bound.
    up.type = SDL_CONTROLLERBUTTONUP;
    feed(up);
    EXPECT_FALSE(model->map_all_wait_release);
    EXPECT_EQ(model->capture_index, kPsxGamepadBindOrder[1]);
    feed(pad_button(SDL_CONTROLLER_BUTTON_DPAD_DOWN));
    EXPECT_STREQ(pad(kPsxGamepadBindOrder[1]), "dpdown");
}

TEST_F(Capture, HotkeysWaitForTheKeyAModifierModifies) {
    // Hotkeys have their own pending flag, hk_capture_active, separate from the capture_active of
    // the input bindings. The 5 is the hotkey's index, used again below to read its slots.
    launcher_model_begin_hk_capture(model.get(), 5);
    EXPECT_TRUE(feed(key(SDL_SCANCODE_LCTRL, false, KMOD_LCTRL)));
    EXPECT_TRUE(model->hk_capture_active) << "Ctrl alone binds nothing";
    // SDL's key table is filled when its video starts; the key code is the event's own here.
    SDL_Event f = key(SDL_SCANCODE_F, false, KMOD_LCTRL);
    f.key.keysym.sym = SDLK_f;
    EXPECT_TRUE(feed(f));
    EXPECT_FALSE(model->hk_capture_active);
    // Room for four key combinations of one hotkey, each up to 63 characters and a terminator. The
    // first one captured lands in slot 0.
    char slots[4][64] = {};
    launcher_binds_hotkey_slots(binds.get(), 5, slots);
    EXPECT_STREQ(slots[0], "Ctrl+F") << binds->hotkey_text[5];
}

// Codes from 1 name a button, 100 and 101 are the two directions of an axis, and from 1000 up the
// rest is a bit mask in which bit n stands for button code n + 1. So 1000 + 16 + 512 has bits 4
// and 9 set, codes 5 and 10, which read "select + l1". An empty mask, zero and a negative code all
// read as unbound.
TEST(PadLabels, CodesReadAsTheirButtonsAxesAndChords) {
    const struct {
        int32_t code;
        const char* label;
    } cases[] = {
        {101, "leftx+"}, {100, "leftx-"},       {1005, "a + x"},      {1000, "(unbound)"}, {0, "(unbound)"},
        {-3, "(unbound)"}, {5, "select"},        {10, "l1"},           {11, "r1"},          {8, "l3"},
        {1, "a"},        {1000 + 16 + 512, "select + l1"},
    };
    for (const auto& c : cases) {
        char text[96];
        settings_pad_label(c.code, text, sizeof text);
        EXPECT_STREQ(text, c.label) << c.code;
    }
    // Four bytes hold three characters and the terminator, so "leftx+" becomes "lef".
    char small[4];
    settings_pad_label(101, small, sizeof small);
    EXPECT_STREQ(small, "lef") << "the label is cut to the buffer";
}

// A PlayStation model wired to a fake mod provider whose features, refusals and commit each test
// sets up for itself.
class ModLists : public ::testing::Test {
protected:
    void SetUp() override {
        game.system_name = "PLAYSTATION";
        model = std::make_unique<LauncherModel>();
        launcher_model_init(model.get(), nullptr, &game, nullptr);
        // Set once here, yet tests go on to change the provider, for example by adding a commit.
        // That works only while the table the model points at is the one the fake updates.
        model->mod_provider = mods.table();
    }
    // Declared before the model, so it is destroyed after it and the model's provider pointer
    // stays valid for the model's whole life.
    psx_test::FakeModProvider mods;
    VantorLauncherCGameInfo game{};
    std::unique_ptr<LauncherModel> model;
};

TEST_F(ModLists, HiddenFeaturesShowOnlyWhileOnAndNeverWhenTheBuildHidesThem) {
    VantorLauncherCModFeature f{};
    // A feature that is not hidden is listed even when the build hides hidden ones. A hidden one
    // is listed only while it is enabled and the build lets it show. Concealed marks the remaining
    // conflict: hidden, enabled and kept off the list by the build, so it is active without being
    // visible.
    const struct {
        bool hidden, enabled, hide_build;
        int listed, concealed;
    } cases[] = {
        {false, false, true, 1, 0}, {true, true, false, 1, 0}, {true, false, false, 0, 0}, {true, true, true, 0, 1},
    };
    for (const auto& c : cases) {
        f.hidden = c.hidden;
        f.enabled = c.enabled;
        mods.hide_hidden(c.hide_build);
        EXPECT_EQ(launcher_mod_feature_listed(mods.table(), &f), c.listed) << c.hidden << c.enabled << c.hide_build;
        EXPECT_EQ(launcher_mod_feature_concealed(mods.table(), &f), c.concealed) << c.hidden << c.enabled << c.hide_build;
    }
    EXPECT_EQ(launcher_mod_feature_listed(mods.table(), nullptr), 0);
    EXPECT_TRUE(launcher_mod_builtin_package("psx.runtime.settings"));
    // One extra character is enough to fail, so the package id is compared whole and not as a
    // prefix.
    EXPECT_FALSE(launcher_mod_builtin_package("psx.runtime.settings2"));
}

TEST_F(ModLists, OrderIsGroupNameThenIdsByteWiseAndSearchFindsChannels) {
    // Every feature gets the same package id, so group, name and feature id alone decide the
    // comparisons below.
    auto feature = [](const char* group, const char* name, const char* id) {
        VantorLauncherCModFeature f{};
        std::snprintf(f.group, sizeof f.group, "%s", group);
        std::snprintf(f.name, sizeof f.name, "%s", name);
        std::snprintf(f.id, sizeof f.id, "%s", id);
        std::snprintf(f.package_id, sizeof f.package_id, "pkg");
        return f;
    };
    EXPECT_TRUE(mod_feature_less(feature("", "zeta", "z"), feature("Audio", "alpha", "a"))) << "no group first";
    // The ids are set against the names here, "b" before "a", so the result shows that the name is
    // compared before the id.
    EXPECT_TRUE(mod_feature_less(feature("Audio", "Alpha", "b"), feature("Audio", "beta", "a"))) << "byte order";
    EXPECT_TRUE(mod_feature_less(feature("Audio", "x", "a"), feature("Audio", "x", "b")));
    // Two equal features must not be less than each other; a sort such as std::sort needs this
    // strict ordering from its comparator.
    EXPECT_FALSE(mod_feature_less(feature("Audio", "x", "a"), feature("Audio", "x", "a")));
    VantorLauncherCModFeature exp = feature("", "Fast fog", "fog");
    // None of the feature's texts contains "experimental", so the match below can come only from
    // the channel.
    exp.channel = 1;
    EXPECT_TRUE(mod_feature_matches("experimental", exp));
    EXPECT_TRUE(mod_feature_matches("FAST", exp));
    // The search ignores case but takes spaces literally: two spaces do not match the single one
    // in "Fast fog". An empty search matches.
    EXPECT_FALSE(mod_feature_matches("fast  fog", exp));
    EXPECT_TRUE(mod_feature_matches("", exp));
}

TEST_F(ModLists, DisableAllIsAllOrNothing) {
    for (const char* id : {"a", "b", "c", "d"}) mods.features.push_back({"pkg", id, id, "", true, false, {}});
    mods.features.push_back({"psx.runtime.settings", "general", "General", "", true, false, {}});
    // The refusing feature is third of four, so disabling in list order would already have reached
    // a and b. They must be on again, or still on, once the call has failed.
    mods.refuse_feature = "c";
    mods.refusal = "c is locked";
    EXPECT_FALSE(mod_disable_all(model.get()));
    for (const char* id : {"a", "b", "c", "d"}) EXPECT_TRUE(mods.feature("pkg", id)->enabled) << id;
    EXPECT_STREQ(model->mod_error, "c is locked");

    // Only the refusal is lifted; the earlier error text is still in the model, so the success
    // message has to replace it.
    mods.refuse_feature.clear();
    EXPECT_TRUE(mod_disable_all(model.get()));
    for (const char* id : {"a", "b", "c", "d"}) EXPECT_FALSE(mods.feature("pkg", id)->enabled) << id;
    EXPECT_TRUE(mods.feature("psx.runtime.settings", "general")->enabled) << "the settings package is not a mod";
    EXPECT_STREQ(model->mod_error, "All mod features disabled. Changes apply on PLAY.");
}

TEST_F(ModLists, PlayCommitsTheSelectionForTheChosenImageOrStaysOnTheModsView) {
    psx_test::TempDir dir;
    const std::string disc = (dir.path() / "game.cue").string();
    // The cue names a game.bin that is not created, and PLAY is still expected to go through.
    psx_test::write_file(disc, "FILE \"game.bin\" BINARY\n");
    launcher_model_set_rom(model.get(), disc.c_str());

    EXPECT_TRUE(launch_play_now(model.get())) << "a provider without a commit has nothing to commit";
    EXPECT_EQ(model->exit_action, LAUNCHER_EXIT_PLAY);

    // The successful launch above left this at PLAY; without the reset, the check after the
    // refusal would see the old value.
    model->exit_action = LAUNCHER_EXIT_NONE;
    // Adds a commit that refuses, with an empty reason. commit_accepts later turns the same commit
    // into an accepting one.
    mods.with_commit(false);
    mods.refusal = "";
    EXPECT_FALSE(launch_play_now(model.get()));
    EXPECT_EQ(model->exit_action, LAUNCHER_EXIT_NONE);
    // View 4 is the mods view, where the error text explains why the game did not start.
    EXPECT_EQ(model->view, 4);
    EXPECT_STREQ(model->mod_error, "The mod operation failed.") << "an empty reason still says something";

    mods.commit_accepts = true;
    EXPECT_TRUE(launch_play_now(model.get()));
    EXPECT_EQ(model->exit_action, LAUNCHER_EXIT_PLAY);
    EXPECT_STREQ(model->mod_error, "");
    // Two, because the refused attempt is recorded along with the accepted one; the first launch
    // ran before the provider had a commit.
    ASSERT_EQ(mods.committed.size(), 2u);
    EXPECT_EQ(mods.committed.back(), std::string(launcher_model_rom_path(model.get())));
}

// A feature's validation findings: the message (an error's in the error colour), its resource and
// the other feature involved, each only when given; other features and a provider without the
// slots give no section.
TEST(ModValidation, LinesNameTheResourceAndTheOtherFeatureInvolved) {
    // All callbacks are null at first, which must give an empty list and not a call through a null
    // pointer.
    VantorLauncherCModProvider p{};
    EXPECT_TRUE(mod_validation_lines(&p, "pkg", "feat").empty());
    p.diagnostic_count = [](void*, const char* package, const char* feature) {
        return std::strcmp(package, "pkg") == 0 && std::strcmp(feature, "feat") == 0 ? 4 : 0;
    };
    // Returning 0 means there is no finding at that index. The caller must skip it and carry on,
    // since finding 3 is still expected after the gap at 2. Severity 2 is shown as an error, 1 is
    // not.
    p.diagnostic_get = [](void*, const char*, const char*, int i, VantorLauncherCModDiagnostic* d) {
        if (i == 2) return 0;  // a finding that went away between the two calls
        d->severity = i == 0 ? 2 : 1;
        std::snprintf(d->message, sizeof d->message, "finding %d", i);
        if (i == 0) std::strcpy(d->resource, "textures/hud.png");
        if (i == 0) std::strcpy(d->related_package, "other.pkg");
        // Findings 0 and 3 both name a feature but only 0 names a package, so one reads "other.pkg
        // / hud" and the other just "hud". As the callback leaves unused fields untouched, the
        // caller must hand over a cleared struct for each finding, or "other.pkg" would leak into
        // finding 3.
        if (i != 1) std::strcpy(d->related_feature, "hud");
        // With no zero byte in the message, the reader has to stop at a bound of its own; the
        // expected text is cut to 511 characters.
        if (i == 3) std::memset(d->message, 'x', sizeof d->message);  // no terminator
        return 1;
    };
    const std::vector<ModValidationLine> lines = mod_validation_lines(&p, "pkg", "feat");
    const std::vector<std::pair<std::string, bool>> want = {
        {"finding 0", true},
        {"Resource: textures/hud.png", false},
        {"Also involved: other.pkg / hud", false},
        {"finding 1", false},
        {std::string(511, 'x'), false},
        {"Also involved: hud", false},
    };
    // Stops the test on a wrong count, because the loop below indexes lines by the size of want.
    ASSERT_EQ(lines.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(lines[i].text, want[i].first) << i;
        EXPECT_EQ(lines[i].error, want[i].second) << i;
    }
    EXPECT_TRUE(mod_validation_lines(&p, "pkg", "other").empty());
}

// A column is the width minus the gaps, divided by the number of columns, and must hold the widest
// label plus 32. With a gap of 4, four columns in 400 give (400 - 12) / 4 = 97 and two give (400 -
// 4) / 2 = 198. For the label of 80, three columns of about 130 would hold its 112, yet the answer
// is two: the choice drops from the full count straight to two.
TEST(TabRows, ColumnsFallBackToTwoThenOneNeverThree) {
    // The full count is the smallest of the tab count, max_columns and 8, so 2 tabs with 4 columns
    // allowed get 2, and 10 tabs with 9 allowed get 8.
    const struct {
        int count;
        float widest, width;
        int max_columns, columns;
    } cases[] = {
        {8, 40, 400, 4, 4},   // 4 x 97 fits 72
        {8, 80, 400, 4, 2},   // 112 > 97, two of 198 fit
        {8, 200, 400, 4, 1},  // 232 > 198
        {2, 10, 100, 4, 2},   {1, 10, 100, 4, 1}, {5, 10, 400, 1, 1},
        {10, 10, 800, 9, 8},  // at most 8 tabs exist
    };
    for (const auto& c : cases)
        EXPECT_EQ(vui_tab_columns(c.count, c.widest, c.width, 4, c.max_columns), c.columns)
            << c.count << " " << c.widest << " " << c.width;
}

// Each of the low 15 bits of the mask is one block, so 0x0005, bits 0 and 2, counts as 2.
TEST(MemcardTile, CountAndNameComeFromTheMaskAndThePath) {
    EXPECT_EQ(memcard_blocks_in_use(0), 0);
    EXPECT_EQ(memcard_blocks_in_use(0x7FFF), 15);
    EXPECT_EQ(memcard_blocks_in_use(0xFFFF), 15) << "bit 15 is no block";
    EXPECT_EQ(memcard_blocks_in_use(0x0005), 2);
    // The name is whatever follows the last slash or backslash. When nothing follows, or the path
    // is empty or null, the tile falls back to "Memory Card" and the slot number counted from 1.
    const struct {
        const char* path;
        int slot;
        const char* name;
    } cases[] = {
        {"/cards/mine.mcd", 0, "mine.mcd"}, {"C:\\cards\\b.mcr", 1, "b.mcr"}, {"/cards/", 1, "Memory Card 2"},
        {"", 0, "Memory Card 1"},           {nullptr, 1, "Memory Card 2"},
    };
    for (const auto& c : cases) {
        char name[64];
        memcard_display_name(c.path, c.slot, name, sizeof name);
        EXPECT_STREQ(name, c.name) << (c.path ? c.path : "(null)");
    }
}

// What the tile and tab say of a slot follows what the runtime does with the file: a missing one
// becomes a fresh card, a short one is refused, a whole image without the card header is a card
// the game formats.
TEST(MemcardTile, AFileThatIsNoCardIsToldApartFromAnEmptyCard) {
    psx_test::TempDir dir;
    // The string serves as a byte buffer of exactly one card image, which the format call fills in
    // place.
    std::string formatted(SIO_CARD_IMAGE_SIZE, '\0');
    sio_card_image_format(reinterpret_cast<uint8_t*>(formatted.data()));
    psx_test::write_file(dir / "good.mcd", formatted);
    psx_test::write_file(dir / "short.mcd", std::string(4096, 'x'));
    psx_test::write_file(dir / "blank.mcd", std::string(SIO_CARD_IMAGE_SIZE, '\0'));
    // A directory exists at the path but cannot be read as an image, so it counts as no card and
    // not as a missing file.
    std::filesystem::create_directories(dir / "folder.mcd");
    const struct {
        const char* file;
        MemcardFileState state;
    } cases[] = {
        {"good.mcd", MemcardFileState::kCard},          {"missing.mcd", MemcardFileState::kCard},
        {"short.mcd", MemcardFileState::kNotACard},     {"folder.mcd", MemcardFileState::kNotACard},
        {"blank.mcd", MemcardFileState::kUnformatted},
    };
    VantorLauncherCGameInfo game;
    std::memset(&game, 0, sizeof game);
    game.system_name = "PLAYSTATION";
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &game, nullptr);
    for (const auto& c : cases) {
        for (int slot = 0; slot < 2; ++slot) {
            // The path object is a temporary that is gone after this statement, so the setter must
            // copy the text for the check on the next line to read a valid path.
            launcher_model_set_memcard_path(m.get(), slot, (dir / c.file).c_str());
            EXPECT_EQ(memcard_file_state(m.get(), slot), c.state) << c.file << " in slot " << slot + 1;
        }
    }
    // An empty path and a null model both give the same state as a missing file, so neither raises
    // a warning on the tile.
    launcher_model_set_memcard_path(m.get(), 0, "");
    EXPECT_EQ(memcard_file_state(m.get(), 0), MemcardFileState::kCard) << "no path";
    EXPECT_EQ(memcard_file_state(nullptr, 0), MemcardFileState::kCard);
}

}  // namespace

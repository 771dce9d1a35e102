// The launcher views' rules that hold without a window: the panel registry and its lookups, the
// layout thresholds of the settings view, dashboard and game panel, the start-from rows' texts
// and thumbnails (sizes from the file bounded before anything is read), the artwork budget, the
// shader presets, the BIOS picker's patterns, the console's option groups and picture presets
// over a fake mod provider, and one headless Dear ImGui frame of the image-quality card.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/model/launcher_settings.h"
#include "launcher/shell/launcher_audio_settings.h"
#include "launcher/shell/launcher_backend.h"
#include "launcher/shell/launcher_dashboard.h"
#include "launcher/shell/launcher_display_settings.h"
#include "launcher/shell/launcher_feature_cards.h"
#include "launcher/shell/launcher_game_panel.h"
#include "launcher/shell/launcher_panels.h"
#include "launcher/shell/launcher_settings_view.h"
#include "launcher/shell/launcher_system_view.h"
#include "launcher/shell/launcher_widgets.h"
#include "tests/launcher/launcher_headless.h"
#include "tests/support/fake_mod_provider.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// The table ends with a row whose id is null, which is how the loop counts it. A lookup returns a
// pointer into that table, compares the case of letters ("Game" is not "game") and answers null
// for an unknown or null id.
TEST(LauncherPanels, LookupIsExactAndCompositionNeedsTheListAndAvailability) {
    const LauncherPanel* all = launcher_panels_all();
    int rows = 0;
    while (all[rows].id) ++rows;
    EXPECT_EQ(rows, 12);
    EXPECT_EQ(launcher_panel_find("controller_config"), &all[11]);
    EXPECT_EQ(launcher_panel_find("Game"), nullptr);
    EXPECT_EQ(launcher_panel_find(nullptr), nullptr);
    EXPECT_FALSE(launcher_panel_available(nullptr, nullptr));

    auto m = std::make_unique<LauncherModel>();
    VantorLauncherCGameInfo game{};
    game.system_name = "PLAYSTATION";
    launcher_model_init(m.get(), nullptr, &game, nullptr);
    // A dashboard layout is a list of ids ended by null. A panel is composed only when its id is
    // in this list and the panel is available for the model; the cases below fail one condition at
    // a time.
    const char* const dash[] = {"game", "identity", "save", nullptr};
    const struct {
        const char* id;
        bool composed;
    } cases[] = {
        {"game", true},         // listed, always available
        {"identity", false},    // listed, not offered by this build
        {"save", true},         // listed, the console has memory cards
        {"controller", false},  // available, not listed
    };
    for (const auto& c : cases) EXPECT_EQ(find_composed(dash, c.id, m.get()) != nullptr, c.composed) << c.id;
}

// A greyed-out PLAY says why, first reason first: the BIOS (only where one must be chosen), the
// disc, its verification, a running setup job, then the disc's own note.
TEST(LauncherPlayButton, AGreyedOutPlaySaysTheFirstReason) {
    // Static, so that the lambda below can use it without a capture and so that it outlives each
    // model that points to it.
    static VantorLauncherCGameInfo g;
    std::memset(&g, 0, sizeof g);
    g.system_name = "PLAYSTATION";
    // Builds a model in which nothing blocks PLAY. Each case then breaks one thing, so the text it
    // gets is the answer to that change alone.
    auto fresh = [] {
        auto m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), nullptr, &g, nullptr);
        m->media_noun = "Disc";  // as the host names it
        m->rom_selected = 1;
        std::snprintf(m->rom_size_text, sizeof m->rom_size_text, "%s", "1.00 MB (8 Mbit)");
        m->verify.verdict = 1;
        m->verify_answered = 1;
        m->uses_bios = 1;
        m->bios_ok = 1;
        return m;
    };
    struct Case {
        const char* what;
        void (*set)(LauncherModel*);
        const char* text;
    } const cases[] = {
        {"no BIOS chosen where one must be", [](LauncherModel* m) { m->bios_ok = 0; }, "Select the BIOS first"},
        {"a refused BIOS, OpenBIOS offered",
         [](LauncherModel* m) {
             // The stored path is what tells a refused BIOS from none chosen: bios_ok is 0 in both
             // cases, but a path gives the "valid BIOS" wording.
             m->bios_ok = 0, m->builtin_bios_offered = 1;
             std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%s", "/b/x.bin");
         },
         "Select a valid BIOS first (or Use OpenBIOS when this build allows it)."},
        {"a refused BIOS",
         [](LauncherModel* m) {
             m->bios_ok = 0, m->builtin_bios_offered = 0;
             std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%s", "/b/x.bin");
         },
         "Select a valid BIOS first."},
        {"the built-in kernel serves", [](LauncherModel* m) { m->bios_ok = 0, m->bios_builtin_in_use = 1, m->rom_selected = 0; },
         "Select a valid Disc first"},
        {"no disc", [](LauncherModel* m) { m->rom_selected = 0; }, "Select a valid Disc first"},
        {"a disc that cannot be read",
         [](LauncherModel* m) { std::snprintf(m->rom_size_text, sizeof m->rom_size_text, "%s", "--"); },
         "Select a valid Disc first"},
        {"a refused disc", [](LauncherModel* m) { m->verify.verdict = 3; }, "Select a verified Disc first"},
        {"a setup job", [](LauncherModel* m) { m->prep_busy = 1; }, "Wait for the current setup job to finish"},
        {"the disc's note",
         [](LauncherModel* m) { std::snprintf(m->verify.detail, sizeof m->verify.detail, "%s", "Track 2 is missing."); },
         "Disc readable\nTrack 2 is missing."},
        {"nothing else to say", [](LauncherModel*) {}, "Select a valid Disc first"},
    };
    // Two rows show how reasons give way. With the built-in kernel in use, bios_ok at 0 is no
    // obstacle, so the missing disc is named instead. With nothing wrong at all, the disc sentence
    // is still the fallback, so the text is never empty.
    for (const Case& c : cases) {
        auto m = fresh();
        c.set(m.get());
        EXPECT_EQ(launcher_play_blocked_text(m.get()), c.text) << c.what;
    }
}

TEST(LauncherViewLayout, ThresholdsOfColumnsArtAndTheStartFromList) {
    // The limits are inclusive: 760 gives two columns and 1180 gives three. The input column is
    // added only at the wide size; at 760 the count stays two with it.
    const struct {
        float width;
        bool input;
        int columns;
    } general[] = {{1179, false, 2}, {1180, false, 3}, {1180, true, 4}, {760, true, 2}, {759, false, 1}};
    for (const auto& c : general)
        EXPECT_EQ(settings_general_columns(c.width, c.input), c.columns) << c.width << (c.input ? " with input" : "");
    // Numbers one apart (41, 42) mean the tab was drawn without a break; a skipped number (40, 42)
    // means the player left and came back.
    EXPECT_FALSE(settings_tab_reentered(41, 42));
    EXPECT_TRUE(settings_tab_reentered(40, 42));

    // 608 for the right column, a gap and 300 for the list beside it.
    EXPECT_TRUE(start_from_beside(1000, 12));
    EXPECT_FALSE(start_from_beside(900, 12));
    // The exact boundary: 608 + 12 + 300 = 920, so this width is just enough.
    EXPECT_TRUE(start_from_beside(920, 12));

    GamePanelNeeds one_disc{};
    one_disc.disc_profile = true;
    one_disc.discs = 1;
    const float reserved = game_panel_reserved(one_disc);
    EXPECT_EQ(reserved, 372);
    // The art gets the height less two gaps and the reserved part, at most 368. Here 900 - 16 -
    // 372 = 512 is cut to 368; the next line gives 560 - 16 - 372 = 172.
    EXPECT_EQ(game_panel_art_height(900, 8, reserved), 368);
    EXPECT_EQ(game_panel_art_height(560, 8, reserved), 172);
    // The function returns the 92 that are left and not 0, so the lower limit has to be applied by
    // whoever uses the result.
    EXPECT_EQ(game_panel_art_height(480, 8, reserved), 92);  // below 96: no art
    GamePanelNeeds set = one_disc;
    set.discs = 2;
    set.tabbed = true;
    set.bios_missing = set.picker_fallback = true;
    // The needs add up: 464 for a tabbed set of discs, then the missing BIOS and the picker
    // fallback on top, 658 in all.
    EXPECT_EQ(game_panel_reserved(set), 464 + 110 + 84);
    // Without disc_profile the disc count makes no difference to the 260 checked here.
    GamePanelNeeds cart{};
    cart.discs = 2;
    EXPECT_EQ(game_panel_reserved(cart), 260);

    EXPECT_EQ(hotkey_chip_width(0), 150);
    EXPECT_EQ(hotkey_chip_width(1), 150);
    EXPECT_EQ(hotkey_chip_width(2), 104);
    EXPECT_EQ(hotkey_chip_width(4), 57);
    // The value gets the width less the label and the gap, but at least 50: 100 - 120 - 8 would be
    // negative, while 400 - 96 - 8 = 296 is used as it is.
    EXPECT_EQ(system_value_width(100, 120, 8), 50);
    EXPECT_EQ(system_value_width(400, 96, 8), 296);
}

// A key chip holds its whole label: the fullscreen hotkey's three default keys once cut
// "Alt+Return" off at the even 77-pixel split.
TEST(LauncherViewLayout, HotkeyChipsHoldTheirWholeLabels) {
    // If each label fits the even split, the split stays. Otherwise each chip gets its label's
    // width plus an equal share of what is left: 46 + 91 + 62 = 199 of 232 leaves 33, so 11 each.
    // Shares are whole pixels: four keys needing 190 of 228 leave 38, and 9.5 becomes 9. When the
    // labels need more than the row (150 + 60 against 208), a chip takes the larger of its label
    // and the even split.
    struct Case {
        const char* what;
        int keys;
        float needs[4];
        float widths[4];
    } const cases[] = {
        {"no key: one chip of the fixed width", 0, {80}, {150}},
        {"one short key", 1, {40}, {150}},
        {"one key longer than the chip", 1, {190}, {190}},
        {"labels within the even split keep it", 2, {60, 104}, {104, 104}},
        {"three keys at the even split", 3, {77, 77, 77}, {77.33f, 77.33f, 77.33f}},
        {"a long label takes room from short ones", 3, {46, 91, 62}, {57, 102, 73}},
        {"four keys, one long", 4, {30, 30, 30, 100}, {39, 39, 39, 109}},
        {"labels past the row each stay whole", 2, {150, 60}, {150, 104}},
    };
    for (const Case& c : cases) {
        float out[4] = {};
        hotkey_chip_widths(c.needs, c.keys, out);
        // With no key bound there is still one chip to draw, so it is checked like the others.
        const int chips = c.keys > 0 ? c.keys : 1;
        float need = 0, sum = 0;
        for (int k = 0; k < chips; ++k) {
            // The even split of three keys is a third of 232 pixels.
            EXPECT_NEAR(out[k], c.widths[k], 0.01f) << c.what << ", chip " << k;
            EXPECT_GE(out[k], c.needs[k]) << c.what << ", chip " << k;
            need += c.needs[k];
            sum += out[k];
        }
        // Labels that fit the chips' row together never push the row past it.
        const float row = c.keys >= 2 ? hotkey_chip_width(c.keys) * static_cast<float>(c.keys) : 150;
        // Only labels that fit are held to the row. In the last case they need 210 of 208 pixels,
        // and there whole labels matter more than the row's width.
        if (need <= row) {
            EXPECT_LE(sum, row + 0.01f) << c.what;
        }
    }
}

// Kind 1 is a save state and kind 2 a replay. The bytes C2 B7 are the middle dot in UTF-8, written
// as escapes so that the check does not depend on the source file's encoding.
TEST(LauncherStartFromList, RowTextsForStatesAndReplays) {
    LauncherStartEntry state{};
    state.kind = 1;
    std::snprintf(state.label, sizeof state.label, "Slot 1");
    EXPECT_EQ(start_entry_title(state), "Slot 1");
    // The disc is named only once a number is set; at 0 the title is the bare label.
    state.disc_number = 2;
    EXPECT_EQ(start_entry_title(state), "Slot 1 \xC2\xB7 Disc 2");
    EXPECT_EQ(start_entry_subtitle(state, "2024-05-01 10:00"), "2024-05-01 10:00");

    LauncherStartEntry replay{};
    replay.kind = 2;
    // At 60 frames a second this is 3725 seconds. The subtitle shows hours and minutes, 1:02, and
    // drops the 5 seconds.
    replay.frames = 3725 * 60;  // one hour, two minutes and five seconds
    replay.finished = 1;
    EXPECT_EQ(start_entry_subtitle(replay, "T"), "T \xC2\xB7 1:02 \xC2\xB7 from a save state");
    replay.from_power_on = 1;
    // The replay is still marked finished here, so partial alone is enough for "not finished". The
    // next check clears both flags and gets the same text from finished being 0.
    replay.partial = 1;
    EXPECT_EQ(start_entry_subtitle(replay, "T"), "T \xC2\xB7 1:02 \xC2\xB7 from power-on \xC2\xB7 not finished");
    replay.partial = 0;
    replay.finished = 0;
    EXPECT_EQ(start_entry_subtitle(replay, "T"), "T \xC2\xB7 1:02 \xC2\xB7 from power-on \xC2\xB7 not finished");
}

TEST(LauncherStartFromList, ThumbnailSizesAreBoundedBeforeAnythingIsRead) {
    psx_test::TempDir dir;
    // 12 bytes of header, then 2 x 1 pixels as B, G, R, X.
    std::vector<uint8_t> bytes(12, 0);
    // The file is now 12 + 8 = 20 bytes long. The reader swaps blue and red and replaces the
    // fourth byte: 10, 20, 30, 99 becomes 30, 20, 10, 255, so the 99 must not turn up as
    // transparency.
    for (uint8_t b : {10, 20, 30, 99, 40, 50, 60, 99}) bytes.push_back(b);
    const fs::path thumb = dir / "state.thumb";
    psx_test::write_bytes(thumb, bytes);
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(start_thumb_read(thumb.c_str(), 12, 2, 1, &rgba));
    EXPECT_EQ(rgba, (std::vector<uint8_t>{30, 20, 10, 255, 60, 50, 40, 255}));
    // The needed size is offset + width * height * 4. At offset 12, 3 x 1 pixels take 12 bytes
    // where 8 remain. For 65535 x 65535 the product does not fit in 32 bits, so the check has to
    // be done in a wider type or it could wrap to a small number and pass.
    const struct {
        const char* what;
        uint32_t offset, width, height;
    } refused[] = {
        {"one pixel more than the file holds", 12, 3, 1},
        {"an offset past the end", 100, 1, 1},
        // Sizes as a damaged file may give them: a reader that trusts them asks for 16 GiB.
        {"sides from a damaged file", 12, 65535, 65535},
        {"a side above a thumbnail's", 12, 513, 1},
        {"no pixels", 12, 0, 1},
    };
    for (const auto& c : refused) {
        // Filled beforehand, so the test shows that a refusal clears the buffer and does not leave
        // an earlier picture in it.
        rgba.assign(4, 7);
        EXPECT_FALSE(start_thumb_read(thumb.c_str(), c.offset, c.width, c.height, &rgba)) << c.what;
        EXPECT_TRUE(rgba.empty()) << c.what;
    }
    EXPECT_FALSE(start_thumb_read((dir / "missing.thumb").c_str(), 12, 1, 1, &rgba));
}

// The result holds indexes into the input. After the first image 18,000,000 pixels are spent; the
// second would make 36,000,000 and is skipped without ending the search, so the third brings the
// total to 18,010,000. The last has a zero side and is left out.
TEST(LauncherGamePanel, ArtworkBudgetAndRoot) {
    // Two 18,000,000-pixel images: the second would pass the 33,554,432 budget; a small one after
    // it still fits.
    EXPECT_EQ(artwork_within_budget({{6000, 3000}, {6000, 3000}, {100, 100}, {0, 10}}),
              (std::vector<size_t>{0, 2}));
    // The first folder wins when it is given; null and empty both fall back to the second. A slash
    // at the end makes no difference to the result.
    EXPECT_EQ(game_panel_artwork_root("/games/eu/", "/opt/game"), fs::path("/games/eu/artwork"));
    EXPECT_EQ(game_panel_artwork_root(nullptr, "/opt/game/"), fs::path("/opt/game/artwork"));
    EXPECT_EQ(game_panel_artwork_root("", "/opt/game"), fs::path("/opt/game/artwork"));
}

// Folders whose name starts with an underscore or a dot are skipped at any depth, and the
// extension is matched without regard to case. A label is made from the path below the root:
// slash, hyphen and underscore become spaces and each word gets a capital, while capitals already
// there stay.
TEST(LauncherShaderPresets, HiddenFoldersAreSkippedAndLabelsAreWords) {
    psx_test::TempDir dir;
    const fs::path root = dir / "shaders";
    for (const char* f : {"crt/easy-mode.glsl", "CRT/Royale.GLSLP", "_work/draft.glsl", "crt/.old/x.glsl",
                          "notes.txt", "lcd_grid.glslp"}) {
        fs::create_directories((root / f).parent_path());
        psx_test::write_file(root / f, "//\n");
    }
    const std::vector<ShaderPresetEntry> presets = shader_presets_in(root);
    std::vector<std::string> labels;
    for (const ShaderPresetEntry& e : presets) labels.push_back(e.label);
    // The order is by byte value, so "CRT" comes before "Crt". An ASSERT is needed because the
    // lines below index into the list.
    ASSERT_EQ(labels, (std::vector<std::string>{"CRT Royale", "Crt Easy Mode", "Lcd Grid"}));
    EXPECT_EQ(presets[1].path, (root / "crt/easy-mode.glsl").string());
    EXPECT_TRUE(shader_presets_in(dir / "none").empty());

    // A stored preset may be a relative path, so the test moves into the temporary folder to give
    // it a meaning. The old folder is restored before the temporary one is removed; the checks in
    // between are EXPECTs, which go on after a failure and so always reach the restoring line.
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.path());
    EXPECT_TRUE(shader_path_matches(presets[1].path, "shaders/crt/easy-mode.glsl"));
    EXPECT_FALSE(shader_path_matches(presets[1].path, "shaders/CRT/Royale.GLSLP"));
    EXPECT_FALSE(shader_path_matches(presets[1].path, ""));
    fs::current_path(cwd);
}

TEST(LauncherSystemView, BiosPickerPatterns) {
    // make_unique zeroes the model, so its game pointer is null and the built-in patterns are
    // used.
    auto m = std::make_unique<LauncherModel>();
    const char* patterns[16];
    const char* description = nullptr;
    EXPECT_EQ(system_bios_patterns(m.get(), patterns, &description), 2);
    EXPECT_STREQ(patterns[0], "*.bin");
    EXPECT_STREQ(patterns[1], "*.rom");
    EXPECT_STREQ(description, "BIOS image (.bin .rom)");
    VantorLauncherCGameInfo game{};
    // The null entry is skipped and the rest close up: three entries give a count of 2, and the
    // third moves to index 1. The description then no longer lists extensions, since the built-in
    // list would not fit these patterns.
    const char* const own[] = {"*.bin", nullptr, "gba_bios.*"};
    game.bios_patterns = own;
    game.bios_pattern_count = 3;
    m->game = &game;
    ASSERT_EQ(system_bios_patterns(m.get(), patterns, &description), 2);
    EXPECT_STREQ(patterns[1], "gba_bios.*");
    EXPECT_STREQ(description, "BIOS image");
}

// A PlayStation model whose disc passed the host's check, so mod options can be changed.
struct PresetModel : ::testing::Test {
    psx_test::TempDir dir;
    psx_test::FakeModProvider mods;
    VantorLauncherCGameInfo game{};
    // Declared last and so destroyed first, because the model points to the game struct and
    // through it to the mod provider.
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    static constexpr const char* kRenderers[] = {"Software", "OpenGL"};

    void SetUp() override {
        psx_test::write_file(dir / "game.cue", "FILE \"game.bin\" BINARY\n");
        game.system_name = "PLAYSTATION";
        game.offers_renderer = 1;
        game.renderer_labels = kRenderers;
        game.renderer_count = 2;
        game.offers_frame_interp = 1;
        game.mod_provider = mods.table();
        // The host interface takes a plain function pointer, so the lambda has no captures.
        // Verdict 1 is the accepted one, whatever the file holds.
        game.disc_verify = [](const char*, VantorLauncherCDiscVerify* v) {
            v->verdict = 1;
            return 1;
        };
    }
    // Tests fill in game and mods first and then call this, since the model is set up from them.
    // It may be called again after a change. Renderer 1 is chosen because with the software
    // renderer, index 0, no preset is ever recognised.
    LauncherModel* init() {
        VantorLauncherCSettings s{};
        s.renderer_index = 1;
        launcher_model_init(m.get(), &s, &game, (dir / "game.cue").c_str());
        return m.get();
    }
};

// The prefix of an id does not decide its group: "video." options are spread over Picture,
// Display, System, Image and Effects. Being advanced is also a matter of the single option, as the
// two "video.bios_hle" and "video.fast_boot" rows of one group show.
TEST_F(PresetModel, OptionGroupsAndAdvancedOptions) {
    const struct {
        const char* id;
        const char* group;
        bool advanced;
    } cases[] = {
        {"audio.buffer_ms", "Audio", false},
        {"controller.anti_deadzone", "Input", false},
        {"video.geometry_correction", "Picture", false},
        {"video.pgxp_tolerance", "Display", false},
        {"video.fast_boot", "System", false},
        {"video.bios_hle", "System", true},
        {"runtime.bios_hle_keep_intro", "System", true},
        {"memcard.dir", "System", false},
        {"video.low_latency_input", "System", true},
        {"video.dithering", "Image", false},
        {"video.texture_lod", "Image", true},
        {"video.bloom", "Effects", false},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(psx_option_group(c.id), c.group) << c.id;
        EXPECT_EQ(psx_option_advanced(c.id), c.advanced) << c.id;
    }
}

// psx_current_preset answers 0 for Faithful, 1 for Best and -1 for a mixture. It compares the
// values in force with each preset and does not remember which one was applied last.
TEST_F(PresetModel, BestThenOneFaithfulValueIsCustom) {
    mods.add_preset_packages();
    LauncherModel* model = init();
    ASSERT_TRUE(psx_preset_available(model));
    EXPECT_EQ(psx_current_preset(model), 0);  // the fake starts at the Faithful values
    // Both are moved off 0 first, so the checks below show that a preset also resets launcher
    // settings and not just mod options.
    model->settings.display_aspect = 1;
    model->settings.frame_interp = 1;
    psx_apply_preset(model, true);
    EXPECT_EQ(psx_current_preset(model), 1);
    EXPECT_EQ(model->settings.display_aspect, 0);
    EXPECT_EQ(model->settings.frame_interp, 0);
    EXPECT_EQ(mods.value("psx.enhancement.internal-resolution", "internal-resolution", "resolution"), "4x");
    EXPECT_FALSE(mods.feature("psx.enhancement.pgxp", "pgxp")->enabled);
    // "on" is the Faithful dithering, but the resolution is still the Best one.
    mods.feature("psx.runtime.settings", "display")->options[3].value = "on";
    EXPECT_EQ(psx_current_preset(model), -1);
    psx_apply_preset(model, false);
    EXPECT_EQ(psx_current_preset(model), 0);
    // The software renderer is never a preset; applying one picks the second renderer again.
    launcher_model_set_renderer(model, 0);
    EXPECT_EQ(psx_current_preset(model), -1);
    psx_apply_preset(model, false);
    EXPECT_EQ(model->settings.renderer_index, 1);
}

// A preset is offered only if each value it needs can be chosen. Without "4x" in the list there is
// no Best, and the current preset is -1 even though nothing was changed.
TEST_F(PresetModel, PresetsNeedEveryValueAndARefusalStopsThem) {
    mods.add_preset_packages(false);
    LauncherModel* model = init();
    EXPECT_FALSE(psx_preset_available(model));  // no "4x" to choose
    EXPECT_EQ(psx_current_preset(model), -1);

    psx_test::FakeModProvider refusing;
    refusing.add_preset_packages();
    // The provider turns down this one option and accepts the others, which puts the failure in
    // the middle of the preset's rows.
    refusing.refuse_option = "video.dithering";
    refusing.refusal = "dithering is locked by another mod";
    game.mod_provider = refusing.table();
    model = init();
    ASSERT_TRUE(psx_preset_available(model));
    // Set to the software renderer so that the last check means something: a preset picks the
    // renderer after its mod options, so a refusal leaves it at 0.
    launcher_model_set_renderer(model, 0);
    psx_apply_preset(model, true);
    EXPECT_STREQ(model->mod_error, "dithering is locked by another mod");
    // Nothing after the refused row was applied.
    EXPECT_EQ(refusing.value("psx.runtime.settings", "display", "video.texture_lod"), "off");
    EXPECT_EQ(model->settings.renderer_index, 0);
}

TEST_F(PresetModel, AModThatForcesVsyncOffIsNamed) {
    // The first feature starts enabled and has no name, the second starts disabled. The tests
    // below flip these flags in the fake after the init, so the model has to ask the provider at
    // each call.
    mods.features.push_back({"pkg.fps", "unlock", "", "", true, true, {}});
    mods.features.push_back({"pkg.crt", "glow", "CRT glow", "", false, true, {}});
    LauncherModel* model = init();
    ASSERT_NE(launcher_model_vsync_forced_off_by(model), nullptr);
    EXPECT_STREQ(launcher_model_vsync_forced_off_by(model), "unlock");  // no name: its id
    mods.features[0].enabled = false;
    EXPECT_EQ(launcher_model_vsync_forced_off_by(model), nullptr);  // the named one is off
    mods.features[1].enabled = true;
    EXPECT_STREQ(launcher_model_vsync_forced_off_by(model), "CRT glow");
}

TEST_F(PresetModel, AudioDeviceIsOneTheGameLists) {
    const char* const devices[] = {"Speakers", "Headset"};
    game.audio_devices = devices;
    game.audio_device_count = 2;
    LauncherModel* model = init();
    EXPECT_STREQ(launcher_model_audio_device_label(model), "(system default)");
    // Only a listed name is stored. An unknown one leaves the earlier choice in place without an
    // error, and null goes back to the system default, which is kept as an empty name.
    launcher_model_set_audio_device(model, "Headset");
    EXPECT_STREQ(model->settings.audio_device, "Headset");
    launcher_model_set_audio_device(model, "Unplugged");
    EXPECT_STREQ(model->settings.audio_device, "Headset");
    launcher_model_set_audio_device(model, nullptr);
    EXPECT_STREQ(model->settings.audio_device, "");
}

TEST_F(PresetModel, DrawingTheImageQualityCardNeverSwitchesAFeatureOn) {
    mods.add_preset_packages();
    // The card shows a value for this feature even while it is off. Writing that value back during
    // drawing would enable it, which the counters below would catch.
    mods.feature("psx.enhancement.image-filtering", "image-filtering")->enabled = false;
    LauncherModel* model = init();
    HeadlessFrame ui;
    // Three frames, because Dear ImGui layouts can take more than one frame to settle and a write
    // might come only in a later one.
    for (int i = 0; i < 3; ++i) ui.frame([&] { psx_image_quality_card(model, &ui.theme); });
    EXPECT_EQ(mods.enables, 0);
    EXPECT_EQ(mods.sets, 0);
    EXPECT_FALSE(mods.feature("psx.enhancement.image-filtering", "image-filtering")->enabled);
}

TEST_F(PresetModel, EverySettingsTabDrawsWithoutChangingASetting) {
    mods.add_preset_packages();
    LauncherModel* model = init();
    // Copied after the init, so that adjustments made while the model is set up do not count as
    // changes made by drawing.
    const VantorLauncherCSettings before = model->settings;
    HeadlessFrame ui;
    for (int i = 0; i < 3; ++i) ui.frame([&] { draw_settings(model, &ui.theme); });
    EXPECT_EQ(mods.enables + mods.sets, 0);
    // The whole struct is compared, so a setting added later is covered without touching this
    // test.
    EXPECT_EQ(std::memcmp(&before, &model->settings, sizeof before), 0);
}

}  // namespace

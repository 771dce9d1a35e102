// The launcher exchange: console identity, the menu's game description, the settings mapping,
// the memory-card inspector and the host-shortcut pad defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "host/launcher_exchange.h"
#include "tests/support/test_paths.h"

namespace {

TEST(LauncherExchange, PlatformWordPicksTheConsole) {
    struct Case {
        const char* word;
        const char* name;
        const char* id;
        const char* noun;
    } cases[] = {
        {"psx", "PLAYSTATION", "psx", "Disc"},   {"PlayStation", "PLAYSTATION", "psx", "Disc"},
        {"SFC", "SUPER NINTENDO", nullptr, "ROM"}, {"md", "SEGA GENESIS", "genesis", "ROM"},
        {"dmg", "GAME BOY", "gb", "ROM"},         {"gg", "MASTER SYSTEM", nullptr, "ROM"},
        {"ps", nullptr, nullptr, "ROM"},          {nullptr, nullptr, nullptr, "ROM"},
    };
    for (const Case& c : cases) {
        const ConsoleIdentity id = console_identity(c.word);
        const char* w = c.word ? c.word : "null";
        EXPECT_STREQ(id.system_name, c.name) << w;
        EXPECT_STREQ(id.system_id, c.id) << w;
        EXPECT_STREQ(id.media_noun, c.noun) << w;
    }
}

TEST(LauncherExchange, MenuDescriptionOffersTwoRenderersAndOnePlayer) {
    VantorLauncherCGameInfo info;
    std::memset(&info, 0xFF, sizeof info);  // every listed field is written, zeros included
    info.languages = nullptr;
    mh_launcher_game_info(&info, "Demo", "/x/config.ini");
    EXPECT_STREQ(info.title, "Demo");
    EXPECT_STREQ(info.system_id, "psx");
    EXPECT_EQ(info.renderer_count, 2);
    EXPECT_STREQ(info.renderer_labels[1], "OpenGL");
    EXPECT_EQ(info.max_players, 1);
    EXPECT_EQ(info.vsync_offered, 0);
    EXPECT_EQ(info.aspect_choices, 0);
    EXPECT_EQ(info.offers_render_pipeline, 1);
    EXPECT_EQ(info.languages, nullptr);  // not listed: left as the caller had it
    mh_launcher_game_info(nullptr, "x", nullptr);
}

TEST(LauncherExchange, SettingsMappingKeepsTheFullscreenMode) {
    PsxHostVideoSettings cur{};
    cur.fullscreen = 2;
    cur.renderer = 1;
    cur.internal_resolution = 4;
    cur.supersample = 2000;
    VantorLauncherCSettings in;
    std::memset(&in, 0, sizeof in);
    launcher_settings_from_video(cur, &in);
    EXPECT_EQ(in.fullscreen, 2);
    EXPECT_EQ(in.pad_mode[0], 1);
    struct Case {
        int field, current, want;
    } modes[] = {{1, 2, 2}, {1, 0, 1}, {0, 2, 0}, {5, 1, 1}};
    for (const Case& c : modes) {
        in.fullscreen = c.field;
        cur.fullscreen = c.current;
        EXPECT_EQ(launcher_settings_to_video(in, cur).fullscreen, c.want) << c.field << " over " << c.current;
    }
    in.render_thread = 7;
    in.renderer_index = 0;
    const PsxHostVideoSettings want = launcher_settings_to_video(in, cur);
    EXPECT_EQ(want.render_thread, 1);
    EXPECT_EQ(want.renderer, 0);
    EXPECT_EQ(want.internal_resolution, 4);  // never taken from the launcher
    EXPECT_EQ(want.supersample, 2000);
}

TEST(LauncherExchange, MemcardInspector) {
    psx_test::TempDir dir;
    const auto small = dir / "small.mcd";
    std::ofstream(small) << std::string(100, 'M');
    VantorLauncherCMemcard out{};
    out.used_blocks = 9;
    EXPECT_EQ(ae_memcard_inspect(small.c_str(), &out), 1);
    EXPECT_EQ(out.formatted, 0);
    EXPECT_EQ(out.used_blocks, 0);
    EXPECT_EQ(ae_memcard_inspect((dir / "missing.mcd").c_str(), &out), 1);
    EXPECT_EQ(out.formatted, 0);
    EXPECT_EQ(ae_memcard_inspect("", &out), 0);
    EXPECT_EQ(ae_memcard_inspect(small.c_str(), nullptr), 0);
}

TEST(LauncherExchange, HostShortcutPadDefaults) {
    struct Case {
        bool select;
        int direct, button;
        int32_t pad[4];
        bool handed;
        int title;
    } cases[] = {
        {true, 2, 0, {1272, 2040, 1001, 0}, true, 3},
        {false, -1, 0, {0, 0, 0, 0}, true, 0},
        {true, -1, 0, {1272, 2040, 1528, 0}, false, 0},
        {false, 0, 3, {1008, 0, 0, 0}, true, 1},
    };
    for (const Case& c : cases) {
        const HostShortcutDefaults d = host_shortcut_defaults(c.select, c.direct, c.button);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(d.pad[k], c.pad[k]) << c.select << " " << c.direct << " #" << k;
        EXPECT_EQ(d.handed_over, c.handed);
        EXPECT_EQ(d.title_shortcut, c.title);
    }
}

}  // namespace

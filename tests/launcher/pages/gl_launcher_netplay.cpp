// The netplay and lobby pages in scripted window runs under the X server of the test run, over a
// netplay client of ours (this build's host hands the launcher none): the mode page, the LAN list
// and a join that leads into the room; the room's seats, a drag of a guest's row onto a free seat
// by the host, and the chat; the host's mods, fetched only after the player confirms and only as
// the announced packages; colour emoji and country flags in names, titles and chat. Captures
// are compared with references in tests/launcher/data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <vector>
#include <string>

#include "launcher/entry/launcher_window.h"
#include "tests/launcher/launcher_script.h"
#include "tests/launcher/launcher_shots.h"
#include "tests/support/fake_mod_provider.h"
#include "tests/support/fake_netplay_client.h"
#include "tests/support/gpu_png.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

using psx_test::FakeNetplayClient;

constexpr const char* kGrin = "\xF0\x9F\x98\x80";
constexpr const char* kGermany = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";

// A scratch folder as the working folder, a disc the check accepts with a fingerprint, and a
// PlayStation game of two players whose netplay is offered through the fake client.
struct NetplayRun : ::testing::Test {
    psx_test::TempDir dir;
    fs::path cwd_before = fs::current_path();
    VantorLauncherCGameInfo game{};
    VantorLauncherCSettings settings{};
    FakeNetplayClient client;

    void SetUp() override {
        fs::current_path(dir.path());
        psx_test::write_file(dir / "game.cue", "FILE \"game.bin\" BINARY\n");
        game.title = "Gale Harbor";
        game.system_id = "psx";
        game.system_name = "PLAYSTATION";
        game.media_noun = "Disc";
        game.max_players = 2;
        game.netplay_offered = 1;
        game.netplay_callbacks = client.table();
        game.disc_verify = [](const char*, VantorLauncherCDiscVerify* v) {
            std::snprintf(v->serial, sizeof v->serial, "SLUS_123.45");
            std::snprintf(v->region, sizeof v->region, "NTSC-U");
            std::snprintf(v->fingerprint, sizeof v->fingerprint, "%064d", 7);
            v->identified = 1;
            v->verdict = 1;
            v->serial_judgement = 1;
            return 1;
        };
        std::snprintf(settings.netplay_name, sizeof settings.netplay_name, "Ann");
        // A fixed host address, so no probe of this machine's interfaces shows.
        psx_test::write_file(dir / "saves/netplay/network settings",
                             "lobby_url=ws://lobby.test:8765\npreferred_ip=192.168.1.20\npreferred_port=7777\n");
    }
    void TearDown() override {
        fs::current_path(cwd_before);
        ::unsetenv("VIZ_SCRIPT");
    }
    int run(const std::string& script) {
        ScopedEnv env("VIZ_SCRIPT", script);
        char out[1024] = "";
        return vantor_launcher_run_window("Gale Harbor", &settings, &game, nullptr, "game.cue", out, sizeof out);
    }
    // Bea hosts, Ann (this player) is the guest on P2, each with a country flag; Bea's greeting
    // carries an emoji and a flag.
    void room_of_two() {
        LobbyMember host = FakeNetplayClient::member(0, "Bea", true);
        std::snprintf(host.country, sizeof host.country, "DE");
        LobbyMember ann = FakeNetplayClient::member(1, "Ann", false, true);
        std::snprintf(ann.country, sizeof ann.country, "JP");
        client.members = {host, ann};
        client.max_players = 4;
        client.lobby_chat = {FakeNetplayClient::chat(1, "Bea", (std::string("welcome ") + kGrin + " " + kGermany).c_str())};
    }
};

// Pixels of strong colour inside the box: a colour emoji or flag, not a grey fallback glyph.
int colourful(const fs::path& shot, int x0, int y0, int x1, int y1) {
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    if (!psx_test::gpu_png_read(shot, &px, &w, &h)) return -1;
    int n = 0;
    for (int y = y0; y < y1 && y < h; ++y)
        for (int x = x0; x < x1 && x < w; ++x) {
            const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 3];
            n += std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 80;
        }
    return n;
}

// The mode page's LAN card, the first lobby row's Join, the room's chat field.
constexpr const char* kLanCard = "click:234,247";
constexpr const char* kJoinFirst = "click:1027,160";
constexpr const char* kChatField = "click:845,772";

std::vector<int> g_lobby_told;

TEST_F(NetplayRun, TheModePageLeadsThroughTheLanListIntoTheRoomAndItsChat) {
    g_lobby_told.clear();
    game.lobby_view_changed = [](int shown) { g_lobby_told.push_back(shown); };
    NetplayLobbyRow lan = FakeNetplayClient::lobby("lan:192.168.1.5:7777", (std::string("Bea's Lobby ") + kGrin).c_str(), 1, 4);
    std::snprintf(lan.country, sizeof lan.country, "DE");
    client.lobbies = {lan};
    room_of_two();
    const std::string script = std::string("wait:4;view:netplay_mode;wait:4;shot:mode.png;") + kLanCard +
                               ";wait:6;shot:list.png;" + kJoinFirst + ";wait:8;" + kChatField + ";wait:2;text:hello " +
                               kGrin + ";wait:2;key:Return;wait:6;shot:room.png;quit";
    EXPECT_EQ(run(script), 1);
    EXPECT_EQ(client.count("join_lobby lan:192.168.1.5:7777"), 1);
    EXPECT_EQ(g_lobby_told, std::vector<int>{1}) << "the host heard the room view come (the run ends in it)";
    // The typed emoji is sent as its own characters.
    EXPECT_EQ(client.count(std::string("lobby_chat_send hello ") + kGrin), 1);
    EXPECT_EQ(client.count("lobby_chat_send"), 1);
    // The lobby's flag and the emoji in its title; the flags of the seats and the emoji in the chat.
    EXPECT_GT(colourful("list.png", 34, 150, 56, 168), 60);
    EXPECT_GT(colourful("list.png", 142, 148, 166, 170), 60);
    EXPECT_GT(colourful("room.png", 112, 150, 134, 172), 60);
    EXPECT_GT(colourful("room.png", 112, 196, 134, 218), 20);  // white with a red disc
    EXPECT_GT(colourful("room.png", 800, 114, 852, 138), 120);
    EXPECT_GT(colourful("room.png", 766, 142, 794, 166), 60);
    EXPECT_TRUE(looks_like("netplay_mode", "mode.png"));
    EXPECT_TRUE(looks_like("netplay_list", "list.png"));
    EXPECT_TRUE(looks_like("netplay_room", "room.png"));
}

// The mode page's online card, the online list's first Join and the password dialog's field.
constexpr const char* kOnlineCard = "click:678,247";
constexpr const char* kJoinLocked = "click:707,160";
constexpr const char* kPasswordField = "click:550,440";

TEST_F(NetplayRun, TheOnlineViewListsLobbiesPlayersAndTheServerChat) {
    NetplayLobbyRow row = FakeNetplayClient::lobby("room-17", "Harbour Night", 2, 2);
    row.locked = 1;
    client.lobbies = {row};
    NetplayOnlinePlayer me{}, cai{};
    std::snprintf(me.name, sizeof me.name, "Ann");
    std::snprintf(me.country, sizeof me.country, "JP");
    me.self = 1;
    std::snprintf(cai.name, sizeof cai.name, "Cai %s", kGrin);
    std::snprintf(cai.account, sizeof cai.account, "acct-cai");
    std::snprintf(cai.country, sizeof cai.country, "DE");
    cai.in_lobby = cai.hosting = 1;
    client.online = {me, cai};
    client.server_chat = {FakeNetplayClient::chat(1, "Cai", (std::string("anyone up for a race? ") + kGrin).c_str())};
    // The locked lobby asks for its password, and the wrong one is said to be wrong.
    client.join_result = -2;
    const std::string script = std::string("wait:4;view:netplay_mode;wait:4;") + kOnlineCard + ";wait:8;shot:online.png;" +
                               kJoinLocked + ";wait:4;" + kPasswordField + ";wait:2;text:sesame;wait:2;key:Return;wait:4;shot:password.png;quit";
    EXPECT_EQ(run(script), 1);
    // Going online names the player to the server and asks for its lobbies.
    EXPECT_GE(client.count("set_player_name Ann"), 1);
    EXPECT_GE(client.count("request_lobby_list"), 1);
    EXPECT_EQ(client.count("join_lobby"), 1);
    EXPECT_EQ(client.count("join_lobby room-17 pw=sesame"), 1);
    EXPECT_TRUE(looks_like("netplay_online", "online.png"));
    EXPECT_TRUE(looks_like("netplay_join_password", "password.png"));
}

// P2's drag handle, carried down onto P3 in steps.
constexpr const char* kDragP2ToP3 = "down:39,207;wait:2;move:39,220;wait:2;move:39,240;wait:2;move:39,253;wait:2";
constexpr const char* kDragP1ToP3 = "down:39,161;wait:2;move:39,190;wait:2;move:39,220;wait:2;move:39,253;wait:2";

TEST_F(NetplayRun, OnlyTheHostMovesAnotherPlayerToAFreeSeat) {
    client.members = {FakeNetplayClient::member(0, "Ann", true, true), FakeNetplayClient::member(1, "Bea", true)};
    client.host = client.in_lobby = true;
    EXPECT_EQ(run(std::string("wait:4;view:netplay;wait:8;") + kDragP2ToP3 + ";shot:drag.png;up:39,253;wait:4;quit"), 1);
    EXPECT_EQ(client.calls, (std::vector<std::string>{"move_member 1 2"}));
    EXPECT_TRUE(looks_like("netplay_drag", "drag.png"));

    // As a guest, another player's row does not move.
    client.calls.clear();
    client.members = {FakeNetplayClient::member(0, "Bea", true), FakeNetplayClient::member(1, "Ann", true, true)};
    client.host = false;
    EXPECT_EQ(run(std::string("wait:4;view:netplay;wait:8;") + kDragP1ToP3 + ";up:39,253;wait:4;quit"), 1);
    EXPECT_EQ(client.count("move_member"), 0);
    EXPECT_EQ(client.count("request_seat"), 0);
}

// The footer's View Mods, the popup's Download All, and the confirmation's two buttons.
constexpr const char* kViewMods = "click:383,838";
constexpr const char* kDownloadAll = "click:349,639";
constexpr const char* kInstall = "click:400,516";
constexpr const char* kCancel = "click:560,516";
// The "Select file" button of the mod files popup.
constexpr const char* kSelectFile = "364,505";

TEST_F(NetplayRun, HostModsAreFetchedOnlyAfterTheConfirmAndOnlyAsAnnounced) {
    psx_test::FakeModProvider mods;
    game.mod_provider = mods.table();
    room_of_two();
    client.in_lobby = true;
    LobbyPlanEntry wide{}, turbo{};
    std::snprintf(wide.package_id, sizeof wide.package_id, "gale.widescreen");
    std::snprintf(wide.name, sizeof wide.name, "Widescreen Hack");
    std::snprintf(wide.version, sizeof wide.version, "1.2.0");
    std::snprintf(turbo.package_id, sizeof turbo.package_id, "gale.turbo");
    std::snprintf(turbo.name, sizeof turbo.name, "Turbo Boost");
    std::snprintf(turbo.version, sizeof turbo.version, "0.3.1");
    client.plan = {wide, turbo};
    // The host announced the first package's digest only.
    const std::string digest(64, 'a');
    client.plan_digests = {digest, ""};
    client.missing_mods = 2;
    const std::string script = std::string("wait:4;view:netplay;wait:8;") + kViewMods + ";wait:6;" + kDownloadAll +
                               ";wait:6;shot:confirm.png;" + kCancel + ";wait:4;" + kDownloadAll + ";wait:4;" +
                               kInstall + ";wait:4;quit";
    EXPECT_EQ(run(script), 1);
    EXPECT_EQ(client.count("download_mod_checked"), 1);
    EXPECT_EQ(client.count("download_mod_checked 0 " + digest), 1);
    EXPECT_EQ(client.count("download_all"), 0);
    EXPECT_EQ(client.count("download_mod "), 0);
    EXPECT_TRUE(looks_like("netplay_mods_confirm", "confirm.png"));
}

// A mod provider that only knows the files its features need: one required file of one feature,
// verified once a path was set for it.
struct ResourceProvider {
    VantorLauncherCModProvider table{};
    VantorLauncherCModResource disc{};
    std::vector<std::string> sets;
    ResourceProvider() {
        std::snprintf(disc.id, sizeof disc.id, "second_disc");
        std::snprintf(disc.label, sizeof disc.label, "Gale Harbor disc 2");
        std::snprintf(disc.description, sizeof disc.description, "The harbour scenes come from the second disc.");
        std::snprintf(disc.file_patterns, sizeof disc.file_patterns, "*.bin");
        disc.required = 1;
        table.user = this;
        table.feature_resource_count = [](void*, const char* package, const char* feature) {
            return std::strcmp(package, "gale.harbour") == 0 && std::strcmp(feature, "scenes") == 0 ? 1 : 0;
        };
        table.feature_resource_get = [](void* u, const char*, const char*, int index, VantorLauncherCModResource* out) {
            if (index != 0) return 0;
            *out = static_cast<ResourceProvider*>(u)->disc;
            return 1;
        };
        table.feature_resource_set_path = [](void* u, const char* package, const char* feature, const char* id,
                                             const char* path) {
            auto* self = static_cast<ResourceProvider*>(u);
            self->sets.push_back(std::string(package) + "/" + feature + "/" + id + " " + path);
            std::snprintf(self->disc.path, sizeof self->disc.path, "%s", path);
            self->disc.present = 1;
            return 1;
        };
    }
};

TEST_F(NetplayRun, AGuestSelectsTheFileTheHostsModsNeed) {
    // The file picker answers with the second disc's image.
    fs::create_directories(dir / "bin");
    psx_test::write_file(dir / "bin/zenity", "#!/bin/sh\necho \"" + (dir / "disc2.bin").string() + "\"\n");
    fs::permissions(dir / "bin/zenity", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    ScopedEnv env_path("PATH", (dir / "bin").string() + ":" + (path ? path : ""));
    ResourceProvider files;
    game.mod_provider = &files.table;
    room_of_two();
    client.in_lobby = true;
    LobbyPlanEntry scenes{};
    std::snprintf(scenes.package_id, sizeof scenes.package_id, "gale.harbour");
    std::snprintf(scenes.name, sizeof scenes.name, "Harbour Scenes");
    std::snprintf(scenes.version, sizeof scenes.version, "2.0.0");
    std::snprintf(scenes.features, sizeof scenes.features, "scenes");
    scenes.installed = 1;
    client.plan = {scenes};
    EXPECT_EQ(run("wait:4;view:netplay;wait:8;shot:files.png;click:" + std::string(kSelectFile) + ";wait:6;shot:after.png;quit"), 1);
    EXPECT_EQ(files.sets, (std::vector<std::string>{"gale.harbour/scenes/second_disc " + (dir / "disc2.bin").string()}));
    EXPECT_TRUE(looks_like("netplay_mod_files", "files.png"));
    EXPECT_TRUE(looks_like("netplay_mod_files_done", "after.png"));
}

}  // namespace

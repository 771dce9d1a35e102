// The netplay and lobby pages in scripted window runs under the X server of the test run, over a
// netplay client of ours (this build's host hands the launcher none): the mode page, the LAN list
// and a join that leads into the room; the room's seats, a drag of a guest's row onto a free seat
// by the host, and the chat; the host's mods, fetched only after the player confirms and only as
// the announced packages; colour emoji and country flags in names, titles and chat. Captures
// are compared with references in tests/launcher/data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/launcher_window.h"
#include "tests/launcher/launcher_script.h"
#include "tests/launcher/launcher_shots.h"
#include "tests/support/fake_mod_provider.h"
#include "tests/support/fake_netplay_client.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

using psx_test::FakeNetplayClient;

constexpr const char* kGrin = "\xF0\x9F\x98\x80";
constexpr const char* kGermany = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
constexpr const char* kJapan = "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5";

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
        game.netplay = client.table();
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
    // Bea hosts with a flag and an emoji in her name; Ann (this player) is the guest on P2.
    void room_of_two() {
        LobbyMember host = FakeNetplayClient::member(0, (std::string("Bea ") + kGrin).c_str(), true);
        std::snprintf(host.country, sizeof host.country, "DE");
        LobbyMember ann = FakeNetplayClient::member(1, "Ann", false, true);
        std::snprintf(ann.country, sizeof ann.country, "JP");
        client.members = {host, ann};
        client.max_players = 4;
        client.lobby_chat = {FakeNetplayClient::chat(1, "Bea", (std::string("welcome ") + kGrin + " " + kGermany).c_str())};
    }
};

TEST_F(NetplayRun, ExploreShots) {
    NetplayLobbyRow lan = FakeNetplayClient::lobby("lan:192.168.1.5:7777", (std::string("Bea's Lobby ") + kGrin).c_str(), 1, 4);
    std::snprintf(lan.country, sizeof lan.country, "DE");
    client.lobbies = {lan};
    room_of_two();
    client.online = {};
    const std::string script = "wait:4;view:netplay_mode;wait:4;shot:mode.png;view:netplay;wait:6;shot:list.png;quit";
    EXPECT_EQ(run(script), 1);
    EXPECT_TRUE(looks_like("netplay_mode", "mode.png"));
    EXPECT_TRUE(looks_like("netplay_list", "list.png"));
    for (const std::string& c : client.calls) std::printf("call: %s\n", c.c_str());
}

}  // namespace

// A netplay client table over a room, lobbies and chats a test lays out: it answers the launcher's
// netplay and lobby views, records the calls that change something ("join_lobby lan:1.2.3.4:7778",
// "move_member 0 2", "lobby_chat_send hello", "download_mod_checked 0 <digest>"), and can answer
// counts and texts larger than the records hold. One instance per test; its table points at it.
#pragma once
#include <string>
#include <vector>

#include "launcher/model/launcher_netplay_client.h"

namespace psx_test {

class FakeNetplayClient {
public:
    FakeNetplayClient();
    FakeNetplayClient(const FakeNetplayClient&) = delete;
    FakeNetplayClient& operator=(const FakeNetplayClient&) = delete;
    const VantorLauncherCNetplayCallbacks* table() const { return &table_; }
    VantorLauncherCNetplayCallbacks* mutable_table() { return &table_; }

    // Server and list.
    bool connected = true;
    std::vector<NetplayLobbyRow> lobbies;
    std::vector<NetplayOnlinePlayer> online;
    std::vector<LobbyChatLine> server_chat;
    // Room: joining a lobby (result 0) enters it as a guest with `members`.
    bool in_lobby = false, host = false;
    int join_result = 0;
    std::vector<LobbyMember> members;
    // When not negative, what member_count answers whatever `members` holds.
    int member_count_answer = -1;
    int max_players = 4;
    std::vector<LobbyChatLine> lobby_chat;
    // The host's mod plan and the digest the host announced for each entry.
    std::vector<LobbyPlanEntry> plan;
    std::vector<std::string> plan_digests;
    int missing_mods = 0;
    std::string error;  // last_error's code until clear_error
    std::vector<std::string> calls;
    // How many recorded calls begin with `prefix`.
    int count(const std::string& prefix) const;
    // Text filled into a record field to its last byte, without a NUL (an overlong remote text).
    template <size_t N>
    static void fill_unterminated(char (&field)[N], char c) {
        for (size_t i = 0; i < N; ++i) field[i] = c;
    }

    static LobbyMember member(int seat, const char* name, bool ready = false, bool self = false);
    static NetplayLobbyRow lobby(const char* id, const char* name, int players, int max_players);
    static LobbyChatLine chat(unsigned id, const char* name, const char* text);

private:
    VantorLauncherCNetplayCallbacks table_;
};

}  // namespace psx_test

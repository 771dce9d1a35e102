// The netplay client fake (see the header).
#include "tests/support/fake_netplay_client.h"

#include <cstdio>
#include <cstring>

namespace psx_test {

namespace {

// Stands in for a netplay client by filling a table of C callbacks that answer from lists and
// flags on one object, with no network behind them. A test lays out rows with member(), lobby()
// and chat() and sets the flags; slots find the object through the user pointer. Slots that act
// mostly append a text line to calls, which count() searches, and a few, such as joining or
// leaving a lobby, also change the state that later queries report.
FakeNetplayClient* self(void* u) { return static_cast<FakeNetplayClient*>(u); }

// Both parameters fix T, so a list must hold the very row type its slot hands out. On a 0 the
// caller's row is left as it was.
template <typename T>
int get(const std::vector<T>& rows, int index, T* out) {
    if (!out || index < 0 || index >= static_cast<int>(rows.size())) return 0;
    *out = rows[static_cast<size_t>(index)];
    return 1;
}

// Taking the array by reference supplies N, so a bare pointer does not compile here. Long text is
// cut to N - 1 characters and null becomes empty text.
template <size_t N>
void put(char (&dst)[N], const char* src) {
    std::snprintf(dst, N, "%s", src ? src : "");
}

void record(void* u, const std::string& call) { self(u)->calls.push_back(call); }

}  // namespace

// Matches the start of each recorded line, so the prefix decides how strict the count is:
// "download_mod" also counts download_mod_checked lines, while "download_mod " with the blank does
// not. An empty prefix counts every call.
int FakeNetplayClient::count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& c : calls) n += c.compare(0, prefix.size(), prefix) == 0;
    return n;
}

LobbyMember FakeNetplayClient::member(int seat, const char* name, bool ready, bool is_self) {
    LobbyMember m{};
    m.seat = seat;
    put(m.name, name);
    std::snprintf(m.account, sizeof m.account, "acct-%s", name);
    m.ready = ready;
    m.self = is_self;
    m.host = seat == 0;
    // Seat 0 gets 20 ms and seat 2 gets 40, so members in different seats show different values.
    m.latency_ms = 20 + 10 * seat;
    m.bios_known = 1;
    m.uses_openbios = 1;
    return m;
}

NetplayLobbyRow FakeNetplayClient::lobby(const char* id, const char* name, int players, int max) {
    NetplayLobbyRow r{};
    put(r.id, id);
    put(r.name, name);
    r.players = players;
    r.max_players = max;
    r.latency_ms = 35;
    return r;
}

LobbyChatLine FakeNetplayClient::chat(unsigned id, const char* name, const char* text) {
    LobbyChatLine l{};
    l.id = id;
    put(l.name, name);
    std::snprintf(l.account, sizeof l.account, "acct-%s", name);
    std::snprintf(l.message_ref, sizeof l.message_ref, "msg-%u", id);
    put(l.text, text);
    return l;
}

FakeNetplayClient::FakeNetplayClient() : table_{} {
    // A reference, so the assignments land in the member itself; a slot not assigned below stays
    // null from table_{}.
    VantorLauncherCNetplayCallbacks& t = table_;
    t.user = this;
    t.lobby_server_label = [](void*) { return "ws://lobby.test:8765"; };
    t.set_lobby_server = [](void* u, const char* url) { record(u, std::string("set_lobby_server ") + url); };
    t.connect = [](void* u) {
        record(u, "connect");
        // Answers 0 for success, where lookups answer 1. The attempt does not change connected;
        // the test sets that beforehand.
        return self(u)->connected ? 0 : -1;
    };
    t.is_connected = [](void* u) { return self(u)->connected ? 1 : 0; };
    t.pump = [](void*) {};
    t.set_player_name = [](void* u, const char* name) { record(u, std::string("set_player_name ") + name); };
    t.request_lobby_list = [](void* u) { record(u, "request_lobby_list"); };
    t.lobby_count = [](void* u) { return static_cast<int>(self(u)->lobbies.size()); };
    t.lobby_get = [](void* u, int i, NetplayLobbyRow* out) { return get(self(u)->lobbies, i, out); };
    t.local_address = [](void*, char* buf, int size) {
        std::snprintf(buf, static_cast<size_t>(size), "192.168.1.20");
        return 1;
    };
    t.create_lobby = [](void* u, const char* name, const char* endpoint, const char*, const VantorLauncherCSettings*,
                        int lan, int players) {
        record(u, std::string("create_lobby ") + name + " " + endpoint + " lan=" + std::to_string(lan) +
                      " players=" + std::to_string(players));
        // Creating makes the caller host as well as member; joining sets only in_lobby. Neither
        // adds rows to members, which stays the test's to fill.
        self(u)->in_lobby = self(u)->host = true;
        return 0;
    };
    t.join_lobby = [](void* u, const char* id, const char* password, const char*) {
        // A null and an empty password record the same line; only a real one adds the pw= part.
        record(u, std::string("join_lobby ") + id + (password && *password ? std::string(" pw=") + password : ""));
        if (self(u)->join_result == 0) self(u)->in_lobby = true;
        return self(u)->join_result;
    };
    t.leave_lobby = [](void* u, int) {
        record(u, "leave_lobby");
        self(u)->in_lobby = self(u)->host = false;
    };
    t.in_lobby = [](void* u) { return self(u)->in_lobby ? 1 : 0; };
    t.is_host = [](void* u) { return self(u)->host ? 1 : 0; };
    t.member_count = [](void* u) {
        const FakeNetplayClient* f = self(u);
        // A negative answer means the true size. With 2 members and an answer of 5, indexes 2 to 4
        // repeat the second member through member_get.
        return f->member_count_answer >= 0 ? f->member_count_answer : static_cast<int>(f->members.size());
    };
    t.member_get = [](void* u, int i, LobbyMember* out) {
        const FakeNetplayClient* f = self(u);
        if (!out || i < 0) return 0;
        // An oversized count is answered with copies of the last member.
        if (i >= static_cast<int>(f->members.size())) return f->members.empty() ? 0 : (*out = f->members.back(), 1);
        *out = f->members[static_cast<size_t>(i)];
        return 1;
    };
    t.move_member = [](void* u, int from, int to) {
        record(u, "move_member " + std::to_string(from) + " " + std::to_string(to));
        return 0;
    };
    t.plan_entry_digest = [](void* u, int i, char* hex, int size) {
        const FakeNetplayClient* f = self(u);
        // An empty string stands for an entry without a digest, and the list may be shorter than
        // plan; both answer 0.
        if (i < 0 || i >= static_cast<int>(f->plan_digests.size()) || f->plan_digests[static_cast<size_t>(i)].empty())
            return 0;
        std::snprintf(hex, static_cast<size_t>(size), "%s", f->plan_digests[static_cast<size_t>(i)].c_str());
        return 1;
    };
    t.download_mod_checked = [](void* u, int i, const char* sha) {
        record(u, "download_mod_checked " + std::to_string(i) + " " + (sha ? sha : ""));
        return 0;
    };
    t.set_ready = [](void* u, int ready) { record(u, "set_ready " + std::to_string(ready)); };
    t.start_match = [](void* u, const VantorLauncherCSettings*) {
        record(u, "start_match");
        return 0;
    };
    t.launch_pending = [](void*) { return 0; };
    t.kick_member = [](void* u, int seat) {
        record(u, "kick_member " + std::to_string(seat));
        return 0;
    };
    t.last_error = [](void* u) { return self(u)->error.c_str(); };
    t.clear_error = [](void* u) { self(u)->error.clear(); };
    // The getters for delay, rollback and prediction are fixed: after set_input_delay 5 this still
    // answers 3, so a test checks the setter through calls.
    t.get_input_delay = [](void*) { return 3; };
    t.set_input_delay = [](void* u, int v) { record(u, "set_input_delay " + std::to_string(v)); };
    t.get_room_max_players = [](void* u) { return self(u)->max_players; };
    t.get_rollback = [](void*) { return 1; };
    t.set_rollback = [](void* u, int on) { record(u, "set_rollback " + std::to_string(on)); };
    t.get_input_prediction = [](void*) { return 4; };
    t.set_input_prediction = [](void* u, int v) { record(u, "set_input_prediction " + std::to_string(v)); };
    t.plan_count = [](void* u) { return static_cast<int>(self(u)->plan.size()); };
    t.plan_get = [](void* u, int i, LobbyPlanEntry* out) { return get(self(u)->plan, i, out); };
    t.missing_mod_count = [](void* u, int) { return self(u)->missing_mods; };
    // The unchecked download slots: the launcher must never call them.
    t.download_all = [](void* u) {
        record(u, "download_all");
        return 0;
    };
    t.downloads_offered = [](void*) { return 1; };
    t.download_mod = [](void* u, int i) {
        record(u, "download_mod " + std::to_string(i));
        return 0;
    };
    t.request_seat = [](void* u, int seat) {
        record(u, "request_seat " + std::to_string(seat));
        return 0;
    };
    t.lobby_chat_send = [](void* u, const char* text) {
        record(u, std::string("lobby_chat_send ") + text);
        FakeNetplayClient* f = self(u);
        // Ids start from the list size plus 100: the first line sent into an empty chat gets 100
        // and the reference msg-100. The sent line shows up in the lobby chat at once, whereas
        // server_chat_send only records it.
        f->lobby_chat.push_back(chat(static_cast<unsigned>(f->lobby_chat.size() + 100), "You", text));
        f->lobby_chat.back().self = 1;
        return 0;
    };
    t.lobby_chat_count = [](void* u) { return static_cast<int>(self(u)->lobby_chat.size()); };
    t.lobby_chat_get = [](void* u, int i, LobbyChatLine* out) { return get(self(u)->lobby_chat, i, out); };
    t.online_count = [](void* u) { return static_cast<int>(self(u)->online.size()); };
    t.online_get = [](void* u, int i, NetplayOnlinePlayer* out) { return get(self(u)->online, i, out); };
    t.server_chat_send = [](void* u, const char* text) {
        record(u, std::string("server_chat_send ") + text);
        return 0;
    };
    t.server_chat_count = [](void* u) { return static_cast<int>(self(u)->server_chat.size()); };
    t.server_chat_get = [](void* u, int i, LobbyChatLine* out) { return get(self(u)->server_chat, i, out); };
    t.set_blocked_list = [](void* u, const char* ids) { record(u, std::string("set_blocked_list ") + ids); };
    t.set_browse_mode = [](void*, int) {};
    // Ignores both arguments and gives the same number as get_room_max_players.
    t.room_size = [](void* u, int, int) { return self(u)->max_players; };
}

}  // namespace psx_test

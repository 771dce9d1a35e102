// Lobby client answers of this build (see the header).
#include "host/netplay/psx_lobby_client.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Gives the lobby interface fixed answers, so callers link and run without a client; only the
// default address depends on the environment. Macro lists from the header produce the plain stubs,
// and the functions written out by hand cover those with arguments, records or special values. The
// record getters return pointers to constants that live for the whole run, so callers must neither
// free nor write them.
const PsxLobbyRecord s_join_info{}, s_mod_offer{}, s_turn_credentials{}, s_bios_offer{}, s_memcard_offer{};
const PsxLobbyMatchCaps s_match_caps{};

void no_client_text(char* buf, size_t size) {
    if (buf && size) std::snprintf(buf, size, "%s", "this build has no lobby client");
}

}  // namespace

extern "C" {

#define PSX_LOBBY_DEFINE_NOTHING(n) \
    void psx_lobby_##n(void) {}
#define PSX_LOBBY_DEFINE_INT(n, v) \
    int psx_lobby_##n(void) { return v; }
#define PSX_LOBBY_DEFINE_ZERO(n) PSX_LOBBY_DEFINE_INT(n, 0)
#define PSX_LOBBY_DEFINE_REFUSED(n) PSX_LOBBY_DEFINE_INT(n, -1)
#define PSX_LOBBY_DEFINE_TEXT(n) \
    const char* psx_lobby_##n(void) { return ""; }
// The same lists produce the header's declarations, so a name added to one gets both. A name in a
// list must not also be defined by hand below, or it would be defined twice.
PSX_LOBBY_NOTHING(PSX_LOBBY_DEFINE_NOTHING)
PSX_LOBBY_ZERO(PSX_LOBBY_DEFINE_ZERO)
PSX_LOBBY_REFUSED(PSX_LOBBY_DEFINE_REFUSED)
PSX_LOBBY_EMPTY_TEXT(PSX_LOBBY_DEFINE_TEXT)

void psx_lobby_disconnect(void) {}
void psx_lobby_pump(void) {}
void psx_lobby_set_disc_fp(const char*) {}
int psx_lobby_set_ready(int) { return -1; }
void psx_lobby_clear_launch_pending(void) {}

const char* psx_lobby_game_version(void) { return "0.1.1"; }
int psx_lobby_spectator_slot_base(void) { return 64; }

const PsxLobbyRecord* psx_lobby_join_info(void) { return &s_join_info; }
const PsxLobbyMatchCaps* psx_lobby_match_caps(void) { return &s_match_caps; }
const PsxLobbyRecord* psx_lobby_mod_offer(void) { return &s_mod_offer; }
const PsxLobbyRecord* psx_lobby_turn_credentials(void) { return &s_turn_credentials; }
const PsxLobbyRecord* psx_lobby_bios_offer(void) { return &s_bios_offer; }
const PsxLobbyRecord* psx_lobby_memcard_offer(void) { return &s_memcard_offer; }

// The cast turns -1 into a huge unsigned number, so one comparison rejects both ends.
int psx_lobby_seat_valid(int seat) { return static_cast<unsigned>(seat) < 8u ? 1 : 0; }

const char* psx_lobby_default_url(void) {
    const char* v = std::getenv("PSX_NET_LOBBY_URL");
    // The text may belong to the environment, so it must not be freed, and a later change of the
    // variable can invalidate it.
    return v && *v ? v : "ws://localhost:8765";
}

int psx_lobby_mod_xfer_failed(char* buf, size_t size) {
    if (buf && size) buf[0] = '\0';
    return 0;
}

int psx_lobby_json_str(const char*, const char*, char* buf, size_t size) {
    if (buf && size) buf[0] = '\0';
    return 0;
}

int psx_lobby_settle_session_bios(char* token, size_t token_size, uint32_t* crc, char* note, size_t note_size) {
    // Eight characters plus the terminator need 9 bytes, so the token is never cut. A refusal
    // leaves crc and note untouched.
    if (!token || token_size < 9) return -1;
    std::snprintf(token, token_size, "%s", "openbios");
    if (crc) *crc = 0;
    if (note && note_size) note[0] = '\0';
    return 0;
}

int psx_lobby_replay_room(const char*, char* buf, size_t size) {
    no_client_text(buf, size);
    return -1;
}

int psx_lobby_ingest_record(const char*, char* buf, size_t size) {
    no_client_text(buf, size);
    return -1;
}
}

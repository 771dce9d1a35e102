// The lobby client interface as this build answers it: no lobby client is linked, so the client
// is never connected and no room, member, chat or match is ever listed. Start-up, the netplay
// barrier and teardown call a few members; the rest have no caller here. Main thread; nothing
// keeps state but six all-zero records handed out by pointer.
#pragma once
#include <stddef.h>
#include <stdint.h>

extern "C" {

// The lobby's match capabilities: `present` tells whether the rest is valid; the netplay mod
// commit reads the display aspect. The remaining bytes are the client's.
struct PsxLobbyMatchCaps {
    int32_t present;
    int32_t aspect_w, aspect_h;
    uint8_t client[52];
};
// The other five records belong wholly to the client.
struct PsxLobbyRecord {
    uint8_t client[256];
};

#define PSX_LOBBY_NOTHING(X)                                                                             \
    X(set_display_name) X(request_list) X(set_game_identity) X(set_max_slots)                            \
    X(set_relay_host_pref) X(host_relay_release_port) X(set_relay_via_ice_pref) X(ice_discard)           \
    X(ice_destroy_agent) X(set_allow_spectators) X(set_mod_offer) X(mod_xfer_cancel)                     \
    X(set_local_match_caps) X(resume_waiting_room_rtt) X(clear_signals) X(set_ice_signal_accept)         \
    X(set_bios_offer) X(set_memcard_offer) X(automatch_refuse_local) X(seat_swap_clear) X(chat_clear)    \
    X(set_last_error)
#define PSX_LOBBY_ZERO(X)                                                                                \
    X(connected) X(connecting) X(list_count) X(list_get) X(online_count) X(online_get)                   \
    X(relay_host_pref) X(host_relay_status) X(relay_via_ice_pref) X(ice_available) X(host_ice_status)   \
    X(ice_take_guest_agent) X(allow_spectators_pref) X(allow_spectators) X(max_spectators)              \
    X(spectator_count) X(local_is_spectator) X(in_lobby) X(is_host) X(need_mods_count) X(need_mods_get) \
    X(need_mods_can_transfer) X(encode_match_caps) X(decode_match_caps) X(member_count) X(member_get)   \
    X(server_chat_count) X(server_chat_get) X(member_is_host) X(poll_signal) X(local_ready)             \
    X(all_ready) X(automatch_available) X(automatch_ruleset_count) X(automatch_ruleset_get)             \
    X(automatch_state) X(automatch_queued_secs) X(automatch_pool) X(automatch_found_get)                \
    X(automatch_room) X(seat_swap_incoming) X(seat_swap_outgoing) X(chat_count) X(chat_get)             \
    X(handoff_active) X(launch_pending)
#define PSX_LOBBY_REFUSED(X)                                                                             \
    X(connect) X(create) X(join) X(leave) X(ice_take_hub) X(kick) X(spectator_slot) X(local_wire_slot)  \
    X(move_member) X(mod_xfer_start) X(mod_xfer_progress) X(set_match_caps) X(member_latency_ms)        \
    X(send_server_chat) X(send_signal) X(request_turn_credentials) X(send_chat) X(report_chat)          \
    X(set_blocks) X(automatch_request_rulesets) X(automatch_queue) X(automatch_cancel)                  \
    X(automatch_accept) X(seat_move_self) X(seat_swap_request) X(seat_swap_respond) X(request_start)    \
    X(ready_message) X(start_message)
#define PSX_LOBBY_EMPTY_TEXT(X) \
    X(display_name) X(player_id) X(disc_fp) X(ice_launch_error) X(host_player_id) X(automatch_error)

#define PSX_LOBBY_DECLARE_NOTHING(n) void psx_lobby_##n(void);
#define PSX_LOBBY_DECLARE_INT(n) int psx_lobby_##n(void);
#define PSX_LOBBY_DECLARE_TEXT(n) const char* psx_lobby_##n(void);
PSX_LOBBY_NOTHING(PSX_LOBBY_DECLARE_NOTHING)
PSX_LOBBY_ZERO(PSX_LOBBY_DECLARE_INT)
PSX_LOBBY_REFUSED(PSX_LOBBY_DECLARE_INT)
PSX_LOBBY_EMPTY_TEXT(PSX_LOBBY_DECLARE_TEXT)
#undef PSX_LOBBY_DECLARE_NOTHING
#undef PSX_LOBBY_DECLARE_INT
#undef PSX_LOBBY_DECLARE_TEXT

// The members start-up, the barrier and teardown call, with their arguments (ignored here).
void psx_lobby_disconnect(void);
void psx_lobby_pump(void);
void psx_lobby_set_disc_fp(const char* fp);
int psx_lobby_set_ready(int ready);  // -1
void psx_lobby_clear_launch_pending(void);

const char* psx_lobby_game_version(void);  // "0.1.1"
int psx_lobby_spectator_slot_base(void);   // 64, the first spectator wire slot

const PsxLobbyRecord* psx_lobby_join_info(void);
const PsxLobbyMatchCaps* psx_lobby_match_caps(void);
const PsxLobbyRecord* psx_lobby_mod_offer(void);
const PsxLobbyRecord* psx_lobby_turn_credentials(void);
const PsxLobbyRecord* psx_lobby_bios_offer(void);
const PsxLobbyRecord* psx_lobby_memcard_offer(void);

// 1 for seats 0..7 (compared unsigned, so negative seats are invalid).
int psx_lobby_seat_valid(int seat);
// PSX_NET_LOBBY_URL when set and not empty, else the built-in server (scheme ws, port 8765).
const char* psx_lobby_default_url(void);
int psx_lobby_mod_xfer_failed(char* buf, size_t size);
int psx_lobby_json_str(const char* json, const char* key, char* buf, size_t size);
// A lobby session always settles on the built-in OpenBIOS here: "openbios" into the token
// (-1 when it holds fewer than 9 characters), CRC 0, an empty note.
int psx_lobby_settle_session_bios(char* token, size_t token_size, uint32_t* crc, char* note, size_t note_size);
int psx_lobby_replay_room(const char* room, char* buf, size_t size);
int psx_lobby_ingest_record(const char* record, char* buf, size_t size);
}

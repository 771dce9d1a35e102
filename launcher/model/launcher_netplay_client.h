// The netplay and lobby client a host hands to the launcher: one table of operation slots (slot 0
// a user word passed first to every call; an empty slot means "not offered") and the records its
// indexed getters fill. The netplay views call it every frame on the launcher's UI thread and
// draw nothing without it. This build's host hands none; tests drive the views through a table
// of their own. Texts are UTF-8 and owned by the client; a getter fills a zeroed record and
// answers non-zero when it did.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "launcher/model/launcher_records.h"

extern "C" {

// The text arrays are multiples of four bytes long, so the four-byte integers need no padding: 40
// + 160 puts players at offset 200 and the record ends at 240. The client writes straight into
// this layout, so a resized field breaks both sides.
typedef struct NetplayLobbyRow {
    char id[40];  // "lan:" and the address for a LAN lobby
    char name[160];
    int32_t players, max_players, locked;
    int32_t latency_ms;  // negative: not measured
    int32_t kind;        // 1: two-console link lobby
    char country[4];
    int32_t spectators_allowed, spectator_seats, spectators_present, latency_estimated;
} NetplayLobbyRow;

// Read with online_get for an index below online_count. The texts and country take 172 bytes and
// the three flags follow at 172, 176 and 180, so the check on self covers what lies before it.
typedef struct NetplayOnlinePlayer {
    char name[64];
    char account[40];
    char country[4];
    char lobby_name[64];
    int32_t in_lobby, hosting, self;
} NetplayOnlinePlayer;

// One record per index of host_address. The launcher's view has room for eight (host_addresses),
// so a loop that fills it must stop at eight, whatever the client offers.
typedef struct NetplayHostAddress {
    char address[64];
    char label[64];
} NetplayHostAddress;

// member_get finds a member by list index, but move_member, kick_member, request_seat and ask_swap
// take a seat. The two numbers are separate: the member at index 1 may sit in seat 3, so pass on
// seat and not the loop counter.
typedef struct LobbyMember {
    int32_t seat;  // 0..7 players; spectators from spectator_base; negative: not assigned
    char name[64];
    char account[40];
    uint32_t ready, host;
    int32_t latency_ms;
    // Eight four-byte flags from offset 120 to 151, which puts country at 152. A flag inserted
    // here would move country and the files text.
    uint32_t self, bios_known, has_scph, uses_openbios, spectator, card_capable, has_card, card_offered;
    char country[4];
    uint32_t files_reported;
    int32_t mods_needed, files_needed;
    char files[256];  // "package/feature" entries separated by ';'
} LobbyMember;

// The index is the only link between an entry, its digest, its download and its progress, as those
// slots take no package id. An index held while the plan changes may name another package
// afterwards.
typedef struct LobbyPlanEntry {
    char package_id[96];
    char version[32];
    char name[64];
    uint32_t installed;
    char status[96];
    uint32_t built_in;
    // Fills offsets 296 to 299, so that host_runs starts at 300. Dropping it would shift both
    // remaining texts by four bytes.
    uint8_t reserved[4];
    char host_runs[192];
    char features[192];
} LobbyPlanEntry;

// Used by both the lobby chat and the server chat getters. message_ref has the same 40 bytes as
// the view's report_message_id, so a reference fits there whole; id has the width of the view's
// two last-id fields.
typedef struct LobbyChatLine {
    char name[64];
    char message_ref[40];
    char account[40];
    char text[256];
    uint32_t self, system, id;
} LobbyChatLine;

// join_queue takes the id text, not the index given to queue_get.
typedef struct NetplayQueue {
    char id[48];
    char title[64];
    char description[128];
    char release[52];
} NetplayQueue;

// match_opponent takes no index and answer_match names no opponent, so a reply concerns whichever
// match the client holds at that moment.
typedef struct NetplayOpponent {
    char name[64];
    char handle[64];
    char country[4];
    char queue[64];
    int32_t latency_ms;
    int32_t declines_in_s;
} NetplayOpponent;

// The negotiated launch record as the client hands it over: valid, the local seat, and the rest
// carried to the game unread.
enum { NETPLAY_LAUNCH_RECORD_BYTES = 248 };

// Slots are found by position alone: slot n lies n pointers from the start, so with eight-byte
// pointers room_size (116) is at byte 928. Don't insert, remove or reorder slots. Test a slot for
// null before calling it, as launcher_model_netplay_room_max_players does.
typedef struct VantorLauncherCNetplayCallbacks {
    void* user;                                                                     // 0
    const char* (*lobby_server_label)(void* u);                                     // 1
    void (*set_lobby_server)(void* u, const char* url);                             // 2
    int (*connect)(void* u);                                                        // 3
    int (*is_connected)(void* u);                                                   // 4
    void (*pump)(void* u);                                                          // 5
    void (*set_player_name)(void* u, const char* name);                             // 6
    const char* (*current_player_name)(void* u);                                    // 7
    void (*request_lobby_list)(void* u);                                            // 8
    // Count and getter work as a pair, here and for members, plan entries, both chats, online
    // players and queues: read indexes 0 to count - 1, and skip a record the getter says it did
    // not fill.
    int (*lobby_count)(void* u);                                                    // 9
    int (*lobby_get)(void* u, int index, NetplayLobbyRow* out);                     // 10
    // Texts come back in two ways. This form writes into the caller's buffer, with its capacity in
    // size; slots such as last_error return a pointer to the client's own string, which the caller
    // must not free.
    int (*local_address)(void* u, char* buf, int size);                             // 11
    int (*public_address)(void* u, char* buf, int size);                            // 12
    // Give the same lan value here as to room_size, since the allowed room size may differ between
    // LAN and online rooms.
    int (*create_lobby)(void* u, const char* name, const char* endpoint, const char* password,
                        const VantorLauncherCSettings* settings, int lan, int max_players);  // 13
    // Takes the id text of a NetplayLobbyRow, not its place in the list.
    int (*join_lobby)(void* u, const char* id, const char* password, const char* bind);  // 14
    void (*leave_lobby)(void* u, int flags);                                        // 15
    int (*in_lobby)(void* u);                                                       // 16
    int (*is_host)(void* u);                                                        // 17
    int (*member_count)(void* u);                                                   // 18
    int (*member_get)(void* u, int index, LobbyMember* out);                        // 19
    int (*move_member)(void* u, int from_seat, int to_seat);                        // 20
    // A host's mod runs on the guest's machine, so it is fetched only after the player chose it and
    // only as the package the host announced: the plan entry's SHA-256 (64 hex digits, 0 when the
    // host gave none) and a download that the client installs only when the package has that
    // digest (0 ok). The unchecked download_all / download_mod slots are never called.
    int (*plan_entry_digest)(void* u, int index, char* hex, int size);             // 21
    // Success is 0 here, the reverse of the getters, so testing the result as a plain truth value
    // would take a success for a failure. The digest must be the one read for the same index.
    int (*download_mod_checked)(void* u, int index, const char* sha256_hex);       // 22
    void (*set_ready)(void* u, int ready);                                          // 23
    int (*start_match)(void* u, const VantorLauncherCSettings* settings);           // 24
    // A start is taken in steps: see that one is pending, copy it with launch_record, then call
    // launch_consumed. Copy first, as nothing here promises that the record is still there once
    // consumed.
    int (*launch_pending)(void* u);                                                 // 25
    void (*launch_consumed)(void* u);                                               // 26
    // No size is passed, so out must point to at least NETPLAY_LAUNCH_RECORD_BYTES bytes; a
    // smaller buffer would be overrun.
    int (*launch_record)(void* u, void* out);                                       // 27, 248 bytes
    int (*host_address)(void* u, int index, NetplayHostAddress* out);               // 28
    int (*kick_member)(void* u, int seat);                                          // 29
    const char* (*last_error)(void* u);                                             // 30
    void (*clear_error)(void* u);                                                   // 31
    int (*get_input_delay)(void* u);                                                // 32
    // The delay is in frames, not milliseconds: at 60 frames a second, 3 frames are 50 ms.
    void (*set_input_delay)(void* u, int frames);                                   // 33
    int (*room_flag_a)(void* u);                                                    // 34
    // An unnamed slot holds its place with a void*. Without this one, get_room_max_players would
    // drop from 36 to 35 and the calls after it would land one slot off.
    void* slot35;
    int (*get_room_max_players)(void* u);                                           // 36
    int (*room_flag_b)(void* u);                                                    // 37
    void* slot38;
    int (*get_rollback)(void* u);                                                   // 39
    void (*set_rollback)(void* u, int on);                                          // 40
    int (*get_input_prediction)(void* u);                                           // 41
    void (*set_input_prediction)(void* u, int frames);                              // 42
    int (*multitap_analog)(void* u);                                                // 43
    void (*set_multitap_analog)(void* u, int on);                                   // 44
    int (*is_connecting)(void* u);                                                  // 45
    void* slot46;
    void* slot47;
    void* slot48;
    void* slot49;
    void (*cancel_downloads)(void* u);                                              // 50
    int (*download_progress)(void* u);                                              // 51
    int (*transfer_error)(void* u, char* buf, int size);                            // 52
    int (*lobby_kind_offered)(void* u);                                             // 53
    int (*lobby_kind)(void* u);                                                     // 54
    void (*set_lobby_kind)(void* u, int kind);                                      // 55
    void (*plan_changed)(void* u);                                                  // 56
    int (*plan_count)(void* u);                                                     // 57
    int (*plan_get)(void* u, int index, LobbyPlanEntry* out);                       // 58
    int (*missing_mod_count)(void* u, int for_ready);                               // 59
    // Stays for its position only: removing it would move downloads_offered and the slots after
    // it. Fetch packages through download_mod_checked.
    int (*download_all)(void* u);                                                   // 60
    int (*downloads_offered)(void* u);                                              // 61
    int (*download_mod)(void* u, int index);                                        // 62
    int (*plan_entry_progress)(void* u, int index);                                 // 63
    int (*request_seat)(void* u, int seat);                                         // 64
    int (*ask_swap)(void* u, int seat);                                             // 65
    // Gives the asking player's name and the seat through its outputs. answer_swap repeats
    // neither, so let the player answer the request as last read.
    int (*swap_request)(void* u, char* name, int size, int* seat);                  // 66
    void (*answer_swap)(void* u, int accept);                                       // 67
    int (*swap_status)(void* u);                                                    // 68
    void (*clear_swap)(void* u);                                                    // 69
    int (*allow_spectators)(void* u);                                               // 70
    void (*set_allow_spectators)(void* u, int on);                                  // 71
    int (*spectators_enabled)(void* u);                                             // 72
    int (*spectator_count)(void* u);                                                // 73
    void* slot74;
    void* slot75;
    // Subtract the base from a spectator's seat to get the place among spectators: with a base of
    // 8, seat 10 is the third place.
    int (*spectator_base)(void* u, int which);                                      // 76
    void (*set_local_memcard)(void* u, int card, int offer);                        // 77
    int (*guest_cards_allowed)(void* u);                                            // 78
    void (*set_guest_cards_allowed)(void* u, int on);                               // 79
    int (*lobby_chat_send)(void* u, const char* text);                              // 80
    int (*lobby_chat_count)(void* u);                                               // 81
    int (*lobby_chat_get)(void* u, int index, LobbyChatLine* out);                  // 82
    int (*host_can_spectate)(void* u);                                              // 83
    int (*online_count)(void* u);                                                   // 84
    int (*online_get)(void* u, int index, NetplayOnlinePlayer* out);                // 85
    int (*server_chat_send)(void* u, const char* text);                             // 86
    int (*server_chat_count)(void* u);                                              // 87
    int (*server_chat_get)(void* u, int index, LobbyChatLine* out);                 // 88
    int (*name_rejected)(void* u, const char* name);                                // 89
    int (*sign_in_offered)(void* u);                                                // 90
    int (*start_sign_in)(void* u);                                                  // 91
    // start_sign_in returns no final result, so poll this afterwards: the name and handle are of
    // use at 2, the error text at 3.
    int (*sign_in_state)(void* u);                                                  // 92: 1 checking, 2 in, 3 failed
    const char* (*signed_in_name)(void* u);                                         // 93
    const char* (*account_handle)(void* u);                                         // 94
    const char* (*sign_in_error)(void* u);                                          // 95
    void (*sign_out)(void* u);                                                      // 96
    int (*set_account_name)(void* u, const char* name);                             // 97
    // message_ids is an array of count strings; to report one message, pass the address of a
    // single char pointer and a count of 1.
    int (*send_report)(void* u, const char* const* message_ids, int count, const char* reason,
                       const char* note);                                           // 98
    void (*set_blocked_list)(void* u, const char* ids);                             // 99
    void (*set_browse_mode)(void* u, int mode);                                     // 100
    void* slot101;
    int (*queue_count)(void* u);                                                    // 102
    int (*queue_get)(void* u, int index, NetplayQueue* out);                        // 103
    int (*join_queue)(void* u, const char* id);                                     // 104
    void* slot105;
    int (*automatch_state)(void* u);                                                // 106
    void* slot107;
    void* slot108;
    int (*match_opponent)(void* u, NetplayOpponent* out);                           // 109
    void (*answer_match)(void* u, int accept);                                      // 110
    const char* (*automatch_message)(void* u);                                      // 111
    int (*connection_type_count)(void* u);                                          // 112
    // Returns the label and writes the type's id through the last argument. connection_type and
    // set_connection_type use that id, not the index, so keep it beside the label.
    const char* (*connection_type_name)(void* u, int index, int* id);               // 113
    int (*connection_type)(void* u);                                                // 114
    void (*set_connection_type)(void* u, int id);                                   // 115
    // The launcher passes the game's player count, or 0 without one. It takes an answer of 0 or 1
    // as no limit given and uses its own count instead.
    int (*room_size)(void* u, int lan, int players);                                // 116
    int (*set_max_players)(void* u, int players);                                   // 117
    void* slot118;
    void* slot119;
    void (*first_display_a)(void* u, int on);                                       // 120
    int (*relay_info)(void* u, char* buf, int size);                                // 121
    void (*set_can_launch)(void* u, int can);                                       // 122
    int (*relay_flag)(void* u, int which);                                          // 123
    // The table doesn't state its own length, so the launcher can't tell whether a host's table
    // reaches a slot added after this one; both must be built from the same list.
    void (*first_display_b)(void* u, int on);                                       // 124
} VantorLauncherCNetplayCallbacks;
}

// The size alone would miss two changes that cancel out, so an offset is checked too: 200 bytes of
// text and five integers put country at 220.
static_assert(sizeof(NetplayLobbyRow) == 240 && offsetof(NetplayLobbyRow, country) == 220, "lobby row");
static_assert(sizeof(NetplayOnlinePlayer) == 184 && offsetof(NetplayOnlinePlayer, self) == 180, "online player");
static_assert(sizeof(NetplayHostAddress) == 128, "host address");
static_assert(sizeof(LobbyMember) == 424 && offsetof(LobbyMember, country) == 152 &&
                  offsetof(LobbyMember, files) == 168, "lobby member");
// The two texts close the record: 300 + 192 is 492, and 492 + 192 is 684.
static_assert(sizeof(LobbyPlanEntry) == 684 && offsetof(LobbyPlanEntry, host_runs) == 300 &&
                  offsetof(LobbyPlanEntry, features) == 492, "plan entry");
static_assert(sizeof(LobbyChatLine) == 412 && offsetof(LobbyChatLine, id) == 408, "chat line");
static_assert(sizeof(NetplayQueue) == 292 && sizeof(NetplayOpponent) == 204, "automatch records");
// A slot added or dropped earlier in the table fails here, but two swapped slots would pass, so
// check the order against the slot numbers by eye.
static_assert(offsetof(VantorLauncherCNetplayCallbacks, relay_flag) == 123 * sizeof(void*) &&
                  offsetof(VantorLauncherCNetplayCallbacks, first_display_b) == 124 * sizeof(void*),
              "netplay slots");

// The lobby room view (view 7): who holds which seat, who still has to get ready, the BIOS
// agreement, the room's chat and its popups; its footer (Leave Lobby, Settings / Room Info, Mods,
// PLAY or a guest's next step); and the Lobby Settings popup. Every piece of room state comes
// from the netplay client through a snapshot rebuilt every frame.
#include <imgui.h>
#include "launcher/pages/pages_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/model/launcher_launch.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_netplay_model.h"
#include "launcher/model/launcher_seats.h"
#include "launcher/pages/launcher_lobby.h"
#include "launcher/pages/launcher_netplay_pages.h"
#include "launcher/pages/launcher_netplay_ui.h"
#include "launcher/shell/launcher_picker.h"

namespace {

// The footer's settings button clears it; the settings popup reads the host's values once.
bool g_lobby_settings_synced = false;

// Set by the Later button so the ROM popup does not reopen on the next frame. It falls back to
// false once the game can launch, or when the player leaves the lobby, so the next room asks
// again.
bool s_lobby_rom_dismissed = false;

// A missing profile or a profile without an id counts as not PSX, so the memory card and BIOS
// parts simply stay out of the view.
bool is_psx(const LauncherModel* m) { return m->profile && m->profile->id && !std::strcmp(m->profile->id, "psx"); }

// The returned pointer is either the model's own string or a literal, so callers format it at once
// and never free it. A null or empty noun falls back to "ROM".
const char* noun(const LauncherModel* m) { return m->media_noun && *m->media_noun ? m->media_noun : "ROM"; }

// Appends "sep + text" within a buffer of `size` bytes.
void append(char* buf, size_t size, const char* sep, const char* text) {
    // The buffer must already hold a terminated string. The snapshot's text fields qualify because
    // the whole struct is reset before anything is appended.
    const size_t used = std::strlen(buf);
    // Stops when nothing but the terminator still fits, so a full list silently drops further
    // entries instead of writing past its end.
    if (used + 1 >= size) return;
    // The first entry gets an empty separator, so a list reads "a, b" and never starts with a
    // comma.
    np_join(buf + used, size - used, used ? sep : "", text);
}

// Works out which BIOS the session will use from the player seats alone; spectators are not looked
// at. The host's choice is tested first, then whether every seated player has the SCPH BIOS.
void bios_agreement(const LobbySnapshot& s, const LauncherTheme* t) {
    int seen = 0;
    bool all_scph = true, host_seen = false, host_openbios = false;
    for (int i = 0; i < s.seat_count; ++i) {
        if (!s.occupied[i]) continue;
        const LobbyMember& mem = s.seats[i];
        ++seen;
        // A player whose BIOS state has not been reported counts as lacking it, so the agreement
        // line cannot appear before everyone is known to have the file.
        if (!(mem.bios_known && mem.has_scph)) all_scph = false;
        if (mem.host) {
            host_seen = true;
            // A host whose BIOS is still unknown is treated as having chosen OpenBIOS.
            host_openbios = mem.bios_known ? mem.uses_openbios != 0 : true;
        }
    }
    // A host sitting at the spectator table is not found by the loop above, so no BIOS line is
    // shown in that case.
    if (!seen || !host_seen) return;
    ImGui::Spacing();
    const char* note = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";
    std::string text;
    ImVec4 colour = np_good(t);
    // The order decides the text: a host on OpenBIOS gets the first message even when all players
    // own SCPH1001. With a host on SCPH1001 and one guest without it, the last branch applies and
    // the text turns to the error colour.
    if (host_openbios) text = std::string("Host has selected OpenBIOS for this session.") + note;
    else if (all_scph) text = std::string("All users agree on proprietary BIOS SCPH1001.bin for this session.") + note;
    else text = std::string("1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.") + note,
         colour = np_error(t);
    text_wrapped_coloured(colour, text.c_str());
}

// Draws one table for a slice of a seat view. first_row is an index into the view and rows is a
// count, so first_row 2 with rows 2 draws seats 2 and 3. The full set of views goes to each row as
// well, whichever slice is being drawn. The id must differ between tables shown in the same frame.
void seat_table(LauncherModel* m, const LauncherTheme* t, const VantorLauncherCNetplayCallbacks* np,
                const char* id, const LobbySeatView& view, int first_row, int rows, const LobbySeatView* views,
                int view_count, bool host) {
    // An empty slice draws no header either. This is the Console B case in a two-seat room, where
    // the row count works out as 0.
    if (rows <= 0) return;
    // EndTable may be called only when BeginTable returned true, hence the early return here.
    if (!ImGui::BeginTable(id, 6, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) return;
    ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
    ImGui::TableSetupColumn("Slot", ImGuiTableColumnFlags_WidthFixed, 40);
    ImGui::TableSetupColumn(view.spectator ? "Spectator" : "Player", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed, 100);
    ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 72);
    ImGui::TableSetupColumn("Kick", ImGuiTableColumnFlags_WidthFixed, 56);
    ImGui::TableHeadersRow();
    for (int r = first_row; r < first_row + rows; ++r)
        draw_lobby_seat_row(m, t, np, view, r, views, view_count, host, ImGui::GetTextLineHeight());
    ImGui::EndTable();
}

// Keeps a modal in step with whether the game can launch: it opens by itself while no usable game
// is selected and closes by itself once one is. It must run each frame of the lobby view for both
// to happen.
void rom_needed_popup(LauncherModel* m, const LauncherTheme* t) {
    const char* title = "Game ROM needed";
    // Clearing the dismissed flag here lets the popup come back if the game stops being launchable
    // later in the same room.
    if (launcher_model_can_launch(m)) {
        s_lobby_rom_dismissed = false;
        // ImGui can close a popup only from inside its Begin/End pair, so the modal is entered
        // once more just to be closed.
        if (ImGui::IsPopupOpen(title) && ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        return;
    }
    // OpenPopup is called on a change of state, not on each frame: not after Later, not while the
    // file browser is up, and not when the popup is already open.
    if (!s_lobby_rom_dismissed && !lobby_picker_open() && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    const char* game = m->title && *m->title ? m->title : "this game";
    char text[512];
    std::snprintf(text, sizeof text, "Every player runs the match from their own copy of %s. Select your %s so the "
                  "match can start.", game, noun(m));
    ImGui::PushTextWrapPos(520);
    ImGui::TextUnformatted(text);
    // This point is reached only while the game cannot launch, so a selected file name here means
    // the player did pick something and it was not accepted.
    if (m->rom_selected && m->rom_file_name[0])
        ImGui::TextColored(np_muted(t), "%s is not a recognized copy of %s.", m->rom_file_name, game);
    ImGui::PopTextWrapPos();
    char select[64];
    std::snprintf(select, sizeof select, "Select %s\xE2\x80\xA6", noun(m));
    if (ImGui::Button(select, ImVec2(180, 0))) lobby_pick_game_rom(m);
    ImGui::SameLine();
    if (ImGui::Button("Later", ImVec2(120, 0))) {
        s_lobby_rom_dismissed = true;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// The host's start sequence. The order matters: rollback is sent first because the automatic delay
// depends on it, and the delay is settled before the prediction that is derived from it. With
// rollback on and a worst latency of 130 ms, the delay becomes 8 and the prediction 12. Readiness
// is then reported, and the match is requested last.
void play(LauncherModel* m, const VantorLauncherCNetplayCallbacks* np) {
    LauncherNetplayView& n = m->net;
    if (np->set_rollback) np->set_rollback(np->user, n.rollback_enabled);
    // Stays 0 when nobody else is listed, which gives the lowest automatic delay.
    int max_latency = 0;
    const int count = np->member_count && np->member_get ? np->member_count(np->user) : 0;
    for (int i = 0; i < count; ++i) {
        LobbyMember mem{};
        // The slowest other member sets the delay for everybody. Spectators are in the member list
        // too, so their latency counts.
        if (np->member_get(np->user, i, &mem) && !mem.self) max_latency = std::max(max_latency, mem.latency_ms);
    }
    // In manual mode nothing is recomputed or sent here; the value was already sent when it was
    // edited in the settings popup.
    if (!n.manual_input_delay && np->set_input_delay) {
        n.input_delay = lobby_auto_input_delay(max_latency, n.rollback_enabled != 0);
        np->set_input_delay(np->user, n.input_delay);
    }
    // Prediction has no meaning without rollback, so it is neither computed nor sent then.
    if (n.rollback_enabled && !n.manual_input_prediction && np->set_input_prediction) {
        n.input_prediction = lobby_auto_prediction(n.input_delay);
        np->set_input_prediction(np->user, n.input_prediction);
    }
    // The host reports ready only with no missing mods. A client that cannot count missing mods is
    // taken to have none.
    if (np->set_ready) np->set_ready(np->user, np->missing_mod_count ? np->missing_mod_count(np->user, 1) == 0 : 1);
    // Zero means success. A client without the start callback takes the same failure path as a
    // refused start.
    if (!np->start_match || np->start_match(np->user, &m->settings) != 0) {
        np_status(m, "%s", "Could not start lobby (need at least two players, or server rejected start).");
        return;
    }
    n.netplay_status[0] = '\0';
    // If the launch is already pending it is tried at once. Otherwise the status line is set and
    // draw_lobby, which polls the same callback every frame, picks the launch up later.
    if (np->launch_pending && np->launch_pending(np->user)) np_try_launch(m);
    else np_status(m, "%s", "Starting match\xE2\x80\xA6");
}

}  // namespace

// Describes the card in slot 1 as bits: 1 for enabled, 2 for formatted, 4 for holding used blocks.
// An enabled, formatted card with saves gives 7. Without a path or before the card has been
// inspected, the result is just 1, and a disabled slot gives 0.
int lobby_local_card(const LauncherModel* m) {
    if (!m->settings.memcard_enable[0]) return 0;
    if (m->settings.memcard_path[0][0] && m->card_inspected[0])
        return 1 | (m->card_formatted[0] ? 2 : 0) | (m->card_used_blocks[0] ? 4 : 0);
    return 1;
}

// Turns a latency in milliseconds into input delay frames. The rollback steps use strict bounds,
// so 49 gives 4 and 50 gives 5, up to 10 from 200 ms on.
int lobby_auto_input_delay(int l, bool rollback) {
    if (rollback) return l < 50 ? 4 : l < 80 ? 5 : l < 120 ? 7 : l < 160 ? 8 : l < 200 ? 9 : 10;
    // A latency of zero or less, such as one not measured yet, gets the same delay as the smallest
    // real one.
    if (l <= 0) return 4;
    // Adding 32 before dividing by 33 rounds up in integer arithmetic. 50 ms gives 82 / 33 = 2,
    // plus 3 is 5; 600 ms gives 19 + 3 = 22, which is capped at 20.
    return std::min(20, (l + 32) / 33 + 3);
}

// Four frames more than the delay, kept within 6 to 16: a delay of 4 gives 8, and any delay from
// 12 up gives 16.
int lobby_auto_prediction(int input_delay) { return std::min(16, std::max(input_delay, 2) + 4); }

// The built-in browser is a modal of its own: the lobby's modals stay shut while it is open.
bool lobby_picker_open(void) { return builtin_picker_open(); }

// Rebuilds the whole room state from the client callbacks. Both draw_lobby and draw_lobby_footer
// call it, so each works from its own copy. It also writes back to the model: a reported room size
// is remembered in room_max_players.
void np_lobby_snapshot(LauncherModel* m, const VantorLauncherCNetplayCallbacks* np, LobbySnapshot* out) {
    *out = LobbySnapshot{};
    LobbySnapshot& s = *out;
    s.is_host = np->is_host && np->is_host(np->user);
    const int members = np->member_count ? np->member_count(np->user) : 0;
    const int reported = np->get_room_max_players ? np->get_room_max_players(np->user) : 0;
    // A report of 0 or 1 is treated as no answer. The seat count stops at 8 because seats are
    // stored under indexes 0 to 7, while the model keeps the number as reported.
    if (reported > 1) {
        m->net.room_max_players = reported;
        s.seat_count = std::min(reported, 8);
    } else {
        // Without a report, the remembered size is used, then the model's default for this kind of
        // room. The result is never below 2 seats.
        int v = m->net.room_max_players;
        if (v < 1) v = launcher_model_netplay_room_max_players(m, m->net.lan_room);
        s.seat_count = v > 1 ? std::min(v, 8) : 2;
    }
    // Spectator seats need all four callbacks. If one is missing, the count stays 0 and the view
    // shows no spectator table.
    if (np->spectators_enabled && np->spectators_enabled(np->user) && np->spectator_count && np->spectator_base) {
        s.spectator_count = std::clamp(np->spectator_count(np->user), 0, 4);
        s.spectator_base = np->spectator_base(np->user, 0);
        // Spectator seat numbers must start above seat 0. A smaller base is rejected by dropping
        // the spectators altogether.
        if (s.spectator_base < 1) s.spectator_count = 0;
    }
    // Counts and texts come from other players: each record is cut to its fields.
    for (int i = 0; i < std::min(members, 64) && np->member_get; ++i) {
        // Zeroed for each member, so a field the callback leaves alone reads as empty and not as
        // the previous member's value.
        LobbyMember mem{};
        if (!np->member_get(np->user, i, &mem)) continue;
        // Forces a terminator into each text before it is used as a C string, whatever the sender
        // put there.
        mem.name[63] = mem.account[39] = mem.country[3] = mem.files[255] = '\0';
        // Spectators are numbered after the players, so the base is subtracted to get a table
        // index. With a base of 8, seat 9 becomes spectator 1.
        const int spec = mem.seat - s.spectator_base;
        if (mem.spectator && s.spectator_count && spec >= 0 && spec < s.spectator_count) {
            s.spectators[spec] = mem;
            // A seat counts as taken only when its member has a name. If two records claim one
            // seat, the later one wins.
            s.spectator_occupied[spec] = mem.name[0] != '\0';
        } else if (!mem.spectator && mem.seat >= 0 && mem.seat < 8) {
            // Seats up to 7 are stored even in a smaller room, but the counting loops below stop
            // at seat_count. A seat number outside the range is dropped, which also keeps the
            // array index valid.
            s.seats[mem.seat] = mem;
            s.occupied[mem.seat] = mem.name[0] != '\0';
        }
    }
    // Counts players only; spectators do not help reach the two players that PLAY requires.
    for (int i = 0; i < s.seat_count; ++i) s.seated += s.occupied[i];
    for (int i = 0; i < s.seat_count; ++i) {
        const LobbyMember& mem = s.seats[i];
        // The host is skipped because PLAY must not wait for the person pressing it. The host's
        // own gaps are covered by cannot_launch and the local missing files.
        if (!s.occupied[i] || mem.host) continue;
        // Lists a player here only when all mods are present and just the files are lacking. The
        // local player is left out because local_missing covers those files. A player listed here
        // can also be in the waiting list if not ready.
        if (mem.files_reported && !mem.self && mem.mods_needed == 0 && mem.files_needed > 0) {
            ++s.files_count;
            char entry[256];
            std::snprintf(entry, sizeof entry, "%s (%s)", mem.name, lobby_files_labels(m, mem.files).c_str());
            append(s.files, sizeof s.files, ", ", entry);
        }
        // A player who says ready is still waited for when their report shows missing mods.
        if (!mem.ready || (mem.files_reported && mem.mods_needed > 0)) {
            ++s.waiting_count;
            append(s.waiting, sizeof s.waiting, ", ", mem.name);
        }
    }
    const std::vector<LobbyMissingFile> missing = lobby_local_missing_files(m, np);
    s.local_missing_count = static_cast<int>(missing.size());
    for (const LobbyMissingFile& f : missing) append(s.local_missing, sizeof s.local_missing, ", ", f.resource.label);
    s.cannot_launch = !launcher_model_can_launch(m);
    // In a room of four or more seats the actual lobby kind decides. A smaller room uses whether
    // that kind is on offer, so the console layout can appear even with two seats.
    if (s.seat_count >= 4) s.two_console = np->lobby_kind && np->lobby_kind(np->user) == 1;
    else s.two_console = np->lobby_kind_offered && np->lobby_kind_offered(np->user);
}

// Runs one frame of the room. The client is pumped and told about the local card and game first,
// then a pending launch is tried, and only then is the snapshot taken and drawn, so the view shows
// the state after those steps. The modals come last.
void draw_lobby(LauncherModel* m, const LauncherTheme* t) {
    if (!launcher_netplay_active(m)) return;
    LauncherNetplayView& n = m->net;
    const VantorLauncherCNetplayCallbacks* np = n.netplay;
    if (n.display_choice_count > 1 && n.display_choices) {
        ImGui::SetNextItemWidth(200);
        // The stored choice may not fit the present list, so it is clamped before it is used as an
        // index.
        n.display_choice = std::clamp(n.display_choice, 0, n.display_choice_count - 1);
        if (ImGui::BeginCombo("Your display##netplay_view", n.display_choices[n.display_choice])) {
            for (int i = 0; i < n.display_choice_count; ++i)
                if (ImGui::Selectable(n.display_choices[i] ? n.display_choices[i] : "", i == n.display_choice))
                    n.display_choice = i;
            ImGui::EndCombo();
        }
        hover_text("Only changes your view. Other players can use a different size.");
    }
    if (np->pump) np->pump(np->user);
    np_ingest_last_error(m, np);
    // Sent again every frame, so a change of card or game reaches the client without a separate
    // notification.
    if (is_psx(m) && np->set_local_memcard) np->set_local_memcard(np->user, lobby_local_card(m), -1);
    if (np->set_can_launch) np->set_can_launch(np->user, launcher_model_can_launch(m) ? 1 : 0);
    // This poll is how guests get into the match, and also the host when the start was not
    // immediate.
    if (np->launch_pending && np->launch_pending(np->user)) np_try_launch(m);
    // The client's own answer wins; the LAN flag is used only when the client cannot tell.
    const bool in_room = np->in_lobby ? np->in_lobby(np->user) != 0 : n.lan_room != 0;
    // Returns before the snapshot and the modals, so no lobby popup is drawn once the room is
    // gone.
    if (!in_room) {
        ImGui::TextColored(np_muted(t), "Leaving lobby\xE2\x80\xA6");
        return;
    }
    LobbySnapshot s;
    np_lobby_snapshot(m, np, &s);
    const float width = ImGui::GetContentRegionAvail().x;
    // From 920 pixels up, seats and chat sit side by side. At a width of 1000 the seats take 600,
    // the gap 20 and the chat 380. Narrower windows stack them, with the chat 320 high.
    const bool wide = width >= 920;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    // The two layouts open the child differently, and the matching end call further down must test
    // the same flag.
    if (wide) ImGui::BeginChild("lobby_seats", ImVec2(width - 400, 0));
    else begin_fit_child("lobby_seats", width, false);
    ImGui::TextColored(np_heading(t), "PLAYERS");
    ImGui::SameLine(0, 0);
    ImGui::TextColored(np_muted(t), "  %d / %d seated", s.seated, s.seat_count);
    if (n.netplay_status[0]) text_wrapped_coloured(np_error(t), n.netplay_status);
    // The views refer to arrays inside the local snapshot, so they are good for this frame only
    // and must not be kept.
    LobbySeatView players{s.seats, s.occupied, 8, 0, false, "P"};
    LobbySeatView spectators{s.spectators, s.spectator_occupied, s.spectator_count, s.spectator_base, true, "S"};
    const LobbySeatView views[2] = {players, spectators};
    const int view_count = s.spectator_count > 0 ? 2 : 1;
    if (s.two_console) {
        ImGui::TextColored(np_accent(t), "DUZ-Odor lobby");
        ImGui::SameLine(0, 0);
        ImGui::TextColored(np_muted(t), " \xE2\x80\x94 two linked consoles, 2 players each");
        ImGui::TextUnformatted("Console A \xE2\x80\x94 Players 1 & 2");
        seat_table(m, t, np, "lobby_players_a", players, 0, 2, views, view_count, s.is_host);
        ImGui::TextUnformatted("Console B \xE2\x80\x94 Players 3 & 4");
        // Four seats give Console B two rows, three seats give one and two seats give none.
        seat_table(m, t, np, "lobby_players_b", players, 2, std::min(s.seat_count, 4) - 2, views, view_count,
                   s.is_host);
        // Console B is empty when the room has no third seat, or when seat 3 is free and seat 4 is
        // either free or does not exist.
        if (s.seat_count < 3 || (!s.occupied[2] && (s.seat_count == 3 || !s.occupied[3])))
            ImGui::TextUnformatted("Console B is empty \xE2\x80\x94 the match will start as a standard 2-player race.");
    } else {
        if (s.spectator_count > 0) ImGui::TextUnformatted("Players");
        seat_table(m, t, np, "lobby_players", players, 0, s.seat_count, views, view_count, s.is_host);
    }
    // A client without this callback is taken to allow guest cards.
    const bool cards_allowed = !np->guest_cards_allowed || np->guest_cards_allowed(np->user);
    const LobbyMember& p2 = s.seats[1];
    if (s.seat_count > 1 && s.occupied[1] && p2.card_capable && p2.has_card && p2.card_offered && is_psx(m) &&
        np->set_local_memcard && cards_allowed)
        ImGui::Text("P2 (%s) brings their memory card \xE2\x80\x94 it is slot 2 for everyone this match.", p2.name);
    if (s.spectator_count > 0) {
        ImGui::TextUnformatted("Spectators");
        seat_table(m, t, np, "lobby_spectators", spectators, 0, s.spectator_count, views, view_count, s.is_host);
        bool host_watching = false;
        // Looks for the host among the occupied spectator seats; the text then differs for the
        // host and for the others.
        for (int i = 0; i < s.spectator_count; ++i) host_watching |= s.spectator_occupied[i] && s.spectators[i].host;
        if (host_watching)
            text_wrapped_coloured(theme_colour(t->text),
                                  s.is_host ? "You are hosting from the spectator table: you keep save states and the "
                                              "host controls; your controller is not in the game."
                                            : "The host is spectating and still runs the match.");
    }
    if (is_psx(m) && s.seat_count > 0) bios_agreement(s, t);
    draw_lobby_swap_state(m, t, np, s.is_host, s.spectator_count > 0, s.spectator_base);
    if (wide) ImGui::EndChild();
    else end_fit_child();
    if (wide) ImGui::SameLine(0, 20);
    else ImGui::Dummy(ImVec2(0, 12));
    ImGui::BeginChild("lobby_side", ImVec2(wide ? 380 : 0, wide ? 0 : 320));
    // The chat panel needs sending, counting and reading together; with one of them missing, the
    // notice is shown instead.
    if (np->lobby_chat_send && np->lobby_chat_count && np->lobby_chat_get) {
        const ChatPanelIo io{np->user, np->lobby_chat_send, np->lobby_chat_count, np->lobby_chat_get};
        draw_chat_panel(m, t, io, "lobby_chat", "CHAT", "Say hello \xE2\x80\x94 everyone in the room sees this.",
                        "Message the lobby\xE2\x80\xA6", "Chat is not available in this room.", n.lobby_chat_input,
                        sizeof n.lobby_chat_input, &n.lobby_chat_last_id, &n.lobby_chat_refocus);
    } else {
        ImGui::TextColored(np_heading(t), "CHAT");
        text_wrapped_coloured(np_muted(t), "This build does not have lobby chat.");
    }
    ImGui::EndChild();
    // Popped before the popups are drawn, so child windows inside them do not inherit the
    // transparent background.
    ImGui::PopStyleColor();
    draw_lobby_settings_popup(m, t, np, s.is_host);
    rom_needed_popup(m, t);
    // Read before the mods popup runs, so the mod files popup stays shut for this frame even if
    // that call changes the flag.
    const bool mods_pending = n.lobby_mods_open && m->mod_provider;
    if (!draw_lobby_mods_popup(m, t, np, s.is_host)) return;
    // Held back until the game can launch, so it does not compete with the ROM popup for the
    // player's attention.
    if (launcher_model_can_launch(m) && !mods_pending) draw_lobby_mod_files_popup(m, t, np, s.is_host);
}

// Draws the button row at a given screen position, with the right-hand place depending on role:
// PLAY for the host, a ROM button for a guest without a usable game, otherwise a waiting text.
void draw_lobby_footer(LauncherModel* m, const LauncherTheme* t, float x, float y, float width) {
    if (!launcher_netplay_active(m)) return;
    LauncherNetplayView& n = m->net;
    const VantorLauncherCNetplayCallbacks* np = n.netplay;
    LobbySnapshot s;
    np_lobby_snapshot(m, np, &s);
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    const bool leave = ImGui::Button("Leave Lobby", ImVec2(150, 46));
    ImGui::PopStyleColor(4);
    // Leaving resets the room's state before the view changes. Clearing room_max_players matters
    // because the snapshot falls back to it, and the next room would otherwise inherit this size.
    // There is no early return, so the rest of the footer still draws once from the snapshot taken
    // above.
    if (leave) {
        s_lobby_rom_dismissed = false;
        n.lan_room = 0;
        n.lobby_settings_open = n.lobby_mods_open = 0;
        n.room_max_players = 0;
        if (np->leave_lobby) np->leave_lobby(np->user, 0);
        launcher_model_set_view(m, 3);
        n.lobby_list_requested = 0;
    }
    ImGui::SameLine(0, 10);
    if (ImGui::Button(s.is_host ? "Settings" : "Room Info", ImVec2(130, 46))) {
        g_lobby_settings_synced = false;
        n.lobby_settings_open = 1;
    }
    hover_text(s.is_host ? "Room address, match settings, and the mod plan" : "Room address and the settings the host chose");
    if (m->mod_provider) {
        ImGui::SameLine(0, 10);
        if (ImGui::Button(s.is_host ? "Mods" : "View Mods", ImVec2(130, 46))) n.lobby_mods_open = 1;
        hover_text(s.is_host ? "Pick the mods everyone in this lobby will run" : "See the mods the host has enabled for this lobby");
    }
    ImGui::SetCursorScreenPos(ImVec2(x + width - 210, y));
    if (s.is_host) {
        // Picks the first reason that blocks the start; null means PLAY is enabled. Lack of
        // players comes first, then what the host can solve alone, then what others must do. A
        // lone host without a game is therefore told to wait for a player, not to select the game.
        const char* why = s.seated < 2              ? "Waiting for another player to join"
                          : s.cannot_launch         ? "Select your copy of the game first"
                          : s.local_missing_count   ? "Select the files this lobby's mods need first"
                          : s.waiting_count         ? "Waiting for every player to be ready (their copy of the game, or this lobby's mods)"
                          : s.files_count           ? "Waiting for every player to select the files this lobby's mods need"
                                                    : nullptr;
        const bool pressed = neon_cta("##lobby_play", "PLAY", ImVec2(210, 46), !why, true);
        // Disabled items normally report no hover, so the flag is needed for the tooltip to
        // explain a greyed-out PLAY.
        if (why && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", why);
        if (pressed && !why) play(m, np);
    } else if (s.cannot_launch) {
        char label[64];
        // The part after ## is not displayed; it gives the button an id of its own, apart from
        // other buttons with the same visible text.
        std::snprintf(label, sizeof label, "Select %s\xE2\x80\xA6##lobby_select_rom", noun(m));
        if (ImGui::Button(label, ImVec2(210, 46))) lobby_pick_game_rom(m);
        hover_text("The match cannot start until you select your copy of the game.");
    } else {
        // Right-aligned: the text is wider than the PLAY place.
        const char* wait_text = "Waiting for the host to start\xE2\x80\xA6";
        // The text takes at least the 210 pixels of the PLAY place and grows to the left when
        // wider. Half of the leftover height centres it on the 46-pixel button row.
        ImGui::SetCursorScreenPos(ImVec2(x + width - std::max(210.0f, ImGui::CalcTextSize(wait_text).x),
                                         y + (46 - ImGui::GetTextLineHeight()) / 2));
        ImGui::TextColored(np_muted(t), "%s", wait_text);
    }
}

// Opens the file picker for the game. The callback holds the raw model pointer, so the model must
// outlive the picker.
void lobby_pick_game_rom(LauncherModel* m) {
    char title[64];
    std::snprintf(title, sizeof title, "Select %s", noun(m));
    const LauncherSystemProfile* p = m->profile;
    // Patterns and label go together: a profile without patterns yields an empty list and no
    // label.
    const bool has = p && p->file_patterns && p->file_pattern_count > 0;
    std::vector<std::string> patterns;
    if (has) patterns.assign(p->file_patterns, p->file_patterns + p->file_pattern_count);
    // A null path means nothing was chosen, and the current ROM is then left alone.
    ui_pick_file(m, title, std::move(patterns), has ? p->picker_label : nullptr, [m](const char* path) {
        if (path) launcher_model_set_rom(m, path);
    });
}

// ---- Lobby Settings popup ----

void draw_lobby_room_panel(LauncherModel* m, const LauncherTheme* t, const VantorLauncherCNetplayCallbacks* np) {
    LauncherNetplayView& n = m->net;
    ImGui::TextColored(np_heading(t), "ROOM");
    if (n.lan_room) {
        // The length is bounded at 64, so an address field without a terminator is not read past
        // that point.
        std::string addr(n.lan_room_address, strnlen(n.lan_room_address, 64));
        std::string port = "7777";
        // Splits at the last colon: "host:8000" becomes "host" and "8000". Without a colon the
        // whole text is the address and the default port is shown. The port is cut to 15
        // characters to fit its 16-byte field.
        const size_t colon = addr.rfind(':');
        if (colon != std::string::npos) {
            port = addr.substr(colon + 1, 15);
            addr.resize(colon);
        }
        // The flag is set before the lookup, so it happens once and a failure is not retried on
        // every frame; the field then reads "Unavailable".
        if (!n.public_ip_fetched) {
            n.public_ip_fetched = 1;
            char buf[64] = "";
            if (n.netplay_offered && np->public_address && np->public_address(np->user, buf, sizeof buf) && buf[0]) {
                buf[63] = '\0';
                np_copy(n.public_ip, buf);
            } else {
                np_copy(n.public_ip, "Unavailable");
            }
        }
        // The port column is 96 wide with a gap of 8. With 400 available, the address field takes
        // 296 and the port starts at 304, right under its label.
        const float avail = ImGui::GetContentRegionAvail().x;
        const float x0 = ImGui::GetCursorPosX();
        ImGui::TextColored(np_muted(t), "LAN IP Address");
        ImGui::SameLine(x0 + avail - 96);
        ImGui::TextColored(np_muted(t), "Port");
        np_copyable_readonly_input("##lobby_ip", addr.c_str(), 64, t, avail - 96 - 8);
        ImGui::SameLine(0, 8);
        np_copyable_readonly_input("##lobby_port", port.c_str(), 16, t, 96);
        ImGui::TextColored(np_muted(t), "Public IP Address");
        np_copyable_readonly_input("##lobby_public_ip", n.public_ip, sizeof n.public_ip, t,
                                   avail - ImGui::GetFrameHeight() - 8);
        ImGui::SameLine(0, 8);
        // The button does nothing when pressed; it exists to carry the tooltip.
        ImGui::Button("?", ImVec2(ImGui::GetFrameHeight(), ImGui::GetFrameHeight()));
        hover_text("Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, forward "
                   "the Port shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. Remote "
                   "friends Join Direct with your Public IP and that Port.\n3. Players on your local network can keep "
                   "using the LAN IP Address.\n\nRouter menus differ (Port Forwarding, Virtual Server, or NAT). Leave "
                   "the lobby open while they connect.",
                   360);
    } else {
        ImGui::TextColored(np_muted(t), "Lobby Server");
        const char* label = np->lobby_server_label ? np->lobby_server_label(np->user) : nullptr;
        // Prefers the client's label, then the configured URL, then a generic text, so the field
        // is never blank.
        const char* shown = label && *label ? label : n.lobby_url[0] ? n.lobby_url : "lobby server";
        np_copyable_readonly_input("##lobby_server", shown, 256, t, ImGui::GetContentRegionAvail().x);
    }
    if (np->relay_info && np->relay_info(np->user, n.relay_text, sizeof n.relay_text) && n.relay_text[0]) {
        n.relay_text[sizeof n.relay_text - 1] = '\0';
        ImGui::TextColored(np_muted(t), "Match Relay");
        ImGui::TextWrapped("%s", n.relay_text);
    }
}

// Shows the room panel and the match settings. The model's open flag and ImGui's own popup state
// are separate, and each way of closing must clear the flag, or the popup would reopen on the next
// frame.
void draw_lobby_settings_popup(LauncherModel* m, const LauncherTheme* t, const VantorLauncherCNetplayCallbacks* np,
                               bool host) {
    LauncherNetplayView& n = m->net;
    const char* title = "Lobby Settings";
    if (n.lobby_settings_open && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    ImGui::SetNextWindowSize(ImVec2(520, 0));
    bool open = n.lobby_settings_open != 0;
    if (!ImGui::BeginPopupModal(title, &open, ImGuiWindowFlags_NoResize)) {
        // Closing by the title bar's cross makes the modal return false with open cleared, and
        // this line passes that on to the flag.
        n.lobby_settings_open = open ? n.lobby_settings_open : 0;
        return;
    }
    if (!open) n.lobby_settings_open = 0;
    draw_lobby_room_panel(m, t, np);
    ImGui::Dummy(ImVec2(0, 14));
    ImGui::TextColored(np_heading(t), "MATCH SETTINGS");
    if (!host) {
        ImGui::SameLine(0, 0);
        ImGui::TextColored(np_muted(t), " (set by the host)");
    }
    // Guests re-read the values every frame and so follow the host's edits. The host reads them
    // once per opening, since re-reading would fight with the value being typed.
    if (!host || !g_lobby_settings_synced) {
        if (np->get_input_delay) n.input_delay = np->get_input_delay(np->user);
        n.input_delay = std::clamp(n.input_delay, 2, 20);
        if (np->get_input_prediction) n.input_prediction = np->get_input_prediction(np->user);
        n.input_prediction = std::clamp(n.input_prediction, 2, 16);
        if (np->get_rollback) n.rollback_enabled = np->get_rollback(np->user) != 0;
        g_lobby_settings_synced = true;
    }
    // Everything from here to the matching end is greyed out for guests. The Close button lies
    // after it, so guests can still use it.
    if (!host) ImGui::BeginDisabled();
    const int types = np->connection_type_count && np->connection_type_name && np->connection_type
                          ? np->connection_type_count(np->user)
                          : 0;
    if (types > 0) {
        const int current = np->connection_type(np->user);
        // Stays in place when the current type matches no listed entry.
        const char* preview = "Unsupported connection type";
        for (int i = 0; i < std::min(types, 32); ++i) {
            // Preset to -1 in case the callback does not fill it in.
            int id = -1;
            const char* name = np->connection_type_name(np->user, i, &id);
            if (name && id == current) preview = name;
        }
        if (ImGui::BeginCombo("Connection type", preview)) {
            for (int i = 0; i < std::min(types, 32); ++i) {
                int id = -1;
                const char* name = np->connection_type_name(np->user, i, &id);
                if (!name || !*name) continue;
                // The index keeps entries with the same name apart for ImGui.
                ImGui::PushID(i);
                if (ImGui::Selectable(name, id == current) && np->set_connection_type) np->set_connection_type(np->user, id);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }
    // Shared by the delay and prediction fields. The edit is made on a copy, then clamped, stored
    // and sent, so 50 typed into the delay field is stored and sent as 20. Nothing is sent while
    // the field is untouched, and a missing callback still leaves the stored value updated.
    auto frames_field = [&](const char* id, int* value, int lo, int hi, void (*send)(void*, int)) {
        ImGui::SetNextItemWidth(140);
        int v = *value;
        const bool changed = ImGui::InputInt(id, &v, 1);
        if (changed || ImGui::IsItemDeactivatedAfterEdit()) {
            *value = std::clamp(v, lo, hi);
            if (send) send(np->user, *value);
        }
    };
    ImGui::TextUnformatted("Manual Input Delay");
    ImGui::SameLine();
    ImGui::TextColored(np_muted(t), "(frames)");
    bool manual = n.manual_input_delay != 0;
    if (ImGui::Checkbox("##manual_input_delay", &manual)) n.manual_input_delay = manual;
    hover_text("Off (default): at match start the host sets input delay from the highest peer latency in the "
               "lobby.\n\nOn: use the frame value to the right for every player.", 360);
    ImGui::SameLine();
    // The checkbox above has already been handled, and the field changes only the delay value, so
    // this test and the one that ends the block agree within the frame.
    if (!n.manual_input_delay) ImGui::BeginDisabled();
    frames_field("##lobby_input_delay", &n.input_delay, 2, 20, np->set_input_delay);
    if (!n.manual_input_delay) ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::Button("?##input_delay_help");
    hover_text("Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from max "
               "peer RTT:\n  0\xE2\x80\x93" "50 ms \xE2\x86\x92 4, 50\xE2\x80\x93" "80 \xE2\x86\x92 5, 80\xE2\x80\x93"
               "120 \xE2\x86\x92 7,\n  120\xE2\x80\x93" "160 \xE2\x86\x92 8, 160\xE2\x80\x93" "200 \xE2\x86\x92 9, 200+ "
               "\xE2\x86\x92 10.\nForced TURN floors at 6 (lobby RTT underestimates the relay path).\n\nWith delay-sync (Disable Rollback on), auto D covers one-way RTT at 60 Hz plus a "
               "3-frame jitter pad:\n  D = ceil(RTT_ms / 33.3) + 3  (min 3, max 20)\n\nToo low stalls when packets "
               "arrive late. Too high adds input lag for everyone.", 360);
    ImGui::TextUnformatted("Manual Input Prediction");
    ImGui::SameLine();
    ImGui::TextColored(np_muted(t), "(frames)");
    // Without rollback the whole prediction group is locked, including its checkbox.
    if (!n.rollback_enabled) ImGui::BeginDisabled();
    bool manual_p = n.manual_input_prediction != 0;
    if (ImGui::Checkbox("##manual_input_prediction", &manual_p)) n.manual_input_prediction = manual_p;
    hover_text("Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the frame "
               "value to the right.\n\nLocked when Disable Rollback is on (delay-sync).", 360);
    ImGui::SameLine();
    // Computed once so the nested disable and its end always pair up. The field needs both
    // rollback and manual mode.
    const bool field_on = n.rollback_enabled && n.manual_input_prediction;
    if (!field_on) ImGui::BeginDisabled();
    frames_field("##lobby_input_prediction", &n.input_prediction, 2, 16, np->set_input_prediction);
    if (!field_on) ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::Button("?##input_prediction_help");
    hover_text("How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock).\n\n"
               "Tip: prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).\nManual: keep "
               "the same relationship unless you are deliberately tuning.\n\nOutside this window the fast peer "
               "freezes until the buffer refills; sustained freezes raise delay.", 360);
    if (!n.rollback_enabled) ImGui::EndDisabled();
    if (launcher_model_multitap_analog_available(m)) {
        // The client's value is preferred because it is the room's setting; the local setting is
        // the fallback. A change is written to both.
        bool on = np->multitap_analog ? np->multitap_analog(np->user) != 0 : m->settings.multitap_analog != 0;
        if (ImGui::Checkbox("Multitap analog (hack)", &on)) {
            m->settings.multitap_analog = on ? 1 : 0;
            if (np->set_multitap_analog) np->set_multitap_analog(np->user, on ? 1 : 0);
        }
        hover_text("Host-enforced DualShock sticks on multitap tap seats for this match (match_caps.multitap_analog). "
                   "Off = faithful digital taps. Peers apply the host setting at launch.");
    }
    if (!host) ImGui::EndDisabled();
    if (ImGui::Button("Close", ImVec2(120, 0))) {
        // Clearing the flag is needed alongside CloseCurrentPopup, because a flag left set would
        // open the popup again.
        n.lobby_settings_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Exposes this file's two flags as session state. The table is static, so the returned pointer
// stays valid after the call, and the count follows the number of rows. The count pointer must not
// be null.
const PsxStateRecord* launcher_lobby_room_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("launcher_lobby_room.settings_synced", g_lobby_settings_synced, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_lobby_room.rom_dismissed", s_lobby_rom_dismissed, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

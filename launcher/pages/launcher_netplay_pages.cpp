// Netplay mode page (view 8), the online / LAN lobby list (view 3), the identity card and the
// functions the netplay dialogs, the lobby room and the controller pages share: connecting,
// host addresses, the client's error codes, joining a lobby and taking a negotiated launch.
#include "launcher/pages/launcher_netplay_pages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/model/launcher_launch.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_netplay_model.h"
#include "launcher/pages/launcher_netplay_ui.h"
#include "launcher/pages/launcher_udp_port.h"
#include "launcher/pages/vantor_moderation.h"
#include "launcher/shell/launcher_mod_options.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"

namespace {

// First display of the online view, the sign-in timer and the last blocked list sent.
struct PagesState {
    // Starts the one-time setup in draw_netplay. It goes back to false only through
    // netplay_pages_reset, after which the next draw loads the network settings again.
    bool first_display_done = false;
    // Time at which the mode page first saw the sign-in check running, in ImGui seconds. Negative
    // means no check is being timed; zero can't serve for that, because the ImGui clock starts
    // there.
    double checking_since = -1.0;
    std::string pushed_blocks;
    // Separates "an empty list was sent" from "nothing was sent on this connection". Both leave
    // pushed_blocks empty, so the string alone could not tell them apart.
    bool pushed_valid = false;
};
PagesState s;

bool begins(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

const char* text_of(const char* t) { return t ? t : ""; }

// Draws nothing unless there are at least two choices. The stored index is clamped before it is
// used, so an old value is pulled back into range: with three choices, 5 becomes 2. Both the mode
// page and the lobby list call this before their own content.
void display_choice(LauncherModel* m) {
    LauncherNetplayView& n = m->net;
    if (n.display_choice_count <= 1 || !n.display_choices) return;
    n.display_choice = std::clamp(n.display_choice, 0, n.display_choice_count - 1);
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo("Your display##netplay_view", text_of(n.display_choices[n.display_choice]))) {
        for (int i = 0; i < n.display_choice_count; ++i)
            if (ImGui::Selectable(text_of(n.display_choices[i]), i == n.display_choice)) n.display_choice = i;
        ImGui::EndCombo();
    }
    hover_text("Only changes your view. Other players can use a different size.");
}

// Doesn't connect by itself. Clearing lobby_list_requested makes the next draw_netplay call
// np_connect_and_list, because browse_mode is 2. The status text must keep starting with
// "Connecting", since draw_netplay tests that prefix to see whether an attempt is still being
// reported.
void go_online(LauncherModel* m) {
    m->net.browse_mode = 2;
    m->net.lobby_list_requested = 0;
    np_status(m, "%s", "Connecting to lobby server\xE2\x80\xA6");
    launcher_model_set_view(m, 3);
}

void lobby_table(LauncherModel* m, const LauncherTheme* t) {
    const VantorLauncherCNetplayCallbacks* np = m->net.netplay;
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14, 3));
    // When BeginTable returns false, EndTable must not be called, but the style variable pushed
    // above still has to be popped. Each way out of this function therefore pops exactly once.
    if (!ImGui::BeginTable("netplay_lobby_table", 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) {
        ImGui::PopStyleVar();
        return;
    }
    ImGui::TableSetupColumn("Lobby", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Players", ImGuiTableColumnFlags_WidthFixed, 64);
    ImGui::TableSetupColumn("Spectators", ImGuiTableColumnFlags_WidthFixed, 82);
    ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 64);
    ImGui::TableSetupColumn("Join", ImGuiTableColumnFlags_WidthFixed, 80);
    ImGui::TableHeadersRow();
    const int count = np->lobby_count ? np->lobby_count(np->user) : 0;
    // A missing lobby_count callback also counts as zero, so the table then shows this line in
    // place of rows. The loop below doesn't run in that case.
    if (count <= 0) {
        ImGui::TableNextRow(0, 32);
        ImGui::TableNextColumn();
        ImGui::TextUnformatted("No lobbies yet - host one.");
    }
    for (int i = 0; i < count && np->lobby_get; ++i) {
        NetplayLobbyRow row{};
        // A row the client can't supply is skipped, not drawn blank. The index i still matches the
        // client's own numbering, which selected_lobby and np_join_selected depend on.
        if (!np->lobby_get(np->user, i, &row)) continue;
        // The row arrives in fixed-size arrays filled by a callback. Ending each one here keeps
        // the string reads below inside the array even if a name fills it completely.
        row.name[sizeof row.name - 1] = row.country[3] = row.id[sizeof row.id - 1] = '\0';
        // Every row uses the same "##lobby_row" and "Join" labels, so the index must be part of
        // the ID or ImGui would mix up their clicks.
        ImGui::PushID(i);
        ImGui::TableNextRow(0, 32);
        ImGui::TableNextColumn();
        // The selectable takes the full 32-pixel height, so the row's top is remembered here and
        // each cell places its content from it. Text starts 6 pixels down; the 24-pixel button
        // starts 4 down, which centres it.
        const float row_top = ImGui::GetCursorPosY();
        // The selectable spans all columns, so a click anywhere on the row selects it. The overlap
        // flag is what lets the Join button, drawn later on top of it, take its own clicks.
        if (ImGui::Selectable("##lobby_row", m->net.selected_lobby == i,
                              ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap |
                                  ImGuiSelectableFlags_AllowDoubleClick,
                              ImVec2(0, 32))) {
            m->net.selected_lobby = i;
            m->net.netplay_status[0] = '\0';
            if (ImGui::IsMouseDoubleClicked(0)) np_join_selected(m);
        }
        ImGui::SameLine();
        ImGui::SetCursorPosY(row_top + 6);
        np_draw_country_flag(t, row.country);
        char name[256];
        np_join(name, 96, row.name[0] ? row.name : "Unnamed lobby",
                      row.kind == 1 && row.locked ? "  [DUZ-Odor] [locked]"
                      : row.kind == 1             ? "  [DUZ-Odor]"
                      : row.locked                ? "  [locked]"
                                                  : "");
        np_emoji_text(theme_colour(t->text), name, 256);
        ImGui::TableNextColumn();
        ImGui::SetCursorPosY(row_top + 6);
        ImGui::Text("%d/%d", row.players, row.max_players);
        ImGui::TableNextColumn();
        ImGui::SetCursorPosY(row_top + 6);
        // Both conditions are needed for a count: a lobby that allows spectators but has zero
        // seats shows "No", not "0/0".
        if (row.spectators_allowed && row.spectator_seats > 0)
            ImGui::Text("%d/%d", row.spectators_present, row.spectator_seats);
        else
            ImGui::TextColored(np_muted(t), "No");
        ImGui::TableNextColumn();
        ImGui::SetCursorPosY(row_top + 6);
        // A negative latency means there is no figure, and a dash is shown. Otherwise an estimate
        // of 45 reads "~45 ms" in the muted colour, and a measured 45 reads "45 ms".
        if (row.latency_ms < 0)
            ImGui::TextColored(np_muted(t), "\xE2\x80\x94");
        else if (row.latency_estimated)
            ImGui::TextColored(np_muted(t), "~%d ms", row.latency_ms);
        else
            ImGui::Text("%d ms", row.latency_ms);
        ImGui::TableNextColumn();
        ImGui::SetCursorPosY(row_top + 4);
        const bool disc_ok = launcher_model_netplay_disc_ok(m) != 0;
        if (!disc_ok) ImGui::BeginDisabled();
        // The row's 24-pixel button keeps its label inside.
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, 2));
        const bool join = ImGui::Button("Join", ImVec2(64, 24));
        ImGui::PopStyleVar();
        if (join) {
            // np_join_selected works on selected_lobby, so the index must be set before the call.
            // The old status is cleared first so that anything the join reports is left standing.
            m->net.selected_lobby = i;
            m->net.netplay_status[0] = '\0';
            np_join_selected(m);
        }
        if (!disc_ok) ImGui::EndDisabled();
        if (!disc_ok && ImGui::IsItemClicked()) {
            np_status(m, "%s", m->net.netplay_disc_message[0] ? m->net.netplay_disc_message
                                                               : "Mount the supported .cue dump before joining.");
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
    ImGui::PopStyleVar();
}

// The caller must have checked that online_count and online_get exist; draw_netplay does so before
// it shows the panel. The number beside the heading is the client's raw count, so it includes
// blocked players that the table leaves out.
void players_panel(LauncherModel* m, const LauncherTheme* t) {
    const VantorLauncherCNetplayCallbacks* np = m->net.netplay;
    ImGui::TextColored(np_heading(t), "PLAYERS ONLINE");
    const int count = np->online_count(np->user);
    ImGui::SameLine();
    ImGui::TextColored(np_muted(t), "%d", std::max(0, count));
    hover_text("Players on the lobby server for this game.");
    if (count < 1) {
        ImGui::TextColored(np_muted(t), "Nobody else is online for this game.");
        return;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 3));
    if (ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("Where", ImGuiTableColumnFlags_WidthFixed, 72);
        for (int i = 0; i < count; ++i) {
            NetplayOnlinePlayer p{};
            if (!np->online_get(np->user, i, &p)) continue;
            p.name[63] = p.account[39] = p.country[3] = p.lobby_name[63] = '\0';
            // Blocked players get no row at all, while ignored players stay listed with a note.
            // The self test comes first so that the user's own row is shown whatever the block
            // list holds.
            if (!p.self && vantor_moderation_is_blocked(p.account)) continue;
            ImGui::PushID(i);
            ImGui::TableNextRow(0, 26);
            ImGui::TableNextColumn();
            np_draw_country_flag(t, p.country);
            const char* name = p.name[0] ? p.name : "Player";
            if (p.self) {
                np_emoji_text(np_heading(t), name, 96);
                ImGui::SameLine();
                ImGui::TextColored(np_muted(t), "(you)");
            } else {
                np_emoji_text(theme_colour(t->text), name, 96);
                np_player_menu(m, t, p.account, p.name, nullptr);
                if (vantor_moderation_is_ignored(p.account)) {
                    ImGui::SameLine();
                    ImGui::TextColored(np_muted(t), "(ignored)");
                }
            }
            ImGui::TableNextColumn();
            if (p.in_lobby) {
                if (p.hosting)
                    ImGui::TextColored(np_good(t), "Hosting");
                else
                    ImGui::TextColored(np_secondary(t), "In lobby");
                // IsItemHovered refers to the last item drawn, here the "Hosting" or "In lobby"
                // text. Anything drawn between that text and this test would move the tooltip to
                // the new item.
                if (p.lobby_name[0] && ImGui::IsItemHovered()) {
                    char shown[256];
                    emoji_display(p.lobby_name, shown, sizeof shown);
                    ImGui::SetTooltip("%s", shown);
                }
            } else {
                ImGui::TextColored(np_muted(t), "Browsing");
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

}  // namespace

// ---- shared functions ----

const char* np_effective_name(const LauncherModel* m) {
    if (!m) return "";
    const VantorLauncherCNetplayCallbacks* np = m->net.netplay;
    if (np && np->sign_in_state && np->sign_in_state(np->user) == 2 && np->signed_in_name) {
        const char* n = np->signed_in_name(np->user);
        if (n && *n) return n;
    }
    return m->settings.netplay_name;
}

// Sends the name, starts a connection if none exists or is under way, then asks for the list. The
// request is made even when the connection has only just been started.
void np_connect_and_list(LauncherModel* m) {
    if (!launcher_netplay_active(m)) return;
    const VantorLauncherCNetplayCallbacks* np = m->net.netplay;
    // The name is set before connect is called, so the client already has it when the connection
    // starts. An empty name is not sent.
    if (np->set_player_name && m->settings.netplay_name[0]) np->set_player_name(np->user, m->settings.netplay_name);
    const bool connected = np->is_connected && np->is_connected(np->user);
    if (connected) {
        if (np->is_connecting) np->is_connecting(np->user);
    } else if (!(np->is_connecting && np->is_connecting(np->user)) && np->connect) {
        np->connect(np->user);
    }
    if (np->request_lobby_list) np->request_lobby_list(np->user);
    // Set even when the client has no list callback. If it stayed 0, draw_netplay would come back
    // here on every draw and also reset the selected lobby each time.
    m->net.lobby_list_requested = 1;
    if (!connected) np_status(m, "%s", "Connecting to lobby server\xE2\x80\xA6");
}

// Rebuilds the address list from the client, then picks the one to show. The order of choice is
// the preferred address, then the one shown before, then the first in the list.
void np_refresh_host_ip(LauncherModel* m) {
    if (!launcher_netplay_active(m)) return;
    LauncherNetplayView& n = m->net;
    const VantorLauncherCNetplayCallbacks* np = n.netplay;
    n.host_address_count = 0;
    if (np->host_address) {
        // At most eight entries are asked for, and the first refusal ends the list. An entry with
        // an empty address is skipped without ending it, and an address already listed under
        // another label is not added twice.
        for (int i = 0; i < 8; ++i) {
            NetplayHostAddress a{};
            if (!np->host_address(np->user, i, &a)) break;
            a.address[63] = a.label[63] = '\0';
            if (!a.address[0]) continue;
            bool listed = false;
            for (int k = 0; k < n.host_address_count; ++k) listed |= !std::strcmp(n.host_addresses[k].address, a.address);
            if (!listed) n.host_addresses[n.host_address_count++] = a;
        }
    }
    // The single local address is only a fallback for when the list above gave nothing. If that
    // fails too, host_ip reads "Unavailable" and preferred_ip is left alone, so a later refresh
    // can still find the user's choice.
    if (n.host_address_count == 0) {
        if (!np->local_address) {
            np_copy(n.host_ip, "Unavailable");
            return;
        }
        char buf[64] = "";
        if (np->local_address(np->user, buf, sizeof buf) && buf[0]) {
            buf[63] = '\0';
            NetplayHostAddress& a = n.host_addresses[n.host_address_count++];
            a = NetplayHostAddress{};
            np_copy(a.address, buf);
            np_copy(a.label, "Local network");
        }
    }
    if (n.host_address_count == 0) {
        np_copy(n.host_ip, "Unavailable");
        return;
    }
    const char* want = n.preferred_ip[0] ? n.preferred_ip : n.host_ip;
    // Index 0 stands if the wanted address is gone, for example after a network change. The pick
    // is then written to both host_ip and preferred_ip, so the replacement becomes the new
    // preference.
    int pick = 0;
    for (int k = 0; k < n.host_address_count; ++k)
        if (!std::strcmp(n.host_addresses[k].address, want)) {
            pick = k;
            break;
        }
    np_copy(n.host_ip, n.host_addresses[pick].address);
    np_copy(n.preferred_ip, n.host_addresses[pick].address);
}

// Turns the client's pending error code into something the user sees, then clears it. draw_netplay
// calls this on every draw after pumping; the clear at the end is what makes each error count
// once, so it doesn't reopen a dialog the user has closed.
void np_ingest_last_error(LauncherModel* m, const VantorLauncherCNetplayCallbacks* np) {
    if (!m || !np || !np->last_error) return;
    const char* c = np->last_error(np->user);
    if (!c || !*c) return;
    // The code is copied, at most 96 characters of it, before any other callback runs. The
    // comparisons below then don't depend on how long the client keeps its own buffer.
    const std::string code(c, strnlen(c, 96));
    LauncherNetplayView& n = m->net;
    struct Row {
        const char* code;
        const char* text;
    };
    // Two tables exist because the relay lookup sits between them. A code in this table wins over
    // the relay text, while a code in kLater is reached only if launcher_model_relay_error_text
    // has no answer for it. Moving a row from one table to the other can change the message shown.
    static const Row kRows[] = {
        {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
        {"need_players", "Need two players before starting."},
        {"missing_endpoints", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
    };
    static const Row kLater[] = {
        {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
        {"not_host", "Only the host can start the match."},
        {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy vantor-net-server main."},
        {"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and "
                                "retry."},
        {"connect_timeout_lan", "LAN connection timed out. Check the address, firewall, and that both players are "
                                "still in the lobby."},
        {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
        {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
        {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
        {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
        {"version_mismatch", "Game version does not match the lobby."},
        {"game_mismatch", "This lobby is for a different game."},
        {"peer_needs_mods", "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or "
                            "turn the mod off."},
        {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
        {"local_not_ready", "Cannot start yet: select your copy of the game first."},
        {"peer_needs_files", "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM "
                             "of another game)."},
        {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join "
                      "again."},
        {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
    };
    auto find = [&](const Row* rows, size_t count) -> const char* {
        for (size_t i = 0; i < count; ++i)
            if (code == rows[i].code) return rows[i].text;
        return nullptr;
    };
    // Rejected names reopen the dialog where they can be corrected, with the reason beside the
    // field, and don't go to the status line. Clearing the stored name stops np_connect_and_list
    // from sending the same one again.
    if (code == "name_rejected") {
        np_copy(n.player_name_error, "That name can't be used. Please pick another one.");
        m->settings.netplay_name[0] = '\0';
        n.player_modal_open = 1;
        // Marks the question as already asked. Otherwise draw_netplay would see an empty name once
        // the dialog closes, open it again and wipe the error text.
        n.player_name_asked = 1;
    } else if (code == "lobby_name_rejected") {
        np_copy(n.lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
        n.host_modal_open = 1;
    } else if (const char* text = find(kRows, std::size(kRows))) {
        np_status(m, "%s", text);
    } else if (const char* relay = launcher_model_relay_error_text(
                   code.c_str(), np->relay_flag ? np->relay_flag(np->user, 0) != 0 : false)) {
        np_status(m, "%s", relay);
    } else if (const char* later = find(kLater, std::size(kLater))) {
        np_status(m, "%s", later);
    } else if (code == "cooldown") {
        const char* msg = np->automatch_message ? np->automatch_message(np->user) : nullptr;
        np_status(m, "Matchmaking: %.120s", msg && *msg ? msg : "Cooldown For Declining");
    } else {
        // An unknown code is shown as it is, so a code added to the client is still visible here
        // before it has a text of its own.
        np_status(m, "Lobby error: %s", code.c_str());
    }
    if (np->clear_error) np->clear_error(np->user);
}

// Takes a negotiated launch from the client. It checks that the record is valid and that a game is
// selected, then lets the mod provider commit, and only then stores the record and asks the
// launcher to exit into play.
void np_try_launch(LauncherModel* m) {
    if (!launcher_netplay_active(m)) return;
    const VantorLauncherCNetplayCallbacks* np = m->net.netplay;
    if (!np->launch_record) return;
    alignas(8) unsigned char record[NETPLAY_LAUNCH_RECORD_BYTES] = {};
    if (!np->launch_record(np->user, record)) return;
    uint32_t valid = 0;
    // The first four bytes of the record are its valid flag. They are copied out with memcpy
    // because the buffer is raw bytes; zero means there is nothing to launch, and the function
    // leaves without a message.
    std::memcpy(&valid, record, sizeof valid);
    if (!valid) return;
    const char* noun = m->media_noun && *m->media_noun ? m->media_noun : "ROM";
    if (!launcher_model_can_launch(m)) {
        std::fprintf(stderr, "netplay: launch refused: no verified %s selected\n", noun);
        np_status(m, "Cannot start: select your %s first.", noun);
        // The refused launch is marked as consumed, so the same refusal isn't repeated on each
        // draw while launch_pending is polled.
        if (np->launch_consumed) np->launch_consumed(np->user);
        return;
    }
    const VantorLauncherCModProvider* p = m->mod_provider;
    if (p && p->commit_netplay) {
        if (!p->commit_netplay(p->user, launcher_model_rom_path(m))) {
            mod_note_error(m);
            np_status(m, "Cannot start: %.140s",
                      m->mod_error[0] ? m->mod_error : "this lobby's mods could not be applied on this machine.");
            return;
        }
    }
    // Copies as many bytes as the settings field holds, so that field must not grow beyond
    // NETPLAY_LAUNCH_RECORD_BYTES. The exit action is set last, when the record is already in the
    // settings.
    std::memcpy(&m->settings.netplay_launch, record, sizeof m->settings.netplay_launch);
    if (np->launch_consumed) np->launch_consumed(np->user);
    m->exit_action = LAUNCHER_EXIT_PLAY;
}

// Shared by the Join button and a double-click on a row. It reads selected_lobby, so the caller
// sets that first; every refusal but a missing join callback leaves a status message or opens the
// password dialog.
void np_join_selected(LauncherModel* m) {
    if (!launcher_netplay_active(m)) return;
    LauncherNetplayView& n = m->net;
    const VantorLauncherCNetplayCallbacks* np = n.netplay;
    if (n.selected_lobby < 0) {
        np_status(m, "%s", "Select a lobby from the server list.");
        return;
    }
    NetplayLobbyRow row{};
    // The row is fetched again by index, because the list can have shrunk since it was selected.
    if (!np->lobby_get || !np->lobby_get(np->user, n.selected_lobby, &row)) {
        np_status(m, "%s", "Selected lobby is no longer available.");
        return;
    }
    row.id[sizeof row.id - 1] = '\0';
    // A locked lobby isn't joined here. The password field is emptied and its dialog opened, so a
    // password typed for another lobby is not carried over.
    if (row.locked) {
        n.join_password[0] = '\0';
        n.join_password_open = 1;
        return;
    }
    if (!np->join_lobby) return;
    char bind[32];
    // The local UDP port is settled before the join, because join_lobby takes the bind text as an
    // argument. Without a usable port no join is attempted.
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
        np_status(m, "%s", "No free UDP port near 7778. Try again.");
        return;
    }
    const int r = np->join_lobby(np->user, row.id, "", bind);
    if (r == 0) {
        // A row id starting with "lan:" marks a LAN room, and the rest of it is the address:
        // "lan:abc" stores "abc", the 4 being the length of the prefix. For other rooms the
        // address is emptied, so none is left over from an earlier LAN room.
        n.lan_room = begins(row.id, "lan:") ? 1 : 0;
        np_copy(n.lan_room_address, n.lan_room ? row.id + 4 : "");
        // A lobby size of 0 or 1 can't be a real two-player room, so the launcher's own limit is
        // used instead. It depends on lan_room, which is why that is set first.
        n.room_max_players = row.max_players > 1 ? row.max_players : launcher_model_netplay_room_max_players(m, n.lan_room);
    } else if (r == -3) {
        np_status(m, "%s", "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
    } else {
        np_status(m, "%s", "Could not join lobby.");
    }
}

// Called on every draw of the lobby list, but sends only when the list differs from the last one
// sent or when the connection is new.
void np_push_blocks(LauncherModel* m) {
    if (!launcher_netplay_active(m)) return;
    const VantorLauncherCNetplayCallbacks* np = m->net.netplay;
    if (!np->set_blocked_list) return;
    char list[10496];
    vantor_moderation_blocked_list(list, sizeof list);
    if (np->is_connected && np->is_connected(np->user)) {
        if (!s.pushed_valid || s.pushed_blocks != list) {
            np->set_blocked_list(np->user, list);
            s.pushed_blocks = list;
            s.pushed_valid = true;
        }
    } else {
        // Forgetting what was sent while offline makes the next connection get the whole list
        // again, even if the user changed nothing in between.
        s.pushed_valid = false;
        s.pushed_blocks.clear();
    }
}

// Tries the launch record first, since it names the seat outright, then looks for the player's
// name among the lobby members. Seat 0 is the answer when neither helps, so a caller can't tell
// "first seat" from "not known".
int np_guess_local_seat(const LauncherModel* m) {
    if (!m || !m->net.netplay || !m->net.netplay->user) return 0;
    const VantorLauncherCNetplayCallbacks* np = m->net.netplay;
    if (np->launch_record) {
        alignas(8) unsigned char record[NETPLAY_LAUNCH_RECORD_BYTES] = {};
        if (np->launch_record(np->user, record)) {
            uint32_t valid = 0;
            int32_t seat = -1;
            std::memcpy(&valid, record, 4);
            // The seat is a signed 32-bit value in bytes 4 to 7, right after the valid flag. A
            // negative seat is not accepted and the name search is used instead.
            std::memcpy(&seat, record + 4, 4);
            if (valid && seat >= 0) return seat;
        }
    }
    const char* want = m->settings.netplay_name[0] ? m->settings.netplay_name
                       : np->current_player_name ? np->current_player_name(np->user)
                                                 : nullptr;
    if (!want || !*want || !np->member_count || !np->member_get) return 0;
    const int count = np->member_count(np->user);
    for (int i = 0; i < count; ++i) {
        LobbyMember mem{};
        if (!np->member_get(np->user, i, &mem)) continue;
        mem.name[63] = '\0';
        // The first member with the name wins, so two players with equal names get the same
        // answer. A member without a seat, shown by a negative value, is given its position in the
        // list.
        if (!std::strcmp(mem.name, want)) return mem.seat >= 0 ? mem.seat : i;
    }
    if (np->is_host) np->is_host(np->user);
    return 0;
}

// Draws one large clickable card and returns true on the frame it is clicked. An invisible button
// takes the input and its hover state picks the colours; the box and texts are then painted over
// the same area.
bool np_mode_card(const LauncherTheme* t, const char* key, const char* title, const char* text, float width,
                  bool primary) {
    ImGui::PushID(key);
    // Two origins are needed: the draw list works in screen coordinates, while SetCursorPos works
    // in window coordinates. Mixing them would shift the card as soon as the window moves or
    // scrolls.
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const ImVec2 local = ImGui::GetCursorPos();
    const bool clicked = ImGui::InvisibleButton("##card", ImVec2(width, 150));
    const bool hot = ImGui::IsItemHovered() || ImGui::IsItemFocused();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 bottom(top.x + width, top.y + 150);
    dl->AddRectFilled(top, bottom, ImGui::GetColorU32(theme_colour(hot ? t->surface_raised : t->surface)), 10);
    const VizColor& edge = hot ? (primary ? t->accent : t->accent_dim) : t->border;
    dl->AddRect(top, bottom, ImGui::GetColorU32(theme_colour(edge)), 10, 0, hot ? 2.0f : 1.0f);
    ImGui::SetCursorPos(ImVec2(local.x + 20, local.y + 18));
    ImGui::TextColored(primary ? np_heading(t) : theme_colour(t->text), "%s", title);
    ImGui::SetCursorPos(ImVec2(local.x + 20, local.y + 50));
    // The text starts 20 pixels in and wraps 28 pixels before the right edge. For a card 420 wide
    // that leaves lines of 372 pixels.
    ImGui::PushTextWrapPos(local.x + width - 48 + 20);
    ImGui::TextColored(np_muted(t), "%s", text);
    ImGui::PopTextWrapPos();
    // Leaves the cursor 14 pixels below the 150-pixel card, whatever the length of the text. A
    // caller that wants cards side by side has to move the cursor itself.
    ImGui::SetCursorPos(ImVec2(local.x, local.y + 164));
    ImGui::PopID();
    return clicked;
}

// ---- views ----

void draw_netplay_mode_page(LauncherModel* m, const LauncherTheme* t) {
    if (!launcher_netplay_active(m)) return;
    const VantorLauncherCNetplayCallbacks* np = m->net.netplay;
    display_choice(m);
    if (np->pump) np->pump(np->user);
    ImGui::TextColored(np_heading(t), "NETPLAY");
    const float avail = ImGui::GetContentRegionAvail().x;
    // Keeps both cards and the 24-pixel gap within the page. At 800 pixels each card is 385 wide,
    // 794 in total; above 900 they stay at 420.
    const float w = avail > 900 ? 420.0f : (avail - 30) / 2;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::min(760.0f, avail));
    ImGui::TextUnformatted("How do you want to play? You can change this any time by coming back here.");
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 18));
    const ImVec2 cards = ImGui::GetCursorPos();
    if (np_mode_card(t, "lan", "LAN / Direct IP",
                     "Play with someone on your network, or connect straight to an address they give you. No "
                     "account, no lobby server.",
                     w, false)) {
        // Clearing the flag makes the list page ask again in LAN mode, so rows from an earlier
        // online visit aren't taken as current. The old status goes too, as it may speak of the
        // lobby server.
        m->net.lobby_list_requested = 0;
        m->net.browse_mode = 1;
        m->net.netplay_status[0] = '\0';
        launcher_model_set_view(m, 3);
    }
    ImGui::SetCursorPos(ImVec2(cards.x + w + 24, cards.y));
    const bool has_state = np->sign_in_state != nullptr;
    // Sign-in counts as offered only if the client can report its state, start it and confirm the
    // offer. If any of these is missing, the online card goes straight to the list as a guest.
    const bool offered = has_state && np->start_sign_in && np->sign_in_offered && np->sign_in_offered(np->user);
    const int state = has_state ? np->sign_in_state(np->user) : 0;
    const bool checking = offered && state == 1;
    const double now = ImGui::GetTime();
    // The start time is taken once per check and dropped when the check ends, so a later check
    // gets its full five seconds.
    if (checking && s.checking_since < 0) s.checking_since = now;
    if (!checking) s.checking_since = -1;
    const bool long_check = checking && now - s.checking_since > 5.0;
    // For the first five seconds the card is disabled, so the user doesn't choose before a saved
    // sign-in is confirmed. After that it can be clicked again, so a check that never finishes
    // doesn't block online play.
    if (checking && !long_check) {
        ImGui::BeginDisabled();
        np_mode_card(t, "online", "Online Netplay", "Checking your saved sign-in\xE2\x80\xA6", w, true);
        ImGui::EndDisabled();
    } else if (offered) {
        if (np_mode_card(t, "online", "Online Netplay",
                         "Find players on the lobby server. Sign in with Discord so your name is yours across "
                         "sessions.",
                         w, true)) {
            // Only a finished sign-in goes directly to the lobby list. Every other state,
            // including a check that is taking too long, leads to view 9. The callback is known to
            // exist here because offered requires it.
            if (np->sign_in_state(np->user) == 2) go_online(m);
            else launcher_model_set_view(m, 9);
        }
    } else if (np_mode_card(t, "online", "Online Netplay",
                            "Find players on the lobby server. This server does not offer sign-in, so you will "
                            "play as a guest.",
                            w, true)) {
        go_online(m);
    }
    // Placed from the saved card position, since the two cards leave the cursor wherever the
    // second one ended.
    ImGui::SetCursorPos(ImVec2(cards.x, cards.y + 190));
    if (state == 2) {
        ImGui::TextColored(np_muted(t), "Signed in as");
        ImGui::SameLine();
        np_emoji_text(np_good(t), np->signed_in_name ? np->signed_in_name(np->user) : "", 128);
    } else if (checking) {
        ImGui::TextColored(np_muted(t), "%s", long_check ? "Still checking your saved sign-in \xE2\x80\x94 you can "
                                                            "continue as a guest."
                                                          : "Checking your saved sign-in\xE2\x80\xA6");
    } else if (state == 3) {
        const char* e = np->sign_in_error ? np->sign_in_error(np->user) : nullptr;
        char line[256];
        std::snprintf(line, sizeof line, "Not signed in%s%s", e && *e ? " \xE2\x80\x94 " : "", e && *e ? e : "");
        text_wrapped_coloured(np_error(t), line, ImGui::GetCursorPosX() + 760);
    }
}

// Draws the lobby list and also drives the client while it is shown. The order matters: setup,
// list request, pump, errors, pending launch and connection status come first, so the widgets
// below show this frame's state.
void draw_netplay(LauncherModel* m, const LauncherTheme* t) {
    if (!launcher_netplay_active(m)) return;
    LauncherNetplayView& n = m->net;
    const VantorLauncherCNetplayCallbacks* np = n.netplay;
    if (!s.first_display_done) {
        s.first_display_done = true;
        // The settings are loaded before the other steps because these use them: the lobby URL is
        // handed to the client ahead of any connection, and np_refresh_host_ip looks for the saved
        // preferred address.
        np_load_network_settings(m);
        if (np->set_lobby_server && n.lobby_url[0]) np->set_lobby_server(np->user, n.lobby_url);
        if (np->first_display_b) np->first_display_b(np->user, 1);
        if (np->first_display_a) np->first_display_a(np->user, 1);
        np_refresh_host_ip(m);
    }
    display_choice(m);
    // Asks for a name once when there is none. player_name_asked keeps the dialog from opening
    // again on every draw if the user closes it without entering one.
    if (!np_effective_name(m)[0] && !n.player_modal_open && !n.player_name_asked) {
        n.player_name_asked = 1;
        n.name_edit[0] = '\0';
        n.player_name_error[0] = '\0';
        n.player_modal_open = 1;
    }
    // This flag is how other code asks for a new list: set it to 0 and the next draw sends the
    // request. The selection is dropped as well, because its index belonged to the old list.
    if (!n.lobby_list_requested) {
        if (n.browse_mode != 2) {
            if (np->set_browse_mode) np->set_browse_mode(np->user, 1);
            if (np->request_lobby_list) np->request_lobby_list(np->user);
            n.lobby_list_requested = 1;
            n.netplay_status[0] = '\0';
        } else {
            np_connect_and_list(m);
        }
        n.selected_lobby = -1;
    }
    if (np->pump) np->pump(np->user);
    np_ingest_last_error(m, np);
    if (np->launch_pending && np->launch_pending(np->user)) np_try_launch(m);
    if (np->is_connected && np->is_connected(np->user)) {
        if (np->is_connecting) np->is_connecting(np->user);
        // The status text doubles as state here. Success removes a "Connecting" message; if there
        // is no connection and no attempt under way, the same message becomes a failure. Other
        // messages are left alone because they don't start with that word.
        if (begins(n.netplay_status, "Connecting")) n.netplay_status[0] = '\0';
    } else if ((!np->is_connecting || !np->is_connecting(np->user)) && n.lobby_list_requested &&
               begins(n.netplay_status, "Connecting")) {
        np_status(m, "%s", "Could not reach lobby server.");
    }
    const bool online = n.browse_mode == 2;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const bool panel = online && np->online_count && np->online_get && avail.x >= 880;
    const bool chat = online && np->server_chat_send && np->server_chat_count && np->server_chat_get &&
                      np->is_connected && np->is_connected(np->user);
    const float gap = std::max(10.0f, 2 * ImGui::GetStyle().ItemSpacing.y);
    // With chat shown, the upper area gives up 230 pixels for it plus the gap: 700 high with a gap
    // of 16 leaves 452. A height of 0 tells ImGui to use all that remains, which covers the case
    // without chat and windows too low to split.
    const float top_h = chat && avail.y > 430 ? avail.y - 230 - gap - 2 : 0;
    // The 320 pixels are the 300-wide player panel and the 20-pixel space before it. At the
    // smallest width that shows the panel, 880, the list still has 560.
    const float list_w = panel ? avail.x - 320 : 0;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("netplay_lobbies", ImVec2(list_w, top_h));
    ImGui::TextColored(np_heading(t), "LOBBIES");
    // Drawn after the error and connection steps above, so a message set in this frame appears at
    // once. One set by a Join click in the table below is seen on the next draw.
    if (n.netplay_status[0]) text_wrapped_coloured(np_error(t), n.netplay_status);
    np_push_blocks(m);
    if (np->set_browse_mode) np->set_browse_mode(np->user, online ? 2 : 1);
    lobby_table(m, t);
    ImGui::EndChild();
    if (panel) {
        ImGui::SameLine(0, 20);
        ImGui::BeginChild("netplay_online", ImVec2(300, top_h));
        players_panel(m, t);
        ImGui::EndChild();
    }
    // The transparent background is meant for the two upper children only. It is popped before the
    // chat, which keeps the normal child colour.
    ImGui::PopStyleColor();
    if (chat) {
        ImGui::BeginChild("netplay_server_chat", ImVec2(0, 230));
        // The panel gets only callbacks and pointers into the model. The typed text, last message
        // id and focus request live in m->net, so they outlast this call.
        const ChatPanelIo io{np->user, np->server_chat_send, np->server_chat_count, np->server_chat_get};
        draw_chat_panel(m, t, io, "server_chat", "SERVER CHAT",
                        "Everyone online for this game sees this \xE2\x80\x94 no history, only what is said while you "
                        "are here.",
                        "Message everyone playing this game\xE2\x80\xA6", "Server chat is not available right now.",
                        n.server_chat_input, sizeof n.server_chat_input, &n.server_chat_last_id,
                        &n.server_chat_refocus);
        ImGui::EndChild();
    }
}

// Keeps the view in step with the client: entering a room moves the list to view 7, and losing the
// room moves view 7 back to the list. Other views are left alone, so a user elsewhere in the
// launcher isn't pulled away.
void netplay_follow_room(LauncherModel* m) {
    if (!launcher_netplay_active(m)) return;
    LauncherNetplayView& n = m->net;
    const VantorLauncherCNetplayCallbacks* np = n.netplay;
    // The client's own answer is used when it can give one. lan_room, set by a successful join,
    // stands in only when there is no in_lobby callback.
    const bool in_room = np->in_lobby ? np->in_lobby(np->user) != 0 : n.lan_room != 0;
    if (in_room && m->view == 3) launcher_model_set_view(m, 7);
    if (!in_room && m->view == 7) {
        n.lan_room = 0;
        // Makes the list page request fresh rows, since those from before the room may be out of
        // date.
        n.lobby_list_requested = 0;
        launcher_model_set_view(m, 3);
    }
}

// The list and view 9 go back to the mode page. Every other view, the mode page itself included,
// goes back to view 0.
int netplay_back_view(int view) { return view == 3 || view == 9 ? 8 : 0; }

// ---- network settings ----

void np_load_network_settings(LauncherModel* m) {
    if (!m) return;
    FILE* f = psx_fopen_regular_file(kNetplaySettingsPath);
    if (!f) return;
    char line[320];
    while (std::fgets(line, sizeof line, f)) {
        line[std::strcspn(line, "\r\n")] = '\0';
        // Only the first equals sign splits the line, so a value may contain more of them:
        // "lobby_url=a=b" gives "a=b".
        char* eq = std::strchr(line, '=');
        if (!eq) continue;
        *eq = '\0';
        const char* v = eq + 1;
        if (!*v) continue;
        if (!std::strcmp(line, "lobby_url")) np_copy(m->net.lobby_url, v);
        else if (!std::strcmp(line, "preferred_ip")) np_copy(m->net.host_ip, v), np_copy(m->net.preferred_ip, v);
        else if (!std::strcmp(line, "preferred_port")) np_copy(m->net.preferred_port, v);
    }
    std::fclose(f);
}

// Writes all three values at once and returns 1 on success, 0 on failure. The keys must match
// those np_load_network_settings compares against.
int np_save_network_settings(LauncherModel* m) {
    if (!m) return 0;
    std::error_code ec;
    // The error code overload keeps this from throwing, and the code isn't examined: if the
    // directory can't be made, the write below fails and the return value reports it.
    std::filesystem::create_directories("saves/netplay", ec);
    const std::string text = std::string("lobby_url=") + m->net.lobby_url + "\npreferred_ip=" +
                             (m->net.preferred_ip[0] ? m->net.preferred_ip : m->net.host_ip) +
                             "\npreferred_port=" + m->net.preferred_port + "\n";
    return psx::atomic_write_file(kNetplaySettingsPath, text) ? 1 : 0;
}

// ---- identity card ----


void panel_identity_draw(LauncherModel* m, const LauncherTheme* t) {
    if (!m || !t) return;
    begin_fit_child("identity", ImGui::GetContentRegionAvail().x, true);
    eyebrow_tracked("ONLINE");
    ImGui::TextUnformatted("Player name");
    ImGui::SetNextItemWidth(-1);
    ImGui::InputTextWithHint("##identity_name", "console default", m->settings.netplay_name,
                             sizeof m->settings.netplay_name);
    hover_text("The name other players see online (the console nickname). Leave empty for the default.");
    if (m->net.identity_note && *m->net.identity_note) {
        ImGui::Dummy(ImVec2(0, 4));
        text_wrapped_coloured(np_muted(t), m->net.identity_note);
    }
    end_fit_child();
}

// Resets only this file's own state, not the model. The next list page then repeats its one-time
// setup, and the block list is sent again if there is a connection.
void netplay_pages_reset(void) { s = PagesState{}; }

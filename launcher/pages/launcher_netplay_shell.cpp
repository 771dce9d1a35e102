// The shell's netplay pieces: the sign-in page (view 9), the player-name button of the netplay
// headers, the NETPLAY entry of the footer, the actions row of the online view's footer and the
// "Network Settings" and "Join Direct" dialogs. Inert without the host's netplay client.
#include "launcher/pages/launcher_netplay_shell.h"
#include "launcher/pages/pages_state.h"

#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_netplay_model.h"
#include "launcher/pages/launcher_netplay_pages.h"
#include "launcher/pages/launcher_netplay_ui.h"
#include "launcher/pages/launcher_udp_port.h"

namespace {

// Turns the client's state and the model's flags into widgets, and presses back into flags or
// client calls. A footer action sets an open flag in LauncherNetplayView; the matching dialog
// draws while that flag is set and clears it on Cancel or success. Refreshing is indirect too: it
// clears lobby_list_requested, so that the list counts as not yet asked for. The two statics hold
// the ImGui time at which a wait was first drawn, with -1 for no wait. The drawing code starts and
// resets them itself, so they follow what was last on screen and not the moment the client changed
// state.
double s_sign_in_wait = -1.0;
double s_queued_since = -1.0;

// Checks in order what hosting needs, and stops at the first thing missing: a supported disc,
// which gives a status line, then a player name, which opens the name dialog instead. The player
// has to press Host Lobby again after giving a name, as nothing here remembers the first press.
void host_lobby_action(LauncherModel* m) {
    LauncherNetplayView& n = m->net;
    if (!launcher_model_netplay_disc_ok(m)) {
        np_status(m, "%s", n.netplay_disc_message[0] ? n.netplay_disc_message
                                                      : "Mount the supported .cue dump before hosting.");
        return;
    }
    if (!np_effective_name(m)[0]) {
        n.name_edit[0] = '\0';
        n.player_name_error[0] = '\0';
        n.player_modal_open = 1;
        return;
    }
    // A lobby name already typed is kept. The default is built from the effective name, which the
    // check above has shown not to be empty, so "Ann" gives "Ann's Lobby".
    if (!n.host_lobby_name[0])
        std::snprintf(n.host_lobby_name, sizeof n.host_lobby_name, "%s's Lobby", np_effective_name(m));
    n.host_modal_open = 1;
}

// Asks for nothing itself: it marks the list as not requested. The connecting notice is for browse
// mode 2, the online list, since the LAN list has no lobby server to wait for.
void refresh_action(LauncherModel* m) {
    m->net.lobby_list_requested = 0;
    if (m->net.browse_mode == 2) np_status(m, "%s", "Connecting to lobby server\xE2\x80\xA6");
}

// Drops the error of the last attempt, but keeps a port typed earlier. An empty port field takes
// the preferred port, or 7778 when there is none.
void open_join_direct(LauncherModel* m) {
    LauncherNetplayView& n = m->net;
    n.direct_status[0] = '\0';
    if (!n.direct_port[0]) np_copy(n.direct_port, n.preferred_port[0] ? n.preferred_port : "7778");
    n.join_direct_open = 1;
}

// The automatch control's state: its hover text and whether a press queues or leaves.
struct AutomatchView {
    bool enabled, queued;
    const char* hint;
};

// Tests from the most basic obstacle to the least, so the hint names the first one that applies.
// The early returns leave `enabled` false, and a disabled control still needs its hint to tell the
// player why.
AutomatchView automatch_view(const VantorLauncherCNetplayCallbacks* np) {
    AutomatchView v{false, false, "This build has no automatch support yet"};
    if (!np->join_queue || !np->queue_count) return v;
    if (np->queue_count(np->user) <= 0) {
        v.hint = "This lobby server does not offer automatch";
        return v;
    }
    // A client without automatch_state counts as state 0, not queued. State 1 means queued; states
    // 2 and 3 mean that a match offer is open, during which the control may neither queue nor
    // leave.
    const int state = np->automatch_state ? np->automatch_state(np->user) : 0;
    if (state == 2 || state == 3) {
        v.hint = "Answer the match offer to continue";
        return v;
    }
    v.enabled = true;
    v.queued = state == 1;
    v.hint = !v.queued ? "Queue for a match against anyone else waiting"
                       : "Others are waiting in this queue - click to leave";
    return v;
}

// Has to run on each frame the control is shown, because it also keeps the queue clock: the first
// queued frame starts it and a frame that is not queued resets it.
void automatch_label(const AutomatchView& v, char* out, size_t size) {
    if (!v.queued) {
        s_queued_since = -1.0;
        std::snprintf(out, size, "\xE2\x9A\xA1 %s", "Automatch");
        return;
    }
    const double now = ImGui::GetTime();
    if (s_queued_since < 0) s_queued_since = now;
    const int secs = static_cast<int>(now - s_queued_since);
    // Whole seconds are split into minutes and two-digit seconds, so 75 seconds in the queue read
    // "Queued 1:15" and 5 seconds read "Queued 0:05".
    std::snprintf(out, size, "\xE2\x9A\xA1 %s %d:%02d", "Queued", secs / 60, secs % 60);
}

// Relies on the view being enabled: automatch_view has then seen that queue_count exists, so it is
// called here without a test. The callers keep a disabled control from being pressed.
void automatch_press(LauncherModel* m, const AutomatchView& v) {
    const VantorLauncherCNetplayCallbacks* np = m->net.netplay;
    if (v.queued) {
        // The empty id means leaving the queue; a real id, as below, means joining that one.
        np_automatch_queue(m, "");
        return;
    }
    // With a single queue there is nothing to choose, so it is joined at once. With several, or
    // when the one queue can't be read, the automatch dialog opens instead.
    if (np->queue_count(np->user) == 1 && np->queue_get) {
        NetplayQueue q{};
        if (np->queue_get(np->user, 0, &q)) {
            // The client may fill the id field to its last byte, so it is terminated here before
            // it is used as a string.
            q.id[sizeof q.id - 1] = '\0';
            np_automatch_queue(m, q.id);
            return;
        }
    }
    m->net.automatch_open = 1;
}

}  // namespace

void draw_netplay_sign_in_page(LauncherModel* m, const LauncherTheme* t) {
    if (!launcher_netplay_active(m)) return;
    LauncherNetplayView& n = m->net;
    const VantorLauncherCNetplayCallbacks* np = n.netplay;
    // The page is driven by this state: 1 waits for the browser, 2 is signed in, 3 failed with an
    // error text, and anything else offers the sign-in button. Without the callback the state is
    // 0.
    const int state = np->sign_in_state ? np->sign_in_state(np->user) : 0;
    if (state == 2) {
        // The page leaves by itself once the account is there. Browse mode and the request flag
        // are set before the view changes, so the list page starts in online mode with a list
        // still to be fetched. Returning here also skips the text wrap push, which would otherwise
        // lack its pop.
        n.browse_mode = 2;
        n.lobby_list_requested = 0;
        np_status(m, "%s", "Connecting to lobby server\xE2\x80\xA6");
        launcher_model_set_view(m, 3);
        return;
    }
    ImGui::TextColored(np_heading(t), "SIGN IN");
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 640);
    ImGui::TextUnformatted("Signing in with Discord gives you a name that is yours across sessions and devices, on "
                           "this server and any other that uses it.");
    ImGui::TextColored(np_muted(t), "%s",
                       "Online play on this server needs an account. LAN and Direct IP do not \xE2\x80\x94 go back "
                       "and pick those to play without signing in.");
    ImGui::Dummy(ImVec2(0, 16));
    if (state == 1) {
        const double now = ImGui::GetTime();
        if (s_sign_in_wait < 0) s_sign_in_wait = now;
        ImGui::TextColored(np_heading(t), "Waiting for Discord\xE2\x80\xA6");
        ImGui::TextUnformatted("Finish signing in on the page that opened in your browser. This screen will move on "
                               "by itself.");
        // The retry button appears after ten seconds of waiting. Pressing it restarts the clock,
        // which hides the button for another ten seconds.
        if (now - s_sign_in_wait > 10.0) {
            ImGui::TextUnformatted("Still waiting. If the browser never opened, or you closed the page, start again:");
            // The button comes first in the condition, so it is drawn even when the client has no
            // start_sign_in; the press then does nothing.
            if (ImGui::Button("Retry Discord Sign In", ImVec2(240, 36)) && np->start_sign_in) {
                np->start_sign_in(np->user);
                s_sign_in_wait = now;
            }
        }
    } else {
        // Outside the waiting state the clock is cleared, so the next attempt gets its full ten
        // seconds before the retry is offered.
        s_sign_in_wait = -1.0;
        if (ImGui::Button("Sign in with Discord", ImVec2(240, 40)) && np->start_sign_in) np->start_sign_in(np->user);
        const char* err = state == 3 && np->sign_in_error ? np->sign_in_error(np->user) : nullptr;
        if (err && *err) ImGui::TextColored(np_error(t), "%s", err);
    }
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 20));
    if (ImGui::Button("Back", ImVec2(120, 34))) launcher_model_set_view(m, 8);
}

bool draw_netplay_name_button(LauncherModel* m) {
    if (!launcher_netplay_active(m) || (m->view != 3 && m->view != 8)) return false;
    LauncherNetplayView& n = m->net;
    const VantorLauncherCNetplayCallbacks* np = n.netplay;
    const char* name = np_effective_name(m);
    char shown[96];
    emoji_display(name, shown, sizeof shown);
    char label[128];
    // The name takes at most 95 bytes and the suffix 9, so 104 bytes and the NUL fit in 128 and a
    // long name can't cut off the suffix. An empty name shows the prompt instead.
    std::snprintf(label, sizeof label, "%s##np_name", shown[0] ? shown : "Set player name");
    if (ImGui::Button(label, ImVec2(170, 34))) {
        const bool signed_in = np->sign_in_state && np->sign_in_state(np->user) == 2;
        const char* account = signed_in && np->signed_in_name ? np->signed_in_name(np->user) : nullptr;
        // The dialog starts with the account's name when signed in, and otherwise with the saved
        // one. It takes the raw name and not `shown`, whose text was rewritten for emoji.
        np_copy(n.name_edit, account && *account ? account : m->settings.netplay_name);
        n.player_name_error[0] = '\0';
        n.player_modal_open = 1;
    }
    return true;
}

bool draw_netplay_footer_entry(LauncherModel* m, float width, float height) {
    if (!launcher_netplay_active(m) || m->view > 2) return false;
    if (ImGui::Button("NETPLAY", ImVec2(width, height))) launcher_model_set_view(m, 8);
    return true;
}

void draw_netplay_footer_actions(LauncherModel* m, const LauncherTheme* /*theme*/, float x, float y, float width) {
    if (!launcher_netplay_active(m) || m->view != 3) return;
    LauncherNetplayView& n = m->net;
    const VantorLauncherCNetplayCallbacks* np = n.netplay;
    const bool lan = n.browse_mode != 2;
    // One snapshot serves the whole row. A press may change the client's state in the middle of
    // the frame, and the paired BeginDisabled and EndDisabled below must still see the same
    // `enabled`.
    const AutomatchView am = automatch_view(np);
    char am_label[64];
    automatch_label(am, am_label, sizeof am_label);
    char am_shown[96];
    emoji_display(am_label, am_shown, sizeof am_shown);
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    // The full row needs 190 + 10 + 170 + 10 + 120 = 500 pixels on the left and 190 on the right.
    // At 708 that leaves a gap of 18; anything narrower moves the actions into a popup. Wider or
    // new buttons mean a new limit.
    if (width < 708) {
        if (ImGui::Button("Actions##np_footer", ImVec2(160, 46))) ImGui::OpenPopup("##netplay_footer_menu");
        if (ImGui::BeginPopup("##netplay_footer_menu")) {
            ImGui::BeginChild("##np_footer_rows", ImVec2(220, 168));
            if (ImGui::Selectable("Host Lobby")) host_lobby_action(m);
            if (ImGui::Selectable("Network Settings")) n.network_settings_open = 1;
            if (ImGui::Selectable("Refresh")) refresh_action(m);
            // IsItemHovered refers to the item drawn last, so this must stay directly behind
            // Refresh.
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("Reload server lobbies and rescan LAN/Direct IP");
            if (lan) {
                if (ImGui::Selectable("Join Direct")) open_join_direct(m);
            } else if (ImGui::Selectable(am_shown, false, am.enabled ? 0 : ImGuiSelectableFlags_Disabled)) {
                automatch_press(m, am);
            }
            ImGui::EndChild();
            ImGui::EndPopup();
        }
        return;
    }
    if (neon_cta("##host_lobby", "Host Lobby", ImVec2(190, 46), true, false)) host_lobby_action(m);
    ImGui::SameLine(0, 10);
    if (ImGui::Button("Network Settings", ImVec2(170, 46))) n.network_settings_open = 1;
    ImGui::SameLine(0, 10);
    if (ImGui::Button("Refresh", ImVec2(120, 46))) refresh_action(m);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Reload server lobbies and rescan LAN/Direct IP");
    // The last button is placed from the right edge, with 190 being its own width. LAN gets Join
    // Direct there and the online list gets automatch, so the two never share the row.
    ImGui::SetCursorScreenPos(ImVec2(x + width - 190, y));
    if (lan) {
        if (ImGui::Button("Join Direct", ImVec2(190, 46))) open_join_direct(m);
        return;
    }
    if (!am.enabled) ImGui::BeginDisabled();
    if (ImGui::Button(am_shown, ImVec2(190, 46))) automatch_press(m, am);
    if (!am.enabled) ImGui::EndDisabled();
    // A disabled item does not count as hovered without this flag, and the hint matters most just
    // then, as it gives the reason.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", am.hint);
}

void draw_netplay_network_settings_modal(LauncherModel* m, const LauncherTheme* t) {
    if (!launcher_netplay_active(m)) return;
    LauncherNetplayView& n = m->net;
    const VantorLauncherCNetplayCallbacks* np = n.netplay;
    if (!np_begin_modal("Network Settings", n.network_settings_open != 0, 520)) return;
    ImGui::TextColored(np_muted(t), "Lobby server URL");
    ImGui::SetNextItemWidth(440);
    // The field edits the model's lobby_url directly, so the client keeps its old server until
    // Save, and Cancel has to put the old text back.
    const bool enter =
        ImGui::InputText("##lobby_server_url", n.lobby_url, sizeof n.lobby_url, ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::Button("Cancel", ImVec2(120, 0))) {
        // Undoes the typing with the address the client still uses, or with an empty text when the
        // client can't tell it. The rest of the dialog is drawn even after Cancel, because
        // EndPopup must still be reached.
        np_copy(n.lobby_url, np->lobby_server_label ? np->lobby_server_label(np->user) : "");
        n.network_settings_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // Taken once, after Cancel may have changed the text, so that BeginDisabled and EndDisabled
    // match. Enter in an empty field is ignored just like the disabled button.
    const bool empty = !n.lobby_url[0];
    if (empty) ImGui::BeginDisabled();
    const bool save = ImGui::Button("Save", ImVec2(120, 0)) || (enter && !empty);
    if (empty) ImGui::EndDisabled();
    if (save && !empty) {
        // The client gets the new server before the refresh marks the list as not requested, so
        // the next request is meant for the new address.
        if (np->set_lobby_server) np->set_lobby_server(np->user, n.lobby_url);
        np_save_network_settings(m);
        refresh_action(m);
        n.network_settings_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_netplay_join_direct_modal(LauncherModel* m, const LauncherTheme* t) {
    if (!launcher_netplay_active(m)) return;
    LauncherNetplayView& n = m->net;
    const VantorLauncherCNetplayCallbacks* np = n.netplay;
    if (!np_begin_modal("Join Direct", n.join_direct_open != 0)) return;
    ImGui::PushTextWrapPos(460);
    ImGui::TextUnformatted("Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh "
                           "\xE2\x80\x94 hosts announce via UDP broadcast). The host must create with LAN/Direct IP "
                           "Only checked and keep the waiting room open. Use their LAN IP on the same network, or "
                           "their Public IP with UDP port-forwarded to the host PC. Online (EmDu) lobbies: join from "
                           "the server list instead.");
    ImGui::PopTextWrapPos();
    ImGui::TextColored(np_muted(t), "Host IP");
    ImGui::SetNextItemWidth(280);
    ImGui::InputText("##direct_ip", n.direct_ip, sizeof n.direct_ip);
    ImGui::TextColored(np_muted(t), "Port");
    ImGui::SetNextItemWidth(160);
    ImGui::InputText("##direct_port", n.direct_port, sizeof n.direct_port, ImGuiInputTextFlags_CharsDecimal);
    ImGui::TextColored(np_muted(t), "Password (optional)");
    ImGui::SetNextItemWidth(280);
    ImGui::InputText("##direct_password", n.direct_password, sizeof n.direct_password, ImGuiInputTextFlags_Password);
    if (n.direct_status[0]) ImGui::TextColored(np_error(t), "%s", n.direct_status);
    if (ImGui::Button("Cancel", ImVec2(120, 0))) {
        n.join_direct_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // The port text is tested although the field filters its input: ImGui's decimal filter also
    // lets signs, points and operators through, and it sets no range.
    const bool can = n.direct_ip[0] && launcher_netplay_port_text_ok(n.direct_port) && np->join_lobby;
    if (!can) ImGui::BeginDisabled();
    if (ImGui::Button("Join Direct", ImVec2(140, 0))) {
        char address[96], bind[32];
        // The "lan:" prefix marks a direct address for join_lobby. The precision limits keep it to
        // 4 + 63 + 1 + 15 = 83 bytes, which fits in 96 with the NUL.
        std::snprintf(address, sizeof address, "lan:%.63s:%.15s", n.direct_ip, n.direct_port);
        // A local UDP port is found before the client is asked to join, since the join takes the
        // bind text. On failure the dialog stays open with the reason.
        if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
            np_copy(n.direct_status, "No free UDP port near 7778. Try again.");
        } else {
            const int r = np->join_lobby(np->user, address, n.direct_password, bind);
            if (r == 0) {
                // The room is marked as LAN only after the join succeeded; on any other result
                // these fields stay as they were.
                n.lan_room = 1;
                np_copy(n.lan_room_address, address + 4);
                n.room_max_players = launcher_model_netplay_room_max_players(m, 1);
                n.join_direct_open = 0;
                ImGui::CloseCurrentPopup();
            } else if (r == -2) {
                np_copy(n.direct_status, "Incorrect password.");
            } else if (r == -3) {
                np_copy(n.direct_status, "No response from that IP:port. Check the host is in the LAN waiting room, "
                                         "UDP is forwarded, and the firewall allows the game port.");
            } else {
                np_copy(n.direct_status, "Could not join (lobby full, already started, or game/version mismatch).");
            }
        }
    }
    if (!can) ImGui::EndDisabled();
    ImGui::EndPopup();
}

// Lists this file's two statics for the state registry. The array is static because the caller
// gets a pointer to it; `count` must not be null. A new static in this file needs a record here
// too.
const PsxStateRecord* launcher_netplay_shell_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("launcher_netplay_shell.sign_in_wait", s_sign_in_wait, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_netplay_shell.queued_since", s_queued_since, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

// The netplay views' dialogs and small widgets: Host Lobby, Automatch with its Match found
// prompt, Player Name with the optional browser sign-in, Report Message, the join password,
// the moderation list, the player context menu, the country flag and the copyable field.
#include <algorithm>
#include "launcher/pages/pages_state.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_netplay_model.h"
#include "launcher/pages/launcher_netplay_pages.h"
#include "launcher/pages/launcher_netplay_shell.h"
#include "launcher/pages/launcher_netplay_ui.h"
#include "launcher/pages/launcher_udp_port.h"
#include "launcher/pages/vantor_moderation.h"
#include "launcher/shell/vantor_emoji_flags.h"
#include "platform/text_number.h"

namespace {

// The code is what send_report passes on to the server, and the label is what the reason combo
// shows, so a label can be reworded without changing what is sent.
struct Reason {
    const char* code;
    const char* label;
};
// The report dialog keeps its choice as an index into this array, with 0 as the fallback. Its
// bound (0 to 6) and its loop (below 7) are written out as numbers there, so adding or removing an
// entry means changing both.
constexpr Reason kReasons[] = {{"harassment", "Harassment"},     {"hate_speech", "Hate speech"},
                               {"threats", "Threats"},           {"sexual_content", "Sexual content"},
                               {"spam", "Spam"},                 {"cheating_claim", "Cheating claim"},
                               {"other", "Something else"}};

}  // namespace

// Called every frame with the flag that owns the dialog. True means the popup has begun: the
// caller draws the contents and must end with ImGui::EndPopup. False means nothing is to be drawn
// and EndPopup must not be called.
bool np_begin_modal(const char* title, bool open, float width) {
    if (!open) {
        // CloseCurrentPopup works only between begin and end, so a popup whose flag was cleared
        // elsewhere is begun one last time just to close it. This lets any code close a dialog by
        // clearing its flag.
        if (ImGui::IsPopupOpen(title) && ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        return false;
    }
    // Opened only when not open yet, since the call comes again each frame. It also means a dialog
    // that closes itself must clear its flag too, or it would be reopened here on the next frame.
    if (!ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The 0.5 pivot puts the popup's own centre on the viewport's centre, and doing so on every
    // frame keeps it there when the window or the contents change size.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    // Height 0 lets ImGui fit the height while the width stays fixed. Without a width the
    // auto-resize flag below sizes both axes, and it is left out otherwise because it would
    // override the fixed width.
    if (width > 0) ImGui::SetNextWindowSize(ImVec2(width, 0));
    return ImGui::BeginPopupModal(title, nullptr,
                                  (width > 0 ? 0 : ImGuiWindowFlags_AlwaysAutoResize) | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoResize);
}

namespace {

bool begin_modal(const char* title, bool open, float width = 0) { return np_begin_modal(title, open, width); }

// Accepts ports 1 to 65535. A null pointer fails before the parse, and "0" fails the last test.
bool port_text_ok(const char* p) {
    uint64_t v = 0;
    return p && text_parse_number(p, 10, 65535, &v) && v >= 1;
}

// These two texts outlive the frame that sets them: a failed attempt writes one, and its dialog
// draws it until a later attempt replaces it or the dialog is closed.
char s_host_error[160] = "";
char s_join_status[160] = "";

// Checks first, then settles the port, then creates the lobby. Each failure sets a message and
// returns with the dialog still open, so the input is kept for another try. It must run inside the
// Host Lobby popup because success closes the current popup. `r` is the room's player limit.
void create_lobby(LauncherModel* m, int r) {
    LauncherNetplayView& n = m->net;
    const VantorLauncherCNetplayCallbacks* np = n.netplay;
    // Only a typed name is put to the provider, as an empty one becomes "Netplay Lobby" further
    // down. The refusal goes into lobby_name_error, which is drawn under the name field and not at
    // the foot of the dialog.
    if (np->name_rejected && n.host_lobby_name[0] && np->name_rejected(np->user, n.host_lobby_name)) {
        np_copy(n.lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
        return;
    }
    if (!launcher_model_netplay_disc_ok(m)) {
        np_copy(s_host_error, n.netplay_disc_message[0] ? n.netplay_disc_message : "Disc TOC not valid for netplay.");
        return;
    }
    if (!np->create_lobby) return;
    // A LAN lobby skips this step. The outcome is not tested here; is_connected is asked after
    // creation to decide what kind of room came about.
    if (!n.host_lan) np_connect_and_list(m);
    char endpoint[96];
    // Each half has its own fallback, so an empty port field still gives port 7777 with the chosen
    // host address.
    std::snprintf(endpoint, sizeof endpoint, "%s:%s", n.host_ip[0] ? n.host_ip : "127.0.0.1",
                  n.preferred_port[0] ? n.preferred_port : "7777");
    const int p = launcher_endpoint_port(endpoint);
    char port_text[16];
    std::snprintf(port_text, sizeof port_text, "%d", p);
    // An online lobby may move to another port, while a LAN lobby keeps the one that was typed and
    // fails if it is taken. With 7777 busy and 7779 returned by the search, the online endpoint is
    // rewritten to end in :7779.
    if (!n.host_lan) {
        const int f = launcher_udp_find_free_port(p, 32);
        // A negative result means no port was found. The endpoint is rewritten only when the port
        // differs, and a failed rewrite is reported in the same way.
        if (f < 0 || (f != p && launcher_endpoint_set_port(endpoint, sizeof endpoint, f) != 0)) {
            std::snprintf(s_host_error, sizeof s_host_error, "No free UDP port near %s. Try again.", port_text);
            return;
        }
    } else if (!launcher_udp_port_available(p)) {
        std::snprintf(s_host_error, sizeof s_host_error,
                      "Port %s is already in use. Choose a different port for this LAN lobby.", port_text);
        return;
    }
    const char* name = n.host_lobby_name[0] ? n.host_lobby_name : "Netplay Lobby";
    // The room limit has the last word: a stored 10 is clamped to 8, and then becomes 4 if `r` is
    // 4.
    n.host_max_players = std::min(std::clamp(n.host_max_players, 2, 8), r);
    // The match settings are handed over before create_lobby runs. Each hook is optional, and a
    // provider without one is simply not told.
    if (np->set_rollback) np->set_rollback(np->user, n.rollback_enabled);
    if (np->set_input_prediction) np->set_input_prediction(np->user, n.input_prediction);
    if (np->set_input_delay) np->set_input_delay(np->user, n.input_delay);
    const int res = np->create_lobby(np->user, name, endpoint, n.host_password, &m->settings, n.host_lan ? 1 : 0,
                                     n.host_max_players);
    // The port was free when tested above, but another program can take it before the lobby binds
    // it, so -4 gets the same wording as the earlier tests.
    if (res == -4) {
        if (n.host_lan)
            std::snprintf(s_host_error, sizeof s_host_error,
                          "Port %s is already in use. Choose a different port for this LAN lobby.", port_text);
        else
            std::snprintf(s_host_error, sizeof s_host_error, "No free UDP port near %s. Try again.", port_text);
        return;
    }
    if (res != 0) {
        np_copy(s_host_error, "Could not create lobby.");
        return;
    }
    // The endpoint may carry a different port from the one typed. Taking it back from the text
    // after the last colon puts the port really used into the dialog's field and into the saved
    // settings.
    const char* colon = std::strrchr(endpoint, ':');
    np_copy(n.preferred_port, colon ? colon + 1 : "");
    np_copy(n.lan_room_address, endpoint);
    np_copy(n.preferred_ip, n.host_ip);
    np_save_network_settings(m);
    n.room_max_players = n.host_max_players;
    s_host_error[0] = '\0';
    // A lobby asked for as online still counts as a LAN room when the provider is not connected,
    // or has no is_connected hook to say that it is.
    n.lan_room = n.host_lan ? 1 : !(np->is_connected ? np->is_connected(np->user) != 0 : false);
    // Both steps are needed: the flag stops np_begin_modal from opening the popup again, and the
    // call closes it in this frame.
    n.host_modal_open = 0;
    ImGui::CloseCurrentPopup();
}

}  // namespace

// The widgets edit the fields of m->net directly, without a draft copy, and create_lobby reads the
// same fields. Cancel therefore closes the dialog but does not undo what was typed.
void draw_netplay_host_modal(LauncherModel* m, const LauncherTheme* t) {
    if (!launcher_netplay_active(m)) return;
    LauncherNetplayView& n = m->net;
    const VantorLauncherCNetplayCallbacks* np = n.netplay;
    // Done before begin_modal returns for a closed dialog, so an old error is gone at the next
    // opening even when other code cleared the flag.
    if (!n.host_modal_open) s_host_error[0] = '\0';
    if (!begin_modal("Host Lobby", n.host_modal_open != 0, 520)) return;
    ImGui::TextColored(np_muted(t), "Lobby name");
    ImGui::SetNextItemWidth(430);
    // Editing the name withdraws the refusal, which belonged to the old text. Until then it is
    // drawn under the field.
    if (ImGui::InputText("##host_lobby_name", n.host_lobby_name, sizeof n.host_lobby_name)) n.lobby_name_error[0] = '\0';
    else if (n.lobby_name_error[0]) text_wrapped_coloured(np_error(t), n.lobby_name_error, ImGui::GetCursorPosX() + 430);
    // When the provider offers lobby types, the type fixes the number of seats and the Max Players
    // combo below is only a display.
    const bool kind_shown = np->lobby_kind_offered && np->lobby_kind_offered(np->user);
    int kind = 0;
    if (kind_shown) {
        ImGui::TextColored(np_muted(t), "Lobby Type");
        kind = np->lobby_kind ? np->lobby_kind(np->user) : 0;
        static const char* const kKinds[] = {"Standard \xE2\x80\x94 1 console, 2 players",
                                             "DUZ-Odor \xE2\x80\x94 2 consoles, 4 players"};
        ImGui::SetNextItemWidth(220);
        if (ImGui::BeginCombo("##host_lobby_kind", kKinds[kind == 1 ? 1 : 0])) {
            for (int k = 0; k < 2; ++k)
                if (ImGui::Selectable(kKinds[k], (kind == 1) == (k == 1)) && np->set_lobby_kind)
                    np->set_lobby_kind(np->user, k);
            ImGui::EndCombo();
        }
        // Read again because the combo may just have changed it; the seat count and the hint then
        // match the new choice in the same frame.
        kind = np->lobby_kind ? np->lobby_kind(np->user) : 0;
        if (kind == 1) {
            ImGui::SameLine();
            ImGui::TextColored(np_muted(t), "P1/P2 on console A, P3/P4 on console B");
        }
        // Written every frame, so a player count picked before types were offered does not
        // survive.
        n.host_max_players = kind == 1 ? 4 : 2;
    }
    // The limit depends on the kind of room. The online limit is fetched as well, only to tell a
    // LAN host when an online room would seat more.
    const int r = launcher_model_netplay_room_max_players(m, n.host_lan);
    const int nmax = std::min(r, 8);
    const int online = launcher_model_netplay_room_max_players(m, 0);
    n.host_max_players = std::min(std::clamp(n.host_max_players, 2, 8), r);
    ImGui::TextColored(np_muted(t), "Max Players");
    // With a limit below 3 the list could hold nothing but 2, so there is nothing to choose.
    const bool disabled = kind_shown || r < 3;
    if (disabled) ImGui::BeginDisabled();
    ImGui::SetNextItemWidth(140);
    char preview[8];
    std::snprintf(preview, sizeof preview, "%d", n.host_max_players);
    if (ImGui::BeginCombo("##host_max_players", preview)) {
        for (int i = 2; i <= nmax; ++i) {
            char label[8];
            std::snprintf(label, sizeof label, "%d", i);
            if (ImGui::Selectable(label, i == n.host_max_players)) {
                n.host_max_players = i;
                if (np->set_max_players) {
                    // The answer carries the rollback setting that goes with the new count: 0
                    // switches it off, a positive value switches it on, and a negative one leaves
                    // rollback_enabled as it was.
                    const int res = np->set_max_players(np->user, i);
                    if (res >= 0) n.rollback_enabled = res != 0;
                }
            }
        }
        ImGui::EndCombo();
    }
    if (disabled) ImGui::EndDisabled();
    // For example, a LAN limit of 2 against an online limit of 8 gives the 2-player note and the
    // advice to host online for up to 8. Otherwise a disabled combo gets the reason why it is
    // disabled.
    if (n.host_lan && !kind_shown && nmax < online) {
        ImGui::SameLine();
        ImGui::TextColored(np_muted(t), "(LAN / Direct IP rooms are %d-player)", nmax);
        ImGui::TextColored(np_muted(t), "Host online for up to %d players.", online);
    } else if (disabled) {
        ImGui::SameLine();
        ImGui::TextColored(np_muted(t), "%s", kind == 1      ? "(set by lobby type)"
                                              : kind_shown ? "(one console seats 2)"
                                                           : "(this game is 2-player)");
    }
    // Shown for online lobbies when both hooks exist. The provider holds the value; the local
    // variable is filled from it each frame and written back only on a click.
    if (!n.host_lan && np->allow_spectators && np->set_allow_spectators) {
        bool allow = np->allow_spectators(np->user) != 0;
        if (ImGui::Checkbox("Allow Spectators", &allow)) np->set_allow_spectators(np->user, allow ? 1 : 0);
        ImGui::SameLine();
        ImGui::TextColored(np_muted(t), "up to %d, on top of the players", 4);
    }
    if (ImGui::BeginTable("##host_lan_conn", 2)) {
        ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 300);
        ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextColored(np_muted(t), "Advertised IP Address");
        ImGui::TableNextColumn();
        ImGui::TextColored(np_muted(t), "Port");
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(-1);
        // With fewer than two addresses there is nothing to pick, so the address is shown as text
        // that can be selected and copied.
        if (n.host_address_count < 2) {
            np_copyable_readonly_input("##host_ip", n.host_ip, sizeof n.host_ip, t);
        } else {
            // Both the closed combo and its entries use this text, so they cannot differ. An
            // address without a label stands alone, without brackets.
            auto label = [](const NetplayHostAddress& a) {
                char b[160];
                if (a.label[0]) std::snprintf(b, sizeof b, "%s (%s)", a.label, a.address);
                else std::snprintf(b, sizeof b, "%s", a.address);
                return std::string(b);
            };
            int cur = 0;
            for (int k = 0; k < n.host_address_count; ++k)
                if (!std::strcmp(n.host_addresses[k].address, n.host_ip)) {
                    cur = k;
                    break;
                }
            if (ImGui::BeginCombo("##host_ip", label(n.host_addresses[cur]).c_str())) {
                for (int k = 0; k < n.host_address_count; ++k)
                    if (ImGui::Selectable(label(n.host_addresses[k]).c_str(), k == cur)) {
                        // The pick becomes the address in use and the remembered preference, and
                        // is saved at once without waiting for Create Lobby.
                        np_copy(n.host_ip, n.host_addresses[k].address);
                        np_copy(n.preferred_ip, n.host_addresses[k].address);
                        np_save_network_settings(m);
                    }
                ImGui::EndCombo();
            }
        }
        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(-1);
        ImGui::InputText("##host_port", n.preferred_port, sizeof n.preferred_port, ImGuiInputTextFlags_CharsDecimal);
        // Saves when the field is left after a change and not on each keystroke, so typing 7790
        // does not store 7, 77 and 779 on the way.
        if (ImGui::IsItemDeactivatedAfterEdit()) np_save_network_settings(m);
        ImGui::EndTable();
    }
    ImGui::TextColored(np_muted(t), "Password (optional)");
    ImGui::SetNextItemWidth(430);
    ImGui::InputText("##host_password", n.host_password, sizeof n.host_password, ImGuiInputTextFlags_Password);
    if (ImGui::Button("Cancel", ImVec2(120, 0))) {
        n.host_modal_open = 0;
        s_host_error[0] = '\0';
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const bool disc_ok = launcher_model_netplay_disc_ok(m) != 0;
    // host_ip can hold one of these two texts instead of an address. They are compared letter by
    // letter, so changing the wording where they are set would let the button through.
    const bool can = port_text_ok(n.preferred_port) && n.host_ip[0] && std::strcmp(n.host_ip, "Unavailable") != 0 &&
                     std::strcmp(n.host_ip, "Detecting...") != 0 && disc_ok;
    if (!can) ImGui::BeginDisabled();
    const bool create = ImGui::Button("Create Lobby", ImVec2(150, 0));
    if (!can) ImGui::EndDisabled();
    // A disabled button does not count as hovered by default. The flag is needed because the
    // tooltip explains the disabled state.
    if (!disc_ok && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", n.netplay_disc_message[0] ? n.netplay_disc_message
                                                          : "Mount the supported .cue dump for netplay.");
    // Runs before the error line, so a failure shows in this same frame. On success the popup is
    // only marked closed, and the EndPopup below is still due.
    if (create && can) create_lobby(m, r);
    if (s_host_error[0]) text_wrapped_coloured(np_error(t), s_host_error);
    ImGui::EndPopup();
}

// A return of 0 from join_queue is success and clears the old status. Any other value shows the
// provider's own message, or a general one when it has none.
void np_automatch_queue(LauncherModel* m, const char* id) {
    if (!launcher_netplay_active(m)) return;
    const VantorLauncherCNetplayCallbacks* np = m->net.netplay;
    if (!np->join_queue) return;
    if (np->join_queue(np->user, id) == 0) {
        m->net.netplay_status[0] = '\0';
        return;
    }
    const char* msg = np->automatch_message ? np->automatch_message(np->user) : nullptr;
    // The message is passed as an argument and not as the format, so a percent sign in it is
    // printed as it stands.
    np_status(m, "%s", msg && *msg ? msg : "Could not join the automatch queue.");
}

// Draws two separate popups in turn. The queue picker follows the automatch_open flag, while Match
// found follows the provider's state and can appear with the picker closed.
void draw_netplay_automatch_modal(LauncherModel* m, const LauncherTheme* t) {
    if (!launcher_netplay_active(m)) return;
    LauncherNetplayView& n = m->net;
    const VantorLauncherCNetplayCallbacks* np = n.netplay;
    if (begin_modal("Automatch", n.automatch_open != 0)) {
        ImGui::PushTextWrapPos(460);
        ImGui::TextUnformatted("Pick a queue. The server owns these settings for the whole match -- both players "
                               "agreed to them by queueing here, so neither side can change them once a pair is "
                               "found.");
        ImGui::PopTextWrapPos();
        // A provider without queue_count is treated like one with no queues and gets the same
        // message.
        const int count = np->queue_count ? np->queue_count(np->user) : 0;
        if (count == 0) ImGui::TextColored(np_error(t), "This server has no automatch queues.");
        for (int i = 0; i < count && np->queue_get; ++i) {
            NetplayQueue q{};
            if (!np->queue_get(np->user, i, &q)) continue;
            // The provider fills these fixed buffers, so the last byte of each is forced to zero
            // before use as a string. Each index is the last position of its array and must follow
            // a change of size.
            q.id[47] = q.title[63] = q.description[127] = q.release[51] = '\0';
            // The button's id comes from its text, so two queues with the same title would clash
            // without the index.
            ImGui::PushID(i);
            if (ImGui::Button(q.title[0] ? q.title : q.id, ImVec2(280, 34))) {
                // The picker closes whether or not joining worked; a failure is told in the status
                // text.
                np_automatch_queue(m, q.id);
                n.automatch_open = 0;
                ImGui::CloseCurrentPopup();
            }
            if (q.description[0]) ImGui::TextColored(np_muted(t), "%s", q.description);
            if (q.release[0]) ImGui::TextColored(np_muted(t), "Release %s", q.release);
            ImGui::PopID();
        }
        if (ImGui::Button("Cancel", ImVec2(120, 0))) {
            n.automatch_open = 0;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    const int state = np->automatch_state ? np->automatch_state(np->user) : 0;
    // In state 2 the player still has to answer, and in state 3 the other side does. In any other
    // state the call with false closes a prompt left over from a match that was cancelled,
    // answered or timed out.
    if (state != 2 && state != 3) {
        n.match_found_shown = 0;
        begin_modal("Match found", false);
        return;
    }
    if (!n.match_found_shown) n.match_found_shown = 1;
    if (!begin_modal("Match found", true)) return;
    NetplayOpponent o{};
    const bool have = np->match_opponent && np->match_opponent(np->user, &o);
    // Done even when the lookup failed or is not offered; the zeroed struct then gives empty
    // texts, and `who` falls back to "the other player".
    o.name[63] = o.handle[63] = o.country[3] = o.queue[63] = '\0';
    const char* who = have && o.name[0] ? o.name : "the other player";
    if (have) {
        np_draw_country_flag(t, o.country);
        np_emoji_text(theme_colour(t->text), o.name[0] ? o.name : "Opponent", 96);
        if (o.handle[0]) {
            ImGui::SameLine();
            ImGui::TextColored(np_muted(t), "@%s", o.handle);
        }
        if (o.queue[0]) ImGui::TextColored(np_muted(t), "Queue: %s", o.queue);
        if (o.latency_ms < 0) ImGui::TextColored(np_muted(t), "Estimated latency: unknown");
        else ImGui::TextColored(np_muted(t), "Estimated latency: ~%d ms", o.latency_ms);
    } else {
        ImGui::TextUnformatted("An opponent is ready.");
    }
    if (state == 3) {
        ImGui::TextColored(np_heading(t), "Waiting for %s to accept...", who);
        ImGui::TextColored(np_muted(t), "If they decline you go back to the front of the queue, not the back.");
    } else {
        // The number is the provider's and turns to the error colour at 5 seconds or less. Nothing
        // is counted or declined here.
        if (have) ImGui::TextColored(o.declines_in_s > 5 ? np_secondary(t) : np_error(t), "Auto-declines in %ds",
                                     o.declines_in_s);
        // The answer only goes to the provider. The prompt changes or closes when automatch_state
        // reports a new state.
        if (ImGui::Button("Accept", ImVec2(140, 34)) && np->answer_match) np->answer_match(np->user, 1);
        ImGui::SameLine();
        if (ImGui::Button("Decline", ImVec2(140, 34)) && np->answer_match) np->answer_match(np->user, 0);
        ImGui::TextColored(np_muted(t), "Declining or letting this lapse puts you on a short queue cooldown.");
    }
    ImGui::EndPopup();
}

// A signed-in player's name is saved to the account and a guest's to the local settings. Both use
// the one edit field, and `st` picks the path: 1 is waiting for the browser, 2 is signed in, 3 is
// a failed attempt.
void draw_netplay_player_modal(LauncherModel* m, const LauncherTheme* t) {
    if (!launcher_netplay_active(m)) return;
    LauncherNetplayView& n = m->net;
    const VantorLauncherCNetplayCallbacks* np = n.netplay;
    if (!begin_modal("Player Name", n.player_modal_open != 0)) return;
    // Without the hooks or the offer `st` stays 0, so the sign-in part is left out and saving
    // takes the guest path.
    const bool sign_in = np->sign_in_state && np->sign_in_offered && np->sign_in_offered(np->user);
    const int st = sign_in ? np->sign_in_state(np->user) : 0;
    const char* label = "Player name";
    if (sign_in) {
        if (st == 2) {
            ImGui::TextColored(np_muted(t), "Signed in as");
            const char* nm = np->signed_in_name ? np->signed_in_name(np->user) : nullptr;
            np_emoji_text(np_good(t), nm && *nm ? nm : "Signed in", 128);
            const char* h = np->account_handle ? np->account_handle(np->user) : nullptr;
            if (h && *h) {
                ImGui::SameLine();
                ImGui::TextColored(np_muted(t), "@%s", h);
            }
            if (ImGui::Button("Sign out", ImVec2(120, 0))) {
                if (np->sign_out) np->sign_out(np->user);
                n.player_name_error[0] = '\0';
            }
            label = "Display name (other players see this)";
        } else if (st == 1) {
            ImGui::TextColored(np_heading(t), "Waiting for Discord\xE2\x80\xA6");
            text_wrapped_coloured(np_muted(t), "Finish signing in on the page that opened in your browser, then come "
                                               "back here.", 360);
        } else {
            text_wrapped_coloured(np_muted(t), "Sign in with Discord so your name is yours across sessions. Optional "
                                               "\xE2\x80\x94 you can play as a guest.", 360);
            if (ImGui::Button("Sign in with Discord", ImVec2(200, 0))) {
                // A nonzero return means the sign-in did not start. That text goes to the line
                // under the name field, while an attempt that fails later shows through state 3
                // below.
                if (np->start_sign_in && np->start_sign_in(np->user) != 0) {
                    const char* e = np->sign_in_error ? np->sign_in_error(np->user) : nullptr;
                    np_copy(n.player_name_error, e && *e ? e : "Could not start the sign-in.");
                } else {
                    n.player_name_error[0] = '\0';
                }
            }
            const char* e = np->sign_in_error ? np->sign_in_error(np->user) : nullptr;
            if (st == 3 && e && *e) text_wrapped_coloured(np_error(t), e, 360);
        }
        ImGui::Separator();
    }
    ImGui::TextColored(np_muted(t), "%s", label);
    ImGui::SetNextItemWidth(320);
    // With this flag the return value tells of the Enter key and not of a change, so edits are
    // noticed through IsItemEdited.
    const bool enter = ImGui::InputText("##player_name", n.name_edit, sizeof n.name_edit,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::IsItemEdited()) n.player_name_error[0] = '\0';
    else if (n.player_name_error[0]) text_wrapped_coloured(np_error(t), n.player_name_error, 320);
    bool close = false;
    if (ImGui::Button("Cancel", ImVec2(120, 0))) {
        // With a usable name, Cancel puts that name back in the field and closes. Without one the
        // netplay view cannot go on, so it switches to view 0 and clears player_name_asked.
        const char* eff = np_effective_name(m);
        if (eff[0]) {
            np_copy(n.name_edit, eff);
            close = true;
        } else {
            n.name_edit[0] = '\0';
            n.player_name_error[0] = '\0';
            n.player_modal_open = 0;
            n.player_name_asked = 0;
            ImGui::CloseCurrentPopup();
            launcher_model_set_view(m, 0);
            // This path leaves the function early, so it has to balance the begun popup itself.
            ImGui::EndPopup();
            return;
        }
    }
    ImGui::SameLine();
    const bool empty = !n.name_edit[0];
    if (empty) ImGui::BeginDisabled();
    // Disabling the button does not stop Enter in the text field, so an empty name is tested for
    // separately.
    const bool save = ImGui::Button("Save", ImVec2(120, 0)) || (enter && !empty);
    if (empty) ImGui::EndDisabled();
    if (save && !empty) {
        // Asked on both paths before anything is stored; a refusal keeps the dialog open with the
        // text still in place.
        if (np->name_rejected && np->name_rejected(np->user, n.name_edit)) {
            np_copy(n.player_name_error, "That name can't be used. Please pick another one.");
        } else if (st == 2) {
            // Nonzero means the account refused the name, and nothing else changes. If accepted,
            // or if there is no such hook, the session name follows; the guest name in the
            // settings is left alone.
            if (np->set_account_name && np->set_account_name(np->user, n.name_edit) != 0) {
                np_copy(n.player_name_error, "That name can't be used. Please pick another one.");
            } else {
                if (np->set_player_name) np->set_player_name(np->user, n.name_edit);
                close = true;
            }
        } else {
            // The old default must be built before the settings take the new name. With "Ann"
            // changed to "Bob", a lobby called "Ann's Lobby" or left empty becomes "Bob's Lobby",
            // while "Friday games" is kept.
            char old_default[96];
            std::snprintf(old_default, sizeof old_default, "%s's Lobby", m->settings.netplay_name);
            const bool custom = n.host_lobby_name[0] && std::strcmp(n.host_lobby_name, old_default) != 0;
            np_copy(m->settings.netplay_name, n.name_edit);
            if (!custom) std::snprintf(n.host_lobby_name, sizeof n.host_lobby_name, "%s's Lobby", np_effective_name(m));
            if (np->set_player_name) np->set_player_name(np->user, m->settings.netplay_name);
            close = true;
        }
    }
    if (close) {
        n.player_modal_open = 0;
        n.player_name_error[0] = '\0';
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// np_player_menu fills the report fields and sets the flag. Only the message id, the reason code
// and the note are sent; the name is just for display.
void draw_netplay_report_modal(LauncherModel* m, const LauncherTheme* t) {
    if (!launcher_netplay_active(m)) return;
    LauncherNetplayView& n = m->net;
    const VantorLauncherCNetplayCallbacks* np = n.netplay;
    if (!begin_modal("Report Message", n.report_open != 0, 520)) return;
    ImGui::TextColored(np_muted(t), "Reporting a message from");
    np_emoji_text(theme_colour(t->text), n.report_name, 96);
    // Keeps the stored index inside kReasons before it is used for the label here and for the code
    // below.
    if (n.report_reason < 0 || n.report_reason > 6) n.report_reason = 0;
    ImGui::TextColored(np_muted(t), "Reason");
    ImGui::SetNextItemWidth(260);
    if (ImGui::BeginCombo("##report_reason", kReasons[n.report_reason].label)) {
        for (int i = 0; i < 7; ++i)
            if (ImGui::Selectable(kReasons[i].label, i == n.report_reason)) n.report_reason = i;
        ImGui::EndCombo();
    }
    ImGui::TextColored(np_muted(t), "Anything to add (optional)");
    ImGui::SetNextItemWidth(460);
    ImGui::InputTextWithHint("##report_note", "What happened, in a sentence", n.report_note, sizeof n.report_note);
    text_wrapped_coloured(np_muted(t), "The server already has the message and records its own copy, along with a "
                                       "little of the conversation around it. Nothing is sent from here except the "
                                       "reason and your note.", ImGui::GetCursorPosX() + 460);
    if (n.report_error[0]) text_wrapped_coloured(np_error(t), n.report_error);
    if (ImGui::Button("Cancel", ImVec2(120, 0))) {
        n.report_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const bool can = np->send_report && n.report_message_id[0];
    if (!can) ImGui::BeginDisabled();
    if (ImGui::Button("Send Report", ImVec2(150, 0)) && can) {
        // The hook takes a list of ids with its length, and this dialog sends exactly one. On
        // failure the dialog stays open with the reason and note kept.
        const char* ids[1] = {n.report_message_id};
        if (np->send_report(np->user, ids, 1, kReasons[n.report_reason].code, n.report_note) != 0) {
            np_copy(n.report_error, "Could not send the report. Are you still connected?");
        } else {
            n.report_open = 0;
            ImGui::CloseCurrentPopup();
            np_status(m, "%s", "Report sent to the moderation queue.");
        }
    }
    if (!can) ImGui::EndDisabled();
    ImGui::EndPopup();
}

// Asks for the password of the lobby at selected_lobby. A failed attempt leaves the dialog open
// with its reason, so the player can correct the password and try again.
void draw_netplay_join_password_modal(LauncherModel* m, const LauncherTheme* t) {
    if (!launcher_netplay_active(m)) return;
    LauncherNetplayView& n = m->net;
    const VantorLauncherCNetplayCallbacks* np = n.netplay;
    if (!n.join_password_open) s_join_status[0] = '\0';
    if (!begin_modal("Join Lobby", n.join_password_open != 0)) return;
    ImGui::TextUnformatted("Password");
    ImGui::SetNextItemWidth(320);
    const bool enter = ImGui::InputText("##join_password", n.join_password, sizeof n.join_password,
                                        ImGuiInputTextFlags_Password | ImGuiInputTextFlags_EnterReturnsTrue);
    if (s_join_status[0]) ImGui::TextColored(np_error(t), "%s", s_join_status);
    if (ImGui::Button("Cancel", ImVec2(120, 0))) {
        n.join_password_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // Enter in the field works like the button. The row is fetched at this moment, so the id
    // joined is the one the provider now has at that index.
    if ((ImGui::Button("Join", ImVec2(120, 0)) || enter) && np->join_lobby && np->lobby_get) {
        NetplayLobbyRow row{};
        char bind[32];
        if (!np->lobby_get(np->user, n.selected_lobby, &row)) {
            np_copy(s_join_status, "Could not join lobby.");
        } else if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
            np_copy(s_join_status, "No free UDP port near 7778. Try again.");
        } else {
            row.id[sizeof row.id - 1] = '\0';
            const int r = np->join_lobby(np->user, row.id, n.join_password, bind);
            if (r == 0) {
                // The id tells the kind of room: "lan:host:7777" makes a LAN room with the address
                // "host:7777", and an id without the prefix leaves the address empty.
                n.lan_room = std::strncmp(row.id, "lan:", 4) == 0;
                np_copy(n.lan_room_address, n.lan_room ? row.id + 4 : "");
                // A row that gives no useful count (1 or less) falls back to the model's limit for
                // this kind of room, which is why lan_room has to be set first.
                n.room_max_players =
                    row.max_players > 1 ? row.max_players : launcher_model_netplay_room_max_players(m, n.lan_room);
                n.join_password_open = 0;
                ImGui::CloseCurrentPopup();
            } else {
                // -2 and -3 have their own texts, and every other failure shares the general one.
                np_copy(s_join_status, r == -2   ? "Incorrect password."
                                       : r == -3 ? "No LAN/Direct IP lobby at that address."
                                                 : "Could not join lobby.");
            }
        }
    }
    ImGui::EndPopup();
}

// Needs only the model and not active netplay, so the list can be managed at other times too.
// Entries are read from the moderation store every frame, and no copy is kept here.
void draw_moderation_list_modal(LauncherModel* m, const LauncherTheme* t) {
    if (!m) return;
    LauncherNetplayView& n = m->net;
    if (!begin_modal("Ignored & Blocked", n.moderation_list_open != 0, 520)) return;
    const int count = vantor_moderation_count();
    if (count == 0) {
        ImGui::TextUnformatted("Nobody is ignored or blocked.");
        ImGui::TextColored(np_muted(t), "Right-click a player's name to add one.");
    } else {
        ImGui::TextUnformatted("Names are only labels -- the list follows the account, so renaming does not escape it.");
        if (ImGui::BeginTable("##mod_list", 3)) {
            ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("State", ImGuiTableColumnFlags_WidthFixed, 90);
            ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90);
            ImGui::TableHeadersRow();
            for (int i = 0; i < count; ++i) {
                char id[40], name[64];
                int level = 0;
                if (!vantor_moderation_get(i, id, sizeof id, name, sizeof name, &level)) continue;
                ImGui::PushID(i);
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                np_emoji_text(theme_colour(t->text), name[0] ? name : "(unknown)", 96);
                ImGui::TableNextColumn();
                ImGui::TextColored(level == 2 ? np_error(t) : np_muted(t), "%s", level == 2 ? "Blocked" : "Ignored");
                ImGui::TableNextColumn();
                const bool remove = ImGui::Button("Remove", ImVec2(84, 0));
                ImGui::PopID();
                if (remove) {
                    // Level 0 takes the entry off the list. The count and indices read before may
                    // no longer fit, so the loop stops and the next frame draws the new list.
                    // PopID has already run, so leaving here keeps the id stack even.
                    vantor_moderation_set(id, nullptr, 0);
                    break;
                }
            }
            ImGui::EndTable();
        }
    }
    if (ImGui::Button("Close", ImVec2(120, 0))) {
        n.moderation_list_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Call it directly after drawing the name it belongs to, because ImGui ties the right click to the
// last item. The popup's id is the same text for each player, so rows need their own PushID scope.
void np_player_menu(LauncherModel* m, const LauncherTheme* t, const char* account, const char* name,
                    const char* message_id) {
    if (!m || m->net.browse_mode != 2) return;
    if (!ImGui::BeginPopupContextItem("##player_menu")) return;
    LauncherNetplayView& n = m->net;
    const char* shown = name && *name ? name : "Player";
    np_emoji_text(np_muted(t), shown, 96);
    ImGui::Separator();
    // Levels are stored by account, so a player without one gets an explanation in place of the
    // menu.
    if (!account || !*account) {
        ImGui::TextColored(np_muted(t), "Signed-out players cannot be ignored:");
        ImGui::TextColored(np_muted(t), "there is no account to remember.");
        ImGui::EndPopup();
        return;
    }
    const int level = vantor_moderation_level(account);
    // Ticked at level 1 and also at level 2, since a block includes ignoring, but then greyed out.
    // Clicking switches between 0 and 1.
    if (ImGui::MenuItem("Ignore Player", nullptr, level != 0, level != 2))
        vantor_moderation_set(account, name, level != 0 ? 0 : 1);
    hover_text(level == 2 ? "Already blocked, which includes this" : "Hide their chat. They can still be in your lobby.");
    // Blocking an ignored player goes from 1 to 2, but unblocking goes to 0 and does not bring the
    // ignore back.
    if (ImGui::MenuItem("Block Player", nullptr, level == 2)) vantor_moderation_set(account, name, level == 2 ? 0 : 2);
    hover_text("Hide their chat, hide them from the lists, and ask the matchmaker not to pair you.");
    const VantorLauncherCNetplayCallbacks* np = n.netplay;
    if (message_id && *message_id && n.netplay_offered && np && np->send_report) {
        ImGui::Separator();
        if (ImGui::MenuItem("Report Message...")) {
            // Keeps at most 39 characters of the id. All report fields are set afresh, so a note
            // or error from an earlier report does not carry over.
            std::snprintf(n.report_message_id, sizeof n.report_message_id, "%.39s", message_id);
            np_copy(n.report_name, shown);
            n.report_note[0] = '\0';
            n.report_reason = 0;
            n.report_error[0] = '\0';
            // Only the flag is set, as a popup opened from here would belong to this menu's id
            // scope. The report dialog opens itself when it is next drawn.
            n.report_open = 1;
        }
        hover_text("Send this line to the server's moderation queue. The server records what IT relayed, not text "
                   "from here.");
    }
    ImGui::Separator();
    if (ImGui::MenuItem("Moderation list...")) n.moderation_list_open = 1;
    ImGui::EndPopup();
}

// Draws the flag and stays on the same line, ready for the name that follows. A code that does not
// start with two ASCII letters draws nothing and leaves the layout alone.
void np_draw_country_flag(const LauncherTheme* t, const char* code) {
    if (!code) return;
    auto up = [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); };
    // The second character is read only if the first is not the terminator, so an empty code is
    // not read past its end.
    const char a = up(code[0]), b = a ? up(code[1]) : 0;
    if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z') return;
    const char* backend = vantor_emoji_backend_available() ? vantor_emoji_backend_name() : nullptr;
    // Backends other than "directwrite" are taken to draw any flag. With that one, or with none,
    // the pair must be in the flag set, or the letters appear as text such as [DE].
    if ((backend && std::strcmp(backend, "directwrite") != 0) || vantor_emoji_flags_has(a, b)) {
        // A flag is two regional indicator letters in UTF-8, which differ only in the last byte: A
        // is 0xA6, so "DE" gives 0xA9 and 0xAA. Z reaches 0xBF, the highest continuation byte, so
        // no carry is needed.
        const unsigned char flag[9] = {0xF0, 0x9F, 0x87, static_cast<unsigned char>(0xA6 + (a - 'A')),
                                       0xF0, 0x9F, 0x87, static_cast<unsigned char>(0xA6 + (b - 'A')), 0};
        np_emoji_text(theme_colour(t->text), reinterpret_cast<const char*>(flag), 32);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%c%c", a, b);
    } else {
        ImGui::TextColored(np_muted(t), "[%c%c]", a, b);
    }
    ImGui::SameLine(0, 6);
}

// InputText wants a writable buffer even when read-only, so the text is copied for each call. A
// null text shows as empty.
void np_copyable_readonly_input(const char* id, const char* text, size_t capacity, const LauncherTheme* t,
                                float width) {
    ImVec4 bg = theme_colour(t->surface);
    // One darker shade serves the normal, hovered and active states, so the field does not react
    // like one that can be edited.
    bg.x *= 0.65f, bg.y *= 0.65f, bg.z *= 0.65f;
    ImGui::PushStyleColor(ImGuiCol_Text, np_muted(t));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, bg);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, bg);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, bg);
    std::string copy(text ? text : "");
    // `capacity` counts the terminator: with 64, a longer text is cut to 63 characters. Zero means
    // no cut.
    if (capacity && copy.size() >= capacity) copy.resize(capacity - 1);
    std::vector<char> buf(copy.begin(), copy.end());
    buf.push_back('\0');
    // A negative width keeps whatever the caller set with SetNextItemWidth, as the host dialog
    // does to fill its table cell.
    if (width >= 0) ImGui::SetNextItemWidth(width);
    ImGui::InputText(id, buf.data(), buf.size(), ImGuiInputTextFlags_ReadOnly);
    // Must equal the number of colours pushed above.
    ImGui::PopStyleColor(4);
}

int launcher_netplay_port_text_ok(const char* text) { return port_text_ok(text) ? 1 : 0; }

// The two message buffers are local to this file, so their state records are built here, and a new
// static that has to be kept belongs in this table. The table is static, so the returned pointer
// stays valid; `count` must not be null.
const PsxStateRecord* launcher_netplay_dialogs_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("launcher_netplay_dialogs.host_error", s_host_error, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_netplay_dialogs.join_status", s_join_status, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

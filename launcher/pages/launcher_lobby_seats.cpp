// The lobby's seat rows: one seat per row with its drag handle, flag, name, status, latency and
// kick button; the drag-and-drop rules that move players, move oneself or ask for a swap; the
// second player's memory-card switch; and the seat-swap state lines and request popup.
#include <imgui.h>
#include "launcher/pages/pages_state.h"

#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_netplay_model.h"
#include "launcher/pages/launcher_lobby.h"
#include "launcher/pages/launcher_netplay_pages.h"
#include "launcher/pages/launcher_netplay_ui.h"

namespace {

// Redraws the seat rows and swap prompts every frame from the views it is handed, and turns mouse
// input into calls through the netplay callback table. A drag carries just a seat number; drop
// looks that seat up again and picks between a direct move by the host, a swap question and a
// request for a free seat. Refusals are reported through np_status. Optional callbacks are tested
// before use, and they also decide what can be dragged or clicked. The value kept here between
// frames is this deadline on ImGui's clock: "Keep my seat" sets it and later frames compare
// against it, with 0.0 meaning no quiet period.
double s_swap_decline_until = 0.0;

// ImGui pairs a drag source with a target by this text. The rows of both tables share it, so a row
// from one table can be dropped on the other.
const char* kPayload = "NETPLAY_MEMBER_SLOT";
constexpr const char* kHostSpectateRefused = "This room cannot run the match with the host in the spectator table.";

// A missing profile or a profile without an id counts as not PSX, so neither pointer reaches
// strcmp as null.
bool is_psx(const LauncherModel* m) { return m->profile && m->profile->id && !std::strcmp(m->profile->id, "psx"); }

// Seat numbers run through all the views, while each view indexes its members from 0. With a view
// that starts at seat 2 and holds 4 rows, seat 3 is its row 1. The matching view is handed back
// through owner so that the caller can tell players from spectators; owner stays untouched when
// null is returned.
const LobbyMember* member_at(const LobbySeatView* views, int count, int seat, const LobbySeatView** owner) {
    for (int v = 0; v < count; ++v) {
        const LobbySeatView& view = views[v];
        const int row = seat - view.first_seat;
        if (row >= 0 && row < view.count) {
            *owner = &view;
            return &view.members[row];
        }
    }
    return nullptr;
}

// The callback takes seat numbers that span the tables, but the message names the target as the
// row shows it: prefix plus row + 1. A nonzero result means the move failed; success says nothing
// here.
void move_or_report(LauncherModel* m, const VantorLauncherCNetplayCallbacks* np, const LobbyMember& dragged, int from,
                    int to, const LobbySeatView& here, int row) {
    if (np->move_member(np->user, from, to) != 0)
        np_status(m, "Could not move %s to %s%d.", dragged.name, here.prefix, row + 1);
}

// Rule 2.4: the own row dropped on another seat: a swap with its occupant, or a free seat asked.
void ask_for_seat(LauncherModel* m, const VantorLauncherCNetplayCallbacks* np, const LobbySeatView& here, int row,
                  bool occupied, int seat) {
    // An occupied target needs its occupant's consent, so this path never falls through to
    // request_seat, even when ask_swap is missing.
    if (occupied) {
        if (!np->ask_swap) np_status(m, "%s%d is taken.", here.prefix, row + 1);
        else if (np->ask_swap(np->user, seat) != 0) np_status(m, "Could not ask %s to swap seats.", here.members[row].name);
        return;
    }
    // A missing callback and a nonzero result give the same message. The short circuit keeps the
    // null slot from being called.
    if (!np->request_seat || np->request_seat(np->user, seat) != 0)
        np_status(m, "Could not move to %s%d (seat refused by the host).", here.prefix, row + 1);
}

// Decides what a dropped row means. The order of the tests matters: other people's rows are
// settled first, then the host crossing into or out of the spectator table, then a spectator
// dropping on the host, and what remains is an ordinary request for a seat.
void drop(LauncherModel* m, const VantorLauncherCNetplayCallbacks* np, const LobbySeatView& here, int row, int from,
          const LobbySeatView* views, int view_count, bool host) {
    const int to = here.first_seat + row;
    const LobbySeatView* owner = nullptr;
    const LobbyMember* dragged = member_at(views, view_count, from, &owner);
    // The payload may name a seat that no current view covers; such a drop is ignored.
    if (!dragged) return;
    const bool occupied = here.occupied[row];
    if (!dragged->self) {
        // Somebody else's row moves only at the host's hand and without asking its occupant. For
        // anyone else the drop ends here without a message.
        if (host && from != to && np->move_member) move_or_report(m, np, *dragged, from, to, here, row);
        return;
    }
    // Without the callback the host is taken to be unable to spectate.
    const bool host_can_spectate = np->host_can_spectate && np->host_can_spectate(np->user);
    // Reached when the host drags their own row and either end of the drag lies in the spectator
    // table. Between two player seats the host gets no shortcut and goes through ask_for_seat
    // below like everybody else.
    if (host && (owner->spectator || here.spectator)) {
        if (host_can_spectate) {
            if (from == to) return;
            // A host who may spectate moves straight to the seat when move_member exists, even if
            // it is occupied; asking is the fallback.
            if (np->move_member) return move_or_report(m, np, *dragged, from, to, here, row);
            return ask_for_seat(m, np, here, row, occupied, to);
        }
        if (from == to) return;
        // Only the way into the spectator table is refused. A host who already sits there can
        // still ask for a player seat.
        if (here.spectator) return np_status(m, "%s", kHostSpectateRefused);
        return ask_for_seat(m, np, here, row, occupied, to);
    }
    // A swap moves both sides: a spectator taking the host's player seat would put the host in the
    // spectator table, so it is refused before the host is asked.
    if (!host && owner->spectator && occupied && here.members[row].host && !host_can_spectate)
        return np_status(m, "%s", kHostSpectateRefused);
    if (from == to) return;
    ask_for_seat(m, np, here, row, occupied, to);
}

// Draws on the rectangle of the last ImGui item, so it has to follow the handle's button with no
// item in between. It adds no item itself, which leaves the button current for the hover and drag
// tests after it.
void draw_handle(const LauncherTheme* t, bool draggable) {
    const ImVec2 p = ImGui::GetItemRectMin(), q = ImGui::GetItemRectMax();
    const ImVec2 c((p.x + q.x) / 2, (p.y + q.y) / 2);
    const ImU32 col = ImGui::GetColorU32(theme_colour(draggable ? t->text_muted : t->border));
    for (int i = -1; i <= 1; ++i)
        ImGui::GetWindowDrawList()->AddLine(ImVec2(c.x - 7, c.y + i * 4.0f), ImVec2(c.x + 7, c.y + i * 4.0f), col, 1.5f);
}

// Shows whether the guest's card counts for the match and lets the right person change that. Two
// consents are involved, the guest's offer and the host's permission, and the box is filled only
// when both hold and a card exists.
void memcard_switch(LauncherModel* m, const LauncherTheme* t, const VantorLauncherCNetplayCallbacks* np,
                    const LobbyMember& mem, bool host, float line_h) {
    // Permission is assumed when the callback is absent.
    const bool allowed = !np->guest_cards_allowed || np->guest_cards_allowed(np->user);
    const bool has = mem.card_capable && mem.has_card;
    const bool in = has && allowed && mem.card_offered;
    // The card's owner may click whenever they have a card, even while the host forbids guest
    // cards. The host may click to lift the ban, or to impose it while a card is on offer, but
    // cannot make the offer for the guest.
    const bool clickable = (mem.self && has) || (host && (!allowed || (has && mem.card_offered)));
    ImGui::SameLine(0, 10);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("##memcard", ImVec2(26, 18));
    const bool hovered = ImGui::IsItemHovered();
    if (ImGui::IsItemClicked() && clickable) {
        // The own row is tested first, so a host sitting in this seat changes their own offer and
        // not the room's permission.
        if (mem.self) np->set_local_memcard(np->user, lobby_local_card(m), mem.card_offered ? 0 : 1);
        else if (host && np->set_guest_cards_allowed) np->set_guest_cards_allowed(np->user, in ? 0 : 1);
    }
    if (hovered && clickable) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 a(at.x + 7, at.y + (18 - line_h) / 2 + 1), b(at.x + 19, at.y + 17);
    const ImU32 col = ImGui::GetColorU32(theme_colour(in ? t->accent : t->text_muted));
    if (in) dl->AddRectFilled(a, b, col, 2);
    else dl->AddRect(a, b, col, 2);
    if (!hovered) return;
    char tip[512];
    // From here on the text depends on what blocks the card: nothing, the guest's side, or the
    // host's ban. In the second case a member with a card has simply not offered it, since an
    // offered one would have made in true.
    if (in) {
        std::snprintf(tip, sizeof tip, "P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for "
                      "everyone this match. The host's slot-2 card is not used.%s", mem.name,
                      clickable ? "\nClick to turn it off." : "");
    } else if (allowed) {
        if (!mem.card_capable)
            std::snprintf(tip, sizeof tip, "%s's launcher cannot bring a memory card (older build).", mem.name);
        else if (mem.has_card && mem.self)
            std::snprintf(tip, sizeof tip, "Bring your memory card: your slot-1 card becomes slot 2 for\neveryone this "
                          "match (needed for games like Shardbound where each\nplayer duels from their own card). "
                          "Click to turn it on.");
        else if (mem.has_card)
            std::snprintf(tip, sizeof tip, "%s has a memory card but has not offered it. Only %s can turn\nthat on.",
                          mem.name, mem.name);
        else if (mem.self)
            std::snprintf(tip, sizeof tip, "No memory card enabled in your slot 1. Enable one on the\ndashboard to bring "
                          "it to the match.");
        else
            std::snprintf(tip, sizeof tip, "%s has no slot-1 memory card to bring.", mem.name);
    } else if (mem.card_capable) {
        std::snprintf(tip, sizeof tip, "Guest memory cards are turned off by the host \xE2\x80\x94 the match uses the\n"
                      "host's slot choices only.%s", host ? "\nClick to allow P2's card." : "");
    } else {
        std::snprintf(tip, sizeof tip, "%s's launcher cannot bring a memory card (older build).", mem.name);
    }
    ImGui::SetTooltip("%s", tip);
}

}  // namespace

// Fills one row of a table that the caller has already begun, with six columns in fixed order. The
// view arrays are read at row, so row must lie below view.count.
void draw_lobby_seat_row(LauncherModel* m, const LauncherTheme* t, const VantorLauncherCNetplayCallbacks* np,
                         const LobbySeatView& view, int row, const LobbySeatView* views, int view_count, bool host,
                         float line_h) {
    const int seat = view.first_seat + row;
    const bool occupied = view.occupied[row];
    const LobbyMember& mem = view.members[row];
    // The widget names below repeat in every row; the seat number keeps their ImGui ids apart,
    // across both tables too.
    ImGui::PushID(seat);
    ImGui::TableNextRow(0, 42);
    ImGui::TableNextColumn();
    const float top = ImGui::GetCursorPosY();
    const float text_y = top + (42 - line_h) / 2;
    // This invisible-looking item spans the whole row so that a drop works anywhere on it. The
    // overlap flag lets the handle and buttons drawn later on top still receive the mouse.
    ImGui::Selectable("##drop", false, ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap,
                      ImVec2(0, 42));
    // Attaches to the item just submitted, so it must come directly after the Selectable.
    if (ImGui::BeginDragDropTarget()) {
        // The size test guards the copy of 4 bytes into from.
        if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(kPayload); p && p->DataSize == 4) {
            int from = 0;
            std::memcpy(&from, p->Data, 4);
            drop(m, np, view, row, from, views, view_count, host);
        }
        ImGui::EndDragDropTarget();
    }
    // The Selectable moved the cursor down; putting it back lays the handle over the same row.
    ImGui::SetCursorPosY(top);
    ImGui::InvisibleButton("##member_drag_handle", ImVec2(30, 42));
    // The own row can be dragged if any route to another seat exists. Other rows need the host and
    // move_member, matching what drop would carry out.
    const bool draggable = occupied && (mem.self ? ((host && np->move_member) || np->request_seat || np->ask_swap)
                                                 : (host && np->move_member));
    draw_handle(t, draggable);
    if (draggable && ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (draggable && ImGui::BeginDragDropSource()) {
        // ImGui copies the payload bytes, so passing the address of a local is enough.
        ImGui::SetDragDropPayload(kPayload, &seat, 4);
        ImGui::Text("%s%d  %s", view.prefix, row + 1, mem.name);
        ImGui::TextColored(np_good(t), "%s", mem.host ? "Host" : view.spectator ? "Watching" : "Connected");
        ImGui::EndDragDropSource();
    }
    ImGui::TableNextColumn();
    ImGui::SetCursorPosY(text_y);
    ImGui::Text("%s%d", view.prefix, row + 1);
    ImGui::TableNextColumn();
    ImGui::SetCursorPosY(text_y);
    if (occupied) {
        np_draw_country_flag(t, mem.country);
        ImGui::TextUnformatted(mem.name);
        if (!mem.self) np_player_menu(m, t, mem.account, mem.name, nullptr);
        // Seat 1 is the second player, as seats count from 0.
        if (!view.spectator && seat == 1 && is_psx(m) && np->set_local_memcard) memcard_switch(m, t, np, mem, host, line_h);
    } else {
        ImGui::TextColored(np_muted(t), "%s", view.spectator ? "Open seat" : "Open slot");
    }
    ImGui::TableNextColumn();
    ImGui::SetCursorPosY(text_y);
    if (!occupied) {
        ImGui::TextColored(np_muted(t), "Waiting");
    } else {
        // The first match wins: the host's label hides any readiness state, and missing mods are
        // named before missing files. Readiness decides the text only when no file report exists
        // or nothing is lacking.
        if (mem.host) ImGui::TextColored(np_good(t), "Host");
        else if (view.spectator) ImGui::TextColored(np_muted(t), "Watching");
        else if (!mem.files_reported) ImGui::TextColored(mem.ready ? np_good(t) : np_error(t), mem.ready ? "Connected" : "Not ready");
        else if (mem.mods_needed > 0) ImGui::TextColored(np_error(t), "Needs mods");
        else if (mem.files_needed > 0) ImGui::TextColored(np_error(t), "Needs files");
        else ImGui::TextColored(mem.ready ? np_good(t) : np_error(t), mem.ready ? "Connected" : "Not ready");
        // Refers to whichever status text was just drawn, so no other item may come between.
        if (ImGui::IsItemHovered()) {
            // Keeps the "has not selected" tip off members whose file report already shows
            // something lacking.
            const bool pending = mem.files_reported && (mem.mods_needed > 0 || mem.files_needed > 0);
            if (view.spectator) ImGui::SetTooltip("Runs the match in sync. Its controllers do not reach the game.");
            else if (!mem.host && !mem.ready && !pending) ImGui::SetTooltip("Has not selected their copy of the game yet.");
            else if (mem.files_reported && mem.mods_needed <= 0 && mem.files_needed > 0)
                ImGui::SetTooltip("Has to select: %s", lobby_files_labels(m, mem.files).c_str());
            else if (mem.bios_known)
                ImGui::SetTooltip("BIOS: %s%s", mem.uses_openbios ? "OpenBIOS" : "SCPH-1001",
                                  mem.has_scph ? "" : " (no SCPH dump)");
        }
    }
    ImGui::TableNextColumn();
    ImGui::SetCursorPosY(text_y);
    // A negative latency means there is no figure; it shows a dash, as do empty seats and the own
    // row.
    if (occupied && !mem.self && mem.latency_ms >= 0) ImGui::Text("%d ms", mem.latency_ms);
    else ImGui::TextColored(np_muted(t), "\xE2\x80\x94");
    ImGui::TableNextColumn();
    ImGui::SetCursorPosY(top + 4);
    // Centres the 34-wide button in a width of 56, which gives 11 pixels on the left.
    const float kick_x = ImGui::GetCursorPosX() + (56 - 34) / 2.0f;
    ImGui::SetCursorPosX(kick_x);
    const char* boot = "\xF0\x9F\xA5\xBE";
    char boot_shown[16];
    emoji_display(boot, boot_shown, sizeof boot_shown);
    if (host && occupied && !mem.host && np->kick_member) {
        if (ImGui::Button(boot_shown, ImVec2(34, 34))) np->kick_member(np->user, seat);
        hover_text("Kick player");
    } else {
        ImGui::BeginDisabled();
        ImGui::Button(boot_shown, ImVec2(34, 34));
        ImGui::EndDisabled();
        hover_text(!host                          ? "Only the host can kick"
                   : occupied && mem.host         ? "Cannot kick the host"
                   : occupied                     ? "Kick unavailable"
                   : view.spectator               ? "Open seat"
                                                  : "Open slot");
    }
    ImGui::PopID();
}

// Has to run every frame, since it both polls the callbacks and draws the modal popup. It handles
// the outgoing request first, then the incoming one.
void draw_lobby_swap_state(LauncherModel*, const LauncherTheme* t, const VantorLauncherCNetplayCallbacks* np,
                           bool host, bool has_spectators, int spectator_base) {
    // Without the callback the status is 0, which shows nothing. A 1 is still waiting, a -1 stays
    // on screen until OK clears it, and a 2 is cleared at once without a message.
    const int status = np->swap_status ? np->swap_status(np->user) : 0;
    if (status == 1) {
        ImGui::TextColored(np_muted(t), "Waiting for the other player to accept the seat swap\xE2\x80\xA6");
    } else if (status == -1) {
        ImGui::TextColored(np_error(t), "That player kept their seat.");
        ImGui::SameLine();
        if (ImGui::SmallButton("OK##swapres") && np->clear_swap) np->clear_swap(np->user);
    } else if (status == 2 && np->clear_swap) {
        np->clear_swap(np->user);
    }
    const double now = ImGui::GetTime();
    // Adding 1 after truncation rounds up: 29.4 seconds left reads 30, and the last fraction of a
    // second reads 1, not 0.
    if (now < s_swap_decline_until)
        ImGui::Text("Declining seat requests for another %d s.", static_cast<int>(s_swap_decline_until - now) + 1);
    if (host && (np->move_member || np->kick_member))
        ImGui::TextColored(np_muted(t), "%s", has_spectators ? "Drag a row to move a player; drag between the tables to "
                                                               "move somebody in or out of play."
                                                             : "Drag a row to move a player to another seat.");
    char name[64] = "";
    int seat = -1;
    const bool incoming = np->swap_request && np->swap_request(np->user, name, sizeof name, &seat);
    // Ends the text even if the callback filled the whole buffer.
    name[63] = '\0';
    const char* title = "Swap seats?";
    // During the quiet period a request is answered with a refusal before any popup can open.
    if (incoming && now < s_swap_decline_until) {
        if (np->answer_swap) np->answer_swap(np->user, 0);
        return;
    }
    // Opened once per request; the check avoids reopening the popup on each frame while it is up.
    if (incoming && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::Text("%s wants to swap seats with you.", name[0] ? name : "Another player");
    // The seat keeps its -1 when the callback does not set it, and then no position is shown.
    if (seat >= 0) {
        // Seats from spectator_base on belong to the spectator table: with a base of 2, seat 1
        // reads P2 and seat 3 reads S2.
        if (!has_spectators || seat < spectator_base)
            ImGui::TextColored(np_muted(t), "They are in P%d; you would move there.", seat + 1);
        else
            ImGui::TextColored(np_muted(t), "They are watching from S%d; you would move there and they would take your "
                               "seat.", seat - spectator_base + 1);
    }
    if (ImGui::Button("Swap", ImVec2(120, 0))) {
        if (np->answer_swap) np->answer_swap(np->user, 1);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Keep my seat", ImVec2(140, 0))) {
        if (np->answer_swap) np->answer_swap(np->user, 0);
        s_swap_decline_until = now + 30.0;
        ImGui::CloseCurrentPopup();
    }
    // The request can vanish while the popup is open; closing it then avoids answering something
    // that no longer exists.
    if (!incoming) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Exposes the quiet-period deadline as a session state record. The array is static, so the
// returned pointer stays valid after the call.
const PsxStateRecord* launcher_lobby_seats_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("launcher_lobby_seats.swap_decline_until", s_swap_decline_until, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

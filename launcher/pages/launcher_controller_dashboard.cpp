// The dashboard's controller card (see launcher_controller_view.h): one card per player with the
// pad picture, input source and pad type, behind player tabs or segment buttons, and the items of
// the input-source combo it shares with the Controller view. Main thread, inside the launcher frame.
#include "launcher/pages/launcher_controller_view.h"
#include "launcher/pages/pages_state.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_paks.h"
#include "launcher/model/launcher_seats.h"
#include "launcher/pages/launcher_cartridge_cards.h"
#include "launcher/pages/launcher_controller_cards.h"
#include "launcher/pages/launcher_controller_internal.h"
#include "launcher/pages/launcher_netplay_pages.h"
#include "launcher/pages/launcher_tab_rows.h"
#include "launcher/services/launcher_bindings.h"
#include "launcher/services/launcher_snes_gamepad.h"
#include "launcher/shell/launcher_backend.h"
#include "launcher/shell/launcher_widgets.h"

using namespace controller_page;

namespace controller_page {

// A button in the accent colours when selected, else in the control colours.
bool segment_button(const char* id, const char* label, ImVec2 size, bool selected, bool enabled,
                    const LauncherTheme* t) {
    // The id forms a scope around the button, so buttons with equal labels do not clash as long as
    // their ids differ.
    ImGui::PushID(id);
    ImGui::PushStyleColor(ImGuiCol_Button, theme_colour(selected ? t->accent : t->control));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, theme_colour(selected ? t->accent : t->control_hover));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, theme_colour(t->accent));
    ImGui::PushStyleColor(ImGuiCol_Text, selected ? accent_text(t) : theme_colour(t->text));
    const bool pressed = button_if(label, size, enabled);
    // Must match the four colours pushed above.
    ImGui::PopStyleColor(4);
    ImGui::PopID();
    return pressed;
}

// A null preview shows the model's label for the player's source. The entries, and the pad scan
// behind them, run only while the combo is open. The mode is explained in draw_source_selectables.
void source_combo(LauncherModel* m, const char* id, int player, float width, int mode, const char* preview) {
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo(id, preview ? preview : launcher_model_player_src_label(m, player))) {
        draw_source_selectables(m, player, mode);
        ImGui::EndCombo();
    }
}

}  // namespace controller_page

namespace {

// Caps the scan of connected pads as well as the finished list, so an array passed to listed_pads
// needs this many entries.
constexpr int kMaxListedPads = 32;
constexpr float kWideCard = 480;

// Does nothing without a binding store, so callers need not test for one.
void refresh(LauncherModel* m) {
    if (m->binds) launcher_binds_refresh(m->binds);
}

// A filled dot for on and a ring for off. The Dummy at the end claims the space, since draw list
// shapes do not advance the layout.
void draw_dot(bool on, const VizColor& on_colour, const VizColor& off_colour) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetTextLineHeight();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 c(p.x + 5, p.y + h / 2);
    if (on)
        dl->AddCircleFilled(c, 5, ImGui::GetColorU32(theme_colour(on_colour)));
    else
        dl->AddCircle(c, 5, ImGui::GetColorU32(theme_colour(off_colour)), 0, 1.5f);
    ImGui::Dummy(ImVec2(12, h));
}

// Without an analog picture everyone gets the plain one. The digital picture, or the plain one if
// that is missing too, is for stored mode 2 and for a keyboard on a profile that lists no pad
// types.
const LauncherTexture& pad_picture(const LauncherModel* m, int p) {
    const LauncherPageImages& img = launcher_page_images();
    if (!img.pad_analog.id) return img.pad;
    const bool keyboard_without_types = src(m, p) == LAUNCHER_SRC_KEYBOARD && !(m->profile && m->profile->pad_mode_count);
    if (keyboard_without_types || m->settings.pad_mode[std::clamp(p, 0, 7)] == 2)
        return img.pad_digital.id ? img.pad_digital : img.pad;
    return img.pad_analog;
}

// Centres the box and not the picture inside it: a 120-pixel box in 300 pixels starts 90 further
// right. A box wider than the space is not moved left.
void image_centred(const LauncherTexture& tex, float box_w, float box_h, float avail) {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - box_w) / 2));
    image_fit(tex, box_w, box_h);
}

// True when another visible player already holds a pointer source. The source list then greys out
// its pointer entries for this player.
bool pointer_taken(const LauncherModel* m, int player) {
    for (int i = 0; i < launcher_model_visible_player_count(m); ++i)
        if (i != player && launcher_model_source_is_pointer(src(m, i))) return true;
    return false;
}

// One row of the pad list. The GUID identifies it; id is the SDL instance id for a connected pad,
// and for a disconnected one 0 or the id stored for the player.
struct ListedPad {
    char guid[40];
    char name[64];
    int32_t id;
    bool connected;
};

// Remembered pads first, then the player's own, then every connected one, each identifier once.
int listed_pads(LauncherModel* m, int player, ListedPad* out) {
    int n = 0;
    // Skips an empty GUID, a full list and a GUID already present. The first entry for a GUID
    // therefore wins, which makes the order of the calls below decide the name and id shown.
    auto add = [&](const char* guid, const char* name, int32_t id, bool connected) {
        if (!guid || !*guid || n >= kMaxListedPads) return;
        for (int i = 0; i < n; ++i)
            if (std::strcmp(out[i].guid, guid) == 0) return;
        ListedPad& e = out[n++];
        lm_copy_text(e.guid, sizeof e.guid, guid);
        lm_copy_text(e.name, sizeof e.name, name);
        e.id = id;
        e.connected = connected;
    };
    // A snapshot of the connected pads, taken once so that the passes below can look up a GUID
    // without asking SDL again.
    struct Live {
        char guid[40], name[64];
        int32_t id;
    } live[kMaxListedPads];
    int live_n = 0;
    for (int i = 0; i < SDL_NumJoysticks() && live_n < kMaxListedPads; ++i) {
        // Joysticks without an SDL controller mapping are left out.
        if (!SDL_IsGameController(i)) continue;
        Live& l = live[live_n++];
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), l.guid, sizeof l.guid);
        // SDL may return null for the name, which becomes an empty string here and is shown as
        // "Controller" in the list.
        const char* nm = SDL_GameControllerNameForIndex(i);
        lm_copy_text(l.name, sizeof l.name, nm ? nm : "");
        // The instance id is kept because the device index used in this loop can shift when a pad
        // is plugged in or removed.
        l.id = SDL_JoystickGetDeviceInstanceID(i);
    }
    auto find_live = [&](const char* guid) -> const Live* {
        for (int i = 0; i < live_n; ++i)
            if (std::strcmp(live[i].guid, guid) == 0) return &live[i];
        return nullptr;
    };
    if (is_psx(m) && m->binds) {
        const int known = launcher_binds_psx_known_count(m->binds);
        for (int k = 0; k < known; ++k) {
            char guid[40] = {}, name[64] = {};
            if (!launcher_binds_psx_known_at(m->binds, k, guid, sizeof guid, name, sizeof name) || !guid[0]) continue;
            const Live* l = find_live(guid);
            // The live name replaces the remembered one unless the user gave the pad a name, or
            // the live one is empty or just "Gamepad".
            const bool live_name = l && !launcher_binds_psx_name_is_custom(m->binds, guid) && l->name[0] &&
                                   std::strcmp(l->name, "Gamepad") != 0;
            add(guid, live_name ? l->name : name, l ? l->id : 0, l != nullptr);
        }
    }
    // Keeps the player's chosen pad in the list even while it is unplugged, using the name and id
    // the model holds for it.
    if (is_psx(m) && gamepad_player(m, player)) {
        const Live* l = find_live(m->settings.pad_guid[player]);
        add(m->settings.pad_guid[player], m->pad_name[player], l ? l->id : m->pad_index[player], l != nullptr);
    }
    for (int i = 0; i < live_n; ++i) add(live[i].guid, live[i].name, live[i].id, true);
    return n;
}

// The analog note of an Auto pad on a gamepad, wrapped, when the game has one.
void analog_note(const LauncherModel* m, const LauncherTheme* t, int q) {
    const char* note = launcher_model_analog_note(m);
    // Mode 1 is the Auto type; with another type or a source other than a gamepad no note appears.
    if (note && *note && src(m, q) == LAUNCHER_SRC_GAMEPAD && m->settings.pad_mode[q] == 1)
        text_wrapped_coloured(theme_colour(t->text_muted), note);
}

constexpr const char* kNegconTip =
    "Namco neGcon for racing games. Twist: left stick. I / II: right / left trigger (or Cross / Square). A: Circle. "
    "B: Triangle. R: R1. L: L1.";

// False means the game fixes the pad type: pad_mode_options then offers a single entry on the PS1,
// and the cards let nobody change the type.
bool pad_type_editable(const LauncherModel* m) { return m->game && m->game->offers_multitap_analog; }

}  // namespace

// The pad types offered: a PS1 game that fixes the type shows that one; else the profile's list,
// else Analog and D-Pad (and NeGcon where the console has it).
int pad_mode_options(const LauncherModel* m, PadModeOpt out[8]) {
    static const PadModeOpt kPsxPadModes[] = {{1, "Auto"}, {3, "NeGcon"}};
    // The single entry carries the game's own type number as its mode, so 2 is listed as D-Pad and
    // 1 as Analog.
    if (is_psx(m) && !pad_type_editable(m)) {
        const int t = m->game ? m->game->fixed_pad_type : 0;
        out[0] = {t, t == 2 ? "D-Pad" : t == 1 ? "Analog" : "NeGcon"};
        return 1;
    }
    // Only the profile's count is tested here. The two entries come from the table above, so D-Pad
    // is not offered in this case.
    if (is_psx(m) && m->profile->pad_mode_count > 0) {
        out[0] = kPsxPadModes[0];
        out[1] = kPsxPadModes[1];
        return 2;
    }
    // The numbers are the values stored in settings.pad_mode: 1 analog, 2 D-Pad, 3 NeGcon. At most
    // three of the eight slots are filled.
    int n = 0;
    out[n++] = {1, "Analog"};
    out[n++] = {2, "D-Pad"};
    if (launcher_model_negcon_mode_available(m)) out[n++] = {3, "NeGcon"};
    return n;
}

namespace {

// A keyboard cannot drive an analog pad where the profile lists no pad types.
bool keyboard_rule(const LauncherModel* m, int player) {
    return src(m, player) == LAUNCHER_SRC_KEYBOARD && !(m->profile && m->profile->pad_mode_count);
}

// Type choice as a combo, for the tabbed card. What it displays is worked out locally; the stored
// mode changes only when an entry is picked.
void pad_mode_combo(LauncherModel* m, int player, float width, bool enabled, bool show_value = true) {
    PadModeOpt opts[8];
    const int n = pad_mode_options(m, opts);
    const bool kb = keyboard_rule(m, player);
    int current = m->settings.pad_mode[player];
    // Shows D-Pad for a keyboard whose stored mode is analog, matching the entry disabled below.
    // The setting itself is left as it is.
    if (kb && current == 1) current = 2;
    // A fixed type is what the game runs whatever the stored mode says.
    if (n == 1 && !pad_type_editable(m)) current = opts[0].mode;
    // The dash remains when the caller hides the value, when the source is a pointer and when no
    // option matches the mode.
    const char* preview = "—";
    if (show_value && !launcher_model_source_is_pointer(src(m, player)))
        for (int i = 0; i < n; ++i)
            if (opts[i].mode == current) preview = opts[i].label;
    ImGui::SetNextItemWidth(width);
    if (!enabled) ImGui::BeginDisabled();
    if (ImGui::BeginCombo("##padtype", preview)) {
        for (int i = 0; i < n; ++i) {
            const int mode = opts[i].mode;
            const ImGuiSelectableFlags f = kb && mode == 1 ? ImGuiSelectableFlags_Disabled : 0;
            if (ImGui::Selectable(opts[i].label, mode == current, f)) launcher_model_set_pad_mode(m, player, mode);
            if (mode == current) ImGui::SetItemDefaultFocus();
            if (mode == 3) hover_text(kNegconTip);
        }
        ImGui::EndCombo();
    }
    if (!enabled) ImGui::EndDisabled();
}

// The same choice as a row of segment buttons, for the column layout, followed by the analog note.
void pad_mode_selector(LauncherModel* m, const LauncherTheme* t, int player, float width) {
    PadModeOpt opts[8];
    const int n = pad_mode_options(m, opts);
    const bool kb = keyboard_rule(m, player);
    int current = m->settings.pad_mode[player];
    // A keyboard's stored Auto shows as D-Pad only where the game says the stick goes unused.
    if (kb && current == 1) current = launcher_model_analog_note(m) ? 2 : 0;
    // Shares the width after taking out the 4-pixel gaps: three options in 300 pixels get (300 -
    // 8) / 3, about 97 each.
    const float bw = (width - 4 * (n - 1)) / n;
    for (int i = 0; i < n; ++i) {
        char id[8];
        std::snprintf(id, sizeof id, "%d", i);
        if (i) ImGui::SameLine(0, 4);
        const bool off = kb && opts[i].mode == 1;
        if (segment_button(id, opts[i].label, ImVec2(bw, 28), !off && opts[i].mode == current, !off, t))
            launcher_model_set_pad_mode(m, player, opts[i].mode);
        if (opts[i].mode == 3) hover_text(kNegconTip);
    }
    analog_note(m, t, player);
}

// The state is judged by the seat's chosen source, not by whether a pad is plugged in. A paired
// mouse counts as connected whatever that source is.
void status_line(const LauncherModel* m, const LauncherTheme* t, int p, bool paired) {
    const bool on = paired || src(m, p) != LAUNCHER_SRC_NONE;
    draw_dot(on, t->ok, t->text_muted);
    ImGui::SameLine(0, 6);
    text_coloured(theme_colour(on ? t->ok : t->text_muted), on ? "connected" : "not assigned");
}

// The muted labels over the tabbed card's type and source combos ("Type" only with types).
void column_labels(const LauncherTheme* t, bool types, float v, const char* label) {
    // The second label starts at the type combo's width plus the gap, the same offset the source
    // combo gets, so each label stands above its own combo. Changing one spacing means changing
    // the other.
    if (types) {
        const float x0 = ImGui::GetCursorPosX();
        text_coloured(theme_colour(t->text_muted), "Type");
        ImGui::SameLine();
        ImGui::SetCursorPosX(x0 + v + t->space_s);
    }
    text_coloured(theme_colour(t->text_muted), label);
}

// The PS1 Mouse beside a pad on a one-player game: which port takes the mouse, and the pad's
// source (and type) in the other.
void mouse_pair_rows(LauncherModel* m, const LauncherTheme* t, int seat, float width, bool tabbed, bool types,
                     bool editable, float v) {
    // Read once before the buttons, so after a click the highlight moves in the next frame.
    const int port = launcher_model_mouse_pair_port(m);
    const float bw = (width - 4) / 2;
    for (int n = 1; n <= 2; ++n) {
        char label[32], id[16];
        std::snprintf(label, sizeof label, "%s %d", "Mouse in port", n);
        std::snprintf(id, sizeof id, "mouseport%d", n);
        if (n == 2) ImGui::SameLine(0, 4);
        // A click on the port already chosen is ignored, which avoids a needless model change and
        // binding refresh.
        if (segment_button(id, label, ImVec2(bw, 28), port == n, true, t) && port != n) {
            launcher_model_set_mouse_pair_port(m, n);
            refresh(m);
        }
    }
    ImGui::Dummy(ImVec2(0, 4));
    char label[48];
    // Seats count from 0 and ports from 1, so seat 1 reads "Controller in port 2".
    std::snprintf(label, sizeof label, "%s %d", "Controller in port", seat + 1);
    // The card above draws its own type combo under the same "##padtype" id. This scope keeps the
    // two apart.
    ImGui::PushID("pairpad");
    const float gap = t->space_s;
    column_labels(t, tabbed && types, v, label);
    if (tabbed && types) {
        pad_mode_combo(m, seat, v, editable && src(m, seat) != LAUNCHER_SRC_NONE);
        ImGui::SameLine(0, gap);
    }
    // Mode 2 leaves the pointer sources out of the list, as the mouse is already in the other
    // port.
    source_combo(m, "##pairpad", seat, tabbed && types ? width - v - gap : width, 2);
    ImGui::PopID();
    // The column layout has room for the segment buttons only under the combo, and shows them once
    // the seat has a source and the type can be changed.
    if (!tabbed && types && editable && src(m, seat) != LAUNCHER_SRC_NONE) {
        pad_mode_selector(m, t, seat, width);
        ImGui::Dummy(ImVec2(0, 4));
    }
}

// Lays out one player's card in both dashboard styles. `p` is the player the card stands for and
// `q` the seat its settings act on; they can differ only while the PS1 Mouse is paired, when `q`
// is the pad's seat.
void player_card(LauncherModel* m, const LauncherTheme* t, int p, bool tabbed) {
    char title[64];
    // Under netplay the first card shows the seat the local player is expected to get: a guess of
    // 1 gives "PLAYER 2 / NETPLAY".
    if (p == 0 && m->net.netplay_offered)
        std::snprintf(title, sizeof title, "%s %d / %s", "PLAYER", np_guess_local_seat(m) + 1, "NETPLAY");
    else
        std::snprintf(title, sizeof title, "%s %d", "PLAYER", p + 1);
    eyebrow_tracked(title);
    // Player 1 of a one-player game may hold the PS1 Mouse beside a pad in the other port: the
    // card then configures that pad's seat.
    const bool paired = p == 0 && launcher_model_mouse_pair_available(m) && launcher_model_mouse_pair_port(m) != 0;
    const int q = paired ? launcher_model_mouse_pair_pad_seat(m) : p;
    // Mode 1 applies as soon as pairing is available, not only while a mouse is paired, because
    // the choice in this combo is what can start the pairing.
    const int source_mode = p == 0 && launcher_model_mouse_pair_available(m) ? 1 : 0;
    const float w = ImGui::GetContentRegionAvail().x;
    const bool wide = tabbed && w >= kWideCard;
    // Kept for the end of the card, where the height of the wide layout is checked against the
    // picture.
    const float top = ImGui::GetCursorPosY();
    float c = w;
    if (wide) {
        image_fit(pad_picture(m, p), 132, 86);
        ImGui::SameLine(0, 18);
        ImGui::BeginGroup();
        // The 150 is the 132-pixel picture plus the 18-pixel gap, so a 480-pixel card leaves 330
        // for the controls.
        c = w - 150;
    } else {
        image_centred(pad_picture(m, p), 120, 78, w);
        ImGui::Dummy(ImVec2(0, 6));
    }
    const bool types = m->game && m->game->offers_pad_modes;
    const bool editable = types && m->game->offers_multitap_analog;
    const float gap = t->space_s;
    // The type combo gets 150 pixels in the wide layout and 40 percent otherwise. With a gap of 8,
    // a narrow card of 300 splits into about 117 and 175.
    const float v = wide ? 150 : (c - gap) * 0.4f;
    // In the wide layout the source combo stops at 300. A 600-pixel card has 450 for controls, and
    // with a gap of 8 this gives 450 - 8 - 150 = 292.
    const float k = types ? (wide ? std::min(300.0f, c - gap - 150) : c - gap - v) : (wide ? 300 : c);
    // While paired the combo stands for the mouse and the type belongs to the pad's seat below.
    if (tabbed) {
        column_labels(t, types, v, "Input");
        if (types) {
            // While paired this combo is disabled and shows only the dash; the pad's real type is
            // chosen in mouse_pair_rows.
            pad_mode_combo(m, p, v, !paired && editable && !launcher_model_source_is_pointer(src(m, p)), !paired);
            ImGui::SameLine(0, gap);
        }
        source_combo(m, "##src", p, k, source_mode, paired ? "PS1 Mouse" : nullptr);
        if (paired) ImGui::Dummy(ImVec2(0, 4));
    } else {
        // A pointer source has no pad type, so the segment row is dropped for it, as it is while
        // the mouse is paired.
        if (!paired && types && editable && !launcher_model_source_is_pointer(src(m, p))) {
            pad_mode_selector(m, t, p, w);
            ImGui::Dummy(ImVec2(0, 6));
        }
        source_combo(m, "##src", p, w, source_mode, paired ? "PS1 Mouse" : nullptr);
        ImGui::Dummy(ImVec2(0, 4));
    }
    if (paired) mouse_pair_rows(m, t, q, tabbed ? c : w, tabbed, types, editable, v);
    // Only for the tabbed card: in the column layout pad_mode_selector has drawn the note already.
    if (tabbed && types) analog_note(m, t, q);
    ImGui::Dummy(ImVec2(0, 6));
    const float bw = wide ? 150 : (c - gap) / 2;
    // Opens the configuration of the pad's seat, so while the mouse is paired the button leads to
    // the controller beside it.
    if (ImGui::Button("Configure", ImVec2(bw, 32))) launcher_model_open_config(m, q);
    ImGui::SameLine(0, wide ? 16 : gap);
    // Lowers the status text to the middle of the 32-pixel button: a 16-pixel line moves down by
    // 8.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (32 - ImGui::GetTextLineHeight()) / 2);
    status_line(m, t, p, paired);
    // Ports and players share one numbering here, and the picker appears only for players whose
    // port can hold a pak.
    if (p < launcher_model_pak_ports(m)) {
        ImGui::Dummy(ImVec2(0, 6));
        pak_kind_picker(m, p, c);
    }
    if (wide) {
        ImGui::EndGroup();
        // If the controls end higher than the 86-pixel picture, the cursor moves below it, so that
        // whatever follows does not run into the picture.
        if (ImGui::GetCursorPosY() < top + 86) ImGui::SetCursorPosY(top + 86 + ImGui::GetStyle().ItemSpacing.y);
    }
}

// R1 steps to the next player's tab and L1 to the one before (both at once: neither), unless the
// pad is busy elsewhere: a field takes text, a control is held, a popup is open, or the left face
// button is down (shoulders then switch windows).
int pad_tab_step() {
    const ImGuiIO& io = ImGui::GetIO();
    if (io.WantTextInput || ImGui::IsAnyItemActive() ||
        ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) ||
        io.NavInputs[ImGuiNavInput_Menu] > 0.0f)
        return 0;
    // A duration of zero means the button went down in this frame, so holding a shoulder button
    // steps one tab and not one per frame.
    auto pressed = [&](ImGuiNavInput_ n) { return io.NavInputs[n] > 0.0f && io.NavInputsDownDuration[n] == 0.0f; };
    const bool next = pressed(ImGuiNavInput_FocusNext), prev = pressed(ImGuiNavInput_FocusPrev);
    return next == prev ? 0 : next ? 1 : -1;
}

// The tabbed layout. The selected tab belongs to the model: the stored one goes into the tab row
// together with the pad's step, and only a changed result is written back. With no tabs, player
// 1's card is drawn alone.
void draw_player_tabs(LauncherModel* m, const LauncherTheme* t) {
    const int count = launcher_model_player_tabs(m);
    int sel = 0;
    if (count > 0) {
        char text[8][48];
        // These point into `text`, which therefore has to live until the tab row is drawn.
        const char* labels[8];
        bool dots[8];
        for (int i = 0; i < count; ++i) {
            std::snprintf(text[i], sizeof text[i], "Player %d", i + 1);
            labels[i] = text[i];
            // The dot marks a player who has an input source.
            dots[i] = src(m, i) != LAUNCHER_SRC_NONE;
        }
        const int stored = launcher_model_player_tab(m);
        sel = vui_tab_rows("ptabs", count, stored, labels, dots, ImGui::GetContentRegionAvail().x, dash_tabs_look(t), 4,
                           pad_tab_step());
        if (sel != stored) launcher_model_set_player_tab(m, sel);
    }
    // The outer child is transparent. The colour is popped right after that child begins, so the
    // bordered inner one keeps the theme's background.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    begin_fit_child("pc_tab", 0, false);
    ImGui::PopStyleColor();
    char id[16];
    // The player number is part of the id, so each player's card keeps an ImGui window state of
    // its own.
    std::snprintf(id, sizeof id, "player%d", sel);
    begin_fit_child(id, 0, true);
    player_card(m, t, sel, true);
    end_fit_child();
    end_fit_child();
}

// Selected player of the column layout, counted from 0. The tabbed layout does not use it; the
// state records at the end of the file expose it as session state.
int s_player_tab = 0;

void draw_column_dashboard(LauncherModel* m, const LauncherTheme* t) {
    const int n = std::clamp(launcher_model_visible_player_count(m), 1, 8);
    // The number of visible players can drop between frames, so a selection past the end falls
    // back to player 1.
    if (s_player_tab >= n) s_player_tab = 0;
    if (n > 1) {
        // Equal shares, at most 120 pixels: four players in 300 pixels get (300 - 12) / 4 = 72,
        // while in 600 the share of 147 is cut to 120.
        const float bw = std::min((ImGui::GetContentRegionAvail().x - 4 * (n - 1)) / n, 120.0f);
        for (int i = 0; i < n; ++i) {
            char label[32], id[16];
            // ImGui takes the ID from the part after "###" alone, so the visible label can change
            // without changing the button's identity.
            std::snprintf(label, sizeof label, "%s %d###ptab%d", "PLAYER", i + 1, i);
            std::snprintf(id, sizeof id, "pt%d", i);
            if (i) ImGui::SameLine(0, 4);
            // Takes effect at once: the card below is drawn for the new player in the same frame.
            if (segment_button(id, label, ImVec2(bw, 30), i == s_player_tab, true, t)) s_player_tab = i;
        }
        ImGui::Dummy(ImVec2(0, t->space_s));
    }
    // A port holding a pak gets its card beside the player's, or under it when the window is narrow.
    const int h = s_player_tab;
    const bool pak = h < launcher_model_pak_ports(m) && launcher_model_tpak_enabled(m, h);
    const float g = t->space_m, avail = ImGui::GetContentRegionAvail().x;
    // Both cards fit side by side from 600 pixels plus the gap. With a gap of 20 and 620 available
    // each gets 300; below that both use the full width.
    const bool side = pak && avail >= 600 + g;
    const float w = side ? (avail - g) / 2 : avail;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    begin_fit_child("pc", side ? w : 0, false);
    ImGui::PopStyleColor();
    char id[24];
    std::snprintf(id, sizeof id, "player%d", h);
    begin_fit_child(id, 0, true);
    player_card(m, t, h, false);
    end_fit_child();
    end_fit_child();
    if (!pak) return;
    if (side)
        ImGui::SameLine(0, g);
    else
        ImGui::Dummy(ImVec2(0, g));
    draw_pak_card(m, t, h, w);
}

}  // namespace

// Draws the entries of a source combo. Mode 0 is an ordinary player, mode 1 is explained below,
// and mode 2 is the pad beside a paired mouse, which gets no pointer entries. Every entry acts
// through the model, and changes that affect the bindings refresh the store afterwards.
void draw_source_selectables(LauncherModel* m, int player, int mode) {
    const int s = src(m, player);
    const bool psx = is_psx(m);
    // Mode 1: player 1 of a one-player game that can pair the mouse; while it is paired the
    // combo stands for the mouse alone.
    const bool primary = mode == 1;
    const bool paired = primary && launcher_model_mouse_pair_port(m) != 0;
    // In mode 1 the choice goes through the model's primary-source call, which takes no player; in
    // the other modes it sets the given player's source.
    auto choose = [&](int kind, int pad, const char* name, const char* guid) {
        if (primary)
            launcher_model_set_primary_source(m, kind, pad, name, guid);
        else
            launcher_model_set_source(m, player, kind, pad, name, guid);
    };
    // The None and keyboard entries refresh the bindings only on the PS1, while the pointer and
    // gamepad entries do so without this test.
    auto after = [&] {
        if (psx) refresh(m);
    };
    if (ImGui::Selectable("None", !paired && s == LAUNCHER_SRC_NONE)) {
        choose(LAUNCHER_SRC_NONE, 0, nullptr, nullptr);
        after();
    }
    // Where the first player may use the mouse with the keyboard, two entries replace the single
    // Keyboard one, and the mouse_source flag tells which of them is selected.
    const bool kbm = mode == 0 && player == 0 && m->game && m->game->offers_mouse_source;
    if (kbm) {
        if (ImGui::Selectable("Keyboard + Mouse", s == LAUNCHER_SRC_KEYBOARD && m->settings.mouse_source)) {
            launcher_model_set_mouse_source(m, 1);
            after();
        }
        if (ImGui::Selectable("Keyboard", s == LAUNCHER_SRC_KEYBOARD && !m->settings.mouse_source)) {
            launcher_model_set_mouse_source(m, 0);
            after();
        }
    } else if (ImGui::Selectable("Keyboard", !paired && s == LAUNCHER_SRC_KEYBOARD)) {
        choose(LAUNCHER_SRC_KEYBOARD, 0, nullptr, nullptr);
        after();
    }
    if (mode != 2 && !profile_is(m, "nes")) {
        // One pointer source serves one player, so while somebody else holds it the entries stay
        // visible but cannot be picked.
        const bool taken = pointer_taken(m, player);
        const ImGuiSelectableFlags f = taken ? ImGuiSelectableFlags_Disabled : 0;
        if (launcher_model_mouse_source_available(m) &&
            ImGui::Selectable("PS1 Mouse", paired || s == LAUNCHER_SRC_MOUSE, f)) {
            choose(LAUNCHER_SRC_MOUSE, 0, nullptr, nullptr);
            refresh(m);
        }
        if (launcher_model_guncon_source_available(m)) {
            if (ImGui::Selectable("GunCon", !paired && s == LAUNCHER_SRC_GUN, f)) {
                choose(LAUNCHER_SRC_GUN, 0, nullptr, nullptr);
                refresh(m);
            }
            hover_text("Namco GunCon light gun, aimed with the mouse. Trigger: left button. A: right button. B: "
                       "middle button. Hold side button 4 (or aim outside the picture) to shoot off-screen.");
        }
    }
    ListedPad pads[kMaxListedPads];
    const int n = listed_pads(m, player, pads);
    for (int i = 0; i < n; ++i) {
        const ListedPad& e = pads[i];
        // An empty or generic name becomes "Controller", and this replacement is also what the
        // model receives when the pad is chosen.
        const char* name = !e.name[0] || std::strcmp(e.name, "Gamepad") == 0 ? "Controller" : e.name;
        char label[128];
        // The GUID after "##" is not displayed but keeps pads of the same name apart. The longest
        // label, 63 + 17 + 39 = 119 characters, fits the buffer.
        std::snprintf(label, sizeof label, e.connected ? "%s##%s" : "%s (disconnected)##%s", name, e.guid);
        // A pad already used by another visible player is listed but disabled.
        bool taken = false;
        for (int q = 0; q < launcher_model_visible_player_count(m); ++q)
            taken |= q != player && src(m, q) == LAUNCHER_SRC_GAMEPAD && std::strcmp(m->settings.pad_guid[q], e.guid) == 0;
        const bool selected =
            !paired && s == LAUNCHER_SRC_GAMEPAD && std::strcmp(m->settings.pad_guid[player], e.guid) == 0;
        if (ImGui::Selectable(label, selected, taken ? ImGuiSelectableFlags_Disabled : 0)) {
            // The source is set before the pad profiles are applied, because those calls name only
            // a seat and not the pad. The PS1 call counts seats from 0 and the SNES call from 1.
            // The refresh comes last, to pick up what they changed.
            choose(LAUNCHER_SRC_GAMEPAD, e.id, name, e.guid);
            if (psx && m->binds) launcher_binds_apply_psx_pad_profile(m->binds, primary ? 0 : player);
            if (profile_is(m, "snes") && m->binds) launcher_binds_apply_snes_pad_profile(m->binds, player + 1);
            refresh(m);
        }
    }
    // A disabled line stands in when neither a connected nor a remembered pad was found.
    if (n == 0) ImGui::Selectable("(no gamepad connected)", false, ImGuiSelectableFlags_Disabled);
}

// Entry point of the card. The model decides the layout in each frame, and the two layouts
// remember their selected player separately.
void panel_controller_draw(LauncherModel* m, const LauncherTheme* t) {
    if (!m || !t) return;
    if (launcher_model_dashboard_tabbed(m))
        draw_player_tabs(m, t);
    else
        draw_column_dashboard(m, t);
}

const PsxStateRecord* launcher_controller_dashboard_state_records(size_t* count) {
    // Static, so the returned pointer stays valid after the call. `count` is written without a
    // test and must not be null.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("launcher_controller_dashboard.player_tab", s_player_tab, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

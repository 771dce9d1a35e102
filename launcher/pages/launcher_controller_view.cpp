// Controller card and Controller view (see the header).
#include "launcher/pages/launcher_controller_view.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/model/launcher_file_picker.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_paks.h"
#include "launcher/model/launcher_seats.h"
#include "launcher/pages/launcher_assist.h"
#include "launcher/pages/launcher_capture.h"
#include "launcher/pages/launcher_cartridge_cards.h"
#include "launcher/pages/launcher_controller_cards.h"
#include "launcher/pages/launcher_netplay_pages.h"
#include "launcher/pages/launcher_tab_rows.h"
#include "launcher/services/launcher_bindings.h"
#include "launcher/services/launcher_snes_gamepad.h"
#include "launcher/shell/launcher_backend.h"
#include "launcher/shell/launcher_widgets.h"
#include "launcher/shell/launcher_mod_options.h"
#include "launcher/shell/launcher_feature_cards.h"
#include "launcher/model/launcher_launch.h"


namespace {

constexpr int kMaxListedPads = 32;
constexpr float kWideCard = 480, kWideBinds = 620;

// The PS1 profile's inputs (its table in the profile list is the one source).
const char* psx_in(int input) { return launcher_system_profiles[0].input_labels[input]; }

bool is_psx(const LauncherModel* m) { return m->profile && std::strcmp(m->profile->id, "psx") == 0; }
int src(const LauncherModel* m, int p) { return m->settings.player_source[std::clamp(p, 0, 7)]; }
bool pointer_source(int s) { return s == LAUNCHER_SRC_MOUSE || s == LAUNCHER_SRC_GUN; }
bool gamepad_player(const LauncherModel* m, int p) {
    return src(m, p) == LAUNCHER_SRC_GAMEPAD && m->settings.pad_guid[p][0];
}
// Text on an accent fill.
ImVec4 accent_text(const LauncherTheme* t) { return theme_colour(t->on_accent); }

void refresh(LauncherModel* m) {
    if (m->binds) launcher_binds_refresh(m->binds);
}

// A button in the accent colours when selected, else in the control colours.
bool segment_button(const char* id, const char* label, ImVec2 size, bool selected, bool enabled,
                    const LauncherTheme* t) {
    ImGui::PushID(id);
    ImGui::PushStyleColor(ImGuiCol_Button, theme_colour(selected ? t->accent : t->control));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, theme_colour(selected ? t->accent : t->control_hover));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, theme_colour(t->accent));
    ImGui::PushStyleColor(ImGuiCol_Text, selected ? accent_text(t) : theme_colour(t->text));
    const bool pressed = button_if(label, size, enabled);
    ImGui::PopStyleColor(4);
    ImGui::PopID();
    return pressed;
}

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

const LauncherTexture& pad_picture(const LauncherModel* m, int p) {
    if (!g_pad_analog.id) return g_pad;
    const bool keyboard_without_types = src(m, p) == LAUNCHER_SRC_KEYBOARD && !(m->profile && m->profile->pad_mode_count);
    if (keyboard_without_types || m->settings.pad_mode[std::clamp(p, 0, 7)] == 2)
        return g_pad_digital.id ? g_pad_digital : g_pad;
    return g_pad_analog;
}

void image_centred(const LauncherTexture& tex, float box_w, float box_h, float avail) {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - box_w) / 2));
    image_fit(tex, box_w, box_h);
}

bool pointer_taken(const LauncherModel* m, int player) {
    for (int i = 0; i < launcher_model_visible_player_count(m); ++i)
        if (i != player && pointer_source(src(m, i))) return true;
    return false;
}

struct ListedPad {
    char guid[40];
    char name[64];
    int32_t id;
    bool connected;
};

// Remembered pads first, then the player's own, then every connected one, each identifier once.
int listed_pads(LauncherModel* m, int player, ListedPad* out) {
    int n = 0;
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
    struct Live {
        char guid[40], name[64];
        int32_t id;
    } live[kMaxListedPads];
    int live_n = 0;
    for (int i = 0; i < SDL_NumJoysticks() && live_n < kMaxListedPads; ++i) {
        if (!SDL_IsGameController(i)) continue;
        Live& l = live[live_n++];
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), l.guid, sizeof l.guid);
        const char* nm = SDL_GameControllerNameForIndex(i);
        lm_copy_text(l.name, sizeof l.name, nm ? nm : "");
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
            const bool live_name = l && !launcher_binds_psx_name_is_custom(m->binds, guid) && l->name[0] &&
                                   std::strcmp(l->name, "Gamepad") != 0;
            add(guid, live_name ? l->name : name, l ? l->id : 0, l != nullptr);
        }
    }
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
    if (note && *note && src(m, q) == LAUNCHER_SRC_GAMEPAD && m->settings.pad_mode[q] == 1)
        text_wrapped_coloured(theme_colour(t->text_muted), note);
}

constexpr const char* kNegconTip =
    "Namco neGcon for racing games. Twist: left stick. I / II: right / left trigger (or Cross / Square). A: Circle. "
    "B: Triangle. R: R1. L: L1.";

struct PadModeOpt {
    int mode;
    const char* label;
};

// The pad types offered: the profile's list, else Analog and D-Pad (and NeGcon where the
// console has it). A game that fixes the type disables the choice instead.
int pad_mode_options(const LauncherModel* m, PadModeOpt out[8]) {
    static const PadModeOpt kPsxPadModes[] = {{1, "Auto"}, {3, "NeGcon"}};
    if (is_psx(m) && m->profile->pad_mode_count > 0) {
        out[0] = kPsxPadModes[0];
        out[1] = kPsxPadModes[1];
        return 2;
    }
    int n = 0;
    out[n++] = {1, "Analog"};
    out[n++] = {2, "D-Pad"};
    if (launcher_model_negcon_mode_available(m)) out[n++] = {3, "NeGcon"};
    return n;
}

// A keyboard cannot drive an analog pad where the profile lists no pad types.
bool keyboard_rule(const LauncherModel* m, int player) {
    return src(m, player) == LAUNCHER_SRC_KEYBOARD && !(m->profile && m->profile->pad_mode_count);
}

void pad_mode_combo(LauncherModel* m, int player, float width, bool enabled) {
    PadModeOpt opts[8];
    const int n = pad_mode_options(m, opts);
    const bool kb = keyboard_rule(m, player);
    int current = m->settings.pad_mode[player];
    if (kb && current == 1) current = 2;
    const char* preview = "—";
    if (!pointer_source(src(m, player)))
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

void pad_mode_selector(LauncherModel* m, const LauncherTheme* t, int player, float width) {
    PadModeOpt opts[8];
    const int n = pad_mode_options(m, opts);
    const bool kb = keyboard_rule(m, player);
    int current = m->settings.pad_mode[player];
    // A keyboard's stored Auto shows as D-Pad only where the game says the stick goes unused.
    if (kb && current == 1) current = launcher_model_analog_note(m) ? 2 : 0;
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

void source_combo(LauncherModel* m, const char* id, int player, float width, int mode) {
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo(id, launcher_model_player_src_label(m, player))) {
        draw_source_selectables(m, player, mode);
        ImGui::EndCombo();
    }
}

void status_line(const LauncherModel* m, const LauncherTheme* t, int p, bool paired) {
    const bool on = paired || src(m, p) != LAUNCHER_SRC_NONE;
    draw_dot(on, t->ok, t->text_muted);
    ImGui::SameLine(0, 6);
    text_coloured(theme_colour(on ? t->ok : t->text_muted), on ? "connected" : "not assigned");
}

// The muted labels over the tabbed card's type and source combos ("Type" only with types).
void column_labels(const LauncherTheme* t, bool types, float v, const char* label) {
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
    const int port = launcher_model_mouse_pair_port(m);
    const float bw = (width - 4) / 2;
    for (int n = 1; n <= 2; ++n) {
        char label[32], id[16];
        std::snprintf(label, sizeof label, "%s %d", "Mouse in port", n);
        std::snprintf(id, sizeof id, "mouseport%d", n);
        if (n == 2) ImGui::SameLine(0, 4);
        if (segment_button(id, label, ImVec2(bw, 28), port == n, true, t) && port != n) {
            launcher_model_set_mouse_pair_port(m, n);
            refresh(m);
        }
    }
    ImGui::Dummy(ImVec2(0, 4));
    char label[48];
    std::snprintf(label, sizeof label, "%s %d", "Controller in port", seat + 1);
    ImGui::PushID("pairpad");
    const float gap = t->space_s;
    column_labels(t, tabbed && types, v, label);
    if (tabbed && types) {
        pad_mode_combo(m, seat, v, editable && src(m, seat) != LAUNCHER_SRC_NONE);
        ImGui::SameLine(0, gap);
    }
    source_combo(m, "##pairpad", seat, tabbed && types ? width - v - gap : width, 2);
    ImGui::PopID();
    if (!tabbed && types && editable && src(m, seat) != LAUNCHER_SRC_NONE) {
        pad_mode_selector(m, t, seat, width);
        ImGui::Dummy(ImVec2(0, 4));
    }
}

void player_card(LauncherModel* m, const LauncherTheme* t, int p, bool tabbed) {
    char title[64];
    if (p == 0 && m->net.netplay_offered)
        std::snprintf(title, sizeof title, "%s %d / %s", "PLAYER", np_guess_local_seat(m) + 1, "NETPLAY");
    else
        std::snprintf(title, sizeof title, "%s %d", "PLAYER", p + 1);
    eyebrow_tracked(title);
    // Player 1 of a one-player game may hold the PS1 Mouse beside a pad in the other port: the
    // card then configures that pad's seat.
    const bool paired = p == 0 && launcher_model_mouse_pair_available(m) && launcher_model_mouse_pair_port(m) != 0;
    const int q = paired ? launcher_model_mouse_pair_pad_seat(m) : p;
    const int source_mode = p == 0 && launcher_model_mouse_pair_available(m) ? 1 : 0;
    const float w = ImGui::GetContentRegionAvail().x;
    const bool wide = tabbed && w >= kWideCard;
    const float top = ImGui::GetCursorPosY();
    float c = w;
    if (wide) {
        image_fit(pad_picture(m, p), 132, 86);
        ImGui::SameLine(0, 18);
        ImGui::BeginGroup();
        c = w - 150;
    } else {
        image_centred(pad_picture(m, p), 120, 78, w);
        ImGui::Dummy(ImVec2(0, 6));
    }
    const bool types = m->game && m->game->offers_pad_modes;
    const bool editable = types && m->game->offers_multitap_analog;
    const float gap = t->space_s;
    const float v = wide ? 150 : (c - gap) * 0.4f;
    const float k = types ? (wide ? std::min(300.0f, c - gap - 150) : c - gap - v) : (wide ? 300 : c);
    // While paired the combo stands for the mouse and the type belongs to the pad's seat below.
    if (tabbed) {
        column_labels(t, types, v, "Input");
        if (types) {
            pad_mode_combo(m, p, v, !paired && editable && !pointer_source(src(m, p)));
            ImGui::SameLine(0, gap);
        }
        source_combo(m, "##src", p, k, source_mode);
        if (paired) ImGui::Dummy(ImVec2(0, 4));
    } else {
        if (!paired && types && editable && !pointer_source(src(m, p))) {
            pad_mode_selector(m, t, p, w);
            ImGui::Dummy(ImVec2(0, 6));
        }
        source_combo(m, "##src", p, w, source_mode);
        ImGui::Dummy(ImVec2(0, 4));
    }
    if (paired) mouse_pair_rows(m, t, q, tabbed ? c : w, tabbed, types, editable, v);
    if (tabbed && types) analog_note(m, t, q);
    ImGui::Dummy(ImVec2(0, 6));
    const float bw = wide ? 150 : (c - gap) / 2;
    if (ImGui::Button("Configure", ImVec2(bw, 32))) launcher_model_open_config(m, q);
    ImGui::SameLine(0, wide ? 16 : gap);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (32 - ImGui::GetTextLineHeight()) / 2);
    status_line(m, t, p, paired);
    if (p < launcher_model_pak_ports(m)) {
        ImGui::Dummy(ImVec2(0, 6));
        pak_kind_picker(m, p, c);
    }
    if (wide) {
        ImGui::EndGroup();
        if (ImGui::GetCursorPosY() < top + 86) ImGui::SetCursorPosY(top + 86 + ImGui::GetStyle().ItemSpacing.y);
    }
}

void draw_player_tabs(LauncherModel* m, const LauncherTheme* t) {
    const int visible = launcher_model_visible_player_count(m);
    const int count = visible > 1 ? visible : 0;
    int sel = 0;
    if (count > 0) {
        char text[8][48];
        const char* labels[8];
        bool dots[8];
        for (int i = 0; i < count; ++i) {
            std::snprintf(text[i], sizeof text[i], "Player %d", i + 1);
            labels[i] = text[i];
            dots[i] = src(m, i) != LAUNCHER_SRC_NONE;
        }
        const int stored = std::clamp(m->player_tab, 0, count - 1);
        sel = vui_tab_rows("ptabs", count, stored, labels, dots, ImGui::GetContentRegionAvail().x, dash_tabs_look(t), 4, 0);
        m->player_tab = sel;
    }
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    begin_fit_child("pc_tab", 0, false);
    ImGui::PopStyleColor();
    char id[16];
    std::snprintf(id, sizeof id, "player%d", sel);
    begin_fit_child(id, 0, true);
    player_card(m, t, sel, true);
    end_fit_child();
    end_fit_child();
}

int s_player_tab = 0;

void draw_column_dashboard(LauncherModel* m, const LauncherTheme* t) {
    const int n = std::clamp(launcher_model_visible_player_count(m), 1, 8);
    if (s_player_tab >= n) s_player_tab = 0;
    if (n > 1) {
        const float bw = std::min((ImGui::GetContentRegionAvail().x - 4 * (n - 1)) / n, 120.0f);
        for (int i = 0; i < n; ++i) {
            char label[32], id[16];
            std::snprintf(label, sizeof label, "%s %d###ptab%d", "PLAYER", i + 1, i);
            std::snprintf(id, sizeof id, "pt%d", i);
            if (i) ImGui::SameLine(0, 4);
            if (segment_button(id, label, ImVec2(bw, 30), i == s_player_tab, true, t)) s_player_tab = i;
        }
        ImGui::Dummy(ImVec2(0, t->space_s));
    }
    // A port holding a pak gets its card beside the player's, or under it when the window is narrow.
    const int h = s_player_tab;
    const bool pak = h < launcher_model_pak_ports(m) && launcher_model_tpak_enabled(m, h);
    const float g = t->space_m, avail = ImGui::GetContentRegionAvail().x;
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

// --- Controller view ---------------------------------------------------------------------

void heading(const LauncherTheme* t, const char* text) { text_coloured(theme_colour(t->highlight), text); }

// One rename dialog per profile that names its pads (PS1, N64, SNES).
struct RenameDialog {
    const char *title, *prompt, *field;
    void (*rename)(LauncherBindings* b, int player, const char* name);
    bool open;
    char text[64];
};
RenameDialog s_rename{"Rename Gamepad", "Display name for this gamepad:", "##rename_pad",
                      launcher_binds_rename_psx_gamepad, false, {}};
RenameDialog s_n64_rename{"Rename Gamepad", "Display name for this gamepad:", "##n64_rename_pad",
                          launcher_binds_rename_n64_gamepad, false, {}};
RenameDialog s_snes_rename{"Rename Controller", "Display name for this controller:", "##snes_rename_pad",
                           launcher_binds_rename_snes_gamepad, false, {}};
// Until when (ImGui time) the N64 card says its profile was saved.
double s_n64_saved_until = 0;

void rename_open(RenameDialog& d, const LauncherModel* m, int player) {
    lm_copy_text(d.text, sizeof d.text, m->pad_name[player]);
    d.open = true;
}

void rename_modal(RenameDialog& d, LauncherModel* m, int player) {
    if (d.open && !ImGui::IsPopupOpen(d.title)) ImGui::OpenPopup(d.title);
    bool open = d.open;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(d.title, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        d.open = open && d.open;
        return;
    }
    ImGui::TextUnformatted(d.prompt);
    ImGui::SetNextItemWidth(320);
    const bool enter = ImGui::InputText(d.field, d.text, sizeof d.text, ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::Button("Cancel", ImVec2(120, 0))) {
        d.open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const bool ok = button_if("OK", ImVec2(120, 0), d.text[0] != '\0');
    if ((ok || enter) && d.text[0]) {
        if (m->binds) d.rename(m->binds, player + 1, d.text);
        d.open = false;
        ImGui::CloseCurrentPopup();
    }
    if (!open) d.open = false;
    ImGui::EndPopup();
}

bool profile_is(const LauncherModel* m, const char* id) { return m->profile && std::strcmp(m->profile->id, id) == 0; }

// The SNES and N64 cards keep a named profile per pad: saved, renamed and forgotten here.
void pad_profile_buttons(LauncherModel* m, const LauncherTheme* t, int player, float x, float right, bool enabled) {
    const bool snes = profile_is(m, "snes");
    LauncherBindings* b = m->binds;
    // A row of their own under the source: beside it they would not fit the card.
    ImGui::SetCursorPosX(x);
    if (button_if("Save Profile", ImVec2(0, 30), enabled) && b) {
        if (snes) {
            launcher_binds_save_snes_gamepad(b, player + 1);
        } else {
            launcher_binds_save_n64_gamepad(b, player + 1);
            s_n64_saved_until = ImGui::GetTime() + 2.5;
        }
    }
    hover_text("Store this controller's mapping, name and deadzone so it comes back next time it is selected");
    ImGui::SameLine();
    if (button_if(snes ? "Rename" : "Rename Gamepad", ImVec2(0, 30), enabled))
        rename_open(snes ? s_snes_rename : s_n64_rename, m, player);
    const char* forget = snes ? "Delete Profile" : "Delete Gamepad";
    const float fw = std::max(130.0f, ImGui::CalcTextSize(forget).x + 2 * ImGui::GetStyle().FramePadding.x);
    same_line_at(right - fw);
    if (button_if(forget, ImVec2(fw, 30), enabled) && b) {
        if (snes)
            launcher_binds_delete_snes_gamepad(b, player + 1);
        else
            launcher_binds_delete_n64_gamepad(b, player + 1);
    }
    hover_text(snes ? "Forget this controller's saved profile. The mapping in use is not changed."
                    : "Forget this controller's saved mapping, name and deadzone.");
    if (!snes && ImGui::GetTime() < s_n64_saved_until) heading(t, "Input Profile Saved!");
    rename_modal(snes ? s_snes_rename : s_n64_rename, m, player);
}

bool contains_jogcon(const char* name) {
    static const char kWord[] = "jogcon";
    for (const char* c = name; *c; ++c) {
        size_t i = 0;
        while (kWord[i] && c[i] && std::tolower(static_cast<unsigned char>(c[i])) == kWord[i]) ++i;
        if (!kWord[i]) return true;
    }
    return false;
}

// The PS1 controller options of the runtime's settings package: the mouse's only for a mouse,
// the JogCon's only for a pad that names itself one.
void draw_psx_pad_options(LauncherModel* m, const LauncherTheme* t, int player) {
    const VantorLauncherCModProvider* p = m->mod_provider;
    VantorLauncherCModFeature f{};
    if (!p || !p->feature_option_get || !psx_feature(m, "psx.runtime.settings", "general", &f)) return;
    const bool jogcon = player >= 0 && player < 8 && src(m, player) == LAUNCHER_SRC_GAMEPAD &&
                        contains_jogcon(m->pad_name[player]);
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    const bool locked = !launcher_model_can_open_mods(m);
    if (locked) ImGui::BeginDisabled();
    for (int i = 0; i < f.option_count; ++i) {
        VantorLauncherCModOption o{};
        if (!p->feature_option_get(p->user, f.package_id, f.id, i, &o)) continue;
        if (std::strncmp(o.id, "controller.", 11) != 0) continue;
        if (std::strncmp(o.id, "controller.mouse_", 17) == 0 && src(m, player) != LAUNCHER_SRC_MOUSE) continue;
        if (std::strcmp(o.id, "controller.experimental_jogcon_force_feedback_invert") == 0 && !jogcon) continue;
        draw_mod_feature_option(m, t, f, o);
    }
    if (locked) ImGui::EndDisabled();
    ImGui::PopID();
    ImGui::PopID();
}

void cfg_card_source(LauncherModel* m, const LauncherTheme* t, int player) {
    begin_fit_child("cfg_src", 0, true);
    char title[64];
    const bool pad_seat = launcher_model_mouse_pair_port(m) != 0 && launcher_model_mouse_pair_pad_seat(m) == player;
    if (pad_seat)
        std::snprintf(title, sizeof title, "%s 1 - %s %d", "CONTROLLER - PLAYER", "PORT", player + 1);
    else
        std::snprintf(title, sizeof title, "%s %d", "CONTROLLER - PLAYER", player + 1);
    heading(t, title);
    row_label("Input source", t);
    const float right = ImGui::GetWindowContentRegionMax().x;
    const float cw = std::max(120.0f, right - 150 - t->space_m - ImGui::GetCursorPosX());
    const float cx = ImGui::GetCursorPosX();
    source_combo(m, "##csrc", player, cw, pad_seat ? 2 : 0);
    if (is_psx(m)) {
        const bool enabled = gamepad_player(m, player);
        ImGui::SameLine();
        same_line_at(right - 150);
        ImGui::BeginGroup();
        if (button_if("Rename Gamepad", ImVec2(150, 30), enabled)) rename_open(s_rename, m, player);
        if (!enabled) hover_text("Choose a gamepad as the input source first.");
        if (button_if("Delete Gamepad", ImVec2(150, 30), enabled) && m->binds)
            launcher_binds_delete_psx_gamepad(m->binds, player + 1);
        if (!enabled) hover_text("Choose a gamepad as the input source first.");
        ImGui::EndGroup();
        rename_modal(s_rename, m, player);
    } else if (profile_is(m, "snes") || profile_is(m, "n64")) {
        pad_profile_buttons(m, t, player, cx, right, gamepad_player(m, player));
    }
    ImGui::Dummy(ImVec2(0, 4));
    row_label("Deadzone", t);
    ImGui::SetCursorPosX(cx);
    int dz = m->settings.deadzone[player];
    ImGui::SetNextItemWidth(cw);
    if (ImGui::SliderInt("##dz", &dz, 0, dz > 50 ? 100 : 50, "%d%%", ImGuiSliderFlags_AlwaysClamp))
        launcher_model_set_deadzone(m, player, dz);
    if (is_psx(m)) {
        ImGui::Dummy(ImVec2(0, 4));
        draw_psx_pad_options(m, t, player);
    }
    end_fit_child();
}

// Inputs laid out down each column in the map-all order.
template <typename Cell>
void psx_table(const char* id, float column_w, Cell cell) {
    float label_w = 90;
    for (int i = 0; i < 24; ++i) label_w = std::max(label_w, ImGui::CalcTextSize(psx_in(i)).x + 20);
    const float col = column_w + label_w;
    const int cols = std::clamp(static_cast<int>((ImGui::GetContentRegionAvail().x + 6) / col), 1, 3);
    const int rows = (24 + cols - 1) / cols;
    if (!ImGui::BeginTable(id, cols, ImGuiTableFlags_SizingFixedFit)) return;
    for (int j = 0; j < cols; ++j) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, col);
    for (int i = 0; i < rows; ++i) {
        ImGui::TableNextRow();
        for (int j = 0; j < cols; ++j) {
            ImGui::TableSetColumnIndex(j);
            const int k = i + j * rows;
            if (k >= 24) continue;
            const int input = kPsxGamepadBindOrder[k];
            ImGui::PushID(input);
            const float x = ImGui::GetCursorPosX();
            ImGui::AlignTextToFramePadding();
            text_coloured(theme_colour(g_th->text_muted), psx_in(input));
            ImGui::SameLine();
            same_line_at(x + std::max(label_w, ImGui::CalcTextSize(psx_in(input)).x + 6));
            cell(input);
            ImGui::PopID();
        }
    }
    ImGui::EndTable();
}

bool capturing(const LauncherModel* m, int input, bool pad) {
    return m->capture_active && !m->capture_assist && (m->capture_pad != 0) == pad && m->capture_index == input;
}

void accent_button_colours(const LauncherTheme* t, bool on) {
    ImGui::PushStyleColor(ImGuiCol_Button, theme_colour(on ? t->accent : t->control));
    ImGui::PushStyleColor(ImGuiCol_Text, on ? accent_text(t) : theme_colour(t->text));
}

std::string other_inputs_with(const LauncherBindings* b, int player, int input, int slot, const char* text) {
    std::string out;
    for (int i = 0; i < 24; ++i)
        for (int s = 0; s < 2; ++s) {
            if (i == input && s == slot) continue;
            const char* other = s ? b->bind_key_alternate[player][i] : b->bind_key_primary[player][i];
            if (std::strcmp(other, text) != 0) continue;
            if (out.find(psx_in(i)) != std::string::npos) continue;
            const std::string add = (out.empty() ? "" : ", ") + std::string(psx_in(i));
            if (out.size() + add.size() < 160) out += add;
        }
    return out;
}

bool bound(const char* text) { return text[0] && std::strcmp(text, "(unbound)") != 0 && std::strcmp(text, "-") != 0; }

int count_text(const LauncherBindings* b, int player, const char* text) {
    int n = 0;
    for (int i = 0; i < 24; ++i)
        n += (std::strcmp(b->bind_key_primary[player][i], text) == 0) + (std::strcmp(b->bind_key_alternate[player][i], text) == 0);
    return n;
}

double s_profile_saved_until = 0, s_kb_saved_until = 0, s_kb_loaded_until = 0;
bool s_kb_load_ok = false;

void psx_keyboard_table(LauncherModel* m, const LauncherTheme* t, int player) {
    LauncherBindings* b = m->binds;
    char title[64];
    std::snprintf(title, sizeof title, "KEYBOARD BINDINGS - PLAYER %d", player + 1);
    heading(t, title);
    const char* hint = "(click to rebind, right-click to clear; yellow = bound more than once)";
    ImGui::SameLine();
    if (ImGui::GetContentRegionAvail().x >= ImGui::CalcTextSize(hint).x + 16)
        text_coloured(theme_colour(t->text_muted), hint);
    else {
        ImGui::NewLine();
        text_wrapped_coloured(theme_colour(t->text_muted), hint);
    }
    psx_table("psx_key_binds", 224 + 6 + 16, [&](int input) {
        for (int slot = 0; slot < 2; ++slot) {
            if (slot) ImGui::SameLine(0, 6);
            ImGui::PushID(slot);
            const bool cap = capturing(m, input, false) && m->capture_slot == slot;
            const char* text = slot ? b->bind_key_alternate[player][input] : b->bind_key_primary[player][input];
            const bool has = bound(text);
            const bool dup = has && count_text(b, player, text) > 1;
            const char* shown = cap ? "[ press... ]" : has ? text : slot ? "-" : "(unbound)";
            accent_button_colours(t, cap);
            if (!cap && (dup || (!has && slot)))
                ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(dup ? t->warn : t->text_muted));
            else
                ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_Text));
            if (ImGui::Button(shown, ImVec2(112, 0))) {
                m->map_all_active = 0;
                launcher_model_begin_capture_slot(m, input, slot);
                m->capture_mouse_ok = 1;
            }
            ImGui::PopStyleColor(3);
            if (has && !m->capture_active && ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right))
                launcher_binds_set_button_slot(b, m->controller_tab + 1, input, slot, 0);
            if (!m->capture_active && ImGui::IsItemHovered()) {
                const char* which = slot ? "Alternate" : "Primary";
                if (dup)
                    ImGui::SetTooltip("%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse button), "
                                      "right-click to clear",
                                      which, text, other_inputs_with(b, player, input, slot, text).c_str());
                else
                    ImGui::SetTooltip("%s bind: %s\nClick to rebind (key or mouse button), right-click to clear", which,
                                      has ? text : "(unbound)");
            }
            ImGui::PopID();
        }
    });
    if (ImGui::Button("Map All Bindings")) launcher_model_begin_map_all(m);
    ImGui::SameLine();
    if (ImGui::Button("Reset to Defaults")) launcher_binds_reset_player(b, m->controller_tab + 1);
    const bool wide = ImGui::GetContentRegionAvail().x >= kWideBinds - 300;
    if (wide) same_line_right(240 + ImGui::GetStyle().ItemSpacing.x);
    if (ImGui::Button("Load Profile", ImVec2(120, 0))) {
        static const char* const kIni[] = {"*.ini"};
        char path[1024] = {};
        if (launcher_try_pick_file("Load keyboard profile", kIni, 1, "Keybinds profile (*.ini)", path, sizeof path) == 1) {
            s_kb_load_ok = launcher_binds_load_psx_keyboard(b, player + 1, path) != 0;
            s_kb_loaded_until = ImGui::GetTime() + 3.0;
        }
    }
    ImGui::SameLine();
    if (ImGui::Button("Save Profile", ImVec2(120, 0))) {
        launcher_binds_save_psx_keyboard(b, player + 1);
        s_kb_saved_until = ImGui::GetTime() + 2.5;
    }
    if (m->capture_active && !m->capture_pad && !m->capture_assist) {
        const int in = m->capture_index;
        ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(t->warn));
        ImGui::Text("Map %s to %s (Esc cancels, Backspace unbinds)%s",
                    m->capture_slot == 1 ? "an alternate key / mouse button" : "a key",
                    in >= 0 && in < 24 ? psx_in(in) : "?", m->map_all_active ? " \xE2\x80\x94 Map All" : "");
        ImGui::PopStyleColor();
    }
    const double now = ImGui::GetTime();
    if (now < s_kb_saved_until) text_coloured(theme_colour(t->highlight), "Input Profile Saved!");
    if (now < s_kb_loaded_until)
        text_coloured(theme_colour(s_kb_load_ok ? t->highlight : t->warn),
                      s_kb_load_ok ? "Input Profile Loaded!" : "Not a keybinds profile; keys unchanged.");
    if (b->error[0]) text_wrapped_coloured(theme_colour(t->warn), b->error);
}

void psx_gamepad_table(LauncherModel* m, const LauncherTheme* t, int player) {
    LauncherBindings* b = m->binds;
    char title[64];
    std::snprintf(title, sizeof title, "GAMEPAD BINDINGS - PLAYER %d", player + 1);
    heading(t, title);
    psx_table("psx_pad_binds", 140 + 16, [&](int input) {
        const bool cap = capturing(m, input, true);
        const char* text = b->bind_pad_label[player][input];
        const char* shown = cap ? (m->map_all_wait_release ? "[ release button... ]" : "[ press a button... ]")
                                : text[0] ? text : "(unbound)";
        accent_button_colours(t, cap);
        if (ImGui::Button(shown, ImVec2(140, 0))) {
            m->map_all_active = m->map_all_wait_release = 0;
            if (launcher_model_begin_pad_capture(m, input) == 1 && m->pad_index[player] > 0)
                m->map_all_wait_release = 0;
        }
        ImGui::PopStyleColor(2);
    });
    if (ImGui::Button("Map All Bindings")) launcher_model_begin_map_all(m);
    ImGui::SameLine();
    if (ImGui::Button("Reset to Defaults")) launcher_binds_reset_player(b, m->controller_tab + 1);
    if (ImGui::GetContentRegionAvail().x >= kWideBinds - 300) same_line_right(120);
    if (ImGui::Button("Save Profile", ImVec2(120, 0))) {
        launcher_binds_save_psx_gamepad(b, player + 1);
        s_profile_saved_until = ImGui::GetTime() + 2.5;
    }
    if (m->capture_active && m->capture_pad && !m->capture_assist) {
        const int in = m->capture_index;
        const char* tail = m->map_all_active ? " \xE2\x80\x94 Map All" : "";
        ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(t->warn));
        if (m->map_all_wait_release)
            ImGui::Text("Release Button (Esc cancels, Backspace unbinds)%s", tail);
        else
            ImGui::Text("Map an input to %s (Esc cancels, Backspace unbinds)%s", in >= 0 && in < 24 ? psx_in(in) : "?",
                        tail);
        ImGui::PopStyleColor();
    }
    if (ImGui::GetTime() < s_profile_saved_until) text_coloured(theme_colour(t->highlight), "Input Profile Saved!");
}

// The binding card of every profile but the PS1's: one or more key slots per input, or the
// seat's gamepad binding for a gamepad player of a profile that keeps them; with the host
// keeping bindings in its settings, one slot from the settings record. Auto map walks the inputs.
int s_automap_i = -1, s_automap_player = -1;

void stop_automap() { s_automap_i = s_automap_player = -1; }

void generic_binds(LauncherModel* m, const LauncherTheme* t, int player) {
    LauncherBindings* b = m->binds;
    const LauncherSystemProfile* prof = m->profile;
    if (b) launcher_binds_refresh(b);
    const bool in_settings = m->game && m->game->offers_host_shortcuts;
    const int slots = in_settings ? 1 : std::max(1, static_cast<int>(prof->key_slots));
    const bool input_heading = in_settings || prof->gamepad_bindings;
    const bool pad = input_heading && src(m, player) == LAUNCHER_SRC_GAMEPAD;
    char title[64];
    std::snprintf(title, sizeof title, "%s BINDINGS - PLAYER %d", input_heading ? "INPUT" : "KEYBOARD", player + 1);
    heading(t, title);
    // Inputs past the profile's table have no store behind them.
    const int n = std::min(launcher_model_active_button_count(m, player), static_cast<int>(prof->input_label_count));
    auto label = [&](int i) { return prof->input_labels[i]; };
    float label_w = 70;
    for (int i = 0; i < n; ++i) label_w = std::max(label_w, ImGui::CalcTextSize(label(i)).x + 20);
    const float button_w = slots == 1 ? 160.0f : 118.0f;
    const float col = slots == 1 ? label_w + 160 + 16 : label_w + 118 + 6 + 118 + 16;
    const int cols = std::clamp(static_cast<int>(ImGui::GetContentRegionAvail().x / col), 1, 4);
    if (n > 0 && ImGui::BeginTable("binds", cols, ImGuiTableFlags_SizingFixedFit)) {
        for (int j = 0; j < cols; ++j) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, col);
        for (int input = 0; input < n; ++input) {
            if (input % cols == 0) ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(input % cols);
            ImGui::PushID(input);
            const float x = ImGui::GetCursorPosX();
            ImGui::AlignTextToFramePadding();
            text_coloured(theme_colour(t->text_muted), label(input));
            ImGui::SameLine();
            same_line_at(x + label_w);
            char text[32];
            if (slots == 1 && pad) {
                ImGui::PushID("pad");
                const bool cap = capturing(m, input, true);
                const char* held = b ? b->bind_pad_label[player][input] : "";
                if (in_settings) settings_pad_label(m->settings.pad_bindings[player][input], text, sizeof text);
                else std::snprintf(text, sizeof text, "%s", held[0] ? held : "(unbound)");
                accent_button_colours(t, cap);
                if (ImGui::Button(cap ? "[ press a button... ]" : text, ImVec2(button_w, 0)))
                    launcher_model_begin_pad_capture(m, input);
                ImGui::PopStyleColor(2);
                ImGui::PopID();
            } else {
                for (int slot = 0; slot < slots; ++slot) {
                    if (slot) ImGui::SameLine(0, 6);
                    ImGui::PushID(slot);
                    const bool cap = capturing(m, input, false) && m->capture_slot == slot;
                    if (in_settings) {
                        const int32_t code = m->settings.key_bindings[player][input];
                        const char* name = code >= 1 ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : "";
                        std::snprintf(text, sizeof text, "%s", name && name[0] ? name : "(unbound)");
                    } else {
                        const char* held = !b      ? ""
                                           : slot ? b->bind_key_alternate[player][input]
                                                  : b->bind_key_primary[player][input];
                        std::snprintf(text, sizeof text, "%s", held[0] ? held : "(unbound)");
                    }
                    accent_button_colours(t, cap);
                    if (ImGui::Button(cap ? "[ press a key... ]" : text, ImVec2(button_w, 0))) {
                        if (slots == 1) launcher_model_begin_capture(m, input);
                        else launcher_model_begin_capture_slot(m, input, slot);
                    }
                    ImGui::PopStyleColor(2);
                    ImGui::PopID();
                }
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    auto reset = [&] {
        if (in_settings) launcher_model_reset_player_bindings(m, m->controller_tab);
        else if (b) launcher_binds_reset_player(b, m->controller_tab + 1);
    };
    const bool running = s_automap_player == player && s_automap_i >= 0;
    if (!running) {
        if (ImGui::Button("Auto Map All")) s_automap_i = 0, s_automap_player = player;
        ImGui::SameLine();
        if (ImGui::Button("Reset to Defaults")) reset();
        if (m->capture_active && !m->capture_assist)
            text_coloured(theme_colour(t->warn), "Listening... (Esc cancels, Backspace unbinds)");
    } else {
        const bool known_pad = pad && m->pad_index[player] > 0;
        if (ImGui::IsKeyPressed(ImGuiKey_Escape)) {
            stop_automap();
        } else if (!m->capture_active && (!known_pad || launcher_input_gamepad_at_rest(m->pad_index[player]))) {
            if (s_automap_i < n) {
                if (pad) launcher_model_begin_pad_capture(m, s_automap_i);
                else launcher_model_begin_capture(m, s_automap_i);
                ++s_automap_i;
            } else {
                stop_automap();
            }
        }
        if (ImGui::Button("Cancel Auto Map")) stop_automap();
        ImGui::SameLine();
        if (ImGui::Button("Reset to Defaults")) reset();
        if (s_automap_i >= 0) {
            if (known_pad && !m->capture_active && !launcher_input_gamepad_at_rest(m->pad_index[player])) {
                text_coloured(theme_colour(t->warn), "Auto Map - release the controller to continue");
            } else {
                const int at = std::clamp(m->capture_active ? m->capture_index : s_automap_i, 0, std::max(0, n - 1));
                ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(t->accent));
                ImGui::Text("Auto Map %d/%d - press %s%s", s_automap_i, n, n ? label(at) : "?",
                            pad ? " on the controller" : "");
                ImGui::PopStyleColor();
            }
        }
    }
    if (b && b->error[0]) text_wrapped_coloured(theme_colour(t->warn), b->error);
}

}  // namespace

const char* psx_input_label(int input) { return input >= 0 && input < 24 ? psx_in(input) : "?"; }

void draw_source_selectables(LauncherModel* m, int player, int mode) {
    const int s = src(m, player);
    const bool psx = is_psx(m);
    // Mode 1: player 1 of a one-player game that can pair the mouse; while it is paired the
    // combo stands for the mouse alone.
    const bool primary = mode == 1;
    const bool paired = primary && launcher_model_mouse_pair_port(m) != 0;
    auto choose = [&](int kind, int pad, const char* name, const char* guid) {
        if (primary)
            launcher_model_set_primary_source(m, kind, pad, name, guid);
        else
            launcher_model_set_source(m, player, kind, pad, name, guid);
    };
    auto after = [&] {
        if (psx) refresh(m);
    };
    if (ImGui::Selectable("None", !paired && s == LAUNCHER_SRC_NONE)) {
        choose(LAUNCHER_SRC_NONE, 0, nullptr, nullptr);
        after();
    }
    const bool kbm = mode == 0 && player == 0 && m->game && m->game->offers_mouse_source;
    if (kbm) {
        if (ImGui::Selectable("Keyboard + Mouse", s == LAUNCHER_SRC_KEYBOARD && m->settings.mouse_source)) {
            launcher_model_set_source(m, player, LAUNCHER_SRC_KEYBOARD, 0, nullptr, nullptr);
            m->settings.mouse_source = 1;
            after();
        }
        if (ImGui::Selectable("Keyboard", s == LAUNCHER_SRC_KEYBOARD && !m->settings.mouse_source)) {
            launcher_model_set_source(m, player, LAUNCHER_SRC_KEYBOARD, 0, nullptr, nullptr);
            m->settings.mouse_source = 0;
            after();
        }
    } else if (ImGui::Selectable("Keyboard", !paired && s == LAUNCHER_SRC_KEYBOARD)) {
        choose(LAUNCHER_SRC_KEYBOARD, 0, nullptr, nullptr);
        after();
    }
    if (mode != 2 && !profile_is(m, "nes")) {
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
        const char* name = !e.name[0] || std::strcmp(e.name, "Gamepad") == 0 ? "Controller" : e.name;
        char label[128];
        std::snprintf(label, sizeof label, e.connected ? "%s##%s" : "%s (disconnected)##%s", name, e.guid);
        bool taken = false;
        for (int q = 0; q < launcher_model_visible_player_count(m); ++q)
            taken |= q != player && src(m, q) == LAUNCHER_SRC_GAMEPAD && std::strcmp(m->settings.pad_guid[q], e.guid) == 0;
        const bool selected =
            !paired && s == LAUNCHER_SRC_GAMEPAD && std::strcmp(m->settings.pad_guid[player], e.guid) == 0;
        if (ImGui::Selectable(label, selected, taken ? ImGuiSelectableFlags_Disabled : 0)) {
            choose(LAUNCHER_SRC_GAMEPAD, e.id, name, e.guid);
            if (psx && m->binds) launcher_binds_apply_psx_pad_profile(m->binds, primary ? 0 : player);
            if (profile_is(m, "snes") && m->binds) launcher_binds_apply_snes_pad_profile(m->binds, player + 1);
            refresh(m);
        }
    }
    if (n == 0) ImGui::Selectable("(no gamepad connected)", false, ImGuiSelectableFlags_Disabled);
}


void panel_controller_draw(LauncherModel* m, const LauncherTheme* t) {
    if (!m || !t) return;
    if (launcher_model_dashboard_tabbed(m))
        draw_player_tabs(m, t);
    else
        draw_column_dashboard(m, t);
}

void cfg_card_binds(LauncherModel* m, const LauncherTheme* t, int player) {
    if (!m->profile) return;
    const bool psx = is_psx(m);
    if (psx && !m->binds) return;
    begin_fit_child("cfg_binds", 0, true);
    if (!psx)
        generic_binds(m, t, player);
    else if (gamepad_player(m, player))
        psx_gamepad_table(m, t, player);
    else
        psx_keyboard_table(m, t, player);
    end_fit_child();
}

namespace {
bool cfg_card_source_drawn(LauncherModel* m, const LauncherTheme* t, int player) {
    cfg_card_source(m, t, player);
    return true;
}
}  // namespace

void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* t) {
    if (!m || !t) return;
    const int player = std::clamp(m->controller_tab, 0, 7);
    if (is_psx(m) && gamepad_player(m, player) && !m->pad_name[player][0] && m->binds)
        launcher_binds_hydrate_psx_pad_names(m->binds);
    ImGui::PushID("cfgtabs");
    const float avail = ImGui::GetContentRegionAvail().x;
    float w = (avail - 28) / 8;
    int per_row = 8;
    if (w < 88) {
        w = (avail - 12) / 4;
        per_row = 4;
    }
    const int visible = launcher_model_visible_player_count(m);
    for (int i = 0; i < 8; ++i) {
        char label[24], id[8];
        std::snprintf(label, sizeof label, "%s %d", "Player", i + 1);
        std::snprintf(id, sizeof id, "tab%d", i);
        if (i % per_row) ImGui::SameLine(0, 4);
        const bool enabled = i < visible;
        if (segment_button(id, label, ImVec2(w, 30), enabled && i == player, enabled, t) && i != player)
            launcher_model_open_config(m, i);
    }
    ImGui::PopID();
    ImGui::Dummy(ImVec2(0, 6));
    // The two-column layout when the window is large (fullscreen) and wide enough.
    const bool two = m->settings.fullscreen != 0 && ImGui::GetContentRegionAvail().x >= 760;
    // Each card draws only where it applies; a gap goes between two cards that drew.
    bool drew = false;
    auto card = [&](bool (*draw)(LauncherModel*, const LauncherTheme*, int)) {
        ImGui::PushID(reinterpret_cast<const void*>(draw));
        const ImVec2 at = ImGui::GetCursorPos();
        if (drew) ImGui::Dummy(ImVec2(0, t->space_m));
        if (draw(m, t, player))
            drew = true;
        else
            ImGui::SetCursorPos(at);
        ImGui::PopID();
    };
    auto binds = [](LauncherModel* mm, const LauncherTheme* tt, int p) {
        if (!mm->profile || (is_psx(mm) && !mm->binds)) return false;
        cfg_card_binds(mm, tt, p);
        return true;
    };
    auto zapper = [](LauncherModel* mm, const LauncherTheme* tt, int) { return cfg_card_zapper(mm, tt); };
    if (!two) {
        // The source card ends with its own spacing: the card after it gets no gap.
        cfg_card_source(m, t, player);
        for (auto* draw : {&cfg_card_pak, &cfg_card_mouse, &cfg_card_motion, &cfg_card_camera}) card(draw);
        card(binds);
        card(zapper);
        card(cfg_card_assist);
        return;
    }
    const float cw = (ImGui::GetContentRegionAvail().x - t->space_m) / 2;
    g_psx_compact_settings = true;
    const float top = ImGui::GetCursorPosY();
    begin_fit_child("cfg_left", cw, false);
    card(cfg_card_source_drawn);
    card(binds);
    end_fit_child();
    const float left_bottom = ImGui::GetCursorPosY();
    ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + cw + t->space_m, top));
    begin_fit_child("cfg_right", cw, false);
    drew = false;
    for (auto* draw : {&cfg_card_assist, &cfg_card_pak, &cfg_card_mouse, &cfg_card_motion, &cfg_card_camera}) card(draw);
    card(zapper);
    end_fit_child();
    const float right_bottom = ImGui::GetCursorPosY();
    g_psx_compact_settings = false;
    ImGui::SetCursorPosY(std::max(left_bottom, right_bottom));
}

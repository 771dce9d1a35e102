// Host shortcuts card of the Controller view (see the header).
#include "launcher/pages/launcher_assist.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_cartridge.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_seats.h"
#include "launcher/pages/launcher_capture.h"
#include "launcher/services/launcher_bindings.h"
#include "launcher/shell/launcher_backend.h"
#include "launcher/shell/launcher_widgets.h"

namespace {

constexpr const char* kListening = "Listening... (Esc cancels, Backspace unbinds)";

// A launcher without a profile counts as not psx, which turns off the Select wording and the pad
// column's condition.
bool is_psx(const LauncherModel* m) { return m->profile && std::strcmp(m->profile->id, "psx") == 0; }
// Bounds every loop over the labels and hotkey arrays: a count of 12 gives 8 rows, and a negative
// count, no game or no labels gives none.
int shortcut_count(const LauncherModel* m) {
    return m->game && m->game->host_shortcut_labels ? std::clamp(m->game->host_shortcut_count, 0, 8) : 0;
}
// Stored speed units per 1x. With scale 10 a stored 25 means 2.5x; with scale 1, also the answer
// when there is no game, speeds are whole multiples.
int ff_scale(const LauncherModel* m) { return m->game ? std::clamp(m->game->fast_forward_scale, 1, 1000) : 1; }
bool keys_kept(const LauncherModel* m) { return m->game && m->game->host_shortcut_keys_kept; }
bool assist_wording(const LauncherModel* m) { return m->game && m->game->assist_tools_mode; }
bool assist_capturing(const LauncherModel* m) { return m->capture_active && m->capture_assist; }
// One capture runs at a time, so a cell is waiting only if the row and the device both match.
bool capturing(const LauncherModel* m, int i, bool pad) {
    return assist_capturing(m) && (m->capture_pad != 0) == pad && m->capture_index == i;
}

// The text goes through "%s", so a percent sign in wording supplied by the game is printed and not
// read as a format.
void muted(const LauncherTheme* t, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(t->text_muted));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

// Refers to the item drawn just before it, so the call must directly follow its widget.
void tooltip(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// A shortcut's key and pad buttons; while capturing they show `waiting` ("[ key... ]" on the
// card, "[ press a key... ]" on the view).
void key_cell(LauncherModel* m, int i, const char* waiting = "[ key... ]", float width = -1) {
    char text[64];
    if (capturing(m, i, false)) {
        std::snprintf(text, sizeof text, "%s", waiting);
    } else {
        const int32_t key = m->settings.hotkey_keys[i];
        // The range test comes before the cast because the saved number may not be a valid
        // scancode. Zero, out-of-range and nameless keys all show as "(unbound)".
        const char* name = key > 0 && key < SDL_NUM_SCANCODES ? SDL_GetScancodeName(static_cast<SDL_Scancode>(key)) : "";
        std::snprintf(text, sizeof text, "%s", name && *name ? name : "(unbound)");
    }
    // ImGui derives a button's identity from its label, and both cells of a row can read
    // "(unbound)". The "key" and "pad" scopes keep them apart.
    ImGui::PushID("key");
    // A click only starts the capture. The cell shows the waiting text once the model reports that
    // capture as active.
    if (ImGui::Button(text, ImVec2(width, 0))) launcher_model_begin_assist_capture(m, i, 0);
    ImGui::PopID();
}

void pad_cell(LauncherModel* m, int i, const char* waiting = "[ button... ]", float width = -1) {
    // Larger than the key cell's buffer because a pad label can be a chord and may gain the
    // "select + " prefix.
    char text[112];
    if (capturing(m, i, true))
        std::snprintf(text, sizeof text, "%s", waiting);
    else
        assist_pad_text(m, m->settings.hotkey_pads[i], text, sizeof text);
    ImGui::PushID("pad");
    if (ImGui::Button(text, ImVec2(width, 0))) launcher_model_begin_assist_capture(m, i, 1);
    ImGui::PopID();
}

// Tells the two causes apart: a gamepad is chosen but absent, or Player 1 uses another input
// source.
void hidden_column_note(const LauncherModel* m, const LauncherTheme* t) {
    muted(t, m->settings.player_source[0] == LAUNCHER_SRC_GAMEPAD
                 ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                 : "Controller shortcuts hidden: set Player 1's input source to a gamepad.");
}

// The shortcut table's rows: the label, then the keyboard and controller cells that are shown;
// `wide` gives the cells the Assist Tools view's width and waiting texts.
void shortcut_rows(LauncherModel* m, bool keys, bool pads, bool wide) {
    for (int i = 0; i < shortcut_count(m); ++i) {
        // The row index scopes the cells' IDs, so equal button texts in different rows stay
        // separate widgets.
        ImGui::PushID(i);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(m->game->host_shortcut_labels[i] ? m->game->host_shortcut_labels[i] : "");
        if (keys) {
            ImGui::TableNextColumn();
            if (wide)
                key_cell(m, i, "[ press a key... ]", 170);
            else
                key_cell(m, i);
        }
        if (pads) {
            ImGui::TableNextColumn();
            if (wide)
                pad_cell(m, i, "[ press a button... ]", 170);
            else
                pad_cell(m, i);
        }
        ImGui::PopID();
    }
}

// Needs m->game, which cfg_card_assist has established through shortcut_count. Draws nothing at
// scale 1, where draw_assist_tools offers a whole-number slider instead.
void fast_forward_block(LauncherModel* m) {
    const int scale = ff_scale(m);
    const int lo = m->game->fast_forward_min, hi = std::max(lo, m->game->fast_forward_max);
    if (scale <= 1 || lo < 1) return;
    ImGui::Separator();
    ImGui::TextUnformatted("FAST FORWARD");
    // A reference into the settings: the slider, the number field and the presets all write the
    // same stored units, and the float below is only their display form.
    int32_t& speed = m->settings.fast_forward_speed;
    float value = static_cast<float>(speed) / static_cast<float>(scale);
    ImGui::SetNextItemWidth(220);
    // The stored speed is rewritten only when the slider reports a change, so merely drawing the
    // page never alters the setting.
    if (ImGui::SliderFloat("##ff_slider", &value, static_cast<float>(lo) / scale, static_cast<float>(hi) / scale,
                           "%.1fx"))
        speed = assist_fast_forward_units(value, lo, hi, scale, speed);
    tooltip("Set fast-forward speed in 0.1 steps. Music and sound also speed up. Normal play remains at the "
            "original speed.");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120);
    // Read back after the slider so that the number field shows the rounded, clamped value in the
    // same frame.
    value = static_cast<float>(speed) / static_cast<float>(scale);
    if (ImGui::InputFloat("Speed", &value, 0.1f, 1.0f, "%.1f"))
        speed = assist_fast_forward_units(value, lo, hi, scale, speed);
    tooltip("Enter a target speed from 1.0x to 5.0x. Actual speed depends on your PC.");
    for (int n = 2; n <= 5; ++n) {
        char label[8];
        std::snprintf(label, sizeof label, "%dx", n);
        if (n > 2) ImGui::SameLine();
        // Presets respect the game's limits: with scale 10 and a maximum of 40, the 5x button
        // stores 40, not 50.
        if (ImGui::Button(label)) speed = std::clamp(n * scale, lo, hi);
        tooltip("Select this fast-forward speed preset.");
    }
    const char* modes[] = {"Hold", "Toggle"};
    // Any nonzero stored mode is shown as Toggle.
    int mode = m->settings.fast_forward_mode ? 1 : 0;
    ImGui::SetNextItemWidth(220);
    if (ImGui::Combo("Shortcut mode", &mode, modes, 2)) m->settings.fast_forward_mode = mode;
    tooltip("Hold: fast-forward while pressed. Toggle: press once to start and again to stop.");
    ImGui::TextWrapped("%s", "Target speed: 1.0x to 5.0x in 0.1 steps. Actual speed depends on hardware. "
                             "Fast-forward Toggle always switches on/off independently.");
}

}  // namespace

void assist_pad_text(const LauncherModel* m, int32_t code, char* out, size_t size) {
    if (!out || size == 0) return;
    char label[96];
    settings_pad_label(code, label, sizeof label);
    // On psx, codes 1 to 999 are single buttons that need Select held, so the prefix shows the
    // real combination. Other codes and other profiles show the bare label, as does a null model.
    if (m && is_psx(m) && code >= 1 && code <= 999)
        std::snprintf(out, size, "select + %s", label);
    else
        std::snprintf(out, size, "%s", label);
}

int32_t assist_fast_forward_units(double x, int32_t lo, int32_t hi, int32_t scale, int32_t current) {
    // NaN would pass through the clamp and make the integer cast undefined, so the previous speed
    // is kept.
    if (!std::isfinite(x)) return current;
    const double units = std::round(std::clamp(x * scale, static_cast<double>(lo), static_cast<double>(std::max(lo, hi))));
    return static_cast<int32_t>(units);
}

bool assist_pad_column_available(const LauncherModel* m) {
    // Only psx ties the column to a connected Player 1 pad; other profiles show it regardless.
    if (!m || !is_psx(m)) return true;
    // The binding model keeps pad_index as the connected pad's instance id, 0 while it is away.
    return m->settings.player_source[0] == LAUNCHER_SRC_GAMEPAD && m->pad_index[0] > 0;
}

// Uses the same 1 to 999 test as assist_pad_text, so the hint appears exactly when some listed
// shortcut carries the "select + " prefix.
void draw_assist_pad_chord_hint(const LauncherModel* m, const LauncherTheme* t) {
    if (!m || !is_psx(m)) return;
    const int n = shortcut_count(m);
    for (int i = 0; i < n; ++i)
        if (m->settings.hotkey_pads[i] >= 1 && m->settings.hotkey_pads[i] <= 999) {
            muted(t, "Single-button shortcuts fire with Select held; capture two buttons together for a chord "
                     "without Select.");
            // One matching shortcut is enough; returning here keeps the hint from repeating for
            // each row.
            return;
        }
}

void draw_controller_assist_shortcuts(LauncherModel* m, const LauncherTheme* t) {
    const bool assist = assist_wording(m);
    text_coloured(theme_colour(t->highlight), assist ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS");
    ImGui::SameLine();
    text_coloured(theme_colour(t->text_muted), assist ? "(global; requires Assist Tools)" : "(keyboard and controller)");
    fast_forward_block(m);
    const bool keys = keys_kept(m), pads = assist_pad_column_available(m);
    // The count must equal the columns set up below and the cells shortcut_rows emits. With only
    // the action column left there is nothing to bind, so the table is skipped.
    const int columns = 1 + (keys ? 1 : 0) + (pads ? 1 : 0);
    if (columns > 1 && ImGui::BeginTable("controller_assist_binds", columns, ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthStretch, 1.1f);
        if (keys) ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        if (pads) ImGui::TableSetupColumn("Controller", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        shortcut_rows(m, keys, pads, false);
        ImGui::EndTable();
    }
    if (pads)
        draw_assist_pad_chord_hint(m, t);
    else
        hidden_column_note(m, t);
    // Explains the missing keyboard column when the game does not keep shortcut keys here.
    if (!keys) muted(t, "Keyboard shortcuts are set on the Hotkeys page of Settings.");
    if (assist_capturing(m)) text_coloured(theme_colour(t->warn), kListening);
}

// Returns false when nothing was drawn, so the caller can tell that the card is absent. The
// shortcut count test also guarantees a game for the code below.
bool cfg_card_assist(LauncherModel* m, const LauncherTheme* t, int player) {
    if (!m || !t || shortcut_count(m) <= 0) return false;
    begin_fit_child("cfg_assist_binds", 0, true);
    // Other players see the same bindings greyed out, since the settings are shared and belong to
    // Player 1's controller. BeginDisabled and EndDisabled hang on this one flag, so they stay
    // paired.
    const bool live = player == 0;
    if (!live) {
        muted(t, "Host shortcuts fire from Player 1's controller.");
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::BeginDisabled();
    }
    draw_controller_assist_shortcuts(m, t);
    if (!live) ImGui::EndDisabled();
    end_fit_child();
    return true;
}

// Returns false, with nothing drawn, when the game offers no zapper.
bool cfg_card_zapper(LauncherModel* m, const LauncherTheme* t) {
    if (!m || !t || !m->game || !m->game->offers_zapper) return false;
    // Decides where the two flags are read from: the launcher settings for games with host
    // shortcuts, otherwise the binds, where a null binds pointer reads as off.
    const bool host = m->game->offers_host_shortcuts != 0;
    bool mouse = host ? m->settings.zapper_mouse != 0 : m->binds && m->binds->zapper_mouse;
    bool crosshair = host ? m->settings.zapper_crosshair != 0 : m->binds && m->binds->zapper_crosshair;
    begin_fit_child("cfg_zapper", 0, true);
    text_coloured(theme_colour(t->accent), "ZAPPER (LIGHT GUN)");
    muted(t, "The mouse is the Zapper: move to aim, left-click to fire.");
    ImGui::Dummy(ImVec2(0, 4));
    // The local is only a copy for drawing. The change goes through the model's toggle, and the
    // next frame reads the result again.
    if (ImGui::Checkbox("Mouse acts as the Zapper", &mouse)) launcher_model_toggle_zapper_mouse(m);
    if (ImGui::Checkbox("Show crosshair (hides the OS cursor)", &crosshair)) launcher_model_toggle_zapper_crosshair(m);
    end_fit_child();
    return true;
}

bool assist_tools_offered(const LauncherModel* m) { return m && m->game && m->game->offers_assist_tools; }

void draw_assist_tools(LauncherModel* m, const LauncherTheme* t) {
    if (!m || !t || !m->game) return;
    const VantorLauncherCGameInfo& g = *m->game;
    const bool assist = assist_wording(m);
    // The border style is needed only while the child window begins. Popping it straight
    // afterwards keeps it off the widgets inside.
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_Border, theme_colour(t->border));
    ImGui::BeginChild("assist_tools_page", ImVec2(0, 0), true);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    eyebrow_tracked("ASSIST TOOLS / CHEATS");
    bool on = m->settings.assist_enabled != 0;
    if (ImGui::Checkbox("Enable Assist Tools / Cheats", &on)) m->settings.assist_enabled = on ? 1 : 0;
    ImGui::Dummy(ImVec2(0, 6));
    muted(t, g.assist_tools_text && *g.assist_tools_text
                 ? g.assist_tools_text
                 : "This optional host mode enables game-specific convenience features. The game window should "
                   "disclose when it is active.");
    const int lo = g.fast_forward_min, hi = g.fast_forward_max;
    // The opposite of the test in fast_forward_block, so a game gets either this whole-multiple
    // slider or the fractional controls. An empty range (lo not below hi) hides it.
    if (ff_scale(m) < 2 && lo < hi) {
        ImGui::Dummy(ImVec2(0, 8));
        text_coloured(theme_colour(t->highlight), "FAST-FORWARD SPEED");
        muted(t, "Target emulation speed while Fast-forward is held or latched.");
        ImGui::SetNextItemWidth(360);
        int speed = m->settings.fast_forward_speed;
        // ImGui lets a slider take typed input beyond its ends, so the value is clamped before it
        // is stored.
        if (ImGui::SliderInt("##assist_fast_forward_speed", &speed, lo, hi, "%dx"))
            m->settings.fast_forward_speed = std::clamp(speed, lo, hi);
    }
    // The section needs keys that the game keeps here, which is why the keyboard column below is
    // unconditional and only the controller column can drop out.
    if (g.host_shortcut_keys_kept && shortcut_count(m) > 0) {
        ImGui::Dummy(ImVec2(0, 8));
        text_coloured(theme_colour(t->highlight), assist ? "ASSIST CONTROLS" : "HOST SHORTCUTS");
        muted(t, assist ? "Global controls; they only operate while Assist Tools is enabled."
                        : "Press a controller button or chord.");
        const bool pads = assist_pad_column_available(m);
        // Three or two columns, matching the setup calls and the fixed true passed to
        // shortcut_rows for keys.
        if (ImGui::BeginTable("assist_binds", pads ? 3 : 2, ImGuiTableFlags_SizingFixedFit)) {
            ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthFixed, 150);
            ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthFixed, 180);
            if (pads) ImGui::TableSetupColumn("Controller", ImGuiTableColumnFlags_WidthFixed, 180);
            ImGui::TableHeadersRow();
            shortcut_rows(m, true, pads, true);
            ImGui::EndTable();
        }
        if (pads)
            draw_assist_pad_chord_hint(m, t);
        else
            hidden_column_note(m, t);
        if (ImGui::Button(assist ? "Reset Assist Controls" : "Reset Host Shortcuts"))
            launcher_model_reset_assist_bindings(m);
        if (assist_capturing(m)) text_coloured(theme_colour(t->warn), kListening);
    }
    // EndChild must run whatever BeginChild returned, so nothing between the two may return early.
    ImGui::EndChild();
}

// The Controller view that Configure opens (see the header): player tabs, the source card and the
// binding card whose buttons arm the captures launcher_capture completes. The dashboard's card is
// launcher_controller_dashboard.cpp; what both draw with is in launcher_controller_internal.h.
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
#include "launcher/model/launcher_seats.h"
#include "launcher/pages/launcher_assist.h"
#include "launcher/pages/launcher_capture.h"
#include "launcher/pages/launcher_controller_cards.h"
#include "launcher/pages/launcher_controller_internal.h"
#include "launcher/services/launcher_bindings.h"
#include "launcher/services/launcher_snes_gamepad.h"
#include "launcher/shell/launcher_backend.h"
#include "launcher/shell/launcher_widgets.h"
#include "launcher/shell/launcher_mod_options.h"
#include "launcher/shell/launcher_picker.h"
#include "launcher/shell/launcher_feature_cards.h"
#include "launcher/model/launcher_launch.h"

using namespace controller_page;

namespace {

void heading(const LauncherTheme* t, const char* text) { text_coloured(theme_colour(t->highlight), text); }

// One rename dialog per profile that names its pads (PS1, N64, SNES).
struct RenameDialog {
    // `title` is both the window caption and the ImGui popup id, so opening and drawing must use
    // the same string. `field` starts with ## and so shows no label beside the input.
    const char *title, *prompt, *field;
    // Takes a one-based player: rename_modal has the zero-based seat and passes player + 1.
    void (*rename)(LauncherBindings* b, int player, const char* name);
    bool open;
    // The edit buffer holds at most 63 bytes and the terminator. It keeps its content between
    // frames while the dialog is up.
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

// Only fills the buffer and raises the flag. The popup itself is opened by rename_modal, so
// OpenPopup and BeginPopupModal run under the same ImGui id stack whichever button asked.
void rename_open(RenameDialog& d, const LauncherModel* m, int player) {
    lm_copy_text(d.text, sizeof d.text, m->pad_name[player]);
    d.open = true;
}

// Must run on each frame the card is drawn, not just when the button is clicked: `open` is the
// request that lasts, and this call turns it into a popup and clears it on OK, Cancel, Enter or
// the title bar's close button.
void rename_modal(RenameDialog& d, LauncherModel* m, int player) {
    if (d.open && !ImGui::IsPopupOpen(d.title)) ImGui::OpenPopup(d.title);
    // ImGui writes the close button's result to this copy, which is merged into d.open below.
    bool open = d.open;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The pivot of one half puts the dialog's centre, not its corner, on the viewport's centre.
    // Appearing applies it once per opening, so the player can still move the window.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    // When this returns false EndPopup must not be called, hence the early return.
    if (!ImGui::BeginPopupModal(d.title, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        // The close button also ends up here, with `open` false. Without carrying that into
        // d.open, the test at the top would open the popup again on the next frame.
        d.open = open && d.open;
        return;
    }
    ImGui::TextUnformatted(d.prompt);
    ImGui::SetNextItemWidth(320);
    // With this flag the result is true only on Enter; ordinary typing still goes into d.text.
    const bool enter = ImGui::InputText(d.field, d.text, sizeof d.text, ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::Button("Cancel", ImVec2(120, 0))) {
        d.open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const bool ok = button_if("OK", ImVec2(120, 0), d.text[0] != '\0');
    // The empty-name test is repeated because Enter reaches this point without passing the
    // disabled OK button.
    if ((ok || enter) && d.text[0]) {
        // With no bindings store the dialog still closes, but nothing is renamed.
        if (m->binds) d.rename(m->binds, player + 1, d.text);
        d.open = false;
        ImGui::CloseCurrentPopup();
    }
    if (!open) d.open = false;
    ImGui::EndPopup();
}

// The SNES and N64 cards keep a named profile per pad: saved, renamed and forgotten here.
void pad_profile_buttons(LauncherModel* m, const LauncherTheme* t, int player, float x, float right, bool enabled) {
    // The caller draws this for the SNES and N64 profiles only, so a false value means N64
    // throughout.
    const bool snes = profile_is(m, "snes");
    LauncherBindings* b = m->binds;
    // A row of their own under the source: beside it they would not fit the card.
    ImGui::SetCursorPosX(x);
    // button_if stands first in the condition so the button is drawn even when `b` is null; a
    // click then does nothing.
    if (button_if("Save Profile", ImVec2(0, 30), enabled) && b) {
        if (snes) {
            launcher_binds_save_snes_gamepad(b, player + 1);
        } else {
            launcher_binds_save_n64_gamepad(b, player + 1);
            // The N64 card shows its own confirmation for 2.5 seconds; the SNES branch sets no
            // such note.
            s_n64_saved_until = ImGui::GetTime() + 2.5;
        }
    }
    hover_text("Store this controller's mapping, name and deadzone so it comes back next time it is selected");
    ImGui::SameLine();
    if (button_if(snes ? "Rename" : "Rename Gamepad", ImVec2(0, 30), enabled))
        rename_open(snes ? s_snes_rename : s_n64_rename, m, player);
    const char* forget = snes ? "Delete Profile" : "Delete Gamepad";
    // At least 130 wide, or the label plus its padding on both sides if that is more, so the
    // button can end exactly at the card's right edge without cutting its text.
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
    // Outside the buttons' branches, because the dialog has to be submitted on every frame it
    // stays open.
    rename_modal(snes ? s_snes_rename : s_n64_rename, m, player);
}

// Case-insensitive substring search, trying each position of the name in turn. "Namco JogCon"
// matches from its seventh character; a name ending in "jog" stops at its terminator and does not
// match. An empty name gives false, and `name` must not be null.
bool contains_jogcon(const char* name) {
    // Kept in lower case, since only the name's characters are folded before the comparison.
    static const char kWord[] = "jogcon";
    for (const char* c = name; *c; ++c) {
        // The cast to unsigned char in the loop matters for non-ASCII names: tolower is undefined
        // for negative char values.
        size_t i = 0;
        while (kWord[i] && c[i] && std::tolower(static_cast<unsigned char>(c[i])) == kWord[i]) ++i;
        // Reaching the terminator of kWord means that all six letters matched.
        if (!kWord[i]) return true;
    }
    return false;
}

// The PS1 controller options of the runtime's settings package: the mouse's only for a mouse (or
// the pad's seat of the PS1 Mouse pairing, which is player 1's configuration: the mouse's own seat
// has no view of its own then), the JogCon's only for a pad that names itself one.
void draw_psx_pad_options(LauncherModel* m, const LauncherTheme* t, int player) {
    // Without a mod provider, or when the settings package's feature is not found, no options are
    // drawn and the rest of the card stands as it is.
    const VantorLauncherCModProvider* p = m->mod_provider;
    VantorLauncherCModFeature f{};
    if (!p || !p->feature_option_get || !psx_feature(m, "psx.runtime.settings", "general", &f)) return;
    // The range is checked here because pad_name is indexed directly, while src clamps the player
    // itself.
    const bool jogcon = player >= 0 && player < 8 && src(m, player) == LAUNCHER_SRC_GAMEPAD &&
                        contains_jogcon(m->pad_name[player]);
    const bool mouse = (player >= 0 && player < 8 && src(m, player) == LAUNCHER_SRC_MOUSE) ||
                       (launcher_model_mouse_pair_port(m) != 0 && launcher_model_mouse_pair_pad_seat(m) == player);
    // Both ids are pushed so that an option's widgets cannot clash with those of another package
    // or feature in the same window.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    // When the mods cannot be opened the options stay visible with their values, but greyed out.
    const bool locked = !launcher_model_can_open_mods(m);
    if (locked) ImGui::BeginDisabled();
    for (int i = 0; i < f.option_count; ++i) {
        VantorLauncherCModOption o{};
        if (!p->feature_option_get(p->user, f.package_id, f.id, i, &o)) continue;
        // The lengths 11 and 17 are those of "controller." and "controller.mouse_", so these are
        // prefix tests, whereas the JogCon option is matched by its whole id. Options of the
        // package outside the controller prefix are skipped.
        if (std::strncmp(o.id, "controller.", 11) != 0) continue;
        if (std::strncmp(o.id, "controller.mouse_", 17) == 0 && !mouse) continue;
        if (std::strcmp(o.id, "controller.experimental_jogcon_force_feedback_invert") == 0 && !jogcon) continue;
        draw_mod_feature_option(m, t, f, o);
    }
    if (locked) ImGui::EndDisabled();
    ImGui::PopID();
    ImGui::PopID();
}

// Draws the source combo, the profile's pad buttons, the deadzone and, for the PS1, the package's
// pad options. `player` is the zero-based seat and indexes the settings directly, so it must be 0
// to 7; panel_controller_config_draw clamps it.
void cfg_card_source(LauncherModel* m, const LauncherTheme* t, int player) {
    begin_fit_child("cfg_src", 0, true);
    char title[64];
    // In the mouse pairing the pad's seat is a port of player 1, not a player of its own. Seat 1
    // is therefore headed "CONTROLLER - PLAYER 1 - PORT 2", where without the pairing it would be
    // "CONTROLLER - PLAYER 2".
    const bool pad_seat = launcher_model_mouse_pair_port(m) != 0 && launcher_model_mouse_pair_pad_seat(m) == player;
    if (pad_seat)
        std::snprintf(title, sizeof title, "%s 1 - %s %d", "CONTROLLER - PLAYER", "PORT", player + 1);
    else
        std::snprintf(title, sizeof title, "%s %d", "CONTROLLER - PLAYER", player + 1);
    heading(t, title);
    row_label("Input source", t);
    const float right = ImGui::GetWindowContentRegionMax().x;
    // Leaves room for the 150 wide button column and a gap. With the right edge at 600, the cursor
    // at 100 and a gap of 12, the combo gets 600 - 150 - 12 - 100 = 338; it never goes below 120.
    const float cw = std::max(120.0f, right - 150 - t->space_m - ImGui::GetCursorPosX());
    // Remembered so that the profile buttons and the deadzone slider start at the combo's left
    // edge.
    const float cx = ImGui::GetCursorPosX();
    source_combo(m, "##csrc", player, cw, pad_seat ? 2 : 0);
    if (is_psx(m)) {
        // A gamepad source alone is not enough: the seat must also have a pad guid.
        const bool enabled = gamepad_player(m, player);
        ImGui::SameLine();
        same_line_at(right - 150);
        // The group keeps the two buttons stacked in the right column; otherwise the second would
        // start at the card's left edge.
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
    // The slider normally ends at 50, but a stored value above that widens it to 100 so the value
    // can be shown: 60 gives a range of 0 to 100. Once the stored value is 50 or less, the next
    // frame returns to the short range.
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
    // Lays out all 24 inputs and calls `cell` once for each, with the cursor where the input's
    // buttons belong. The label column takes the widest label plus 20, with 90 as its minimum, so
    // the buttons line up.
    float label_w = 90;
    for (int i = 0; i < 24; ++i) label_w = std::max(label_w, ImGui::CalcTextSize(psx_in(i)).x + 20);
    const float col = column_w + label_w;
    // As many columns as fit, from one to three. With 900 available, column_w 246 and label_w 90,
    // a column is 336 wide and 906 / 336 gives two.
    const int cols = std::clamp(static_cast<int>((ImGui::GetContentRegionAvail().x + 6) / col), 1, 3);
    // Rounds up, so no input is lost: two columns give 12 rows, three give 8.
    const int rows = (24 + cols - 1) / cols;
    if (!ImGui::BeginTable(id, cols, ImGuiTableFlags_SizingFixedFit)) return;
    for (int j = 0; j < cols; ++j) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, col);
    for (int i = 0; i < rows; ++i) {
        ImGui::TableNextRow();
        for (int j = 0; j < cols; ++j) {
            ImGui::TableSetColumnIndex(j);
            // Turns the row and column into a position down the columns. With 12 rows, row 3 of
            // column 1 is position 15. The table itself has to be filled row by row, hence the
            // arithmetic.
            const int k = i + j * rows;
            if (k >= 24) continue;
            const int input = kPsxGamepadBindOrder[k];
            // Lets `cell` use the same widget labels for each input, since the id is scoped by the
            // input and not by its place in the table.
            ImGui::PushID(input);
            const float x = ImGui::GetCursorPosX();
            ImGui::AlignTextToFramePadding();
            text_coloured(theme_colour(launcher_running_theme()->text_muted), psx_in(input));
            ImGui::SameLine();
            same_line_at(x + std::max(label_w, ImGui::CalcTextSize(psx_in(input)).x + 6));
            cell(input);
            ImGui::PopID();
        }
    }
    ImGui::EndTable();
}

// True for the one button whose input is being listened for. Assist captures share the same fields
// and are excluded, so they do not light a binding button; capture_pad is reduced to a bool before
// the comparison.
bool capturing(const LauncherModel* m, int input, bool pad) {
    return m->capture_active && !m->capture_assist && (m->capture_pad != 0) == pad && m->capture_index == input;
}

// Pushes two colours that the caller must pop once its button is drawn.
void accent_button_colours(const LauncherTheme* t, bool on) {
    ImGui::PushStyleColor(ImGuiCol_Button, theme_colour(on ? t->accent : t->control));
    ImGui::PushStyleColor(ImGuiCol_Text, on ? accent_text(t) : theme_colour(t->text));
}

// Builds the tooltip's comma-separated list of the inputs that share `text`. Just the asked slot
// is skipped, so an input bound to the same key in both slots lists itself. An input matching
// twice is named once, and a name that would bring the list to 160 bytes or more is left out.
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

// An empty text and both placeholder texts count as no binding, so unbound slots are never
// reported as duplicates of each other.
bool bound(const char* text) { return text[0] && std::strcmp(text, "(unbound)") != 0 && std::strcmp(text, "-") != 0; }

// Counts over both slots of all 24 inputs, including the slot being asked about. A key used once
// gives 1, so a duplicate is a count above 1.
int count_text(const LauncherBindings* b, int player, const char* text) {
    int n = 0;
    for (int i = 0; i < 24; ++i)
        n += (std::strcmp(b->bind_key_primary[player][i], text) == 0) + (std::strcmp(b->bind_key_alternate[player][i], text) == 0);
    return n;
}

// End times in ImGui seconds for the notes under the PS1 tables. Zero shows nothing, as the clock
// is never below it.
double s_profile_saved_until = 0, s_kb_saved_until = 0, s_kb_loaded_until = 0;
// Says which of the two load notes to show; read only while s_kb_loaded_until lies ahead.
bool s_kb_load_ok = false;

// Reads `b` without a null check: cfg_card_binds does not call this for the PS1 when the bindings
// are missing.
void psx_keyboard_table(LauncherModel* m, const LauncherTheme* t, int player) {
    LauncherBindings* b = m->binds;
    char title[64];
    std::snprintf(title, sizeof title, "KEYBOARD BINDINGS - PLAYER %d", player + 1);
    heading(t, title);
    const char* hint = "(click to rebind, right-click to clear; yellow = bound more than once)";
    ImGui::SameLine();
    // The hint shares the heading's line only if it fits with 16 to spare; otherwise NewLine ends
    // the SameLine and the text wraps below.
    if (ImGui::GetContentRegionAvail().x >= ImGui::CalcTextSize(hint).x + 16)
        text_coloured(theme_colour(t->text_muted), hint);
    else {
        ImGui::NewLine();
        text_wrapped_coloured(theme_colour(t->text_muted), hint);
    }
    // The width is two buttons of 112, the gap of 6 between them and 16 of space before the next
    // column.
    psx_table("psx_key_binds", 224 + 6 + 16, [&](int input) {
        for (int slot = 0; slot < 2; ++slot) {
            if (slot) ImGui::SameLine(0, 6);
            ImGui::PushID(slot);
            // The slot is compared too, or both buttons of the input would show the prompt.
            const bool cap = capturing(m, input, false) && m->capture_slot == slot;
            const char* text = slot ? b->bind_key_alternate[player][input] : b->bind_key_primary[player][input];
            const bool has = bound(text);
            const bool dup = has && count_text(b, player, text) > 1;
            // The prompt wins over the bound key. An empty primary slot reads "(unbound)" and an
            // empty alternate just "-".
            const char* shown = cap ? "[ press... ]" : has ? text : slot ? "-" : "(unbound)";
            accent_button_colours(t, cap);
            // Both branches push a text colour so that the pop of three below always balances. The
            // second repeats the current colour, which keeps the accent text on the button being
            // captured.
            if (!cap && (dup || (!has && slot)))
                ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(dup ? t->warn : t->text_muted));
            else
                ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_Text));
            if (ImGui::Button(shown, ImVec2(112, 0))) {
                // A click on a single input ends a running Map All, so the capture does not go on
                // to other inputs.
                m->map_all_active = 0;
                launcher_model_begin_capture_slot(m, input, slot);
                // Set after the capture has begun, so that this value stands whatever the call
                // leaves in the field.
                m->capture_mouse_ok = 1;
            }
            ImGui::PopStyleColor(3);
            // Clears on release of the right button, and only when no capture is running, since a
            // mouse button may then be the input being bound. The hover test refers to the button
            // above, the last item submitted.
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
    // Load and Save go to the right of this line if at least 320 is left; otherwise they start a
    // new line. The 240 is the width of both buttons.
    const bool wide = ImGui::GetContentRegionAvail().x >= kWideBinds - 300;
    if (wide) same_line_right(240 + ImGui::GetStyle().ItemSpacing.x);
    if (ImGui::Button("Load Profile", ImVec2(120, 0))) {
        // The answer may come frames later from the built-in browser: the bindings are looked up then.
        ui_pick_file(m, "Load keyboard profile", {"*.ini"}, "Keybinds profile (*.ini)", [m, player](const char* path) {
            // A null path leaves the keys and the note untouched. The model pointer and the player
            // are captured by value, because this frame's locals may be gone when the answer
            // comes.
            if (!path || !m->binds) return;
            s_kb_load_ok = launcher_binds_load_psx_keyboard(m->binds, player + 1, path) != 0;
            s_kb_loaded_until = ImGui::GetTime() + 3.0;
        });
    }
    ImGui::SameLine();
    if (ImGui::Button("Save Profile", ImVec2(120, 0))) {
        launcher_binds_save_psx_keyboard(b, player + 1);
        s_kb_saved_until = ImGui::GetTime() + 2.5;
    }
    // Only keyboard captures are announced here; pad captures have their line in
    // psx_gamepad_table. An index outside the 24 inputs is shown as "?" rather than used to read a
    // label.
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

// Drawn only for a seat with a pad guid and with the bindings present, both checked by
// cfg_card_binds. Each input has one button here, without an alternate slot or a right-click to
// clear.
void psx_gamepad_table(LauncherModel* m, const LauncherTheme* t, int player) {
    LauncherBindings* b = m->binds;
    char title[64];
    std::snprintf(title, sizeof title, "GAMEPAD BINDINGS - PLAYER %d", player + 1);
    heading(t, title);
    psx_table("psx_pad_binds", 140 + 16, [&](int input) {
        const bool cap = capturing(m, input, true);
        const char* text = b->bind_pad_label[player][input];
        // While Map All waits for the last button to be let go, the prompt asks for the release
        // instead of the next press.
        const char* shown = cap ? (m->map_all_wait_release ? "[ release button... ]" : "[ press a button... ]")
                                : text[0] ? text : "(unbound)";
        accent_button_colours(t, cap);
        if (ImGui::Button(shown, ImVec2(140, 0))) {
            m->map_all_active = m->map_all_wait_release = 0;
            // For a pad with an index above 0, a capture that began drops the release wait again,
            // whatever the call left in the flag, so the prompt asks for a press at once.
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

// Minus one in both means that no walk is running. Otherwise s_automap_i is the next input to arm
// and s_automap_player the seat the walk belongs to.
void stop_automap() { s_automap_i = s_automap_player = -1; }

// Unlike the PS1 tables this accepts a null `b`: the texts then come from the settings record or
// read "(unbound)".
void generic_binds(LauncherModel* m, const LauncherTheme* t, int player) {
    LauncherBindings* b = m->binds;
    const LauncherSystemProfile* prof = m->profile;
    // Done before any text is read, so the buttons below show the refreshed bindings.
    if (b) launcher_binds_refresh(b);
    const bool in_settings = m->game && m->game->offers_host_shortcuts;
    // A profile that gives zero key slots still gets one.
    const int slots = in_settings ? 1 : std::max(1, static_cast<int>(prof->key_slots));
    const bool input_heading = in_settings || prof->gamepad_bindings;
    // A gamepad player of a profile without pad bindings gets false here and keeps the keyboard
    // slots.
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
    // Label, buttons, gap and spacing. With the minimum label of 70 this is 246 for one slot and
    // 328 for two, so a width of 1000 holds four columns or three.
    const float col = slots == 1 ? label_w + 160 + 16 : label_w + 118 + 6 + 118 + 16;
    const int cols = std::clamp(static_cast<int>(ImGui::GetContentRegionAvail().x / col), 1, 4);
    if (n > 0 && ImGui::BeginTable("binds", cols, ImGuiTableFlags_SizingFixedFit)) {
        for (int j = 0; j < cols; ++j) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, col);
        for (int input = 0; input < n; ++input) {
            // Filled across the rows, unlike the PS1 table: with four columns, input 5 is in the
            // second row and second column.
            if (input % cols == 0) ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(input % cols);
            ImGui::PushID(input);
            const float x = ImGui::GetCursorPosX();
            ImGui::AlignTextToFramePadding();
            text_coloured(theme_colour(t->text_muted), label(input));
            ImGui::SameLine();
            same_line_at(x + label_w);
            char text[32];
            // The pad button appears only in the one-slot layout; with more slots the key buttons
            // are drawn for a gamepad player too.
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
                        // Codes below 1 mean unbound. SDL gives an empty name for a scancode it
                        // has no name for, and that also reads "(unbound)".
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
    // The settings reset takes the zero-based tab, the bindings store the one-based player.
    auto reset = [&] {
        if (in_settings) launcher_model_reset_player_bindings(m, m->controller_tab);
        else if (b) launcher_binds_reset_player(b, m->controller_tab + 1);
    };
    // The walk runs only while its own seat is shown. On another seat it stays paused where it
    // was, and Auto Map All there takes it over from input 0.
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
            // The next input is armed only after the previous capture has ended and the pad is
            // back at rest; otherwise a button still held would be taken for the next input as
            // well.
            stop_automap();
        } else if (!m->capture_active && (!known_pad || launcher_input_gamepad_at_rest(m->pad_index[player]))) {
            // The index moves on as soon as an input is armed. With 12 inputs it is 12 while the
            // last one is captured, and the first idle frame after that ends the walk.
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
        // Tested again because Escape, the end of the walk or the cancel button may have stopped
        // it in this same frame.
        if (s_automap_i >= 0) {
            if (known_pad && !m->capture_active && !launcher_input_gamepad_at_rest(m->pad_index[player])) {
                text_coloured(theme_colour(t->warn), "Auto Map - release the controller to continue");
            } else {
                // During a capture the index is already one ahead, so the label comes from
                // capture_index: with input 2 armed the line says 3 of n and names input 2. The
                // inner max keeps the clamp's bounds valid when there are no inputs.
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

// Bounds-checked form of psx_in for callers outside this unit; an index outside the 24 inputs
// gives "?".
const char* psx_input_label(int input) { return input >= 0 && input < 24 ? psx_in(input) : "?"; }


// Chooses the table by profile and source. A PS1 seat set to gamepad but without a pad guid gets
// the keyboard table.
void cfg_card_binds(LauncherModel* m, const LauncherTheme* t, int player) {
    if (!m->profile || (m->game && m->game->hides_binds_card)) return;
    const bool psx = is_psx(m);
    // Both PS1 tables read the bindings directly, so they need this check; generic_binds copes
    // without them.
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
// Gives the source card, which draws in all cases, the bool result that the panel's `card` helper
// expects.
bool cfg_card_source_drawn(LauncherModel* m, const LauncherTheme* t, int player) {
    cfg_card_source(m, t, player);
    return true;
}
}  // namespace

// Both seats of the PS1 Mouse pairing belong to player 1: the pad's seat, which Configure opens,
// is headed "PLAYER 1 - PORT n", so it is tab 1 that shows selected, not a disabled seat tab.
int config_player_tab(const LauncherModel* m) {
    // With the pairing on, seats 0 and 1 both give tab 0 while seat 2 stays 2. A null model gives
    // 0.
    if (!m) return 0;
    const int player = std::clamp(m->controller_tab, 0, 7);
    return launcher_model_mouse_pair_port(m) != 0 && player <= 1 ? 0 : player;
}

void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* t) {
    if (!m || !t) return;
    const int player = std::clamp(m->controller_tab, 0, 7);
    // Asks for the pad names before the cards use them, and only while this seat's name is still
    // empty, so it is not repeated once a name is there.
    if (is_psx(m) && gamepad_player(m, player) && !m->pad_name[player][0] && m->binds)
        launcher_binds_hydrate_psx_pad_names(m->binds);
    ImGui::PushID("cfgtabs");
    const float avail = ImGui::GetContentRegionAvail().x;
    // Eight tabs with seven gaps of 4. Below 88 each they go in two rows of four: 700 wide would
    // give 84, so the tabs become (700 - 12) / 4 = 172.
    float w = (avail - 28) / 8;
    int per_row = 8;
    if (w < 88) {
        w = (avail - 12) / 4;
        per_row = 4;
    }
    const int visible = launcher_model_visible_player_count(m);
    const int shown = config_player_tab(m);
    for (int i = 0; i < 8; ++i) {
        char label[24], id[8];
        std::snprintf(label, sizeof label, "%s %d", "Player", i + 1);
        std::snprintf(id, sizeof id, "tab%d", i);
        if (i % per_row) ImGui::SameLine(0, 4);
        const bool enabled = i < visible;
        // Tabs past the visible players are disabled and never shown as selected, and a click on
        // the current tab does nothing. The seat was read above, so this frame's cards still
        // belong to the old one.
        if (segment_button(id, label, ImVec2(w, 30), enabled && i == shown, enabled, t) && i != shown)
            launcher_model_open_config(m, i);
    }
    ImGui::PopID();
    ImGui::Dummy(ImVec2(0, 6));
    // The two-column layout when the window is large (fullscreen) and wide enough.
    const bool two = m->settings.fullscreen != 0 && ImGui::GetContentRegionAvail().x >= 760;
    // Each card draws only where it applies; a gap goes between two cards that drew.
    bool drew = false;
    // Draws one card in its own id scope, with the function's address as the id, so equal widget
    // labels in two cards do not clash.
    auto card = [&](bool (*draw)(LauncherModel*, const LauncherTheme*, int)) {
        ImGui::PushID(reinterpret_cast<const void*>(draw));
        // The gap is added before it is known whether the card draws; a card that returns false
        // has the cursor put back here, so it leaves no empty space.
        const ImVec2 at = ImGui::GetCursorPos();
        if (drew) ImGui::Dummy(ImVec2(0, t->space_m));
        if (draw(m, t, player))
            drew = true;
        else
            ImGui::SetCursorPos(at);
        ImGui::PopID();
    };
    // Repeats the early-return tests of cfg_card_binds, which returns nothing, so that a card that
    // drew nothing is not counted. The two sets of conditions must stay the same.
    auto binds = [](LauncherModel* mm, const LauncherTheme* tt, int p) {
        if (!mm->profile || (is_psx(mm) && !mm->binds) || (mm->game && mm->game->hides_binds_card)) return false;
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
    // Two equal columns with one gap between: 1000 wide with a gap of 12 gives 494 each.
    const float cw = (ImGui::GetContentRegionAvail().x - t->space_m) / 2;
    // Stays on until it is switched off below; a return added in between would leave it on for
    // whatever is drawn next.
    settings_set_compact(true);
    // The right column returns to this height, since drawing the left one moves the cursor below
    // it.
    const float top = ImGui::GetCursorPosY();
    begin_fit_child("cfg_left", cw, false);
    card(cfg_card_source_drawn);
    card(binds);
    end_fit_child();
    const float left_bottom = ImGui::GetCursorPosY();
    ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + cw + t->space_m, top));
    begin_fit_child("cfg_right", cw, false);
    // Starts the count afresh, so the first card of the right column gets no gap on top.
    drew = false;
    for (auto* draw : {&cfg_card_assist, &cfg_card_pak, &cfg_card_mouse, &cfg_card_motion, &cfg_card_camera}) card(draw);
    card(zapper);
    end_fit_child();
    const float right_bottom = ImGui::GetCursorPosY();
    settings_set_compact(false);
    // Leaves the cursor under the taller column, so that whatever follows overlaps neither.
    ImGui::SetCursorPosY(std::max(left_bottom, right_bottom));
}

// The dialogs, the auto-mapping and the saved notes as the player left them.
const PsxStateRecord* launcher_controller_view_state_records(size_t* count) {
    // Static, so the returned pointer stays valid after the call. `count` must not be null.
    // Another static that should be kept with these needs its own record here; the count follows
    // from the array's size.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("launcher_controller_view.rename", s_rename, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_controller_view.n64_rename", s_n64_rename, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_controller_view.snes_rename", s_snes_rename, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_controller_view.n64_saved_until", s_n64_saved_until, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_controller_view.profile_saved_until", s_profile_saved_until, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_controller_view.kb_saved_until", s_kb_saved_until, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_controller_view.kb_loaded_until", s_kb_loaded_until, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_controller_view.kb_load_ok", s_kb_load_ok, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_controller_view.automap_i", s_automap_i, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_controller_view.automap_player", s_automap_player, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

// Audio, input and hotkey settings (see the header).
#include "launcher/shell/launcher_audio_settings.h"
#include "launcher/shell/shell_state.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_seats.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/services/launcher_bindings.h"
#include "launcher/shell/launcher_backend.h"
#include "launcher/shell/launcher_mod_options.h"
#include "launcher/shell/launcher_panels.h"
#include "launcher/shell/launcher_settings_view.h"
#include "launcher/shell/launcher_picker.h"
#include "launcher/shell/launcher_widgets.h"

namespace {

// The hotkeys panel's column count for the console's table during one draw; 0 outside it.
int s_hotkey_cols = 0;

// A model without a profile counts as another console. The model itself must not be null.
bool is_psx(const LauncherModel* m) { return m->profile && std::strcmp(m->profile->id, "psx") == 0; }

int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Serves both as the function pointer given to settings_cycle_w and as the button's action, so
// measuring and clicking step the same setting.
void step_freq(LauncherModel* m) { launcher_model_cycle_freq(m); }

// The value is painted between two buttons and cannot be typed into, so this row changes the
// volume only by asking the model for steps of 5.
void volume_row(LauncherModel* m, const LauncherTheme* t) {
    // Outside the compact layout the stepper is 200 pixels wide.
    const float control = settings_compact() ? settings_compact_fit_w() : 200.0f;
    row_label_right("Volume", t, control);
    ImGui::PushID("vol");
    if (ImGui::Button("-##minus", ImVec2(32, 30))) launcher_model_volume_delta(m, -5);
    ImGui::SameLine(0, 6);
    // 76 is the two 32-pixel buttons plus two gaps of 6, so a control of 200 leaves 124 for the
    // value. Below 58 the field stops shrinking and the row becomes wider than the control.
    const float field = control - 76 > 58 ? control - 76 : 58;
    char text[16];
    std::snprintf(text, sizeof text, "%d%s", m->settings.volume, "%");
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float h = 30;
    // Draw list calls do not move the cursor. The Dummy further down reserves the same rectangle,
    // and without it the plus button would land on top of the value.
    ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + field, p.y + h), ImGui::GetColorU32(ImGuiCol_FrameBg),
                                              ImGui::GetStyle().FrameRounding);
    const ImVec2 ts = ImGui::CalcTextSize(text);
    // The centring offset is cut to whole pixels: text 33 wide in a field of 124 starts at 45, not
    // 45.5.
    ImGui::GetWindowDrawList()->AddText(ImVec2(p.x + static_cast<float>(static_cast<int>((field - ts.x) / 2)),
                                               p.y + static_cast<float>(static_cast<int>((h - ts.y) / 2))),
                                        ImGui::GetColorU32(ImGuiCol_Text), text);
    ImGui::Dummy(ImVec2(field, h));
    ImGui::SameLine(0, 6);
    if (ImGui::Button("+##plus", ImVec2(32, 30))) launcher_model_volume_delta(m, 5);
    hover_text("Adjust the game's output volume.");
    ImGui::PopID();
}

// Reads the game's device list without a null test, so the caller must have checked both the game
// and the list.
void device_row(LauncherModel* m, const LauncherTheme* t) {
    const VantorLauncherCGameInfo* g = m->game;
    row_label_right("Output device", t, ImGui::GetContentRegionAvail().x * 0.5f);
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    // BeginCombo is true only while the list is open, and EndCombo may be called only in that
    // case.
    if (!ImGui::BeginCombo("##audiodev", launcher_model_audio_device_label(m))) return;
    // An empty stored name stands for the system default, and choosing this entry passes null to
    // the model.
    if (ImGui::Selectable("(system default)", !m->settings.audio_device[0])) launcher_model_set_audio_device(m, nullptr);
    for (int i = 0; i < g->audio_device_count; ++i) {
        const char* name = g->audio_devices[i];
        if (!name || !*name) continue;
        // Two devices can have the same name; the index keeps their widget ids apart.
        ImGui::PushID(i);
        if (ImGui::Selectable(name, std::strcmp(name, m->settings.audio_device) == 0))
            launcher_model_set_audio_device(m, name);
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

void msu1_rows(LauncherModel* m, const LauncherTheme* t) {
    const VantorLauncherCGameInfo* g = m->game;
    bool on = m->settings.msu1_enabled != 0;
    // The tick box changes only the local copy. The model does the switching, and the next frame
    // shows what it then holds.
    if (ImGui::Checkbox("Enable MSU-1 music", &on)) launcher_model_toggle_msu1(m);
    if (g->msu1_aux_text && *g->msu1_aux_text) {
        ImGui::SameLine(0, 6);
        text_coloured(theme_colour(t->accent), "(?)");
        hover_text(g->msu1_aux_text, 360);
    }
    ImGui::Dummy(ImVec2(14, 0));
    ImGui::SameLine(0, 0);
    // Keeps 78 pixels free for the Browse button and a gap before it, but leaves the folder text
    // at least 50.
    const float room = std::max(50.0f, ImGui::GetContentRegionAvail().x - 78 - t->space_s);
    const char* dir = m->settings.msu1_dir;
    ImGui::AlignTextToFramePadding();
    // The shortened string is a temporary that lives until this call ends, so its c_str must not
    // be kept.
    text_coloured(theme_colour(t->text_muted), dir[0] ? elide_left(dir, room).c_str() : "(not set)");
    same_line_right(78);
    if (ImGui::Button("Browse##msu1", ImVec2(78, 30))) {
        // The callback holds the plain model pointer, so the model must still exist when it runs.
        // A null path leaves the folder unchanged.
        ui_pick_folder(m, "Select MSU-1 music folder", [m](const char* path) {
            if (path) launcher_model_set_msu1_dir(m, path);
        });
    }
}

// One input accessory: the toggle runs only when the tick differs from the model's state.
void accessory_row(LauncherModel* m, const char* label, bool state, void (*toggle)(LauncherModel*), const char* tip,
                   bool* first, const LauncherTheme* t) {
    // The rows of one draw share `first`, so whichever available row is drawn first goes without
    // the gap above it.
    if (!*first) ImGui::Dummy(ImVec2(0, t->space_s));
    *first = false;
    bool on = state;
    if (ImGui::Checkbox(label, &on) && on != state) toggle(m);
    hover_text(tip, 320);
}

// A key of one hotkey that another shown hotkey also has: the last such hotkey, or -1.
int shared_with(const LauncherModel* m, uint32_t mask, int hotkey, const char* key) {
    int other = -1;
    for (int h = 0; h < LAUNCHER_HOTKEYS; ++h) {
        // Hotkeys outside the mask are passed over, so no warning names an action that the panel
        // does not show.
        if (h == hotkey || !(mask & (1u << h))) continue;
        char keys[4][64];
        const int n = launcher_binds_hotkey_slots(m->binds, h, keys);
        for (int k = 0; k < n; ++k)
            if (launcher_binds_hotkeys_equal(key, keys[k])) other = h;
    }
    return other;
}

// A chip row of the console's hotkey cell: the chips' 240 pixels and the two 26-pixel buttons.
constexpr float kHotkeyRow = 300;

// Puts the next item of width w 4 pixels after the last one, or on a new line when it would pass
// the row's right edge: a long key name must not run into the next column.
void next_in_row(float w, float right) {
    // Works from the last item's right edge, so an item must have been drawn before it. When
    // SameLine is not called, ImGui puts the next item on a new line by itself.
    if (ImGui::GetItemRectMax().x + 4 + w <= right) ImGui::SameLine(0, 4);
}

// Draws the name, one button per key, then plus and minus. All texts are measured before the first
// button because hotkey_chip_widths shares out the room among the whole row. A click only starts a
// capture; the capture fields in the model carry it on to later frames.
void psx_hotkey_cell(LauncherModel* m, const LauncherTheme* t, uint32_t mask, int h) {
    ImGui::PushID(h);
    ImGui::TextUnformatted(launcher_hotkey_name(h));
    char keys[4][64];
    const int n = launcher_binds_hotkey_slots(m->binds, h, keys);
    // An unbound hotkey still gets one chip, which gives the player something to click.
    const int chips = n > 0 ? n : 1;
    const char* texts[4];
    float needs[4], widths[4];
    for (int k = 0; k < chips; ++k) {
        const bool capturing = m->hk_capture_active && m->hk_capture_index == h && m->hk_capture_slot == k;
        texts[k] = capturing ? "[ press... ]" : n == 0 ? "(unbound)" : keys[k];
        // Text width plus the padding on both sides, rounded up so that a fraction of a pixel does
        // not clip the label.
        needs[k] = std::ceil(ImGui::CalcTextSize(texts[k]).x + 2 * ImGui::GetStyle().FramePadding.x);
    }
    hotkey_chip_widths(needs, chips, widths);
    // Taken before the first chip, while the cursor still stands at the row's left edge.
    const float right = ImGui::GetCursorScreenPos().x + kHotkeyRow;
    for (int k = 0; k < chips; ++k) {
        const float w = std::min(widths[k], kHotkeyRow);
        if (k) next_in_row(w, right);
        ImGui::PushID(k);
        const int other = n > 0 ? shared_with(m, mask, h, keys[k]) : -1;
        if (other >= 0) ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(t->warn));
        if (ImGui::Button(texts[k], ImVec2(w, 26))) {
            // Starting a capture names only the hotkey, so the slot has to be written after it.
            launcher_model_begin_hk_capture(m, h);
            m->hk_capture_slot = k;
        }
        if (other >= 0) {
            // The colour is popped before the tooltip is drawn, so that only the chip's text
            // carries the warning colour.
            ImGui::PopStyleColor();
            char tip[96];
            std::snprintf(tip, sizeof tip, "Also assigned to %s", launcher_hotkey_name(other));
            hover_text(tip);
        }
        ImGui::PopID();
    }
    // Asks for the room of both buttons and their gap, 56 pixels, so that plus and minus move to a
    // new line together.
    next_in_row(26 + 4 + 26, right);
    if (button_if("+##hk_add", ImVec2(26, 26), n < 4)) {
        launcher_model_begin_hk_capture(m, h);
        // Slots count from 0, so n is the first free one: with two keys bound, the new key goes to
        // slot 2.
        m->hk_capture_slot = n;
    }
    if (n >= 4) hover_text("Up to four keys for this action.");
    ImGui::SameLine(0, 4);
    if (button_if("-##hk_del", ImVec2(26, 26), n >= 2)) {
        // Takes away the last key, and only from two keys up, so slot 0 stays. The capture is
        // cancelled because it may be waiting on the slot just removed.
        launcher_binds_set_hotkey_slot(m->binds, h, n - 1, 0, 0);
        launcher_model_cancel_hk_capture(m);
    }
    if (n < 2) hover_text("The default binding can only be changed, not removed.");
    ImGui::Spacing();
    ImGui::PopID();
}

// The table for consoles other than the PSX one, with a single key per hotkey. Clashes are found
// by comparing the stored key texts exactly.
void other_hotkeys(LauncherModel* m, const LauncherTheme* t, uint32_t mask) {
    // One to three columns of at least 280 pixels: 600 pixels of room give two, 900 give three.
    const int cols = clampi(static_cast<int>(ImGui::GetContentRegionAvail().x / 280), 1, 3);
    // The widest shown name sets where the key buttons start, so they line up within each column.
    float name_w = 0;
    for (int h = 0; h < LAUNCHER_HOTKEYS; ++h)
        if (mask & (1u << h)) name_w = std::max(name_w, ImGui::CalcTextSize(launcher_hotkey_name(h)).x);
    if (!ImGui::BeginTable("hk", cols)) return;
    for (int h = 0; h < LAUNCHER_HOTKEYS; ++h) {
        if (!(mask & (1u << h))) continue;
        ImGui::TableNextColumn();
        ImGui::PushID(h);
        const float x0 = ImGui::GetCursorPosX();
        ImGui::AlignTextToFramePadding();
        text_coloured(theme_colour(t->text_muted), launcher_hotkey_name(h));
        same_line_at(x0 + name_w + 16);
        const char* key = m->binds->hotkey_text[h];
        const bool capturing = m->hk_capture_active && m->hk_capture_index == h;
        int other = -1;
        // The loop does not run during a capture or for an empty key, so two unbound hotkeys are
        // not reported as sharing one.
        for (int o = 0; o < LAUNCHER_HOTKEYS && !capturing && key[0]; ++o)
            if (o != h && (mask & (1u << o)) && std::strcmp(key, m->binds->hotkey_text[o]) == 0) other = o;
        // Each pushed colour is popped under the same condition as its push. At most one is
        // active, since a capture leaves `other` at -1.
        if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, theme_colour(t->accent));
        if (other >= 0) ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(t->warn));
        if (ImGui::Button(capturing ? "[ press... ]##bind" : key[0] ? key : "(unbound)", ImVec2(130, 26)))
            launcher_model_begin_hk_capture(m, h);
        if (other >= 0) {
            ImGui::PopStyleColor();
            char tip[96];
            std::snprintf(tip, sizeof tip, "Also assigned to %s", launcher_hotkey_name(other));
            hover_text(tip);
        }
        if (capturing) ImGui::PopStyleColor();
        ImGui::PopID();
    }
    ImGui::EndTable();
}

}  // namespace

// Counts only the SPU, language and device rows. The volume row is drawn regardless and has no say
// here; a null model or game gives false.
bool audio_panel_has_content(const LauncherModel* m) {
    const VantorLauncherCGameInfo* g = m ? m->game : nullptr;
    return g && (g->offers_spu_hq || g->language_count > 0 || (g->audio_devices && g->audio_device_count > 0));
}

// The sample rate and volume rows work without a game record. Everything after the null test needs
// one, and device_row and msu1_rows rely on that test.
void draw_audio_controls(LauncherModel* m, const LauncherTheme* t) {
    if (!m || !t) return;
    const VantorLauncherCGameInfo* g = m->game;
    eyebrow_tracked("AUDIO");
    if (!is_psx(m)) {
        const float w = settings_cycle_w(m, "Sample rate", t, step_freq, launcher_model_freq_label);
        row_label_right("Sample rate", t, w);
        if (ImGui::Button(launcher_model_freq_label(m), ImVec2(w, 30))) step_freq(m);
        hover_text("Choose the host audio output sample rate. Game and music speed stay unchanged.");
    }
    volume_row(m, t);
    if (!g) return;
    if (g->audio_devices && g->audio_device_count > 0) device_row(m, t);
    if (g->offers_spu_hq) {
        row_label_right("High-quality SPU", t, ImGui::GetFrameHeight());
        bool on = m->settings.spu_hq != 0;
        if (ImGui::Checkbox("##spuhq", &on)) launcher_model_toggle_spu_hq(m);
        hover_text("Enhance supported SPU voices after verification. CD/XA movie audio immediately uses the full "
                   "original mix; other unsupported mixes fall back after verification. No extra delay is added.");
    }
    if (g->offers_msu1) msu1_rows(m, t);
    if (g->language_count > 0) {
        ImGui::Dummy(ImVec2(0, 6));
        eyebrow_tracked("LOCALIZATION");
        const float w = settings_cycle_w(m, "Language", t, launcher_model_cycle_language, launcher_model_language_label);
        row_label_right("Language", t, w);
        // ImGui makes a button's id from its label, here the current language; the pushed name
        // keeps it apart from another button with the same text.
        ImGui::PushID("Language");
        if (ImGui::Button(launcher_model_language_label(m), ImVec2(w, 30))) launcher_model_cycle_language(m);
        ImGui::PopID();
    }
}

void panel_audio_draw(LauncherModel* m, const LauncherTheme* t) {
    if (m && t) settings_panel_child("audio", audio_panel_has_content(m) || !settings_two_columns(), m, t, draw_audio_controls);
}

// True exactly when draw_input_controls has a row to show. Both test the same three accessories,
// so a new one must be added in both places.
bool avail_input(const LauncherModel* m) {
    return launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m) ||
           launcher_model_virtual_stylus_available(m);
}

void draw_input_controls(LauncherModel* m, const LauncherTheme* t) {
    if (!m || !t) return;
    eyebrow_tracked("INPUT");
    // Lives for one draw and is cleared by the first accessory_row that runs, whichever accessory
    // that is.
    bool first = true;
    if (launcher_model_multitap_available(m))
        accessory_row(m, "Multitap", launcher_model_multitap_enabled(m), launcher_model_toggle_multitap,
                      "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller "
                      "ports. Netplay lobbies with 3 or more players always use multitap.",
                      &first, t);
    if (launcher_model_multitap_analog_available(m))
        accessory_row(m, "Multitap analog (hack)", launcher_model_multitap_analog_enabled(m),
                      launcher_model_toggle_multitap_analog,
                      "Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles expect "
                      "digital taps). Saved to game.toml / settings. Netplay hosts can enforce this for the lobby.",
                      &first, t);
    if (launcher_model_virtual_stylus_available(m))
        accessory_row(m, "Virtual Stylus", launcher_model_virtual_stylus_enabled(m),
                      launcher_model_toggle_virtual_stylus, nullptr, &first, t);
}

void panel_input_draw(LauncherModel* m, const LauncherTheme* t) {
    if (!m || !t) return;
    begin_fit_child("input", 0, true);
    draw_input_controls(m, t);
    end_fit_child();
}

// Without a profile, bits 0 to 10 are set, which shows the first eleven hotkeys. When avail_solar
// is true, hotkeys 11 to 13 are added to either mask.
uint32_t hotkeys_shown_mask(const LauncherModel* m) {
    uint32_t mask = m && m->profile ? m->profile->hotkey_mask : 0x7FFu;
    if (avail_solar(m)) mask |= (1u << 11) | (1u << 12) | (1u << 13);
    return mask;
}

// A single chip gets 150 pixels. More share 240 less a gap of 4 between neighbours, with a cap of
// 104: two get 104 (118 before the cap), three about 77.3, four 57.
float hotkey_chip_width(int keys) {
    if (keys < 2) return 150;
    return std::min(104.0f, (240.0f - 4.0f * static_cast<float>(keys - 1)) / static_cast<float>(keys));
}

// Both arrays must hold at least one value even when `keys` is 0. If every label fits the base
// width, all chips get it. If only the total fits, each gets its need plus an equal share of the
// rest: needs of 100, 40 and 50 against a room of 232 leave 42, so the widths are 114, 54 and 64.
// Otherwise each gets the larger of its need and the base, and the row has to wrap.
void hotkey_chip_widths(const float* needs, int keys, float* out) {
    const int chips = keys > 0 ? keys : 1;
    const float base = hotkey_chip_width(keys);
    float sum = 0;
    bool fit = true;
    for (int k = 0; k < chips; ++k) {
        sum += needs[k];
        fit = fit && needs[k] <= base;
    }
    // A short label gives up room to a long one while the row still holds them all.
    const float room = base * static_cast<float>(chips);
    // Rounded down so that the widths together cannot exceed the room.
    const float extra = !fit && sum <= room ? std::floor((room - sum) / static_cast<float>(chips)) : 0;
    for (int k = 0; k < chips; ++k)
        out[k] = fit ? base : sum <= room ? needs[k] + extra : std::max(needs[k], base);
}

// Handles both layouts: the reset button and error text are shared, then the PSX profile gets its
// own table and other profiles go to other_hotkeys. The reset is given the same mask as the
// display.
void draw_hotkeys_controls(LauncherModel* m, const LauncherTheme* t) {
    if (!m || !t || !m->binds) return;
    const uint32_t mask = hotkeys_shown_mask(m);
    eyebrow_tracked("HOTKEYS");
    if (ImGui::Button("Reset hotkeys to defaults")) launcher_binds_reset_hotkeys(m->binds, mask);
    ImGui::Spacing();
    if (m->binds->error[0]) text_wrapped_coloured(theme_colour(t->warn), m->binds->error);
    if (!is_psx(m)) return other_hotkeys(m, t, mask);
    // Inside the hotkeys panel the count was fixed before the child window opened. Measuring again
    // here could give a different number from the one the child's width was made for.
    const int cols = s_hotkey_cols > 0 ? s_hotkey_cols : clampi(static_cast<int>(ImGui::GetContentRegionAvail().x / 300), 1, 3);
    if (!ImGui::BeginTable("psx_hotkeys", cols)) return;
    for (int h = 0; h < LAUNCHER_HOTKEYS; ++h) {
        if (!(mask & (1u << h))) continue;
        ImGui::TableNextColumn();
        psx_hotkey_cell(m, t, mask, h);
    }
    ImGui::EndTable();
}

// For the PSX profile the column count is settled first and the child sized to match: 1000 pixels
// of room give three columns and a width of 3 * 300 + 26 = 926.
void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme* t) {
    if (!m || !t) return;
    float width = 0;
    if (is_psx(m)) {
        s_hotkey_cols = clampi(static_cast<int>(ImGui::GetContentRegionAvail().x / 300), 1, 3);
        width = static_cast<float>(s_hotkey_cols) * 300 + 26;
    }
    begin_fit_child("hotkeys", width, true);
    draw_hotkeys_controls(m, t);
    end_fit_child();
    // Cleared so that a draw_hotkeys_controls call from elsewhere measures its own room.
    s_hotkey_cols = 0;
}

// The table is static and outlives the call; `count` is written without a null test.
const PsxStateRecord* launcher_audio_settings_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("launcher_audio_settings.hotkey_columns", s_hotkey_cols, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

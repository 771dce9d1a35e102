// Settings view (see the header).
#include "launcher/shell/launcher_settings_view.h"
#include "launcher/shell/shell_state.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/shell/launcher_audio_settings.h"
#include "launcher/shell/launcher_backend.h"
#include "launcher/shell/launcher_display_settings.h"
#include "launcher/shell/launcher_feature_cards.h"
#include "launcher/shell/launcher_panels.h"
#include "launcher/shell/launcher_system_view.h"
#include "launcher/shell/launcher_widgets.h"

// Draws the settings page once per launcher frame, as a tabbed console layout or as registered
// panels in one or two columns. draw_settings picks the layout by profile. In the panel layout,
// general_layout decides the column count and stores it in this flag before the panels run, since
// the video and audio panels read it through settings_two_columns in the same frame. The tabbed
// layout leaves the flag alone; it remembers the frame that last drew a tab bar, so that a bar
// coming back after a gap opens on its first tab.
static bool g_settings_two_col = false;

bool settings_two_columns() { return g_settings_two_col; }

namespace {

// Starts well below zero so that the very first draw counts as a re-entry: on frame 0 the frame
// before would be -1, which differs from -10.
int last_settings_frame = -10;
int last_display_tab_frame = -10;

bool is_psx(const LauncherModel* m) { return m->profile && std::strcmp(m->profile->id, "psx") == 0; }

// Two cards side by side from 760 pixels, else one under the other.
void psx_card_row(LauncherModel* m, const LauncherTheme* t, const char* id, void (*left)(LauncherModel*, const LauncherTheme*),
                  void (*right)(LauncherModel*, const LauncherTheme*)) {
    // The width is read before anything is drawn, because it shrinks as soon as an item shares the
    // line. At 772 pixels with a gap of 12, each half is (772 - 12) / 2 = 380.
    const float avail = ImGui::GetContentRegionAvail().x;
    if (avail < 760) {
        left(m, t);
        ImGui::Dummy(ImVec2(0, t->space_m));
        right(m, t);
        return;
    }
    const float half = (avail - t->space_m) / 2;
    char name[64];
    // The two children need different ids, so the caller's id gets a suffix: "psxdisp" becomes
    // "psxdisp_l" and "psxdisp_r". Callers must keep their ids distinct and well under 64 bytes.
    std::snprintf(name, sizeof name, "%s_l", id);
    begin_fit_child(name, half, false);
    left(m, t);
    end_fit_child();
    ImGui::SameLine(0, t->space_m);
    std::snprintf(name, sizeof name, "%s_r", id);
    begin_fit_child(name, half, false);
    right(m, t);
    end_fit_child();
}

void general_tab(LauncherModel* m, const LauncherTheme* t) {
    const bool input = avail_input(m);
    // The same input flag sizes the table and decides below whether the fourth cell is drawn, so
    // the two cannot disagree within a frame. With two columns the four groups wrap into two rows:
    // System and Audio, then Rewind and Input.
    const int cols = settings_general_columns(ImGui::GetContentRegionAvail().x, input);
    settings_set_compact(true);
    if (ImGui::BeginTable("psx_general_groups", cols, ImGuiTableFlags_SizingStretchSame)) {
        ImGui::TableNextColumn();
        begin_fit_child("System", 0, true);
        eyebrow_tracked("SYSTEM");
        if (m->game && m->game->required_bios_label) {
            ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
            draw_named_system_file(m, t);
            ImGui::PopStyleVar();
        } else {
            draw_system_controls(m, t);
        }
        psx_runtime_rows(m, "general", "System", false);
        psx_advanced_section(m, "general", "System");
        end_fit_child();

        ImGui::TableNextColumn();
        begin_fit_child("Audio", 0, true);
        draw_audio_controls(m, t);
        psx_runtime_rows(m, "general", "Audio", false);
        psx_package_switch_row(m);
        psx_advanced_section(m, "general", "Audio");
        end_fit_child();

        ImGui::TableNextColumn();
        psx_feature_card(m, t, "REWIND", "psx.feature.rewind");

        if (input) {
            ImGui::TableNextColumn();
            begin_fit_child("Input card", 0, true);
            draw_input_controls(m, t);
            end_fit_child();
        }
        ImGui::EndTable();
    }
    // Compact mode outlasts this function unless it is switched off, so the reset stands outside
    // the table's if and also runs when BeginTable returns false.
    settings_set_compact(false);
}

void display_tab(LauncherModel* m, const LauncherTheme* t) {
    // Both values are read before the buttons, so a preset applied by a click shows in the label
    // on the next frame. Availability is asked again at the click, since the first button may
    // already have changed the model by the time the second is tested.
    const bool presets = psx_preset_available(m);
    const int current = psx_current_preset(m);
    row_label("Picture preset", t);
    ImGui::TextDisabled("%s", current == 0 ? "Faithful" : current == 1 ? "Best" : "Custom");
    ImGui::SameLine(0, t->space_m);
    if (button_if("Faithful", ImVec2(0, 0), presets) && psx_preset_available(m)) psx_apply_preset(m, false);
    ImGui::SameLine();
    if (button_if("Best", ImVec2(0, 0), presets) && psx_preset_available(m)) psx_apply_preset(m, true);
    hover_text("Faithful: native resolution, 4:3, original geometry, nearest filtering and PS1 dithering.\nBest: 4x "
               "resolution, corrected geometry/textures and higher-quality filtering. More GPU work; hardware may "
               "limit resolution.\nBoth use 4:3 and keep original game timing and motion. Audio, bindings, cards and "
               "game-specific tuning are retained. Applies next launch; explicit command-line and environment "
               "overrides still win.",
               360);
    ImGui::Spacing();
    settings_set_compact(true);
    if (ImGui::BeginTabBar("PSX display tabs")) {
        const int frame = ImGui::GetFrameCount();
        // Compared before the stored frame is overwritten; the other way round the test would
        // never see a gap. This counter moves only while the Display tab is drawn, so a visit to
        // General or Hotkeys also resets the inner tabs to their first one.
        const bool reenter = settings_tab_reentered(last_display_tab_frame, frame);
        last_display_tab_frame = frame;
        // SetSelected is passed on the re-entry frame alone. Passed on every frame it would pull
        // the user back here whenever another tab was clicked.
        if (ImGui::BeginTabItem("Display", nullptr, reenter ? ImGuiTabItemFlags_SetSelected : 0)) {
            psx_card_row(m, t, "psxdisp", psx_display_card, psx_image_quality_card);
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("PGXP")) {
            psx_card_row(m, t, "psxpgxp", psx_pgxp_card, psx_pgxp_cpu_card);
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("Presentation")) {
            psx_card_row(m, t, "psxpres", psx_presentation_card, psx_crt_card);
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    settings_set_compact(false);
}

void console_layout(LauncherModel* m, const LauncherTheme* t) {
    // EndTabBar may be called only after a BeginTabBar that returned true, hence the early return.
    // The frame is then not recorded either, so the next successful draw counts as a re-entry.
    if (!ImGui::BeginTabBar("Settings tabs")) return;
    const int frame = ImGui::GetFrameCount();
    const bool reenter = settings_tab_reentered(last_settings_frame, frame);
    last_settings_frame = frame;
    if (ImGui::BeginTabItem("General", nullptr, reenter ? ImGuiTabItemFlags_SetSelected : 0)) {
        general_tab(m, t);
        ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem("Display")) {
        display_tab(m, t);
        ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem("Hotkeys")) {
        panel_hotkeys_draw(m, t);
        ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
}

// A registered panel in a child of the column width with a transparent background.
void column_child(LauncherModel* m, const LauncherTheme* t, const char* id, const LauncherPanel* p, float width,
                  bool fixed_240) {
    // The caller asks for the fixed height when two columns are shown and the panel has no
    // content; otherwise the child takes its height from what the panel draws.
    if (fixed_240) {
        ImGui::BeginChild(id, ImVec2(width, 240), false);
        p->draw(m, t);
        ImGui::EndChild();
        return;
    }
    begin_fit_child(id, width, false);
    p->draw(m, t);
    end_fit_child();
}

void general_layout(LauncherModel* m, const LauncherTheme* t) {
    const char* const* list = m->profile ? m->profile->settings_panels : nullptr;
    if (m->game && lps_streq_ci(m->system_name, "SUPER NINTENDO")) {
        ImGui::TextDisabled("Changes are saved when you press Play or close the launcher.");
        ImGui::Spacing();
    }
    const float avail = ImGui::GetContentRegionAvail().x;
    const float candidate = (avail - t->space_m) / 2;
    // A column must hold the longest expected label, 150 pixels for its control and three gaps. If
    // the label measures 200 and the gap is 12, that is 386, so two columns start at an available
    // width of 2 * 386 + 12 = 784.
    const bool two = candidate >= ImGui::CalcTextSize("Affine background smoothing").x + 150 + 3 * t->space_m;
    g_settings_two_col = two;
    const float col_w = two ? candidate : avail;
    const LauncherPanel* video = find_composed(list, "video", m);
    const LauncherPanel* audio = find_composed(list, "audio", m);
    const LauncherPanel* hotkeys = find_composed(list, "hotkeys", m);
    const float left_x = ImGui::GetCursorPosX(), top = ImGui::GetCursorPosY();
    float video_bottom = top;
    if (video) {
        column_child(m, t, "set_l", video, col_w, two && !video_panel_has_content(m));
        // Item rectangles are in screen coordinates while SetCursorPos wants window ones that
        // include scrolling. A bottom edge at 500 in a window at 100, scrolled by 60, becomes 460.
        // Without the scroll term the panels below would shift as the page scrolls.
        video_bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
    }
    float right_x = left_x;
    if (audio) {
        if (video && two) {
            ImGui::SameLine(0, t->space_m);
        } else if (video) {
            ImGui::SetCursorPos(ImVec2(left_x, video_bottom + t->space_m));
        }
        // Taken after the cursor was placed, so it is the second column's x when side by side and
        // the left edge when stacked. The further panels line up on it.
        right_x = ImGui::GetCursorPosX();
        column_child(m, t, "set_r", audio, col_w, two && !audio_panel_has_content(m));
    }
    // Further column-1 panels under the audio panel, in list order.
    float right_bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
    bool drew_right = false;
    for (const char* const* id = list; id && *id; ++id) {
        // These three have fixed places in the layout and would be drawn twice if the loop took
        // them as well.
        if (!std::strcmp(*id, "video") || !std::strcmp(*id, "audio") || !std::strcmp(*id, "hotkeys")) continue;
        const LauncherPanel* p = find_composed(list, *id, m);
        if (!p || p->column != 1) continue;
        if (audio) {
            ImGui::SetCursorPos(ImVec2(right_x, right_bottom + t->space_m));
            char name[64];
            std::snprintf(name, sizeof name, "set_r_%s", *id);
            column_child(m, t, name, p, col_w, false);
            right_bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
            drew_right = true;
        } else {
            p->draw(m, t);
        }
    }
    // Hotkeys start below the taller column. The loop moved the cursor by hand, so without this
    // they would begin under the right column, perhaps beside a longer video panel.
    if (drew_right) ImGui::SetCursorPos(ImVec2(left_x, std::max(video_bottom, right_bottom) + t->space_m));
    if (hotkeys) hotkeys->draw(m, t);
}

}  // namespace

void draw_settings(LauncherModel* m, const LauncherTheme* t) {
    if (!m || !t) return;
    if (is_psx(m))
        console_layout(m, t);
    else
        general_layout(m, t);
}

void settings_measure_label(const char* text, void* user, int) {
    // `user` must point at a float, as settings_cycle_w passes; a null label counts as width 0.
    float* widest = static_cast<float*>(user);
    *widest = std::max(*widest, ImGui::CalcTextSize(text ? text : "").x);
}

float settings_cycle_w(const LauncherModel* m, const char* label, const LauncherTheme* t,
                       void (*step)(LauncherModel*), const char* (*text)(const LauncherModel*)) {
    float widest = 0;
    launcher_model_each_cycle_label(m, step, text, settings_measure_label, &widest);
    return settings_fit_w(label, t, widest, false);
}

// A three-column table exists only without the input card. At 1179 pixels both cases still get 2
// columns, and at 759 both get 1.
int settings_general_columns(float width, bool input_card) {
    if (width >= 1180) return input_card ? 4 : 3;
    return width >= 760 ? 2 : 1;
}

// With the last draw on frame 41, frame 42 gives false and frame 43 gives true.
bool settings_tab_reentered(int last_frame, int frame) { return last_frame != frame - 1; }

// Lists the mutable statics declared above. The table is static, so the returned pointer stays
// valid; `count` is written without a check and must not be null.
const PsxStateRecord* launcher_settings_view_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("launcher_settings_view.two_columns", g_settings_two_col, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_settings_view.last_settings_frame", last_settings_frame, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_settings_view.last_display_tab_frame", last_display_tab_frame, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

// Display, shader and render-pipeline settings (see the header).
#include "launcher/shell/launcher_display_settings.h"
#include "launcher/shell/shell_state.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/shell/launcher_assets.h"
#include "launcher/shell/launcher_backend.h"
#include "launcher/shell/launcher_settings_view.h"
#include "launcher/shell/launcher_picker.h"
#include "launcher/shell/launcher_widgets.h"

namespace fs = std::filesystem;

namespace {

using Choice = LauncherChoice;
constexpr Choice kScaleChoices[] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
constexpr Choice kFullscreenChoices[] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
constexpr Choice kRunAheadChoices[] = {{0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};
// The order matters: row_vsync_mode passes just the first three rows for hosts other than "psx",
// so VRR has to stay last. No row has the value 0, which lets that function test for a choice with
// a plain greater-than-zero.
constexpr Choice kVsyncChoices[] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}, {4, "VRR"}};

constexpr const char* kVsyncModeTip =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below the refresh rate.\n\n"
    "The runtime still paces frames to the console's own rate either way, so Off does not run the game fast.";
constexpr const char* kFrameBlendTip =
    "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n(thrusters, "
    "explosions) as a CRT would; costs a\nlittle motion ghosting.";

// The result of the latest scan. refresh_shader_presets replaces the whole vector, so a pointer to
// an entry must not be kept across a refresh.
std::vector<ShaderPresetEntry> s_presets;

// Without a game this answers a zeroed record that lives for the whole run, so the offer flags
// read as off and callers need no null check of their own.
const VantorLauncherCGameInfo& G(const LauncherModel* m) {
    static const VantorLauncherCGameInfo none{};
    return m->game ? *m->game : none;
}

bool is_psx(const LauncherModel* m) { return m->profile && std::strcmp(m->profile->id, "psx") == 0; }

// A value that is not in the table gives an empty string, so a stored run-ahead of 7 would show a
// blank preview.
template <size_t N>
const char* label_of(const Choice (&table)[N], int value) {
    for (const Choice& c : table)
        if (c.value == value) return c.label;
    return "";
}

template <size_t N>
float widest(const Choice (&table)[N]) {
    return choice_width(table, N);
}

template <size_t N>
int table_combo(const char* id, const char* preview, const Choice (&table)[N], int current, float width) {
    return choice_combo(id, preview, table, N, current, width);
}

// A button that shows the setting's label and steps it.
void cycle_row(LauncherModel* m, const LauncherTheme* t, const char* label, const char* scope,
               void (*step)(LauncherModel*), const char* (*text)(const LauncherModel*), const char* tip = nullptr,
               bool enabled = true) {
    const float w = settings_cycle_w(m, label, t, step, text);
    row_label_right(label, t, w);
    // ImGui derives a button's id from its text, and here the text is the current value. Two rows
    // that both show "Off" would clash, and the id would change with every step, so the row's
    // scope or label is pushed as a fixed part of it.
    ImGui::PushID(scope ? scope : label);
    if (button_if(text(m), ImVec2(w, 30), enabled)) step(m);
    hover_text(tip);
    ImGui::PopID();
}

// A checkbox after its label; the toggle runs only when the tick changed.
void check_row(LauncherModel* m, const LauncherTheme* t, const char* label, const char* id, bool on,
               void (*toggle)(LauncherModel*), const char* tip = nullptr) {
    // `on` is a copy that the checkbox flips for this frame. The setting itself changes through
    // `toggle`, and the next frame reads it back from the settings record.
    row_label_right(label, t, ImGui::GetFrameHeight());
    if (ImGui::Checkbox(id, &on)) toggle(m);
    hover_text(tip);
}

// Adapters for operations that answer a value the cycle rows do not need.
void step_window_size(LauncherModel* m) { launcher_model_cycle_window_size(m); }
void step_frame_interp(LauncherModel* m) { launcher_model_toggle_frame_interp(m); }
void step_skip_fmv(LauncherModel* m) { launcher_model_toggle_skip_fmv(m); }
bool linear_filter_on(const LauncherModel* m) { return m->settings.linear_filter != 0; }

// A folder row: the path cut from the left (or "(not set)") and a Browse button at the right edge.
void folder_row(LauncherModel* m, const LauncherTheme* t, const char* dir, const char* picker_title,
                void (*set)(LauncherModel*, const char*)) {
    ImGui::Dummy(ImVec2(14, 0));
    ImGui::SameLine(0, 0);
    // Leaves space for the 78-pixel button and a small gap: with 400 available and a gap of 8, the
    // path gets 314. It does not drop below 50, so a very narrow panel still shows the end of the
    // path.
    const float room = std::max(50.0f, ImGui::GetContentRegionAvail().x - 78 - t->space_s);
    const std::string shown = dir[0] ? elide_left(dir, room) : std::string("(not set)");
    ImGui::AlignTextToFramePadding();
    text_coloured(theme_colour(t->text_muted), shown.c_str());
    same_line_right(78);
    // The picker title sets this "Browse" button apart from others with the same text in the
    // window, such as the one in the shader row.
    ImGui::PushID(picker_title);
    if (ImGui::Button("Browse", ImVec2(78, 30)))
        ui_pick_folder(m, picker_title, [m, set](const char* path) {
            if (path) set(m, path);
        });
    ImGui::PopID();
}

}  // namespace

// The combo is as wide as its longest label, so the row keeps its width when another renderer is
// picked. Entries without a label are skipped but keep their number, so `i` is still the index the
// model expects.
void row_renderer(LauncherModel* m, const LauncherTheme* t) {
    const int n = launcher_model_renderer_count(m);
    float w = 0;
    for (int i = 0; i < n; ++i) w = std::max(w, ImGui::CalcTextSize(launcher_model_renderer_label_at(m, i)).x);
    w = combo_width(w);
    row_label_right("Renderer", t, w);
    ImGui::SetNextItemWidth(w);
    if (ImGui::BeginCombo("##renderer", launcher_model_renderer_label(m))) {
        for (int i = 0; i < n; ++i) {
            const char* l = launcher_model_renderer_label_at(m, i);
            if (!l || !*l) continue;
            ImGui::PushID(i);
            const bool selected = m->settings.renderer_index == i;
            if (ImGui::Selectable(l, selected)) launcher_model_set_renderer(m, i);
            if (selected) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    hover_text(launcher_model_renderer_label(m));
    if (const char* note = launcher_model_renderer_note(m); note && *note)
        text_wrapped_coloured(theme_colour(t->text_muted), note);
}

namespace {

// Shows at most one of two controls. If the model lists resolutions, they appear in a combo with
// an optional note below it; otherwise a game that offers internal resolution gets the
// supersampling button. With neither, nothing is drawn.
void internal_resolution_rows(LauncherModel* m, const LauncherTheme* t) {
    const VantorLauncherCGameInfo& g = G(m);
    const int n = launcher_model_internal_resolution_count(m);
    if (n > 0) {
        float w = 0;
        for (int i = 0; i < n; ++i)
            w = std::max(w, ImGui::CalcTextSize(launcher_model_internal_resolution_label_at(m, i)).x);
        w = settings_fit_w("Internal resolution", t, w, true);
        row_label_right("Internal resolution", t, w);
        ImGui::SetNextItemWidth(w);
        const int cur = launcher_model_internal_resolution_index(m);
        if (ImGui::BeginCombo("##internal_resolution", launcher_model_internal_resolution_label(m))) {
            for (int i = 0; i < n; ++i) {
                const char* l = launcher_model_internal_resolution_label_at(m, i);
                // Skipping an empty label does not renumber the rest, so the index passed to the
                // model still matches its own list.
                if (!*l) continue;
                ImGui::PushID(i);
                if (ImGui::Selectable(l, i == cur)) launcher_model_set_internal_resolution(m, i);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        hover_text("Renders the game at this height, not an upscale.\nCost grows with the square of the scale.\nMatch "
                   "display uses your monitor's full resolution.\nApplies when the game starts.\nAuto renders at your "
                   "monitor's resolution and steps down\nwhen the game would miss frames, then back up.\nNetplay: your "
                   "view only; other players are unaffected.");
        if (const char* note = launcher_model_internal_resolution_note(m); note && *note)
            text_wrapped_coloured(theme_colour(t->text_muted), note);
    } else if (g.offers_internal_resolution) {
        cycle_row(m, t, "Supersampling", "supersampling", launcher_model_cycle_supersampling,
                  launcher_model_supersampling_label,
                  "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present "
                  "quality via GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests.");
    }
}

void rewind_rows(LauncherModel* m, const LauncherTheme* t) {
    check_row(m, t, "Rewind", "##rewind_enabled", m->settings.rewind_enabled != 0, launcher_model_toggle_rewind_enabled,
              "Preview earlier moments and continue from one (F8, or Select+R3).\nTurning rewind off clears the stored "
              "history.");
    // Read after the checkbox has run, so ticking or unticking it enables or greys the two rows
    // below in the same frame. They stay visible while rewind is off, which keeps the panel from
    // changing height.
    const bool on = m->settings.rewind_enabled != 0;
    cycle_row(m, t, "Rewind buffer", nullptr, launcher_model_cycle_rewind_depth, launcher_model_rewind_depth_label,
              "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nKeeping more history uses more "
              "memory.\nTakes effect on the next launch.",
              on);
    cycle_row(m, t, "Rewind interval", nullptr, launcher_model_cycle_rewind_interval,
              launcher_model_rewind_interval_label,
              "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\nSmaller intervals give finer control when "
              "choosing a moment.\nTakes effect on the next launch.",
              on);
}

void scanline_rows(LauncherModel* m, const LauncherTheme* t) {
    check_row(m, t, "Scanlines", "##scanlines", m->settings.scanlines != 0, launcher_model_toggle_scanlines,
              "Darkens the gaps between display lines for a CRT look.\nApplied at the console's own scanline pitch; "
              "cleanest when the\nwindow is at least twice the console's line count tall.");
    // Checked after the checkbox above, so the slider appears or goes away in the frame of the
    // click.
    if (!m->settings.scanlines) return;
    row_label_right("Scanline strength", t, 150);
    ImGui::PushID("scanline_strength");
    int pct = launcher_model_scanline_strength_pct(m);
    ImGui::SetNextItemWidth(150);
    // The slider works in whole percent from 1 to 100. The model is written when the slider
    // reports a change, not on every frame.
    if (ImGui::SliderInt("##scanline_strength", &pct, 1, 100, "%d%%")) launcher_model_set_scanline_strength_pct(m, pct);
    ImGui::PopID();
}

// The short form has the checkbox and a folder row with a Browse button. The other form shows the
// last part of the path and gives the full one on hover, without a way to change it here.
void hd_pack_row(LauncherModel* m, const LauncherTheme* t, bool short_form) {
    VantorLauncherCSettings& s = m->settings;
    bool on = s.hdpack_enabled != 0;
    if (short_form) {
        if (ImGui::Checkbox("HD texture pack", &on)) launcher_model_toggle_hdpack(m);
        folder_row(m, t, s.hdpack_dir, "Select HD pack folder (contains hires.txt)", launcher_model_set_hdpack_dir);
        return;
    }
    if (ImGui::Checkbox("HD textures", &on)) launcher_model_toggle_hdpack(m);
    // Finds the part after the last separator, accepting both kinds of slash: "/packs/hd16" shows
    // as "hd16". A path without a separator is shown whole.
    const char* last = s.hdpack_dir;
    for (const char* c = s.hdpack_dir; *c; ++c)
        if (*c == '/' || *c == '\\') last = c + 1;
    const std::string shown = s.hdpack_dir[0] ? elide_left(last, ImGui::GetContentRegionAvail().x) : "(none selected)";
    text_coloured(theme_colour(t->text_muted), shown.c_str());
    hover_text(s.hdpack_dir);
}

// What the short sequence leaves out: a game that offers any of these gets the full one.
bool full_display_offers(const VantorLauncherCGameInfo& g) {
    return g.offers_window_size || g.offers_renderer || g.offers_internal_resolution || g.offers_antialias ||
           g.offers_texture_filter || g.offers_screen_kind || g.offers_scanlines || g.offers_fmv_filter ||
           g.offers_frame_interp || g.offers_skip_fmv || g.rewind_offered;
}

// Rows both sequences have, each only when offered.
void layout_row(LauncherModel* m, const LauncherTheme* t) {
    if (G(m).display_layouts && G(m).display_layout_count > 0)
        cycle_row(m, t, "Screen layout", "screen_layout", launcher_model_cycle_display_layout,
                  launcher_model_display_layout_label);
}
void integer_scale_row(LauncherModel* m, const LauncherTheme* t) {
    if (G(m).offers_integer_scale)
        check_row(m, t, "Integer scaling", "##intscale", m->settings.integer_scale != 0,
                  launcher_model_toggle_integer_scale);
}
// "Scaling filter", else (when `texture_filter`) "Texture filtering", else "Linear filtering".
void filter_row(LauncherModel* m, const LauncherTheme* t, bool texture_filter) {
    const VantorLauncherCGameInfo& g = G(m);
    if (g.offers_sharp_fractional)
        cycle_row(m, t, "Scaling filter", nullptr, launcher_model_cycle_scaling_filter,
                  launcher_model_scaling_filter_label);
    else if (texture_filter && g.offers_texture_filter)
        cycle_row(m, t, "Texture filtering", nullptr, launcher_model_toggle_texture_filter,
                  launcher_model_texture_filter_label);
    else if (!g.hides_linear_filter)
        check_row(m, t, "Linear filtering", "##filter", linear_filter_on(m), launcher_model_toggle_filter);
}
void affine_row(LauncherModel* m, const LauncherTheme* t) {
    if (G(m).offers_affine_filter)
        check_row(m, t, "Affine background smoothing", "##affine_filter", m->settings.affine_filter != 0,
                  launcher_model_toggle_affine_filter);
}
void frame_blend_row(LauncherModel* m, const LauncherTheme* t) {
    if (G(m).offers_frame_blend)
        check_row(m, t, "Frame blending", "##frame_blend", m->settings.frame_blend != 0,
                  launcher_model_toggle_frame_blend, kFrameBlendTip);
}

// For games that offer none of the options in full_display_offers. The rows for texture filter,
// antialiasing, scanlines, video and rewind are left out, because offering one of them selects the
// full sequence instead.
void short_sequence(LauncherModel* m, const LauncherTheme* t) {
    const VantorLauncherCGameInfo& g = G(m);
    row_window_scale(m, t);
    if (launcher_model_render_pipeline_offered(m)) draw_render_pipeline(m, t);
    row_fullscreen(m, t);
    layout_row(m, t);
    draw_aspect_row(m, t);
    integer_scale_row(m, t);
    filter_row(m, t, false);
    affine_row(m, t);
    frame_blend_row(m, t);
    if (g.offers_run_ahead) row_run_ahead(m, t);
    // draw_vsync_overridden_row both draws and answers. When a mod forces VSync off it has already
    // drawn the replacement row, so the checkbox must be skipped or VSync would appear twice.
    if (g.vsync_offered && !draw_vsync_overridden_row(m, t))
        check_row(m, t, "VSync", "##vsync", m->settings.vsync != 2, launcher_model_toggle_vsync,
                  "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest "
                  "display latency, may tear.\n\nThe runtime still paces frames to the console's own rate either way, so "
                  "Off does not run the game fast.");
    draw_shader_row(m, t);
    if (g.offers_hdpack) hd_pack_row(m, t, true);
}

void full_sequence(LauncherModel* m, const LauncherTheme* t) {
    const VantorLauncherCGameInfo& g = G(m);
    const VantorLauncherCSettings& s = m->settings;
    // The two rows exclude each other: a game that offers a window size gets that instead of the
    // scale factor.
    if (g.offers_window_size)
        row_window_size(m, t, false);
    else
        row_window_scale(m, t);
    integer_scale_row(m, t);
    if (launcher_model_renderer_offered(m)) row_renderer(m, t);
    internal_resolution_rows(m, t);
    row_fullscreen(m, t);
    layout_row(m, t);
    draw_aspect_row(m, t);
    filter_row(m, t, true);
    frame_blend_row(m, t);
    if (g.offers_antialias)
        cycle_row(m, t, "Antialiasing", "antialiasing", launcher_model_cycle_aa, launcher_model_aa_label);
    if (g.offers_fmv_filter) {
        // With antialiasing offered and set to 0, a greyed "Nearest" stands in for the stepping
        // button. The stored FMV filter is not changed, so the earlier choice shows again once
        // antialiasing is back on. The width is computed as for the active row, so the layout does
        // not jump between the two.
        if (g.offers_antialias && s.antialias == 0) {
            const float w = settings_cycle_w(m, "FMV filtering", t, launcher_model_cycle_fmv_filter,
                                             launcher_model_fmv_filter_label);
            row_label_right("FMV filtering", t, w);
            ImGui::PushID("fmv_filter");
            button_if("Nearest", ImVec2(w, 30), false);
            hover_text("Antialiasing is off, so video is presented with hard pixels.");
            ImGui::PopID();
        } else {
            cycle_row(m, t, "FMV filtering", "fmv_filter", launcher_model_cycle_fmv_filter,
                      launcher_model_fmv_filter_label);
        }
    }
    affine_row(m, t);
    draw_shader_row(m, t);
    if (g.offers_screen_kind)
        cycle_row(m, t, "Screen model", nullptr, launcher_model_cycle_screen_kind, launcher_model_screen_kind_label);
    if (g.offers_scanlines) scanline_rows(m, t);
    // Here the pipeline switches also require the "psx" profile, while the short sequence asks
    // only whether the model offers them.
    if (is_psx(m) && launcher_model_render_pipeline_offered(m)) draw_render_pipeline(m, t);
    rows_frame_interp(m, t);
    if (g.vsync_offered && !draw_vsync_overridden_row(m, t)) row_vsync_mode(m, t, nullptr, "##vsync_mode", kVsyncModeTip);
    row_skip_fmv(m, t);
    if (g.rewind_offered) rewind_rows(m, t);
    if (g.offers_run_ahead) row_run_ahead(m, t);
    if (g.offers_hdpack) hd_pack_row(m, t, false);
}

// The path is worked out on the first call and kept, so later calls return the same folder for the
// rest of the run.
fs::path shader_root() {
    static const fs::path root = asset("assets/shaders");
    return root;
}

// Turns backslashes into forward slashes, which is the one separator shader_preset_label looks
// for.
std::string slashes(std::string s) {
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

}  // namespace

// True when the game offers at least one of the listed options. Fullscreen and window scale do not
// count, since they are drawn without an offer flag and would make the answer true for every game.
bool video_panel_has_content(const LauncherModel* m) {
    if (!m) return false;
    const VantorLauncherCGameInfo& g = G(m);
    return full_display_offers(g) || g.offers_antialias || g.aspect_label_count > 0 || g.aspect_choices ||
           g.offers_shader || g.offers_sharp_fractional || g.offers_affine_filter || g.offers_frame_blend ||
           g.vsync_offered || g.offers_run_ahead || (g.display_layouts && g.display_layout_count > 0) ||
           g.offers_integer_scale || g.offers_hdpack;
}

void panel_video_draw(LauncherModel* m, const LauncherTheme* t) {
    // The flag is false in just one case: settings_two_columns() holds and the game offers none of
    // the listed options. In a single column it is true whatever the game offers.
    if (m && t) settings_panel_child("disp", video_panel_has_content(m) || !settings_two_columns(), m, t, draw_display_controls);
}

void draw_display_controls(LauncherModel* m, const LauncherTheme* t) {
    if (!m || !t) return;
    eyebrow_tracked("DISPLAY");
    if (full_display_offers(G(m)))
        full_sequence(m, t);
    else
        short_sequence(m, t);
}

void row_window_scale(LauncherModel* m, const LauncherTheme* t) {
    const bool fullscreen = m->settings.fullscreen != 0;
    // Window scale has no use while fullscreen is on, so the combo is greyed. The state is held in
    // a local so that BeginDisabled and EndDisabled are sure to match.
    if (fullscreen) ImGui::BeginDisabled();
    const float w = settings_fit_w("Window scale", t, widest(kScaleChoices), true);
    row_label_right("Window scale", t, w);
    const int s = m->settings.scale;
    const int chosen = table_combo("##window_scale", launcher_model_scale_label(m), kScaleChoices, s, w);
    if (fullscreen) ImGui::EndDisabled();
    // Every frame: a stored scale of 0 or less is written back as 1.
    launcher_model_set_scale(m, chosen > 0 ? chosen : (s <= 0 ? 1 : s));
}

void row_fullscreen(LauncherModel* m, const LauncherTheme* t) {
    const float w = settings_fit_w("Fullscreen", t, widest(kFullscreenChoices), true);
    row_label_right("Fullscreen", t, w);
    const int chosen =
        table_combo("##fullscreen", launcher_model_fullscreen_label(m), kFullscreenChoices, m->settings.fullscreen, w);
    // Off has the value 0 here, so a choice is recognised by being zero or more. A
    // greater-than-zero test would make it impossible to turn fullscreen off.
    if (chosen >= 0) launcher_model_set_fullscreen(m, chosen);
}

void row_run_ahead(LauncherModel* m, const LauncherTheme* t) {
    const float w = settings_fit_w("Run-ahead", t, widest(kRunAheadChoices), true);
    row_label_right("Run-ahead", t, w);
    const int cur = m->settings.run_ahead;
    const int chosen = table_combo("##run_ahead", label_of(kRunAheadChoices, cur), kRunAheadChoices, cur, w);
    hover_text("Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame of "
               "depth\ncosts one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off during "
               "netplay,\nwhere a peer's input cannot be predicted.");
    // Written on every frame, not just after a choice: without one, the current value is passed
    // back to the model.
    launcher_model_set_run_ahead(m, chosen >= 0 ? chosen : cur);
}

// Hosts other than "psx" see three modes, without VRR. `scope` is optional and lets the same row
// appear in more than one place without an id clash; its push and pop depend on the same test and
// must stay paired.
void row_vsync_mode(LauncherModel* m, const LauncherTheme* t, const char* scope, const char* id, const char* tip) {
    const size_t count = is_psx(m) ? 4 : 3;
    const float w = settings_fit_w("VSync", t, choice_width(kVsyncChoices, count), true);
    if (scope) ImGui::PushID(scope);
    row_label_right("VSync", t, w);
    const int chosen = choice_combo(id, launcher_model_vsync_label(m), kVsyncChoices, count, m->settings.vsync, w);
    hover_text(tip);
    if (scope) ImGui::PopID();
    if (chosen > 0) launcher_model_set_vsync(m, chosen);
}

void row_window_size(LauncherModel* m, const LauncherTheme* t, bool windowed_only) {
    // With `windowed_only` set, the button is greyed and explains itself while fullscreen is on.
    // Without it, the button works in every mode.
    const bool enabled = !windowed_only || m->settings.fullscreen == 0;
    cycle_row(m, t, "Window size", nullptr, step_window_size, launcher_model_window_size_label,
              enabled ? nullptr : "Only used in Windowed mode.", enabled);
}

void rows_frame_interp(LauncherModel* m, const LauncherTheme* t) {
    // The rows are hidden not only when the game lacks the option but also for the first renderer
    // in the list, index 0.
    if (!G(m).offers_frame_interp || m->settings.renderer_index == 0) return;
    check_row(m, t, "Frame interpolation", "##fi", m->settings.frame_interp != 0, step_frame_interp);
    // Looks at the setting after the checkbox, so the target row follows the tick in the same
    // frame.
    if (m->settings.frame_interp)
        cycle_row(m, t, "Presentation target", nullptr, launcher_model_cycle_interp_fps,
                  launcher_model_interp_fps_label);
}

void row_skip_fmv(LauncherModel* m, const LauncherTheme* t) {
    if (G(m).offers_skip_fmv)
        check_row(m, t, "Skip FMVs", "##skipfmv", m->settings.skip_fmv != 0, step_skip_fmv);
}

// Draws nothing unless the game brings either a non-empty list of labels or the aspect choices. A
// game can rename the row; an empty or missing title falls back to "Aspect ratio".
void draw_aspect_row(LauncherModel* m, const LauncherTheme* t) {
    const VantorLauncherCGameInfo& g = G(m);
    if (!(g.aspect_labels && g.aspect_label_count > 0) && !g.aspect_choices) return;
    const char* label = g.aspect_row_title && *g.aspect_row_title ? g.aspect_row_title : "Aspect ratio";
    const float w = settings_cycle_w(m, label, t, launcher_model_cycle_aspect, launcher_model_aspect_label);
    // The 8 is the same gap that SameLine uses before the tag further down. If one changes, the
    // other must too, or the button and its tag no longer end at the right edge.
    const float extra = g.aspect_experimental ? 8 + ImGui::CalcTextSize("EXPERIMENTAL").x : 0.0f;
    row_label_right(label, t, w + extra);
    ImGui::PushID("aspect_ratio");
    if (ImGui::Button(launcher_model_aspect_label(m), ImVec2(w, 30))) launcher_model_cycle_aspect(m);
    hover_text(g.aspect_row_tooltip);
    ImGui::PopID();
    if (g.aspect_experimental) {
        ImGui::SameLine(0, 8);
        ImGui::AlignTextToFramePadding();
        text_coloured(theme_colour(t->warn), "EXPERIMENTAL");
    }
}

// Returns true when it has drawn the row, which tells the caller to leave out its own VSync
// control. The combo is a disabled dummy that reads "Off"; the stored mode is not touched, so it
// applies again once the mod is off.
bool draw_vsync_overridden_row(LauncherModel* m, const LauncherTheme* t) {
    const char* by = launcher_model_vsync_forced_off_by(m);
    if (!by) return false;
    const float w = settings_fit_w("VSync", t, ImGui::CalcTextSize("Off").x, true);
    row_label_right("VSync", t, w);
    ImGui::BeginDisabled();
    ImGui::SetNextItemWidth(w);
    if (ImGui::BeginCombo("##vsync_overridden", "Off")) ImGui::EndCombo();
    ImGui::EndDisabled();
    char line[200];
    std::snprintf(line, sizeof line, "%s %s", "Off while this mod is on:", by);
    text_wrapped_coloured(theme_colour(t->text_muted), line);
    return true;
}

void draw_render_pipeline(LauncherModel* m, const LauncherTheme* t) {
    VantorLauncherCSettings& s = m->settings;
    // The three switches are the host's flags; they are written here directly.
    auto row = [&](const char* label, const char* id, int32_t* flag, const char* tip) {
        // The checkbox position is measured from the start of the label, so the three boxes line
        // up 150 pixels in, however long each label is.
        const float x0 = ImGui::GetCursorPosX();
        ImGui::AlignTextToFramePadding();
        text_coloured(theme_colour(t->text_muted), label);
        same_line_at(x0 + 150);
        bool on = *flag != 0;
        if (ImGui::Checkbox(id, &on)) *flag = on ? 1 : 0;
        hover_text(tip);
    };
    row("Render thread", "##render_thread", &s.render_thread,
        "Draws on a separate thread so the game keeps running while a frame renders.\nTurn off if you see stutter or "
        "glitches. Applies at next launch.");
    // Asked after the Render thread row, so a click on that box in this frame is already in the
    // settings. The answer is kept in a local because BeginDisabled and EndDisabled must both
    // follow the same value.
    const bool children = launcher_model_render_pipeline_children_enabled(m);
    if (!children) ImGui::BeginDisabled();
    row("Present thread", "##present_thread", &s.present_thread,
        "Shows finished frames from another thread so waiting for the display never stalls drawing.\nNeeds Render "
        "thread. Applies at next launch.");
    row("Smooth motion", "##frame_generation", &s.frame_generation,
        "Adds extra in-between frames up to your display's refresh rate, made from the camera.\nAdds up to one frame of "
        "delay. Needs Render thread. Applies at next launch.");
    if (!children) ImGui::EndDisabled();
}

void draw_shader_row(LauncherModel* m, const LauncherTheme* t) {
    if (!G(m).offers_shader) return;
    const char* stored = m->settings.shader_path;
    // Scans the shader folder on each frame the row is drawn, so presets added while the launcher
    // is open appear without a restart.
    refresh_shader_presets();
    auto match = [&]() -> const ShaderPresetEntry* {
        for (const ShaderPresetEntry& e : s_presets)
            if (shader_path_matches(e.path, stored)) return &e;
        return nullptr;
    };
    const ShaderPresetEntry* cur = match();
    // Copied into a string because the refresh inside the open combo replaces the vector that
    // `cur` points into. After that refresh `cur` must not be used. A stored path that matches no
    // preset reads "Custom".
    const std::string preview = cur ? cur->label : stored[0] ? "Custom" : "None";
    // The combo takes what the label, the three buttons (78, 72 and 64) and the gaps leave over.
    // With 700 available, gaps of 8 and 16 and a label 45 wide, that is 401; it does not go below
    // 120.
    const float w = std::max(120.0f, ImGui::GetContentRegionAvail().x - 78 - 72 - 64 - 3 * t->space_s -
                                         ImGui::CalcTextSize("Shader").x - t->space_m);
    row_label("Shader", t);
    ImGui::SetNextItemWidth(w);
    if (ImGui::BeginCombo("##shader_preset", preview.c_str())) {
        refresh_shader_presets();
        if (ImGui::Selectable("None", !stored[0])) launcher_model_clear_shader_path(m);
        for (size_t i = 0; i < s_presets.size(); ++i) {
            const ShaderPresetEntry& e = s_presets[i];
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(e.label.c_str(), shader_path_matches(e.path, stored))) {
                // Relative to the working folder, or for the "SUPER NINTENDO" host to the shader
                // root under "assets/shaders"; the full path when no relative one can be formed.
                const bool snes = m->system_name && lps_streq_ci(m->system_name, "SUPER NINTENDO");
                std::error_code ec;
                const fs::path base = snes ? shader_root() : fs::current_path(ec);
                // An error from finding the working folder skips the relative step. An empty
                // result means no relative path exists, for instance between two Windows drives,
                // and the full path is kept. For the "SUPER NINTENDO" host, "crt/a.glsl" under the
                // shader root is stored as "assets/shaders/crt/a.glsl".
                fs::path rel = ec ? fs::path() : fs::relative(e.path, base, ec);
                std::string keep = ec || rel.empty() ? e.path : slashes(rel.string());
                if (snes && !ec && !rel.empty()) keep = "assets/shaders/" + keep;
                launcher_model_set_shader_path(m, keep.c_str());
            }
            hover_text(e.path.c_str());
            ImGui::PopID();
        }
        // A disabled, selected entry, so the open list still shows that a path outside the presets
        // is in use. It cannot be clicked because there is no preset behind it.
        if (stored[0] && preview == "Custom") {
            ImGui::BeginDisabled();
            ImGui::Selectable("Custom", true);
            ImGui::EndDisabled();
        }
        ImGui::EndCombo();
    }
    if (stored[0]) hover_text(stored);
    ImGui::SameLine(0, t->space_s);
    if (ImGui::Button("Browse", ImVec2(78, 30))) {
        static const char* const kShaderPatterns[] = {"*.glsl", "*.glslp"};
        ui_pick_file(m, "Select GLSL shader", {kShaderPatterns, kShaderPatterns + 2}, "GLSL shader (.glsl .glslp)",
                     [m](const char* path) {
                         if (path) launcher_model_set_shader_path(m, path);
                     });
    }
    ImGui::SameLine(0, t->space_s);
    if (ImGui::Button("Folder", ImVec2(72, 30))) {
        std::error_code ec;
        // The folder may not exist before the first preset is added, so it is created first. One
        // that already exists is not an error; if creating it fails, nothing is opened.
        fs::create_directories(shader_root(), ec);
        if (!ec) SDL_OpenURL(("file://" + shader_root().string()).c_str());
    }
    hover_text("Open assets/shaders to add presets.");
    ImGui::SameLine(0, t->space_s);
    if (button_if("Clear", ImVec2(64, 30), stored[0] != 0)) launcher_model_clear_shader_path(m);
}

void refresh_shader_presets() { s_presets = shader_presets_in(shader_root()); }

const std::vector<ShaderPresetEntry>& shader_presets() { return s_presets; }

// Walks the folder tree and returns the presets sorted by label. A missing root gives an empty
// list. An error while moving through the tree ends the walk, and the entries found up to then are
// still returned.
std::vector<ShaderPresetEntry> shader_presets_in(const fs::path& root) {
    std::vector<ShaderPresetEntry> out;
    std::error_code ec;
    if (!fs::exists(root, ec)) return out;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        // Kept apart from `ec`, so trouble with a single entry skips that entry and does not end
        // the whole walk.
        std::error_code fe;
        if (!it->is_regular_file(fe) || fe) continue;
        std::string ext = it->path().extension().string();
        // Lower-cased so that ".GLSL" is accepted as well. The cast to unsigned char is needed
        // because tolower is undefined for negative values, which a plain char can hold.
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".glsl" && ext != ".glslp") continue;
        const fs::path rel = fs::relative(it->path(), root, fe);
        if (fe || rel.empty()) continue;
        bool hidden = false;
        // Every part of the relative path is tested, so both "_wip/a.glsl" and "crt/.old.glsl" are
        // left out. Folders above the root do not matter, whatever their names start with.
        for (const fs::path& part : rel) hidden |= !part.empty() && (part.string()[0] == '_' || part.string()[0] == '.');
        if (hidden) continue;
        out.push_back({shader_preset_label(slashes(rel.string())), slashes(it->path().string())});
    }
    std::sort(out.begin(), out.end(),
              [](const ShaderPresetEntry& a, const ShaderPresetEntry& b) { return a.label < b.label; });
    return out;
}

// Turns "crt/my-shader_v2.glsl" into "Crt My Shader V2": the extension goes, separators become
// spaces, and the first letter of each word is raised. Distinct files can end up with the same
// label, so entries have to be told apart by path.
std::string shader_preset_label(const std::string& relative) {
    std::string s = relative;
    const size_t dot = s.rfind('.');
    const size_t slash = s.rfind('/');
    // The dot must come after the last slash to count as an extension. In "v1.2/crt" it belongs to
    // the folder name, and cutting there would lose the file name.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) s.resize(dot);
    for (char& c : s)
        if (c == '-' || c == '/' || c == '_') c = ' ';
    bool start = true;
    for (char& c : s) {
        // Raises plain a to z and nothing else, so the bytes of UTF-8 characters pass through
        // unchanged.
        if (start && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        start = std::isspace(static_cast<unsigned char>(c)) != 0;
    }
    return s;
}

// Compares the files themselves, not the text, so a relative and a full path to one file match.
// The stored path is tried as it stands, which means from the working folder if it is relative,
// and then through asset(). A path to a file that does not exist matches nothing, and neither does
// an empty one.
bool shader_path_matches(const std::string& entry_path, const char* stored) {
    if (!stored || !*stored) return false;
    std::error_code ec;
    if (fs::equivalent(entry_path, stored, ec) && !ec) return true;
    ec.clear();
    return fs::equivalent(entry_path, asset(stored), ec) && !ec;
}

// Hands out a static table, so the pointer remains valid after the call. `count` is written
// without a check and must not be null.
const PsxStateRecord* launcher_display_settings_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("launcher_display_settings.presets", s_presets, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

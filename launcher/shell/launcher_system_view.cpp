// System files view and BIOS picker (see the header).
#include "launcher/shell/launcher_system_view.h"
#include "launcher/shell/shell_state.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/model/launcher_bios.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_prepare.h"
#include "launcher/shell/launcher_backend.h"
#include "launcher/shell/launcher_picker.h"
#include "launcher/shell/launcher_widgets.h"

namespace {

// Static storage keeps the title's pointer valid after the click that builds it. Each click on the
// named-file button rewrites it, and snprintf cuts a long label to fit 159 characters plus the
// terminator. The state record table at the end of the file also points here.
char named_bios_picker_title[160];

enum class SystemClass { Psx, Gba, Other };

// Matches the profile id exactly, case included. A missing profile or a null id falls through to
// Other, so callers need no null check of their own.
SystemClass system_class(const LauncherModel* m) {
    const char* id = m->profile ? m->profile->id : nullptr;
    if (id && std::strcmp(id, "psx") == 0) return SystemClass::Psx;
    if (id && std::strcmp(id, "gba") == 0) return SystemClass::Gba;
    return SystemClass::Other;
}

// Null means the game names no particular file, and the panel then draws the general controls.
// Only the pointer is tested, so an empty label still counts as named.
const char* required_label(const LauncherModel* m) { return m->game ? m->game->required_bios_label : nullptr; }

// Caption "BIOS" and the value, cut from the left to leave room for a button at the right edge.
void caption_and_value(const LauncherTheme* t, const char* value, bool chosen, float button_w) {
    ImGui::AlignTextToFramePadding();
    text_coloured(theme_colour(t->text_muted), "BIOS");
    ImGui::SameLine(0, t->space_m);
    // Measured after SameLine, so the available width already excludes the caption and its gap;
    // only the button and a small gap are left to subtract.
    const float w = system_value_width(ImGui::GetContentRegionAvail().x, button_w, t->space_s);
    const std::string shown = elide_left(value, w);
    text_coloured(theme_colour(chosen ? t->text : t->text_muted), shown.c_str());
}

// The cursor under the value: indented by the caption and its gap.
void under_value(const LauncherTheme* t) {
    // Repeats the caption text and the space_m gap used by caption_and_value; changing either
    // there without changing it here breaks the alignment.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::CalcTextSize("BIOS").x + t->space_m);
}

// A refused pick warns even while bios_ok is true, because the earlier file can still be good when
// the new one was turned down.
void status_line(const LauncherModel* m, const LauncherTheme* t, const char* text) {
    const bool bad = !m->bios_ok || m->bios_refused;
    text_wrapped_coloured(theme_colour(bad ? t->warn : t->ok), text);
}

}  // namespace

// Fills `out` with at most 16 borrowed pointers, owned by the game info or string literals, and
// returns how many were set. A null model gets the default patterns, but `description` is written
// unconditionally and must not be null.
int system_bios_patterns(const LauncherModel* m, const char* out[16], const char** description) {
    const VantorLauncherCGameInfo* g = m ? m->game : nullptr;
    int n = 0;
    if (g && g->bios_patterns && g->bios_pattern_count > 0) {
        // Null entries are skipped without leaving a hole: "*.bin", null, "*.rom" gives n = 2. The
        // n < 16 test protects the caller's fixed array from a longer list.
        for (int i = 0; i < g->bios_pattern_count && n < 16; ++i)
            if (g->bios_patterns[i]) out[n++] = g->bios_patterns[i];
        *description = g->bios_pattern_label ? g->bios_pattern_label : "BIOS image";
        return n;
    }
    out[n++] = "*.bin";
    out[n++] = "*.rom";
    *description = "BIOS image (.bin .rom)";
    return n;
}

// The floor of 50 keeps the value from reaching zero or negative width in a narrow panel: 400
// available with a 96 button and a gap of 8 gives 296, while 120 would give 16 and returns 50.
float system_value_width(float avail, float button_w, float gap) { return std::max(50.0f, avail - button_w - gap); }

void request_bios_picker(LauncherModel* m, const char* title, bool in_wizard) {
    if (!m) return;
    const char* patterns[16];
    const char* description = nullptr;
    const int n = system_bios_patterns(m, patterns, &description);
    PickRequest req;
    req.title = title && *title ? title : "Select BIOS file";
    req.patterns.assign(patterns, patterns + n);
    req.description = description ? description : "";
    req.in_wizard = in_wizard;
    // Captures the raw model pointer, so the model must outlive the pending pick. A null path
    // changes nothing, unlike the empty string that the Clear buttons send.
    req.on_pick = [m](const char* path) {
        if (path) launcher_model_request_bios_path(m, path);
    };
    ui_pick(m, std::move(req));
}

bool avail_system(const LauncherModel* m) { return launcher_model_bios_applies(m); }

void panel_system_draw(LauncherModel* m, const LauncherTheme* t) {
    if (!m || !t) return;
    begin_fit_child("system", 0, true);
    eyebrow_tracked("SYSTEM");
    // The padding is pushed here for the named layout only, since draw_system_controls pushes the
    // same 14 by 8 itself.
    if (required_label(m)) {
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
        draw_named_system_file(m, t);
        ImGui::PopStyleVar();
    } else {
        draw_system_controls(m, t);
    }
    end_fit_child();
}

void draw_named_system_file(LauncherModel* m, const LauncherTheme* t) {
    if (!m || !t) return;
    const char* label = required_label(m) ? required_label(m) : "BIOS";
    const bool chosen = m->settings.bios_path[0] != 0;
    // A chosen path wins over bios_ok; only without one does the text tell an automatically found
    // file from a missing one.
    caption_and_value(t, chosen ? m->settings.bios_path : m->bios_ok ? "Found automatically" : "Not selected", chosen,
                      120);
    // The 120 here, in the button size and in the caption_and_value call must stay equal, or the
    // shortened path and the button no longer fit side by side.
    same_line_right(120);
    if (ImGui::Button("Select BIOS...", ImVec2(120, 34))) {
        std::snprintf(named_bios_picker_title, sizeof named_bios_picker_title, "Select %s", label);
        request_bios_picker(m, named_bios_picker_title, false);
    }
    // The model's own message takes precedence. Otherwise the line is built from the label, so
    // "BIOS" with bios_ok false reads "BIOS required".
    char status[320];
    if (m->bios_status_text[0])
        std::snprintf(status, sizeof status, "%s", m->bios_status_text);
    else
        std::snprintf(status, sizeof status, "%s %s", label, m->bios_ok ? "OK" : "required");
    status_line(m, t, status);
    if (chosen) {
        // An empty path is the request to drop the selection, which is why the button appears only
        // when a path is set.
        if (ImGui::Button("Clear", ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
        char tip[256];
        std::snprintf(tip, sizeof tip, "Forget this file and look for %s automatically (beside the game, then in bios/).",
                      label);
        hover_text(tip);
    }
}

void draw_system_controls(LauncherModel* m, const LauncherTheme* t) {
    if (!m || !t) return;
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
    const SystemClass cls = system_class(m);
    const bool chosen = m->settings.bios_path[0] != 0;
    const bool openbios = launcher_model_bundled_bios_offered(m);
    // The order matters: a chosen path comes first, and the GBA text comes before the OpenBIOS
    // test, so a GBA profile never shows "OpenBIOS" as its value.
    const char* value = chosen                     ? m->settings.bios_path
                        : cls == SystemClass::Gba ? "Retail GBA BIOS required"
                        : openbios                ? "OpenBIOS"
                                                  : "(none selected)";
    caption_and_value(t, value, chosen, 96);
    hover_text(value);
    same_line_right(96);
    if (ImGui::Button("Browse", ImVec2(96, 34)))
        request_bios_picker(m, cls == SystemClass::Gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file",
                            false);
    if (cls == SystemClass::Psx) {
        if (openbios) {
            under_value(t);
            // The button stays visible with nothing chosen, but is then disabled because there is
            // no selection to clear.
            if (button_if("Use OpenBIOS", ImVec2(0, 34), chosen)) launcher_model_request_bios_path(m, "");
            hover_text(chosen ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.");
        }
        if (m->game && m->game->pgo_optimize) {
            ImGui::Dummy(ImVec2(0, 14));
            text_wrapped_coloured(theme_colour(t->text_muted),
                                  "Train this PC's build with profile feedback, then rebuild with profile-guided "
                                  "optimization. Safe "
                                  "for rollback netplay \xE2\x80\x94 each peer may optimize independently.");
            ImGui::Dummy(ImVec2(0, 8));
            // An unreadable disc shows the size placeholder, and then has no serial to train on.
            const bool no_disc = !m->rom_selected || !m->rom_path[0] || std::strcmp(m->rom_size_text, "--") == 0;
            // A running job blocks a second request even when a readable disc is selected.
            const bool enabled = !no_disc && !m->prep_busy;
            if (button_if("Optimize FMV Playback", ImVec2(0, 34), enabled)) launcher_model_request_pgo_optimize(m);
            // The busy reason is tested before the disc reason, so with both true the tooltip
            // names the running job.
            hover_text(enabled       ? "Configure with profile feedback \xE2\x86\x92 train on the benchmarks "
                                       "\xE2\x86\x92 rebuild. Uses "
                                       "existing generated C (no setup wizard)."
                       : m->prep_busy ? "A build job is already running."
                                      : "Select a disc image first.");
        }
    } else if (chosen) {
        under_value(t);
        if (ImGui::Button("Clear", ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
        hover_text(cls == SystemClass::Gba ? "Remove this selection. A retail GBA BIOS is required before the game can "
                                             "launch."
                                           : "Stop using this BIOS and go back to the one included with this build.");
    }
    // The model's verdict on the last pick (a refused file keeps the previous one). With nothing
    // chosen the value above already says OpenBIOS; only the setup host has more to add.
    const bool nothing_to_add = !chosen && m->bios_ok && !m->bios_refused && !m->setup_available;
    // A refused pick with nothing chosen still gets its line, in the warning colour, even if
    // bios_ok is true.
    if (m->bios_status_text[0] && !nothing_to_add) status_line(m, t, m->bios_status_text);
    ImGui::PopStyleVar();
}

// The table is static, so the returned pointer stays valid for the whole run. `count` must not be
// null; it is derived from the array size and follows added records by itself.
const PsxStateRecord* launcher_system_view_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("launcher_system_view.bios_picker_title", named_bios_picker_title, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

// Setup wizard and setup progress modal (see the header). The texts are drawn as they stand, not
// through the launcher's translation hook. File picks go through the desktop's dialog; without
// one the job error line says so.
#include "launcher/shell/launcher_setup_wizard.h"

#include <SDL.h>
#include <imgui.h>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "launcher/model/codegen_toolchain.h"
#include "launcher/model/launcher_bios.h"
#include "launcher/model/launcher_launch.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_prepare.h"
#include "launcher/shell/launcher_backend.h"
#include "launcher/shell/launcher_picker.h"
#include "launcher/shell/launcher_system_view.h"
#include "launcher/shell/launcher_widgets.h"
#include "launcher/shell/launcher_widgets_internal.h"

namespace {

// Draws the first-run setup as one modal and a running setup job as another, both rebuilt every
// frame from LauncherModel. draw_setup_wizard_modal polls the job, then shows the progress modal
// while one runs, or else the built-in file browser, the missing-generator notice, the toolchain
// step or the media step. The step functions write choices and messages into the model and return
// true when a job has started, upon which the wizard's popup is closed and the progress modal
// takes over in the same frame. File picks may complete in a later frame, so their callbacks write
// to the model rather than to locals.
constexpr const char* kWizard = "First-run setup";
// ImGui finds a popup by this string, so IsPopupOpen, OpenPopup and BeginPopupModal must all be
// given the same constant.
constexpr const char* kProgress = "Setup progress";
constexpr const char* kEllipsis = "\xE2\x80\xA6";  // "…"
// draw_disc_set passes the length 6 as a literal, so a pattern added here needs that number raised
// as well.
constexpr const char* const kDiscPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};
constexpr const char* kDiscDescription = "Disc image (.cue .bin .img .iso .car .chd)";
// Addresses the wizard links to: settings of the build. Without one the link is not drawn.
#ifndef AMBERTIDE_DUMP_TOOL_URL
#define AMBERTIDE_DUMP_TOOL_URL ""
#endif

ImVec4 accent(const LauncherTheme* t) { return theme_colour(t->accent); }
ImVec4 text_colour() { return ImGui::GetStyleColorVec4(ImGuiCol_Text); }
// The running theme's status colours ("OK" marks and warnings), as every launcher view shows them.
ImVec4 ok_colour() { return g_th ? theme_colour(g_th->ok) : text_colour(); }
ImVec4 warn_colour() { return g_th ? theme_colour(g_th->warn) : text_colour(); }
ImVec4 muted() { return ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled); }

// Returns one of its two arguments and copies nothing, so the result lives only as long as the
// string it came from. Null and empty both select the fallback.
const char* or_default(const char* s, const char* fallback) { return s && *s ? s : fallback; }
const char* game_title(const LauncherModel* m) { return or_default(m->title, "this game"); }
const char* noun(const LauncherModel* m) { return or_default(m->media_noun, "ROM"); }
// Only the presence of toolchain_is_ready is tested. A game without it skips the toolchain step
// and gets no Back button in the media step.
bool toolchain_step(const LauncherModel* m) { return m->game && m->game->toolchain_is_ready; }
bool bios_selectable(const LauncherModel* m) { return m->uses_bios != 0; }
// The text "--" in rom_size_text serves as the mark for a file that could not be read; whoever
// fills that field must keep to this exact string.
bool file_unreadable(const LauncherModel* m) { return std::strcmp(m->rom_size_text, "--") == 0; }
// Both the flag and a non-empty path are required, so a leftover path without the flag still
// counts as missing.
bool file_missing(const LauncherModel* m) { return !m->rom_selected || !m->rom_path[0]; }
bool needs_verify(const LauncherModel* m) { return m->profile && m->profile->requires_verified_media; }

// wrap_x is a window-local x, which the modals take from the cursor position plus the available
// width. The text is drawn unformatted, so a percent sign in a path or an error message is shown
// as it stands.
void wrapped(const ImVec4& colour, const char* text, float wrap_x) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::PushTextWrapPos(wrap_x);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void spacer(float h) { ImGui::Dummy(ImVec2(0, h)); }

void tooltip_on_hover(const char* text) {
    // ImGui reports a disabled item as not hovered unless AllowWhenDisabled is given, and disabled
    // buttons are where the explaining tips matter most.
    if (text && *text && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

bool button(const char* label, ImVec2 size, bool enabled, const char* disabled_tip = nullptr) {
    if (!enabled) ImGui::BeginDisabled();
    const bool pressed = ImGui::Button(label, size);
    if (!enabled) {
        ImGui::EndDisabled();
        // The tip refers to the last item drawn, so it has to follow the button with no other item
        // in between.
        tooltip_on_hover(disabled_tip);
    }
    return pressed && enabled;
}

void link(const char* label, const std::string& address) {
    if (address.empty()) return;
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_CheckMark));
    ImGui::TextUnformatted(label);
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", address.c_str());
    // Plain text has no button behaviour of its own; hover and click are tested against the
    // rectangle of the text just drawn, so no other item may come before these two tests.
    if (ImGui::IsItemClicked()) SDL_OpenURL(address.c_str());
}

// An open-file pick made from the wizard: without a desktop dialog the built-in browser opens inside
// the wizard's modal. `done` gets a chosen path only; it may run in a later frame.
void pick_file(LauncherModel* m, const char* title, const char* const* patterns, int count, const char* description,
               std::function<void(const char*)> done) {
    PickRequest req;
    req.title = title ? title : "";
    // Patterns are copied into strings owned by the request, so the caller's array need not
    // outlive the call. A null array leaves the list empty, which offers every file.
    for (int i = 0; patterns && i < count; ++i) req.patterns.push_back(patterns[i]);
    req.description = description ? description : "";
    req.in_wizard = true;
    // A cancellation ends here, so the callbacks given to pick_file can use their path unchecked.
    // Those callbacks hold the model as a plain pointer, which must therefore stay valid until the
    // request is answered or dropped.
    req.on_pick = [done = std::move(done)](const char* path) {
        if (path) done(path);
    };
    // PickRequest cannot be copied, so it has to be moved in; `req` is not to be used afterwards.
    ui_pick(m, std::move(req));
}

// Leaves the cursor on the same line, so the caller must draw the file name or path next.
void ok_or_needed(bool ok) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(ok ? ok_colour() : warn_colour(), "%s", ok ? "OK" : "Needed");
    ImGui::SameLine();
}

void message_lines(const LauncherModel* m, float wrap_x) {
    // The model's two message buffers are independent and can both show. The closing gap is added
    // even when both are empty, which keeps the button row apart from the content.
    if (m->prep_title[0]) {
        spacer(8);
        wrapped(ok_colour(), m->prep_title, wrap_x);
    }
    if (m->prep_error[0]) {
        spacer(6);
        wrapped(warn_colour(), m->prep_error, wrap_x);
    }
    spacer(14);
}

// True when a job started: the caller ends the popup and shows the progress modal instead.
bool draw_toolchain_step(LauncherModel* m, const LauncherTheme* t, float wrap_x) {
    // The update wording needs all three: a toolchain that is ready, a newer one, and no skip in
    // this session. In any other case the step reads as a first installation.
    const bool update = m->toolchain_ready && m->toolchain_update_available && !m->toolchain_update_skipped;
    ImGui::TextColored(accent(t), "%s", update ? "Toolchain update" : "Build tools");
    char buf[512];
    if (update)
        std::snprintf(buf, sizeof buf,
                      "%s found a newer portable cmake/clang pack. Update now (recommended), keep your current install "
                      "for this session, or install from an offline zip.",
                      game_title(m));
    else
        std::snprintf(buf, sizeof buf,
                      "%s builds game sources on your machine. Install the portable cmake/clang pack (cmake-clang-v1), "
                      "or provide a matching zip for offline setup.",
                      game_title(m));
    wrapped(muted(), buf, wrap_x);
    spacer(14);
    ImGui::TextUnformatted("1. Portable toolchain");
    wrapped(muted(),
            "Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across titles (no "
            "per-game version pin). Uncheck to browse a local zip instead (for offline machines, grab a release asset "
            "from the repo below).",
            wrap_x);
    if (update || m->toolchain_update_label[0] || m->toolchain_update_detail[0]) {
        spacer(4);
        ImGui::TextColored(update ? warn_colour() : ok_colour(), "Installed: %s   Latest: %s",
                           or_default(m->toolchain_update_label, "\xE2\x80\x94"),
                           or_default(m->toolchain_update_detail, "\xE2\x80\x94"));
    }
    // Held in a local because it is used twice: as the address of the link here and, with
    // "/releases" added, further down. An empty address hides both links.
    const std::string repo = toolchain_release_address();
    if (!repo.empty()) {
        spacer(4);
        ImGui::TextColored(muted(), "Source / manual download:");
        ImGui::SameLine();
        link("solvane-toolchains", repo);
    }
    spacer(6);
    bool autodl = m->toolchain_auto_download != 0;
    // ImGui hides what follows "##" but keeps it in the widget's id. The two labels differ, so the
    // checkbox has a separate id in update mode; its value is kept in the model and is not
    // affected.
    if (ImGui::Checkbox(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc", &autodl)) {
        m->toolchain_auto_download = autodl ? 1 : 0;
        // Ticking the box removes the last error, which may concern the zip that is no longer
        // wanted. Unticking leaves the message in place.
        if (autodl) m->prep_error[0] = '\0';
    }
    if (!m->toolchain_auto_download) {
        spacer(8);
        ImGui::TextUnformatted("Toolchain zip");
        wrapped(muted(), "Select a cmake-clang-v1-*.zip release asset of the toolchain repository.", wrap_x);
        if (!repo.empty()) link("Open solvane-toolchains releases", repo + "/releases");
        spacer(4);
        // The mark reflects only that a path was chosen; nothing here opens the zip.
        const bool have = m->toolchain_zip_path[0] != 0;
        ok_or_needed(have);
        const std::string shown = elide_left(have ? m->toolchain_zip_path : "(none selected)", 320);
        ImGui::TextColored(have ? text_colour() : muted(), "%s", shown.c_str());
        ImGui::SameLine();
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
        if (ImGui::Button("Browse zip\xE2\x80\xA6##tc", ImVec2(128, 32))) {
            static const char* const zip[] = {"*.zip"};
            pick_file(m, "Select cmake-clang-v1 toolchain zip", zip, 1, "Toolchain zip archives",
                      [m](const char* path) {
                          // Runs when the pick is answered, possibly frames later. sizeof is
                          // applied to the model's array member, so the copy is bounded by the
                          // real buffer and not by a pointer's size.
                          lm_copy_text(m->toolchain_zip_path, sizeof m->toolchain_zip_path, path);
                          m->prep_error[0] = '\0';
                      });
        }
        ImGui::PopStyleVar();
    }
    message_lines(m, wrap_x);
    if (button(update ? "Update##tc_next" : "Next##tc_next", ImVec2(140, 34), launcher_model_can_advance_toolchain(m),
               "Enable automatic download or select a toolchain zip")) {
        launcher_model_start_ensure_toolchain(m);
        // Starting may fail to set the busy flag. Then the step carries on drawing, the wizard
        // stays open and any error text left in the model is shown on the next frame.
        if (m->prep_busy) return true;
    }
    if (update) {
        ImGui::SameLine();
        if (ImGui::Button("Skip for now##tc_skip", ImVec2(140, 34))) launcher_model_skip_toolchain_update(m);
        tooltip_on_hover("Keep the installed toolchain for this session.");
    }
    // Leaves the row open so that the caller's Quit button lands beside these buttons.
    ImGui::SameLine();
    return false;
}

// The members point at string literals, so a BiosTexts can be returned and copied freely.
struct BiosTexts {
    const char *title, *note, *none, *picker;
};

// openbios changes the PlayStation texts alone. There `none`, shown when no path is chosen,
// becomes "OpenBIOS", because an empty choice then still names a usable BIOS.
BiosTexts bios_texts(SetupPlatformClass cls, bool openbios) {
    switch (cls) {
    case SETUP_PLAT_PSX:
        if (openbios)
            return {"1. PlayStation BIOS (optional)",
                    "Optional \xE2\x80\x94 OpenBIOS is used unless you browse for a retail dump (exactly 512 KB).", "OpenBIOS",
                    "Select PlayStation BIOS"};
        return {"1. PlayStation BIOS", "This build needs a PlayStation BIOS image (exactly 512 KB). Select your own dump.",
                "(none selected)", "Select PlayStation BIOS"};
    case SETUP_PLAT_GBA:
        return {"1. GBA BIOS (required)",
                "Browse for your gba_bios.bin dump (16 KB, SHA-1 300c20df\xE2\x80\xA6 \xE2\x80\x94 dumped from a Game Boy "
                "Advance). Setup packages do not ship a redistributable GBA BIOS.",
                "(none selected)", "Select GBA BIOS (gba_bios.bin)"};
    default:
        return {"1. BIOS", "Browse for a BIOS image required by this console.", "(none selected)", "Select BIOS file"};
    }
}

void draw_bios_block(LauncherModel* m, SetupPlatformClass cls, float wrap_x) {
    const bool openbios = m->builtin_bios_offered != 0;
    const BiosTexts tx = bios_texts(cls, openbios);
    ImGui::TextUnformatted(tx.title);
    wrapped(muted(), tx.note, wrap_x);
    // The mark comes from the model's BIOS check and the text beside it from the chosen path. They
    // are separate: "OK" can stand next to "OpenBIOS" with no path chosen, and "Needed" next to a
    // path that failed.
    ok_or_needed(m->bios_ok);
    const bool chosen = m->settings.bios_path[0] != 0;
    const std::string shown = elide_left(chosen ? m->settings.bios_path : tx.none, 300);
    ImGui::TextColored(chosen ? text_colour() : muted(), "%s", shown.c_str());
    ImGui::SameLine();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    if (ImGui::Button("Browse BIOS##setup", ImVec2(120, 32))) request_bios_picker(m, tx.picker, true);
    if (cls == SETUP_PLAT_PSX && openbios) {
        ImGui::SameLine();
        // With no path chosen the button is disabled and explains itself through its disabled tip;
        // with one chosen the tooltip below applies. `chosen` was read before the click, so both
        // tests agree within the frame.
        if (button("Use OpenBIOS##setup", ImVec2(128, 32), chosen, "OpenBIOS is already selected."))
            launcher_model_request_bios_path(m, "");
        if (chosen) tooltip_on_hover("Switch to bundled OpenBIOS (no rebuild).");
    }
    ImGui::PopStyleVar();
    if (m->bios_status_text[0])
        wrapped(m->bios_warning || m->bios_needs_prepare ? warn_colour() : muted(), m->bios_status_text, wrap_x);
    spacer(12);
}

void draw_disc_set(LauncherModel* m, int number, float wrap_x) {
    // Both counts are taken once, before the rows. A disc picked or found during this frame
    // therefore changes the summary and the button state on the next one.
    const int n = launcher_model_disc_count(m), ready = launcher_model_discs_ready_count(m);
    ImGui::Text("%d. Disc images (%d)", number, n);
    ImGui::TextColored(ready < n ? warn_colour() : ok_colour(), "%d of %d located", ready, n);
    ImGui::SameLine();
    ImGui::TextColored(muted(), "- all discs are required.");
    ImGui::SameLine();
    ImGui::TextColored(muted(), "(?)");
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32);
        ImGui::TextUnformatted("Games here need a .cue + .bin dump of the disc, a .chd compressed dump, or an official "
                               "re-release image (.car, from an official digital re-release).");
        ImGui::TextUnformatted("A single-track .bin or .iso cannot be converted to multitrack. Redump-style dumps are "
                               "the usual source; you can make your own from your own disc with a disc-dumping tool.");
        ImGui::TextUnformatted("Always point Generate at the .cue when one exists.");
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    const ImGuiStyle& st = ImGui::GetStyle();
    // The child has no scrollbar, so its height must hold every row. With a padding of 8, rows of
    // 27 and 3 discs it is 2 * 8 + 3 * 27 = 97 pixels.
    const float h = 2 * st.WindowPadding.y + static_cast<float>(n) * ImGui::GetFrameHeightWithSpacing();
    ImGui::BeginChild("##setup_discs", ImVec2(0, h), true, ImGuiWindowFlags_NoScrollbar);
    for (int i = 0; i < n; ++i) {
        // Every row has a button labelled "Browse"; the pushed index keeps their ids apart.
        // Without it ImGui would confuse the rows' buttons.
        ImGui::PushID(i);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(launcher_model_disc_label(m, i));
        ImGui::SameLine(72);
        // Keeps 100 pixels free at the right: 88 for the Browse button and 12 between it and the
        // text.
        const float room = ImGui::GetContentRegionAvail().x - 100;
        // Three cases in order: a located disc shows its path, a missing one with a known name
        // shows that name as a hint, and any other shows a placeholder.
        if (launcher_model_disc_ready(m, i)) {
            const char* p = launcher_model_disc_path(m, i);
            ImGui::TextUnformatted(elide_left(p, room).c_str());
            tooltip_on_hover(p);
        } else if (const char* s = launcher_model_disc_suggested_name(m, i); s && *s) {
            ImGui::TextColored(muted(), "%s", elide_left(s, room).c_str());
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("Look for a file named:\n%s", s);
        } else {
            ImGui::TextColored(muted(), "(not selected)");
        }
        // Starts the button its own width, 88 pixels, before the right edge, so the buttons line
        // up whatever the length of the text before them.
        ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 88);
        if (ImGui::Button("Browse", ImVec2(88, 0))) {
            char title[96];
            std::snprintf(title, sizeof title, "Select %s (.cue/.bin/.car/.chd)", launcher_model_disc_label(m, i));
            PickRequest req = rom_pick_request(m, title, kDiscPatterns, 6, kDiscDescription, true);
            // rom_pick_request leaves the completion empty, so it is set here. This request does
            // not go through pick_file, hence the null test for a cancellation. The index is
            // captured by value, so the answer reaches the row it was asked for even after the
            // loop has ended.
            req.on_pick = [m, i](const char* path) {
                if (path) launcher_model_set_disc_path(m, i, path);
            };
            ui_pick(m, std::move(req));
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
    // The search starts from a disc already located and is pointless once all are. Of 3 discs, 0
    // ready disables the button with a tip, 1 or 2 enable it, and 3 disable it without a tip.
    const bool can_find = ready >= 1 && ready < n;
    if (button("Find other discs", ImVec2(150, 28), can_find,
               ready == 0 ? "Pick one disc first, then this looks for the rest." : nullptr)) {
        // The outcome goes into prep_title, which message_lines draws further down in the media
        // step.
        const int found = launcher_model_autofill_sibling_discs(m);
        if (found > 0)
            std::snprintf(m->prep_title, sizeof m->prep_title, "Located %d more disc image(s).", found);
        else
            lm_copy_text(m->prep_title, sizeof m->prep_title,
                         "No sibling disc images found next to the one you picked -- browse for them.");
    }
    (void)wrap_x;
}

void draw_single_file(LauncherModel* m, SetupPlatformClass cls, int number, float wrap_x) {
    ImGui::Text("%d. %s image", number, noun(m));
    // Indexed directly by the platform class, so the order must match the enumerators:
    // PlayStation, Game Boy Advance, Super Nintendo, other. A new class needs an entry here, or
    // the index runs past the end.
    static const char* const kNotes[] = {
        "Games here need a .cue + .bin dump of the disc, a .chd compressed dump, or an official re-release image "
        "(.car, from an official digital re-release). The number of tracks matters: multitrack discs are usually "
        "Redump-style dumps. You can make your own dump from your own disc with a disc-dumping tool; a single-track "
        ".bin or .iso cannot be converted to multitrack.",
        "Select your verified Game Boy Advance ROM (.gba).", "Select your Super Nintendo ROM (.sfc / .smc).",
        "Select your game ROM file."};
    wrapped(muted(), kNotes[cls], wrap_x);
    if (cls == SETUP_PLAT_PSX) link("Disc-dumping tool", AMBERTIDE_DUMP_TOOL_URL);
    // The verdict counts only for profiles that require verified media, where 0 and 3 leave the
    // file marked "Needed". Elsewhere a selected, readable file is enough.
    const bool needed = file_missing(m) || file_unreadable(m) ||
                        (needs_verify(m) && (m->verify.verdict == 0 || m->verify.verdict == 3));
    ok_or_needed(!needed);
    ImGui::TextUnformatted(elide_left(m->rom_selected && m->rom_path[0] ? m->rom_path : "(none selected)", 360).c_str());
    ImGui::SameLine();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    char label[48];
    std::snprintf(label, sizeof label, "Browse %s##setup", noun(m));
    if (ImGui::Button(label, ImVec2(128, 32))) {
        char title[96];
        if (cls == SETUP_PLAT_PSX)
            std::snprintf(title, sizeof title, "Select %s (.cue/.bin/.car/.chd)", noun(m));
        else
            std::snprintf(title, sizeof title, "Select %s", noun(m));
        const char* const* patterns;
        int count;
        const char* description;
        launcher_game_file_patterns(m, &patterns, &count, &description);
        // The request itself sets the game file when one is chosen, so no completion is written
        // here and the new path shows once the model holds it.
        request_rom_picker(m, title, patterns, count, description, true);
    }
    ImGui::PopStyleVar();
    if (needs_verify(m) && m->rom_selected) {
        char note[256];
        bool refused = false;
        // Fills `note` and reports through `refused` whether the disc was turned down, which picks
        // the warning colour. An empty note draws nothing.
        launcher_model_disc_note(m, note, sizeof note, &refused);
        if (note[0]) wrapped(refused ? warn_colour() : muted(), note, wrap_x);
    }
    if (cls == SETUP_PLAT_PSX && m->rom_selected && m->rom_path[0]) {
        // The last dot starts the extension: "Game (Track 1).bin" yields ".bin" and draws the
        // hint. A dot in a folder name does no harm, since "/a.b/file" yields ".b/file", which
        // matches neither extension.
        const char* dot = std::strrchr(m->rom_path, '.');
        if (dot && (lps_streq_ci(dot, ".bin") || lps_streq_ci(dot, ".img"))) {
            char warn[256];
            std::snprintf(warn, sizeof warn,
                          "You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack "
                          "discs are handled correctly.",
                          dot);
            wrapped(warn_colour(), warn, wrap_x);
        }
    }
}

// True when a job started.
bool draw_generate_block(LauncherModel* m, SetupPlatformClass cls, int number, float wrap_x) {
    // Used without a null test, so this may be called only when m->game is set; draw_media_step
    // checks that before calling.
    const VantorLauncherCGameInfo* g = m->game;
    const bool psx = cls == SETUP_PLAT_PSX;
    spacer(12);
    if (g->generate_title && *g->generate_title)
        ImGui::Text("%d. %s", number, g->generate_title);
    else
        ImGui::Text("%d. %s", number, psx ? "Generate from disc" : "Convert raw dump (optional)");
    wrapped(muted(),
            or_default(g->setup_action_help,
                       psx ? "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) with the "
                             "local SDK, then verifies digests against the game identity. Always point Generate at the "
                             ".cue when one exists."
                           : "If your disc image is a raw dump that this game cannot boot directly, convert it here. "
                             "Output is written next to the game."),
            wrap_x);
    // The first match wins: the game's own label, then "Generate & rebuild" when generation chains
    // into a rebuild the game provides, then a wording by platform.
    const char* label = g->setup_action_label && *g->setup_action_label ? g->setup_action_label
                        : m->generate_chains_rebuild && g->rebuild         ? "Generate & rebuild\xE2\x80\xA6"
                        : psx                                               ? "Prepare disc\xE2\x80\xA6"
                                                                            : "Convert raw dump\xE2\x80\xA6";
    // Two ways to start. With the setup available the button works on the file already selected
    // above, so it stays disabled until that file is usable. Otherwise it asks for a file of its
    // own and starts the job with the answer, leaving the selected game file out of it.
    if (m->setup_available) {
        const bool bios_blocks = launcher_model_setup_bios_blocks_generate(m);
        const bool enabled = !file_missing(m) && !file_unreadable(m) && !bios_blocks;
        // The BIOS reason takes precedence, so with both a BIOS and a file lacking the tip names
        // the BIOS first.
        char tip[96];
        if (bios_blocks)
            lm_copy_text(tip, sizeof tip, "Select a PlayStation BIOS first");
        else
            std::snprintf(tip, sizeof tip, "Select a verified %s first", noun(m));
        if (button(label, ImVec2(240, 32), enabled, tip)) launcher_model_start_prepare_disc(m, m->rom_path);
    } else if (ImGui::Button(label, ImVec2(240, 32))) {
        static const char* const psx_patterns[] = {"*.cue", "*.bin", "*.car"};
        static const char* const dump_patterns[] = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
        // pick_file drops cancellations, so this never sees a null path.
        auto convert = [m](const char* path) { launcher_model_start_prepare_disc(m, path); };
        if (psx)
            pick_file(m, "Select disc (.cue/.bin/.car)", psx_patterns, 3, "PlayStation disc (.cue/.bin/.car)", convert);
        else
            pick_file(m, "Select raw disc dump to convert", dump_patterns, 7, "Disc dump", convert);
    }
    // A pick answered in a later frame sets the busy flag after this has returned false;
    // draw_setup_wizard_modal then notices the job at its own busy test.
    return m->prep_busy != 0;
}

// A setup host with nothing to generate with: the generator is missing.
bool tool_missing(const LauncherModel* m) {
    // The last two tests mean the game offers neither way of producing its files. A true result
    // also proves that m->game is set.
    return !m->setup_available && m->generate_required && m->game && !m->game->generate && !m->game->prepare_disc;
}

// Reads m->game without a check and so relies on tool_missing having returned true first.
void draw_missing_tool_step(const LauncherModel* m, const LauncherTheme* t, float wrap_x) {
    ImGui::TextColored(accent(t), "Set up %s", game_title(m));
    spacer(6);
    wrapped(warn_colour(), "The code generator is missing.", wrap_x);
    spacer(4);
    wrapped(text_colour(), or_default(m->game->setup_action_help, "The code generator was not found."), wrap_x);
    spacer(12);
}

// True when a job started.
bool draw_media_step(LauncherModel* m, const LauncherTheme* t, SetupPlatformClass cls, float wrap_x) {
    // Read before any control is drawn, so the heading and the button row describe the same state
    // even if a click in between changes the BIOS.
    const bool regen = launcher_model_setup_needs_bios_regen(m);
    const SetupHeading h = setup_media_heading(m);
    ImGui::TextColored(accent(t), "%s", h.heading.c_str());
    wrapped(muted(), h.text.c_str(), wrap_x);
    spacer(10);
    const bool bios = bios_selectable(m);
    if (bios) draw_bios_block(m, cls, wrap_x);
    // Step numbers close up when no BIOS is asked for: file 2 and generate 3 become 1 and 2.
    if (launcher_model_disc_count(m) > 1)
        draw_disc_set(m, bios ? 2 : 1, wrap_x);
    else
        draw_single_file(m, cls, bios ? 2 : 1, wrap_x);
    const bool generate = !launcher_model_setup_media_confirm_only(m) && m->game && (m->game->generate || m->game->prepare_disc);
    // Returns at once when a job has started, because the caller is about to close this popup and
    // the remaining buttons would act on a model that is now busy.
    if (generate && draw_generate_block(m, cls, bios ? 3 : 2, wrap_x)) return true;
    message_lines(m, wrap_x);
    if (toolchain_step(m)) {
        if (ImGui::Button("Back", ImVec2(100, 34))) {
            m->wizard_step = 0;
            // Clearing the skip lets a skipped update be offered again when the user goes back.
            // Both messages are emptied too, so that text from this step does not appear under the
            // other one.
            m->toolchain_update_skipped = 0;
            m->prep_title[0] = m->prep_error[0] = '\0';
        }
        ImGui::SameLine();
    }
    // Reached when the chosen BIOS needs a rebuild and no generate block was drawn to do it. This
    // row replaces the Continue button, so setup cannot be finished from here until the BIOS
    // matter is settled.
    if (regen && !generate) {
        const char* blocker = launcher_model_setup_bios_regen_blocker(m);
        const char* label =
            launcher_model_bios_prepare_available(m) ? launcher_model_bios_prepare_button(m) : "Generate & rebuild";
        // One pointer serves two purposes: null enables the button, and anything else is the
        // reason shown on the disabled one.
        if (button(label, ImVec2(220, 34), !blocker, blocker)) launcher_model_setup_start_bios_regen(m);
        if (m->builtin_bios_offered) {
            ImGui::SameLine();
            if (ImGui::Button("Use OpenBIOS", ImVec2(130, 34))) launcher_model_request_bios_path(m, "");
            tooltip_on_hover("Play now with the bundled OpenBIOS (no rebuild).");
        }
        ImGui::SameLine();
        return m->prep_busy != 0;
    }
    if (m->generate_required) {
        // When generation is required there is no Continue button; setup finishes by itself on the
        // first frame that allows it. A pending relaunch holds this back, leaving the exit action
        // as it was set.
        if (launcher_model_can_finish_setup(m) && m->exit_action != LAUNCHER_EXIT_RELAUNCH) {
            launcher_model_finish_setup(m);
            ImGui::CloseCurrentPopup();
        }
        return false;
    }
    char label[64];
    if (launcher_model_setup_media_confirm_only(m))
        std::snprintf(label, sizeof label, bios ? "Confirm BIOS and %s" : "Confirm %s", noun(m));
    else
        lm_copy_text(label, sizeof label, "Continue to launcher");
    // Kept in a named string because the button is handed a pointer into it. Whether the button is
    // enabled is decided separately by the model; if no reason is found the text is empty and no
    // tip appears.
    const std::string why = setup_finish_blocker(m);
    if (button(label, ImVec2(220, 34), launcher_model_can_finish_setup(m), why.c_str())) {
        launcher_model_finish_setup(m);
        ImGui::CloseCurrentPopup();
    }
    // Keeps the caller's Quit button on this row.
    ImGui::SameLine();
    return false;
}

}  // namespace

bool setup_plat_contains_ci(const char* text, const char* part) {
    if (!text || !*text || !part) return false;
    // Folds the letters A to Z only, independent of the locale; bytes of other characters must
    // match exactly.
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    const size_t n = std::strlen(text), k = std::strlen(part);
    // The bound keeps text[i + j] inside the string. For "my ps1" and "PS1", n is 6 and k is 3, so
    // i runs to 3, where the match is found. A part longer than the text never enters the loop,
    // and an empty part matches at once.
    for (size_t i = 0; i + k <= n; ++i) {
        size_t j = 0;
        while (j < k && fold(text[i + j]) == fold(part[j])) ++j;
        if (j == k) return true;
    }
    return false;
}

SetupPlatformClass setup_platform_class(const char* name) {
    // Names are searched as substrings and the groups are tried in order, so a name containing
    // words of two groups gets the earlier class. A null or empty name matches nothing and falls
    // through to SETUP_PLAT_OTHER.
    for (const char* p : {"PLAYSTATION", "PSX", "PS1"})
        if (setup_plat_contains_ci(name, p)) return SETUP_PLAT_PSX;
    for (const char* p : {"GAME BOY ADVANCE", "GBA"})
        if (setup_plat_contains_ci(name, p)) return SETUP_PLAT_GBA;
    for (const char* p : {"SUPER NINTENDO", "SNES"})
        if (setup_plat_contains_ci(name, p)) return SETUP_PLAT_SNES;
    return SETUP_PLAT_OTHER;
}

SetupHeading setup_media_heading(const LauncherModel* m) {
    const SetupPlatformClass cls = setup_platform_class(m->system_name);
    const bool bios = bios_selectable(m), openbios = m->builtin_bios_offered != 0;
    const char* title = game_title(m);
    const char* n = noun(m);
    // Local buffers are enough, since the returned heading holds strings of its own and copies
    // them.
    char head[128], text[512];
    // Each format given to this must contain exactly two %s, the game title first and the media
    // noun second. The compiler does not check them, because the format arrives as a variable.
    auto fmt2 = [&](const char* f) { std::snprintf(text, sizeof text, f, title, n); };
    // The cases run from the most specific to the general: a BIOS that needs a rebuild, then a
    // finished build whose picks need confirming, then the first setup. A build that is in both of
    // the first two states gets the rebuild text.
    if (launcher_model_setup_needs_bios_regen(m)) {
        if (launcher_model_bios_prepare_available(m))
            return {launcher_model_bios_prepare_title(m), launcher_model_bios_prepare_note(m)};
        // Both texts take the title as their single argument; they differ in whether a return to
        // OpenBIOS can be offered.
        std::snprintf(text, sizeof text,
                      openbios ? "%s was built against a different BIOS. Keep your selection below and choose Generate & "
                                 "rebuild to compile this one in (you need a disc image for that), or switch back to "
                                 "OpenBIOS to play now."
                               : "%s was built against a different BIOS. Keep your selection below and choose Generate & "
                                 "rebuild to compile this one in (you need a disc image for that).",
                      title);
        return {"Rebuild required for this BIOS", text};
    }
    if (launcher_model_setup_media_confirm_only(m)) {
        std::snprintf(head, sizeof head, bios ? "Confirm BIOS and %s" : "Confirm %s", n);
        if (!bios)
            std::snprintf(text, sizeof text,
                          "This build is already ready. Confirm a playable %s below \xE2\x80\x94 the previous pick was "
                          "cleared from settings.",
                          n);
        else if (cls != SETUP_PLAT_PSX)
            std::snprintf(text, sizeof text,
                          "This build is already ready. Confirm a BIOS image and a playable %s below \xE2\x80\x94 previous "
                          "picks were cleared from settings.",
                          n);
        else
            std::snprintf(text, sizeof text,
                          openbios ? "This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a "
                                     "Redump-style .cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS "
                                     "picks were cleared from settings."
                                   : "This build is already generated. Select a PlayStation BIOS and a Redump-style .cue "
                                     "with sibling .bin tracks so %s can launch. Your previous disc/BIOS picks were "
                                     "cleared from settings.",
                          title);
        return {head, text};
    }
    if (cls == SETUP_PLAT_PSX && bios)
        fmt2("%s needs a %s to launch. You must legally own the dumps.");
    else if (cls == SETUP_PLAT_GBA && bios)
        fmt2("%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both below (you must "
             "legally own these dumps).");
    else if (cls == SETUP_PLAT_SNES)
        fmt2("%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must legally own "
             "this dump).");
    else if (bios)
        fmt2("%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must legally own "
             "these dumps).");
    else
        fmt2("%s needs a playable %s before you can launch. Pick your file below (you must legally own this dump).");
    return {"Setup required", text};
}

// Reasons are tested in order and the first one is returned, so with no file selected and a job
// running the user is told to select a file. An empty result means that none of these reasons
// applies.
std::string setup_finish_blocker(const LauncherModel* m) {
    char buf[96];
    if (file_missing(m)) {
        std::snprintf(buf, sizeof buf, "Select a %s first", noun(m));
        return buf;
    }
    if (m->prep_busy) return "Wait for the current job to finish";
    if (bios_selectable(m) && m->bios_needs_prepare) {
        const bool prep = launcher_model_bios_prepare_available(m);
        if (m->builtin_bios_offered)
            return prep ? "Prepare this BIOS first, or switch to OpenBIOS"
                        : "Generate & rebuild with this BIOS first, or switch to OpenBIOS";
        return prep ? "Prepare this BIOS first" : "Generate & rebuild with this BIOS first";
    }
    if (bios_selectable(m) && !m->bios_ok) return "BIOS check required";
    if (launcher_model_disc_verdict_blocks(m)) return "Disc mount / track layout not accepted";
    return "";
}

// "WARNING" counts only at the start, the other two phrases anywhere. The comparison is
// case-sensitive, so "Warning: low space" is not caught. Null gives false.
bool setup_status_is_warning(const char* text) {
    return text && (std::strncmp(text, "WARNING", 7) == 0 || std::strstr(text, "Do not close") ||
                    std::strstr(text, "DO NOT"));
}

// Finds by bisection the longest beginning of the text that still fits with an ellipsis after it.
// This relies on `fits` being monotonic: if a length fits, shorter ones must too. For 10 plain
// letters of which 6 fit, the probes are 5 (fits), 8 (no), 6 (fits) and 7 (no), and 6 letters are
// kept.
std::string setup_status_fit(const char* text, bool (*fits)(const char* line, void* user), void* user) {
    if (!text) return "";
    if (fits(text, user)) return text;
    const size_t len = std::strlen(text);
    size_t low = 0, high = len;
    char buf[260];
    while (low < high) {
        // Rounded up so that low = mid makes progress. With low 3 and high 4, rounding down would
        // probe 3 again and never end.
        size_t mid = (low + high + 1) / 2;
        while (mid > 0 && mid < high && (static_cast<unsigned char>(text[mid]) & 0xC0) == 0x80) --mid;
        // Stepping back to the start of a character can bring the probe down to low or below it;
        // going on would repeat the same range forever.
        if (low >= mid) break;
        std::snprintf(buf, sizeof buf, "%.*s%s", static_cast<int>(mid), text, kEllipsis);
        if (fits(buf, user))
            low = mid;
        else
            high = mid - 1;
    }
    // The search may end on a byte inside a character; step back to its first byte.
    while (low > 0 && low < len && (static_cast<unsigned char>(text[low]) & 0xC0) == 0x80) --low;
    // If not even one character fits, low is 0 and the result is the ellipsis alone.
    return std::string(text, low) + kEllipsis;
}

void draw_setup_progress_modal(LauncherModel* m, const LauncherTheme* t) {
    if (!m || !t) return;
    // Opened on demand, so callers may simply call this on every frame while a job runs.
    if (!ImGui::IsPopupOpen(kProgress)) ImGui::OpenPopup(kProgress);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(480, 0), ImGuiCond_Always);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20, 18));
    const bool shown =
        ImGui::BeginPopupModal(kProgress, nullptr,
                               ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar);
    // Popped before the early return, so the style stack stays balanced when the modal is not
    // shown. It is needed only while the window begins.
    ImGui::PopStyleVar();
    if (!shown) return;
    const float wrap_x = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    // The job's own status comes first, then the game's label for the action, then a plain word,
    // so the heading is never empty.
    const char* heading = m->prep_status[0] ? m->prep_status
                          : m->game && m->game->setup_action_label && *m->game->setup_action_label
                              ? m->game->setup_action_label
                              : "Setup";
    ImGui::TextColored(accent(t), "%s", heading);
    char please[256];
    std::snprintf(please, sizeof please, "Please wait \xE2\x80\x94 %s is working. Do not close this window.", game_title(m));
    wrapped(muted(), please, wrap_x);
    spacer(14);
    // The status line keeps two lines' room whatever its length, so the bar does not jump.
    const char* status = m->prep_title[0] ? m->prep_title : "Working\xE2\x80\xA6";
    const float top = ImGui::GetCursorPosY();
    // The extra pixel absorbs rounding in the measured height. With lines of 16 the room is 33, so
    // two lines (32) fit and three (48) do not.
    const float room = 2 * ImGui::GetTextLineHeight() + 1;
    // The fitting callback is a plain function pointer, which a capturing lambda cannot become, so
    // the width and the room travel through the user pointer.
    struct Fit {
        float width, room;
    } fit{ImGui::GetContentRegionAvail().x, room};
    const std::string line = setup_status_fit(
        status,
        [](const char* s, void* u) {
            const Fit* f = static_cast<const Fit*>(u);
            return ImGui::CalcTextSize(s, nullptr, false, f->width).y <= f->room;
        },
        &fit);
    // The colour is chosen from the full status, not the shortened line, so a warning phrase that
    // was cut off still counts.
    wrapped(setup_status_is_warning(status) ? warn_colour() : accent(t), line.c_str(), wrap_x);
    ImGui::SetCursorPosY(top + room);
    spacer(8);
    // A negative progress stands for an unknown fraction, and the bar then shows the spinner's
    // value. Exactly 0 is a real fraction and draws an empty bar.
    const float fraction = m->prep_progress >= 0.0f ? m->prep_progress : m->prep_spinner;
    ImGui::PushStyleColor(ImGuiCol_PlotHistogram, accent(t));
    ImGui::ProgressBar(fraction, ImVec2(-1, 14), "");
    ImGui::PopStyleColor();
    if (m->prep_error[0]) {
        spacer(8);
        wrapped(warn_colour(), m->prep_error, wrap_x);
    }
    ImGui::EndPopup();
}

void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme* t) {
    // A running job is enough to pass even with the wizard closed, so its progress is still shown
    // and polled.
    if (!m || !t || !m->game || !m->game->setup_host_attached || !(m->wizard_open || m->prep_busy)) return;
    // Polled before the busy flag is read, so a job that has just ended leaves the progress modal
    // in this frame and not one later.
    launcher_model_poll_prepare_disc(m);
    if (m->prep_busy) {
        draw_setup_progress_modal(m, t);
        return;
    }
    // Needed again after the poll: a job started outside the wizard may just have ended, and then
    // there is nothing left to draw.
    if (!m->wizard_open) return;
    const SetupPlatformClass cls = setup_platform_class(m->system_name);
    if (!ImGui::IsPopupOpen(kWizard)) ImGui::OpenPopup(kWizard);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(640, 0), ImGuiCond_Always);
    // The window grows with its content, up to 92 percent of the work area's height: 920 pixels of
    // 1000. Longer content scrolls instead of leaving the screen.
    ImGui::SetNextWindowSizeConstraints(ImVec2(520, 0), ImVec2(FLT_MAX, vp->WorkSize.y * 0.92f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20, 18));
    const bool shown = ImGui::BeginPopupModal(
        kWizard, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar);
    ImGui::PopStyleVar();
    if (!shown) return;
    const float wrap_x = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    // While a request made from the wizard is open, the browser takes the place of the steps
    // inside this same popup. The frame loop's own browser modal does not draw such requests, so
    // without this branch the pick could not be answered.
    if (builtin_picker_open() && builtin_picker_in_wizard()) {
        draw_builtin_rom_picker_contents(t, false);
        ImGui::EndPopup();
        return;
    }
    if (tool_missing(m)) {
        draw_missing_tool_step(m, t, wrap_x);
        if (ImGui::Button("Quit", ImVec2(100, 34))) m->exit_action = LAUNCHER_EXIT_QUIT;
        ImGui::EndPopup();
        return;
    }
    // The condition of the choice is the whole `&&` expression: the toolchain step needs both a
    // game that has one and wizard step 0. Everything else goes to the media step.
    const bool started = toolchain_step(m) && m->wizard_step == 0 ? draw_toolchain_step(m, t, wrap_x)
                                                                   : draw_media_step(m, t, cls, wrap_x);
    if (started) {
        // Order matters: CloseCurrentPopup acts on the popup being drawn, so it comes before
        // EndPopup, and the progress modal is opened after EndPopup so that it is not nested in
        // the closing wizard.
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        draw_setup_progress_modal(m, t);
        return;
    }
    // Sets the exit action and nothing more; the popup is still ended normally in this frame.
    if (ImGui::Button("Quit", ImVec2(100, 34))) m->exit_action = LAUNCHER_EXIT_QUIT;
    ImGui::EndPopup();
}

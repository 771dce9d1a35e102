// Launcher window call of the process entry.
#include "host/startup_launcher_window.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "host/launcher_disc_verify.h"
#include "host/launcher_exchange.h"
#include "host/startup_session.h"
#include "host/startup_state.h"
#include "launcher/launcher_window.h"

// Runs the launcher window on a copy of the player's settings and brings back what changed there.
// The run step fills one record, keeps it as the baseline and lets the window edit a second;
// comparing the two finds the player's edits. Only those go into the user settings, each with its
// has_ flag, so untouched values stay as unset as they were. Changed settings are then saved to
// disk and put into the session.
void startup_launcher_settings_fill(const AmbertideV4::UserSettings& u, int renderer, VantorLauncherCSettings* out) {
    // disc_selected stays 0 here; the run step sets it afterwards.
    std::memset(out, 0, sizeof *out);
    out->renderer_index = renderer;
    out->skip_launcher = u.has_skip_launcher && u.skip_launcher ? 1 : 0;
    // The record's card switches: 1 inserted, -1 removed (0 would read as inserted).
    out->memcard_enable[0] = u.enable1 ? 1 : -1;
    out->memcard_enable[1] = u.enable2 ? 1 : -1;
}

bool startup_launcher_settings_take(const VantorLauncherCSettings& before, const VantorLauncherCSettings& after,
                                    AmbertideV4::UserSettings* u) {
    bool changed = false;
    if (after.renderer_index != before.renderer_index) {
        u->renderer = after.renderer_index;
        u->has_renderer = changed = true;
    }
    if (after.skip_launcher != before.skip_launcher) {
        u->skip_launcher = after.skip_launcher != 0;
        u->has_skip_launcher = changed = true;
    }
    // The launcher keeps a card as 1 or 0, the record as 1 or -1: compare inserted or not.
    for (int slot = 0; slot < 2; ++slot) {
        // A card going from -1 to 0 is still removed, so that is no change.
        const bool now = after.memcard_enable[slot] > 0;
        if (now == (before.memcard_enable[slot] > 0)) continue;
        (slot ? u->enable2 : u->enable1) = now;
        (slot ? u->has_enable2 : u->has_enable1) = changed = true;
    }
    // 0 or less names no disc, so it never replaces the stored choice.
    if (after.disc_selected != before.disc_selected && after.disc_selected > 0) {
        u->selected = after.disc_selected;
        u->has_selected = changed = true;
    }
    return changed;
}

int startup_run_launcher_window(StartupSession& s, std::string* chosen) {
    VantorLauncherCGameInfo game;
    std::memset(&game, 0, sizeof game);
    ae_vui_set_sidecar_paths(s.argv0);
    const AmbertideV4::RuntimeConfig* rt = s.game ? &s.game->runtime : nullptr;
    // A multi-disc set: the launcher lists it and picks the disc to start.
    std::vector<std::string> paths;
    std::vector<const char*> path_ptrs;
    if (s.program_discs.size() > 1)
        for (const auto& p : s.program_discs) paths.push_back(p.string());
    // Pointers are taken only once `paths` is complete, as a growing vector would move the strings
    // and leave them dangling.
    for (const auto& p : paths) path_ptrs.push_back(p.c_str());
    ae_fill_psx_launcher_game_info(&game, s.window_title.c_str(),
                                   s.game && !s.game->region.empty() ? s.game->region.c_str() : nullptr,
                                   s.game ? s.game->players : 1, s.game && s.game->offer_vulkan, rt && rt->lock_mode,
                                   rt && rt->lock_device, rt && rt->has_pad_modes ? rt->p1_mode : 1,
                                   path_ptrs.data(), static_cast<int>(path_ptrs.size()));
    int renderer = s.video_renderer >= 0 ? s.video_renderer : (s.game ? s.game->runtime.renderer : 1);
    // `game` starts zeroed and gets its renderer_count from the call above, so this check has to
    // follow it.
    if (renderer < 0 || renderer >= game.renderer_count) renderer = 1;
    VantorLauncherCSettings before, settings;
    startup_launcher_settings_fill(s.settings, renderer, &before);
    before.disc_selected = s.program_discs.size() > 1 ? s.selected_disc : 0;
    // Copied after disc_selected is set, so both records agree and an untouched disc is no change.
    settings = before;
    char out[1024] = {};
    const int r = vantor_launcher_run_window(s.window_title.c_str(), &settings, &game, nullptr,
                                             s.disc_path.empty() ? nullptr : s.disc_path.c_str(), out, sizeof out);
    if (chosen) *chosen = out;
    // Closing the window (1) and relaunching (3) keep the player's edits just as play (0) does;
    // any other result drops them.
    if (r != 0 && r != 1 && r != 3) return r;
    AmbertideV4::UserSettings u = s.settings;
    if (!startup_launcher_settings_take(before, settings, &u)) return r;
    // Never over an unreadable file: the player's other settings would be lost with it.
    if (!s.settings.parse_failed && !g_lnch_settings_path.empty() &&
        !AmbertideV4::save_user_settings(g_lnch_settings_path, u))
        std::fprintf(stderr, "ambertide: could not write %s\n", g_lnch_settings_path.c_str());
    // The session takes the edits even when they were not saved.
    s.settings = u;
    if (u.has_renderer) s.video_renderer = u.renderer;
    s.card1_enabled = u.enable1;
    s.card2_enabled = u.enable2;
    if (settings.disc_selected > 0) s.selected_disc = settings.disc_selected;
    return r;
}

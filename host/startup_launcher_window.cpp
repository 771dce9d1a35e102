// Launcher window call of the process entry.
#include "host/startup_launcher_window.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "host/launcher_disc_verify.h"
#include "host/startup_session.h"
#include "host/startup_state.h"
#include "launcher/launcher_window.h"

void startup_launcher_settings_fill(const AmbertideV4::UserSettings& u, int renderer, VantorLauncherCSettings* out) {
    std::memset(out, 0, sizeof *out);
    out->renderer_index = renderer;
    out->skip_launcher = u.has_skip_launcher && u.skip_launcher ? 1 : 0;
    out->memcard_enable[0] = u.enable1 ? 1 : 0;
    out->memcard_enable[1] = u.enable2 ? 1 : 0;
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
    if (after.memcard_enable[0] != before.memcard_enable[0]) {
        u->enable1 = after.memcard_enable[0] != 0;
        u->has_enable1 = changed = true;
    }
    if (after.memcard_enable[1] != before.memcard_enable[1]) {
        u->enable2 = after.memcard_enable[1] != 0;
        u->has_enable2 = changed = true;
    }
    if (after.disc_selected != before.disc_selected && after.disc_selected > 0) {
        u->selected = after.disc_selected;
        u->has_selected = changed = true;
    }
    return changed;
}

int startup_run_launcher_window(StartupSession& s, std::string* chosen) {
    VantorLauncherCGameInfo game;
    std::memset(&game, 0, sizeof game);
    game.title = s.window_title.c_str();
    game.system_name = "PlayStation";
    game.system_id = "psx";
    game.media_noun = "disc";
    game.max_players = 2;
    game.disc_verify = &ae_disc_verify;
    static const char* const kRenderers[] = {"Software", "OpenGL", "Vulkan"};
    const bool vulkan = s.game && s.game->offer_vulkan;
    game.offers_renderer = 1;
    game.renderer_labels = kRenderers;
    game.renderer_count = vulkan ? 3 : 2;
    // A multi-disc set: the launcher lists it and picks the disc to start.
    std::vector<std::string> paths;
    std::vector<VantorLauncherCDiscRosterEntry> roster;
    if (s.program_discs.size() > 1) {
        for (const auto& p : s.program_discs) paths.push_back(p.string());
        for (size_t i = 0; i < paths.size(); ++i)
            roster.push_back({static_cast<int32_t>(i + 1), nullptr, paths[i].c_str()});
        game.disc_roster = roster.data();
        game.disc_roster_count = static_cast<int32_t>(roster.size());
    }
    int renderer = s.video_renderer >= 0 ? s.video_renderer : (s.game ? s.game->runtime.renderer : 1);
    if (renderer < 0 || renderer >= game.renderer_count) renderer = 1;
    VantorLauncherCSettings before, settings;
    startup_launcher_settings_fill(s.settings, renderer, &before);
    before.disc_selected = s.program_discs.size() > 1 ? s.selected_disc : 0;
    settings = before;
    char out[1024] = {};
    const int r = vantor_launcher_run_window(s.window_title.c_str(), &settings, &game, nullptr,
                                             s.disc_path.empty() ? nullptr : s.disc_path.c_str(), out, sizeof out);
    if (chosen) *chosen = out;
    if (r != 0 && r != 1 && r != 3) return r;
    AmbertideV4::UserSettings u = s.settings;
    if (!startup_launcher_settings_take(before, settings, &u)) return r;
    // Never over an unreadable file: the player's other settings would be lost with it.
    if (!s.settings.parse_failed && !g_lnch_settings_path.empty() &&
        !AmbertideV4::save_user_settings(g_lnch_settings_path, u))
        std::fprintf(stderr, "ambertide: could not write %s\n", g_lnch_settings_path.c_str());
    s.settings = u;
    if (u.has_renderer) s.video_renderer = u.renderer;
    s.card1_enabled = u.enable1;
    s.card2_enabled = u.enable2;
    if (settings.disc_selected > 0) s.selected_disc = settings.disc_selected;
    return r;
}

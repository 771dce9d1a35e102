// Transfer paks of the launcher model (see the header).
#include "launcher/model/launcher_paks.h"

#include <algorithm>
#include <cstring>

#include "launcher/model/launcher_seats.h"

namespace {

// Keeps each port's pak settings and its cached inspection in step: the setters and the clear
// change the paths in the model, then rerun launcher_model_inspect_tpak, which drops the old
// answer before asking the host. Edits go through port_ok, so a port at or past the current
// pak-port count is ignored, while reading and inspecting take ports 0 to 3 whatever the count.
bool port_ok(const LauncherModel* m, int port) { return m && port >= 0 && port < launcher_model_pak_ports(m); }

}  // namespace

int launcher_model_pak_ports(const LauncherModel* m) {
    if (!m) return 0;
    int n = std::clamp(m->seat_count, 1, 8);
    const bool psx = m->profile && std::strcmp(m->profile->id, "psx") == 0;
    // Example: psx with four seats and no multitap drops to 2 here, and a game declaring one
    // Transfer Pak port then ends at 1.
    if (psx && n > 2 && !launcher_model_multitap_enabled(m)) n = 2;
    const bool every_player = m->profile && std::strcmp(m->profile->id, "n64") == 0;
    if (!every_player) n = std::min(n, m->game ? m->game->tpak_port_count : 0);
    return std::clamp(n, 0, 4);
}

int launcher_model_tpak_enabled(const LauncherModel* m, int port) {
    if (!m || port < 0 || port > 3) return 0;
    const int forced = m->settings.tpak_enabled[port];
    if (forced != 0) return forced > 0 ? 1 : 0;
    return m->settings.tpak_rom_path[port][0] ? 1 : 0;
}

void launcher_model_toggle_tpak(LauncherModel* m, int port) {
    if (!port_ok(m, port)) return;
    // Stores the opposite of the effective state as a forced choice, not 0: a port that follows
    // its cartridge reads 1 and becomes -1, so the pak is out but the path stays.
    m->settings.tpak_enabled[port] = launcher_model_tpak_enabled(m, port) ? -1 : 1;
}

void launcher_model_set_tpak_rom(LauncherModel* m, int port, const char* path) {
    if (!port_ok(m, port)) return;
    lm_copy_text(m->settings.tpak_rom_path[port], sizeof m->settings.tpak_rom_path[port], path ? path : "");
    if (m->settings.tpak_rom_path[port][0]) m->settings.tpak_enabled[port] = 1;
    launcher_model_inspect_tpak(m, port);
}

void launcher_model_set_tpak_save(LauncherModel* m, int port, const char* path) {
    if (!port_ok(m, port)) return;
    lm_copy_text(m->settings.tpak_save_path[port], sizeof m->settings.tpak_save_path[port], path ? path : "");
    launcher_model_inspect_tpak(m, port);
}

void launcher_model_clear_tpak(LauncherModel* m, int port) {
    if (!port_ok(m, port)) return;
    m->settings.tpak_rom_path[port][0] = m->settings.tpak_save_path[port][0] = '\0';
    m->settings.tpak_enabled[port] = 0;
    launcher_model_inspect_tpak(m, port);
}

void launcher_model_inspect_tpak(LauncherModel* m, int port) {
    if (!m || port < 0 || port > 3) return;
    // Reset first, so that the early return below or a refusal by the inspector leaves no answer
    // about an earlier cartridge.
    m->tpak_info[port] = VantorLauncherCTpakInfo{};
    m->tpak_info_ok[port] = 0;
    const char* rom = m->settings.tpak_rom_path[port];
    if (!m->game || !m->game->tpak_inspect || !rom[0]) return;
    VantorLauncherCTpakInfo info{};
    const char* save = m->settings.tpak_save_path[port];
    if (m->game->tpak_inspect(rom, save[0] ? save : nullptr, &info)) {
        m->tpak_info[port] = info;
        m->tpak_info_ok[port] = 1;
    }
}

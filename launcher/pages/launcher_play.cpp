// PLAY action and mod commit (see the header).
#include "launcher/pages/launcher_play.h"

#include "launcher/model/launcher_bios.h"
#include "launcher/model/launcher_mod_provider.h"
#include "launcher/model/launcher_model.h"
#include "launcher/services/launcher_rom_patch.h"
#include "launcher/shell/launcher_mod_options.h"

namespace {

constexpr int kModsView = 4;

// The provider's commit for the image PLAY starts; true when there is nothing to commit.
bool commit(LauncherModel* m) {
    const VantorLauncherCModProvider* p = m->mod_provider;
    if (!p || !p->commit) return true;
    if (p->commit(p->user, launcher_model_effective_rom_path(m))) return true;
    mod_note_error(m);
    return false;
}

}  // namespace

const char* launcher_model_effective_rom_path(const LauncherModel* m) {
    if (!m) return "";
    if (m->rom_patch_prepared[0]) return m->rom_patch_prepared;
    return m->rom_selected ? m->rom_path : "";
}

bool mod_commit_launch(LauncherModel* m) {
    if (!m) return true;
    if (!commit(m)) return false;
    if (!launcher_model_bios_applies(m) || !m->game || !m->game->bios_verify_ex) return true;
    launcher_model_refresh_bios_status(m);
    if (m->bios_ok) return true;
    lm_copy_text(m->mod_error, sizeof m->mod_error, m->bios_status_text);
    return false;
}

bool launch_play_now(LauncherModel* m) {
    if (!m) return false;
    if (!launcher_model_prepare_rom_patch(m)) {
        // The patch card on the Mods view shows why.
        if (m->settings.rom_patch_enabled && m->game && m->game->offers_rom_patch)
            launcher_model_set_view(m, kModsView);
        return false;
    }
    if (!commit(m)) {
        launcher_model_set_view(m, kModsView);
        return false;
    }
    m->mod_error[0] = '\0';
    m->exit_action = LAUNCHER_EXIT_PLAY;
    return true;
}

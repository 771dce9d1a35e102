// Launch sequence, gates and start-from (see the header).
#include "launcher/model/launcher_launch.h"
#include "launcher/model/model_state.h"

#include <cstdio>
#include <cstring>

namespace {

// Kept outside the model so that the path survives the model's end; empty means that no relaunch
// was asked for. A path over 511 bytes is cut.
char g_last_relaunch_exe[512];

bool bios_blocks(const LauncherModel* m) { return m->uses_bios && !m->bios_ok; }

}  // namespace

// Verdicts 0 (unchecked) and 3 (refused) block; 1 and 2 pass, so a disc that is merely not
// verified can still be played. `m` must not be null.
bool launcher_model_disc_verdict_blocks(const LauncherModel* m) {
    return m->profile && m->profile->requires_verified_media && (m->verify.verdict == 0 || m->verify.verdict == 3);
}

bool launcher_model_can_launch(const LauncherModel* m) {
    // launcher_model_set_rom writes "--" for a file that is empty or whose size cannot be read, so
    // this text test keeps PLAY closed for it without another look at the disk.
    if (!m || !m->rom_selected || std::strcmp(m->rom_size_text, "--") == 0) return false;
    if (m->game && m->game->offers_rom_patch && m->settings.rom_patch_enabled && !m->settings.rom_patch_path[0])
        return false;
    if (launcher_model_disc_verdict_blocks(m) || bios_blocks(m)) return false;
    return !m->prep_busy;
}

// launch_state runs 0 idle, 1 requested, 2 announced, 3 carried out. A request in any state but 0
// is ignored, so a second press cannot restart the sequence.
void launcher_model_launch_request(LauncherModel* m) {
    if (m && m->launch_state == 0) m->launch_state = 1;
}

bool launcher_model_launch_announced(const LauncherModel* m) { return m && m->launch_state != 0; }

// The first call after a request turns 1 into 2 and answers false, which leaves a frame to draw
// the announcement; the next turns 2 into 3 and answers true once. A pending exit action holds the
// state at 2.
bool launcher_model_launch_due(LauncherModel* m) {
    if (!m) return false;
    if (m->launch_state == 1) {
        m->launch_state = 2;
        return false;
    }
    if (m->launch_state == 2 && m->exit_action == LAUNCHER_EXIT_NONE) {
        m->launch_state = 3;
        return true;
    }
    return false;
}

void launcher_model_launch_finish(LauncherModel* m, bool ok) {
    // A failed launch goes back to 0, which lets PLAY be requested again.
    if (m) m->launch_state = ok ? 3 : 0;
}

bool launcher_model_can_finish_setup(const LauncherModel* m) {
    if (!m || m->prep_busy || !m->rom_selected || !m->rom_path[0] || bios_blocks(m)) return false;
    // Every disc of a set has to open here, while launcher_model_can_launch looks at the loaded
    // one alone.
    if (m->disc_count > 1 && launcher_model_discs_ready_count(m) < m->disc_count) return false;
    if (m->generate_required && !m->build_done) return false;
    return !launcher_model_disc_verdict_blocks(m);
}

void launcher_model_finish_setup(LauncherModel* m) {
    if (!launcher_model_can_finish_setup(m)) return;
    launcher_model_persist_setup_sidecars(m);
    m->wizard_open = 0;
    m->prep_title[0] = m->prep_error[0] = '\0';
}

bool launcher_model_can_open_mods(const LauncherModel* m) {
    if (!m || m->regional_handover || m->prep_busy) return false;
    if (!m->profile || !m->profile->requires_verified_media) return true;
    // Stricter than PLAY: a disc with verdict 2 may launch but does not open the mods.
    return m->rom_selected && m->rom_path[0] && m->verify.verdict == 1;
}

bool launcher_model_start_from_available(const LauncherModel* m) {
    return m && m->profile && std::strcmp(m->profile->id, "psx") == 0;
}

void launcher_model_set_start_entries(LauncherModel* m, const LauncherStartEntry* entries, int count,
                                      const uint32_t summary[4]) {
    if (!m) return;
    m->start_count = entries && count > 0 ? (count < LAUNCHER_START_ENTRIES ? count : LAUNCHER_START_ENTRIES) : 0;
    for (int i = 0; i < m->start_count; ++i) m->start_entries[i] = entries[i];
    m->start_selected = -1;
    for (int i = 0; i < 4; ++i) m->start_summary[i] = summary ? summary[i] : 0;
}

int launcher_model_start_count(const LauncherModel* m) {
    return launcher_model_start_from_available(m) ? m->start_count : 0;
}

const LauncherStartEntry* launcher_model_start_entry(const LauncherModel* m, int index) {
    if (!launcher_model_start_from_available(m) || index < 0 || index >= m->start_count) return nullptr;
    return &m->start_entries[index];
}

int launcher_model_start_selected(const LauncherModel* m) {
    if (!launcher_model_start_from_available(m) || m->start_selected >= m->start_count) return -1;
    return m->start_selected;
}

// Answers `index` whether or not it was accepted; launcher_model_start_selected tells the outcome.
// An index out of range, or a kind other than 1 and 2, goes back to power-on.
int launcher_model_select_start(LauncherModel* m, int index) {
    if (!m) return index;
    const LauncherStartEntry* e = launcher_model_start_entry(m, index);
    if (!e || (e->kind != 1 && e->kind != 2)) {
        m->start_selected = -1;
        return index;
    }
    // A save state tied to a disc number brings that disc in first; the switch also loads and
    // checks the disc's file.
    if (e->kind == 1 && e->disc_number > 0)
        for (int i = 0; i < m->disc_count; ++i)
            if (launcher_model_disc_number(m, i) == e->disc_number) launcher_model_select_disc(m, i);
    m->start_selected = index;
    m->settings.record_replay = 0;
    return index;
}

int launcher_model_start_handover(const LauncherModel* m, int* slot, const char** path) {
    // Set first, so that a caller that gets 0 back reads no stale slot or path.
    if (slot) *slot = -1;
    if (path) *path = nullptr;
    const int sel = launcher_model_start_selected(m);
    if (sel < 0) return 0;
    const LauncherStartEntry& e = m->start_entries[sel];
    if (e.kind == 1 && e.slot >= 0) {
        if (slot) *slot = e.slot;
        return 1;
    }
    if (e.kind == 2 && e.path[0]) {
        if (path) *path = e.path;
        return 2;
    }
    return 0;
}

void launcher_launch_set_relaunch_exe(const char* path) {
    std::snprintf(g_last_relaunch_exe, sizeof g_last_relaunch_exe, "%s", path ? path : "");
}

int vantor_launcher_relaunch_exe(char* buf, size_t size) {
    if (!buf || size == 0 || !g_last_relaunch_exe[0]) return 0;
    std::snprintf(buf, size, "%s", g_last_relaunch_exe);
    return 1;
}

const PsxStateRecord* launcher_launch_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("launcher_launch.last_relaunch_exe", g_last_relaunch_exe, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

// Launcher panel registry (see the header).
#include "launcher/launcher_panels.h"

#include <cstring>

#include "launcher/launcher_controller_view.h"
#include "launcher/launcher_dashboard.h"
#include "launcher/launcher_display_settings.h"
#include "launcher/launcher_game_panel.h"
#include "launcher/launcher_cartridge_cards.h"
#include "launcher/launcher_netplay_pages.h"
#include "launcher/launcher_pages.h"
#include "launcher/launcher_saves_panel.h"
#include "launcher/launcher_audio_settings.h"
#include "launcher/launcher_system_view.h"

namespace {

// Keeps the constant table of cards and answers lookups in it. A view goes through find_composed,
// which first checks the profile's list, then finds the row by id, then runs the row's
// availability test; a miss at any stage gives null. The last row's null id stops the search, so
// new rows belong above it.
const LauncherPanel kPanelRegistry[] = {
    {"game", 0, 0, nullptr, panel_game_draw},
    {"controller", 0, 1, avail_controller, panel_controller_draw},
    {"identity", 0, 1, avail_identity, panel_identity_draw},
    {"save", 0, 2, avail_save, panel_save_draw},
    {"tpak", 0, 1, avail_tpak, panel_tpak_draw},
    {"video", 1, 0, nullptr, panel_video_draw},
    {"audio", 1, 1, nullptr, panel_audio_draw},
    {"input", 1, 1, avail_input, panel_input_draw},
    {"system", 1, 1, avail_system, panel_system_draw},
    {"solar", 1, 1, avail_solar, panel_solar_draw},
    {"hotkeys", 1, 2, nullptr, panel_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

}  // namespace

const LauncherPanel* launcher_panels_all() { return kPanelRegistry; }

const LauncherPanel* launcher_panel_find(const char* id) {
    if (!id) return nullptr;
    for (const LauncherPanel* r = kPanelRegistry; r->id; ++r)
        if (std::strcmp(r->id, id) == 0) return r;
    return nullptr;
}

// A null row counts as unavailable, which lets find_composed pass on a failed lookup unchecked.
bool launcher_panel_available(const LauncherPanel* row, const LauncherModel* m) {
    if (!row) return false;
    return !row->available || row->available(m);
}

// Being listed is not enough: "solar" in the list still gives null, because avail_solar answers
// false. A listed id that has no row gives null too.
const LauncherPanel* find_composed(const char* const* list, const char* id, const LauncherModel* m) {
    if (!list || !id) return nullptr;
    bool listed = false;
    for (const char* const* p = list; *p && !listed; ++p) listed = std::strcmp(*p, id) == 0;
    if (!listed) return nullptr;
    const LauncherPanel* row = launcher_panel_find(id);
    return launcher_panel_available(row, m) ? row : nullptr;
}

// Launcher panel registry (see the header). The cards of the pages are drawn through the shell's
// page table; whether a card is available is the model's to say, so it is decided here.
#include "launcher/shell/launcher_panels.h"

#include <cstring>

#include "launcher/model/launcher_cartridge.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_paks.h"
#include "launcher/shell/launcher_audio_settings.h"
#include "launcher/shell/launcher_display_settings.h"
#include "launcher/shell/launcher_game_panel.h"
#include "launcher/shell/launcher_page_hooks_internal.h"
#include "launcher/shell/launcher_system_view.h"

namespace {

// The pages' cards, each through its slot of the page table.
using Card = void (*LauncherPageHooks::*)(LauncherModel*, const LauncherTheme*);
// The slot is a template argument, so each instance is a plain function that fits the registry's
// `draw` pointer. It reads the page table at draw time: the registry can stay constant while the
// pages fill or replace their table, and an empty slot draws nothing.
template <Card slot>
void page_card(LauncherModel* m, const LauncherTheme* t) {
    if (g_launcher_pages.*slot) (g_launcher_pages.*slot)(m, t);
}
constexpr auto panel_controller_draw = page_card<&LauncherPageHooks::controller_card>;
constexpr auto panel_identity_draw = page_card<&LauncherPageHooks::identity_card>;
constexpr auto panel_save_draw = page_card<&LauncherPageHooks::save_card>;
constexpr auto panel_tpak_draw = page_card<&LauncherPageHooks::tpak_card>;
constexpr auto panel_solar_draw = page_card<&LauncherPageHooks::solar_card>;
constexpr auto panel_controller_config_draw = page_card<&LauncherPageHooks::controller_config>;

// Each row gives id, page, column, availability test and draw function. Loops stop at the null id,
// so that row must stay last; ids must be unique, since a lookup returns the first match.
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

// A missing model or game counts as available here, unlike in the tests below, which then answer
// false.
bool avail_controller(const LauncherModel* m) { return !(m && m->game && m->game->controllers_hidden); }

bool avail_identity(const LauncherModel* m) { return m && m->net.identity_offered; }

bool avail_save(const LauncherModel* m) {
    if (!m || !m->profile) return false;
    // Either kind of save is enough: a profile with 0 memory card slots still gets the panel when
    // a battery save is available.
    return m->profile->memcard_slots > 0 || launcher_model_battery_save_available(m);
}

bool avail_tpak(const LauncherModel* m) {
    // Requires the very flag that hides the controller card, so the two cards are never available
    // together.
    if (!m || !m->game || !m->game->controllers_hidden) return false;
    for (int port = 0; port < launcher_model_pak_ports(m); ++port)
        if (launcher_model_tpak_enabled(m, port)) return true;
    return false;
}

bool avail_solar(const LauncherModel* m) { return launcher_model_solar_available(m); }

const LauncherPanel* launcher_panels_all() { return kPanelRegistry; }

const LauncherPanel* launcher_panel_find(const char* id) {
    // Without this a null id would reach strcmp.
    if (!id) return nullptr;
    for (const LauncherPanel* r = kPanelRegistry; r->id; ++r)
        if (std::strcmp(r->id, id) == 0) return r;
    return nullptr;
}

bool launcher_panel_available(const LauncherPanel* row, const LauncherModel* m) {
    // Lets the result of a failed lookup be passed straight in.
    if (!row) return false;
    return !row->available || row->available(m);
}

// Being listed is not enough: an id the profile names but the registry lacks gives a null row,
// which counts as unavailable, so the result is null and not an error.
const LauncherPanel* find_composed(const char* const* list, const char* id, const LauncherModel* m) {
    if (!list || !id) return nullptr;
    bool listed = false;
    for (const char* const* p = list; *p && !listed; ++p) listed = std::strcmp(*p, id) == 0;
    if (!listed) return nullptr;
    const LauncherPanel* row = launcher_panel_find(id);
    return launcher_panel_available(row, m) ? row : nullptr;
}

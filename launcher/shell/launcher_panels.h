// The launcher's panel registry: every card the dashboard, the settings view and the controller
// view can compose, with the view it belongs to, its column, its availability test and its draw
// operation. A profile's panel lists name the cards it shows; the views look them up here. The
// table is constant; the cards of the pages draw through the page table (launcher_page_hooks.h).
// Main thread.
#pragma once
#include <stdint.h>

struct LauncherModel;
struct LauncherTheme;

struct LauncherPanel {
    const char* id;
    uint32_t page;    // 0 Dashboard, 1 Settings, 2 Controller
    uint32_t column;  // 0, 1 or 2; the settings view's general layout puts column 1 on the right
    bool (*available)(const LauncherModel* m);  // null: always
    void (*draw)(LauncherModel* m, const LauncherTheme* t);
};

// The first row; the table ends with a row whose id is null.
const LauncherPanel* launcher_panels_all();
// The row whose id equals `id` exactly; null for a null id or no match.
const LauncherPanel* launcher_panel_find(const char* id);
bool launcher_panel_available(const LauncherPanel* row, const LauncherModel* m);
// The row for `id` when the null-terminated `list` names it and the row is available; else null.
const LauncherPanel* find_composed(const char* const* list, const char* id, const LauncherModel* m);

// Availability of the cards: the controller card unless the host sets the controllers itself; the
// identity card when the host offers it; the saves panel when the profile has memory cards or a
// battery save; the Transfer Pak panel when the host hides the controller card and some port
// holds a pak; the solar panel when the host offers the sensor.
bool avail_controller(const LauncherModel* m);
bool avail_identity(const LauncherModel* m);
bool avail_save(const LauncherModel* m);
bool avail_tpak(const LauncherModel* m);
bool avail_solar(const LauncherModel* m);

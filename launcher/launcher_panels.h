// The launcher's panel registry: every card the dashboard, the settings view and the controller
// view can compose, with the view it belongs to, its column, its availability test and its draw
// operation. A profile's panel lists name the cards it shows; the views look them up here. The
// table is constant; main thread.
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

// The tab-row widget: a row (or rows) of tabs, each with a status dot and a label, used by the
// memory-card tabs of the saves panel and the player strip of the tabbed controller dashboard.
// Draws into the current Dear ImGui window on the main thread.
#pragma once
#include <stdint.h>

struct LauncherTheme;

// Nine packed colours, then tab height, gap (between tabs and between rows) and rounding.
struct VuiPlayerTabsLook {
    uint32_t idle, hovered, selected, selected_border, label, selected_label, bar, dot, dot_outline;
    float height, gap, rounding;
};

// The look of the launcher's tab rows in the theme's colours.
VuiPlayerTabsLook dash_tabs_look(const LauncherTheme* t);

// Draws at most 8 of `count` tabs, at most `max_columns` a row (falling back to 2, then 1, when
// the widest label does not fit); `step` -1/+1 moves the selection first (wrapping) and gives the
// stepped tab keyboard focus. Returns the clicked tab, else the (stepped) selection; 0 for a
// count of 0 or less.
int vui_tab_rows(const char* id, int count, int selected, const char* const* labels, const bool* dots, float width,
                 const VuiPlayerTabsLook& look, int max_columns, int step);
// The column count vui_tab_rows picks for tabs whose widest label is `widest` pixels.
int vui_tab_columns(int count, float widest_label, float width, float gap, int max_columns);

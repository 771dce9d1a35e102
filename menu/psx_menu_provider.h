// The built-in in-game menu provider ("vantor-ui"): one standard menu model plus the render
// thread and disc items, answered through the host table. One mutex serialises every entry.
#pragma once
#include <stdint.h>

#include <mutex>

#include "menu/psx_menu_host.h"
#include "menu/vantor_runtime_ui.h"

extern "C" {
const PsxMenuProvider* vantor_ui_psx_menu_provider(void);
// Feeds one navigation code as the host's own keys would (0 toggles the menu).
void vantor_ui_psx_menu_input(int code);
// The menu drawn by the software renderer into a 640 x 480 image (cleared to transparent
// first); 0 while the menu is closed and no toast shows. For presenters without ImGui.
int vantor_ui_psx_overlay_image(const uint32_t** pixels, int* width, int* height);
}

namespace vui_psx {
std::mutex& lock();
VantorRuntimeUi* model();  // the caller holds lock()
void input(int code);      // as vantor_ui_psx_menu_input, lock held by the caller
void set_window(void* window);
int sdl_event(const void* event);
void draw(int width, int height);
void release_gl();
}  // namespace vui_psx

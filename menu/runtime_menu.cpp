// Runtime menu, least form (see the header).
#include "menu/runtime_menu.h"

extern "C" {
__attribute__((weak)) int psx_runtime_menu_open(void) { return 0; }
__attribute__((weak)) int psx_runtime_menu_is_open(void) { return 0; }
__attribute__((weak)) int psx_disc_tray_cycle(int, int) { return 1; }
__attribute__((weak)) int psx_host_ui_capture_active(void) { return 0; }
}

// Save-state menu, least form (see the header).
#include "menu/savestate_menu.h"

extern "C" {
__attribute__((weak)) int savestate_menu_open = 0;
__attribute__((weak)) void savestate_menu_toggle(int) {}
}

// Rewind, least form (see the header). Weak, so the real subsystem wins.
#include "state/rewind.h"

extern "C" {
__attribute__((weak)) int g_rewind_enabled = 0;
__attribute__((weak)) int psx_rewind_is_open(void) { return 0; }
__attribute__((weak)) void psx_rewind_toggle(void) {}
__attribute__((weak)) int psx_rewind_title_blocked(void) { return 0; }
}

// Save states, least form (see the header). Weak, so the real subsystem wins.
#include "state/savestate.h"

extern "C" {
__attribute__((weak)) int savestate_request_load(int) { return 0; }
__attribute__((weak)) void savestate_submit_slot(int, int) {}
__attribute__((weak)) int savestate_input_guard_active(void) { return 0; }
}

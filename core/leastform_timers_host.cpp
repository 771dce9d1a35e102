// Least form of the session switches idle skip obeys (netplay, self-check, guest-call bail): no netplay, no self-check, no call bail,
// polls that do nothing.
#include "core/leastform_timers_host.h"

int psx_selfcheck_enabled(void) { return 0; }
void psx_netplay_poll_snap(CPUState*, uint32_t) {}
void psx_selfcheck_poll(CPUState*, uint32_t) {}

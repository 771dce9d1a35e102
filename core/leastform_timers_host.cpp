// Least form of the session switches idle skip obeys (netplay, self-check, guest-call bail): no netplay, no self-check, no call bail.
#include "core/leastform_timers_host.h"

int g_psx_call_bail = 0;
int psx_netplay_active(void) { return 0; }
int psx_selfcheck_enabled(void) { return 0; }

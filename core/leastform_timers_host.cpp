// Least form of the session switches idle skip obeys (netplay, self-check, guest-call bail): no netplay, no self-check, no call bail.
#include "core/leastform_timers_host.h"

int psx_selfcheck_enabled(void) { return 0; }

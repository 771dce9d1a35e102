// Least form of start-up's netplay query, the execution engine's shadow-diff query and the host
// frame loop's frame counter.
#include "cop/leastform_gte_session.h"

extern "C" {
int psx_netplay_active(void) { return 0; }
int psx_overlay_shadow_diff_active(void) { return 0; }
}

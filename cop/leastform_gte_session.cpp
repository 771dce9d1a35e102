// Least form of the execution engine's shadow-diff query; the netplay query is the host's.
#include "cop/leastform_gte_session.h"

extern "C" {
int psx_overlay_shadow_diff_active(void) { return 0; }
}

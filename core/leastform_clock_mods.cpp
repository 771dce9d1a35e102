// Least form of the mod runtime host-output scope: no scope is ever open.
#include "core/leastform_clock_mods.h"

int psx_mod_host_output_scope(void) { return 0; }

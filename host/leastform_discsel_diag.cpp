// Least form of the last-run report's exit-origin hook: remembers the latest origin only.
#include "host/leastform_discsel_diag.h"
#include <cstdio>

static char s_exit_origin[64];

extern "C" void psx_crash_trace_set_exit_origin(const char* origin) {
    std::snprintf(s_exit_origin, sizeof s_exit_origin, "%s", origin ? origin : "");
}
extern "C" const char* psx_crash_trace_exit_origin(void) { return s_exit_origin; }

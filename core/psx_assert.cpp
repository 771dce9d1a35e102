// The breach report of PSX_ASSERT and PSX_EXPENSIVE_ASSERT (see psx_assert.h): formats the message
// and hands it to the fatal stop, so a breach leaves the same crash file and report as any fatal
// stop.
#include "core/psx_assert.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

void psx_assert_fail(const char* file, int line, const char* expr, const char* fmt, ...) {
    char what[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(what, sizeof what, fmt ? fmt : "invariant broken", ap);
    va_end(ap);
    const char* base = file ? strrchr(file, '/') : nullptr;
    base = base ? base + 1 : (file ? file : "?");
    char msg[768];
    snprintf(msg, sizeof msg, "%s (assertion `%s' at %s:%d)", what, expr ? expr : "?", base, line);
    psx_fatal_stop(msg);
}

// The idle skip's switches and counts as exec's run loops and tests read them in line; other
// folders use the readers and setters of idle_skip.h.
#pragma once
#include <stdint.h>

#include "exec/idle_skip.h"

// Switches read from the environment on first use (-1: not read yet); a machine reset reads them
// again.
struct IdleSkipSwitches {
    int32_t g_idle_skip_enabled = -1;
    int32_t g_idle_skip_ext = -1;
    int32_t g_poll_skip_enabled = -1;  // PSX_POLL_SKIP=0 switches it off
};
extern IdleSkipSwitches g_idle_skip_switches;
extern IdleSkipCounts g_idle_skip_counts;

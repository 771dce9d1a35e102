// The table as the load charges read it in line and the memory-control records save it; other
// folders rebuild it through bus_timing.h.
#pragma once
#include "core/bus_timing.h"

extern BusTiming g_bus_timing;

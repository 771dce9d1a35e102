// The hand-off's counts, which the boundary keeps and the tests of state/ read and clear.
#pragma once
#include "state/source_cpu_boundary.h"

extern SourceHandoffCounts g_source_handoff;

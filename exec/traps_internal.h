// The trap paths' working state as exec's dispatch, thread switch and interpreter reach it.
#pragma once
#include "exec/traps.h"

extern TrapsState g_traps;

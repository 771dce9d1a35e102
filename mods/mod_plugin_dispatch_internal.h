// How many function-entry and instruction hooks the plug-ins registered: the dispatch keeps them
// to skip its lookups when none is, and the tests of mods/ read them.
#pragma once
#include <stdint.h>

extern uint32_t g_psx_mod_function_entry_hooks;
extern uint32_t g_psx_mod_instruction_hooks;

// The debug server's function-entry ring as other diagnostics read it: the number of entries
// ever recorded and the function address of the entry with a given sequence number. Nothing in
// this program records function entries into it yet, so it holds none (debug_fn_cmds.cpp).
#pragma once
#include <stdint.h>

uint64_t debug_fn_entry_total(void);
// The function of entry `seq` when the ring still holds it (false otherwise).
bool debug_fn_entry_func(uint64_t seq, uint32_t* func);

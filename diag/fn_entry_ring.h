// The debug server's function-entry ring as other diagnostics read it: the number of entries
// ever recorded and the function address of the entry with a given sequence number.
// Least form: no function-entry ring is kept yet, so the total is 0 and nothing is held.
#pragma once
#include <stdint.h>

inline uint64_t debug_fn_entry_total(void) { return 0; }
// The function of entry `seq` when the ring still holds it (false otherwise).
inline bool debug_fn_entry_func(uint64_t seq, uint32_t* func) {
    (void)seq, (void)func;
    return false;
}

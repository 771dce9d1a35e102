// What freeze_check makes of the most recent function entries: at most 16 {function, count}
// pairs, the most frequent first. Pure; used by the command and its tests.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct DebugFuncCount {
    uint32_t func, count;
};
// Counts `funcs` in order into at most 16 pairs: a new function takes a free pair, or replaces
// the first pair with the smallest count when that count is 1, else it is dropped. Then the
// pairs are sorted by count, largest first, equal counts keeping their order. Returns the pairs.
size_t debug_func_histogram(const uint32_t* funcs, size_t n, DebugFuncCount out[16]);

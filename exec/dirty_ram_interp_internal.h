// The interpreter's state, counts, entry-point table and cache as its files and the inline readers
// and setters of dirty_ram_interp.h reach them; other folders use those functions.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct InterpState;
struct InterpCounts;
struct InterpPcTable;
struct InterpCache;

extern InterpState g_interp;
extern InterpCounts g_interp_counts;
extern InterpPcTable g_interp_pc_table;
extern InterpCache g_interp_cache;

#ifdef __cplusplus
}
#endif

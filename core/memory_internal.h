// The memory map's records as the core's access paths and the inline readers of memory.h reach
// them; other folders use those readers.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MemoryState MemoryState;
typedef struct MemoryBios MemoryBios;
typedef struct MemoryScratch MemoryScratch;
typedef struct MemoryCounts MemoryCounts;
typedef struct MemoryWiring MemoryWiring;

extern MemoryState g_memory;
extern MemoryBios g_memory_bios;
extern MemoryScratch g_memory_scratch;
extern MemoryCounts g_memory_counts;
extern MemoryWiring g_memory_wiring;

#ifdef __cplusplus
}
#endif

// The memory map's two mod arenas (1 MiB at guest 0x9F000000, 8 MiB at guest 0x80800000) and the
// render-pass journal that rolls back the stores a speculative render pass made into them.
// The memory map decodes the arenas' used parts; mod plug-ins allocate; save states snapshot.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_MOD_MEMORY_SIZE 0x100000u
#define PSX_MOD_GPU_DMA_MEMORY_SIZE 0x800000u

// The arenas; only the used part of each is in use (allocation zeroes what it hands out).
typedef struct ModArenaState {
    __attribute__((aligned(64))) uint8_t mod_memory[PSX_MOD_MEMORY_SIZE];
    uint32_t mod_memory_used;
    __attribute__((aligned(64))) uint8_t mod_gpu_dma_memory[PSX_MOD_GPU_DMA_MEMORY_SIZE];
    uint32_t mod_gpu_dma_memory_used;
} ModArenaState;

// Which arena pages the running render pass journalled (the pages themselves are in a heap log).
typedef struct ModArenaJournal {
    uint8_t s_rp_mod_bits[288];
    uint32_t s_rp_mod_n;
} ModArenaJournal;

typedef struct ModArenaCounts {
    uint64_t g_render_pass_mod_pages;
    uint64_t g_render_pass_dropped_writes[6];
} ModArenaCounts;
// Guest stores a render pass dropped, by kind; the pass reads and clears them.
const uint64_t* psx_mod_arena_dropped_writes(void);
void psx_mod_arena_clear_dropped_writes(void);
// The arena's bytes (tests place packets there as a mod would) and the used part of each arena
// (tests).
uint8_t* psx_mod_gpu_dma_memory(void);
uint32_t psx_mod_memory_used(void);
uint32_t psx_mod_gpu_dma_memory_used(void);

// Arenas empty, journal rolled back and cleared, counters zero: the machine reset's arenas.
void psx_mod_arena_reset(void);

uint32_t psx_mod_memory_alloc(uint32_t len, uint32_t align);
uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t len, uint32_t align);

uint32_t psx_mod_gpu_dma_resolve_address(uint32_t addr);
int psx_mod_gpu_dma_memory_contains(uint32_t addr, uint32_t len);
uint32_t psx_gpu_packet_key(uint32_t addr);

int psx_mod_memory_begin_session(int flag);
int psx_mod_memory_reset_session(void);
uint32_t psx_mod_memory_snapshot_bytes(void);
uint32_t psx_mod_memory_layout_cookie(void);
void psx_mod_memory_snapshot_write(uint8_t* out);
int psx_mod_memory_snapshot_validate(const uint8_t* in, uint32_t len);
int psx_mod_memory_snapshot_read(const uint8_t* in, uint32_t len);

int render_pass_store(uint32_t addr, uint32_t value, int width);
int rp_mod_journal(uint8_t* arena, uint32_t base, uint32_t offset, uint32_t len);
void render_pass_mod_arenas_rollback(void);
uint64_t render_pass_mod_arenas_hash(void);

#ifdef __cplusplus
}
#endif

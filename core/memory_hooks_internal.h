// The memory map's hook and mode records as the core's access paths and the inline readers and
// setters of memory_hooks.h reach them; other folders use those functions.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The modes a run switches; a machine reset turns them all off. Set through the memory_set_*
// setters of memory_hooks.h (or refresh after writing them), which keep the store and load mode words.
typedef struct MemoryHookModes {
    int g_ls_mode;              // 0 off, 1 recording, 2 replaying guest memory accesses
    int g_ls_suppress_record;   // >0 while interrupt delivery runs: accesses are not recorded
    int g_ds_recording;         // memoised guest calls record their reads and writes
    void (*g_overlay_flush_pending_cycles)(void); // set while compiled module code runs
} MemoryHookModes;
extern MemoryHookModes g_memory_modes;

typedef void (*PsxRenderPassMmioWrite)(uint32_t p, uint32_t value, int width);
// The store context a render pass judges a guest store against.
typedef struct PsxRenderPassStoreCtx {
    uint8_t* ram;
    uint32_t ram_size;
    uint8_t* scratchpad;
    uint32_t scratchpad_size;
    uint32_t isolated;
    PsxRenderPassMmioWrite mmio_write;
} PsxRenderPassStoreCtx;

typedef struct MemoryHooks {
    // Record (value is the loaded one) or replay (answers the recorded value) of a guest load.
    uint32_t (*lockstep_read)(uint32_t addr, int width, uint32_t value);
    void (*lockstep_write)(uint32_t addr, int width, uint32_t value);
    void (*lockstep_record_unreplayable)(void);
    void (*shard_note_read)(uint32_t addr, int width);
    void (*shard_note_write)(uint32_t addr, int width);
    void (*shard_note_dma_write)(void);
    void (*parity_note_write)(uint32_t addr, uint32_t width, uint32_t pc);
    int (*card_data_write_check)(uint32_t addr, uint32_t value, uint32_t width);
    void (*mmio_read_trace)(uint32_t addr, uint32_t value, uint32_t width);
    void (*mmio_write_trace)(uint32_t addr, uint32_t value, uint32_t width);
    void (*ram_read_watch)(uint32_t offset, uint32_t value);
    // A RAM store at physical offset p, before it lands (RAM still holds the old bytes).
    void (*ram_store_trace)(uint32_t p, uint32_t width, uint32_t value, uint32_t pc);
    // A store into a watched page of loaded module code.
    void (*loader_code_write)(void);
    void (*loader_active_write_check)(uint32_t p, uint32_t width);
    void (*loader_resync_after_restore)(void);
    int (*render_pass_mmio_read_allowed)(uint32_t addr, int width);
    // Answers -1 when the store was applied or dropped, else the refusal reason.
    int (*render_pass_store_to)(const PsxRenderPassStoreCtx* ctx, uint32_t addr, uint32_t value, int width);
} MemoryHooks;

// What start-up installs: the hook table and the probes it arms.
typedef struct MemoryHooksSettings {
    MemoryHooks hooks;
    // Set by memory_set_hooks while an I/O read trace is installed: the polled read skips the call.
    int g_mmio_read_traced;
    int g_diag_ram_store_watch; // non-zero while a diagnostic store watch is armed: bit 0 the parity
                                // watch points, bit 1 the card data-write probe, bit 2 the debug
                                // server's write traces and watchpoints
    int g_ram_read_watch_active; // set through memory_set_ram_read_watch
} MemoryHooksSettings;
extern MemoryHooksSettings g_memory_hooks;

// A word of mode bits (the store, load and poll modes).
typedef struct MemoryModeWord {
    uint32_t bits;
} MemoryModeWord;
typedef MemoryModeWord MemoryStoreModes;
typedef MemoryModeWord MemoryLoadModes;
typedef MemoryModeWord MemoryPollModes;
// The reference GPU model's switch; its poll mode bit is what the polled read tests, the flag
// itself what the load accelerator and the DMA media jobs read in line.
typedef struct ReferenceGpuSettings {
    int g_reference_gpu_active;
} ReferenceGpuSettings;
extern ReferenceGpuSettings g_reference_gpu;

// The store, load and poll mode words (memory_hooks.h lists their bits).
extern MemoryStoreModes g_memory_store_modes;
extern MemoryLoadModes g_memory_load_modes;
extern MemoryPollModes g_memory_poll_modes;

#ifdef __cplusplus
}
#endif

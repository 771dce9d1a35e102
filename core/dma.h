// DMA controller: the seven channels (MDEC in/out, GPU, CD-ROM, SPU, PIO, OTC), DPCR and DICR at
// 0x1F801080..0x1F8010F7, the native transfer machine, the GPU linked-list walk, the snapshot and
// the diagnostic rings. The I/O dispatch reads and writes the registers; the guest clock advances
// transfers and asks for the next DMA event. Emulation thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/dma_gpu_ll.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DmaChannelRegs {
    uint32_t madr;
    uint32_t bcr;
    uint32_t chcr;
} DmaChannelRegs;

typedef struct DmaTransfer {
    uint8_t active;
    uint8_t started;
    uint32_t total;
    uint32_t left;
    uint32_t credit;
    uint32_t spare; // CD-ROM: masked destination at start; GPU upload: cycles paid on a slow word
} DmaTransfer;

typedef struct DmaDelayedComplete {
    uint8_t pending;
    uint32_t words;
    uint32_t cycles;
} DmaDelayedComplete;

// The controller's registers and the transfers in flight: the guest record.
typedef struct DmaState {
    DmaChannelRegs channels[7];
    uint32_t dpcr;  // 0x07654321 after a reset
    uint32_t dicr;
    DmaTransfer gpu_block, cdrom_async, mdec_async[2];
    DmaGpuLinkedList gpu_linked_list;
    DmaDelayedComplete delayed_complete[7];
} DmaState;
// The registers as the guest last wrote them (the idle skip's poll values, tests' images).
const DmaState* dma_state(void);
// What the transfer machine notes while it moves words, for memory's store bookkeeping and the
// traces: the channel being executed (-1: none), the RAM address and BCR of the word being moved,
// the PC of the store that started the running channel and of each channel's start, and the
// nesting of transfers in progress. Each transfer sets it afresh.
typedef struct DmaScratch {
    int g_dma_cur_ch;
    uint32_t g_dma_cur_madr, g_dma_cur_bcr, g_dma_initiator_pc;
    int g_dma_exec_depth;
    uint32_t s_dma_ch_initiator_pc[7];
    int dsm_write_serviced;  // a reference-mode register write has brought the machine to now
    int bus_holding;         // dma_bus_hold is making the CPU wait
} DmaScratch;
// The nesting of DMA jobs in progress (a render pass saves and puts it back) and the channel
// being executed (-1: none).
int dma_exec_depth(void);
void dma_set_exec_depth(int depth);
int dma_current_channel(void);

// The reference DMA models the environment selects, read once by dma_init (each 0 or 1). Of
// their rows the reference machine serves the ordering-table clear, the CD-ROM and the SPU
// channels; the GPU channel keeps the native transfers (its rows need the reference GPU's
// readiness answers).
typedef struct DmaReferenceModels {
    int gpu_upload, gpu_ll, cd, otc, spu;
    int gpu_value;  // 0 none, 1 vram-upload, 2 bounded-linked-list, 3 bounded-quad
} DmaReferenceModels;
// The selection dma_init made, and one set between its reads (tests).
DmaReferenceModels dma_reference_models(void);
void dma_set_reference_models(const DmaReferenceModels* models);
// The switches from the values of PSX_GPU_DMA_MODEL, PSX_CD_DMA_MODEL, PSX_INPUT_ROUTE_DMA_MODEL
// and PSX_INPUT_ROUTE_FILE (null or empty: off). Null when they are acceptable, else the stop
// message; checked in the order GPU, CD, OTC.
const char* dma_reference_models_check(const char* gpu, const char* cd, const char* otc, const char* route,
                                       DmaReferenceModels* out);

// Registers and channel control. dma_init ends the run with code 2 on a bad model switch.
void dma_init(void);
// Registers and transfers (guest), the current transfer, the model switches, the device ops and
// hooks, and the diagnostics' counters.
const struct PsxStateRecord* dma_state_records(size_t* count);
uint32_t dma_read(uint32_t address);
void dma_write_masked(uint32_t address, uint32_t value, uint32_t mask);
void dma_write(uint32_t address, uint32_t value);
uint32_t dma_get_dpcr(void);
uint32_t dma_get_dicr(void);
int dma_channels_busy_mask(void);
int dma_cdrom_transfer_active(void);
int dma_gpu_linked_list_active(void);
int dma_src_active(void);
uint32_t dma_cycles_to_irq(uint32_t i_mask);
uint32_t dma_cycles_to_deliverable_irq(uint32_t i_mask);
uint32_t dma_cycles_to_internal_event(void);
// Of `channels` (bit n: channel n), those a DMA event can have reached: with a transfer in flight
// (busy, native or in the reference machine) or ended since the last call.
uint32_t dma_channels_reached(uint32_t channels);
// Cycles a CPU read waits while the reference machine owns the bus (only the GPU upload row makes
// reads wait); 0 in native mode.
uint32_t dma_cpu_read_penalty(void);

// Transfers.
void try_execute(int ch);
void dma_advance(uint32_t cycles);
// The CPU waits while a channel owns the bus: the clock moves on and the devices are served
// (`whole`: every source brought to the end, as an I/O sync needs) until the channel lets go, the
// GPU stops taking words, or nothing owns it. Does nothing inside a device service, a render pass,
// frozen guest time or a replay, nested in itself, or while a reference DMA model runs.
void dma_bus_hold(int whole);
void cancel_async_transfer(int ch);
void complete_transfer(int ch);
// A transfer ended other than through complete_transfer: the clock hears of it.
void dma_channel_ended(int ch);
int dma_host_cdrom_write(uint32_t addr, const uint8_t* bytes, uint32_t length, int32_t lba);

// Snapshot (save states, digests, render-pass checkpoints).
int dma_snapshot_bytes(void);
// Writes the whole blob, or nothing and 0 when `capacity` is smaller than dma_snapshot_bytes().
int dma_snapshot_write(uint8_t* buffer, size_t capacity);
int dma_snapshot_validate(const uint8_t* blob, size_t length);
// Validates everything first; a refused blob changes nothing.
int dma_snapshot_read(const uint8_t* blob, size_t length);

// Diagnostics.
typedef struct DmaTraceEntry {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame;
    uint32_t kind; // 'S' start, 'C' completion, 'W' DICR write
    int32_t channel;
    uint32_t words;
    uint32_t reg_addr;
    uint32_t value;
    uint32_t mask;
    uint32_t madr, bcr, chcr;
    uint32_t dpcr;
    uint32_t dicr_before, dicr_after;
    uint32_t istat_before, istat_after;
    uint32_t func_addr;
    uint32_t store_pc;
    uint32_t pad;
} DmaTraceEntry;
#define DMA_TRACE_ENTRIES 16384u

typedef struct DmaCdromHistoryEntry {
    uint64_t seq;
    uint32_t frame_start, frame_end;
    uint32_t dest_start, dest_final;
    uint32_t planned_words, moved_words;
    uint32_t bcr, chcr;
    uint32_t dpcr;
    uint32_t dicr_start, dicr_end;
    uint32_t istat_start, istat_end;
    uint32_t func_addr, store_pc;
    uint32_t drive_words[3];
    uint8_t drive_bytes[2];
    uint32_t drive_pos_end;
    uint8_t drive_pos_inside;
    uint8_t finished;
    uint8_t first_count, last_count;
    uint32_t first_words[16];
    uint32_t last_words[16];
    uint32_t pad;
} DmaCdromHistoryEntry;
#define DMA_CDROM_HISTORY_ENTRIES 8192u

typedef struct DmaGpuOtCancel {
    uint32_t store_pc, chcr, nodes, steps, cycles, polls;
} DmaGpuOtCancel;

typedef struct DmaGpuOtStats {
    uint64_t walks_started, restarts_mismatch, walks_completed, walks_cancelled;
    uint32_t last_nodes, max_nodes, last_steps, max_steps;
    uint64_t last_cycles, max_cycles;
    uint32_t walk_active;
    uint64_t chcr_polls, polls_during_walks;
    uint32_t initiator_pc;
    uint32_t cancel_count;
    DmaGpuOtCancel cancels[8];
} DmaGpuOtStats;

typedef struct DmaHoldStats {
    uint64_t holds, cycles, host_us, steps, iterations, exc_holds, exc_cycles, exc_host_us;
} DmaHoldStats;

typedef struct DmaHoldEntry {
    uint64_t seq;
    uint64_t start_cycle;
    uint32_t cycles, steps, iterations, host_us, frame, store_pc, madr;
    uint8_t in_exception, walk_active;
    uint8_t pad[2];
} DmaHoldEntry;
#define DMA_HOLD_ENTRIES 4096u

typedef struct DmaDebugChannel {
    uint32_t madr, bcr, chcr;
    uint32_t in_flight, words, cycles;
} DmaDebugChannel;
typedef struct DmaDebugState {
    uint32_t dpcr, dicr;
    DmaDebugChannel ch[7];
} DmaDebugState;

// The ring getters hand out the ring, null until its first entry.
uint64_t dma_debug_get_trace(const DmaTraceEntry** out);
void dma_debug_clear_trace(void);
uint64_t dma_debug_get_cdrom_history(const DmaCdromHistoryEntry** out);
void dma_debug_clear_cdrom_history(void);
uint32_t cd_dma_log_get_total(void);
void cd_dma_log_get_entry(uint32_t index, int32_t* lba, uint32_t* addr, uint32_t* length);
void dma_debug_get_gpu_ot_stats(DmaGpuOtStats* out);
void dma_debug_get_gpu_hold(DmaHoldStats* stats, const DmaHoldEntry** ring);
DmaDebugState* dma_debug_get_state(DmaDebugState* out);

// What the controller asks of the devices it feeds. machine_init registers the real devices;
// unregistered, every endpoint is never ready and reads 0. Tests script them with
// dma_set_device_ops; null restores the registered ones. The note_* entries may be null.
typedef struct DmaDeviceOps {
    void (*gpu_write_gp0)(uint32_t word);
    void (*gpu_set_gp0_source)(uint32_t addr);
    uint32_t (*gpu_read_gpuread)(void);
    int (*gpu_queue_has_space)(void);
    uint32_t (*gpu_queue_cycles_to_event)(void);  // may be null: the FIFO frees no slot by itself
    uint32_t (*spu_dma_read)(void);
    void (*spu_dma_write)(uint32_t word);
    int (*mdec_dma_write_ready)(void);
    int (*mdec_dma_read_ready)(void);
    uint32_t (*mdec_dma_read_word)(void);
    void (*mdec_dma_write_word)(uint32_t word);
    uint32_t (*mdec_dma_write_words)(const uint32_t* words, uint32_t count);
    int (*cdrom_dma_ready)(void);
    uint32_t (*cdrom_dma_read)(void);
    uint32_t (*cdrom_dma_sector_word_count)(void);
    int32_t (*cdrom_get_setloc_lba)(void);
    void (*gpu_note_linked_list_node)(uint32_t addr, uint32_t header);
    void (*mdec_note_transfer)(int ch, int end, uint32_t addr, uint32_t words);  // ch 0 in, 1 out
    void (*spu_note_transfer)(int to_spu, uint32_t words, uint32_t addr);
    // The MDEC's source-faithful model (may be null: never active). While it is active the
    // catch-up clocks it on a 128-cycle grid and channel 1 places each word at its offset.
    int (*mdec_source_active)(void);
    void (*mdec_source_advance)(uint32_t cycles);
    uint32_t (*mdec_source_dma_read)(int32_t* offset);
    // The reference machine's GPU rows: the VRAM words the GPU's current upload still expects,
    // and the reference GPU's answer whether it takes the next block or node (1 yes, 0 not yet,
    // negative: its state lies outside the modelled profile). Without the readiness answer the
    // GPU channel keeps the native transfers.
    uint32_t (*gpu_vram_upload_words)(void);
    int (*gpu_source_ll_ready)(void);
    // The reference GPU service model takes a DMA register write while it owns GPU timing: it
    // brings itself (and through it this machine) to the write's cycle. Null: never active.
    int (*source_gpu_dma_write)(void);
} DmaDeviceOps;
void dma_register_device_ops(const DmaDeviceOps* ops);

// What the layers above the devices watch: the widescreen pre-pass of each GPU linked list and
// code capture of DMA writes into RAM. Unset entries do nothing.
typedef struct DmaHooks {
    void (*linked_list_begin)(void);
    void (*linked_list_end)(void);
    void (*linked_list_prepass)(uint32_t addr);
    void (*linked_list_restore_rank)(int32_t rank);
    void (*linked_list_header)(uint32_t addr, uint32_t header);
    void (*linked_list_node)(uint32_t addr, uint32_t count);
    void (*capture_before_write)(uint32_t addr, uint32_t length);
    void (*capture_written)(uint32_t addr, const uint8_t* data, uint32_t length);
} DmaHooks;
// Null clears them. Each watcher copies the table from dma_hooks, sets its own slots and hands
// it back, so watchers attach and detach independently.
void dma_set_hooks(const DmaHooks* hooks);
const DmaHooks* dma_hooks(void);
void dma_set_device_ops(const DmaDeviceOps* ops);

#ifdef __cplusplus
}
#endif

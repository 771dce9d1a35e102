// Shared state of the DMA controller's files (registers, transfers, snapshot and diagnostics), and
// the records the load charges, the memory map and the clock's catch-up read in line.
// Internal to core/: the DMA files and their tests.
#pragma once
#include "core/dma.h"
#include "core/dma_source_machine.h"
#include "core/memory_hooks.h"
#include "core/psx_assert.h"
#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif
extern DmaState g_dma;
extern DmaScratch g_dma_scratch;
extern DmaReferenceModels g_dma_reference_models;
extern DsmState g_dsm;
#ifdef __cplusplus
}
#endif

// A channel may own the bus: a GPU upload, a transfer from the drive, or a VRAM read, sound-unit
// transfer or ordering-table clear whose words moved at once and whose time is still running. The clock's catch-up tests this
// at its end and then lets dma_bus_hold make the CPU wait; one test, so a catch-up with no DMA pays
// a load.
static inline int dma_bus_maybe_owned(void) {
    return g_dma.gpu_block.active | g_dma.cdrom_async.active | g_dma.delayed_complete[2].pending |
           g_dma.delayed_complete[4].pending | g_dma.delayed_complete[6].pending;
}

// Cycles to where a running sound-unit transfer in blocks next takes or gives up the bus (the end
// of its block, the start of the next); 0 when it has no such point left.
uint32_t dma_spu_cycles_to_bus_change(void);
// Cycles a word from the drive takes over the bus.
uint32_t dma_cdrom_word_cycles(void);

extern DmaDeviceOps g_dma_ops;
extern DmaHooks g_dma_hooks;
// The diagnostics' plain parts: the rings' sequences and heads (their entries live in lazily
// allocated arrays readers hold by pointer), the CD-ROM transfer being recorded, the hold and the
// linked-list walk statistics with the walk's polls and start.
typedef struct DmaDiag {
    uint64_t dma_trace_seq;
    uint64_t cdrom_dma_history_seq;
    int cdrom_dma_history_active;
    DmaCdromHistoryEntry cdrom_dma_active_entry;
    uint32_t cd_dma_log_total;
    uint16_t cd_dma_log_head;
    DmaHoldStats s_hold_stats;
    uint64_t s_hold_seq;
    DmaGpuOtStats gpu_ot_stats;
    uint32_t gpu_ot_polls_this_walk;
    uint64_t gpu_ot_start_cycle;
    uint32_t dsm_handed_over;  // bit per reason the reference machine left a transfer to the default path
} DmaDiag;
extern DmaDiag g_dma_diag;

// A DMA job's RAM writes in progress: the quick store path stays off until the outermost ends.
static inline void dma_exec_enter(void) {
    if (++g_dma_scratch.g_dma_exec_depth == 1) memory_store_mode_note(PSX_STORE_MODE_DMA, 1);
}
static inline void dma_exec_leave(void) {
    PSX_ASSERT(g_dma_scratch.g_dma_exec_depth > 0, "DMA execution left at depth %d", g_dma_scratch.g_dma_exec_depth);
    if (--g_dma_scratch.g_dma_exec_depth == 0) memory_store_mode_note(PSX_STORE_MODE_DMA, 0);
}

// What a running controller holds, whatever the guest programs: the state loader refuses a record
// that breaks these, and the transfer machine asserts them as it moves words.
#define DMA_LL_NODE_LIMIT 0x40000u  // the node limit every walk of channel 2 starts with
#define DMA_DICR_NEVER_STORED 0x80007F80u  // bits 7-14 are never written; bit 31 is computed
static inline int dma_transfer_sound(const DmaTransfer* t) {
    return t->active <= 1 && t->started <= 1 && t->left <= t->total;
}
// A GPU upload's slow word takes two cycles, so at most one is ever paid on it ahead.
static inline int dma_gpu_upload_sound(const DmaTransfer* t) { return t->spare <= 1; }
// The CD-ROM transfer's destination was masked into RAM at its start (capture and the CD DMA log
// read RAM from it).
static inline int dma_cdrom_destination_sound(const DmaTransfer* t, uint32_t ram_mask) {
    return !t->active || (t->spare & ~(ram_mask & 0x7FFFFCu)) == 0;
}
// A walk is active exactly while it has a step to take; a node's words fit its header's byte; a
// wait is at most the one cycle to the next step; a run to the end stops at the node limit.
static inline int dma_walk_sound(const DmaGpuLinkedList* l) {
    return l->active <= 1 && l->emit <= 1 && l->faulted <= 1 && l->state <= 3 &&
           (l->active != 0) == (l->state != 0) && l->word_count <= 255 && l->words_done <= l->word_count &&
           l->wait <= ((l->state == 1 || l->state == 3) ? 1u : 0u) &&
           (!l->active || l->node_limit == DMA_LL_NODE_LIMIT);
}

// Computed DICR bit 31: force, or master enable with any flag.
static inline uint32_t dma_irq_line(uint32_t d) {
    return ((d >> 15) & 1u) | (((d >> 23) & 1u) & ((d & 0x7F000000u) ? 1u : 0u));
}
static inline uint32_t dma_dicr_read_value(uint32_t d) { return d | (dma_irq_line(d) << 31); }
// The ordering-table clear's control register keeps start (24), trigger (28) and bit 30 as
// written; it always steps down (bit 1) and every other bit reads 0.
static inline uint32_t dma_otc_chcr(uint32_t written) { return (written & 0x51000000u) | 2u; }
// Any channel's delayed completion pending: one test for the steps and predictions that have none.
static inline int dma_delayed_any(void) {
    const DmaDelayedComplete* d = g_dma.delayed_complete;
    return (d[0].pending | d[1].pending | d[2].pending | d[3].pending | d[4].pending | d[5].pending | d[6].pending) != 0;
}

#ifdef __cplusplus
// Little-endian cursors over the DMA section's blob and the reference machine's tails; the
// callers have checked the sizes first.
struct DmaBlobOut {
    uint8_t* p;
    void u8(uint8_t v) { *p++ = v; }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) *p++ = (uint8_t)(v >> (8 * i));
    }
    void u64(uint64_t v) {
        for (int i = 0; i < 8; ++i) *p++ = (uint8_t)(v >> (8 * i));
    }
};
struct DmaBlobIn {
    const uint8_t* p;
    uint8_t u8() { return *p++; }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= (uint32_t)*p++ << (8 * i);
        return v;
    }
    uint64_t u64() {
        const uint64_t lo = u32();
        return lo | (uint64_t)u32() << 32;
    }
};
#endif

// The MDEC's own reference model is on.
static inline int dma_mdec_model_on(void) { return g_dma_ops.mdec_source_active && g_dma_ops.mdec_source_active(); }
// dma_src_active, inline for the clock's every DMA step.
static inline int dma_src_active_inline(void) {
    const DmaReferenceModels* m = &g_dma_reference_models;
    return (m->gpu_upload | m->gpu_ll | m->cd | m->otc | m->spu) != 0 || dma_mdec_model_on();
}
// The reference machine runs in reference mode: a reference DMA model or the MDEC's own is on.
static inline int dsm_engaged(void) { return dma_src_active_inline(); }
// Whether a GP0 word can move the DMA's next event or owe it a step: only a GPU upload or a
// linked list waits on the GPU's queue, and the reference machine keeps its own bus rules.
static inline int dma_gp0_reaches_dma(void) {
    return (g_dma.gpu_block.active | g_dma.gpu_linked_list.active) != 0 || g_dsm.dsm_running_rows != 0 || dsm_engaged();
}

void dma_trace_record(uint32_t kind, int ch, uint32_t words, uint32_t reg, uint32_t value, uint32_t mask,
                      uint32_t dicr_before, uint32_t istat_before);
void dma_diag_reset(void);
// The diagnostic rings (dma_snapshot.cpp), allocated on their first record: by what they hold.
const PsxStateRecord* dma_diag_ring_records(size_t* count);
void dma_cdrom_history_open(uint32_t dest, uint32_t words);
void dma_cdrom_history_word(uint32_t word);
void dma_cdrom_history_close(uint32_t final_addr, int finished);
void cd_dma_log_append(int32_t lba, uint32_t addr, uint32_t length);
void dma_hold_record(uint64_t start_cycle, uint32_t cycles, uint32_t steps, uint32_t iterations, uint32_t host_us,
                     uint32_t madr, int walk_active);
void dma_ot_stats_cancel(void);
void dma_fatal(const char* message);
void finish_async_cdrom_transfer(uint32_t final_addr);
// A started channel's transfer on the default path (try_execute's own, and where the reference
// machine leaves one to it).
void dma_native_start(int ch);
void dma_cancel_ll_walk(void);

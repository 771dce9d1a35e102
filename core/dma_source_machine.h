// The reference DMA state machine: channels it covers run on a grid of 128 CPU cycles, pay for
// every word from a per-channel credit and may halt the CPU during a burst, instead of the native
// transfers. try_execute offers every start to it first; the DMA catch-up serves its edges; the
// clock asks it for the next edge. Emulation thread only. It serves the MDEC rows (while the MDEC's
// source-faithful model is selected), the ordering-table, CD-ROM and SPU rows (their models) and
// the GPU upload and linked-list rows (once the reference GPU answers whether it is ready).
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One row per served channel (see dsm_channel); the field names are also the names the
// comparison tools use for single-field perturbations.
typedef struct DsmRow {
    uint8_t running;
    uint8_t halts_cpu;
    uint8_t stage;  // inside a block or node
    uint8_t held;   // waiting for the device
    uint32_t cursor;  // 24-bit address of the next word
    uint32_t words_left;
    uint32_t blk_words;
    uint32_t blk_pos;
    uint32_t node_count;
    uint32_t link;
    int32_t credit;  // cycles available; may go negative
    uint64_t served_until;  // a multiple of 128 while the machine runs
} DsmRow;

enum { DSM_OTC = 0, DSM_UPLOAD = 1, DSM_LL = 2, DSM_CD = 3, DSM_SPU = 4, DSM_MDEC_IN = 5, DSM_MDEC_OUT = 6, DSM_ROWS = 7 };

typedef struct DsmState {
    DsmRow dsm[DSM_ROWS];
    uint64_t dsm_mdec_clock;  // how far the MDEC model has been advanced
    uint32_t dsm_wait_live;   // the CPU read wait the machine computes now
    uint32_t g_dma_cpu_read_wait;  // the wait published to the CPU read path
    uint32_t dsm_running_rows;     // bit per row: its running flag, so the idle machine answers at once
} DsmState;
int dsm_row_running(int row);

// Brings dsm_running_rows in line with the rows' running flags after a bulk write of them.
void dsm_note_running_rows(DsmState* s);
// The DMA channel a row serves.
int dsm_channel(int row);
// Clears the machine with every row's grid position at `now` (dma_init).
void dsm_reset(uint64_t now);
// The row that serves the channel now, or -1 (the native transfer runs).
int dsm_kick_machine(int channel);
int dsm_mdec_model_active(void);
// Whether a row of the channel is running.
int dsm_channel_running(int channel);
// A CHCR stop in reference mode: a block already begun is drained at once (up to 2,048 cycles of
// word costs), then the channel's rows are cleared.
void dsm_stop_channel(int channel);
// Serves the edges up to `now`, then the machine at `now` itself when no row has reached it
// (a register write in reference mode).
void dsm_bring_to(uint64_t now);
// Starts the channel on its row when one serves it: 1 when the machine took it. A start outside
// the model's profile is left to the default path (0), as is a linked list from a node outside it.
int dsm_try_start(int channel);
// What the model hands to the default path, each said once a run ("[dma-model] <what>: the
// transfer runs on the default path"); bit per reason in the DMA diagnostics' dsm_handed_over.
enum {
    DSM_HAND_OVER_LL_TO_RAM = 0,
    DSM_HAND_OVER_SYNC_MODE = 1,
    DSM_HAND_OVER_UPLOAD_SIZE = 2,
    DSM_HAND_OVER_LL_COMMAND = 3,
    DSM_HAND_OVER_LL_STATE = 4,
    DSM_HAND_OVERS = 5
};
void dsm_service_edges(uint64_t now);
void dsm_serve_at(uint64_t t);
void dsm_take_steps(int row);
void dsm_eval_halt_stall(void);
// Cycles from now to the next edge while a row runs; 0xFFFFFFFF when none does.
uint32_t dsm_cycles_to_event(uint64_t now);
// A CHCR write that cleared the start bit stops the channel's row.
void dsm_channel_stopped(int channel);

int dma_source_transfer_active(void);
// Bit 0 mdec_in, 1 mdec_out, 2 upload or ll, 3 cd, 4 spu, 6 otc.
int dma_source_transfer_active_mask(void);
int dma_cpu_source_halted(void);
// Publishes the live CPU read wait.
void dma_cpu_read_wait_boundary(void);
// The reference GPU service model's and MDEC model's boundaries: serve the machine up to `cycle`
// (the first with the grid edges before it, the exact ones only at `cycle` itself).
void dma_source_gpu_service_at(uint64_t cycle);
void dma_source_gpu_service_at_exact(uint64_t cycle);
void dma_source_mdec_service_at_exact(uint64_t cycle);
// Running flags of the upload, linked-list and SPU rows; any pointer may be null.
void dma_source_dma_live(int* upload, int* ll, int* spu);

// The machine's records (dma_source_state.cpp). The reference flags: bits 0-1 the GPU model
// value, 2 the CD model, 3 the OTC model, 4 the SPU row, 5 the reference GPU service model.
uint32_t dsm_flags(void);
// The snapshot's tails for the current mode: the MDEC tail (56 bytes, with the MDEC model) and
// the machine tail (308 bytes, with a reference DMA model or the reference GPU service model).
uint32_t dsm_tail_bytes(void);
uint8_t* dsm_tail_write(uint8_t* out);
// Parses and checks the tails; the MDEC tail's compact rows are completed from `channels` (the
// snapshot's own registers). 1 and the machine state in `out` (may be null) when they are sound.
struct DmaChannelRegs;
int dsm_tail_parse(const uint8_t* in, uint32_t size, const struct DmaChannelRegs* channels, DsmState* out);
// The comparison wire (296 bytes: the rows, both waits, the MDEC clock), read without checks.
uint32_t dma_src_wire_bytes(void);
uint8_t* dma_src_wire_write(uint8_t* out);
int dma_src_wire_read(const uint8_t* in, size_t size);
// Flips bit 0 of a named field ("otc.credit", "wait.live", "mdec.clock", ...): 1 when known.
int dma_src_perturb(const char* name);

// "[dma-model] <message>" on stderr, then the process ends with code 2.
__attribute__((noreturn)) void dsm_fail(const char* message);

#ifdef __cplusplus
}
#endif

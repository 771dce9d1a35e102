// Reference DMA state machine (see the header). Rows are served at every 128-cycle edge in a
// fixed order; a running row earns the cycles since its last edge as credit and spends it per
// word, so a burst's timing follows the grid rather than the catch-up's step sizes. Serving a
// long stretch is O(stretch / 128) while a row runs or the MDEC model needs its clock.
#include "core/dma_source_machine.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/dirty_ram.h"
#include "core/dma_internal.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_ram_geometry.h"
#include "core/memory_hooks.h"

DsmState g_dsm;

int dsm_row_running(int row) { return g_dsm.dsm[row].running != 0; }

namespace {

constexpr uint64_t GRID = 128;
constexpr int32_t CREDIT_CAP = 0x40000000;
constexpr uint32_t MDEC_STEPS_MAX = 4096;
// Service order at an edge: mdec_in, mdec_out, upload, ll, cd, spu, otc.
constexpr int kServeOrder[DSM_ROWS] = {DSM_MDEC_IN, DSM_MDEC_OUT, DSM_UPLOAD, DSM_LL, DSM_CD, DSM_SPU, DSM_OTC};
constexpr int kChannel[DSM_ROWS] = {6, 2, 2, 3, 4, 0, 1};

bool mdec_model_active() { return dma_mdec_model_on() != 0; }
uint64_t now_cycle() { return g_cycles.psx_cycle_count; }
uint32_t block_size(uint32_t bcr) { return (bcr & 0xFFFFu) ? (bcr & 0xFFFFu) : 0x10000u; }
uint32_t sync_mode(uint32_t chcr) { return (chcr >> 9) & 3u; }
bool chopping(uint32_t chcr) { return sync_mode(chcr) == 0 && (chcr & 0x100u); }

uint32_t ram_offset(uint32_t a) { return a & g_ram_geometry.g_psx_ram_mask & 0x7FFFFCu; }
uint32_t ram_word(uint32_t a) {
    uint32_t v;
    memcpy(&v, memory_get_ram_ptr() + ram_offset(a), 4);
    return v;
}
void put_ram_word(uint32_t a, uint32_t v) {
    dirty_ram_note_ram_written(ram_offset(a), 4);
    memcpy(memory_get_ram_ptr() + ram_offset(a), &v, 4);
}

// A row that ends keeps only its place on the grid.
void clear_row(DsmRow& r) {
    const uint64_t at = r.served_until;
    memset(&r, 0, sizeof r);
    r.served_until = at;
    g_dsm.dsm_running_rows &= ~(1u << (&r - g_dsm.dsm));
}

void cd_row_abandoned();

void bus_error(int row) {
    DsmRow& r = g_dsm.dsm[row];
    DmaChannelRegs& c = g_dma.channels[kChannel[row]];
    clear_row(r);
    if (row == DSM_CD) cd_row_abandoned();
    c.chcr &= ~0x11000000u;
    dma_channel_ended(kChannel[row]);
    const uint32_t before = g_dma.dicr;
    g_dma.dicr |= 0x8000u;
    if (!dma_irq_line(before) && dma_irq_line(g_dma.dicr)) psx_irq_raise(3, kChannel[row]);
}

int32_t word_cost(int row);

// The reference GPU's answer whether it takes the next block or node.
int gpu_ready() { return g_dma_ops.gpu_source_ll_ready ? g_dma_ops.gpu_source_ll_ready() : 0; }

bool device_ready(int row) {
    if (row == DSM_MDEC_IN) return g_dma_ops.mdec_dma_write_ready() != 0;
    if (row == DSM_MDEC_OUT) return g_dma_ops.mdec_dma_read_ready() != 0;
    if (row == DSM_UPLOAD && (g_dma.channels[2].chcr & 1u)) return gpu_ready() != 0;
    return true;
}

// One word of the current block; false after a bus error.
bool block_word(int row) {
    DsmRow& r = g_dsm.dsm[row];
    DmaChannelRegs& c = g_dma.channels[kChannel[row]];
    const bool chop = chopping(c.chcr);
    if (chop) r.cursor = c.madr & 0x00FFFFFFu;
    if (r.cursor & 0x00800000u) {
        bus_error(row);
        return false;
    }
    g_dma_scratch.g_dma_cur_madr = r.cursor;
    const bool from_ram = (c.chcr & 1u) != 0;
    if (row == DSM_MDEC_IN) {
        if (from_ram) g_dma_ops.mdec_dma_write_word(ram_word(r.cursor));
        else put_ram_word(r.cursor, 0);
    } else if (row == DSM_MDEC_OUT) {
        int32_t offset = 0;
        const uint32_t w = g_dma_ops.mdec_source_dma_read ? g_dma_ops.mdec_source_dma_read(&offset) : 0;
        put_ram_word(r.cursor + 4u * uint32_t(offset), w);
    } else if (row == DSM_UPLOAD) {
        if (from_ram) {
            g_dma_ops.gpu_set_gp0_source(r.cursor);
            g_dma_ops.gpu_write_gp0(ram_word(r.cursor));
        } else {
            put_ram_word(r.cursor, g_dma_ops.gpu_read_gpuread());
        }
    } else if (row == DSM_SPU) {
        if (from_ram) g_dma_ops.spu_dma_write(ram_word(r.cursor));
        else put_ram_word(r.cursor, g_dma_ops.spu_dma_read());
    } else if (row == DSM_CD) {
        if (from_ram) {
            (void)ram_word(r.cursor);
        } else {
            // The drive's replica FIFO pads a short sector with zeros, so every word is one.
            const uint32_t w = g_dma_ops.cdrom_dma_read();
            put_ram_word(r.cursor, w);
            dma_cdrom_history_word(w);
            dirty_ram_mark_executable_range(r.cursor & g_ram_geometry.g_psx_ram_mask, 4);
            if (g_dma.cdrom_async.left) --g_dma.cdrom_async.left;
        }
    }
    r.cursor = ((c.chcr & 2u) ? r.cursor - 4u : r.cursor + 4u) & 0x00FFFFFFu;
    --r.words_left;
    ++r.blk_pos;
    r.credit -= word_cost(row);
    if (chop) {
        c.madr = r.cursor;
        c.bcr = (c.bcr & 0xFFFF0000u) | ((r.blk_words - r.blk_pos) & 0xFFFFu);
    }
    return true;
}

void end_transfer(int row) {
    const uint32_t cursor = g_dsm.dsm[row].cursor;
    clear_row(g_dsm.dsm[row]);
    // A sector read ends as the native one does: its history entry closes and the code it loaded
    // is captured.
    if (row == DSM_CD && !(g_dma.channels[3].chcr & 1u)) finish_async_cdrom_transfer(cursor);
    else complete_transfer(kChannel[row]);
}

// The CD row's end other than by completion: its history entry closes unfinished and the native
// record goes.
void cd_row_abandoned() {
    dma_cdrom_history_close(g_dma.channels[3].madr & g_ram_geometry.g_psx_ram_mask, 0);
    memset(&g_dma.cdrom_async, 0, sizeof g_dma.cdrom_async);
    memset(&g_dma.delayed_complete[3], 0, sizeof g_dma.delayed_complete[3]);
}

// Words a start plans: the blocks of sync mode 1, else one block (size 0 means 0x10000).
uint32_t planned_words(const DmaChannelRegs& c) {
    const uint32_t size = block_size(c.bcr);
    if (sync_mode(c.chcr) != 1) return size;
    return size * ((c.bcr >> 16) ? (c.bcr >> 16) : 0x10000u);
}

// Why a start is outside the profile (a DSM_HAND_OVER_ value), or -1.
int start_outside_profile(int row, const DmaChannelRegs& c) {
    if (row == DSM_LL && !(c.chcr & 1u)) return DSM_HAND_OVER_LL_TO_RAM;
    if (row != DSM_LL && sync_mode(c.chcr) >= 2) return DSM_HAND_OVER_SYNC_MODE;
    if (row == DSM_UPLOAD && sync_mode(c.chcr) == 1 && (c.chcr & 1u)) {
        // Size and count 0 each mean 0x10000.
        const uint64_t words = uint64_t(block_size(c.bcr)) * ((c.bcr >> 16) ? (c.bcr >> 16) : 0x10000u);
        const uint64_t expected = g_dma_ops.gpu_vram_upload_words ? g_dma_ops.gpu_vram_upload_words() : 0;
        if (c.bcr == 0 || words > expected) return DSM_HAND_OVER_UPLOAD_SIZE;
    }
    return -1;
}

void block_steps(int row) {
    DsmRow& r = g_dsm.dsm[row];
    DmaChannelRegs& c = g_dma.channels[kChannel[row]];
    while (r.running && r.credit > 0) {
        if (r.stage) {
            if (!block_word(row)) return;
            if (r.blk_pos < r.blk_words) continue;
            if (sync_mode(c.chcr) != 1) {
                end_transfer(row);
                return;
            }
            c.madr = r.cursor;
            r.stage = 0;
            if ((c.bcr >> 16) == 0) {
                end_transfer(row);
                return;
            }
            continue;
        }
        if (!device_ready(row)) {
            r.held = 1;
            return;
        }
        r.held = 0;
        ++r.node_count;
        r.blk_pos = 0;
        r.blk_words = r.words_left = block_size(c.bcr);
        r.cursor = c.madr & 0x00FFFFFFu;
        if (sync_mode(c.chcr) == 1) {
            c.bcr -= 0x10000u;
            r.link = r.cursor;
            if (row == DSM_UPLOAD) r.credit -= 7;
        }
        r.stage = 1;
    }
}

// The linked-list commands the bounded profile models: NOP, cache clear and the drawing
// environment (E1h-E6h).
bool bounded_command(uint32_t word) {
    const uint32_t op = word >> 24;
    return op <= 1u || (op >= 0xE1u && op <= 0xE6u);
}

// Whether every word of the node at `node` (its header's count) is a command the profile models.
bool node_in_profile(uint32_t node, uint32_t words) {
    for (uint32_t k = 1; k <= words; ++k)
        if (!bounded_command(ram_word((node + 4u * k) & 0x00FFFFFFu))) return false;
    return true;
}

// What the bounded model does not cover is no reason to stop the guest: the console simply runs
// such a transfer, so the default path takes it over, and the log says so once a run.
const char* const kHandOver[DSM_HAND_OVERS] = {
    "source GPU linked list: direction to RAM",
    "source DMA: SyncMode 2/3 outside channel 2",
    "source GPU upload: the GPU is not expecting this many VRAM words",
    "source GPU linked list: command outside the bounded profile",
    "source GPU linked list: GPU state outside the profile",
};
void say_handed_over(int why) {
    if (g_dma_diag.dsm_handed_over & (1u << why)) return;
    g_dma_diag.dsm_handed_over |= 1u << why;
    fprintf(stderr, "[dma-model] %s: the transfer runs on the default path\n", kHandOver[why]);
    fflush(stderr);
}

// The linked list from the node MADR names on: the row lets go and the default walker goes on
// from there (no word of that node has been sent).
void hand_ll_over(int why) {
    clear_row(g_dsm.dsm[DSM_LL]);
    say_handed_over(why);
    dma_native_start(2);
}

// The GPU linked list: a node's header gives the next node (low 24 bits) and its word count (top
// byte); a node with words costs 15 credits to enter, an empty one 10, each word 1. The list ends
// after the node whose link is 0xFFFFFF.
bool ll_word() {
    DsmRow& r = g_dsm.dsm[DSM_LL];
    if (r.cursor & 0x00800000u) {
        bus_error(DSM_LL);
        return false;
    }
    g_dma_scratch.g_dma_cur_madr = r.cursor;
    const uint32_t w = ram_word(r.cursor);
    g_dma_ops.gpu_set_gp0_source(r.cursor);
    g_dma_ops.gpu_write_gp0(w);
    r.cursor = (r.cursor + 4u) & 0x00FFFFFFu;
    --r.words_left;
    ++r.blk_pos;
    --r.credit;
    return true;
}

void ll_steps() {
    DsmRow& r = g_dsm.dsm[DSM_LL];
    DmaChannelRegs& c = g_dma.channels[2];
    while (r.running && r.credit > 0) {
        if (!r.stage) {
            const int ready = gpu_ready();
            if (ready < 0) {
                hand_ll_over(DSM_HAND_OVER_LL_STATE);
                return;
            }
            if (!ready) {
                r.held = 1;
                return;
            }
            r.held = 0;
            if (c.madr & 0x00800000u) {
                bus_error(DSM_LL);
                return;
            }
            const uint32_t node = c.madr & 0x1FFFFCu;
            g_dma_scratch.g_dma_cur_madr = node;
            const uint32_t header = ram_word(node);
            // The reference GPU service model takes every command itself.
            if (!source_gpu_runtime_active() && !node_in_profile(node, header >> 24)) {
                hand_ll_over(DSM_HAND_OVER_LL_COMMAND);
                return;
            }
            c.madr = header & 0x00FFFFFFu;
            if (g_dma_ops.gpu_note_linked_list_node) g_dma_ops.gpu_note_linked_list_node(node, header);
            ++r.node_count;
            r.link = c.madr;
            r.cursor = (node + 4u) & 0x00FFFFFFu;
            r.blk_words = r.words_left = header >> 24;
            r.blk_pos = 0;
            if (r.words_left) {
                r.credit -= 15;
                r.stage = 1;
                continue;
            }
            r.credit -= 10;
        } else {
            if (!ll_word()) return;
            if (r.words_left) continue;
            r.stage = 0;
        }
        if (c.madr == 0x00FFFFFFu) {
            clear_row(r);
            complete_transfer(2);
            return;
        }
    }
}

// The ordering-table clear: each word links to the one below it, the last ends the list. It
// waits for the manual trigger (CHCR bit 28) before its single block.
void otc_steps() {
    DsmRow& r = g_dsm.dsm[DSM_OTC];
    DmaChannelRegs& c = g_dma.channels[6];
    while (r.running && r.credit > 0) {
        if (!r.stage) {
            if (!(c.chcr & 0x10000000u)) {
                r.held = 1;
                return;
            }
            r.held = 0;
            ++r.node_count;
            r.stage = 1;
            r.blk_pos = 0;
            r.blk_words = r.words_left = block_size(c.bcr);
            r.cursor = c.madr & 0x00FFFFFFu;
            continue;
        }
        g_dma_scratch.g_dma_cur_madr = r.cursor;
        put_ram_word(r.cursor, r.words_left == 1 ? 0x00FFFFFFu : ((r.cursor - 4u) & 0x1FFFFFu));
        r.cursor = (r.cursor - 4u) & 0x00FFFFFFu;
        --r.words_left;
        ++r.blk_pos;
        --r.credit;
        if (!r.words_left) {
            end_transfer(DSM_OTC);
            return;
        }
    }
}

// The cost of one word, for the drain of a stopped row.
int32_t word_cost(int row) {
    const uint32_t chcr = g_dma.channels[kChannel[row]].chcr;
    switch (row) {
    case DSM_CD: return (chcr & 1u) ? 1 : 9;
    case DSM_SPU: return 48;
    case DSM_OTC: return 1;
    default: return chopping(chcr) ? 8 : 1;
    }
}

void advance_mdec_to(uint64_t t) {
    if (!mdec_model_active()) {
        if (g_dsm.dsm_mdec_clock < t) g_dsm.dsm_mdec_clock = t;
        return;
    }
    uint32_t steps = 0;
    while (g_dsm.dsm_mdec_clock < t) {
        uint64_t span = t - g_dsm.dsm_mdec_clock;
        if (span > GRID && steps < MDEC_STEPS_MAX) span = GRID;
        const uint32_t n = span > 0x7FFFFFFFu ? 0x7FFFFFFFu : uint32_t(span);
        g_dma_ops.mdec_source_advance(n);
        g_dsm.dsm_mdec_clock += n;
        ++steps;
    }
}

bool any_running() { return g_dsm.dsm_running_rows != 0; }

uint64_t latest_served() {
    uint64_t m = 0;
    for (const DsmRow& r : g_dsm.dsm)
        if (r.served_until > m) m = r.served_until;
    return m;
}

}  // namespace

extern "C" {

void dsm_note_running_rows(DsmState* s) {
    uint32_t rows = 0;
    for (int row = 0; row < DSM_ROWS; ++row)
        if (s->dsm[row].running) rows |= 1u << row;
    s->dsm_running_rows = rows;
}

int dsm_channel(int row) { return row >= 0 && row < DSM_ROWS ? kChannel[row] : -1; }

void dsm_reset(uint64_t now) {
    psx_record_reset(g_dsm);
    for (DsmRow& r : g_dsm.dsm) r.served_until = now;
    g_dsm.dsm_mdec_clock = now;
}

int dsm_kick_machine(int channel) {
    // The GPU rows need the reference GPU's readiness answers; without them the GPU channel keeps
    // the native transfers.
    switch (channel) {
    case 0: return mdec_model_active() ? DSM_MDEC_IN : -1;
    case 1: return mdec_model_active() ? DSM_MDEC_OUT : -1;
    case 2:
        if (!g_dma_ops.gpu_source_ll_ready) return -1;
        if (sync_mode(g_dma.channels[2].chcr) == 2 && g_dma_reference_models.gpu_ll) return DSM_LL;
        return g_dma_reference_models.gpu_upload ? DSM_UPLOAD : -1;
    case 3: return g_dma_reference_models.cd ? DSM_CD : -1;
    case 4: return g_dma_reference_models.spu ? DSM_SPU : -1;
    case 6: return g_dma_reference_models.otc ? DSM_OTC : -1;
    default: return -1;
    }
}

int dsm_mdec_model_active(void) { return mdec_model_active() ? 1 : 0; }

int dsm_channel_running(int channel) {
    for (int row = 0; row < DSM_ROWS; ++row)
        if (kChannel[row] == channel && g_dsm.dsm[row].running) return 1;
    return 0;
}

void dsm_stop_channel(int channel) {
    for (int row = 0; row < DSM_ROWS; ++row) {
        DsmRow& r = g_dsm.dsm[row];
        if (kChannel[row] != channel || !r.running) continue;
        // A block already begun is finished at once, no time passing, up to 2,048 cycles of its
        // word costs; a bus error ends the drain (and the row) there.
        int32_t budget = 2048;
        while (r.running && r.stage && r.blk_pos < r.blk_words && budget > 0) {
            const int32_t cost = word_cost(row);
            if (row == DSM_OTC) {
                put_ram_word(r.cursor, r.words_left == 1 ? 0x00FFFFFFu : ((r.cursor - 4u) & 0x1FFFFFu));
                r.cursor = (r.cursor - 4u) & 0x00FFFFFFu;
                --r.words_left;
                ++r.blk_pos;
            } else if (!(row == DSM_LL ? ll_word() : block_word(row))) {
                break;
            }
            budget -= cost;
        }
        clear_row(r);
        if (row == DSM_CD) cd_row_abandoned();
    }
    dsm_eval_halt_stall();
}

void dsm_bring_to(uint64_t now) {
    dsm_service_edges(now);
    if (latest_served() < now) dsm_serve_at(now);
    else dsm_eval_halt_stall();
}

int dsm_try_start(int channel) {
    const int row = dsm_kick_machine(channel);
    if (row < 0) return 0;
    DsmRow& r = g_dsm.dsm[row];
    if (r.running) return 1;  // a second start edge while it runs changes nothing
    const DmaChannelRegs& c = g_dma.channels[channel];
    const int outside = start_outside_profile(row, c);
    if (outside >= 0) {
        say_handed_over(outside);
        return 0;
    }
    const uint64_t now = now_cycle();
    memset(&r, 0, sizeof r);
    r.running = 1;
    g_dsm.dsm_running_rows |= 1u << row;
    r.credit = 64;
    r.served_until = now;
    if (row == DSM_CD && !(c.chcr & 1u)) {
        // The native record only carries the history and the capture at the end; the row moves
        // the words.
        memset(&g_dma.cdrom_async, 0, sizeof g_dma.cdrom_async);
        g_dma.cdrom_async.total = g_dma.cdrom_async.left = planned_words(c);
        g_dma.cdrom_async.spare = c.madr & g_ram_geometry.g_psx_ram_mask & ~3u;
        dma_cdrom_history_open(g_dma.cdrom_async.spare, g_dma.cdrom_async.total);
    }
    if (row == DSM_SPU && g_dma_ops.spu_note_transfer)
        g_dma_ops.spu_note_transfer((c.chcr & 1u) ? 1 : 0, planned_words(c), c.madr & g_ram_geometry.g_psx_ram_mask);
    psx_clock_note_changed(PSX_CLOCK_SOURCE_DMA);
    dsm_take_steps(row);
    if (r.credit > 0) r.credit = 0;
    dsm_eval_halt_stall();
    // A burst without chopping owns the bus: the CPU stands still, edge by edge, until it ends
    // (the reference GPU service model, when it owns GPU timing, holds the CPU itself).
    while (!source_gpu_runtime_active() && dma_cpu_source_halted()) {
        psx_cycles_settle();
        const uint64_t at = now_cycle();
        psx_advance_cycles(uint32_t(GRID - (at % GRID)));
        psx_cycles_settle();
        if (now_cycle() <= at) dsm_fail("source DMA: the guest clock stands still under a CPU halt");
        dsm_service_edges(now_cycle());
    }
    return 1;
}

void dsm_service_edges(uint64_t now) {
    const uint64_t edge = (latest_served() / GRID) * GRID + GRID;
    if (now < edge) return;
    if (any_running() || mdec_model_active()) {
        for (uint64_t t = edge; t <= now; t += GRID) {
            dsm_serve_at(t);
            // Every row has ended: the idle grid below takes the rest of the stretch in one step,
            // as serving the remaining edges one by one would.
            if (!any_running() && !mdec_model_active()) break;
        }
        if (any_running() || mdec_model_active()) return;
    }
    const uint64_t base = (now / GRID) * GRID;
    for (DsmRow& r : g_dsm.dsm) r.served_until = base;
    if (g_dsm.dsm_mdec_clock < base) g_dsm.dsm_mdec_clock = base;
    dsm_eval_halt_stall();
}

void dsm_serve_at(uint64_t t) {
    advance_mdec_to(t);
    for (int row : kServeOrder) {
        DsmRow& r = g_dsm.dsm[row];
        if (r.served_until < t) {
            if (r.running) {
                const uint64_t gain = t - r.served_until;
                const int64_t credit = int64_t(r.credit) + int64_t(gain < uint64_t(CREDIT_CAP) ? gain : CREDIT_CAP);
                r.credit = int32_t(credit < CREDIT_CAP ? credit : CREDIT_CAP);
            }
            r.served_until = t;
        }
        if (!r.running) continue;
        dsm_take_steps(row);
        if (r.credit > 0) r.credit = 0;
    }
    dsm_eval_halt_stall();
}

void dsm_take_steps(int row) {
    if (row == DSM_OTC) otc_steps();
    else if (row == DSM_LL) ll_steps();
    else block_steps(row);
}

void dsm_eval_halt_stall(void) {
    for (int row = 0; row < DSM_ROWS; ++row) {
        DsmRow& r = g_dsm.dsm[row];
        const uint32_t chcr = g_dma.channels[kChannel[row]].chcr;
        r.halts_cpu = row != DSM_LL && r.running && r.stage && r.words_left && (chcr & 0x700u) == 0;
    }
    // Only the GPU upload row makes CPU reads wait: a block transfer that the GPU is taking (or
    // that reads VRAM back) holds each read for up to a block, at most 200 cycles.
    g_dsm.dsm_wait_live = 0;
    const DsmRow& up = g_dsm.dsm[DSM_UPLOAD];
    const uint32_t chcr = g_dma.channels[2].chcr;
    if (!dma_cpu_source_halted() && up.running && sync_mode(chcr) == 1 && !chopping(chcr) &&
        (!(chcr & 1u) || gpu_ready() != 0)) {
        const uint32_t size = g_dma.channels[2].bcr & 0xFFFFu;
        g_dsm.dsm_wait_live = size ? (size - 1 < 200u ? size - 1 : 200u) : 0;
    }
    // The reference GPU service model publishes the wait at its own boundaries.
    if (!source_gpu_runtime_active()) g_dsm.g_dma_cpu_read_wait = g_dsm.dsm_wait_live;
}

uint32_t dsm_cycles_to_event(uint64_t now) {
    if (!any_running()) return 0xFFFFFFFFu;
    const uint64_t edge = (latest_served() / GRID) * GRID + GRID;
    return edge > now ? uint32_t(edge - now) : 1u;
}

void dsm_channel_stopped(int channel) {
    for (int row = 0; row < DSM_ROWS; ++row)
        if (kChannel[row] == channel && g_dsm.dsm[row].running) clear_row(g_dsm.dsm[row]);
    dsm_eval_halt_stall();
}

int dma_source_transfer_active(void) { return any_running() ? 1 : 0; }

int dma_source_transfer_active_mask(void) {
    const DsmRow* d = g_dsm.dsm;
    return (d[DSM_MDEC_IN].running ? 1 : 0) | (d[DSM_MDEC_OUT].running ? 2 : 0) |
           ((d[DSM_UPLOAD].running || d[DSM_LL].running) ? 4 : 0) | (d[DSM_CD].running ? 8 : 0) |
           (d[DSM_SPU].running ? 16 : 0) | (d[DSM_OTC].running ? 64 : 0);
}

int dma_cpu_source_halted(void) {
    for (const DsmRow& r : g_dsm.dsm)
        if (r.halts_cpu) return 1;
    return 0;
}

void dma_source_gpu_service_at(uint64_t cycle) { dsm_bring_to(cycle); }

void dma_source_gpu_service_at_exact(uint64_t cycle) {
    if (latest_served() < cycle) dsm_serve_at(cycle);
    else dsm_eval_halt_stall();
}

void dma_source_mdec_service_at_exact(uint64_t cycle) { dma_source_gpu_service_at_exact(cycle); }

void dma_source_dma_live(int* upload, int* ll, int* spu) {
    if (upload) *upload = g_dsm.dsm[DSM_UPLOAD].running ? 1 : 0;
    if (ll) *ll = g_dsm.dsm[DSM_LL].running ? 1 : 0;
    if (spu) *spu = g_dsm.dsm[DSM_SPU].running ? 1 : 0;
}

uint32_t dma_cpu_read_penalty(void) { return g_dsm.g_dma_cpu_read_wait; }

void dma_cpu_read_wait_boundary(void) { g_dsm.g_dma_cpu_read_wait = g_dsm.dsm_wait_live; }

void dsm_fail(const char* message) {
    fprintf(stderr, "[dma-model] %s\n", message);
    fflush(stderr);
    exit(2);
}

}  // extern "C"

static_assert(sizeof(DsmRow) == 40, "a row is 40 bytes");

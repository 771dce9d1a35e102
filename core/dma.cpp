// DMA registers and channel control: the register file with masked partial writes, DPCR/DICR
// rules (an enable that rises starts a channel already waiting on it), CHCR start and stop (including the stop of a linked list that waits for FIFO space),
// completion with the DICR flag and line 3 on each rising edge, and the event predictions the
// clock and idle skip ask for. In reference mode (a reference DMA model or the MDEC's own) the
// registers follow the reference core's rules and the channels it covers start on the reference
// machine (dma_source_machine.cpp).
#include "core/dma.h"
#include "core/memory_hooks.h"

#include "core/dma_internal.h"
#include "core/state_record.h"
#include "core/interrupts.h"
#include "core/trace_hooks.h"
#include "core/fatal_stop.h"
#include "core/io_dispatch.h"
#include "core/io_dispatch_internal.h"
#include "core/psx_cycles.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

DmaState g_dma = {.channels = {}, .dpcr = 0x07654321u, .dicr = 0, .gpu_block = {}, .cdrom_async = {},
                   .mdec_async = {}, .gpu_linked_list = {}, .delayed_complete = {}};
DmaScratch g_dma_scratch = {.g_dma_cur_ch = -1, .g_dma_cur_madr = 0, .g_dma_cur_bcr = 0, .g_dma_initiator_pc = 0,
                            .g_dma_exec_depth = 0, .s_dma_ch_initiator_pc = {}, .dsm_write_serviced = 0,
                            .bus_holding = 0};

namespace {

void write_register(uint32_t address, uint32_t value, uint32_t mask);

void no_word(uint32_t) {}
uint32_t read_zero() { return 0; }
int never_ready() { return 0; }
uint32_t no_event() { return 0xFFFFFFFFu; }
uint32_t take_none(const uint32_t*, uint32_t) { return 0; }
int32_t no_lba() { return 0; }

const DmaDeviceOps k_least_ops = {
    no_word,     no_word,     read_zero, never_ready, no_event,  read_zero, no_word, never_ready,
    never_ready, read_zero,   no_word,   take_none,   never_ready, read_zero, read_zero, no_lba,
    nullptr,     nullptr,     nullptr,   nullptr,     nullptr,   nullptr,     nullptr,   nullptr,
    nullptr,
};
DmaDeviceOps s_registered_ops = k_least_ops;

uint32_t masked(uint32_t old, uint32_t value, uint32_t mask) { return old ^ ((old ^ value) & mask); }
uint32_t umin(uint32_t a, uint32_t b) { return a < b ? a : b; }

// DICR writes and completion flags pass here: their masks keep bits 6-14 and the computed bit 31
// out of the stored value.
void raise_on_edge(uint32_t before, uint32_t tag) {
    PSX_ASSERT((g_dma.dicr & DMA_DICR_NEVER_STORED) == 0, "DICR stored as 0x%08X", g_dma.dicr);
    if (!dma_irq_line(before) && dma_irq_line(g_dma.dicr)) psx_irq_raise(3, (int)tag);
}

// Bits 0-5 are the only low bits that stick on the console (0x12345678 leaves 0x340038).
void write_dicr(uint32_t value, uint32_t mask) {
    uint32_t before = g_dma.dicr;
    uint32_t istat_before = g_interrupts.i_stat;
    uint32_t ack = value & mask & 0x7F000000u;
    uint32_t n = masked(g_dma.dicr, value, mask & 0x00FF803Fu);
    n &= ~ack;
    g_dma.dicr = n;
    raise_on_edge(before, (g_dma.dicr >> 24) & 0x7Fu);
    dma_trace_record('W', -1, 0, 0x1F8010F4u, value, mask, before, istat_before);
}

bool channel_in_flight(int ch) {
    if (g_dma.delayed_complete[ch].pending) return true;
    for (int row = 0; row < DSM_ROWS; ++row)
        if (dsm_channel(row) == ch && g_dsm.dsm[row].running) return true;
    switch (ch) {
    case 0:
    case 1: return g_dma.mdec_async[ch].active != 0;
    case 2: return g_dma.gpu_block.active || g_dma.gpu_linked_list.active;
    case 3: return g_dma.cdrom_async.active != 0;
    default: return false;
    }
}

// A channel started while its enable was off waits with CHCR bit 24 set; the console starts it
// as soon as the enable comes on. Channels already moving just resume through dma_advance.
void write_dpcr(uint32_t value, uint32_t mask) {
    uint32_t before = g_dma.dpcr;
    g_dma.dpcr = masked(g_dma.dpcr, value, mask);
    uint32_t rising = g_dma.dpcr & ~before & 0x08888888u;
    for (int ch = 0; ch < 7; ++ch)
        if ((rising & (8u << (4 * ch))) && (g_dma.channels[ch].chcr & 0x01000000u) && !channel_in_flight(ch))
            try_execute(ch);
}

bool gpu_space() { return g_dma_ops.gpu_queue_has_space() != 0; }
// Cycles until the GPU FIFO frees a slot; an unset entry (no timed FIFO model) never does.
uint32_t gpu_queue_event() {
    return g_dma_ops.gpu_queue_cycles_to_event ? g_dma_ops.gpu_queue_cycles_to_event() : 0xFFFFFFFFu;
}

// Stop of a linked list whose walker is sending words: let the clock run until the node's words
// are out, so the GPU never sees half a packet.
void stop_waiting_walk(uint32_t value, uint32_t mask) {
    DmaChannelRegs& c = g_dma.channels[2];
    uint32_t node = g_dma.gpu_linked_list.cur_addr;
    for (uint32_t guard = 0; guard < 0x100000u; ++guard) {
        if (!g_dma.gpu_linked_list.active || g_dma.gpu_linked_list.state != 3 || g_dma.gpu_linked_list.cur_addr != node) break;
        uint32_t step;
        if (gpu_space()) {
            step = 1;
        } else {
            step = gpu_queue_event();
            if (step == 0xFFFFFFFFu) {
                c.chcr = masked(c.chcr, value, mask);
                c.madr = g_dma.gpu_linked_list.cur_addr;
                g_cycles_scratch.psx_next_service_cycle = 0;
                return;
            }
            if (step == 0) step = 1;
        }
        psx_cycles_settle();
        g_cycles.psx_cycle_count += step;
        psx_devices_service_to_now();
    }
    if (g_dma.gpu_linked_list.active && g_dma.gpu_linked_list.state == 1) c.madr = g_dma.gpu_linked_list.cur_addr;
    c.chcr = masked(c.chcr, value, mask);
    dma_cancel_ll_walk();
}

void write_chcr(int ch, uint32_t value, uint32_t mask) {
    DmaChannelRegs& c = g_dma.channels[ch];
    bool covers24 = (mask & 0x01000000u) != 0;
    if (ch == 2 && g_dma.gpu_linked_list.active) {
        if ((c.chcr & 0x01000000u) && (g_dma.dpcr & 0x800u) && covers24) {
            if (value & 0x01000000u) {
                c.chcr = masked(c.chcr, value, mask);
                try_execute(2);
            } else if (g_dma.gpu_linked_list.state == 3) {
                stop_waiting_walk(value, mask);
            } else {
                c.chcr = masked(c.chcr, value, mask);
                dma_cancel_ll_walk();
            }
            return;
        }
        if (!(c.chcr & 0x01000000u)) {
            if ((mask & value & 0x01000000u) != 0) {
                uint32_t n = masked(c.chcr, value, mask);
                bool resume = ((n >> 9) & 3u) == 2u && c.madr == g_dma.gpu_linked_list.cur_addr;
                if (!resume) cancel_async_transfer(2);
                c.chcr = n;
                try_execute(2);
            } else {
                c.chcr = masked(c.chcr, value, mask);
            }
            return;
        }
    }
    c.chcr = masked(c.chcr, value, mask);
    if (ch == 6) c.chcr = dma_otc_chcr(c.chcr);
    if (!covers24) return;
    if (c.chcr & 0x01000000u) try_execute(ch);
    else cancel_async_transfer(ch);
}

// Reference mode: CHCR keeps only the bits the reference core models, and a channel its machine
// serves is started, continued or stopped there; the rest falls through to the native handling.
void write_chcr_reference(int ch, uint32_t value, uint32_t mask) {
    DmaChannelRegs& c = g_dma.channels[ch];
    uint32_t n = masked(c.chcr, value, mask);
    n = ch == 6 ? dma_otc_chcr(n) : (n & 0x71770703u);
    const bool was_started = (c.chcr & 0x01000000u) != 0, starts = (n & 0x01000000u) != 0;
    if (dsm_channel_running(ch)) {
        c.chcr = n;
        if (!starts) dsm_stop_channel(ch);
        return;
    }
    if (ch == 5) {
        c.chcr = n;
        return;
    }
    if (!was_started && starts && (dsm_kick_machine(ch) >= 0 || ch == 6)) {
        c.chcr = n;
        try_execute(ch);
        return;
    }
    if (ch == 6) {
        c.chcr = n;
        if (was_started && !starts) memset(&g_dma.delayed_complete[6], 0, sizeof g_dma.delayed_complete[6]);
        return;
    }
    write_chcr(ch, n, mask);
}

// Cycles until the paced MDEC channel's credit covers its next run.
uint32_t mdec_wait(int ch, const DmaTransfer& t) {
    uint32_t cost = ch == 0 ? 1u : 14u;
    uint64_t need = (uint64_t)umin(t.left, 32u) * cost;
    return t.credit >= need ? 1u : (uint32_t)(need - t.credit);
}

bool mdec_running(int ch) {
    const DmaTransfer& t = g_dma.mdec_async[ch];
    return t.active && t.left && (g_dma.channels[ch].chcr & 0x01000000u) && (g_dma.dpcr & (8u << (4 * ch)));
}

bool ll_running() {
    return g_dma.gpu_linked_list.active && (g_dma.channels[2].chcr & 0x01000000u) && (g_dma.dpcr & 0x800u);
}

// Cycles to the drive's next word and to its last one (the credit holds what is paid towards them).
uint32_t cdrom_cycles_to_word() {
    const uint32_t cost = dma_cdrom_word_cycles();
    return g_dma.cdrom_async.credit < cost ? cost - g_dma.cdrom_async.credit : 1u;
}
uint32_t cdrom_cycles_to_end() {
    const uint64_t rest = (uint64_t)g_dma.cdrom_async.left * dma_cdrom_word_cycles();
    if (rest <= g_dma.cdrom_async.credit) return 0;
    return rest - g_dma.cdrom_async.credit > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)(rest - g_dma.cdrom_async.credit);
}

// In a gap between blocks or DMA windows (the credit) nothing moves until it is out.
uint32_t gpu_block_event() {
    if (g_dma.gpu_block.credit && (g_dma.channels[2].chcr & 0x01000000u)) return g_dma.gpu_block.credit;
    return gpu_space() ? 1u : gpu_queue_event();
}

uint32_t walker_event() {
    if (g_dma.gpu_linked_list.state == 3 && !gpu_space()) return gpu_queue_event();
    return dma_gpu_ll_cycles_to_event(&g_dma.gpu_linked_list);
}

// Candidates shared by the two interrupt predictions; `need` is the DICR enable pattern a
// candidate must have (0 = any).
uint32_t irq_candidates(bool deliverable) {
    auto ok = [&](uint32_t need) { return !deliverable || (g_dma.dicr & need) == need; };
    uint32_t best = 0xFFFFFFFFu;
    if (g_dma.gpu_block.active && (g_dma.dpcr & 0x800u) && ok(0x840000u)) best = umin(best, gpu_block_event());
    for (int ch = 0; ch < 2; ++ch) {
        const DmaTransfer& t = g_dma.mdec_async[ch];
        if (t.active && ok(ch == 0 ? 0x810000u : 0x820000u))
            best = umin(best, t.left > t.credit ? t.left - t.credit : 0u);
    }
    if (g_dma.cdrom_async.active && ok(0x880000u))
        best = umin(best, cdrom_cycles_to_end());
    if (g_dma.gpu_linked_list.active && ok(0x840000u)) best = umin(best, dma_gpu_ll_cycles_to_event(&g_dma.gpu_linked_list));
    for (int ch = 0; ch < 7; ++ch)
        if (g_dma.delayed_complete[ch].pending && ok(0x800000u | (0x10000u << ch)))
            best = umin(best, g_dma.delayed_complete[ch].cycles);
    // A reference row can only end at an edge of its grid.
    for (int row = 0; row < DSM_ROWS; ++row) {
        const int ch = dsm_channel(row);
        if (g_dsm.dsm[row].running && (g_dma.dicr & (0x800000u | (0x10000u << ch))) == (0x800000u | (0x10000u << ch)))
            best = umin(best, dsm_cycles_to_event(g_cycles.psx_cycle_count));
    }
    return best;
}

} // namespace

DmaDeviceOps g_dma_ops = k_least_ops;

DmaHooks g_dma_hooks = {};
void dma_set_hooks(const DmaHooks* hooks) { g_dma_hooks = hooks ? *hooks : DmaHooks{}; }
const DmaHooks* dma_hooks(void) { return &g_dma_hooks; }

void dma_register_device_ops(const DmaDeviceOps* ops) {
    s_registered_ops = ops ? *ops : k_least_ops;
    g_dma_ops = s_registered_ops;
}
void dma_set_device_ops(const DmaDeviceOps* ops) { g_dma_ops = ops ? *ops : s_registered_ops; }

DmaReferenceModels g_dma_reference_models = {0, 0, 0, 0, 0, 0};

const DmaState* dma_state(void) { return &g_dma; }
int dma_exec_depth(void) { return g_dma_scratch.g_dma_exec_depth; }
void dma_set_exec_depth(int depth) { g_dma_scratch.g_dma_exec_depth = depth; }
int dma_current_channel(void) { return g_dma_scratch.g_dma_exec_depth ? g_dma_scratch.g_dma_cur_ch : -1; }
DmaReferenceModels dma_reference_models(void) { return g_dma_reference_models; }
void dma_set_reference_models(const DmaReferenceModels* models) { g_dma_reference_models = *models; }

static const PsxStateRecord (&dma_own_records())[8] {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("dma", g_dma, PSX_STATE_GUEST),
        PSX_STATE_RECORD("dma.source_machine", g_dsm, PSX_STATE_GUEST),
        PSX_STATE_RECORD("dma.scratch", g_dma_scratch, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("dma.reference_models", g_dma_reference_models, PSX_STATE_CACHE),
        PSX_STATE_RECORD("dma.ops", g_dma_ops, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("dma.registered_ops", s_registered_ops, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("dma.hooks", g_dma_hooks, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("dma.diag", g_dma_diag, PSX_STATE_DIAGNOSTIC),
    };
    return kRecords;
}

const PsxStateRecord* dma_state_records(size_t* count) {
    static const std::vector<PsxStateRecord> all = psx_records_join(dma_own_records(), dma_diag_ring_records);
    *count = all.size();
    return all.data();
}

static int switch_on(const char* v) { return v && v[0]; }

const char* dma_reference_models_check(const char* gpu, const char* cd, const char* otc, const char* route,
                                       DmaReferenceModels* out) {
    DmaReferenceModels m = {0, 0, 0, 0, 0, 0};
    const int routed = route != NULL;
    const char* error = NULL;
    if (switch_on(gpu)) {
        m.gpu_upload = m.spu = 1;
        const int bounded = !strcmp(gpu, "quartzline-2.2.2-bounded-linked-list") ||
                            !strcmp(gpu, "quartzline-2.2.2-bounded-quad");
        m.gpu_ll = bounded;
        m.gpu_value = !strcmp(gpu, "quartzline-2.2.2-vram-upload")          ? 1
                      : !strcmp(gpu, "quartzline-2.2.2-bounded-linked-list") ? 2
                      : !strcmp(gpu, "quartzline-2.2.2-bounded-quad")        ? 3
                                                                              : 0;
        if (!(bounded || !strcmp(gpu, "quartzline-2.2.2-vram-upload")) || !routed)
            error = "invalid source GPU model or missing route";
    }
    if (switch_on(cd)) {
        m.cd = 1;
        if (!error && (strcmp(cd, "quartzline-2.2.2") != 0 || !routed)) error = "invalid source CD model or missing route";
    }
    if (switch_on(otc)) {
        m.otc = 1;
        if (!error && (strcmp(otc, "quartzline-2.2.2-otc") != 0 || !routed))
            error = "invalid source OTC model or missing route";
    }
    if (out) *out = m;
    return error;
}

void dma_init(void) {
    const char* bad = dma_reference_models_check(getenv("PSX_GPU_DMA_MODEL"), getenv("PSX_CD_DMA_MODEL"),
                                                 getenv("PSX_INPUT_ROUTE_DMA_MODEL"), getenv("PSX_INPUT_ROUTE_FILE"),
                                                 &g_dma_reference_models);
    if (bad) {
        fprintf(stderr, "[dma-model] %s\n", bad);
        fflush(stderr);
        exit(2);
    }
    psx_clock_note_changed(PSX_CLOCK_SOURCE_DMA);
    dma_gpu_ll_cancel(&g_dma.gpu_linked_list);
    psx_record_reset(g_dma);
    g_dma.dpcr = dma_src_active() ? 0u : 0x07654321u;
    psx_record_reset(g_dma_scratch);
    memory_store_mode_note(PSX_STORE_MODE_DMA, 0);
    g_dma_scratch.g_dma_cur_ch = -1;
    dsm_reset(g_cycles.psx_cycle_count);
    dma_diag_reset();
}

uint32_t dma_read(uint32_t address) {
    if (address == 0x1F8010F0u) return g_dma.dpcr;
    if (address == 0x1F8010F4u) return dma_dicr_read_value(g_dma.dicr);
    if (address >= 0x1F801080u && address < 0x1F8010F0u) {
        int ch = (int)((address - 0x1F801080u) >> 4);
        switch (address & 0xFu) {
        case 0x0: return g_dma.channels[ch].madr;
        case 0x4: return g_dma.channels[ch].bcr;
        case 0x8:
            if (ch == 2) {
                ++g_dma_diag.gpu_ot_stats.chcr_polls;
                if (g_dma.gpu_linked_list.active) {
                    ++g_dma_diag.gpu_ot_stats.polls_during_walks;
                    ++g_dma_diag.gpu_ot_polls_this_walk;
                }
            }
            return g_dma.channels[ch].chcr;
        case 0xC: return dma_src_active() ? g_dma.channels[ch].chcr : 0;
        default: break;
        }
    }
    ++g_io_counts.g_io_openbus_reads;
    return 0;
}

void dma_write_masked(uint32_t address, uint32_t value, uint32_t mask) {
    psx_clock_note_changed(PSX_CLOCK_SOURCE_DMA);
    if (dma_src_active() && !g_dma_scratch.dsm_write_serviced) {
        // The machine must stand at the write's cycle, or a row would earn credit for time that
        // passed under the new register values.
        g_dma_scratch.dsm_write_serviced = 1;
        if (source_gpu_runtime_active() && g_dma_ops.source_gpu_dma_write)
            g_dma_ops.source_gpu_dma_write();
        else
            dsm_bring_to(g_cycles.psx_cycle_count);
        write_register(address, value, mask);
        dsm_eval_halt_stall();
        g_dma_scratch.dsm_write_serviced = 0;
        return;
    }
    write_register(address, value, mask);
}

namespace {

void write_register(uint32_t address, uint32_t value, uint32_t mask) {
    const bool reference = dma_src_active() != 0;
    if (address == 0x1F8010F0u) {
        write_dpcr(value, mask);
        return;
    }
    if (address == 0x1F8010F4u) {
        write_dicr(value, mask);
        return;
    }
    if (address >= 0x1F801080u && address < 0x1F8010F0u) {
        int ch = (int)((address - 0x1F801080u) >> 4);
        DmaChannelRegs& c = g_dma.channels[ch];
        switch (address & 0xFu) {
        case 0x0: c.madr = masked(c.madr, value, mask) & 0x00FFFFFFu; return;  // 24 address lines
        case 0x4: c.bcr = masked(c.bcr, value, mask); return;
        case 0x8:
        case 0xC:
            if (reference) write_chcr_reference(ch, value, mask);
            else if ((address & 0xFu) == 0x8) write_chcr(ch, value, mask);
            return;
        default: break;
        }
    }
    ++g_io_counts.g_io_openbus_writes;
}

}  // namespace

void dma_write(uint32_t address, uint32_t value) { dma_write_masked(address, value, 0xFFFFFFFFu); }

uint32_t dma_get_dpcr(void) { return g_dma.dpcr; }
uint32_t dma_get_dicr(void) { return dma_dicr_read_value(g_dma.dicr); }

int dma_channels_busy_mask(void) {
    int m = 0;
    for (int ch = 0; ch < 7; ++ch)
        if (g_dma.channels[ch].chcr & 0x01000000u) m |= 1 << ch;
    return m;
}

int dma_cdrom_transfer_active(void) {
    return g_dma.cdrom_async.active && (g_dma.channels[3].chcr & 0x01000001u) == 0x01000000u && (g_dma.dpcr & 0x8000u);
}

int dma_gpu_linked_list_active(void) { return g_dma.gpu_linked_list.active ? 1 : 0; }
int dma_src_active(void) { return dma_src_active_inline(); }

namespace {
// Channels whose transfer ended since the clock last asked: not guest state, since a state load
// and a reset make the clock take every deadline afresh.
uint32_t s_channels_ended = 0;

bool in_flight(int ch) {
    if ((g_dma.channels[ch].chcr & 0x01000000u) || g_dma.delayed_complete[ch].pending) return true;
    switch (ch) {
    case 0: case 1: return g_dma.mdec_async[ch].active != 0;
    case 2: return g_dma.gpu_block.active || g_dma.gpu_linked_list.active;
    case 3: return g_dma.cdrom_async.active != 0;
    default: return false;
    }
}
}  // namespace

uint32_t dma_channels_reached(uint32_t channels) {
    uint32_t m = s_channels_ended;
    s_channels_ended = 0;
    for (uint32_t b = channels & ~m & 0x7Fu; b; b &= b - 1)
        if (in_flight(__builtin_ctz(b))) m |= b & (0u - b);
    return m & channels;
}

void dma_channel_ended(int ch) { s_channels_ended |= 1u << ch; }

void complete_transfer(int ch) {
    PSX_ASSERT(ch >= 0 && ch < 7, "DMA completion of channel %d", ch);
    dma_channel_ended(ch);
    DmaChannelRegs& c = g_dma.channels[ch];
    uint32_t before = g_dma.dicr;
    uint32_t istat_before = g_interrupts.i_stat;
    c.chcr &= 0xEEFFFFFFu;
    const bool flagged = dma_src_active() ? (g_dma.dicr & (0x10000u << ch)) != 0
                                          : (g_dma.dicr & (0x10000u << ch)) && (g_dma.dicr & 0x800000u);
    if (flagged) {
        g_dma.dicr |= 0x1000000u << ch;
        raise_on_edge(before, (g_dma.dicr >> 24) & 0x7Fu);
    }
    dma_trace_record('C', ch, 0, 0, 0, 0, before, istat_before);
    event_ring_record_aux(6, (uint32_t)ch, c.chcr);
    event_ring_record_aux(10, (uint32_t)ch + 1u, 0);
}

uint32_t dma_cycles_to_internal_event(void) {
    uint32_t best = 0xFFFFFFFFu;
    if (g_dma.gpu_block.active && (g_dma.dpcr & 0x800u)) best = umin(best, gpu_block_event());
    for (int ch = 0; ch < 2 && (g_dma.mdec_async[0].active | g_dma.mdec_async[1].active); ++ch) {
        if (!mdec_running(ch)) continue;
        bool to_ram = (g_dma.channels[ch].chcr & 1u) == 0;
        bool wrong = ch == 0 ? to_ram : !to_ram;
        if (wrong) {
            best = umin(best, 1u);
            continue;
        }
        bool ready = ch == 0 ? g_dma_ops.mdec_dma_write_ready() : g_dma_ops.mdec_dma_read_ready();
        if (ready) best = umin(best, mdec_wait(ch, g_dma.mdec_async[ch]));
    }
    if (g_dma.cdrom_async.active && g_dma.cdrom_async.left && (g_dma.channels[3].chcr & 0x01000000u) && (g_dma.dpcr & 0x8000u)) {
        if (g_dma.channels[3].chcr & 1u) best = umin(best, 1u);
        else if (g_dma_ops.cdrom_dma_ready()) best = umin(best, cdrom_cycles_to_word());
    }
    if (ll_running()) best = umin(best, walker_event());
    if (g_dsm.dsm_running_rows) best = umin(best, dsm_cycles_to_event(g_cycles.psx_cycle_count));
    if (dma_delayed_any())
        for (int ch = 0; ch < 7; ++ch)
            if (g_dma.delayed_complete[ch].pending) best = umin(best, g_dma.delayed_complete[ch].cycles);
    // A sound-unit transfer gives the bus to the CPU after each block and takes it back at the next.
    if (g_dma.delayed_complete[4].pending) {
        const uint32_t change = dma_spu_cycles_to_bus_change();
        if (change) best = umin(best, change);
    }
    return best;
}

uint32_t dma_cycles_to_irq(uint32_t i_mask_value) {
    if (!(i_mask_value & 8u)) return 0xFFFFFFFFu;
    return irq_candidates(false);
}

uint32_t dma_cycles_to_deliverable_irq(uint32_t i_mask_value) {
    if (!(i_mask_value & 8u)) return 0xFFFFFFFFu;
    return irq_candidates(true);
}

// Only the guest programs a transfer, so an impossible one is the guest's crash.
void dma_fatal(const char* message) { psx_guest_crash_stop(message); }

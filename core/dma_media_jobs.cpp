// DMA transfer machine: starting a channel, moving its words, and the delayed completions that
// give transfers done at once (OTC, PIO, SPU, GPU to RAM) their guest-visible duration. Paced
// transfers (MDEC, GPU block, CD-ROM, the linked list) keep a credit of cycles and move words in
// runs from dma_advance, which the guest clock's catch-up calls.
#include "core/dma.h"

#include "core/dma_internal.h"
#include "core/bus_timing_internal.h"
#include "core/dma_gpu_ll_walk.h"
#include "core/interrupts.h"
#include "core/trace_hooks.h"
#include "core/memory_arenas.h"
#include "core/dirty_ram.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/memory_hooks.h"
#include "core/psx_clock_due.h"
#include "core/psx_clock_queue.h"
#include "platform/host_time.h"

#include <stdio.h>
#include <string.h>

namespace {

constexpr uint32_t kHoldNodeLimit = 0x7FFFFu;

uint32_t ram_addr(uint32_t a) { return a & g_ram_geometry.g_psx_ram_mask & 0x7FFFFCu; }
uint32_t ram_step(uint32_t a, uint32_t chcr) { return ram_addr((chcr & 2u) ? a - 4u : a + 4u); }

// A transfer begins member by member: assigning a whole new record may leave its padding bytes
// undefined, and the record is compared byte for byte (save-state coverage, resets).
void transfer_begin(DmaTransfer& t, uint8_t started, uint32_t words, uint32_t spare) {
    t.active = 1;
    t.started = started;
    t.total = t.left = words;
    t.credit = 0;
    t.spare = spare;
}
uint32_t ram_read(uint32_t a) {
    uint32_t v;
    memcpy(&v, memory_get_ram_ptr() + ram_addr(a), 4);
    return v;
}
void ram_write(uint32_t a, uint32_t v) {
    memory_invalidate_shadow_words(ram_addr(a), 4);
    dirty_ram_note_ram_written(ram_addr(a), 4);
    memcpy(memory_get_ram_ptr() + ram_addr(a), &v, 4);
}

bool in_high_ram(uint32_t a) { return a >= 0x1C0000u && a <= 0x1FFFFFu; }

void schedule_completion(int ch, uint32_t words, uint64_t cycles) {
    if (g_cycles_scratch.g_psx_render_pass_active || cycles == 0) {
        complete_transfer(ch);
        return;
    }
    g_dma.delayed_complete[ch].pending = 1;
    g_dma.delayed_complete[ch].words = words;
    g_dma.delayed_complete[ch].cycles = cycles > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)cycles;
    event_ring_record_aux(8, (uint32_t)ch, words);
}

void capture_before(uint32_t addr, uint32_t length) {
    if (g_dma_hooks.capture_before_write) g_dma_hooks.capture_before_write(addr, length);
}
void capture_written(uint32_t addr, const uint8_t* data, uint32_t length) {
    if (g_dma_hooks.capture_written) g_dma_hooks.capture_written(addr, data, length);
}

void record_walk_end() {
    DmaGpuOtStats& s = g_dma_diag.gpu_ot_stats;
    s.last_nodes = g_dma.gpu_linked_list.nodes_read;
    s.last_steps = g_dma.gpu_linked_list.steps;
    s.last_cycles = psx_get_cycle_count() - g_dma_diag.gpu_ot_start_cycle;
    if (s.last_nodes > s.max_nodes) s.max_nodes = s.last_nodes;
    if (s.last_steps > s.max_steps) s.max_steps = s.last_steps;
    if (s.last_cycles > s.max_cycles) s.max_cycles = s.last_cycles;
}

// At the ends of a walk's stretches (a hold, a run to the end, its completion) rather than at each
// step: a step is one GP0 word.
void assert_walk_sound() {
    const DmaGpuLinkedList& ll = g_dma.gpu_linked_list;
    PSX_ASSERT(dma_walk_sound(&ll),
               "linked-list walk with active %u, state %u, words %u of %u, wait %u, node limit 0x%X", ll.active,
               ll.state, ll.words_done, ll.word_count, ll.wait, ll.node_limit);
}

void walk_complete(int faulted) {
    assert_walk_sound();
    ++g_dma_diag.gpu_ot_stats.walks_completed;
    record_walk_end();
    gpu_timeline_note(5, g_dma.gpu_linked_list.nodes_read, g_dma.gpu_linked_list.steps);
    g_dma.channels[2].madr = faulted ? g_dma.gpu_linked_list.cur_addr : 0x00FFFFFFu;
    if (g_dma_hooks.linked_list_end) g_dma_hooks.linked_list_end();
    complete_transfer(2);
}

// The walker's bus: guest memory through the mod arena's address map, the GPU's GP0 port, and
// the hooks that watch a walk.
struct GpuWalkBus {
    uint32_t resolve(uint32_t a) { return psx_mod_gpu_dma_resolve_address(a); }
    uint32_t read_word(uint32_t a) { return psx_read_word(a); }
    void observe_header(uint32_t a, uint32_t h) {
        if (g_dma_hooks.linked_list_header) g_dma_hooks.linked_list_header(a, h);
    }
    int begin_node(uint32_t a, uint32_t n) {
        if (g_dma_hooks.linked_list_node) g_dma_hooks.linked_list_node(a, n);
        if (g_dma_ops.gpu_note_linked_list_node) g_dma_ops.gpu_note_linked_list_node(a, n);
        return 1;
    }
    void emit_word(uint32_t a, uint32_t w) {
        g_dma_ops.gpu_set_gp0_source(a);
        g_dma_ops.gpu_write_gp0(w);
    }
    void complete(int faulted) { walk_complete(faulted); }
};

void walk_advance(uint32_t cycles) {
    GpuWalkBus bus;
    dma_gpu_ll_walk::advance(&g_dma.gpu_linked_list, cycles, bus);
}

uint32_t trace_words(int ch) {
    const DmaChannelRegs& c = g_dma.channels[ch];
    uint32_t size = c.bcr & 0xFFFFu;
    uint64_t w = size ? size : 0x10000u;
    if (((c.chcr >> 9) & 3u) == 1u) w *= (c.bcr >> 16) ? (c.bcr >> 16) : 1u;
    if (ch == 3 && size == 0) w = (uint32_t)g_dma_ops.cdrom_dma_sector_word_count();
    return w > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)w;
}

// Nothing but the walker moves in the DMA's step, and its step is the native one: no other
// transfer or delayed completion in flight, no reference model. dma_advance's event is then the
// walker's next step alone, which the hold takes.
bool walk_steps_alone() {
    return !(g_dma.mdec_async[0].active | g_dma.mdec_async[1].active | g_dma.gpu_block.active | g_dma.cdrom_async.active) &&
           !dma_delayed_any() && !dsm_engaged() && !g_reference_gpu.g_reference_gpu_active;
}

void advance_linked_list(uint32_t cycles);

// dma_advance where walk_steps_alone holds: the walk is all that moves.
void walk_step_alone(uint32_t cycles) {
    if (g_dma.gpu_linked_list.active && (g_dma.channels[2].chcr & 0x01000000u) && (g_dma.dpcr & 0x800u)) advance_linked_list(cycles);
}

// walk_step_alone for one cycle: a walk's wait is at most one cycle, so advance_linked_list(1)
// takes one step (and the begin step of its cycle) where the walk may move.
void walk_cycle_alone(uint32_t) {
    const DmaGpuLinkedList& ll = g_dma.gpu_linked_list;
    if (ll.active && (g_dma.channels[2].chcr & 0x01000000u) && (g_dma.dpcr & 0x800u) &&
        (ll.state != 3 || g_dma_ops.gpu_queue_has_space())) {
        GpuWalkBus bus;
        dma_gpu_ll_walk::advance(&g_dma.gpu_linked_list, 1u, bus);
    }
}

// The CPU waits while a native linked list runs: real hardware stalls the bus, and games poll
// CHCR in a tight loop that would otherwise spin for the whole list.
void gpu_hold() {
    uint64_t t0 = psx_host_mono_ns() / 1000u;
    uint64_t start = psx_get_cycle_count();
    uint32_t steps0 = g_dma.gpu_linked_list.steps, iterations = 0;
    // A run of steps the clock lets the walker take alone (psx_clock_queue.h), open while
    // alone_end is not 0: the steps before it need no catch-up of their own.
    uint64_t alone_end = 0;
    const uint32_t reach = psx_clock::gpu_channel_reach();
    while ((g_dma.channels[2].chcr & 0x01000000u) && (g_dma.dpcr & 0x800u) && g_dma.gpu_linked_list.active &&
           g_dma.gpu_linked_list.nodes_read <= kHoldNodeLimit) {
        if (g_dma.gpu_linked_list.state == 3 && !g_dma_ops.gpu_queue_has_space()) break;
        uint32_t before = g_dma.gpu_linked_list.steps;
        // An active walk's next step is one cycle away (its wait is 0 or 1).
        PSX_EXPENSIVE_ASSERT(dma_gpu_ll_cycles_to_event(&g_dma.gpu_linked_list) == 1, "walk wait %u",
                             g_dma.gpu_linked_list.wait);
        // Inside a run nothing is pending between the steps (a charge in a step only adds) and
        // nothing the run's opening read can change: its later steps go straight on.
        if (alone_end != 0 && g_cycles.psx_cycle_count + 1 < alone_end) {
            if (!psx_clock::dma_alone_step(1, reach, &alone_end, walk_cycle_alone)) {
                psx_clock::dma_alone_end();
                alone_end = 0;
            }
            ++iterations;
            if (!g_dma.gpu_linked_list.active || g_dma.gpu_linked_list.steps == before) break;
            continue;
        }
        const uint32_t n = dma_gpu_ll_cycles_to_event(&g_dma.gpu_linked_list);
        // Nothing is pending between the walker's steps but after the first: the call only then.
        if (g_cycles_scratch.g_psx_cyc_batch != 0 || (g_cycles_scratch.g_psx_cyc_local_acc && *g_cycles_scratch.g_psx_cyc_local_acc != 0))
            psx_cycles_settle();
        // Asked again only once a run has ended: inside one nothing it reads can change. The CPU is
        // held (no register write starts a transfer or switches a model), the run stops before
        // every other source's event (the host's frame among them), and the one transfer that can
        // end in it is the walk, which ends the loop.
        const bool alone = alone_end != 0 || walk_steps_alone();
        bool first = false;
        if (alone && alone_end == 0) first = (alone_end = psx_clock::dma_alone_until()) != 0;
        if (alone && alone_end != 0 && g_cycles.psx_cycle_count + n < alone_end) {
            if (!psx_clock::dma_alone_step(n, first ? psx_clock::registered_devices() : reach, &alone_end,
                                           walk_step_alone)) {
                psx_clock::dma_alone_end();
                alone_end = 0;
            }
        } else {
            if (alone_end != 0) {
                psx_clock::dma_alone_end();
                alone_end = 0;
            }
            g_cycles.psx_cycle_count += n;
            psx_devices_service_due();
        }
        ++iterations;
        if (!g_dma.gpu_linked_list.active || g_dma.gpu_linked_list.steps == before) break;
    }
    if (alone_end != 0) psx_clock::dma_alone_end();
    assert_walk_sound();
    uint64_t us = psx_host_mono_ns() / 1000u - t0;
    uint64_t held = psx_get_cycle_count() - start;
    dma_hold_record(start, held > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)held, g_dma.gpu_linked_list.steps - steps0,
                    iterations, us > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)us, g_dma.channels[2].madr,
                    g_dma.gpu_linked_list.active);
}

// Whether the CPU may wait for a channel here: the store or charge of a running guest, not a
// device's own service, a render pass, frozen guest time or a replay (which moves no devices);
// the reference DMA models keep their own bus rules.
bool cpu_can_wait() {
    return !g_cycles_scratch.psx_in_device_service && !g_cycles_scratch.g_ls_replay_active &&
           !g_cycles_scratch.g_psx_guest_time_frozen && !g_cycles_scratch.g_psx_render_pass_active && !dsm_engaged();
}

// The words of a GPU upload's block (block mode) or DMA window (chopped), between which the
// transfer gives up a gap; 0 for one that runs whole (sync mode 0 not chopped, or 3).
uint32_t gpu_upload_block_words(const DmaChannelRegs& c) {
    const uint32_t sync = (c.chcr >> 9) & 3u;
    if (sync == 0) return (c.chcr & 0x100u) ? 1u << ((c.chcr >> 16) & 7u) : 0u;
    if (sync != 1) return 0;
    return (c.bcr & 0xFFFFu) ? (c.bcr & 0xFFFFu) : 0x10000u;
}

// A GPU upload's words cost 17 cycles in 16: every 16th word of the transfer takes two. Fitted to
// the console's 8192-byte uploads, whose 2,048 words take about 2,180 cycles whole, in blocks and
// chopped alike (2,196 not chopped, with its program's start and polling; ours 2,190).
constexpr uint32_t kGpuWordsPerSlowWord = 16;

// Cycles the words `done` to `done + n` of a GPU upload take.
uint32_t gpu_word_cycles(uint32_t done, uint32_t n) {
    return n + (done + n) / kGpuWordsPerSlowWord - done / kGpuWordsPerSlowWord;
}

// A VRAM read's words cost 2.15 cycles each: the console's bandwidth log reads 60 MiB in 16-word
// blocks in 15,770 HBlanks, 141,000 cycles for each 65,536 words beside its loop.
uint64_t vram_read_cycles(uint32_t words) { return ((uint64_t)words * 43 + 19) / 20; }

// Cycles a block-mode transfer gives up between its blocks: the console's 8192-byte GPU uploads
// take about 2,050 cycles plus 10 a block (22,819 in 1-word blocks, 12,508 in 2, 7,309 in 4).
constexpr uint32_t kBlockGapCycles = 10;

// A sound-unit transfer's words cost 33 cycles in 8: the console moves 0x100 words in 0x420
// cycles, with the CPU waiting.
uint64_t spu_word_cycles(uint64_t words) { return 4u * words + words / 8u; }

// The words of a sound-unit transfer's block, 0 for one that runs whole (not in block mode).
uint32_t spu_block_words(const DmaChannelRegs& c) {
    if (((c.chcr >> 9) & 3u) != 1u) return 0;
    return (c.bcr & 0xFFFFu) ? (c.bcr & 0xFFFFu) : 0x10000u;
}

// A word from the drive holds the bus as a CPU word read of its data register does: four byte
// reads over the drive's 8-bit bus, timed by its delay/size and COM_DELAY words (25 cycles with the
// console's start-up values, where its loads take 25.93).
uint32_t cdrom_word_cycles() {
    const uint32_t c = g_bus_timing.io[2][(0x1F801802u - 0x1F801000u) / 4u];
    return c ? c : 1u;
}

// Whether the drive's channel moves words now: started, to RAM, enabled and the drive has data.
bool cdrom_moving() {
    const DmaTransfer& t = g_dma.cdrom_async;
    return t.active && t.left && (g_dma.channels[3].chcr & 0x01000001u) == 0x01000000u && (g_dma.dpcr & 0x8000u) &&
           g_dma_ops.cdrom_dma_ready();
}

uint64_t spu_transfer_cycles(uint32_t words, uint32_t block) {
    const uint64_t blocks = block ? (words + (uint64_t)block - 1) / block : 1;
    return spu_word_cycles(words) + kBlockGapCycles * (blocks ? blocks - 1 : 0);
}

// Where a running sound-unit transfer stands: the cycles its block still owns the bus (0 in a gap
// between blocks, where the CPU has it) and, in a gap, the cycles to the next block.
struct SpuPhase {
    uint32_t owned, to_block;
};
SpuPhase spu_phase() {
    const DmaDelayedComplete& d = g_dma.delayed_complete[4];
    if (!d.pending) return {0, 0};
    const uint32_t block = spu_block_words(g_dma.channels[4]);
    const uint64_t total = spu_transfer_cycles(d.words, block);
    // One block, or a BCR rewritten while it runs: the rest owns the bus whole.
    if (block == 0 || block >= d.words || d.cycles > total) return {d.cycles, 0};
    const uint64_t elapsed = total - d.cycles, blocks = (d.words + (uint64_t)block - 1) / block;
    const auto start = [&](uint64_t j) { return spu_word_cycles(j * block) + kBlockGapCycles * j; };
    uint64_t j = elapsed * 8u / (33u * (uint64_t)block + 8u * kBlockGapCycles);
    if (j >= blocks) j = blocks - 1;
    while (j + 1 < blocks && start(j + 1) <= elapsed) ++j;
    while (j > 0 && start(j) > elapsed) --j;
    const uint64_t last = (j + 1) * block < d.words ? (j + 1) * block : d.words;
    const uint64_t end = start(j) + spu_word_cycles(last) - spu_word_cycles(j * block);
    if (elapsed < end) return {(uint32_t)(end - elapsed), 0};
    return {0, (uint32_t)(start(j + 1) - elapsed)};
}

// Cycles the bus stays owned at least, 0 when the CPU has it. A GPU upload not chopped owns it to
// its last word; in block mode or chopped, for the rest of its block or DMA window: the gap after
// one is the CPU's (a chopped transfer's CPU window and 6 more; 10 between blocks, the same
// hand-over waiting on the GPU's request); none while the GPU's queue takes no word (the rest then
// moves beside the CPU). A VRAM read and an ordering-table clear moved their words at once and own
// the bus until their time is out; a sound-unit transfer too, but for its blocks only. A transfer
// from the drive owns it while the drive has data for it.
uint32_t bus_owned_cycles() {
    const DmaChannelRegs& c = g_dma.channels[2];
    const DmaTransfer& t = g_dma.gpu_block;
    if (t.active && t.left && (c.chcr & 0x01000000u) && (g_dma.dpcr & 0x800u) && !g_dma.gpu_linked_list.active &&
        g_dma_ops.gpu_queue_has_space()) {
        const uint32_t block = gpu_upload_block_words(c), done = t.total - t.left;
        if (block == 0) return gpu_word_cycles(done, t.left) - t.spare;
        if (t.credit) return 0;
        const uint32_t rest = block - done % block;
        return gpu_word_cycles(done, rest < t.left ? rest : t.left) - t.spare;
    }
    uint32_t n = spu_phase().owned;
    // A word at a time: the drive says only whether it has one.
    if (cdrom_moving()) {
        const uint32_t cost = cdrom_word_cycles(), paid = g_dma.cdrom_async.credit;
        const uint32_t next = paid < cost ? cost - paid : 1u;
        if (next > n) n = next;
    }
    for (int ch : {2, 6})
        if (g_dma.delayed_complete[ch].pending && g_dma.delayed_complete[ch].cycles > n) n = g_dma.delayed_complete[ch].cycles;
    return n;
}

void start_linked_list() {
    DmaChannelRegs& c = g_dma.channels[2];
    if (!g_dma.gpu_linked_list.active) {
        uint32_t a = psx_mod_gpu_dma_resolve_address(c.madr);
        if (g_dma_hooks.linked_list_begin) g_dma_hooks.linked_list_begin();
        if (g_dma_hooks.linked_list_prepass) g_dma_hooks.linked_list_prepass(a);
        dma_gpu_ll_start(&g_dma.gpu_linked_list, a, DMA_LL_NODE_LIMIT);
        ++g_dma_diag.gpu_ot_stats.walks_started;
        gpu_timeline_note(4, a, 0);
        event_ring_record_aux(8, 2, 0);
        g_dma_diag.gpu_ot_polls_this_walk = 0;
        g_dma_diag.gpu_ot_start_cycle = psx_get_cycle_count();
    } else if (c.madr != g_dma.gpu_linked_list.cur_addr) {
        ++g_dma_diag.gpu_ot_stats.restarts_mismatch;
    }
    g_cycles_scratch.psx_next_service_cycle = 0;
    if (g_cycles_scratch.g_psx_render_pass_active) {
        walk_advance(DMA_GPU_LL_RUN_TO_END);
        // The node limit bounds a run to the end, so a chain that loops still ends.
        PSX_ASSERT(!g_dma.gpu_linked_list.active, "linked-list run to the end still active after %u nodes",
                   g_dma.gpu_linked_list.nodes_read);
        return;
    }
    if (!g_cycles_scratch.psx_in_device_service && !g_cycles_scratch.g_ls_replay_active && !g_cycles_scratch.g_psx_guest_time_frozen) gpu_hold();
}

void start_async_cdrom_transfer() {
    if (g_dma.cdrom_async.active) return;
    const DmaChannelRegs& c = g_dma.channels[3];
    uint32_t size = c.bcr & 0xFFFFu;
    uint32_t words = size;
    if (size == 0) words = (uint32_t)g_dma_ops.cdrom_dma_sector_word_count();
    else if (((c.chcr >> 9) & 3u) == 1u) words *= (c.bcr >> 16) ? (c.bcr >> 16) : 1u;
    transfer_begin(g_dma.cdrom_async, 0, words, ram_addr(c.madr));
    dma_cdrom_history_open(g_dma.cdrom_async.spare, words);
    if (words == 0) {
        dma_cdrom_history_close(g_dma.cdrom_async.spare, 1);
        memset(&g_dma.cdrom_async, 0, sizeof g_dma.cdrom_async);
        g_dma.delayed_complete[3].pending = 0;
        complete_transfer(3);
    }
}

void execute_native(int ch) {
    DmaChannelRegs& c = g_dma.channels[ch];
    uint32_t sync = (c.chcr >> 9) & 3u;
    bool from_ram = (c.chcr & 1u) != 0;
    uint32_t words = trace_words(ch);
    switch (ch) {
    case 0:
    case 1: {
        DmaTransfer& t = g_dma.mdec_async[ch];
        if (!t.active) {
            transfer_begin(t, 1, words, 0);
            if (g_dma_ops.mdec_note_transfer) g_dma_ops.mdec_note_transfer(ch, 0, c.madr, 0);
        }
        break;
    }
    case 2:
        if (!from_ram) {
            if (sync == 1) {
                uint32_t n = (c.bcr & 0xFFFFu) * (c.bcr >> 16);
                uint32_t a = ram_addr(c.madr);
                for (uint32_t i = 0; i < n; ++i) {
                    g_dma_scratch.g_dma_cur_madr = a;
                    ram_write(a, g_dma_ops.gpu_read_gpuread());
                    a = ram_step(a, c.chcr);
                }
                c.madr = a;
                schedule_completion(2, n, vram_read_cycles(n));
                dma_bus_hold(0);
            } else {
                complete_transfer(2);
            }
        } else if (sync != 2) {
            transfer_begin(g_dma.gpu_block, 1, words, 0);
            g_cycles_scratch.psx_next_service_cycle = 0;
            dma_bus_hold(0);
        } else {
            start_linked_list();
        }
        break;
    case 3:
        if (from_ram) {
            c.chcr &= 0xEEFFFFFFu;
        } else {
            start_async_cdrom_transfer();
            dma_bus_hold(0);
        }
        break;
    case 4: {
        uint32_t n = sync == 1 ? words : ((c.bcr & 0xFFFFu) ? (c.bcr & 0xFFFFu) : 0x10000u);
        uint32_t a = ram_addr(c.madr);
        for (uint32_t i = 0; i < n; ++i) {
            g_dma_scratch.g_dma_cur_madr = a;
            if (from_ram) g_dma_ops.spu_dma_write(ram_read(a));
            else ram_write(a, g_dma_ops.spu_dma_read());
            a = ram_step(a, c.chcr);
        }
        c.madr = a;
        if (g_dma_ops.spu_note_transfer) g_dma_ops.spu_note_transfer(from_ram ? 1 : 0, n, ram_addr(c.madr));
        schedule_completion(4, n, spu_transfer_cycles(n, spu_block_words(c)));
        dma_bus_hold(0);
        break;
    }
    case 5: {
        uint32_t a = ram_addr(c.madr);
        for (uint32_t i = 0; i < words; ++i) {
            if (from_ram) (void)ram_read(a);
            else ram_write(a, 0);
            a = ram_step(a, c.chcr);
        }
        c.madr = a;
        complete_transfer(5);
        break;
    }
    case 6: {
        uint32_t n = (c.bcr & 0xFFFFu) ? (c.bcr & 0xFFFFu) : 0x10000u;
        uint32_t a = ram_addr(c.madr);
        for (uint32_t i = 0; i < n; ++i) {
            g_dma_scratch.g_dma_cur_madr = a;
            ram_write(a, i + 1 == n ? 0x00FFFFFFu : ((a - 4u) & 0x00FFFFFFu));
            a = ram_addr(a - 4u);
        }
        // One word a cycle, the reference machine's charge (no console log times a clear), with the
        // CPU waiting; where it cannot wait the clear ends at once, before the next instruction all the same.
        if (cpu_can_wait()) {
            schedule_completion(6, n, n);
            dma_bus_hold(0);
        } else {
            complete_transfer(6);
        }
        break;
    }
    default: break;
    }
}

void advance_mdec(int ch, uint32_t cycles) {
    DmaTransfer& t = g_dma.mdec_async[ch];
    DmaChannelRegs& c = g_dma.channels[ch];
    if (!t.active || !(c.chcr & 0x01000000u) || !(g_dma.dpcr & (8u << (4 * ch)))) return;
    bool to_ram = (c.chcr & 1u) == 0;
    auto end = [&](uint32_t addr) {
        if (g_dma_ops.mdec_note_transfer) g_dma_ops.mdec_note_transfer(ch, 1, addr, t.total);
        memset(&t, 0, sizeof t);
        g_dma.delayed_complete[ch].pending = 0;
        complete_transfer(ch);
    };
    if (ch == 0 ? to_ram : !to_ram) {
        end(c.madr);
        return;
    }
    auto ready = [&] { return ch == 0 ? g_dma_ops.mdec_dma_write_ready() : g_dma_ops.mdec_dma_read_ready(); };
    if (!ready()) return;
    uint32_t cost = ch == 0 ? 1u : 14u;
    uint64_t credit = (uint64_t)t.credit + cycles;
    t.credit = credit > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)credit;
    uint32_t afford = t.credit / cost;
    uint32_t want = t.left < 32u ? t.left : 32u;
    if (afford < want) return;
    uint32_t budget = afford < t.left ? afford : t.left;
    uint32_t a = ram_addr(c.madr);
    uint32_t moved = 0;
    if (ch == 1) {
        int saved = g_dma_scratch.g_dma_cur_ch;
        g_dma_scratch.g_dma_cur_ch = 1;
        while (moved < budget && g_dma_ops.mdec_dma_read_ready()) {
            g_dma_scratch.g_dma_cur_madr = a;
            ram_write(a, g_dma_ops.mdec_dma_read_word());
            a = ram_step(a, c.chcr);
            ++moved;
        }
        g_dma_scratch.g_dma_cur_ch = saved;
    } else if (!(c.chcr & 2u)) {
        while (moved < budget && g_dma_ops.mdec_dma_write_ready()) {
            uint32_t run = budget - moved;
            uint32_t to_end = (memory_get_ram_bytes() - a) / 4u;
            if (run > to_end) run = to_end;
            uint32_t took = g_dma_ops.mdec_dma_write_words((const uint32_t*)(memory_get_ram_ptr() + a), run);
            // The run ends at the end of RAM: a decoder taking more would have read past it.
            PSX_ASSERT(took <= run, "MDEC took %u words of a run of %u", took, run);
            if (took == 0) break;
            moved += took;
            a = ram_addr(a + 4u * took);
        }
    } else {
        while (moved < budget && g_dma_ops.mdec_dma_write_ready()) {
            g_dma_ops.mdec_dma_write_word(ram_read(a));
            a = ram_step(a, c.chcr);
            ++moved;
        }
    }
    t.credit -= cost * moved;
    t.left -= moved;
    c.madr = a;
    PSX_ASSERT(dma_transfer_sound(&t), "MDEC channel %d moved %u words: %u of %u left", ch, moved, t.left, t.total);
    if (t.left == 0) end(a);
}

// The gap a chopped sync-mode-0 upload leaves after each DMA window of 2^n words: the CPU window
// of 2^m clocks plus 6, the window no longer than 32 clocks a word of the DMA window. Fitted to
// the console's 8192-byte uploads (62 of its 64 window pairs within 3%; 1 word and 32 clocks
// take 81,926 cycles, 64 and 128 clocks no more).
uint32_t gpu_chop_gap_cycles(uint32_t chcr) {
    const uint32_t words = 1u << ((chcr >> 16) & 7u), clocks = 1u << ((chcr >> 20) & 7u);
    return (clocks < 32u * words ? clocks : 32u * words) + 6u;
}

void advance_gpu_block(uint32_t cycles) {
    DmaChannelRegs& c = g_dma.channels[2];
    if (!g_dma.gpu_block.active || !(g_dma.dpcr & 0x800u) || !(c.chcr & 0x01000000u)) return;
    uint32_t budget = cycles;
    // In block mode and chopped, the transfer's credit holds the gap still owed before the next
    // block or DMA window.
    const uint32_t block = gpu_upload_block_words(c);
    const bool blocks = block != 0, chopped = blocks && ((c.chcr >> 9) & 3u) == 0;
    const uint32_t gap = chopped ? gpu_chop_gap_cycles(c.chcr) : kBlockGapCycles;
    while (budget && g_dma.gpu_block.left) {
        if (g_dma.gpu_block.credit) {
            const uint32_t n = budget < g_dma.gpu_block.credit ? budget : g_dma.gpu_block.credit;
            g_dma.gpu_block.credit -= n;
            budget -= n;
            continue;
        }
        if (!g_dma_ops.gpu_queue_has_space()) break;
        // A slow word the budget cannot pay whole keeps what it got in `spare`.
        const uint32_t cost = gpu_word_cycles(g_dma.gpu_block.total - g_dma.gpu_block.left, 1);
        if (budget + g_dma.gpu_block.spare < cost) {
            g_dma.gpu_block.spare += budget;
            break;
        }
        budget -= cost - g_dma.gpu_block.spare;
        g_dma.gpu_block.spare = 0;
        uint32_t a = c.madr & 0x1FFFFCu;
        uint32_t w = psx_read_word(a);
        g_dma_ops.gpu_set_gp0_source(a);
        g_dma_ops.gpu_write_gp0(w);
        c.madr = ((c.chcr & 2u) ? a - 4u : a + 4u) & 0x1FFFFCu;
        --g_dma.gpu_block.left;
        if (blocks && g_dma.gpu_block.left && (g_dma.gpu_block.total - g_dma.gpu_block.left) % block == 0)
            g_dma.gpu_block.credit = gap;
    }
    PSX_ASSERT(dma_transfer_sound(&g_dma.gpu_block) && dma_gpu_upload_sound(&g_dma.gpu_block),
               "GPU block transfer has %u of %u words left, %u cycles paid ahead", g_dma.gpu_block.left,
               g_dma.gpu_block.total, g_dma.gpu_block.spare);
    if (g_dma.gpu_block.left == 0) {
        memset(&g_dma.gpu_block, 0, sizeof g_dma.gpu_block);
        complete_transfer(2);
    }
}

void advance_linked_list(uint32_t cycles) {
    uint32_t budget = cycles;
    while (budget && g_dma.gpu_linked_list.active &&
           (g_dma.gpu_linked_list.state != 3 || g_dma_ops.gpu_queue_has_space())) {
        uint32_t step = dma_gpu_ll_cycles_to_event(&g_dma.gpu_linked_list);
        if (step > budget) step = budget;
        walk_advance(step);
        budget -= step;
    }
}

void advance_cdrom(uint32_t cycles) {
    DmaChannelRegs& c = g_dma.channels[3];
    if (!g_dma.cdrom_async.active || (c.chcr & 0x01000001u) != 0x01000000u || !(g_dma.dpcr & 0x8000u)) return;
    if (!g_dma_ops.cdrom_dma_ready()) return;
    uint64_t credit = (uint64_t)g_dma.cdrom_async.credit + cycles;
    g_dma.cdrom_async.credit = credit > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)credit;
    PSX_ASSERT(dma_transfer_sound(&g_dma.cdrom_async) &&
                   dma_cdrom_destination_sound(&g_dma.cdrom_async, g_ram_geometry.g_psx_ram_mask),
               "CD-ROM transfer to 0x%X has %u of %u words left", g_dma.cdrom_async.spare, g_dma.cdrom_async.left,
               g_dma.cdrom_async.total);
    if (!g_dma.cdrom_async.started) {
        g_dma.cdrom_async.started = 1;
        uint32_t dest = g_dma.cdrom_async.spare;
        if (!in_high_ram(dest)) {
            uint64_t len = 4ull * g_dma.cdrom_async.left;
            uint32_t room = memory_get_ram_bytes() - dest;
            capture_before(dest, len < room ? (uint32_t)len : room);
        }
    }
    uint32_t a = ram_addr(c.madr);
    uint32_t moved = 0;
    // The credit is the cycles paid towards words not yet moved.
    const uint32_t cost = cdrom_word_cycles(), afford = g_dma.cdrom_async.credit / cost;
    int saved = g_dma_scratch.g_dma_cur_ch;
    g_dma_scratch.g_dma_cur_ch = 3;
    dma_exec_enter();
    while (moved < afford && g_dma.cdrom_async.left && g_dma_ops.cdrom_dma_ready()) {
        uint32_t w = g_dma_ops.cdrom_dma_read();
        g_dma_scratch.g_dma_cur_madr = a;
        ram_write(a, w);
        dma_cdrom_history_word(w);
        dirty_ram_mark_executable_range(a, 4);
        a = ram_step(a, c.chcr);
        --g_dma.cdrom_async.left;
        ++moved;
    }
    dma_exec_leave();
    g_dma_scratch.g_dma_cur_ch = saved;
    g_dma.cdrom_async.credit -= moved * cost;
    // A drive out of data stops the clock on the next word: what was paid beyond it is not kept.
    if (g_dma.cdrom_async.credit >= cost) g_dma.cdrom_async.credit = cost - 1;
    c.madr = a;
    if (g_dma.cdrom_async.left == 0) finish_async_cdrom_transfer(a);
}

} // namespace

void try_execute(int ch) {
    if (ch < 0 || ch > 6) return;
    DmaChannelRegs& c = g_dma.channels[ch];
    if (!(c.chcr & 0x01000000u)) return;
    const bool reference = dma_src_active() != 0;
    if (reference && ch == 5) return;
    // A channel DPCR leaves off does not run on the console, whichever path would serve it; the
    // start bit waits for the enable (write_dpcr starts it then).
    if (!(g_dma.dpcr & (8u << (4 * ch)))) return;
    if (dsm_kick_machine(ch) >= 0) {
        // The reference machine keeps the trigger bit: the ordering-table row waits for it.
        g_dma_scratch.s_dma_ch_initiator_pc[ch] = g_memory_scratch.g_debug_last_store_pc;
        g_dma_scratch.g_dma_initiator_pc = g_memory_scratch.g_debug_last_store_pc;
        dma_exec_enter();
        const int taken = dsm_try_start(ch);
        dma_exec_leave();
        if (taken) return;
    }
    dma_native_start(ch);
}

void dma_native_start(int ch) {
    DmaChannelRegs& c = g_dma.channels[ch];
    const bool reference = dma_src_active() != 0;
    // The clear runs in sync mode 0 only, which starts on the trigger alone; without it the start
    // bit just waits.
    if (ch == 6 && !(c.chcr & 0x10000000u)) return;
    if (!(g_dma.dpcr & (8u << (4 * ch)))) return;
    if (!reference) c.chcr &= ~0x10000000u;
    uint32_t words = trace_words(ch);
    dma_trace_record('S', ch, words, 0, 0, 0, dma_get_dicr(), g_interrupts.i_stat);
    event_ring_record_aux(5, (uint32_t)ch, c.chcr);
    event_ring_record_aux(9, (uint32_t)ch + 1u, words);
    if (((c.chcr >> 9) & 3u) == 1u && words > 0x80000u) {
        char msg[160];
        snprintf(msg, sizeof msg, "DMA ch%d insane transfer length 0x%X words (MADR=0x%08X BCR=0x%08X CHCR=0x%08X)", ch,
                 words, c.madr, c.bcr, c.chcr);
        dma_fatal(msg);
    }
    int saved_ch = g_dma_scratch.g_dma_cur_ch;
    g_dma_scratch.g_dma_cur_ch = ch;
    g_dma_scratch.g_dma_cur_bcr = c.bcr;
    g_dma_scratch.g_dma_cur_madr = c.madr;
    g_dma_scratch.s_dma_ch_initiator_pc[ch] = g_memory_scratch.g_debug_last_store_pc;
    g_dma_scratch.g_dma_initiator_pc = g_memory_scratch.g_debug_last_store_pc;
    dma_exec_enter();
    execute_native(ch);
    dma_exec_leave();
    g_dma_scratch.g_dma_cur_ch = saved_ch == ch ? -1 : saved_ch;
}

void dma_advance(uint32_t cycles) {
    if (cycles == 0) return;
    // The reference GPU service model, when it owns GPU timing, serves the machine at its own
    // boundaries.
    if (dsm_engaged() && !source_gpu_runtime_active()) dsm_service_edges(g_cycles.psx_cycle_count);
    // An idle MDEC channel's step returns at once; most steps have none running.
    if (g_dma.mdec_async[0].active) advance_mdec(0, cycles);
    if (g_dma.mdec_async[1].active) advance_mdec(1, cycles);
    bool skip_block = false;
    if (g_dma.gpu_linked_list.active && (g_dma.channels[2].chcr & 0x01000000u)) {
        if (!(g_dma.dpcr & 0x800u)) skip_block = true;
        else advance_linked_list(cycles);
    }
    if (!skip_block) advance_gpu_block(cycles);
    advance_cdrom(cycles);
    if (!dma_delayed_any()) return;
    for (int ch = 0; ch < 7; ++ch) {
        DmaDelayedComplete& d = g_dma.delayed_complete[ch];
        if (!d.pending) continue;
        if (cycles < d.cycles) {
            d.cycles -= cycles;
        } else {
            memset(&d, 0, sizeof d);
            complete_transfer(ch);
        }
    }
}

uint32_t dma_cdrom_word_cycles(void) { return cdrom_word_cycles(); }

uint32_t dma_spu_cycles_to_bus_change(void) {
    const SpuPhase p = spu_phase();
    return p.owned ? p.owned : p.to_block;
}

void dma_bus_hold(int whole) {
    if (g_dma_scratch.bus_holding || !cpu_can_wait()) return;
    g_dma_scratch.bus_holding = 1;
    for (uint32_t guard = 0; guard < 0x100000u; ++guard) {
        const uint32_t n = bus_owned_cycles();
        if (n == 0) break;
        const DmaTransfer before = g_dma.gpu_block;
        const uint32_t d2 = g_dma.delayed_complete[2].cycles, d4 = g_dma.delayed_complete[4].cycles,
                       d6 = g_dma.delayed_complete[6].cycles, cd = g_dma.cdrom_async.left;
        psx_cycles_settle();
        g_cycles.psx_cycle_count += n;
        if (whole) psx_devices_service_to_now();
        else psx_devices_service_due();
        const DmaTransfer& t = g_dma.gpu_block;
        if (t.active == before.active && t.left == before.left && t.credit == before.credit && t.spare == before.spare &&
            g_dma.delayed_complete[2].cycles == d2 && g_dma.delayed_complete[4].cycles == d4 &&
            g_dma.delayed_complete[6].cycles == d6 && g_dma.cdrom_async.left == cd)
            break;
    }
    g_dma_scratch.bus_holding = 0;
}

void dma_cancel_ll_walk(void) {
    if (g_dma.gpu_linked_list.active) {
        dma_ot_stats_cancel();
        if (g_dma_hooks.linked_list_end) g_dma_hooks.linked_list_end();
    }
    dma_gpu_ll_cancel(&g_dma.gpu_linked_list);
}

void cancel_async_transfer(int ch) {
    if (ch < 0 || ch > 6) return;
    dsm_channel_stopped(ch);
    if (ch == 0 || ch == 1) memset(&g_dma.mdec_async[ch], 0, sizeof g_dma.mdec_async[ch]);
    if (ch == 3) {
        if (g_dma.cdrom_async.active) dma_cdrom_history_close(ram_addr(g_dma.channels[3].madr), 0);
        memset(&g_dma.cdrom_async, 0, sizeof g_dma.cdrom_async);
    }
    if (ch == 2) {
        memset(&g_dma.gpu_block, 0, sizeof g_dma.gpu_block);
        dma_cancel_ll_walk();
    }
    memset(&g_dma.delayed_complete[ch], 0, sizeof g_dma.delayed_complete[ch]);
}

void finish_async_cdrom_transfer(uint32_t final_addr) {
    DmaChannelRegs& c = g_dma.channels[3];
    dma_cdrom_history_close(final_addr, 1);
    uint32_t dest = g_dma.cdrom_async.spare;
    uint32_t moved = g_dma.cdrom_async.total - g_dma.cdrom_async.left;
    if (!(c.chcr & 2u) && moved && !in_high_ram(dest)) {
        uint64_t len = 4ull * moved;
        uint32_t room = memory_get_ram_bytes() - dest;
        uint32_t n = len < room ? (uint32_t)len : room;
        int lba = g_dma_ops.cdrom_get_setloc_lba();
        if (lba >= 0) cd_dma_log_append(lba, dest, n);
        capture_written(dest, memory_get_ram_ptr() + dest, n);
    }
    uint32_t before = g_dma.dicr, istat_before = g_interrupts.i_stat;
    c.madr = final_addr;
    c.chcr &= 0xEEFFFFFFu;
    dma_channel_ended(3);
    memset(&g_dma.cdrom_async, 0, sizeof g_dma.cdrom_async);
    memset(&g_dma.delayed_complete[3], 0, sizeof g_dma.delayed_complete[3]);
    if ((g_dma.dicr & 0x80000u) && (g_dma.dicr & 0x800000u)) {
        g_dma.dicr |= 0x8000000u;
        if (!dma_irq_line(before) && dma_irq_line(g_dma.dicr)) psx_irq_raise(3, (int)(((g_dma.dicr >> 24) & 0x7Fu) | 8u));
    }
    dma_trace_record('C', 3, 0, 0, 0, 0, before, istat_before);
    event_ring_record_aux(6, 3, c.chcr);
    event_ring_record_aux(10, 4, 0);
}

int dma_host_cdrom_write(uint32_t addr, const uint8_t* bytes, uint32_t length, int32_t lba) {
    if ((addr & 3u) || (length & 3u)) return 0;
    if (length != 0 && !bytes) return 0;
    uint32_t phys = addr & 0x1FFFFFFFu;
    if (phys & 0x1F800000u) return 0;
    uint32_t off = phys & g_ram_geometry.g_psx_ram_mask;
    if ((uint64_t)off + length > memory_get_ram_bytes()) return 0;
    if (length == 0) return 1;
    int saved = g_dma_scratch.g_dma_cur_ch;
    g_dma_scratch.g_dma_cur_ch = 3;
    dma_exec_enter();
    if (!in_high_ram(off)) capture_before(off, length);
    memory_invalidate_shadow_words(off, length);
    memcpy(memory_get_ram_ptr() + off, bytes, length);
    dirty_ram_note_ram_written(off, length);
    dirty_ram_mark_executable_range(off, length);
    if (!in_high_ram(off)) {
        if (lba >= 0) cd_dma_log_append(lba, off, length);
        capture_written(off, memory_get_ram_ptr() + off, length);
    }
    dma_exec_leave();
    g_dma_scratch.g_dma_cur_ch = saved;
    return 1;
}

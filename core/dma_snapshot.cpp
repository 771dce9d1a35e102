// DMA snapshot and diagnostics: the 271-byte native blob for save states, digests and render-pass
// checkpoints (with the reference machine's tails in reference mode), and the fixed rings (register trace, CD-ROM history, CD DMA log, linked-list and
// hold statistics) the debug server reads through pointers. Each ring takes memory on its first
// entry (a ring never written is null to its reader); each entry carries its sequence so a reader
// can tell a stale slot.
#include "core/dma.h"

#include "core/dma_internal.h"
#include "core/state_contents.h"
#include "core/interrupts.h"
#include "core/guest_context_internal.h"
#include "core/psx_video_timing.h"
#include "core/psx_video_timing_internal.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "platform/lazy_memory.h"

#include <string.h>

// Turns the live controller state in g_dma into a flat byte section and back, and fills diagnostic
// counters and rings as transfers run. A load decodes into a staging Blob, checks it, replaces
// g_dma, then calls the linked-list hooks and restores or resets g_dsm. The recording functions
// pick ring slots from counters in g_dma_diag, so a ring and its counter have to be cleared
// together. CD-ROM history must be called in the order open, word, close, and its entry reaches
// the ring at the close. The debug getters at the end hand out ring pointers, counters or copies
// of live state.
static_assert(sizeof(DmaTraceEntry) == 88, "trace entry layout");
static_assert(sizeof(DmaCdromHistoryEntry) == 224, "CD-ROM history entry layout");
static_assert(sizeof(DmaGpuOtStats) == 288, "ordering-table statistics layout");
static_assert(sizeof(DmaHoldStats) == 64, "hold statistics layout");
static_assert(sizeof(DmaHoldEntry) == 48, "hold entry layout");

DmaDiag g_dma_diag;

namespace {

// Seven channels of 12 bytes (84), two control registers (8), four transfers of 18 (72), the
// linked-list record (44) and seven delayed completions of 9 (63) add up to 271. A field added to
// the writer changes this sum and has to be added to decode in the same position.
constexpr int kNativeBytes = 271;
// Equals the range of the 16-bit head, which is why the append can index with the head unmasked.
constexpr uint32_t kCdLogEntries = 65536u;

// The rings stay outside the records: readers on other threads hold their blocks by pointer.
PsxLazyArray<DmaTraceEntry, DMA_TRACE_ENTRIES> dma_trace;
PsxLazyArray<DmaCdromHistoryEntry, DMA_CDROM_HISTORY_ENTRIES> cdrom_dma_history;
struct CdLogEntry {
    int32_t lba;
    uint32_t addr;
    uint32_t length;
};
PsxLazyArray<CdLogEntry, kCdLogEntries> cd_dma_log;
PsxLazyArray<DmaHoldEntry, DMA_HOLD_ENTRIES> s_hold_ring;

void put_xfer(DmaBlobOut& w, const DmaTransfer& t) {
    w.u8(t.active);
    w.u8(t.started);
    w.u32(t.total);
    w.u32(t.left);
    w.u32(t.credit);
    w.u32(t.spare);
}
// Field by field into the caller's zeroed record: a returned copy would bring its padding along
// from the stack.
void get_xfer(DmaBlobIn& r, DmaTransfer& t) {
    t.active = r.u8();
    t.started = r.u8();
    t.total = r.u32();
    t.left = r.u32();
    t.credit = r.u32();
    t.spare = r.u32();
}
// Writes four bytes and ten words, 44 bytes in all, in the order get_ll reads them. The signed
// rank travels as its 32-bit pattern: -1 is stored as 0xFFFFFFFF and cast back to -1 on the way
// in.
void put_ll(DmaBlobOut& w, const DmaGpuLinkedList& l) {
    w.u8(l.active);
    w.u8(l.state);
    w.u8(l.emit);
    w.u8(l.faulted);
    const uint32_t v[10] = {l.start_addr, l.cur_addr,   l.next_link,  l.word_count, l.words_done,
                            l.wait,       l.nodes_read, l.node_limit, l.steps,      (uint32_t)l.rank};
    for (uint32_t x : v) w.u32(x);
}
DmaGpuLinkedList get_ll(DmaBlobIn& r) {
    DmaGpuLinkedList l;
    l.active = r.u8();
    l.state = r.u8();
    l.emit = r.u8();
    l.faulted = r.u8();
    l.start_addr = r.u32();
    l.cur_addr = r.u32();
    l.next_link = r.u32();
    l.word_count = r.u32();
    l.words_done = r.u32();
    l.wait = r.u32();
    l.nodes_read = r.u32();
    l.node_limit = r.u32();
    l.steps = r.u32();
    l.rank = (int32_t)r.u32();
    return l;
}

// Staging copy of the native section. A load is decoded and judged here, so a refusal leaves g_dma
// untouched.
struct Blob {
    DmaChannelRegs ch[7];
    uint32_t dpcr, dicr;
    DmaTransfer xfer[4]; // MDEC in, MDEC out, CD-ROM, GPU block
    DmaGpuLinkedList ll;
    DmaDelayedComplete delayed[7];
};

// Reads the fields in the exact order dma_snapshot_write emits them. It receives no length, so the
// caller must already have established that the full native section is present.
void decode(const uint8_t* blob, Blob& b) {
    DmaBlobIn r{blob};
    for (auto& c : b.ch) {
        c.madr = r.u32();
        c.bcr = r.u32();
        c.chcr = r.u32();
    }
    b.dpcr = r.u32();
    b.dicr = r.u32();
    for (auto& t : b.xfer) get_xfer(r, t);
    b.ll = get_ll(r);
    for (auto& d : b.delayed) {
        d.pending = r.u8();
        d.words = r.u32();
        d.cycles = r.u32();
    }
}

// The loader restores every field; records a running controller could never hold are refused
// before anything is replaced (the transfer machine asserts the same rules as it runs).
bool blob_sound(const Blob& b) {
    for (const DmaTransfer& t : b.xfer)
        if (!dma_transfer_sound(&t)) return false;
    // The CD-ROM destination is judged against the RAM mask in force now, so the RAM geometry has
    // to be set before a snapshot is validated.
    if (!dma_cdrom_destination_sound(&b.xfer[2], g_ram_geometry.g_psx_ram_mask)) return false;
    if (!dma_gpu_upload_sound(&b.xfer[3])) return false;
    // Bit 31 is masked out of the DICR test, so a blob with that bit set is accepted;
    // dma_snapshot_read drops the bit when it stores the register.
    if (!dma_walk_sound(&b.ll) || (b.dicr & DMA_DICR_NEVER_STORED & 0x7FFFFFFFu)) return false;
    for (const DmaDelayedComplete& d : b.delayed)
        if (d.pending > 1) return false;
    return true;
}

// Reference mode runs its channels on the machine, so the native records it leaves behind are
// held to what the machine could have left in them.
bool reference_records_sound(const Blob& b) {
    // Each rule applies only while the matching model is switched on. With the SPU model on, for
    // instance, a pending delayed completion on channel 4 is refused, while the same blob passes
    // this test with that model off.
    const DmaGpuLinkedList& l = b.ll;
    if (dsm_mdec_model_active() && (b.xfer[0].active || b.xfer[1].active)) return false;
    if (g_dma_reference_models.gpu_ll && l.active) return false;
    if (g_dma_reference_models.spu && b.delayed[4].pending) return false;
    return true;
}

uint32_t frame32() { return (uint32_t)g_video_timing_counts.s_frame_count; }

} // namespace

// The size follows the current mode through the tail length, so a buffer size obtained earlier
// must be asked for again if the mode has changed.
int dma_snapshot_bytes(void) { return kNativeBytes + (int)dsm_tail_bytes(); }

int dma_snapshot_write(uint8_t* buffer, size_t capacity) {
    // Runs before g_dma is read, so the section holds the settled state. It also runs when the
    // buffer is then refused as null or too small.
    psx_clock_settle_lagging();
    if (!buffer || capacity < (size_t)dma_snapshot_bytes()) return 0;
    DmaBlobOut w{buffer};
    for (const auto& c : g_dma.channels) {
        w.u32(c.madr);
        w.u32(c.bcr);
        w.u32(c.chcr);
    }
    w.u32(g_dma.dpcr);
    w.u32(g_dma.dicr);
    put_xfer(w, g_dma.mdec_async[0]);
    put_xfer(w, g_dma.mdec_async[1]);
    put_xfer(w, g_dma.cdrom_async);
    put_xfer(w, g_dma.gpu_block);
    put_ll(w, g_dma.gpu_linked_list);
    for (const auto& d : g_dma.delayed_complete) {
        w.u8(d.pending);
        w.u32(d.words);
        w.u32(d.cycles);
    }
    // The tail starts where the native fields stop, at offset 271. The assertion below checks both
    // the native length and the total, so a field written without updating kNativeBytes is caught
    // there.
    const uint8_t* end = dsm_tail_write(w.p);
    PSX_ASSERT(w.p == buffer + kNativeBytes && end == buffer + dma_snapshot_bytes(),
               "DMA snapshot wrote %td + %td bytes for a section of %d + %u", w.p - buffer, end - w.p, kNativeBytes,
               dsm_tail_bytes());
    return 1;
}

// Checks everything the read would refuse, so that the state loader's validation pass and the
// read agree and a refused load never leaves the controller half replaced.
int dma_snapshot_validate(const uint8_t* blob, size_t length) {
    // The length must match exactly, not just suffice: a blob whose tail length differs from the
    // current mode's is refused. This also makes the unchecked reads in decode stay within the
    // blob.
    if (!blob || length != (size_t)dma_snapshot_bytes()) return 0;
    Blob b{};
    decode(blob, b);
    if (!blob_sound(b)) return 0;
    if (!dma_src_active()) return 1;
    if (!reference_records_sound(b)) return 0;
    // Passing a null output asks only for the verdict on the tail; dma_snapshot_read parses the
    // same bytes again with a real destination. The decoded channel registers go along as input to
    // the parse.
    return dsm_tail_parse(blob + kNativeBytes, (uint32_t)(length - kNativeBytes), b.ch, nullptr);
}

int dma_snapshot_read(const uint8_t* blob, size_t length) {
    if (!dma_snapshot_validate(blob, length)) return 0;
    // Every byte zero, padding included (an empty initialiser list promises only the members):
    // the transfers are copied whole into a record that is compared byte for byte.
    Blob b;
    memset(&b, 0, sizeof b);
    decode(blob, b);
    // Has to be taken before the linked-list record is overwritten below, since it decides whether
    // the old walk's end is announced.
    bool was_walking = g_dma.gpu_linked_list.active != 0;
    memcpy(g_dma.channels, b.ch, sizeof g_dma.channels);
    g_dma.dpcr = b.dpcr;
    // DICR is kept without bit 31: a blob value of 0x80880000 is stored as 0x00880000.
    g_dma.dicr = b.dicr & 0x7FFFFFFFu;
    g_dma.mdec_async[0] = b.xfer[0];
    g_dma.mdec_async[1] = b.xfer[1];
    g_dma.cdrom_async = b.xfer[2];
    g_dma.gpu_block = b.xfer[3];
    g_dma.gpu_linked_list = b.ll;
    memcpy(g_dma.delayed_complete, b.delayed, sizeof g_dma.delayed_complete);
    // The old walk is closed first, then the loaded one is begun, pre-passed from its start
    // address and given back its rank. Each hook is optional. By this point g_dma already holds
    // the loaded state, so a hook that looks at it sees the new walk.
    if (was_walking && g_dma_hooks.linked_list_end) g_dma_hooks.linked_list_end();
    if (g_dma.gpu_linked_list.active) {
        if (g_dma_hooks.linked_list_begin) g_dma_hooks.linked_list_begin();
        if (g_dma_hooks.linked_list_prepass) g_dma_hooks.linked_list_prepass(g_dma.gpu_linked_list.start_addr);
        if (g_dma_hooks.linked_list_restore_rank) g_dma_hooks.linked_list_restore_rank(g_dma.gpu_linked_list.rank);
    }
    // The machine comes back as it was written; a native run's idle machine starts on the grid
    // at the loaded cycle.
    DsmState machine{};
    if (dsm_tail_bytes() && dsm_tail_parse(blob + kNativeBytes, (uint32_t)(length - kNativeBytes), b.ch, &machine))
        g_dsm = machine;
    else
        dsm_reset(g_cycles.psx_cycle_count);
    psx_clock_note_changed(PSX_CLOCK_SOURCE_DMA);
    return 1;
}

void dma_trace_record(uint32_t kind, int ch, uint32_t words, uint32_t reg, uint32_t value, uint32_t mask,
                      uint32_t dicr_before, uint32_t istat_before) {
    // The mask selects the slot, which works as a modulo only while DMA_TRACE_ENTRIES is a power
    // of two. The same sequence value is stored in the entry and then advanced, so slot and seq
    // always agree.
    DmaTraceEntry& e = dma_trace.slot(g_dma_diag.dma_trace_seq & (DMA_TRACE_ENTRIES - 1u));
    e = DmaTraceEntry{};
    e.seq = g_dma_diag.dma_trace_seq++;
    e.cycle = psx_get_cycle_count();
    e.frame = frame32();
    e.kind = kind;
    e.channel = ch;
    e.words = words;
    e.reg_addr = reg;
    e.value = value;
    e.mask = mask;
    // An event outside channels 0 to 6 is still recorded, with its channel register fields left as
    // the fresh entry had them.
    if (ch >= 0 && ch < 7) {
        e.madr = g_dma.channels[ch].madr;
        e.bcr = g_dma.channels[ch].bcr;
        e.chcr = g_dma.channels[ch].chcr;
    }
    e.dpcr = g_dma.dpcr;
    e.dicr_before = dma_dicr_read_value(dicr_before & 0x7FFFFFFFu);
    e.dicr_after = dma_get_dicr();
    e.istat_before = istat_before;
    e.istat_after = g_interrupts.i_stat;
    e.func_addr = g_debug_current_func_addr;
    e.store_pc = g_memory_scratch.g_debug_last_store_pc;
}

// The table is static, so the returned pointer stays valid for the program's life. The count
// pointer is written without a null test and must be supplied.
const PsxStateRecord* dma_diag_ring_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_OBJECT("dma.trace_ring", dma_trace, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_OBJECT("dma.cdrom_history", cdrom_dma_history, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_OBJECT("dma.cd_log", cd_dma_log, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_OBJECT("dma.hold_ring", s_hold_ring, PSX_STATE_DIAGNOSTIC),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

void dma_diag_reset(void) {
    dma_trace.clear();
    cdrom_dma_history.clear();
    cd_dma_log.clear();
    s_hold_ring.clear();
    psx_record_reset(g_dma_diag);
}

// Fills a working entry in g_dma_diag, not a ring slot. The sequence advances only at the close,
// so opening again before closing replaces the unfinished entry under the same number.
void dma_cdrom_history_open(uint32_t dest, uint32_t words) {
    DmaCdromHistoryEntry& e = g_dma_diag.cdrom_dma_active_entry;
    e = DmaCdromHistoryEntry{};
    e.seq = g_dma_diag.cdrom_dma_history_seq;
    e.frame_start = frame32();
    e.dest_start = dest;
    e.planned_words = words;
    e.bcr = g_dma.channels[3].bcr;
    e.chcr = g_dma.channels[3].chcr;
    e.dpcr = g_dma.dpcr;
    e.dicr_start = dma_get_dicr();
    e.istat_start = g_interrupts.i_stat;
    e.func_addr = g_debug_current_func_addr;
    e.store_pc = g_memory_scratch.g_debug_last_store_pc;
    g_dma_diag.cdrom_dma_history_active = 1;
}

void dma_cdrom_history_word(uint32_t word) {
    if (!g_dma_diag.cdrom_dma_history_active) return;
    DmaCdromHistoryEntry& e = g_dma_diag.cdrom_dma_active_entry;
    // The first 16 words are kept once, while the last 16 slide. After a 20-word transfer
    // first_words holds words 0 to 15 and last_words holds 4 to 19; with 16 words or fewer both
    // hold the same data.
    if (e.first_count < 16) e.first_words[e.first_count++] = word;
    if (e.last_count < 16) {
        e.last_words[e.last_count++] = word;
    } else {
        // Source and destination overlap, so this has to be memmove rather than memcpy.
        memmove(e.last_words, e.last_words + 1, 15 * sizeof(uint32_t));
        e.last_words[15] = word;
    }
    ++e.moved_words;
}

// Publishes the working entry whether or not the transfer finished; the flag tells the two apart.
// A close with nothing open does nothing, so a second close adds no duplicate.
void dma_cdrom_history_close(uint32_t final_addr, int finished) {
    if (!g_dma_diag.cdrom_dma_history_active) return;
    DmaCdromHistoryEntry& e = g_dma_diag.cdrom_dma_active_entry;
    e.frame_end = frame32();
    e.dest_final = final_addr;
    e.dicr_end = dma_get_dicr();
    e.istat_end = g_interrupts.i_stat;
    e.finished = finished ? 1 : 0;
    cdrom_dma_history.slot(g_dma_diag.cdrom_dma_history_seq & (DMA_CDROM_HISTORY_ENTRIES - 1u)) = e;
    ++g_dma_diag.cdrom_dma_history_seq;
    g_dma_diag.cdrom_dma_history_active = 0;
}

void cd_dma_log_append(int32_t lba, uint32_t addr, uint32_t length) {
    cd_dma_log.slot(g_dma_diag.cd_dma_log_head) = CdLogEntry{lba, addr, length};
    ++g_dma_diag.cd_dma_log_head; // wraps at 65,536 with the 16-bit head
    ++g_dma_diag.cd_dma_log_total;
}

void dma_hold_record(uint64_t start_cycle, uint32_t cycles, uint32_t steps, uint32_t iterations, uint32_t host_us,
                     uint32_t madr, int walk_active) {
    int in_exc = psx_get_in_exception() != 0;
    ++g_dma_diag.s_hold_stats.holds;
    g_dma_diag.s_hold_stats.cycles += cycles;
    g_dma_diag.s_hold_stats.host_us += host_us;
    g_dma_diag.s_hold_stats.steps += steps;
    g_dma_diag.s_hold_stats.iterations += iterations;
    // Holds inside an exception are counted again here, so the exc_ figures are a subset of the
    // totals above, not a separate share.
    if (in_exc) {
        ++g_dma_diag.s_hold_stats.exc_holds;
        g_dma_diag.s_hold_stats.exc_cycles += cycles;
        g_dma_diag.s_hold_stats.exc_host_us += host_us;
    }
    DmaHoldEntry& e = s_hold_ring.slot(g_dma_diag.s_hold_seq & (DMA_HOLD_ENTRIES - 1u));
    e = DmaHoldEntry{};
    e.seq = g_dma_diag.s_hold_seq++;
    e.start_cycle = start_cycle;
    e.cycles = cycles;
    e.steps = steps;
    e.iterations = iterations;
    e.host_us = host_us;
    e.frame = frame32();
    e.store_pc = g_dma_scratch.s_dma_ch_initiator_pc[2];
    e.madr = madr;
    e.in_exception = in_exc ? 1 : 0;
    e.walk_active = walk_active ? 1 : 0;
}

void dma_ot_stats_cancel(void) {
    DmaGpuOtStats& s = g_dma_diag.gpu_ot_stats;
    ++s.walks_cancelled;
    // Reads the walk's start cycle, and the lines below read its node and step counts, so this
    // must be called before that walk state is cleared or restarted.
    uint64_t cyc = psx_get_cycle_count() - g_dma_diag.gpu_ot_start_cycle;
    // Keeps the latest eight cancellations: the ninth, with cancel_count at 8, lands in slot 0
    // again.
    DmaGpuOtCancel& c = s.cancels[s.cancel_count & 7u];
    c.store_pc = g_memory_scratch.g_debug_last_store_pc;
    c.chcr = g_dma.channels[2].chcr;
    c.nodes = g_dma.gpu_linked_list.nodes_read;
    c.steps = g_dma.gpu_linked_list.steps;
    // Saturates instead of truncating, so a walk longer than 32 bits of cycles does not show up as
    // a short one.
    c.cycles = cyc > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)cyc;
    c.polls = g_dma_diag.gpu_ot_polls_this_walk;
    ++s.cancel_count;
}

// Returns the sequence the next entry will get, so the newest entry has seq one less, at that
// value masked to the ring size. Zero means there is nothing to read.
uint64_t dma_debug_get_trace(const DmaTraceEntry** out) {
    if (out) *out = dma_trace.data();
    return g_dma_diag.dma_trace_seq;
}

void dma_debug_clear_trace(void) {
    dma_trace.clear();
    g_dma_diag.dma_trace_seq = 0;
}

uint64_t dma_debug_get_cdrom_history(const DmaCdromHistoryEntry** out) {
    if (out) *out = cdrom_dma_history.data();
    return g_dma_diag.cdrom_dma_history_seq;
}

// Also abandons an entry in progress: later word and close calls are ignored until the next open.
void dma_debug_clear_cdrom_history(void) {
    cdrom_dma_history.clear();
    memset(&g_dma_diag.cdrom_dma_active_entry, 0, sizeof g_dma_diag.cdrom_dma_active_entry);
    g_dma_diag.cdrom_dma_history_seq = 0;
    g_dma_diag.cdrom_dma_history_active = 0;
}

uint32_t cd_dma_log_get_total(void) { return g_dma_diag.cd_dma_log_total; }

void cd_dma_log_get_entry(uint32_t index, int32_t* lba, uint32_t* addr, uint32_t* length) {
    // The index counts from the first append, not from the oldest surviving entry. With a total of
    // 70,000, indices 4,464 to 69,999 are readable and 66,000 maps to slot 464. A total of zero
    // fails here, before the possibly null ring is dereferenced.
    bool ok = index < g_dma_diag.cd_dma_log_total && g_dma_diag.cd_dma_log_total - index <= kCdLogEntries;
    if (!ok) {
        // Only lba signals the failure; addr and length keep whatever the caller had in them.
        if (lba) *lba = -1;
        return;
    }
    const CdLogEntry& e = cd_dma_log.data()[index & (kCdLogEntries - 1u)];
    if (lba) *lba = e.lba;
    if (addr) *addr = e.addr;
    if (length) *length = e.length;
}

void dma_debug_get_gpu_ot_stats(DmaGpuOtStats* out) {
    if (!out) return;
    *out = g_dma_diag.gpu_ot_stats;
    // These two fields are overwritten in the caller's copy with live values, so they describe the
    // moment of the call.
    out->walk_active = g_dma.gpu_linked_list.active;
    out->initiator_pc = g_dma_scratch.s_dma_ch_initiator_pc[2];
}

void dma_debug_get_gpu_hold(DmaHoldStats* stats, const DmaHoldEntry** ring) {
    if (stats) *stats = g_dma_diag.s_hold_stats;
    if (ring) *ring = s_hold_ring.data();
}

DmaDebugState* dma_debug_get_state(DmaDebugState* out) {
    if (!out) return nullptr;
    out->dpcr = g_dma.dpcr;
    out->dicr = dma_get_dicr();
    for (int ch = 0; ch < 7; ++ch) {
        DmaDebugChannel& d = out->ch[ch];
        d.madr = g_dma.channels[ch].madr;
        d.bcr = g_dma.channels[ch].bcr;
        d.chcr = g_dma.channels[ch].chcr;
        // One source is chosen per channel: an active asynchronous transfer, then an active
        // linked-list walk on channel 2, and otherwise the delayed completion record.
        const DmaTransfer* t = nullptr;
        if (ch < 2 && g_dma.mdec_async[ch].active) t = &g_dma.mdec_async[ch];
        if (ch == 3 && g_dma.cdrom_async.active) t = &g_dma.cdrom_async;
        if (t) {
            d.in_flight = t->active;
            d.words = t->left;
            d.cycles = t->credit;
        } else if (ch == 2 && g_dma.gpu_linked_list.active) {
            // For a walk this carries the state value rather than a plain flag. The words figure
            // covers the current node only: 12 words with 5 done reports 7.
            d.in_flight = g_dma.gpu_linked_list.state;
            d.words = g_dma.gpu_linked_list.word_count - g_dma.gpu_linked_list.words_done;
            d.cycles = g_dma.gpu_linked_list.wait;
        } else {
            d.in_flight = g_dma.delayed_complete[ch].pending;
            d.words = g_dma.delayed_complete[ch].words;
            d.cycles = g_dma.delayed_complete[ch].cycles;
        }
    }
    return out;
}

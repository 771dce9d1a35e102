// Debug trace recorders (see the header). The rings are allocated on their first write (the
// frame history when the server starts), so a run without the server carries none of them.
#include "diag/debug_recorders.h"
#include "diag/debug_recorders_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/cpu_state.h"
#include "core/guest_context.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/memory_hooks.h"
#include "core/psx_cycles.h"
#include "core/psx_video_timing.h"
#include "core/state_contents.h"
#include "core/state_record.h"
#include "diag/bios_trace_rings.h"
#include "diag/debug_write_traces.h"
#include "diag/function_trace.h"
#include "diag/guest_cycle_profile.h"
#include "gpu/gpu.h"
#include "platform/lazy_memory.h"
#include "sio/sio.h"

// Dispatch, BIOS and memory hooks push entries into fixed-size rings here, while the frame loop
// adds one history record and one fingerprint per recorded frame. Counters, positions and armed
// conditions sit in g_debug_rec; the bulk storage sits in separate arrays indexed by those
// counters. A ring's slot comes from its running sequence number, so old entries are overwritten
// and readers must check that the one they want is still held. Two open-addressed tables beside
// the rings keep counts per distinct target and call. History is recorded only once
// debug_recorders_server_start and debug_server_set_cpu have both run.
DebugRecorderState g_debug_rec;
std::atomic<uint32_t> g_psx_last_fn_entry{0};
DebugServerLinks g_debug_server_links;

const DebugRecorderState& debug_recorders() { return g_debug_rec; }
void debug_rec_arm_footprint_reset_on_load() { g_debug_rec.fp_reset_on_load = 1; }
// The slot must be 0 to 3, as it indexes both arrays directly. Address 0 switches the slot off, so
// guest address 0 itself cannot be captured.
void debug_rec_set_snapshot(unsigned slot, uint32_t addr) {
    g_debug_rec.snapshot_addrs[slot] = addr;
    g_debug_rec.snapshot_active[slot] = addr != 0;
}
// Records frame `frame` from scratch (below zero: none).
void debug_rec_record_frame(int64_t frame) {
    // Zeroing the count is enough to discard an earlier recording: the buffer is refilled from its
    // first entry and readers go by rec_count.
    g_debug_rec.rec_count = g_debug_rec.rec_overflow = 0;
    g_debug_rec.rec_frame = frame < 0 ? -1 : frame;
}
// A write watch on `addr` whose byte reads `now`: the slot taken, or -1 when all are.
int debug_rec_watch_add(uint32_t addr, uint8_t now) {
    for (int i = 0; i < 8; ++i) {
        if (g_debug_rec.watchpoints[i].active) continue;
        // Storing the current byte as the last seen value means only a later change is reported.
        // Duplicates are not looked for, so adding one address twice takes two slots, and a
        // removal frees just the first of them.
        g_debug_rec.watchpoints[i] = {addr, now, 1};
        return i;
    }
    return -1;
}
// Drops the watch on `addr`; false when there is none.
bool debug_rec_watch_remove(uint32_t addr) {
    for (auto& w : g_debug_rec.watchpoints) {
        if (!w.active || w.addr != addr) continue;
        w.active = 0;
        return true;
    }
    return false;
}
void debug_rec_disarm_dirty_break() { g_debug_rec.dirty.armed = 0; }
void debug_rec_clear_cycle_hits() { std::memset(g_debug_rec.cyc_ring, 0, sizeof g_debug_rec.cyc_ring); }
// Disarms the cycle watch and forgets its window and hits.
void debug_rec_clear_cycle_watch() {
    auto& c = g_debug_rec.cyc;
    // The ring is wiped together with the hit count, since readers take the count as the number of
    // valid ring entries.
    c.armed = 0, c.hits = 0, c.anchor = c.end = c.anchor_raw = c.end_raw = 0, c.in_region = 0, c.region_start = 0;
    debug_rec_clear_cycle_hits();
}

namespace {

// Both table sizes must stay powers of two, because probing wraps with size - 1 as a mask.
constexpr uint32_t kUnknownRing = 65536, kUnknownUnique = 1024;
constexpr uint32_t kBiosRing = 65536, kBiosUnique = 2048;
constexpr uint64_t kFpBasis = 0x14650FB0739D0383ull;

// Both fields zero mark a free slot. A nonzero phys with a zero count is a slot drained by
// debug_unknown_summary_take, which probing must step over.
struct UniqueTarget {
    uint32_t phys;
    uint64_t count;
};
// Here a zero count alone marks a free slot, as counts in this table are never drained one by one.
struct UniqueCall {
    uint32_t table, index;
    uint64_t count;
};

// Storage appears at the first slot() call; until then data() is null. Query functions therefore
// go through data() and test it, so that asking does not allocate.
PsxLazyArray<UnknownDispatchEntry, kUnknownRing> s_unknown_ring;
PsxLazyArray<UniqueTarget, kUnknownUnique> s_unknown_unique;
PsxLazyArray<BiosCallEntry, kBiosRing> s_bioscall_ring;
PsxLazyArray<UniqueCall, kBiosUnique> s_bioscall_unique;
PsxLazyArray<RecordedAccess, kRecMax> s_rec_buf;
PsxLazyArray<FingerprintEntry, kFpRing> s_fp_ring;
std::atomic<FrameHistoryRecord*> s_frame_history{nullptr};
CPUState* s_cpu = nullptr;
// -1 stands for not read yet; afterwards it holds 0 or 1.
int s_fmv_env = -1;  // PSX_DEBUG_FMV_QUIET allows quiet unless it starts with "0"

// Starting values in the order of FingerprintEntry::fp: the hashes wr, pc, mmio and sp begin at
// the basis, the counts at zero.
const uint64_t kFpInitial[9] = {kFpBasis, kFpBasis, 0, 0, kFpBasis, 0, kFpBasis, 0, 0};

void on_read_watch(uint32_t offset, uint32_t value) { debug_server_trace_ram_read_watch(offset, value); }

// Base 0 accepts 0x hexadecimal and decimal, but a leading 0 means octal. The end pointer lets the
// caller check the separator that follows.
uint32_t parse_u32(const char* s, char** end) { return uint32_t(std::strtoul(s, end, 0)); }

// Counts one more dispatch to `phys` in the distinct-target table: probing from (phys >> 2) over
// at most 1,024 slots, an empty slot takes it; a full table drops it.
void unknown_unique_add(uint32_t phys) {
    for (uint32_t i = 0; i < kUnknownUnique; ++i) {
        // Targets 0x1000 and 0x2000 both start at slot 0 (0x400 and 0x800 masked with 0x3FF), so
        // the second to arrive settles in slot 1 if that is free.
        UniqueTarget& u = s_unknown_unique.slot(((phys >> 2) + i) & (kUnknownUnique - 1));
        // The count is tested too, so a drained slot does not match: a target seen again after
        // draining gets a fresh slot further along.
        if (u.phys == phys && u.count) {
            ++u.count;
            return;
        }
        if (u.phys == 0 && u.count == 0) {
            u = UniqueTarget{phys, 1};
            ++g_debug_rec.unknown_unique_count;
            return;
        }
    }
}

}  // namespace

extern "C" int debug_server_record_frame(void) {
    DebugRecorderState& r = g_debug_rec;
    // Quiet mode skips the recording but still advances the frame counter, and returns 1 so that
    // the frame loop does not advance it again. History slots of these frames keep older records,
    // which debug_frame_history_get detects.
    if (r.fmv_quiet) {
        r.history_count = psx_video_timing_advance_frame();
        return 1;
    }
    FrameHistoryRecord* hist = s_frame_history.load(std::memory_order_relaxed);
    const CPUState* cpu = debug_server_cpu();
    // Returning 0 before the counter has moved leaves the advance to the frame loop.
    if (!hist || !cpu) return 0;
    debug_server_check_watchpoints();
    // Frame 36,005 lands in slot 5, replacing frame 5.
    FrameHistoryRecord& h = hist[psx_video_timing_frame_count() % kFrameHistory];
    // Clearing the whole record first keeps data of the frame 36,000 earlier out of the fields not
    // set below, such as the snapshots of inactive slots.
    std::memset(&h, 0, sizeof h);
    h.frame = uint32_t(psx_video_timing_frame_count());
    h.verify = -1;
    std::memcpy(h.gpr, cpu->gpr, sizeof h.gpr);
    h.hi = cpu->hi, h.lo = cpu->lo;
    h.sr = cpu->cop0[PSX_COP0_SR], h.cause = cpu->cop0[PSX_COP0_CAUSE], h.epc = cpu->cop0[PSX_COP0_EPC];
    h.i_stat = interrupts_stat(), h.i_mask = interrupts_mask();
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    h.disp_x = uint16_t(d.display_x), h.disp_y = uint16_t(d.display_y);
    h.disp_w = uint16_t(d.width), h.disp_h = uint16_t(d.height), h.disp_off = uint8_t(d.disabled ? 1 : 0);
    h.pad_word = sio_get_pad_buttons(), h.sio_stat = sio_peek_stat(), h.sio_ctrl = sio_peek_ctrl();
    h.host_frame = psx_video_timing_frame_count();
    std::snprintf(h.last_func, sizeof h.last_func, "%s", "(no tracking)");
    for (int i = 0; i < 4; ++i) {
        h.snap_addr[i] = r.snapshot_addrs[i];
        if (!r.snapshot_active[i]) continue;
        for (uint32_t b = 0; b < 128; ++b) h.snap[i][b] = uint8_t(psx_read_byte(r.snapshot_addrs[i] + b));
    }
    // This runs before the advance, so the display ring is given the same frame number as the
    // history record.
    if (g_debug_server_links.display_ring_record)
        g_debug_server_links.display_ring_record(uint32_t(psx_video_timing_frame_count()));
    // The fingerprint below reads the counter after this advance, so its frame number is later
    // than that of the history record written in the same call.
    r.history_count = psx_video_timing_advance_frame();
    FingerprintEntry& f = s_fp_ring.slot(r.fp_head);
    f.frame = uint32_t(psx_video_timing_frame_count());
    std::memcpy(f.fp, kFpInitial, sizeof f.fp);
    f.cycle = psx_get_cycle_count();
    ++r.fp_total;
    // The head wraps by mask, which needs kFpRing to be a power of two; fp_total keeps running and
    // tells how many records were ever written.
    r.fp_head = (r.fp_head + 1) & (kFpRing - 1);
    return 1;
}

// The environment has the last word: with PSX_DEBUG_FMV_QUIET=0 a request to turn quiet on returns
// 0. The return value is the mode now in force, not the one asked for.
extern "C" int debug_server_set_fmv_quiet(int on) {
    if (s_fmv_env < 0) {
        const char* v = std::getenv("PSX_DEBUG_FMV_QUIET");
        s_fmv_env = !(v && v[0] == '0');
    }
    g_debug_rec.fmv_quiet = on && s_fmv_env ? 1 : 0;
    return g_debug_rec.fmv_quiet;
}
extern "C" int debug_server_fmv_quiet(void) { return g_debug_rec.fmv_quiet; }

extern "C" void debug_unknown_dispatch_record(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1) {
    DebugRecorderState& r = g_debug_rec;
    // The entry stores the sequence number before it is incremented, so its seq also gives its
    // slot: entry 65,536 goes to slot 0.
    s_unknown_ring.slot(r.unknown_seq % kUnknownRing) =
        UnknownDispatchEntry{r.unknown_seq, addr, phys, ra, a0, a1, uint32_t(psx_video_timing_frame_count())};
    ++r.unknown_seq;
    unknown_unique_add(phys);
}

// The index is not checked against the sequence, so the caller should compare the copied seq.
// After 65,540 dispatches, index 2 returns the entry with seq 65,538.
extern "C" int crash_trace_unknown_get(UnknownDispatchEntry* out, uint64_t index) {
    const UnknownDispatchEntry* ring = s_unknown_ring.data();
    if (!ring || !out) return 0;
    *out = ring[index % kUnknownRing];
    return 1;
}
extern "C" uint64_t crash_trace_unknown_seq_get(void) { return g_debug_rec.unknown_seq; }

// A plain scan rather than a probe. A target may own a drained slot as well as a live one, and the
// count test picks the live one.
extern "C" uint64_t debug_unknown_unique_hits(uint32_t phys) {
    const UniqueTarget* t = s_unknown_unique.data();
    for (uint32_t i = 0; t && i < kUnknownUnique; ++i)
        if (t[i].count && t[i].phys == phys) return t[i].count;
    return 0;
}

// Each call consumes one target: counts 5, 9, 9 come out as the second slot, the third, then the
// first. The table stays drained afterwards until debug_unknown_rebuild refills it.
extern "C" int debug_unknown_summary_take(uint32_t* phys, uint64_t* count) {
    UniqueTarget* t = const_cast<UniqueTarget*>(s_unknown_unique.data());
    UniqueTarget* best = nullptr;
    for (uint32_t i = 0; t && i < kUnknownUnique; ++i)
        if (t[i].count && (!best || t[i].count > best->count)) best = &t[i];
    if (!best) return 0;
    *phys = best->phys, *count = best->count;
    best->count = 0;  // the slot stays taken, so later probes still walk past it
    return 1;
}

extern "C" void debug_unknown_rebuild(void) {
    DebugRecorderState& r = g_debug_rec;
    const UnknownDispatchEntry* ring = s_unknown_ring.data();
    // With nothing recorded, leave before slot() below would allocate the table.
    if (!s_unknown_unique.data() && !ring) return;
    // Clearing phys as well as count turns drained slots back into free ones.
    for (uint32_t i = 0; i < kUnknownUnique; ++i) s_unknown_unique.slot(i) = UniqueTarget{0, 0};
    r.unknown_unique_count = 0;
    // With 70,000 dispatches recorded, entries 4,464 to 69,999 are replayed. Dispatches already
    // overwritten in the ring no longer count, so totals can come out lower than before.
    const uint64_t total = r.unknown_seq, n = total < kUnknownRing ? total : kUnknownRing;
    for (uint64_t s = total - n; ring && s < total; ++s) unknown_unique_add(ring[s % kUnknownRing].phys);
}

extern "C" void psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1,
                                    uint32_t a2, uint32_t a3, uint32_t ra) {
    DebugRecorderState& r = g_debug_rec;
    s_bioscall_ring.slot(r.bioscall_seq % kBiosRing) =
        BiosCallEntry{r.bioscall_seq, table, index, func, a0, a1, a2, a3, ra, psx_current_function(),
                      uint32_t(psx_video_timing_frame_count()), uint8_t(psx_get_in_exception() ? 1 : 0)};
    ++r.bioscall_seq;
    // The multiplier is odd, so within one table the indexes 0 to 2,047 all start at different
    // slots. Table 0xA0 with index 1 starts at 0x1B1 ^ 0x28 = 0x199.
    const uint32_t h = (index * 0x9E3779B1u) ^ (table >> 2);
    // When all 2,048 slots belong to other calls, the loop ends without counting; the ring entry
    // above is still kept.
    for (uint32_t i = 0; i < kBiosUnique; ++i) {
        UniqueCall& u = s_bioscall_unique.slot((h + i) & (kBiosUnique - 1));
        if (u.count == 0) {
            u = UniqueCall{table, index, 1};
            ++r.bioscall_unique_count;
            return;
        }
        if (u.table == table && u.index == index) {
            ++u.count;
            return;
        }
    }
}

extern "C" const BiosCallEntry* debug_bioscall_get(uint64_t seq) {
    const BiosCallEntry* ring = s_bioscall_ring.data();
    // The first comparison guarantees that the subtraction cannot wrap. With 70,000 calls
    // recorded, sequences 4,464 to 69,999 are held. The pointer leads into the ring itself, so the
    // entry changes once 65,536 newer calls have come in.
    if (!ring || seq >= g_debug_rec.bioscall_seq || g_debug_rec.bioscall_seq - seq > kBiosRing) return nullptr;
    return &ring[seq % kBiosRing];
}

extern "C" uint64_t debug_bioscall_unique_hits(uint32_t table, uint32_t index) {
    const UniqueCall* t = s_bioscall_unique.data();
    for (uint32_t i = 0; t && i < kBiosUnique; ++i)
        if (t[i].count && t[i].table == table && t[i].index == index) return t[i].count;
    return 0;
}

// The outputs are written only when 1 is returned.
extern "C" int debug_bioscall_unique_slot(uint32_t slot, uint32_t* table, uint32_t* index, uint64_t* count) {
    const UniqueCall* t = s_bioscall_unique.data();
    if (!t || slot >= kBiosUnique || !t[slot].count) return 0;
    *table = t[slot].table, *index = t[slot].index, *count = t[slot].count;
    return 1;
}

extern "C" int ce_profile_json(char* buffer, size_t size) {
    const int n = std::snprintf(buffer, size,
                                "{\"cur_frame\":%u,\"cur_entries\":%u,\"cur_max_kb\":%u,\"trip\":{\"frame\":%u,\"kb\":%u,"
                                "\"base\":\"0x%llX\",\"dealloc\":\"0x%llX\",\"sp\":\"0x%llX\"},\"frames\":[]}",
                                4294967295u, 0u, 0u, 0u, 0u, 0ull, 0ull, 0ull);
    // snprintf reports the length it wanted, so a result equal to size already means truncation.
    // In that case 0 is returned although the buffer holds a cut-off text.
    return n < 0 || size_t(n) >= size ? 0 : n;
}

extern "C" void debug_server_trace_ram_read_watch(uint32_t addr, uint32_t value) {
    DebugRecorderState& r = g_debug_rec;
    // The window is half-open. The sign test must come before the cast, as -1 would turn into a
    // huge frame number.
    if (addr < r.rwatch_lo || addr >= r.rwatch_hi || r.rec_frame < 0 ||
        uint64_t(r.rec_frame) != psx_video_timing_frame_count())
        return;
    // Once the buffer is full the first 400,000 reads are kept and the rest only counted, so a
    // reader can tell how many are absent.
    if (r.rec_count >= kRecMax) {
        ++r.rec_overflow;
        return;
    }
    // Kind 4 is a RAM read; pc and ra are stored as zero because this hook is given neither.
    s_rec_buf.slot(r.rec_count++) = RecordedAccess{4, addr, value, 0, 0, psx_get_cycle_count()};
}

extern "C" const RecordedAccess* debug_recorded_accesses(void) { return s_rec_buf.data(); }

extern "C" void debug_server_log_call_entry_fn(uint32_t pc) {
    // Relaxed order is enough for a lone value: a reader on another thread sees a whole address,
    // but nothing about other memory written around it.
    g_psx_last_fn_entry.store(pc, std::memory_order_relaxed);
    g_debug_rec.last_fn_entry = pc;
}

extern "C" void debug_server_check_watchpoints(void) {
    // Stores by the CPU are caught as they land (debug_write_traces.cpp); this catches the rest
    // (DMA, host writes). The events go out after the next reply, no connection being held.
    if (g_debug_rec.fmv_quiet) return;
    for (auto& w : g_debug_rec.watchpoints) {
        if (!w.active) continue;
        uint32_t word = 0;
        // An unreadable address keeps its watch and its last value, and is tried again at the next
        // check.
        if (!psx_peek_word(w.addr & ~3u, &word)) continue;
        // The byte is picked from the little-endian word: for an address ending in 2 the word is
        // shifted right by 16.
        const uint8_t now = uint8_t(word >> (8 * (w.addr & 3)));
        if (now == w.last) continue;
        debug_traces_note_watch_event(w.addr, w.last, now, 0);
        // Remembering the new value reports each change once. A byte that changes and returns to
        // its old value between two checks goes unnoticed here.
        w.last = now;
    }
}

// Runs the cycle watch first, then the dirty break; the two are independent, and only a
// dirty-break capture makes it return 1.
extern "C" int debug_server_dirty_break_maybe_pause(uint32_t addr, const CPUState* cpu) {
    DebugRecorderState& r = g_debug_rec;
    auto& c = r.cyc;
    if (c.armed) {
        // Dropping the top three bits makes the mirrors equal: 0x80010000 and 0xA0010000 both
        // match 0x00010000.
        const uint32_t phys = addr & 0x1FFFFFFFu;
        const uint64_t now = psx_get_cycle_count();
        // A repeated call for the same address at the same cycle count is one visit, so it must
        // not open, close or count anything twice.
        if (!(c.seen && phys == c.last_phys && now == c.last_cycle)) {
            c.seen = 1, c.last_phys = phys, c.last_cycle = now;
            if (c.end) {
                // An anchor met while a region is open does not restart it: anchor at cycle 1,000,
                // again at 1,200, end at 1,500 records 500. With anchor and end equal, visits open
                // and close in turn.
                if (!c.in_region && phys == c.anchor) {
                    c.in_region = 1, c.region_start = now;
                } else if (c.in_region && phys == c.end) {
                    r.cyc_ring[c.hits % 1024] = {c.hits, phys, now - c.region_start};
                    ++c.hits, c.in_region = 0;
                }
            } else if (phys == c.anchor) {
                // Without an end address the hit holds the absolute cycle count, not a duration.
                r.cyc_ring[c.hits % 1024] = {c.hits, phys, now};
                ++c.hits;
            }
            // The watch disarms itself here. As max_hits is at most 1,024, one arming does not
            // wrap the hit ring.
            if (c.hits >= c.max_hits) c.armed = 0;
        }
    }
    auto& d = r.dirty;
    // Unlike the cycle watch, this compares the address as passed, without masking, so the window
    // must be given in the same address form. The upper bound is excluded.
    if (!d.armed || addr < d.lo || addr >= d.hi) return 0;
    ++d.hits;
    // One capture per arming: the fields below stay as taken until debug_dirty_break_arm starts a
    // new window.
    d.armed = 0;
    d.target = addr;
    // Registers 31, 29 and 4 to 7 are ra, sp and a0 to a3 in the MIPS convention; without a CPU
    // they are stored as zero.
    d.ra = cpu ? cpu->gpr[31] : 0, d.sp = cpu ? cpu->gpr[29] : 0;
    d.a0 = cpu ? cpu->gpr[4] : 0, d.a1 = cpu ? cpu->gpr[5] : 0, d.a2 = cpu ? cpu->gpr[6] : 0, d.a3 = cpu ? cpu->gpr[7] : 0;
    d.frame = psx_video_timing_frame_count();
    return 1;
}

extern "C" void debug_cycle_watch_arm(uint32_t anchor, uint32_t end, uint32_t max_hits) {
    auto& c = g_debug_rec.cyc;
    // This also clears seen, so the first visit after arming is not mistaken for a repeat of an
    // earlier one. The hit ring keeps old entries, which a zero hit count makes invalid.
    c = {};
    c.armed = 1;
    c.anchor_raw = anchor, c.end_raw = end;
    c.anchor = anchor & 0x1FFFFFFFu;
    c.end = end & 0x1FFFFFFFu;
    // A request for 0 hits becomes 1, and one for 5,000 becomes 1,024, the size of the hit ring.
    c.max_hits = max_hits < 1 ? 1 : max_hits > 1024 ? 1024 : max_hits;
}

extern "C" void debug_dirty_break_arm(uint32_t lo, uint32_t hi) {
    auto& d = g_debug_rec.dirty;
    const uint32_t hits = d.hits;
    d = {};  // a new window starts with no capture; the hit count carries on
    d.armed = 1, d.lo = lo, d.hi = hi, d.hits = hits;
}

extern "C" int debug_server_note_savestate_loaded(void) {
    DebugRecorderState& r = g_debug_rec;
    if (g_debug_server_links.route_state_loaded) g_debug_server_links.route_state_loaded();
    // The route link above is told of every load, but the fingerprints are dropped only if a reset
    // was armed, and the arming is spent on that one load. Returns 1 when they were dropped.
    if (!r.fp_reset_on_load) return 0;
    r.fp_reset_on_load = 0;
    r.fp_head = r.fp_total = 0;
    s_fp_ring.clear();
    return 1;
}

extern "C" const FrameHistoryRecord* debug_frame_history(void) { return s_frame_history.load(); }

extern "C" const FingerprintEntry* debug_fingerprint_ring(void) { return s_fp_ring.data(); }

extern "C" const FrameHistoryRecord* debug_frame_history_get(uint64_t frame) {
    const FrameHistoryRecord* h = s_frame_history.load();
    const uint64_t count = g_debug_rec.history_count;
    // With a count of 40,000, frames 4,000 to 39,999 are in range.
    if (!h || frame >= count || (count > kFrameHistory && frame < count - kFrameHistory)) return nullptr;
    const FrameHistoryRecord& rec = h[frame % kFrameHistory];
    // Being in range does not prove the frame was recorded: one passed in quiet mode left its slot
    // with an older record, which the stored number exposes.
    return rec.frame == uint32_t(frame) ? &rec : nullptr;
}

extern "C" void debug_recorders_set_read_watch(uint32_t lo, uint32_t hi) {
    // The memory map hands the RAM offset: the window is kept in the same terms.
    g_debug_rec.rwatch_lo = lo & 0x1FFFFFFFu;
    g_debug_rec.rwatch_hi = hi & 0x1FFFFFFFu;
    // A window that is empty after masking switches the watch off.
    const int on = g_debug_rec.rwatch_lo < g_debug_rec.rwatch_hi;
    if (on) {
        MemoryHooks h{};
        h.ram_read_watch = on_read_watch;
        memory_hooks_fill(&h);
    }
    // Switched on only after the callback has been handed over above.
    memory_set_ram_read_watch(on);
}

extern "C" void debug_recorders_arm_from_env(void) {
    DebugRecorderState& r = g_debug_rec;
    if (const char* v = std::getenv("PSX_RECORD_FRAME"); v && *v) {
        r.rec_frame = std::strtoll(v, nullptr, 0);
        r.rec_count = r.rec_overflow = 0;
    }
    if (const char* v = std::getenv("PSX_READ_WATCH"); v && *v) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s", v);
        char* end = nullptr;
        const uint32_t lo = parse_u32(buf, &end);
        // The comma must follow the first number directly: 0x80010000,0x80010100 watches 256
        // bytes, while a space before the comma makes the setting ignored.
        if (end && *end == ',') {
            const uint32_t hi = parse_u32(end + 1, nullptr);
            if (lo < hi) debug_recorders_set_read_watch(lo, hi);
        }
    }
    if (const char* v = std::getenv("PSX_CYC_WATCH"); v && *v) {
        char* end = nullptr;
        const uint32_t anchor = parse_u32(v, &end);
        // Without a dash directly after the anchor the end stays 0, so each visit to the anchor is
        // recorded instead of a timed region.
        const uint32_t stop = end && *end == '-' ? parse_u32(end + 1, nullptr) : 0;
        const char* n = std::getenv("PSX_CYC_WATCH_N");
        const uint32_t hits = n && *n ? uint32_t(std::strtoul(n, nullptr, 0)) : 16;
        debug_cycle_watch_arm(anchor, stop, hits);
        std::printf("ambertide: cyc_watch armed from boot pc=0x%08X end=0x%08X n=%u\n", anchor, stop, r.cyc.max_hits);
    }
    if (const char* v = std::getenv("PSX_FNTRACE_ARM"); v && *v) fntrace_arm_from_env("PSX_FNTRACE_ARM");
}

extern "C" void debug_recorders_server_start(void) {
    // A second start keeps the history already allocated. If calloc fails the pointer stays null,
    // and debug_server_record_frame returns 0 without recording.
    if (!s_frame_history.load())
        s_frame_history.store(static_cast<FrameHistoryRecord*>(std::calloc(kFrameHistory, sizeof(FrameHistoryRecord))));
    for (auto& w : g_debug_rec.watchpoints) w = {};
    for (int i = 0; i < 4; ++i) g_debug_rec.snapshot_addrs[i] = 0, g_debug_rec.snapshot_active[i] = 0;
}

extern "C" void debug_recorders_reset(void) {
    const int quiet_env = s_fmv_env;
    psx_record_reset(g_debug_rec);
    s_fmv_env = quiet_env;
    // The memory map holds its own switch for the read watch, so it is turned off here together
    // with the recorder's window.
    memory_set_ram_read_watch(0);
    s_unknown_ring.clear();
    s_unknown_unique.clear();
    s_bioscall_ring.clear();
    s_bioscall_unique.clear();
    bios_trace_rings_reset();
    s_rec_buf.clear();
    s_fp_ring.clear();
    if (g_debug_server_links.display_ring_reset) g_debug_server_links.display_ring_reset();
}

extern "C" uint32_t debug_server_set_cpu(CPUState* cpu) {
    // Only the pointer is kept, so the CPU record must outlive its use here. While it is null, the
    // ra and sp queries return 0 and no frame is recorded.
    s_cpu = cpu;
    psx_set_debug_cpu(cpu);
    return guest_cycle_profile_install();
}
extern "C" CPUState* debug_server_cpu(void) { return s_cpu; }
extern "C" uint32_t debug_guest_ra(void) { return s_cpu ? s_cpu->gpr[31] : 0; }
extern "C" uint32_t debug_guest_sp(void) { return s_cpu ? s_cpu->gpr[29] : 0; }

extern "C" void debug_server_links_set(const DebugServerLinks* links) {
    // The table is copied, so the caller's may go away afterwards. Slots can be null, hence the
    // test before each call through them.
    g_debug_server_links = links ? *links : DebugServerLinks{};
}

extern "C" const PsxStateRecord* debug_recorders_state_records(size_t* count) {
    // A new ring or table needs an entry here and a clear() in debug_recorders_reset.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("debug_recorders", g_debug_rec, PSX_STATE_DIAGNOSTIC),
        // The server fills it at start-up; a machine reset keeps it.
        PSX_STATE_RECORD("debug_recorders.server_links", g_debug_server_links, PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("debug_recorders.unknown_ring", s_unknown_ring, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_OBJECT("debug_recorders.unknown_unique", s_unknown_unique, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_OBJECT("debug_recorders.bios_call_ring", s_bioscall_ring, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_OBJECT("debug_recorders.bios_call_unique", s_bioscall_unique, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_OBJECT("debug_recorders.recorded_accesses", s_rec_buf, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_OBJECT("debug_recorders.fingerprint_ring", s_fp_ring, PSX_STATE_DIAGNOSTIC),
        // What PSX_DEBUG_FMV_QUIET said, read once; the reset keeps it.
        PSX_STATE_RECORD("debug_recorders.fmv_quiet_env", s_fmv_env, PSX_STATE_SETTINGS),
    };
    // Joined once, at the first call, and static so that the returned pointer stays valid.
    static const std::vector<PsxStateRecord> all = psx_records_join(kRecords, bios_trace_rings_state_records);
    *count = all.size();
    return all.data();
}

extern "C" const PsxStateRecord* debug_recorders_session_records(size_t* count) {
    // Allocated when the server starts and kept for its life, like the CPU it was handed.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("debug_recorders.frame_history", s_frame_history, PSX_STATE_SESSION),
        PSX_STATE_RECORD("debug_recorders.cpu", s_cpu, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

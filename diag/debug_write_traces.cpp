// The debug server's memory-trace stores (see the header). While the server runs the memory map
// hands every RAM store to debug_server_trace_write_check (its slow path, taken only while a range
// or watchpoint is in use) and every I/O access to the MMIO hooks; a store is recorded when it
// touches a range.
#include "diag/debug_write_traces_internal.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/guest_context.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/memory_hooks.h"
#include "core/psx_ram_geometry.h"
#include "core/psx_video_timing.h"
#include "core/state_contents.h"
#include "core/state_record.h"
#include "diag/debug_recorders.h"
#include "diag/debug_recorders_internal.h"
#include "platform/text_number.h"

// Holds the counters and range tables for all the rings below. A seq or total counts records since
// the last clear; a head is the slot the next record goes into.
DebugTraceState g_debug_traces;
PsxLazyArray<WtraceRecord, kWtraceCap> g_wtrace_ring;
PsxLazyArray<WtraceTransRecord, kWtraceTransCap> g_wtrace_trans_ring;
PsxLazyArray<WtraceAllRecord, kWtraceAllCap> g_wtrace_all_ring;
// Uses the write ring's record type, but is filled from slot 0 up to its capacity and then left
// alone.
PsxLazyArray<WtraceRecord, kWtraceBootCap> g_wtrace_boot_ring;
PsxLazyArray<MmioTraceRecord, kMmioTraceCap> g_mmio_trace_ring;
PsxLazyArray<MmioTraceRecord, kMmioTraceCap> g_mmio_rtrace_ring;

namespace {

// The one bit of the memory map's store-watch mask that this code owns; the other bits must
// survive each change.
constexpr int kStoreBit = 4;

// Guest RAM words other runs were traced on; a client replaces them with wtrace_range.
const DebugAddrRange kBuiltinRanges[22] = {
    {0x00079EB0, 0x00079EC0}, {0x00079DF0, 0x00079E04}, {0x0000E044, 0x0000E054}, {0x00066940, 0x00066954},
    {0x001B6810, 0x001B6830}, {0x00007514, 0x00007518}, {0x00007528, 0x00007530}, {0x0000755A, 0x0000755C},
    {0x00007520, 0x00007524}, {0x000074A4, 0x000074A8}, {0x000075C0, 0x000075C8}, {0x000074B8, 0x000074C0},
    {0x000072F0, 0x000072F4}, {0x0000B9D0, 0x0000B9F0}, {0x00066BC0, 0x00066BD0}, {0x00097420, 0x00097430},
    {0x000B4E2C, 0x000B4E40}, {0x000B4E50, 0x000B4E68}, {0x000B4ECC, 0x000B4ED4}, {0x000E3880, 0x000E3888},
    {0x0013AF50, 0x0013AF60}, {0x00007260, 0x00007270},
};

// What the memory map held before the server took the hooks; given back at stop.
struct SavedHooks {
    // True from server start to stop, while the hooks below belong to someone else and are waiting
    // to be put back.
    bool taken;
    void (*store)(uint32_t, uint32_t, uint32_t, uint32_t);
    void (*mmio_write)(uint32_t, uint32_t, uint32_t);
    void (*mmio_read)(uint32_t, uint32_t, uint32_t);
    // Whether MMIO reads were already traced before the server switched that on.
    int read_traced;
};
SavedHooks s_saved;

// Installs the server's hooks at start and the saved ones at stop. The parameter types are taken
// from SavedHooks, so a changed signature shows up at compile time.
void fill_trace_hooks(decltype(SavedHooks::store) store, decltype(SavedHooks::mmio_write) mmio_write,
                      decltype(SavedHooks::mmio_read) mmio_read) {
    // Zeroed first, so the members not set here go in as null.
    MemoryHooks h{};
    h.ram_store_trace = store;
    h.mmio_write_trace = mmio_write;
    h.mmio_read_trace = mmio_read;
    memory_hooks_fill(&h);
}

// Both sides are half-open. For the range 0x7514 to 0x7518, a 4-byte store at 0x7512 overlaps
// because it ends at 0x7516, while a store at 0x7518 does not.
bool overlaps(const DebugAddrRange* r, int n, uint32_t p, uint32_t w) {
    for (int i = 0; i < n; ++i)
        if (p < r[i].hi && p + w > r[i].lo) return true;
    return false;
}

uint32_t frame32() { return uint32_t(psx_video_timing_frame_count()); }

uint32_t ram_value(uint32_t p, uint32_t w) {
    const uint8_t* ram = memory_get_ram_ptr();
    uint32_t v = 0;
    // Puts the bytes together in little-endian order: 34 12 in RAM gives 0x1234. The limit on p +
    // i stops at the end of RAM, and bytes past it count as zero.
    for (uint32_t i = 0; i < w && p + i < psx_ram_size(); ++i) v |= uint32_t(ram[p + i]) << (8 * i);
    return v;
}

// An address that cannot be read gives 0, so a stack pointer outside memory does no more than zero
// a trace field.
uint32_t peek(uint32_t addr) {
    uint32_t v = 0;
    return psx_peek_word(addr, &v) ? v : 0;
}

// Takes a snapshot of the CPU at the store. The initializer is positional, so its order has to
// follow the fields of WtraceRecord.
void fill_write(WtraceRecord& r, uint64_t seq, uint32_t p, uint32_t old, uint32_t value, uint32_t w, uint32_t pc) {
    const CPUState* c = debug_server_cpu();
    static const uint32_t kZero[32] = {};
    // Without a CPU the registers come from a table of zeros, so the initializer needs no test per
    // register.
    const uint32_t* g = c ? c->gpr : kZero;
    r = WtraceRecord{seq, p,     old,   value, g[31], psx_current_function(), pc, c ? c->pc : 0, g[29], g[2], g[3],
                     g[4], g[5], g[6],  g[7],  g[8],  g[9],                      g[16], g[17], g[18], g[19], g[20], g[21],
                     frame32(), uint8_t(w), int8_t(dma_current_channel())};
}

// Has to run before the store reaches RAM, because the old value is read from there. Watchpoints
// come first and do not depend on the ranges; a store outside both range tables then returns
// early.
void debug_server_trace_write_check(uint32_t p, uint32_t w, uint32_t value, uint32_t pc) {
    DebugTraceState& t = g_debug_traces;
    const uint32_t old = ram_value(p, w);
    // Watchpoints compare the byte the store leaves with the one seen last.
    for (auto& wp : g_debug_rec.watchpoints) {
        if (!wp.active) continue;
        // Drops the segment bits and folds RAM mirrors together: with 2 MB of RAM, 0x80012346
        // becomes 0x12346.
        const uint32_t a = (wp.addr & 0x1FFFFFFFu) & psx_ram_mask();
        // The limit is tested on the address before folding; otherwise a watch on 0x1F801070 would
        // fold to 0x1070 and fire on RAM stores there. The rest asks whether the store covers the
        // byte.
        if ((wp.addr & 0x1FFFFFFFu) >= 0x00800000u || a < p || a >= p + w) continue;
        // Picks the watched byte out of the value: for a 4-byte store at 0x12344 and a watch on
        // 0x12346, it is value shifted right by 16.
        const uint8_t now = uint8_t(value >> (8 * (a - p)));
        // A store that leaves the same byte raises no event. The last value is updated with the
        // event, so the next comparison starts from here.
        if (now != wp.last) {
            debug_traces_note_watch_event(wp.addr, wp.last, now, pc);
            wp.last = now;
        }
    }
    // The client's table and the environment's pairs are kept apart: the first feeds the write and
    // all-writes rings, and either one feeds the transition and boot stores.
    const bool in_table = overlaps(t.wranges, t.wrange_count, p, w);
    const bool in_env = overlaps(t.env_pairs, t.env_ranges, p, w);
    if (in_table) {
        // The record takes the counter's value before it is raised, so sequences start at 0.
        fill_write(g_wtrace_ring.slot(t.wtrace_head), t.wtrace_seq, p, old, value, w, pc);
        ++t.wtrace_seq;
        t.wtrace_head = (t.wtrace_head + 1) % kWtraceCap;
        const CPUState* c = debug_server_cpu();
        // Receives the same table hits as the write ring, in a much smaller record.
        g_wtrace_all_ring.slot(t.all_head) =
            WtraceAllRecord{t.all_seq, p, value, pc, c ? c->gpr[31] : 0, frame32(), uint8_t(w)};
        ++t.all_seq;
        t.all_head = (t.all_head + 1) % kWtraceAllCap;
    }
    if (!in_table && !in_env) return;
    // Keeps stores that change memory and leaves out those that write the old value again.
    if (value != old) {
        const CPUState* c = debug_server_cpu();
        // Besides being recorded, the stack pointer locates the two stack words saved from sp +
        // 0x20 and sp + 0x40.
        const uint32_t sp = c ? c->gpr[29] : 0;
        // The slot comes from the sequence alone, so this ring has no head to keep in step.
        g_wtrace_trans_ring.slot(t.trans_seq % kWtraceTransCap) = WtraceTransRecord{
            t.trans_seq, p, old, value, pc, psx_current_function(), c ? c->gpr[31] : 0, sp,
            c ? c->gpr[16] : 0, c ? c->gpr[17] : 0, c ? c->gpr[18] : 0, c ? c->gpr[19] : 0,
            c ? peek(sp + 0x20) : 0, c ? peek(sp + 0x40) : 0, frame32(), uint8_t(w)};
        ++t.trans_seq;
    }
    // The boot store keeps the first writes from the start and never wraps.
    if (t.boot_count < kWtraceBootCap) {
        fill_write(g_wtrace_boot_ring.slot(t.boot_count), t.boot_total, p, old, value, w, pc);
        ++t.boot_count;
    }
    // Goes on counting after the store is full, so boot_total - boot_count is the number of writes
    // left out.
    ++t.boot_total;
}

// The MMIO hooks get no program counter, so the last store's is asked from the memory map. The
// COP0 status, EPC and interrupt registers show whether the access came from an exception handler.
void fill_mmio(MmioTraceRecord& r, uint64_t seq, uint32_t p, uint32_t value, uint32_t w) {
    const CPUState* c = debug_server_cpu();
    static const uint32_t kZero[32] = {};
    const uint32_t* g = c ? c->gpr : kZero;
    r = MmioTraceRecord{seq,   p,     value, psx_current_function(), memory_last_store_pc(),
                        c ? c->pc : 0, g[31], g[29], g[4], g[5], g[6], g[7], c ? c->cop0[PSX_COP0_SR] : 0,
                        c ? c->cop0[PSX_COP0_EPC] : 0, interrupts_stat(), interrupts_mask(), frame32(), uint8_t(w)};
}

// Records MMIO writes without a range filter, in contrast to the reads below.
void debug_server_trace_mmio_write(uint32_t p, uint32_t value, uint32_t w) {
    DebugTraceState& t = g_debug_traces;
    fill_mmio(g_mmio_trace_ring.slot(t.mmio_head), t.mmio_seq, p, value, w);
    ++t.mmio_seq;
    t.mmio_head = (t.mmio_head + 1) % kMmioTraceCap;
}

void debug_server_trace_mmio_read(uint32_t p, uint32_t value, uint32_t w) {
    DebugTraceState& t = g_debug_traces;
    // Reads outside the read ranges are dropped, so frequent polling elsewhere does not push the
    // wanted reads out of the ring.
    if (!overlaps(t.rranges, t.rrange_count, p, w)) return;
    fill_mmio(g_mmio_rtrace_ring.slot(t.rtrace_head), t.rtrace_seq, p, value, w);
    ++t.rtrace_seq;
    t.rtrace_head = (t.rtrace_head + 1) % kMmioTraceCap;
}

// PSX_WTRACE_BOOT_RANGES: up to 8 hexadecimal pairs lo-hi, comma-separated, blanks allowed.
bool parse_env_ranges(const char* text, DebugAddrRange* out, int* count, char* why, size_t why_size) {
    int n = 0;
    const char* p = text;
    while (*p) {
        // Tested while text is left, so exactly eight ranges pass and the start of a ninth is
        // refused.
        if (n == kWtraceEnvMax) return std::snprintf(why, why_size, "more than %d ranges", kWtraceEnvMax), false;
        while (*p == ' ' || *p == '\t') ++p;
        // A digit must stand here, so an empty bound is refused whatever the number reader makes
        // of it.
        const bool lo_ok = text_hex_digit(*p) >= 0;
        const TextNumber lo_text = text_read_hex(p);
        const unsigned long long lo = lo_text.value;
        p += lo_text.used;
        while (*p == ' ' || *p == '\t') ++p;
        bool ok = lo_ok && *p == '-';
        unsigned long long hi = 0;
        if (ok) {
            ++p;
            while (*p == ' ' || *p == '\t') ++p;
            ok = text_hex_digit(*p) >= 0;
            const TextNumber hi_text = text_read_hex(p);
            hi = hi_text.value;
            p += hi_text.used;
            while (*p == ' ' || *p == '\t') ++p;
            // The range must end at a comma or the end of the text, and a bound wider than 32 bits
            // is refused instead of being cut.
            ok = ok && (*p == ',' || *p == 0) && lo <= 0xFFFFFFFFull && hi <= 0xFFFFFFFFull;
        }
        if (!ok) return std::snprintf(why, why_size, "range %d: expected hex lo-hi", n + 1), false;
        // Drops the segment bits, so 80010000-80010010 arms 0x00010000 to 0x00010010, the form the
        // store hook compares with.
        const uint32_t plo = uint32_t(lo) & 0x1FFFFFFFu, phi = uint32_t(hi) & 0x1FFFFFFFu;
        // Compared after the masking: 80001000-A0000800 is refused although its second number is
        // larger, because it becomes 0x1000 to 0x800.
        if (plo >= phi) return std::snprintf(why, why_size, "range %d: hi must exceed lo (physical)", n + 1), false;
        out[n++] = {plo, phi};
        // A comma that ends the text closes the loop, so a trailing comma is accepted.
        if (*p == ',') ++p;
    }
    *count = n;
    return true;
}

}  // namespace

void debug_traces_note_watch_event(uint32_t addr, uint8_t old_value, uint8_t new_value, uint32_t pc) {
    DebugTraceState& t = g_debug_traces;
    // A full list keeps the earliest events and counts the later ones, until
    // debug_traces_take_watch_events empties it.
    if (t.event_count == sizeof t.events / sizeof t.events[0]) {
        ++t.events_dropped;
        return;
    }
    t.events[t.event_count++] = {addr, pc, old_value, new_value, psx_video_timing_frame_count()};
}

// Must run after a change to the write ranges, the watchpoints or the hooks; without it a new
// range would record nothing, or stores would keep taking the slow path for no user.
void debug_traces_update_arming(void) {
    const DebugTraceState& t = g_debug_traces;
    bool watching = false;
    for (const auto& wp : g_debug_rec.watchpoints) watching |= wp.active != 0;
    // Without the server's hooks in place the bit stays off, whatever ranges remain in the tables.
    const bool on = s_saved.taken && (t.wrange_count > 0 || t.env_ranges > 0 || watching);
    // Changes the one bit: a mask of 1 becomes 5 when armed and goes back to 1 when not.
    memory_set_diag_ram_store_watch((memory_diag_ram_store_watch() & ~kStoreBit) | (on ? kStoreBit : 0));
}

void debug_traces_server_start(void) {
    DebugTraceState& t = g_debug_traces;
    // Drops the range tables, too, so ranges a client set in an earlier session do not carry over.
    std::memset(&t, 0, sizeof t);
    // Touch each ring once so it exists (pages cost nothing until written), then empty it.
    g_wtrace_ring.slot(0), g_wtrace_trans_ring.slot(0), g_wtrace_all_ring.slot(0), g_wtrace_boot_ring.slot(0);
    g_mmio_trace_ring.slot(0), g_mmio_rtrace_ring.slot(0);
    debug_traces_reset();
    std::memcpy(t.wranges, kBuiltinRanges, sizeof kBuiltinRanges);
    // Has to equal the number of built-in ranges copied above.
    t.wrange_count = 22;
    t.rranges[0] = {0x1F801800u, 0x1F801804u};
    t.rranges[1] = {0x1F801070u, 0x1F801078u};
    t.rrange_count = 2;
    t.trans_range_count = t.boot_range_count = 1;
    if (const char* v = std::getenv("PSX_WTRACE_BOOT_RANGES"); v && *v) {
        // Parsed into a local table first, so a mistake in a late range arms none of the earlier
        // ones.
        DebugAddrRange pairs[kWtraceEnvMax];
        int n = 0;
        char why[96];
        if (parse_env_ranges(v, pairs, &n, why, sizeof why)) {
            std::memcpy(t.env_pairs, pairs, sizeof pairs);
            t.env_ranges = n;
            t.trans_range_count += n, t.boot_range_count += n;
        } else {
            // Kept in the state as well as printed, so the refusal can still be read later.
            std::snprintf(t.env_error, sizeof t.env_error, "%s", why);
            std::printf("ambertide: PSX_WTRACE_BOOT_RANGES refused (%s); no extra write-ring ranges armed\n", why);
            std::fflush(stdout);
        }
    }
    t.initialized = 1;
    // A second start must not save again: it would store the server's own hooks, and stop would
    // then put those back.
    if (!s_saved.taken) {
        const MemoryHooks* now = memory_hooks();
        // Copies the current hooks before they are replaced, since now points at the memory map's
        // own table.
        s_saved = {true, now->ram_store_trace, now->mmio_write_trace, now->mmio_read_trace, memory_mmio_read_traced()};
        fill_trace_hooks(debug_server_trace_write_check, debug_server_trace_mmio_write, debug_server_trace_mmio_read);
        memory_set_mmio_read_traced(1);
    }
    // Comes last because arming depends on the hooks being marked as taken.
    debug_traces_update_arming();
}

void debug_traces_server_stop(void) {
    // A stop without a start, or a second stop, does nothing.
    if (!s_saved.taken) return;
    fill_trace_hooks(s_saved.store, s_saved.mmio_write, s_saved.mmio_read);
    memory_set_mmio_read_traced(s_saved.read_traced);
    // Cleared before arming is worked out again, which is what turns the store bit off. Rings and
    // tables keep their contents and can still be dumped.
    s_saved = {};
    debug_traces_update_arming();
}

// Empties the rings, counters and watch events but leaves the ranges and hooks, so tracing goes on
// after a machine reset with sequences from 0.
void debug_traces_reset(void) {
    DebugTraceState& t = g_debug_traces;
    t.wtrace_seq = t.trans_seq = t.all_seq = t.boot_total = t.mmio_seq = t.rtrace_seq = 0;
    t.wtrace_head = t.all_head = t.boot_count = t.mmio_head = t.rtrace_head = 0;
    t.event_count = t.events_dropped = 0;
    g_wtrace_ring.clear(), g_wtrace_trans_ring.clear(), g_wtrace_all_ring.clear(), g_wtrace_boot_ring.clear();
    g_mmio_trace_ring.clear(), g_mmio_rtrace_ring.clear();
}

const PsxStateRecord* debug_traces_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("debug_traces", g_debug_traces, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_OBJECT("debug_traces.write_ring", g_wtrace_ring, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_OBJECT("debug_traces.transition_ring", g_wtrace_trans_ring, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_OBJECT("debug_traces.all_writes_ring", g_wtrace_all_ring, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_OBJECT("debug_traces.boot_ring", g_wtrace_boot_ring, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_OBJECT("debug_traces.mmio_write_ring", g_mmio_trace_ring, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_OBJECT("debug_traces.mmio_read_ring", g_mmio_rtrace_ring, PSX_STATE_DIAGNOSTIC),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

const PsxStateRecord* debug_traces_session_records(size_t* count) {
    // The memory map's hooks the server took over, held until it stops.
    static const PsxStateRecord kRecords[] = {PSX_STATE_RECORD("debug_traces.saved_hooks", s_saved, PSX_STATE_SESSION)};
    *count = 1;
    return kRecords;
}

const DebugTraceState& debug_traces(void) { return g_debug_traces; }

// Counter, head and ring are cleared together. With a head left at 5 and a total of 0, new records
// would go in from slot 5 while a dump starts reading at slot 0.
void debug_traces_clear(DebugTraceStore store) {
    DebugTraceState& t = g_debug_traces;
    switch (store) {
    case DEBUG_TRACE_WRITES: t.wtrace_seq = 0, t.wtrace_head = 0, g_wtrace_ring.clear(); break;
    // No head to reset, because the slot follows from trans_seq.
    case DEBUG_TRACE_TRANSITIONS: t.trans_seq = 0, g_wtrace_trans_ring.clear(); break;
    case DEBUG_TRACE_ALL_WRITES: t.all_seq = 0, t.all_head = 0, g_wtrace_all_ring.clear(); break;
    // Setting the count to 0 also opens the store again, and it fills with the next matching
    // writes.
    case DEBUG_TRACE_BOOT: t.boot_total = 0, t.boot_count = 0, g_wtrace_boot_ring.clear(); break;
    case DEBUG_TRACE_MMIO_WRITES: t.mmio_seq = 0, t.mmio_head = 0, g_mmio_trace_ring.clear(); break;
    case DEBUG_TRACE_MMIO_READS: t.rtrace_seq = 0, t.rtrace_head = 0, g_mmio_rtrace_ring.clear(); break;
    }
}

namespace {

// A ring written at head that wraps: total records went in, the last C of them are kept.
template <class Rec, size_t C, class Each>
void dump_head_ring(const PsxLazyArray<Rec, C>& ring, uint64_t total, uint32_t head, bool newest, const Each& each) {
    const Rec* r = ring.data();
    const uint64_t available = total < C ? total : C;
    const uint64_t start = total < C ? 0 : head;
    for (uint64_t j = 0; r && j < available; ++j) {
        // With C = 8, head 4 and a wrapped ring, newest first visits slots 3, 2, 1 and so on, and
        // oldest first begins at slot 4. Adding C - 1 before subtracting j keeps the unsigned
        // value from wrapping.
        const uint64_t slot = newest ? (uint64_t(head) + C - 1 - j) % C : (start + j) % C;
        // The callback ends the dump by returning false, for example when its reply is full.
        if (!each(r[slot])) return;
    }
}

}  // namespace

void debug_traces_dump_writes(DebugTraceStore store, bool newest, const std::function<bool(const WtraceRecord&)>& each) {
    const DebugTraceState& t = g_debug_traces;
    if (store == DEBUG_TRACE_WRITES) return dump_head_ring(g_wtrace_ring, t.wtrace_seq, t.wtrace_head, newest, each);
    // A store with another record type yields nothing here.
    if (store != DEBUG_TRACE_BOOT) return;
    const WtraceRecord* r = g_wtrace_boot_ring.data();
    // No modulus is needed, because the boot store never wraps.
    for (uint32_t k = 0; r && k < t.boot_count; ++k)
        if (!each(r[newest ? t.boot_count - 1 - k : k])) return;
}

void debug_traces_dump_all_writes(bool newest, const std::function<bool(const WtraceAllRecord&)>& each) {
    dump_head_ring(g_wtrace_all_ring, g_debug_traces.all_seq, g_debug_traces.all_head, newest, each);
}

void debug_traces_dump_transitions(bool newest, uint64_t from, const std::function<bool(const WtraceTransRecord&)>& each) {
    const uint64_t total = g_debug_traces.trans_seq, available = std::min<uint64_t>(total, kWtraceTransCap);
    const uint64_t oldest = total - available;
    // Moves from into the held sequences: one already overwritten starts at the oldest, and one
    // past the end gives an empty dump. With total 50, from 45 gives 45 to 49. Newest first does
    // not use it.
    from = std::clamp(from, oldest, total);
    const WtraceTransRecord* r = g_wtrace_trans_ring.data();
    for (uint64_t k = 0; r && k < (newest ? available : total - from); ++k) {
        const uint64_t s = newest ? total - 1 - k : from + k;
        if (!each(r[s % kWtraceTransCap])) return;
    }
}

void debug_traces_dump_mmio(DebugTraceStore store, bool newest, const std::function<bool(const MmioTraceRecord&)>& each) {
    const DebugTraceState& t = g_debug_traces;
    if (store == DEBUG_TRACE_MMIO_WRITES) dump_head_ring(g_mmio_trace_ring, t.mmio_seq, t.mmio_head, newest, each);
    if (store == DEBUG_TRACE_MMIO_READS) dump_head_ring(g_mmio_rtrace_ring, t.rtrace_seq, t.rtrace_head, newest, each);
}

// Replaces the whole table with one range, or with none when lo equals hi. The bounds are compared
// with RAM offsets as they stand, so the caller has to strip segment bits.
void debug_traces_set_write_range(uint32_t lo, uint32_t hi) {
    g_debug_traces.wranges[0] = {lo, hi};
    g_debug_traces.wrange_count = lo != hi ? 1 : 0;
    debug_traces_update_arming();
}

namespace {

// The slot the range went into at the end of a table of at most max, or -1 with it full.
int append_range(DebugAddrRange* table, int* count, int max, uint32_t lo, uint32_t hi) {
    // A full table is left unchanged, and the -1 passes through to the caller.
    if (*count >= max) return -1;
    const int slot = (*count)++;
    table[slot] = {lo, hi};
    return slot;
}

}  // namespace

int debug_traces_add_write_range(uint32_t lo, uint32_t hi) {
    DebugTraceState& t = g_debug_traces;
    const int slot = append_range(t.wranges, &t.wrange_count, kWtraceRangeMax, lo, hi);
    // Nothing changed if the table was full, so arming is left as it was.
    if (slot >= 0) debug_traces_update_arming();
    return slot;
}

bool debug_traces_remove_write_range(int slot) {
    DebugTraceState& t = g_debug_traces;
    if (slot < 0 || slot >= t.wrange_count) return false;
    // Closes the gap, so later ranges move down a slot: after removing slot 1 of 4, the old slots
    // 2 and 3 are 1 and 2, and slot numbers a client kept are out of date. The areas overlap,
    // hence memmove.
    std::memmove(&t.wranges[slot], &t.wranges[slot + 1], sizeof(DebugAddrRange) * size_t(t.wrange_count - slot - 1));
    --t.wrange_count;
    debug_traces_update_arming();
    return true;
}

void debug_traces_clear_write_ranges(void) {
    // The environment's pairs are not touched; if there are any, the store hook stays armed for
    // them.
    g_debug_traces.wrange_count = 0;
    debug_traces_update_arming();
}

int debug_traces_add_read_range(uint32_t lo, uint32_t hi) {
    DebugTraceState& t = g_debug_traces;
    // Needs no arming step, because the MMIO read hook looks at the table on each access while the
    // server runs.
    return append_range(t.rranges, &t.rrange_count, kRtraceRangeMax, lo, hi);
}

void debug_traces_take_watch_events(const std::function<void(const DebugTraceState::WatchEvent&)>& each,
                                    uint32_t* dropped) {
    DebugTraceState& t = g_debug_traces;
    for (uint32_t i = 0; i < t.event_count; ++i) each(t.events[i]);
    // Must be read before the reset below, which starts a new count for the next call.
    if (dropped) *dropped = t.events_dropped;
    t.event_count = t.events_dropped = 0;
}

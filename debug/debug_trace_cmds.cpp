// Write, read and MMIO trace commands of the debug server: the range tables of the write traces
// and the I/O read trace, the statistics, clearing and dumps of the six trace stores
// (debug_write_traces.h), the boot-store summary and the byte watchpoints. Emulation thread,
// inside a command.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/memory.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "diag/debug_recorders.h"
#include "diag/debug_write_traces.h"

namespace {

// Gives a read-only view of the live state, so values read after a change are the new ones.
// Changes go through the debug_traces_* functions.
const DebugTraceState& T() { return debug_traces(); }
void send_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }
// Drops the top three address bits, so the cached and uncached MIPS views of a location compare
// equal: 0x80010000 and 0xA0010000 both become 0x00010000.
uint32_t phys(uint32_t a) { return a & 0x1FFFFFFFu; }

// "lo" and "hi" of a range command, made physical; false after the error reply.
bool range_args(int id, const char* line, uint32_t* lo, uint32_t* hi) {
    // The comma expression sends the error and then yields false. On false the caller must return
    // at once without replying, since the client already has its answer and *hi may be unset.
    if (!debug_arg_hex(line, "lo", lo)) return debug_server_send_error(id, "missing lo"), false;
    if (!debug_arg_hex(line, "hi", hi)) return debug_server_send_error(id, "missing hi"), false;
    *lo = phys(*lo), *hi = phys(*hi);
    return true;
}

// The reply gives the bounds after masking, so a client that sends lo 0x80010000 reads back
// 0x00010000.
void handle_wtrace_range(int id, const char* line) {
    uint32_t lo, hi;
    if (!range_args(id, line, &lo, &hi)) return;
    debug_traces_set_write_range(lo, hi);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo, hi);
}

void handle_wtrace_add(int id, const char* line) {
    // Tested before the arguments are parsed, so a full table gives this error even if "lo" or
    // "hi" is also missing.
    if (T().wrange_count >= kWtraceRangeMax) return debug_server_send_error(id, "max ranges reached");
    uint32_t lo, hi;
    if (!range_args(id, line, &lo, &hi)) return;
    // The slot returned here is the number wtrace_del and wtrace_disarm take.
    const int slot = debug_traces_add_write_range(lo, hi);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot, lo, hi);
}

void handle_wtrace_del(int id, const char* line) {
    // A missing "slot" is passed on as -1. The handler does no range check of its own; it relies
    // on the remove call returning false for a slot it does not accept.
    const int slot = json_get_int(line, "slot", -1);
    if (!debug_traces_remove_write_range(slot)) return debug_server_send_error(id, "invalid slot");
    send_ok(id);
}

void handle_wtrace_disarm_all(int id, const char*) {
    debug_traces_clear_write_ranges();
    send_ok(id);
}

// Slot numbers are positions from 0 to count - 1 in the table. Clients should list the ranges
// again after a removal instead of relying on numbers they saved earlier.
void handle_wtrace_ranges(int id, const char*) {
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, T().wrange_count);
    for (int i = 0; i < T().wrange_count; ++i)
        debug_text_add(out, "%s{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i ? "," : "", i, T().wranges[i].lo,
                       T().wranges[i].hi);
    out += "]}";
    debug_server_send_line(out.c_str());
}

// The I/O read trace has its own range table and its own limit, so slots given out here are
// unrelated to those of wtrace_add.
void handle_rtrace_arm(int id, const char* line) {
    if (T().rrange_count >= kRtraceRangeMax) return debug_server_send_error(id, "max ranges reached");
    uint32_t lo, hi;
    if (!range_args(id, line, &lo, &hi)) return;
    const int slot = debug_traces_add_read_range(lo, hi);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot, lo, hi);
}

void handle_rtrace_ranges(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, T().rrange_count);
    for (int i = 0; i < T().rrange_count; ++i) {
        if (i) debug_server_send_line(",");
        debug_server_send_fmt("{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i, T().rranges[i].lo, T().rranges[i].hi);
    }
    debug_server_send_line("]}");
}

// Works out which sequence numbers a ring of `cap` records can still hold, with numbering from 0.
// With cap 100 and total 250 the window is 150 to 249; with total 40 it is 0 to 39. An empty ring
// gives 0 and 0, the same as a ring with one record, so the reader must check the total as well.
// The outputs are unsigned long long to suit %llu.
void seq_window(uint64_t total, uint64_t cap, unsigned long long* oldest, unsigned long long* newest) {
    *oldest = total >= cap ? total - cap : 0;
    *newest = total ? total - 1 : 0;
}

void handle_wtrace_stats(int id, const char*) {
    unsigned long long o, n;
    seq_window(T().wtrace_seq, kWtraceCap, &o, &n);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu,\"ranges\":%d}",
                          id, (unsigned long long)T().wtrace_seq, int(kWtraceCap), o, n, T().wrange_count);
}

void handle_rtrace_stats(int id, const char*) {
    unsigned long long o, n;
    seq_window(T().rtrace_seq, kMmioTraceCap, &o, &n);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu,\"ranges\":%d}",
                          id, (unsigned long long)T().rtrace_seq, int(kMmioTraceCap), o, n, T().rrange_count);
}

void handle_wtrace_all_stats(int id, const char*) {
    unsigned long long o, n;
    seq_window(T().all_seq, kWtraceAllCap, &o, &n);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu}", id,
                          (unsigned long long)T().all_seq, int(kWtraceAllCap), o, n);
}

// env_ranges and env_error are single fields of the trace state, and wtrace_boot_stats reports the
// same two. The error text is inserted without escaping.
void handle_wtrace_trans_stats(int id, const char*) {
    unsigned long long o, n;
    seq_window(T().trans_seq, kWtraceTransCap, &o, &n);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu,\"ranges\":%d,"
                          "\"env_ranges\":%d,\"env_error\":\"%s\"}",
                          id, (unsigned long long)T().trans_seq, int(kWtraceTransCap), o, n, T().trans_range_count,
                          T().env_ranges, T().env_error);
}

// Unlike the ring statistics, this store has separate counters for writes seen and records stored,
// and "full" is true once the stored count reaches the capacity. newest_seq is derived from the
// total, so it does not show how many records are held. There is no oldest_seq in the reply.
void handle_wtrace_boot_stats(int id, const char*) {
    const DebugTraceState& t = T();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"capacity\":%d,\"newest_seq\":%llu,\"ranges\":%d,"
                          "\"full\":%s,\"env_ranges\":%d,\"env_error\":\"%s\"}",
                          id, (unsigned long long)t.boot_total, t.boot_count, int(kWtraceBootCap),
                          (unsigned long long)(t.boot_total ? t.boot_total - 1 : 0), t.boot_range_count,
                          t.boot_count >= kWtraceBootCap ? "true" : "false", t.env_ranges, t.env_error);
}

// This handler and the five after it differ only in the store they name. The constant must match
// the store the command's dump reads, or a client would clear one trace and keep reading another.
void handle_wtrace_clear(int id, const char*) {
    debug_traces_clear(DEBUG_TRACE_WRITES);
    send_ok(id);
}
void handle_wtrace_trans_reset(int id, const char*) {
    debug_traces_clear(DEBUG_TRACE_TRANSITIONS);
    send_ok(id);
}
void handle_wtrace_all_reset(int id, const char*) {
    debug_traces_clear(DEBUG_TRACE_ALL_WRITES);
    send_ok(id);
}
void handle_wtrace_boot_clear(int id, const char*) {
    debug_traces_clear(DEBUG_TRACE_BOOT);
    send_ok(id);
}
void handle_rtrace_clear(int id, const char*) {
    debug_traces_clear(DEBUG_TRACE_MMIO_READS);
    send_ok(id);
}
void handle_mmio_clear(int id, const char*) {
    debug_traces_clear(DEBUG_TRACE_MMIO_WRITES);
    send_ok(id);
}

// The filters a dump reads.
struct DumpFilter {
    // The address window includes addr_lo and excludes addr_hi. The defaults must survive when a
    // key is absent, so read() relies on debug_arg_hex leaving its target alone in that case.
    uint32_t addr_lo = 0, addr_hi = 0xFFFFFFFFu;
    bool pc_window = false;
    // pc_lo and pc_hi are the physical bounds used for matching, while the _shown pair keeps the
    // values as the client wrote them for echoing in the reply. The default pc_hi is one above the
    // highest value phys can return, so giving only pc_lo leaves the top open.
    uint32_t pc_lo = 0, pc_hi = 0x20000000u, pc_lo_shown = 0, pc_hi_shown = 0xFFFFFFFFu;
    // A negative frame bound means no limit on that side.
    int frame_lo = -1, frame_hi = -1;
    bool exact = false;
    uint32_t exact_addr = 0;

    // Reads every filter key whatever the command is. Each dump then applies only the tests it
    // calls, so a key accepted here may have no effect on a given command.
    void read(const char* line) {
        if (debug_arg_hex(line, "addr_lo", &addr_lo)) addr_lo = phys(addr_lo);
        if (debug_arg_hex(line, "addr_hi", &addr_hi)) addr_hi = phys(addr_hi);
        // Both keys are parsed in separate initialisers before the results are combined. Folding
        // the calls into the || below would skip "pc_hi" whenever "pc_lo" is present.
        const bool lo = debug_arg_hex(line, "pc_lo", &pc_lo_shown), hi = debug_arg_hex(line, "pc_hi", &pc_hi_shown);
        pc_window = lo || hi;
        if (lo) pc_lo = phys(pc_lo_shown);
        if (hi) pc_hi = phys(pc_hi_shown);
        frame_lo = json_get_int(line, "frame_lo", -1);
        frame_hi = json_get_int(line, "frame_hi", -1);
        // The exact address is kept as given, without phys, so the client must write it in the
        // form the records hold.
        exact = debug_arg_hex(line, "addr", &exact_addr);
    }
    // The record's address is compared as stored, while the bounds a client gives have been made
    // physical.
    bool addr_ok(uint32_t a) const { return a >= addr_lo && a < addr_hi; }
    // With a window set, a record whose pc is 0 is rejected even if the window starts at 0. Other
    // pcs are made physical first: a window of 0x80010000 to 0x80020000 accepts 0x80010004 and
    // also 0xA0010004, but not 0x80020000.
    bool pc_ok(uint32_t pc) const { return !pc_window || (pc != 0 && phys(pc) >= pc_lo && phys(pc) < pc_hi); }
    // Both frame bounds are inclusive, unlike the address and pc windows: frame_lo 10 and frame_hi
    // 12 accept 10, 11 and 12.
    bool frame_ok(uint32_t f) const {
        return (frame_lo < 0 || int32_t(f) >= frame_lo) && (frame_hi < 0 || int32_t(f) <= frame_hi);
    }
};

// Applied to client counts while they are still signed, so that a negative one becomes the minimum
// before the conversion to unsigned.
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Emits matching records a dump hands over until `count` are out or the text reached `stop`
// bytes. Returns the count emitted.
template <class Rec, class Dump, class Match, class Emit>
unsigned emit_dump(Dump dump, unsigned count, size_t stop, std::string& out, Match match, Emit emit) {
    // Rec cannot be deduced from the arguments, so callers name it. The callback returns true to
    // go on and false to ask the dump to stop.
    unsigned emitted = 0;
    dump([&](const Rec& r) {
        // The limits are tested before a record is added, so the text can pass `stop` by up to one
        // record. Leave room for that when choosing `stop`. With count 2, the record after the
        // second match is turned away here without being matched.
        if (emitted >= count || out.size() >= stop) return false;
        // A rejected record returns true: it does not use up the count, and the search goes on.
        if (!match(r)) return true;
        emit(r, emitted ? "," : "");
        ++emitted;
        return true;
    });
    return emitted;
}

// Writes the fields both write dumps share and leaves the object open; each branch below adds its
// tail and the closing brace. The caller passes the separator, which is empty for the first
// record.
void add_write(std::string& out, const WtraceRecord& w, const char* sep, bool full) {
    debug_text_add(out,
                   "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"ra\":\"0x%08X\",\"func\":\"0x%08X\","
                   "\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\","
                   "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\"",
                   sep, (unsigned long long)w.seq, w.addr, w.old_value, w.new_value, w.ra, w.func, w.pc, w.cpu_pc, w.sp, w.v0,
                   w.v1, w.a0, w.a1, w.a2, w.a3, w.t0, w.t1);
    // The full form adds s0 to s5 and the DMA channel and is used by wtrace_dump. The boot dump
    // passes false and leaves them out.
    if (full)
        debug_text_add(out,
                       ",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"s4\":\"0x%08X\",\"s5\":\"0x%08X\","
                       "\"frame\":%u,\"w\":%u,\"dma_ch\":%d}",
                       w.s0, w.s1, w.s2, w.s3, w.s4, w.s5, w.frame, unsigned(w.w), int(w.dma_ch));
    else
        debug_text_add(out, ",\"frame\":%u,\"w\":%u}", w.frame, unsigned(w.w));
}

void handle_wtrace_dump(int id, const char* line) {
    if (!T().initialized) return debug_server_send_error(id, "trace not initialized");
    DumpFilter f;
    f.read(line);
    const unsigned count = unsigned(clamp(json_get_int(line, "count", 256), 1, 2048));
    const bool newest = json_get_int(line, "newest", 0) != 0;
    std::string out;
    // Reserves 512 bytes per record asked for, the same share the text limit below uses: the
    // default 256 records reserve 131328 bytes. The header's extra 256 bytes are outside that
    // share.
    out.reserve(size_t(count) * 512 + 256);
    const uint64_t total = T().wtrace_seq;
    // "total" counts records since numbering began, while "available" is capped at the ring's
    // capacity. The pc bounds are echoed as the client wrote them, not in the masked form used for
    // matching.
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"pc_lo\":\"0x%08X\",\"pc_hi\":\"0x%08X\",\"entries\":[",
                   id, (unsigned long long)total, unsigned(std::min<uint64_t>(total, kWtraceCap)), f.pc_lo_shown, f.pc_hi_shown);
    // The text limit is measured from the end of the header, so the header's length does not
    // reduce the room for records.
    const size_t base = out.size();
    // The only dump here that applies the address, pc and frame tests together. The first lambda
    // is generic because the callback emit_dump passes in has an unnamed closure type.
    const unsigned n = emit_dump<WtraceRecord>(
        [&](auto each) { debug_traces_dump_writes(DEBUG_TRACE_WRITES, newest, each); }, count, base + size_t(count) * 512, out,
        [&](const WtraceRecord& w) { return f.addr_ok(w.addr) && f.pc_ok(w.pc) && f.frame_ok(w.frame); },
        [&](const WtraceRecord& w, const char* sep) { add_write(out, w, sep, true); });
    // The emitted count follows the entries because it is known only once the dump has run. A
    // number below the one asked for means that the matches ran out or the text limit was reached.
    debug_text_add(out, "],\"emitted\":%u}", n);
    debug_server_send_line(out.c_str());
}

// Only the addr_lo and addr_hi filters apply to this dump; pc and frame keys are parsed but do not
// narrow the result. The records are shorter than those of wtrace_dump, so the text limit allows
// 200 bytes each instead of 512.
void handle_wtrace_all_dump(int id, const char* line) {
    if (!T().initialized) return debug_server_send_error(id, "wtrace_all not initialized");
    DumpFilter f;
    f.read(line);
    const unsigned count = unsigned(clamp(json_get_int(line, "count", 256), 1, 2048));
    const bool newest = json_get_int(line, "newest", 0) != 0;
    std::string out;
    const uint64_t total = T().all_seq;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id, (unsigned long long)total,
                   unsigned(std::min<uint64_t>(total, kWtraceAllCap)));
    const size_t base = out.size();
    const unsigned n = emit_dump<WtraceAllRecord>(
        [&](auto each) { debug_traces_dump_all_writes(newest, each); }, count, base + size_t(count) * 200, out,
        [&](const WtraceAllRecord& w) { return f.addr_ok(w.addr); },
        [&](const WtraceAllRecord& w, const char* sep) {
            debug_text_add(out, "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
                           sep, (unsigned long long)w.seq, w.addr, w.new_value, w.pc, w.ra, w.frame, unsigned(w.w));
        });
    debug_text_add(out, "],\"emitted\":%u}", n);
    debug_server_send_line(out.c_str());
}

void handle_wtrace_trans_dump(int id, const char* line) {
    if (!T().initialized) return debug_server_send_error(id, "wtrace_trans not initialized");
    DumpFilter f;
    f.read(line);
    const int count = clamp(json_get_int(line, "count", 256), 1, 2048);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    // The subtraction cannot wrap, because available is at most total. It also keeps oldest no
    // greater than total, which std::clamp below requires.
    const uint64_t total = T().trans_seq, available = std::min<uint64_t>(total, kWtraceTransCap), oldest = total - available;
    uint64_t from = oldest;
    // Lets a client resume from a sequence number. With 250 records written and 100 available,
    // seq_lo 10 is raised to 150, 200 stays, and 999 is lowered to 250, one past the newest
    // record. Without the key the dump starts at the oldest.
    if (debug_arg_u64(line, "seq_lo", &from)) from = std::clamp(from, oldest, total);
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (unsigned long long)total,
                   (unsigned long long)available);
    // Even a count of 1 leaves 448 - 192 = 256 bytes beyond the header, so the limit lies above
    // the current size and the first match can be written.
    const size_t stop = out.size() + size_t(count) * 448 - 192;
    int emitted = 0;
    // The loop repeats emit_dump's rules by hand: limits first, then the filter, then the record.
    // Keep the two in step when changing either. The address window is the only filter used.
    debug_traces_dump_transitions(newest, from, [&](const WtraceTransRecord& w) {
        if (emitted >= count || out.size() >= stop) return false;
        if (!f.addr_ok(w.addr)) return true;
        debug_text_add(out,
                       "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\",\"func\":\"0x%08X\","
                       "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\","
                       "\"stk20\":\"0x%08X\",\"stk40\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
                       emitted ? "," : "", (unsigned long long)w.seq, w.addr, w.old_value, w.new_value, w.pc, w.func, w.ra, w.sp,
                       w.s0, w.s1, w.s2, w.s3, w.stk20, w.stk40, w.frame, unsigned(w.w));
        ++emitted;
        return true;
    });
    debug_text_add(out, "],\"emitted\":%d}", emitted);
    debug_server_send_line(out.c_str());
}

void handle_wtrace_boot_dump(int id, const char* line) {
    if (!T().initialized) return debug_server_send_error(id, "boot trace not initialized");
    DumpFilter f;
    f.read(line);
    const int asked = json_get_int(line, "count", 256);
    // Brings the request into 1 to 1024 whatever the store's capacity: 0 gives 1, 300 gives 300,
    // and 5000 gives 1024.
    const unsigned n = asked <= 0 ? 1 : asked > int(kWtraceBootCap) ? 1024 : unsigned(std::min(asked, 1024));
    const bool newest = json_get_int(line, "newest", 0) != 0;
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"entries\":[", id,
                   (unsigned long long)T().boot_total, T().boot_count);
    const size_t stop = out.size() + size_t(n) * 512;
    // Matches on the address window only and writes the short record form. The records have the
    // same type as those of wtrace_dump, so the dump function is the same with another store
    // selected.
    const unsigned emitted = emit_dump<WtraceRecord>(
        [&](auto each) { debug_traces_dump_writes(DEBUG_TRACE_BOOT, newest, each); }, n, stop, out,
        [&](const WtraceRecord& w) { return f.addr_ok(w.addr); },
        [&](const WtraceRecord& w, const char* sep) { add_write(out, w, sep, false); });
    debug_text_add(out, "],\"emitted\":%u}", emitted);
    debug_server_send_line(out.c_str());
}

// Shared body of rtrace_dump and mmio_dump. `total` must be the sequence counter of the same
// `store`, since the reply presents it as the count for the entries listed. `missing` is the error
// text sent if the traces are not set up.
void mmio_dump(int id, const char* line, DebugTraceStore store, uint64_t total, const char* missing) {
    if (!T().initialized) return debug_server_send_error(id, missing);
    DumpFilter f;
    f.read(line);
    const unsigned count = unsigned(clamp(json_get_int(line, "count", 65536), 1, 262144));
    const bool newest = json_get_int(line, "newest", 0) != 0;
    // Caps the reply text at about 128 MiB. The default 65536 records give 33554688 bytes; the
    // maximum 262144 would give 134217984 and is cut to 134217728. The smallest value is 768, so
    // subtracting 256 below cannot wrap.
    const size_t block = std::min<size_t>(size_t(count) * 512 + 256, 134217728);
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id, (unsigned long long)total,
                   unsigned(std::min<uint64_t>(total, kMmioTraceCap)));
    // Here the limit applies to the whole text, header included. Filtering is by the exact "addr"
    // and the frame bounds; the address and pc windows have no effect.
    const unsigned n = emit_dump<MmioTraceRecord>(
        [&](auto each) { debug_traces_dump_mmio(store, newest, each); }, count, block - 256, out,
        [&](const MmioTraceRecord& m) { return (!f.exact || m.addr == f.exact_addr) && f.frame_ok(m.frame); },
        [&](const MmioTraceRecord& m, const char* sep) {
            debug_text_add(out,
                           "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\","
                           "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
                           "\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
                           sep, (unsigned long long)m.seq, m.addr, m.val, m.func, m.pc, m.cpu_pc, m.ra, m.sp, m.a0, m.a1, m.a2,
                           m.a3, m.sr, m.epc, m.i_stat, m.i_mask, m.frame, unsigned(m.w));
        });
    debug_text_add(out, "],\"emitted\":%u}", n);
    debug_server_send_line(out.c_str());
}

void handle_rtrace_dump(int id, const char* line) {
    mmio_dump(id, line, DEBUG_TRACE_MMIO_READS, T().rtrace_seq, "rtrace not initialized");
}
void handle_mmio_dump(int id, const char* line) {
    mmio_dump(id, line, DEBUG_TRACE_MMIO_WRITES, T().mmio_seq, "mmio trace not initialized");
}

// One row per distinct address, built up as the records are scanned. Rows start zeroed, so
// counters, flags and the nonzero fields need no setup of their own.
struct BootSummary {
    uint32_t addr;
    unsigned long long writes, first_seq, last_seq, first_nonzero_seq;
    uint32_t first_new, last_new, first_pc, last_pc, first_ra, last_ra, first_func, last_func;
    uint32_t first_frame, last_frame, first_w, last_w, nonzero_writes, min_new, max_new, or_new;
    uint32_t first_nonzero_new, first_nonzero_pc, first_nonzero_frame;
    // These compare the whole written value: 0xFF sets has_ff, but 0x1FF does not.
    bool has_ff, has_ffff;
    // Holds the first eight values of a run of changes. transition_count keeps counting beyond
    // eight, so it must be limited before it is used as an index.
    uint32_t transitions[8], transition_count;
};

void handle_wtrace_boot_summary(int id, const char* line) {
    if (!T().initialized) return debug_server_send_error(id, "boot trace not initialized");
    DumpFilter f;
    f.read(line);
    const size_t max_addrs = size_t(clamp(json_get_int(line, "max_addrs", 256), 1, 1024));
    std::vector<BootSummary> table;
    bool overflow = false;
    // The false asks for the records oldest first. The first_ and last_ fields and the list of
    // transitions depend on that order.
    debug_traces_dump_writes(DEBUG_TRACE_BOOT, false, [&](const WtraceRecord& w) {
        if (!f.addr_ok(w.addr)) return true;
        // A linear search for each record, which max_addrs keeps to at most 1024 rows.
        auto it = std::find_if(table.begin(), table.end(), [&](const BootSummary& b) { return b.addr == w.addr; });
        if (it == table.end()) {
            if (table.size() >= max_addrs) {
                // A new address found when the table is full is left out, but the scan goes on so
                // that rows already present still get their later writes. The flag tells the
                // client that "distinct" is not the full number.
                overflow = true;
                return true;
            }
            BootSummary b{};
            b.addr = w.addr, b.first_seq = w.seq, b.first_new = w.new_value, b.first_pc = w.pc, b.first_ra = w.ra;
            b.first_func = w.func, b.first_frame = w.frame, b.first_w = w.w;
            // The minimum has to start from the first value; left at the zero from b{}, it could
            // not rise to the true minimum.
            b.min_new = b.max_new = b.or_new = w.new_value;
            b.transitions[0] = w.new_value, b.transition_count = 1;
            table.push_back(b);
            // push_back may move the rows, which invalidates the old iterator, so it is taken
            // again from the end.
            it = table.end() - 1;
        } else if (w.new_value != it->last_new) {
            // last_new still holds the previous write's value here, because it is updated further
            // down. Writes of 5, 5, 7, 5 therefore store 5, 7, 5 with a count of 3: repeats are
            // skipped, but a return to an earlier value counts.
            if (it->transition_count < 8) it->transitions[it->transition_count] = w.new_value;
            ++it->transition_count;
        }
        // From here new and existing rows take the same path, so an address's first write also
        // sets the last_ fields and counts as a write.
        BootSummary& b = *it;
        ++b.writes;
        b.last_seq = w.seq, b.last_new = w.new_value, b.last_pc = w.pc, b.last_ra = w.ra, b.last_func = w.func;
        b.last_frame = w.frame, b.last_w = w.w;
        b.min_new = std::min(b.min_new, w.new_value), b.max_new = std::max(b.max_new, w.new_value), b.or_new |= w.new_value;
        b.has_ff |= w.new_value == 0xFFu, b.has_ffff |= w.new_value == 0xFFFFu;
        if (w.new_value) {
            // Tested before the increment, so these fields are filled once. Writes of 0, 3, 0, 4
            // leave first_nonzero_new at 3 and nonzero_writes at 2.
            if (!b.nonzero_writes)
                b.first_nonzero_seq = w.seq, b.first_nonzero_new = w.new_value, b.first_nonzero_pc = w.pc,
                b.first_nonzero_frame = w.frame;
            ++b.nonzero_writes;
        }
        return true;
    });
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"distinct\":%d,\"overflow\":%s,\"entries\":[", id,
                   (unsigned long long)T().boot_total, T().boot_count, int(table.size()), overflow ? "true" : "false");
    // Rows come out in the order in which their addresses were first met in the trace, not sorted
    // by address.
    for (size_t i = 0; i < table.size(); ++i) {
        const BootSummary& b = table[i];
        debug_text_add(out,
                       "%s{\"addr\":\"0x%08X\",\"writes\":%llu,\"first_seq\":%llu,\"last_seq\":%llu,\"first_new\":\"0x%08X\","
                       "\"last_new\":\"0x%08X\",\"first_pc\":\"0x%08X\",\"last_pc\":\"0x%08X\",\"first_ra\":\"0x%08X\","
                       "\"last_ra\":\"0x%08X\",\"first_func\":\"0x%08X\",\"last_func\":\"0x%08X\",\"first_frame\":%u,"
                       "\"last_frame\":%u,\"first_w\":%u,\"last_w\":%u,\"nonzero_writes\":%u,\"min_new\":\"0x%08X\","
                       "\"max_new\":\"0x%08X\",\"or_new\":\"0x%08X\",\"has_ff\":%s,\"has_ffff\":%s",
                       i ? "," : "", b.addr, b.writes, b.first_seq, b.last_seq, b.first_new, b.last_new, b.first_pc, b.last_pc,
                       b.first_ra, b.last_ra, b.first_func, b.last_func, b.first_frame, b.last_frame, b.first_w, b.last_w,
                       b.nonzero_writes, b.min_new, b.max_new, b.or_new, b.has_ff ? "true" : "false",
                       b.has_ffff ? "true" : "false");
        // The first_nonzero keys are left out if only zeros were written. Otherwise a sequence
        // number of 0 could be mistaken for a real record.
        if (b.nonzero_writes)
            debug_text_add(out, ",\"first_nonzero_seq\":%llu,\"first_nonzero_new\":\"0x%08X\",\"first_nonzero_pc\":\"0x%08X\","
                                "\"first_nonzero_frame\":%u",
                           b.first_nonzero_seq, b.first_nonzero_new, b.first_nonzero_pc, b.first_nonzero_frame);
        out += ",\"transitions\":[";
        // Prints at most the eight stored values, while transition_count gives the full number. An
        // address with 12 changes lists eight values and reports 12.
        for (uint32_t k = 0; k < std::min<uint32_t>(b.transition_count, 8); ++k)
            debug_text_add(out, "%s\"0x%08X\"", k ? "," : "", b.transitions[k]);
        debug_text_add(out, "],\"transition_count\":%u}", b.transition_count);
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_watch(int id, const char* line) {
    uint32_t addr = 0;
    if (!debug_arg_hex(line, "addr", &addr)) return debug_server_send_error(id, "missing addr");
    // The byte now in memory is read and handed over along with the address, as the watchpoint's
    // starting value. The address is passed as given, without phys.
    const int i = debug_rec_watch_add(addr, uint8_t(psx_read_byte(addr)));
    if (i >= 0) {
        // Must follow the add, so that the arming is worked out with the new watchpoint included.
        // It is skipped when no slot was free, as nothing changed.
        debug_traces_update_arming();
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, i, addr);
        return;
    }
    debug_server_send_error(id, "all watchpoint slots full (max 8)");
}

void handle_unwatch(int id, const char* line) {
    uint32_t addr = 0;
    if (!debug_arg_hex(line, "addr", &addr)) return debug_server_send_error(id, "missing addr");
    // Removal is by address, not by the slot number watch returned. The address is again passed
    // without phys, so give it in the same form as in the watch command.
    if (debug_rec_watch_remove(addr)) {
        // Run after a successful removal so that the arming no longer reflects the watchpoint just
        // taken out.
        debug_traces_update_arming();
        return send_ok(id);
    }
    debug_server_send_error(id, "watchpoint not found");
}

}  // namespace

// Joins the word to handle_, so it suits only commands named like their handler. The others are
// written out as pairs.
#define CMD(name) {#name, handle_##name}
// Several names share a handler: wtrace_arm and wtrace_add, wtrace_disarm and wtrace_del,
// wtrace_reset and wtrace_clear. A change to one of those handlers therefore changes both
// commands. The null pair ends the table and must stay last.
const DebugCommand debug_trace_commands[] = {
    CMD(watch), CMD(unwatch), {"wtrace_arm", handle_wtrace_add}, {"wtrace_disarm", handle_wtrace_del},
    CMD(wtrace_disarm_all), {"wtrace_reset", handle_wtrace_clear}, CMD(wtrace_ranges), CMD(wtrace_dump),
    CMD(wtrace_stats), CMD(wtrace_boot_dump), CMD(wtrace_boot_summary), CMD(wtrace_boot_stats),
    {"wtrace_boot_reset", handle_wtrace_boot_clear}, CMD(wtrace_all_dump), CMD(wtrace_all_stats), CMD(wtrace_all_reset),
    CMD(wtrace_trans_dump), CMD(wtrace_trans_stats), CMD(wtrace_trans_reset), CMD(wtrace_range), CMD(wtrace_add),
    CMD(wtrace_del), CMD(wtrace_clear), CMD(mmio_dump), CMD(mmio_clear), CMD(rtrace_dump), CMD(rtrace_clear),
    CMD(rtrace_arm), CMD(rtrace_ranges), CMD(rtrace_stats), {nullptr, nullptr},
};
#undef CMD

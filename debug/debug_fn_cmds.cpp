// Function and dispatch trace commands of the debug server: the server's function entry and exit
// rings with their filter, the function-entry capture ring and its armed targets, the call-focus
// ring, dispatch counters, dispatches to addresses without code, segment misses, and the GPU's
// upload and download histories with the guest function behind each. Emulation thread, inside a
// command, the same thread that writes the rings; no lock is taken.
//
// Nothing in this program records into the entry, exit and call-focus rings or their counters:
// they exist while the server runs and the commands answer from what they hold (empty), so their
// storage is never allocated.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "diag/debug_recorders.h"
#include "diag/fn_entry_ring.h"
#include "diag/function_trace.h"
#include "diag/segment_miss.h"
#include "gpu/gpu.h"

namespace {

using ull = unsigned long long;
// Ring sizes in entries. kCaptureRing is also the modulus that turns a sequence number into a slot
// of fntrace_ring, so it must agree with that ring's real size; sequence 4194305 lies in slot 1.
constexpr uint64_t kFnRing = 262144, kFocusRing = 1048576, kCaptureRing = 4194304, kUnknownRing = 65536;

// Counters and filter settings behind the fn_ and call_focus_ commands. The sequence fields are
// totals, so the newest record would have the number total - 1 and a total of 0 means empty.
struct FnTraceState {
    uint64_t entry_seq = 0, exit_seq = 0;
    int32_t stack_top = 0;
    uint64_t unmatched_returns = 0, stack_overflows = 0, tail_calls = 0;
    uint64_t direct_seen = 0, direct_no_cpu = 0, direct_filtered = 0;
    // The default window is the whole address range with active at 0, so the filter counts as off
    // until fn_filter or PSX_FN_FILTER sets it.
    uint32_t filter_lo = 0, filter_hi = 0xFFFFFFFFu;
    int active = 0;
    // Belongs to the call-focus commands alone, which is why fn_clear carries it over and only
    // call_focus_reset or a server start sets it back to 0.
    uint64_t focus_seq = 0;
};
FnTraceState s_fn;

// For int arguments only; the sequence numbers below use std::clamp. A count of 0 or less becomes
// the lower bound, and one too large the upper bound.
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
void send_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }
// A sequence argument with automatic base; `def` when absent.
uint64_t arg_seq(const char* line, const char* key, uint64_t def) {
    uint64_t v = def;
    return debug_arg_u64(line, key, &v) ? v : def;
}
uint32_t arg_addr(const char* line, const char* key, uint32_t def) {
    // The default is returned whenever the parse fails, even if v was written on the way, so a
    // malformed address acts like an absent one.
    uint32_t v = def;
    return debug_arg_hex(line, key, &v) ? v : def;
}

// Answers whether or not the server state counts as running, unlike the dump commands. Entry and
// exit share one capacity, so kFnRing is passed twice.
void handle_fn_stats(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"entry_total\":%llu,\"exit_total\":%llu,\"stack_top\":%d,\"unmatched_returns\":%llu,"
                          "\"stack_overflows\":%llu,\"tail_calls\":%llu,\"entry_capacity\":%llu,\"exit_capacity\":%llu,"
                          "\"filter_lo\":\"0x%08X\",\"filter_hi\":\"0x%08X\",\"active\":%d,\"direct_seen\":%llu,"
                          "\"direct_no_cpu\":%llu,\"direct_filtered\":%llu}\n",
                          id, (ull)s_fn.entry_seq, (ull)s_fn.exit_seq, s_fn.stack_top, (ull)s_fn.unmatched_returns,
                          (ull)s_fn.stack_overflows, (ull)s_fn.tail_calls, (ull)kFnRing, (ull)kFnRing, s_fn.filter_lo,
                          s_fn.filter_hi, s_fn.active, (ull)s_fn.direct_seen, (ull)s_fn.direct_no_cpu, (ull)s_fn.direct_filtered);
}

void handle_fn_clear(int id, const char*) {
    // The settings are saved, the whole state is replaced and the settings are put back. A counter
    // added to FnTraceState is therefore cleared without further work, but a new setting must be
    // saved and restored here or fn_clear loses it.
    const uint32_t lo = s_fn.filter_lo, hi = s_fn.filter_hi;
    const int active = s_fn.active;
    const uint64_t focus = s_fn.focus_seq;
    s_fn = FnTraceState{};
    s_fn.filter_lo = lo, s_fn.filter_hi = hi, s_fn.active = active, s_fn.focus_seq = focus;
    send_ok(id);
}

void handle_fn_filter(int id, const char* line) {
    // A bound that is not given keeps its present value, so the command can move one end or, with
    // no arguments, just switch the filter on again. The order of the bounds is not checked here,
    // while PSX_FN_FILTER needs lo below hi.
    s_fn.filter_lo = arg_addr(line, "lo", s_fn.filter_lo);
    s_fn.filter_hi = arg_addr(line, "hi", s_fn.filter_hi);
    s_fn.active = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"active\":1}\n", id, s_fn.filter_lo,
                          s_fn.filter_hi);
}

void handle_fn_disable(int id, const char*) {
    // Only the switch changes; the window stays stored for the next fn_filter.
    s_fn.active = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":0}\n", id);
}

// The window head of fn_entry_dump and fn_exit_dump; the rings hold nothing to list.
void fn_dump(int id, const char* line, uint64_t total) {
    if (!debug_server_running()) return debug_server_send_error(id, "not initialized");
    // This default is only a first value, which the max with oldest corrects. With a total of
    // 300000 it is 0, oldest is 300000 - 262144 = 37856, and seq_lo ends up as 37856.
    uint64_t seq_lo = arg_seq(line, "seq_lo", total > kFocusRing ? total - kFocusRing : 0);
    uint64_t seq_hi = arg_seq(line, "seq_hi", total);
    (void)clamp(json_get_int(line, "count", 256), 1, 2048);
    // The comparison guards the unsigned subtraction: until the ring has wrapped, total - kFnRing
    // would run below zero and become a huge number.
    const uint64_t oldest = total > kFnRing ? total - kFnRing : 0;
    seq_lo = std::max(seq_lo, oldest);
    seq_hi = std::min(seq_hi, total);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"entries\":[],"
                          "\"emitted\":0}",
                          id, (ull)total, (ull)oldest, (ull)seq_lo, (ull)seq_hi);
}
// The two dumps differ only in the counter they pass, so the window rules in fn_dump hold for
// both.
void handle_fn_entry_dump(int id, const char* line) { fn_dump(id, line, s_fn.entry_seq); }
void handle_fn_exit_dump(int id, const char* line) { fn_dump(id, line, s_fn.exit_seq); }

void handle_fn_entry_tail(int id, const char* line) {
    if (!debug_server_running()) return debug_server_send_error(id, "not initialized");
    (void)clamp(json_get_int(line, "count", 64), 1, 256);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[],\"emitted\":0}", id, (ull)s_fn.entry_seq);
}

void handle_fntrace_arm(int id, const char* line) {
    uint32_t target = 0;
    if (!debug_arg_hex(line, "target", &target)) return debug_server_send_error(id, "missing target");
    // Target 0 is not armed but clears all the targets, the same as fntrace_arm_clear. A missing
    // target is an error instead, so a forgotten argument cannot wipe the list.
    if (target == 0) {
        fntrace_arm_clear();
        return send_ok(id);
    }
    fntrace_arm(target);
    // The count is read after arming, so the reply shows the state that the command left behind.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"target\":\"0x%08X\",\"armed\":%d}", id, target, fntrace_arm_count());
}

void handle_fntrace_arm_clear(int id, const char*) {
    fntrace_arm_clear();
    send_ok(id);
}

void handle_fntrace_armed(int id, const char*) {
    std::string out;
    // Read once and used for both the count field and the loop, so the two always agree in the
    // reply.
    const int n = fntrace_arm_count();
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"count\":%d,\"targets\":[", id, n);
    for (int i = 0; i < n; ++i) debug_text_add(out, "%s\"0x%08X\"", i ? "," : "", fntrace_arm_get(i));
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_fntrace_clear(int id, const char*) {
    fntrace_clear();
    send_ok(id);
}

// Lists captured entries in one of two ways: without sequence bounds it walks back from the
// newest, with either bound it walks forward through that range. In both, the target window
// filters and count limits only the entries that pass it.
void handle_fntrace_dump(int id, const char* line) {
    const uint32_t lo = arg_addr(line, "target_lo", 0), hi = arg_addr(line, "target_hi", 0xFFFFFFFFu);
    const int count = clamp(json_get_int(line, "count", 256), 1, int(kCaptureRing));
    uint64_t given_lo = 0, given_hi = 0;
    // Presence is kept apart from the value, because giving either bound changes the direction of
    // the walk and 0 is a value a client may send.
    const bool has_lo = debug_arg_u64(line, "seq_lo", &given_lo), has_hi = debug_arg_u64(line, "seq_hi", &given_hi);
    const FnTraceEntry* ring = fntrace_ring();
    // Without a ring the total is taken as 0, which makes both loops run zero times, so emit never
    // indexes a null pointer.
    const uint64_t total = ring ? function_trace_seq() : 0, available = std::min(total, kCaptureRing);
    uint64_t seq_lo = 0, seq_hi = 0;
    const bool newest_first = !has_lo && !has_hi;
    if (!newest_first) {
        // An end that is absent, 0 or past the newest entry means up to the end.
        seq_hi = !has_hi || given_hi == 0 || given_hi > total ? total : given_hi;
        // The start is raised to the oldest entry still held, then cut to seq_hi so that the range
        // cannot be reversed. With a total of 5000000 the oldest is 5000000 - 4194304 = 805696, so
        // seq_lo 100 becomes 805696; with seq_hi 500 both become 500 and nothing is listed.
        seq_lo = std::min(std::max(has_lo ? given_lo : 0, total - available), seq_hi);
    }
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"target_lo\":\"0x%08X\","
                        "\"target_hi\":\"0x%08X\",\"armed\":%d,\"entries\":[",
                   id, (ull)total, (ull)available, (ull)seq_lo, (ull)seq_hi, lo, hi, fntrace_arm_count());
    int emitted = 0;
    auto emit = [&](uint64_t s) {
        const FnTraceEntry& e = ring[s % kCaptureRing];
        // An entry outside the window returns before emitted is raised, so it uses up none of the
        // count and puts no stray comma in the list.
        if (e.target < lo || e.target >= hi) return;
        debug_text_add(out, "%s{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
                            "\"a3\":\"0x%08X\",\"s3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
                       emitted ? "," : "", (ull)s, e.target, e.ra, e.a0, e.a1, e.a2, e.a3, e.s3, e.sp, e.frame);
        ++emitted;
    };
    // Just under 4 MB of text (4194048). It is tested before an entry is added, so the reply may
    // pass it by one entry but never ends in the middle of one.
    constexpr size_t kRoom = 0x3FFF00;
    // With a total of 10 and a count of 3 the first loop gives 9, 8, 7; given seq_lo 2 the second
    // gives 2, 3, 4. k stays below available, which is at most total, so total - 1 - k cannot run
    // below zero.
    if (newest_first)
        for (uint64_t k = 0; k < available && emitted < count && out.size() <= kRoom; ++k) emit(total - 1 - k);
    else
        for (uint64_t s = seq_lo; s < seq_hi && emitted < count && out.size() <= kRoom; ++s) emit(s);
    debug_text_add(out, "],\"emitted\":%d}\n", emitted);
    debug_server_send_line(out.c_str());
}

void handle_call_focus_stats(int id, const char*) {
    // An empty ring and a ring with one record both report 0 as oldest and newest, so a client has
    // to look at the total to tell them apart.
    const uint64_t t = s_fn.focus_seq;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%llu,\"oldest_seq\":%llu,\"newest_seq\":%llu}", id, (ull)t,
                          (ull)kFocusRing, (ull)(t > kFocusRing ? t - kFocusRing : 0), (ull)(t ? t - 1 : 0));
}

void handle_call_focus_reset(int id, const char*) {
    s_fn.focus_seq = 0;
    send_ok(id);
}

void handle_call_focus_dump(int id, const char* line) {
    if (!debug_server_running()) return debug_server_send_error(id, "call_focus not initialized");
    const uint64_t total = s_fn.focus_seq, available = std::min(total, kFocusRing), oldest = total - available;
    // Both ends are forced into the span from oldest to total, which is a valid range for
    // std::clamp because available never exceeds total. A seq_hi of 0 is raised to oldest here; it
    // does not mean the end, as it does in fntrace_dump.
    const uint64_t seq_lo = std::clamp(arg_seq(line, "seq_lo", oldest), oldest, total);
    const uint64_t seq_hi = std::clamp(arg_seq(line, "seq_hi", total), oldest, total);
    (void)clamp(json_get_int(line, "count", 128), 1, 512);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,"
                          "\"entries\":[],\"emitted\":0}",
                          id, (ull)total, (ull)available, (ull)oldest, (ull)seq_lo, (ull)seq_hi);
}

// No dispatch-target table or chain trace is kept in this program: the answers are empty.
void handle_dispatch_tail(int id, const char* line) {
    (void)json_get_int(line, "count", 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"count\":0,\"addrs\":[", id);
    debug_server_send_line("]}\n");
}

void handle_dispatch_check(int id, const char* line) {
    // The address is read as a 64-bit number with automatic base and cut to 32 bits, so 65536
    // without a prefix is decimal and is echoed as 0x00010000. The other address arguments go
    // through debug_arg_hex.
    const uint32_t addr = uint32_t(arg_seq(line, "addr", 0));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"found\":false,\"total\":0}\n", id, addr);
}

void handle_dispatch_stats(int id, const char*) {
    // The miss totals come from the same sources as unknown_dispatch_log and segment_misses, so
    // the three replies agree. static_hits is a constant 0.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"static_hits\":0,\"miss_total\":%llu,\"miss_unique\":%u,\"segment_miss_total\":%llu,"
                          "\"segment_miss_unique\":%u}",
                          id, (ull)crash_trace_unknown_seq_get(), debug_recorders().unknown_unique_count, (ull)psx_segment_miss_total(),
                          psx_segment_miss_unique());
}

void handle_chain_trace(int id, const char* line) {
    (void)json_get_int(line, "count", 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", id);
}

void handle_segment_misses(int id, const char* line) {
    const int tail = json_get_int(line, "tail", 0);
    const uint64_t total = psx_segment_miss_total();
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,", id, (ull)total, psx_segment_miss_unique());
    // Without a positive tail the reply groups the misses by place; with one it lists single
    // misses, oldest first. Testing this first also keeps a negative tail from being cast to a
    // huge unsigned number.
    if (tail < 1) {
        uint32_t pc[200], home[200], kind[200];
        uint64_t count[200];
        // The last argument is the length of all four arrays and has to change together with them.
        const int n = psx_segment_miss_summary(pc, home, count, kind, 200);
        out += "\"summary\":[";
        for (int i = 0; i < n && out.size() < 524176; ++i)
            debug_text_add(out, "%s{\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"count\":%llu,\"kind\":\"%s\"}", i ? "," : "", pc[i], home[i],
                           (ull)count[i], psx_segment_miss_kind_name(kind[i]));
    } else {
        // Limiting n to the total keeps total - n from running below zero: tail 100 with 30 misses
        // gives n = 30 and starts at sequence 0.
        const uint64_t n = std::min<uint64_t>({uint64_t(tail), total, 4096});
        debug_text_add(out, "\"tail\":%llu,\"entries\":[", (ull)n);
        int k = 0;
        for (uint64_t s = total - n; s < total && out.size() < 524128; ++s) {
            SegmentMissEntry e{};
            // An entry that cannot be read is passed over and the walk goes on. k counts only the
            // entries written, so the comma is right even when the first one is missing; the reply
            // may then hold fewer than n.
            if (!psx_segment_miss_get(&e, s)) continue;
            debug_text_add(out, "%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u,"
                                "\"kind\":\"%s\"}",
                           k++ ? "," : "", (ull)e.seq, e.pc, e.home, e.ra, e.sp, e.frame, psx_segment_miss_kind_name(e.kind));
        }
    }
    out += "]}\n";
    debug_server_send_line(out.c_str());
}

void handle_unknown_dispatch_log(int id, const char* line) {
    const int tail = json_get_int(line, "tail", 0);
    const uint64_t total = crash_trace_unknown_seq_get();
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,", id, (ull)total, debug_recorders().unknown_unique_count);
    if (tail < 1) {
        out += "\"summary\":[";
        uint32_t phys = 0;
        uint64_t count = 0;
        // The take stands last in the condition, so no pair is taken once the line or size limit
        // has stopped the loop.
        for (int i = 0; i < 200 && out.size() <= 2097024 && debug_unknown_summary_take(&phys, &count); ++i)
            debug_text_add(out, "%s{\"phys\":\"0x%08X\",\"count\":%llu}", i ? "," : "", phys, (ull)count);
        // Runs after the last take whichever way the loop ended, and only in this branch, since
        // the tail branch takes nothing from the summary.
        debug_unknown_rebuild();
    } else {
        // With a tail of 100000 and a total of 70000 the ring size decides: n is 65536 and the
        // walk starts at sequence 4464.
        const uint64_t n = std::min<uint64_t>({uint64_t(tail), kUnknownRing, total});
        debug_text_add(out, "\"tail\":%llu,\"entries\":[", (ull)n);
        for (uint64_t s = total - n, k = 0; s < total && out.size() < 2096897; ++s, ++k) {
            UnknownDispatchEntry e{};
            // Here the first unreadable entry ends the list, unlike in segment_misses. There are
            // no gaps before it, so k can advance together with s and still place the commas.
            if (!crash_trace_unknown_get(&e, s)) break;
            debug_text_add(out, "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                                "\"frame\":%u}",
                           k ? "," : "", (ull)e.seq, e.addr, e.phys, e.ra, e.a0, e.a1, e.frame);
        }
    }
    out += "]}\n";
    debug_server_send_line(out.c_str());
}

void handle_a0_history(int id, const char*) {
    const uint32_t n = gpu_get_a0_count();
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"count\":%u,\"uploads\":[", id, n);
    // The test comes before an entry is added and leaves 500 characters up to 65536 for that entry
    // and the closing brackets. count reports all the uploads held, so it can be larger than the
    // number listed.
    for (uint32_t i = 0; i < n && out.size() <= 65036; ++i) {
        uint16_t x = 0, y = 0, w = 0, h = 0;
        // Declared inside the loop and zeroed each time, so a getter that stores nothing gives
        // zeros and not the values of the previous upload. Three getters with the same index fill
        // one entry between them.
        uint32_t fw0 = 0, fw1 = 0, words = 0, func = 0, sp = 0, ra = 0, s1 = 0, s2 = 0, a0 = 0, a1 = 0, frame = 0, stk[10] = {};
        gpu_get_a0_history(i, &x, &y, &w, &h, &fw0, &fw1, &words);
        gpu_get_a0_extra(i, &func, &sp, &ra, &s1, stk);
        gpu_get_a0_src(i, &s2, &a0, &a1, &frame);
        debug_text_add(out, "%s{\"i\":%u,\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"words\":%u,"
                            "\"func\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"a0\":\"0x%08X\","
                            "\"a1\":\"0x%08X\",\"frame\":%u,\"stk\":[",
                       i ? "," : "", i, x, y, w, h, fw0, fw1, words, func, sp, ra, s1, s2, a0, a1, frame);
        for (int k = 0; k < 10; ++k) debug_text_add(out, "%s\"0x%08X\"", k ? "," : "", stk[k]);
        out += "]}";
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_c0_history(int id, const char*) {
    const uint32_t n = gpu_get_c0_count();
    std::string out;
    // count is the number of entries the loop can list, while total comes from a counter of its
    // own.
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"count\":%u,\"total\":%u,\"reads\":[", id, n, gpu_get_c0_total());
    for (uint32_t i = 0; i < n && out.size() <= 65236; ++i) {
        uint16_t x = 0, y = 0, w = 0, h = 0;
        uint32_t func = 0, sp = 0, s1 = 0, fw0 = 0, fw1 = 0, reads = 0;
        gpu_get_c0_history(i, &x, &y, &w, &h, &func, &sp, &s1, &fw0, &fw1, &reads);
        debug_text_add(out, "%s{\"i\":%u,\"frame\":%u,\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"func\":\"0x%08X\",\"sp\":\"0x%08X\","
                            "\"s1\":\"0x%08X\",\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"reads\":%u}",
                       i ? "," : "", i, gpu_get_c0_frame(i), x, y, w, h, func, sp, s1, fw0, fw1, reads);
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_synth_recurse(int, const char*) {}

}  // namespace

// A 32-bit address in any C base after optional blanks; strtoull alone would take a sign and wrap.
static const char* parse_fn_addr(const char* p, uint32_t* out) {
    while (*p == ' ' || *p == '\t') ++p;
    // Demanding a digit refuses an empty string as well as a sign. Hex therefore needs its 0x
    // prefix: 0x80010000 passes, a bare word such as FF does not.
    if (*p < '0' || *p > '9') return nullptr;
    char* end = nullptr;
    // Base 0 goes by the prefix: 0x10 is 16, 010 is octal 8 and 10 is ten.
    const unsigned long long v = std::strtoull(p, &end, 0);
    // strtoull returns its largest value when the digits overflow 64 bits, so this one comparison
    // catches those numbers too. *out is not written on a refusal.
    if (v > 0xFFFFFFFFull) return nullptr;
    *out = uint32_t(v);
    while (*end == ' ' || *end == '\t') ++end;
    // Points past the trailing blanks, so the caller finds the separator right there, as in "0x100
    // - 0x200".
    return end;
}

// Two addresses with one of ":;,-" between them.
static bool parse_fn_window(const char* v, uint32_t* lo, uint32_t* hi) {
    const char* p = parse_fn_addr(v, lo);
    // The test of *p is needed besides strchr, because strchr also finds the terminating zero and
    // would accept a string that ends after the first address.
    if (!p || !*p || !std::strchr(":;,-", *p)) return false;
    return parse_fn_addr(p + 1, hi) != nullptr;
}

// Starts from a fresh state, so counters and a filter set by earlier commands do not carry over;
// only the environment can preset a filter.
void debug_fn_trace_server_start(void) {
    s_fn = FnTraceState{};
    uint32_t lo = 0, hi = 0;
    const char* v = std::getenv("PSX_FN_FILTER");
    // The window is parsed into locals and copied only when it is complete and lo is below hi. A
    // malformed or reversed value leaves the defaults: the full range, inactive.
    if (v && *v && parse_fn_window(v, &lo, &hi) && lo < hi) s_fn.filter_lo = lo, s_fn.filter_hi = hi, s_fn.active = 1;
}

// This and the next function are how freeze_check reaches the entry ring. The total bounds its
// walk, and the lookup returns false without writing its output, so a caller must test the result
// before using the value.
uint64_t debug_fn_entry_total(void) { return s_fn.entry_seq; }
bool debug_fn_entry_func(uint64_t, uint32_t*) { return false; }

// Builds each row from one word, so the name on the wire and the handle_ function cannot drift
// apart. The table has no length of its own: the empty pair must stay last.
#define CMD(name) {#name, handle_##name}
const DebugCommand debug_fn_commands[] = {
    CMD(fn_stats), CMD(fn_clear), CMD(fn_filter), CMD(fn_disable), CMD(fn_entry_dump), CMD(fn_exit_dump),
    CMD(fn_entry_tail), CMD(fntrace_arm), CMD(fntrace_arm_clear), CMD(fntrace_armed), CMD(fntrace_clear),
    CMD(fntrace_dump), CMD(call_focus_stats), CMD(call_focus_reset), CMD(call_focus_dump), CMD(dispatch_tail),
    CMD(dispatch_check), CMD(dispatch_stats), CMD(chain_trace), CMD(segment_misses), CMD(unknown_dispatch_log),
    CMD(a0_history), CMD(c0_history), CMD(synth_recurse),
    {nullptr, nullptr},
};
#undef CMD

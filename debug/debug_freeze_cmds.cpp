// Freeze check, parity and device-trace commands of the debug server: one reply gathering the
// counters that show whether interrupts, exceptions, the serial port, the RAM interpreter and the
// guest clock still move, with the functions entered most recently; and the control and dumps of
// the parity and device traces (guest_traces.h). Emulation thread, inside a command.
#include "debug/debug_freeze.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/guest_context.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_video_timing.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "diag/fn_entry_ring.h"
#include "diag/guest_traces.h"
#include "exec/dirty_ram_interp.h"
#include "exec/irq_delivery.h"
#include "exec/traps.h"
#include "sio/sio.h"
#include "sio/sio_diag.h"

namespace {

using ull = unsigned long long;

// Gathers every value first and writes them in a single reply, so a client gets them together and
// can compare two replies to see which counters have stopped. It only reads state.
void handle_freeze_check(int id, const char* line) {
    int window = json_get_int(line, "window", 256);
    // The bounds keep at least one entry in view and limit both the loop and the memory of the
    // vector to 65536 entries. The reply carries the bounded value.
    window = window < 1 ? 1 : window > 65536 ? 65536 : window;
    uint64_t checks = 0, entries = 0, reentry = 0;
    uint32_t dispatches = 0, in_exc = 0, cooldown = 0;
    psx_get_freeze_diag(&checks, &dispatches, &in_exc, &cooldown, &entries, &reentry);
    int pending = 0, countdown = 0, card_active = 0;
    uint16_t sio_stat = 0, sio_ctrl = 0;
    sio_get_freeze_diag(&pending, &countdown, &sio_stat, &sio_ctrl, &card_active);
    const uint64_t total = debug_fn_entry_total();
    std::vector<uint32_t> recent;
    // The comparison guards the unsigned subtraction. With a window of 256, a total of 1000 starts
    // at 744 and a total of 100 starts at 0.
    const uint64_t start = total > uint64_t(window) ? total - uint64_t(window) : 0;
    for (uint64_t s = start; s < total; ++s) {
        uint32_t f = 0;
        // Only entries that can be read are collected, so recent_total may be smaller than both
        // the window and the total. With none, the histogram is empty and its array is never read.
        if (debug_fn_entry_func(s, &f)) recent.push_back(f);
    }
    DebugFuncCount hist[16];
    const size_t pairs = debug_func_histogram(recent.data(), recent.size(), hist);
    uint32_t lo = 0, hi = 0;
    // The element searches return the end iterator for an empty vector, which must not be
    // dereferenced. Without entries both bounds stay 0.
    if (!recent.empty()) {
        lo = *std::min_element(recent.begin(), recent.end());
        hi = *std::max_element(recent.begin(), recent.end());
    }
    const InterpCounts& c = interp_counts();
    const IrqDeliveryCounts& g = irq_delivery_counts();
    std::string out;
    out.reserve(8192);
    // The format and the argument list are matched by position alone, so a new field must go at
    // the same place in both. The casts to ull make 64-bit values fit %llu on platforms where
    // uint64_t is another type. Some fields are constant zeros: async_rfe_set,
    // slice_entry_deliverable, paused, step_count and run_to. sio_irq_total is the return value of
    // sio_get_irq_ring, called with null outputs just for that.
    debug_text_add(
        out,
        "{\"id\":%d,\"ok\":true,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"total_checks\":%llu,\"dispatch_count\":%u,"
        "\"in_exception\":%d,\"post_exception_cooldown\":%d,\"exception_entries\":%llu,\"exception_reentry_blocks\":%llu,"
        "\"sio_irq_pending\":%d,\"sio_irq_countdown\":%d,\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"sio_card_active\":%d,"
        "\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"async_rfe_resume_pc\":\"0x%08X\",\"dirty_safe_resume_pc\":\"0x%08X\","
        "\"async_rfe_set\":%llu,\"async_rfe_fire\":%llu,\"reach_dirty\":%llu,\"reach_traps\":%llu,\"reach_async\":\"0x%08X\","
        "\"dirty_ram_blocks\":%llu,\"dirty_ram_insns\":%llu,\"dirty_ram_aborts\":%llu,\"dirty_ram_guard_yields\":%llu,"
        "\"slice_fired\":%llu,\"slice_irq_taken\":%llu,\"slice_block\":\"0x%08X\",\"slice_first_pc\":\"0x%08X\","
        "\"slice_first_insn\":\"0x%08X\",\"slice_committed\":\"0x%08X\",\"slice_istat\":\"0x%08X\",\"slice_imask\":\"0x%08X\","
        "\"slice_sr\":\"0x%08X\",\"slice_entry_deliverable\":%u,\"fn_entry_total\":%llu,\"sio_irq_total\":%u,\"sio_byte_seq\":%u,"
        "\"mc_max_state\":%d,\"mc_aborts\":%d,\"mc_read_done\":%d,\"tx_writes\":%d,\"psx_cycle_count\":%llu,\"frame_count\":%llu,"
        "\"paused\":%d,\"step_count\":%d,\"run_to\":%u,\"client_connected\":%d,\"window\":%d,\"recent_func_min\":\"0x%08X\","
        "\"recent_func_max\":\"0x%08X\",\"recent_total\":%u,\"pczero_count\":%llu,\"pczero_addr\":\"0x%08X\",\"pczero_ra\":\"0x%08X\","
        "\"pczero_in_exc\":%u,\"pczero_async_rfe\":\"0x%08X\",\"pczero_dirty_safe\":\"0x%08X\",\"nestgate_depth\":%llu,"
        "\"nestgate_rfepend\":%llu,\"nestgate_escreason\":%llu,\"nestgate_iec\":%llu,\"hist\":[",
        id, psx_current_function(), memory_last_store_pc(), (ull)checks, dispatches, int(in_exc), int(cooldown),
        (ull)entries, (ull)reentry, pending, countdown, sio_stat, sio_ctrl, card_active, interrupts_stat(), interrupts_mask(),
        traps_async_rfe_resume_pc(), interp_state().g_dirty_safe_resume_pc, 0ull, (ull)c.g_async_rfe_fire_count,
        (ull)c.g_sentinel_reach_dirty, (ull)c.g_sentinel_reach_traps, c.g_sentinel_reach_async, (ull)c.g_dirty_ram_blocks_run,
        (ull)c.g_dirty_ram_insns_run, (ull)c.g_dirty_ram_aborts, (ull)c.g_dirty_ram_guard_yields, (ull)c.g_slice_fired,
        (ull)c.g_slice_irq_taken, c.g_slice_last_block, c.g_slice_last_first_pc, c.g_slice_last_first_insn, c.g_slice_last_committed,
        c.g_slice_last_istat, c.g_slice_last_imask, c.g_slice_last_sr, 0u, (ull)total, sio_get_irq_ring(nullptr, nullptr), sio_get_seq(),
        int(sio_get_mc_max_state()), int(sio_get_mc_abort_count()), int(sio_get_mc_read_done()), int(sio_get_tx_writes()),
        (ull)psx_get_cycle_count(), (ull)psx_video_timing_frame_count(), 0, 0, 0u, debug_server_is_connected() ? 1 : 0, window,
        lo, hi, unsigned(recent.size()), (ull)c.g_pczero_count, c.g_pczero_addr, c.g_pczero_ra, unsigned(c.g_pczero_in_exc),
        c.g_pczero_async_rfe, c.g_pczero_dirty_safe, (ull)g.g_nestgate_depth, (ull)g.g_nestgate_rfepend, (ull)g.g_nestgate_escreason,
        (ull)g.g_nestgate_iec);
    // One pair takes at most 41 characters, so stopping beyond 8127 keeps the last pair and the
    // closing brackets inside the 8192 reserved.
    for (size_t i = 0; i < pairs && out.size() <= 8127; ++i)
        debug_text_add(out, "%s{\"func\":\"0x%08X\",\"count\":%u}", i ? "," : "", hist[i].func, hist[i].count);
    out += "]}";
    debug_server_send_line(out.c_str());
}

// "reset" non-zero resets first; "arm" 0 or 1 arms or disarms, other values leave it.
template <class Reset, class Arm>
void ctl(const char* line, Reset reset, Arm arm) {
    // The reset comes before the arm, so one command with both arguments can empty a trace and
    // start it anew.
    if (json_get_int(line, "reset", 0) != 0) reset();
    // The default of -1 is neither 0 nor 1, so a command without the argument leaves the trace as
    // it is.
    const int a = json_get_int(line, "arm", -1);
    if (a == 0 || a == 1) arm(a);
}

void handle_parity_ctl(int id, const char* line) {
    // With no arguments nothing changes and the reply is a plain status query, since its values
    // are read after ctl has run. The same holds for devtrace_ctl.
    ctl(line, parity_trace_reset, parity_trace_arm);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"frozen\":%d,\"total\":%llu}\n", id, parity_trace_is_armed(),
                          parity_trace_is_frozen(), (ull)parity_trace_total());
}

void handle_devtrace_ctl(int id, const char* line) {
    ctl(line, device_trace_reset, device_trace_arm);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%llu}\n", id, device_trace_is_armed(),
                          (ull)device_trace_total());
}

// 12 MB of reply text (12 * 1048576), reserved in full before a dump begins. The loops stop
// somewhat below it, so that the string need not grow while it is filled.
constexpr size_t kDumpText = 12582912;

// Needs six readable values at v. It starts with a comma, so it can only follow another field of
// the object.
void add_hex6(std::string& out, const char* key, const uint32_t* v) {
    debug_text_add(out, ",\"%s\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"]", key, v[0], v[1], v[2], v[3], v[4], v[5]);
}

// Two entries belong to one run when both have kind 0 and agree in both state fields and all six
// watched values. Sequence, cycle and the other registers may differ, and an entry of another kind
// never merges.
bool same_run(const ParityEntry& a, const ParityEntry& b) {
    return a.kind == 0 && b.kind == 0 && a.state_a == b.state_a && a.state_b == b.state_b &&
           std::equal(a.watch_value, a.watch_value + 6, b.watch_value);
}

void handle_parity_dump(int id, const char* line) {
    int count = json_get_int(line, "count", 131072);
    count = count < 1 ? 1 : count > 131072 ? 131072 : count;
    const bool transitions = json_get_int(line, "transitions", 0) != 0;
    // The nothrow form gives a null pointer on failure, which the shared test further down turns
    // into an error reply.
    std::unique_ptr<ParityEntry[]> recs(new (std::nothrow) ParityEntry[size_t(count)]);
    std::string out;
    try {
        out.reserve(kDumpText);
    } catch (...) {
        // reserve reports failure by throwing. Dropping the records here makes the one null test
        // below cover both allocations, and no exception leaves the command.
        recs.reset();
    }
    if (!recs) return debug_server_send_error(id, "oom");
    const uint64_t n = parity_trace_get(recs.get(), uint64_t(count));
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"frozen\":%d,\"count\":%u,\"entries\":[", id,
                   (ull)parity_trace_total(), parity_trace_is_armed(), parity_trace_is_frozen(), unsigned(n));
    unsigned emitted = 0;
    // The loop header has no increment: i jumps past the whole run at the end of the body. If
    // entries 4, 5 and 6 are alike, one object is written with the seq of entry 6 and reps 3, and
    // i becomes 7.
    for (uint64_t i = 0; i < n;) {
        uint64_t last = i;
        // Without transitions this search is left out, last stays equal to i and each entry is
        // written with reps 1.
        if (transitions)
            while (last + 1 < n && same_run(recs[i], recs[last + 1])) ++last;
        // Tested before an object is begun, leaving 2048 characters for it and the closing text.
        // On a stop, emitted tells how many objects were written; count is still the number of
        // entries fetched.
        if (out.size() > kDumpText - 2048) break;
        const ParityEntry& e = recs[last];
        // The reply's names are not the record's names: pc is printed from value, epc from state_a
        // and state from state_b. The order of the arguments alone makes that link.
        debug_text_add(out,
                       "%s{\"seq\":%llu,\"frame\":%u,\"cycle\":%llu,\"reps\":%u,\"kind\":\"%s\",\"cur_tcb\":\"0x%08X\",\"pc\":\"0x%08X\","
                       "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"epc\":\"0x%08X\",\"state\":\"0x%08X\",\"target\":\"0x%08X\"",
                       emitted ? "," : "", (ull)e.seq, e.frame, (ull)e.cycle, unsigned(last - i + 1), parity_kind_str(e.kind), e.tcb,
                       e.value, e.b, e.c, e.state_a, e.state_b, e.d);
        add_hex6(out, "w", e.watch_value);
        add_hex6(out, "wwpc", e.writer_pc);
        debug_text_add(out, ",\"wwcy\":[%llu,%llu,%llu,%llu,%llu,%llu],\"wwf\":[%u,%u,%u,%u,%u,%u]", (ull)e.writer_cycle[0],
                       (ull)e.writer_cycle[1], (ull)e.writer_cycle[2], (ull)e.writer_cycle[3], (ull)e.writer_cycle[4],
                       (ull)e.writer_cycle[5], e.writer_frame[0], e.writer_frame[1], e.writer_frame[2], e.writer_frame[3],
                       e.writer_frame[4], e.writer_frame[5]);
        add_hex6(out, "wwt", e.writer_tcb);
        out += "}";
        ++emitted;
        i = last + 1;
    }
    debug_text_add(out, "],\"emitted\":%u}\n", emitted);
    debug_server_send_line(out.c_str());
}

void handle_devtrace_dump(int id, const char* line) {
    int count = json_get_int(line, "count", 65536);
    count = count < 1 ? 1 : count > 1048576 ? 1048576 : count;
    // The defaults cover the full range of cycles, with cyc_hi itself left out. They remain in
    // force when debug_arg_u64 stores nothing.
    uint64_t cyc_lo = 0, cyc_hi = ~0ull;
    debug_arg_u64(line, "cyc_lo", &cyc_lo);
    debug_arg_u64(line, "cyc_hi", &cyc_hi);
    // A negative value, also the default, means events from any source.
    const int src = json_get_int(line, "src", -1);
    std::unique_ptr<DeviceTraceEntry[]> ev(new (std::nothrow) DeviceTraceEntry[size_t(count)]);
    std::string out;
    try {
        out.reserve(kDumpText);
    } catch (...) {
        ev.reset();
    }
    if (!ev) return debug_server_send_error(id, "oom");
    // The filters run after this fetch, so count limits the events looked at, not those written. A
    // narrow cycle window may need a larger count to find its events.
    const uint64_t n = device_trace_get(ev.get(), uint64_t(count));
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"count\":%u,\"events\":[", id, (ull)device_trace_total(),
                   device_trace_is_armed(), unsigned(n));
    unsigned emitted = 0;
    for (uint64_t i = 0; i < n && out.size() <= kDumpText - 256; ++i) {
        const DeviceTraceEntry& e = ev[i];
        // src is tested for its sign before the cast, so -1 never turns into a large source number
        // and gets compared.
        if (e.cycle < cyc_lo || e.cycle >= cyc_hi || (src >= 0 && e.source != uint32_t(src))) continue;
        debug_text_add(out, "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"srcn\":%u,\"src\":\"%s\",\"detail\":%u}", emitted ? "," : "",
                       (ull)e.seq, (ull)e.cycle, e.frame, e.source, device_source_str(e.source), e.value);
        ++emitted;
    }
    debug_text_add(out, "],\"emitted\":%u}\n", emitted);
    debug_server_send_line(out.c_str());
}

}  // namespace

// Keeps a small table and searches it in a straight line, which is cheap with 16 pairs at most.
// Only the first `used` pairs of out are written; with n = 0 the result is 0 and funcs is never
// read, so it may be null.
size_t debug_func_histogram(const uint32_t* funcs, size_t n, DebugFuncCount out[16]) {
    size_t used = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t a = funcs[i];
        DebugFuncCount* hit = std::find_if(out, out + used, [a](const DebugFuncCount& p) { return p.func == a; });
        if (hit != out + used) {
            ++hit->count;
        } else if (used < 16) {
            out[used++] = {a, 1};
        } else {
            // min_element returns the first of several equal smallest pairs, so the lowest slot is
            // replaced first.
            DebugFuncCount* least = std::min_element(out, out + used, [](const DebugFuncCount& x, const DebugFuncCount& y) {
                return x.count < y.count;
            });
            // After 16 different functions seen once each, a 17th takes over slot 0 with a count
            // of 1. When all counts are 2 or more, a new function is dropped and the set stays
            // fixed. A function that was replaced starts again at 1, so a count can be lower than
            // the true number.
            if (least->count <= 1) *least = {a, 1};
        }
    }
    // The stable sort keeps pairs of equal count in table order, so the same input always gives
    // the same list. It runs last, because sorting earlier would change which slot counts as the
    // first smallest.
    std::stable_sort(out, out + used, [](const DebugFuncCount& x, const DebugFuncCount& y) { return x.count > y.count; });
    return used;
}

// Pairs each command name with the function handle_ plus that name. The pair of null pointers
// marks the end of the table, as it does for the other command tables.
#define CMD(name) {#name, handle_##name}
const DebugCommand debug_freeze_commands[] = {
    CMD(parity_dump), CMD(parity_ctl), CMD(devtrace_dump), CMD(devtrace_ctl), CMD(freeze_check), {nullptr, nullptr},
};
#undef CMD

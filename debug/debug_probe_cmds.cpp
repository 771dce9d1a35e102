// Probe, watch and instruction-freeze commands of the debug server: the PC probe with its
// presets, the cycle watch (its recorder is debug_recorders.cpp), the interpreter's boundary
// probe, the probe trace, the instruction-log freeze, two register watches and the call/return
// window of the interpreter. Emulation thread, inside a command.
#include "debug/debug_probes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "diag/debug_recorders.h"
#include "exec/dirty_ram_interp.h"
#include "exec/interp_debug_logs.h"
#include "platform/lazy_memory.h"

namespace {

using ull = unsigned long long;
// The array bounds of PcProbe: probe_add stops at the first, and handle_pc_probe_arm clamps
// sample_max to the second.
constexpr int kProbeSlots = 16, kProbeSamples = 64;
constexpr uint32_t kProbeTrace = 65536;

// Slots 0 to n - 1 are in use, each with a different masked address. The dump walks sample_n
// samples without a bound of its own, so sample_n must stay within kProbeSamples.
struct PcProbe {
    struct Slot {
        uint32_t pc;
        uint64_t count;
        uint32_t t0_zero, t0_nonzero, last_t0, last_fp, last_v0, last_mode, last_depth, last_ot_base, last_ot_index, last_frame;
    } slots[kProbeSlots];
    int n;
    int armed;
    struct Sample {
        uint32_t pc, frame, t0, fp, v0, mode, depth, ot_base, ot_index;
    } samples[kProbeSamples];
    uint32_t sample_n;
    // The one member that does not start at zero, so PcProbe{} brings back 32. That is why
    // probe_clear has to carry the value across.
    uint32_t sample_max = 32;
};
PcProbe s_probe;

struct ProbeTraceRecord {
    uint64_t seq;
    uint32_t pc, func, store_pc, byte_seq, ra, sp, v0, v1, a0, a1, a2, a3, sr, epc, istat, imask, frame;
    uint8_t in_exc;
};
// A ring: the record with sequence number s sits at s % kProbeTrace. The storage pointer may be
// null, which handle_probe_trace tests before reading.
PsxLazyArray<ProbeTraceRecord, kProbeTrace> s_probe_trace;
// The next sequence number and so also the total. The reader works out from it alone which records
// are held, so it must go back to 0 whenever the ring is cleared.
uint64_t s_probe_trace_seq = 0;

const uint32_t kPreset1[] = {0x80044580, 0x80044C80, 0x80044CB0, 0x80044CDC, 0x80044D10, 0x80044D18, 0x80044DA4, 0x80044E58, 0x80044EC8};
const uint32_t kPreset2[] = {0x80044580, 0x800440A0, 0x80044120, 0x80044154, 0x800441A8, 0x800441C0, 0x80044268, 0x80044DA4};
const uint32_t kPreset3[] = {0x8006A52C, 0x8006A564, 0x8006A57C, 0x8006A590, 0x8006A5B4, 0x8006A610, 0x8006A69C, 0x8006A6B8};
const uint32_t kPreset4[] = {0x8006A608, 0x80023094, 0x80053E10, 0x800440A0, 0x80044580, 0x800441A8, 0x80052F98, 0x800444EC, 0x80044DA4};
const uint32_t kPreset5[] = {0x8006AAF0, 0x8006AB58, 0x8006ACE0, 0x8006A52C, 0x8006A608, 0x8006AE90, 0x8006AD20, 0x80044580};

// Indexed by MIPS register number, so 29 is sp and 31 is ra; regs_json relies on this order.
const char* const kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
                                   "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

// Empties slots, counts and samples and disarms the probe, but keeps the sample limit, which
// debug_probes_reset does not.
void probe_clear() {
    const uint32_t max = s_probe.sample_max;
    s_probe = PcProbe{};
    s_probe.sample_max = max;
}

// Addresses are compared and stored without their top three bits, so 0x80044580 and 0xA0044580
// share the slot 0x00044580. A duplicate is skipped, and an address beyond the sixteenth is
// dropped without an error; the n_pcs of the reply shows how many were taken.
void probe_add(uint32_t pc) {
    pc &= 0x1FFFFFFFu;
    for (int i = 0; i < s_probe.n; ++i)
        if (s_probe.slots[i].pc == pc) return;
    if (s_probe.n < kProbeSlots) s_probe.slots[s_probe.n++].pc = pc;
}

// nd_intro: 0 none, 2..5 those presets, anything else preset 1.
void probe_add_preset(long which) {
    const uint32_t* p = kPreset1;
    size_t n = sizeof kPreset1 / 4;
    if (which == 0) return;
    if (which == 2) p = kPreset2, n = sizeof kPreset2 / 4;
    else if (which == 3) p = kPreset3, n = sizeof kPreset3 / 4;
    else if (which == 4) p = kPreset4, n = sizeof kPreset4 / 4;
    else if (which == 5) p = kPreset5, n = sizeof kPreset5 / 4;
    // A preset shares the sixteen slots with the caller's own list: preset 1 takes nine and leaves
    // seven.
    for (size_t i = 0; i < n; ++i) probe_add(p[i]);
}

// A list split at ",", blanks and newlines; each token a number with C base prefixes.
void probe_add_list(const char* text) {
    // strtok writes into its text, so it works on a copy, cut to 511 characters.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%s", text);
    for (char* tok = std::strtok(buf, ", \t\n"); tok; tok = std::strtok(nullptr, ", \t\n")) {
        // Hexadecimal needs its 0x: a bare 80044580 is read as decimal and becomes 0x04C56224. A
        // token that is no number gives 0 and is skipped, and so is 0x80000000, which the mask
        // turns into 0.
        const uint32_t pc = uint32_t(std::strtoul(tok, nullptr, 0)) & 0x1FFFFFFFu;
        if (pc) probe_add(pc);
    }
}

// Starts from def, so that value stands when debug_arg_hex writes nothing.
uint32_t hex_or(const char* line, const char* key, uint32_t def) {
    uint32_t v = def;
    debug_arg_hex(line, key, &v);
    return v;
}

void send_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

void handle_pc_probe_arm(int id, const char* line) {
    // Clearing comes before the request is checked, so one that names no address is refused and
    // still leaves the earlier probe empty and disarmed.
    probe_clear();
    const int n = json_get_int(line, "n", 32);
    s_probe.sample_max = uint32_t(n < 1 ? 1 : n > kProbeSamples ? kProbeSamples : n);
    const int nd = json_get_int(line, "nd_intro", 0);
    // The preset goes in first, so when the slots run out it is the caller's own addresses that
    // are lost.
    probe_add_preset(nd);
    char pcs[512];
    if (json_get_str(line, "pcs", pcs, sizeof pcs) && *pcs) probe_add_list(pcs);
    if (!s_probe.n) return debug_server_send_error(id, "pc_probe_arm needs pcs=... and/or nd_intro=1..5");
    s_probe.armed = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1,\"n_pcs\":%d,\"sample_max\":%u,\"nd_intro\":%d}", id, s_probe.n,
                          s_probe.sample_max, nd);
}

void handle_pc_probe_dump(int id, const char*) {
    // The reply goes out in pieces that form one JSON object only when put together: head, slots,
    // samples, closing brackets. An early return between them would leave the client with broken
    // JSON.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"n_pcs\":%d,\"sample_max\":%u,\"samples_n\":%u,\"slots\":[", id,
                          s_probe.armed ? 1 : 0, s_probe.n, s_probe.sample_max, s_probe.sample_n);
    for (int i = 0; i < s_probe.n; ++i) {
        const auto& sl = s_probe.slots[i];
        debug_server_send_fmt("%s{\"pc\":\"0x%08X\",\"count\":%llu,\"t0_zero\":%u,\"t0_nonzero\":%u,\"last_t0\":\"0x%08X\",\"last_fp\":\"0x%08X\","
                              "\"last_v0\":\"0x%08X\",\"last_mode\":\"0x%08X\",\"last_depth\":\"0x%08X\",\"last_ot_base\":\"0x%08X\","
                              "\"last_ot_index\":\"0x%08X\",\"last_frame\":%u}",
                              i ? "," : "", sl.pc, (ull)sl.count, sl.t0_zero, sl.t0_nonzero, sl.last_t0, sl.last_fp, sl.last_v0,
                              sl.last_mode, sl.last_depth, sl.last_ot_base, sl.last_ot_index, sl.last_frame);
    }
    debug_server_send_line("],\"samples\":[");
    for (uint32_t i = 0; i < s_probe.sample_n; ++i) {
        const auto& sm = s_probe.samples[i];
        debug_server_send_fmt("%s{\"pc\":\"0x%08X\",\"frame\":%u,\"t0\":\"0x%08X\",\"fp\":\"0x%08X\",\"v0\":\"0x%08X\",\"mode\":\"0x%08X\","
                              "\"depth\":\"0x%08X\",\"ot_base\":\"0x%08X\",\"ot_index\":\"0x%08X\"}",
                              i ? "," : "", sm.pc, sm.frame, sm.t0, sm.fp, sm.v0, sm.mode, sm.depth, sm.ot_base, sm.ot_index);
    }
    debug_server_send_line("]}");
}

void handle_pc_probe_clear(int id, const char*) {
    probe_clear();
    send_ok(id);
}

void handle_cyc_watch(int id, const char* line) {
    char pc[64];
    // Only tests that pc is present; the number itself is read again as hexadecimal on the next
    // line.
    if (!json_get_str(line, "pc", pc, sizeof pc)) return debug_server_send_error(id, "cyc_watch requires pc");
    const uint32_t anchor = hex_or(line, "pc", 0), end = hex_or(line, "end", 0);
    const int n = json_get_int(line, "n", 16);
    // The limit of 1024 matches the ring that handle_cyc_watch_dump reads. Without an end address
    // 0 is passed on.
    debug_cycle_watch_arm(anchor, end, uint32_t(n < 1 ? 1 : n > 1024 ? 1024 : n));
    // The hits are cleared after arming and before the state is read back, so the reply shows what
    // the recorder holds, not an echo of the request.
    debug_rec_clear_cycle_hits();
    const auto& c = debug_recorders().cyc;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\",\"end_phys\":\"0x%08X\","
                          "\"region\":%d,\"max_hits\":%u}",
                          id, c.anchor_raw, c.anchor, c.end_raw, c.end, c.end ? 1 : 0, c.max_hits);
}

void handle_cyc_watch_dump(int id, const char*) {
    const auto& c = debug_recorders().cyc;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\",\"end_phys\":\"0x%08X\","
                          "\"region\":%d,\"armed\":%d,\"max_hits\":%u,\"hits\":%u,\"entries\":[",
                          id, c.anchor_raw, c.anchor, c.end_raw, c.end, c.end ? 1 : 0, c.armed ? 1 : 0, c.max_hits, c.hits);
    const uint32_t held = c.hits < 1024 ? c.hits : 1024;
    for (uint32_t i = 0; i < held; ++i) {
        // Oldest first among the last 1024 hits: for 1030 hits the walk starts at index 6 and
        // wraps round to finish at index 5.
        const auto& hit = debug_recorders().cyc_ring[(c.hits - held + i) % 1024];
        debug_server_send_fmt("%s{\"hit_index\":%u,\"pc\":\"0x%08X\",\"cycles\":%llu}", i ? "," : "", hit.index, hit.phys, (ull)hit.cycles);
    }
    debug_server_send_line("]}");
}

void handle_cyc_watch_clear(int id, const char*) {
    debug_rec_clear_cycle_watch();
    send_ok(id);
}

void handle_xprobe_arm(int id, const char* line) {
    const int trip = json_get_int(line, "frame_trip", 0), kb = json_get_int(line, "stk_kb", 0), warm = json_get_int(line, "warmup", 0);
    // A key the request leaves out is passed as 0, and the reply repeats the request, not the
    // state of the interpreter.
    dirty_ram_xprobe_arm(trip, kb, warm);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame_trip\":%d,\"stk_kb\":%d,\"warmup\":%d}", id, trip, kb, warm);
}

void handle_xprobe_watch(int id, const char* line) {
    char targets[512];
    // Without targets the command is a plain query. The list is set before the count is taken, so
    // the reply already shows the new targets.
    if (json_get_str(line, "targets", targets, sizeof targets)) dirty_ram_xprobe_watch_set(targets);
    const int count = dirty_ram_xprobe_watch_count();
    std::string list;
    // Each address adds 13 characters, the first 12. At 57 addresses the list is 740 long and
    // takes one more, so it ends at 58 addresses and 753 characters while count still gives the
    // full number.
    for (int i = 0; i < count && list.size() <= 743; ++i) {
        uint32_t pc = 0;
        // The comma depends on the list and not on i, so an index that yields no address cannot
        // leave a stray one at the front.
        if (dirty_ram_xprobe_watch_get(i, &pc)) debug_text_add(list, "%s\"0x%08X\"", list.empty() ? "" : ",", pc);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"watching\":[%s]%s}", id, count, list.c_str(),
                          count ? ""
                                : ",\"note\":\"no targets watched - the xprobe watched dump will be empty regardless of what the "
                                  "game calls; pass targets=0x... to watch\"");
}

void handle_xprobe(int id, const char*) {
    std::string buf(56001, '\0');
    const int n = dirty_ram_xprobe_json(&buf[0], int(buf.size()));
    // A returned length is used when it lies inside the buffer; otherwise the text runs to its
    // first zero byte. The buffer starts zeroed, so nothing written means an empty text, sent
    // below as {} to keep the reply valid JSON.
    buf.resize(n > 0 && size_t(n) < buf.size() ? size_t(n) : std::strlen(buf.c_str()));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"xprobe\":%s}", id, buf.empty() ? "{}" : buf.c_str());
}

void handle_probe_trace(int id, const char* line) {
    int count = json_get_int(line, "count", 200);
    count = count < 0 ? 0 : count > int(kProbeTrace) ? int(kProbeTrace) : count;
    const uint64_t total = s_probe_trace_seq, available = total < kProbeTrace ? total : kProbeTrace;
    // The newest n records, sent oldest first. With a total of 70000 and a count of 200 these are
    // sequence numbers 69800 to 69999, the first of them at index 4264.
    const uint64_t n = available < uint64_t(count) ? available : uint64_t(count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (ull)total, (ull)available);
    const ProbeTraceRecord* ring = s_probe_trace.data();
    for (uint64_t s = total - n; ring && s < total; ++s) {
        const ProbeTraceRecord& r = ring[s % kProbeTrace];
        debug_server_send_fmt("%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"byte_seq\":%u,\"ra\":\"0x%08X\","
                              "\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
                              "\"a3\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,"
                              "\"in_exc\":%u}",
                              s == total - n ? "" : ",", (ull)r.seq, r.pc, r.func, r.store_pc, r.byte_seq, r.ra, r.sp, r.v0, r.v1,
                              r.a0, r.a1, r.a2, r.a3, r.sr, r.epc, r.istat, r.imask, r.frame, unsigned(r.in_exc));
    }
    debug_server_send_line("]}\n");
}

void handle_probe_clear(int id, const char*) {
    s_probe_trace.clear();
    s_probe_trace_seq = 0;
    send_ok(id);
}

void handle_insn_freeze(int id, const char* line) {
    const InterpDebugLogs& d = *interp_debug_logs();
    uint32_t addr = 0;
    // Without addr the present address is kept, so a request can change nth alone. Without nth it
    // goes back to 1, not to its earlier value.
    interp_debug_arm_insn_freeze(debug_arg_hex(line, "addr", &addr) ? addr & 0x1FFFFFFFu : d.g_insn_freeze_addr,
                                 uint32_t(json_get_int(line, "nth", 1)));
    // Arming alone would leave a log frozen by an earlier trigger as it was, so it is set running
    // again here.
    interp_set_insn_log_frozen(0);
    // Here d refers to the interpreter's own record, so the reply reads the fields after arming.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u}\n", id, d.g_insn_freeze_addr, d.g_insn_freeze_nth);
}

void handle_insn_freeze_status(int id, const char*) {
    const InterpDebugLogs& d = *interp_debug_logs();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u,\"count\":%u,\"frozen\":%d,\"insn_log_seq\":%llu}\n",
                          id, d.g_insn_freeze_addr, d.g_insn_freeze_nth, d.g_insn_freeze_count, interp_counts().g_insn_log_frozen,
                          (ull)interp_counts().g_dirty_ram_insn_log_seq);
}

void handle_insn_freeze_target(int id, const char* line) {
    const InterpDebugLogs& d = *interp_debug_logs();
    // Without target the present one is armed again, and the log is set running in either case.
    // Unlike the address of handle_insn_freeze, the target is passed on without masking.
    uint32_t target = d.g_insn_freeze_on_target;
    debug_arg_hex(line, "target", &target);
    interp_set_insn_log_frozen(0);
    interp_debug_arm_freeze_target(target);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_on_target\":\"0x%08X\"}\n", id, d.g_insn_freeze_on_target);
}

// Expects all 32 registers in register number order and returns a complete JSON object that
// callers place unquoted in their reply.
std::string regs_json(const uint32_t* gpr) {
    std::string out = "{";
    for (int i = 0; i < 32; ++i) debug_text_add(out, "%s\"%s\":\"0x%08X\"", i ? "," : "", kRegNames[i], gpr[i]);
    return out + "}";
}

void handle_insn_freeze_snapshot(int id, const char*) {
    const InterpDebugLogs& d = *interp_debug_logs();
    // The registers are sent even when valid is 0, so the client must look at that flag before
    // using them.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"tcb\":\"0x%08X\",\"target\":\"0x%08X\","
                          "\"regs\":%s}\n",
                          id, d.g_freeze_snap_valid, d.g_freeze_snap_pc, d.g_freeze_snap_insn, d.g_freeze_snap_tcb,
                          d.g_insn_freeze_on_target, regs_json(d.g_freeze_snap_gpr).c_str());
}

void handle_ra_load_watch(int id, const char* line) {
    const InterpDebugLogs& d = *interp_debug_logs();
    uint32_t value = 0;
    // Arms only when a value is given; otherwise the command just reports the watch and its
    // snapshot.
    if (debug_arg_hex(line, "value", &value)) interp_debug_arm_ra_load_watch(value);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"watch\":\"0x%08X\",\"valid\":%d,\"load_pc\":\"0x%08X\",\"insn\":\"0x%08X\","
                          "\"before_ra\":\"0x%08X\",\"src_addr\":\"0x%08X\",\"regs\":%s}\n",
                          id, d.g_ra_load_watch, d.g_ra_load_snap_valid, d.g_ra_load_snap_pc, d.g_ra_load_snap_insn,
                          d.g_ra_load_snap_before_ra, d.g_ra_load_snap_srcaddr, regs_json(d.g_ra_load_snap_gpr).c_str());
}

void handle_s3_smear_watch(int id, const char* line) {
    const InterpDebugLogs& d = *interp_debug_logs();
    uint32_t lo = 0;
    // A missing hi counts as 0. Since the reply calls the watch armed only while lo is below hi, a
    // request with lo alone reports it as not armed.
    if (debug_arg_hex(line, "lo", &lo)) interp_debug_arm_s3_smear(lo, hex_or(line, "hi", 0), hex_or(line, "excl", 0));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"excl\":\"0x%08X\",\"valid\":%d,"
                          "\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"s3_old\":\"0x%08X\",\"s3_new\":\"0x%08X\",\"call_target\":\"0x%08X\","
                          "\"frame\":%u}\n",
                          id, d.g_s3_smear_lo < d.g_s3_smear_hi ? "true" : "false", d.g_s3_smear_lo, d.g_s3_smear_hi,
                          d.g_s3_smear_excl, d.g_s3_smear_valid, d.g_s3_smear_pc, d.g_s3_smear_insn, d.g_s3_smear_old,
                          d.g_s3_smear_new, d.g_s3_smear_tgt, d.g_s3_smear_frame);
}

void callret_disarm() {
    // An empty window is the disarmed state, so there is no separate flag to keep in step.
    interp_set_callret_window(0, 0);
}

// One command with several forms, tested in a fixed order: disarm wins over any bounds, then both
// bounds set the window, then lo alone is refused or, if 0, disarms. Whatever is left, including
// hi alone, lists the recorded calls.
void handle_callret_watch(int id, const char* line) {
    const InterpCounts& c = interp_counts();
    uint32_t lo = 0, hi = 0;
    const bool has_lo = debug_arg_hex(line, "lo", &lo), has_hi = debug_arg_hex(line, "hi", &hi);
    if (json_get_int(line, "disarm", 0) != 0) {
        callret_disarm();
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"}\n", id);
        return;
    }
    if (has_lo && has_hi) {
        interp_set_callret_window(lo, hi);
        // Armed is asked back after setting, so a window with hi at or below lo is reported as not
        // recording instead of as a success.
        const bool armed = callret_armed() != 0;
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"armed\":%s%s}\n", id, lo, hi,
                              armed ? "true" : "false", armed ? "" : ",\"note\":\"empty window (hi <= lo) - NOT recording\"");
        return;
    }
    if (has_lo && lo != 0) {
        // Written by hand and not through debug_server_send_error, because the reply also carries
        // the window still in force.
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"lo without hi\",\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\","
                              "\"note\":\"pass BOTH lo and hi (hi > lo) to arm, or disarm=true to stop; window left unchanged\"}\n",
                              id, callret_armed() ? "true" : "false", c.g_callret_lo, c.g_callret_hi);
        return;
    }
    if (has_lo) {
        callret_disarm();
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\","
                              "\"note\":\"disarmed (legacy lo=0 spelling; prefer disarm=true)\"}\n",
                              id);
        return;
    }
    const uint64_t n = c.g_callret_seq < 64 ? c.g_callret_seq : 64;
    // Limits the reply by size: an entry is begun only while more than 600 characters remain of
    // 512 for each entry plus 512. The walk goes from oldest to newest, so a list that ends early
    // lacks the newest calls, while total still counts them.
    const size_t block = size_t(n + 1) * 512;
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"total\":%llu,\"entries\":[", id,
                   callret_armed() ? "true" : "false", c.g_callret_lo, c.g_callret_hi, (ull)c.g_callret_seq);
    // The ring has 64 rows: after 70 calls the walk covers numbers 6 to 69, from row 6 to row 63
    // and then rows 0 to 5.
    for (uint64_t s = c.g_callret_seq - n; s < c.g_callret_seq && out.size() + 600 < block; ++s) {
        const uint32_t* w = c.g_callret_ring[s % 64];
        // The cycle count is split over two words, the low half first.
        const uint64_t cyc = uint64_t(w[0]) | uint64_t(w[1]) << 32;
        // The words are not sent in row order: path is w[9] and goes out ahead of w[5] to w[8]. A
        // change to the row layout must be matched in the arguments here.
        debug_text_add(out,
                       "%s{\"cyc\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"tgt\":\"0x%08X\",\"path\":%u,\"sp_b\":\"0x%08X\",\"ra_b\":\"0x%08X\","
                       "\"s0_b\":\"0x%08X\",\"s3_b\":\"0x%08X\",\"pc_a\":\"0x%08X\",\"ra_a\":\"0x%08X\",\"sp_a\":\"0x%08X\","
                       "\"s0_a\":\"0x%08X\",\"s3_a\":\"0x%08X\",\"v0_a\":\"0x%08X\",\"bail\":%u,\"rfe\":%u,\"esc\":%u,\"in_exc\":%u,"
                       "\"dstatic\":%u,\"dblocks\":%u,\"dexc\":%u,\"last_func\":\"0x%08X\"}",
                       s == c.g_callret_seq - n ? "" : ",", (ull)cyc, w[2], w[3], w[4], w[9], w[5], w[6], w[7], w[8], w[10], w[11],
                       w[12], w[13], w[14], w[15], w[16], w[17], w[18], w[19], w[20], w[21], w[22], w[23]);
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

}  // namespace

void debug_probes_server_start(void) {
    const char* nd = std::getenv("PSX_ND_INTRO_PROBE");
    const char* pcs = std::getenv("PSX_PC_PROBE");
    // A preset value that begins with 0 counts as off whatever follows it, so 0x3 does not select
    // preset 3.
    const bool nd_on = nd && *nd && nd[0] != '0', pcs_on = pcs && *pcs;
    if (!nd_on && !pcs_on) return;
    // Reached only when a variable asks for the probe, so a run without them keeps the default
    // limit of 32 samples; this path uses 48.
    probe_clear();
    s_probe.sample_max = 48;
    if (nd_on) {
        const long which = std::strtol(nd, nullptr, 0);
        // Anything outside 2 to 5 becomes 1. Text such as yes is read as 0, and probe_add_preset
        // would add nothing for that.
        probe_add_preset(which >= 2 && which <= 5 ? which : 1);
    }
    if (pcs_on) probe_add_list(pcs);
    // A list without a usable number leaves the probe disarmed and prints nothing.
    if (!s_probe.n) return;
    s_probe.armed = 1;
    std::printf("ambertide: pc_probe armed (%d pcs)\n", s_probe.n);
    std::fflush(stdout);
}

// Goes further than the clear commands: the probe's sample limit returns to 32 as well, and probe
// and trace are emptied together.
void debug_probes_reset(void) {
    s_probe = PcProbe{};
    s_probe_trace.clear();
    s_probe_trace_seq = 0;
}

// The command's name and its handler come from one word, so renaming a handler also renames the
// command that clients send.
#define CMD(name) {#name, handle_##name}
const DebugCommand debug_probe_commands[] = {
    CMD(xprobe), CMD(xprobe_arm), CMD(xprobe_watch), CMD(probe_trace), CMD(probe_clear), CMD(cyc_watch), CMD(cyc_watch_dump),
    CMD(cyc_watch_clear), CMD(pc_probe_arm), CMD(pc_probe_dump), CMD(pc_probe_clear), CMD(insn_freeze), CMD(insn_freeze_status),
    CMD(insn_freeze_target), CMD(s3_smear_watch), CMD(callret_watch), CMD(insn_freeze_snapshot), CMD(ra_load_watch),
    {nullptr, nullptr},
};
#undef CMD

// GTE and MDEC commands of the debug server: the GTE registers of the CPU record, its transform,
// interpolation, latch and per-frame rings (not built into this program: the dumps are empty),
// the precise-NCLIP statistics, and the movie decoder's state and event trace. Emulation thread,
// inside a command; the GTE and MDEC own what is read here.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cop/gte.h"
#include "cop/mdec.h"
#include "core/cpu_state.h"
#include "debug/debug_commands.h"
#include "debug/debug_gpu.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"

namespace {

using ull = unsigned long long;
// Number of newest events the trace handler treats as still readable. It fixes the oldest sequence
// number reported and is also the largest count one request may ask for.
constexpr uint64_t kMdecRing = 4096;

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The names are indexed by the numeric kind, so their order is part of the contract with the code
// that records the events. Kinds 0 to 11 have an entry; 12 and above fall back to "unknown" and
// never index past the table.
const char* mdec_kind_name(uint32_t kind) {
    static const char* const kNames[] = {"unknown",    "reset",       "ctrl_write",    "cmd_begin",   "cmd_done",       "decode_done",
                                         "dma_in_start", "dma_in_end", "dma_out_start", "dma_out_end", "output_drained", "read_underflow"};
    return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "unknown";
}

// Registers go out as hex strings in index order, so a client finds register i at position i of
// each list. Without a CPU record the reply is an error and nothing is read.
void handle_gte_state(int id, const char*) {
    const CPUState* cpu = debug_server_cpu();
    if (!cpu) return debug_server_send_error(id, "no cpu");
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"gte_exec\":%u,\"gte_ctrl\":[", id, gte_get_exec_count());
    for (int i = 0; i < 32; ++i) debug_text_add(out, "%s\"0x%08X\"", i ? "," : "", cpu->gte_ctrl[i]);
    out += "],\"gte_data\":[";
    for (int i = 0; i < 32; ++i) debug_text_add(out, "%s\"0x%08X\"", i ? "," : "", cpu->gte_data[i]);
    out += "]}";
    debug_server_send_line(out.c_str());
}

// The four GTE rings share one reply shape; their entries come from the GTE's writers.
void gte_ring(int id, const char* line, int max, uint32_t total, int (*dump)(char*, uint32_t), const char* total_key,
              const char* list_key, bool with_offset) {
    // The count sizes the text buffer and is not passed to the dump, which only learns the byte
    // size. The default of 64 gives 64 * 720 + 256 = 46336 bytes; the clamp keeps a zero or
    // negative request from becoming a huge size_t.
    const int count = clamp(json_get_int(line, "count", 64), 1, max);
    std::string entries(size_t(count) * 720 + 256, '\0');
    const int n = dump(&entries[0], uint32_t(entries.size()));
    // The buffer starts zero-filled, so strlen finds the end of whatever the dump wrote. A dump
    // that writes nothing leaves an empty string, and the reply then holds an empty list.
    entries.resize(std::strlen(entries.c_str()));
    std::string out;
    // A negative result from the dump is reported as 0 emitted entries, so the reply stays an ok
    // reply.
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"%s\":%u,\"emitted\":%d,", id, total_key, total, n < 0 ? 0 : n);
    if (with_offset) debug_text_add(out, "\"offset\":%d,", std::max(0, json_get_int(line, "offset", 0)));
    debug_text_add(out, "\"%s\":[%s]}", list_key, entries.c_str());
    debug_server_send_line(out.c_str());
}
void handle_gte_ring_dump(int id, const char* line) { gte_ring(id, line, 4096, gte_rtp_ring_total(), gte_rtp_ring_dump_json, "total", "entries", false); }
void handle_gte_intpl_dump(int id, const char* line) { gte_ring(id, line, 512, gte_intpl_ring_total(), gte_intpl_ring_dump_json, "total", "entries", true); }
void handle_gte_latch_dump(int id, const char* line) { gte_ring(id, line, 256, gte_latch_total(), gte_latch_dump_json, "latch_total", "entries", false); }
// Works like gte_ring with 96 bytes for a frame: the default of 120 frames gives 120 * 96 + 256 =
// 11776 bytes.
void handle_gte_frame_stats(int id, const char* line) {
    const int frames = clamp(json_get_int(line, "frames", 120), 1, 512);
    std::string entries(size_t(frames) * 96 + 256, '\0');
    const int n = gte_fstat_dump_json(&entries[0], uint32_t(entries.size()));
    entries.resize(std::strlen(entries.c_str()));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"emitted\":%d,\"frames\":[%s]}", id, n < 0 ? 0 : n, entries.c_str());
}

// Appends one member to an object that is already open. The leading comma means something must
// have been written before it. Each item is an array whose meaning lies in its order: key, calls,
// count_a, count_b, last_frame. With n at 0 the list is empty.
void nclip_list(std::string& out, const char* key, const GteNclipStat* items, int n) {
    debug_text_add(out, ",\"%s\":[", key);
    for (int i = 0; i < n; ++i)
        debug_text_add(out, "%s[\"0x%08X\",%u,%u,%u,%u]", i ? "," : "", items[i].key, items[i].calls, items[i].count_a, items[i].count_b,
                       items[i].last_frame);
    out += "]";
}

// The reply shows the statistics before "reset" and "exact" take effect.
void handle_nclip_stats(int id, const char* line) {
    uint64_t hits = 0, fallbacks = 0, disagreements = 0;
    gte_nclip_precise_stats(&hits, &fallbacks, &disagreements);
    // The 256 elements must match the capacity passed to both calls on the next line, which write
    // straight into these vectors.
    std::vector<GteNclipStat> funcs(256), sites(256);
    // Negative results become 0 here because the sum is later converted to size_t for the reserve,
    // where a negative value would turn into an enormous request.
    const int nf = std::max(0, gte_nclip_func_stats(funcs.data(), 256)), ns = std::max(0, gte_nclip_site_stats(sites.data(), 256));
    // Zero-initialised so that a service nobody fills in stays null; the reply tests the pointer
    // and then reports enabled as 0.
    DebugGpuServices svc{};
    debug_gpu_get_services(&svc);
    std::string out;
    out.reserve(size_t(nf + ns) * 72 + 256);
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"exact\":%d,\"hits\":%llu,\"fallbacks\":%llu,\"disagreements\":%llu", id,
                   svc.precise_nclip_enabled ? svc.precise_nclip_enabled() : 0, gte_nclip_exact_enabled(), (ull)hits, (ull)fallbacks,
                   (ull)disagreements);
    nclip_list(out, "funcs", funcs.data(), nf);
    nclip_list(out, "sites", sites.data(), ns);
    out += "}";
    debug_server_send_line(out.c_str());
    if (json_get_int(line, "reset", 0)) gte_nclip_stats_reset();
    // The default of -1 tells an absent argument from an explicit 0: absent leaves the mode alone,
    // while 0 or more is handed to the setter.
    const int exact = json_get_int(line, "exact", -1);
    if (exact >= 0) gte_nclip_exact_set_enabled(exact);
}

void handle_mdec_state(int id, const char*) {
    MdecDebugState m{};
    mdec_debug_get_state(&m);
    // Several reply keys differ from the field names, for example input_count is param_received
    // and stop_reason is decode_result. The arguments are matched to the format by position alone,
    // so a new key needs its value at the same place in the list.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"command\":\"0x%08X\",\"expected_halfwords\":%u,\"input_count\":%u,\"output_size\":%u,"
                          "\"output_pos\":%u,\"output_depth\":%u,\"output_signed\":%u,\"output_bit15\":%u,\"busy\":%u,\"input_full\":%u,"
                          "\"enable_dma_in\":%u,\"enable_dma_out\":%u,\"last_status\":\"0x%08X\",\"decode_macroblocks\":%u,"
                          "\"decode_blocks\":%u,\"decode_stop_reason\":%u,\"decode_input_pos\":%u,\"decode_input_end\":%u,"
                          "\"dma_in_words\":%u,\"dma_out_words\":%u,\"dma_read_underflows\":%u,\"trace_total\":%llu}",
                          id, m.command, m.param_expected, m.param_received, m.out_len, m.out_pos, m.depth, m.is_signed, m.set_bit15,
                          m.busy, m.reserved, m.dma_in_enable, m.dma_out_enable, m.last_status, m.units_decoded, m.blocks_started,
                          m.decode_result, m.halfwords_consumed, m.halfwords_given, m.dma_in_words, m.out_words_read,
                          m.out_empty_reads, (ull)mdec_debug_get_event_total());
}

// The decoder's events carry their kind and value; the fields the trace does not keep read 0.
void handle_mdec_trace(int id, const char* line) {
    // With 5000 events recorded the oldest readable one is 5000 - 4096 = 904. The comparison comes
    // first because the subtraction is unsigned and would wrap while total is small.
    const uint64_t total = mdec_debug_get_event_total(), oldest = total > kMdecRing ? total - kMdecRing : 0;
    // Without bounds the request covers the newest 256 events: for a total of 5000 that is 4744 up
    // to 5000.
    uint64_t lo = total > 256 ? total - 256 : 0, hi = total;
    debug_arg_u64(line, "seq_lo", &lo);
    if (debug_arg_u64(line, "seq_hi", &hi)) hi = std::min(hi, total);
    // A start that has already left the ring is moved up, so seq_lo 100 with a total of 5000
    // becomes 904. The reply carries the adjusted bounds, which lets a client notice the gap.
    lo = std::max(lo, oldest);
    const int count = clamp(json_get_int(line, "count", 256), 1, int(kMdecRing));
    // The nothrow form returns null when memory runs out, which lets this allocation end in an
    // "oom" reply instead of an exception.
    std::unique_ptr<MdecTraceEvent[]> ev(new (std::nothrow) MdecTraceEvent[size_t(count)]);
    if (!ev) return debug_server_send_error(id, "oom");
    // An empty or inverted range, such as seq_lo 6000 with a total of 5000, skips the copy and
    // yields no entries. Otherwise the count is the capacity of the array and must not exceed what
    // was allocated.
    const uint32_t n = lo < hi ? mdec_debug_copy_events(lo, hi, ev.get(), uint32_t(count)) : 0;
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"entries\":[", id, (ull)total,
                   (ull)oldest, (ull)lo, (ull)hi);
    for (uint32_t i = 0; i < n; ++i)
        debug_text_add(out, "%s{\"seq\":%llu,\"frame\":0,\"kind\":\"%s\",\"value\":\"0x%08X\",\"command\":\"0x00000000\",\"input_count\":0,"
                            "\"expected_halfwords\":0,\"output_size\":0,\"output_pos\":0,\"macroblocks\":0,\"blocks\":0,\"stop_reason\":0,"
                            "\"underruns\":0}",
                       i ? "," : "", (ull)ev[i].seq, mdec_kind_name(ev[i].kind), ev[i].value);
    debug_text_add(out, "],\"emitted\":%u}", n);
    debug_server_send_line(out.c_str());
}

void handle_mdec_trace_clear(int id, const char*) {
    mdec_debug_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

}  // namespace

// Builds the command name and the handler from one word: CMD(gte_state) becomes {"gte_state",
// handle_gte_state}. Renaming a handler therefore renames the command that clients send.
#define CMD(name) {#name, handle_##name}
// The null pair marks the end of the table, which carries no length, so new commands go before it.
const DebugCommand debug_gte_commands[] = {
    CMD(gte_state), CMD(gte_ring_dump), CMD(gte_intpl_dump), CMD(gte_latch_dump), CMD(gte_frame_stats),
    CMD(nclip_stats), CMD(mdec_state), CMD(mdec_trace), CMD(mdec_trace_clear),
    {nullptr, nullptr},
};
#undef CMD

// Dirty-RAM commands of the debug server: the RAM interpreter's counters, per-PC table and last
// unsupported instruction, its three last-event logs (in replies and in files), the
// instruction-log gate, and the one-shot break on dispatches into a window of dirty RAM.
// Emulation thread, inside a command.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/dirty_ram.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "diag/debug_recorders.h"
#include "exec/dirty_ram_interp.h"
#include "exec/interp_debug_logs.h"

namespace {

using ull = unsigned long long;

// v starts as def and the call's result is not looked at, so an argument that debug_arg_hex does
// not store leaves the default standing.
uint32_t hex_or(const char* line, const char* key, uint32_t def) {
    uint32_t v = def;
    debug_arg_hex(line, key, &v);
    return v;
}

// Shared by the file commands for a file that cannot be opened and for one that cannot be written
// or closed completely, so the text covers both cases.
void open_failed(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"open failed\"}\n", id); }

// Appends a comma-separated list without its brackets, which the caller writes. `word` is one of
// the bitmap getters, called with the indexes 0 to count - 1; a count of 0 adds nothing.
void add_words(std::string& out, uint32_t (*word)(uint32_t), uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        debug_text_add(out, "%s\"0x%08X\"", i ? "," : "", word(i));
        // The limit is on the whole reply, not on this list. It is tested after a word is added,
        // so a reply already past it still gets one word in each later list, and the caller's
        // closing bracket always follows a complete element.
        if (out.size() > 65471) break;
    }
}

// Builds one reply in three parts: the counters, the per-PC rows chosen by lo, hi and skip, then
// three bitmaps. The rows stop 1984 characters earlier than the word lists do, so a long table
// still leaves room for bitmap words.
void handle_dirty_ram_stats(int id, const char* line) {
    // Dropping the top three bits makes the window physical, so 0x80010000 and 0xA0010000 both
    // become 0x00010000. The table's addresses are masked the same way before the comparison.
    const uint32_t lo = hex_or(line, "lo", 0) & 0x1FFFFFFFu;
    // The default stays unmasked on purpose: masked to 0x1FFFFFFF it would shut out that last
    // address, because hi itself is outside the window. Only a bound that was given is masked.
    uint32_t hi = 0xFFFFFFFFu;
    if (debug_arg_hex(line, "hi", &hi)) hi &= 0x1FFFFFFFu;
    const int skip = json_get_int(line, "skip", 0);
    const InterpCounts& c = interp_counts();
    std::string out;
    out.reserve(65536);
    debug_text_add(out,
                   "{\"id\":%d,\"ok\":true,\"blocks_run\":%llu,\"insns_run\":%llu,\"aborts\":%llu,\"guard_yields\":%llu,"
                   "\"native_handoffs\":%llu,\"dirty_bitmap\":\"0x%08X\",\"per_pc\":[",
                   id, (ull)c.g_dirty_ram_blocks_run, (ull)c.g_dirty_ram_insns_run, (ull)c.g_dirty_ram_aborts,
                   (ull)c.g_dirty_ram_guard_yields, (ull)c.g_dirty_ram_native_handoffs, dirty_ram_get_bitmap());
    int matching = 0, emitted = 0;
    for (const DirtyRamPcEntry& e : interp_pc_table().g_dirty_ram_pc_table) {
        const uint32_t p = e.address & 0x1FFFFFFFu;
        // Rows without an address or without dispatches are passed over and do not count as
        // matching. The window takes lo and leaves out hi.
        if (!e.address || !e.dispatches || p < lo || p >= hi) continue;
        // The increment comes first in the condition, so matching counts each row in the window,
        // also those skipped or left out for size. With skip 2 the first two matches are passed
        // over and the third is written; a client can page by raising skip by per_pc_emitted.
        if (matching++ < skip || out.size() > 63487) continue;
        debug_text_add(out,
                       "%s{\"pc\":\"0x%08X\",\"hits\":%llu,\"insns\":%llu,\"entries\":%llu,\"occ_crc\":\"0x%08X\",\"occ_ok\":%u,"
                       "\"ext_ra\":\"0x%08X\"}",
                       emitted ? "," : "", e.address, (ull)e.dispatches, (ull)e.instructions, (ull)e.fresh_entries, e.resident_crc,
                       unsigned(e.resident_flag), e.entry_ra);
        ++emitted;
    }
    // Reports the rows really skipped, not the argument: skip 5 with 3 matches gives 3, and a
    // negative skip gives 0.
    debug_text_add(out, "],\"per_pc_matching\":%d,\"per_pc_skipped\":%d,\"per_pc_emitted\":%d,\"dirty_bitmap_words\":[", matching,
                   skip < matching ? (skip < 0 ? 0 : skip) : matching, emitted);
    // One word count serves all three bitmaps below, so the lists line up index by index as long
    // as neither is cut by the size limit.
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    add_words(out, dirty_ram_get_bitmap_word, words);
    uint64_t mismatches = 0;
    // The five slots are printed in order as range, length, mismatch address, live value and
    // reference value. They start at zero so that the reply has defined values even if nothing is
    // stored in them.
    uint32_t rec[5] = {};
    dirty_ram_text_exact_mismatch_stats(&mismatches, rec);
    debug_text_add(out,
                   "],\"text_native_blocked\":%llu,\"text_diverged_pages\":%u,\"text_exact_mismatches\":%llu,"
                   "\"text_exact_last_range\":\"0x%08X\",\"text_exact_last_len\":%u,\"text_exact_last_mismatch\":\"0x%08X\","
                   "\"text_exact_last_live\":%u,\"text_exact_last_ref\":%u,\"text_modified_bitmap_words\":[",
                   (ull)dirty_ram_text_native_blocked(), dirty_ram_text_diverged_pages(), (ull)mismatches, rec[0], rec[1], rec[2],
                   rec[3], rec[4]);
    add_words(out, dirty_ram_text_modified_bitmap_word, words);
    out += "],\"text_diverged_bitmap_words\":[";
    add_words(out, dirty_ram_text_diverged_bitmap_word, words);
    out += "]}\n";
    debug_server_send_line(out.c_str());
}

void handle_dirty_ram_unsupported(int id, const char*) {
    const InterpCounts& c = interp_counts();
    char reason[256];
    // The reason is text placed between quotes in the reply, so it has to be escaped first; a
    // quote or backslash in it would otherwise end the JSON string early.
    json_escape_string(reason, sizeof reason, c.g_dirty_ram_last_unsupported_reason);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"aborts\":%llu,\"midblock\":%llu,\"entry\":\"0x%08X\",\"entry_ra\":\"0x%08X\","
                          "\"entry_sp\":\"0x%08X\",\"entry_insns\":%u,\"last_pc\":\"0x%08X\",\"last_insn\":\"0x%08X\",\"reason\":\"%s\"}\n",
                          id, (ull)c.g_dirty_ram_aborts, (ull)c.g_dirty_ram_unsupported_midblock, c.g_dirty_ram_last_unsupported_entry,
                          c.g_dirty_ram_last_unsupported_entry_ra, c.g_dirty_ram_last_unsupported_entry_sp,
                          unsigned(c.g_dirty_ram_last_unsupported_insns), c.g_dirty_ram_last_unsupported_pc,
                          c.g_dirty_ram_last_unsupported_insn, reason);
}

// The instruction log's one record as JSON; `reply` adds the fields the file leaves out.
void add_insn(std::string& out, const DirtyRamInsnLog& r, bool reply) {
    // The object is left open here and closed by the last call of the function, so a new field
    // must go between the two and bring its own leading comma.
    debug_text_add(out,
                   "{\"seq\":%llu,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"next_pc\":\"0x%08X\",\"target\":\"0x%08X\","
                   "\"before_s0\":\"0x%08X\",\"after_s0\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"v0\":\"0x%08X\","
                   "\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\","
                   "\"t1\":\"0x%08X\",\"t2\":\"0x%08X\"",
                   (ull)r.seq, r.pc, r.insn, r.next_pc, r.target, r.before_s0, r.after_s0, r.sp, r.ra, r.v0, r.v1, r.a0, r.a1, r.a2,
                   r.a3, r.t0, r.t1, r.t2);
    if (reply)
        debug_text_add(out, ",\"at\":\"0x%08X\",\"k0\":\"0x%08X\",\"k1\":\"0x%08X\",\"current_tcb\":\"0x%08X\",\"task_ptr\":\"0x%08X\","
                            "\"task_mode\":\"0x%08X\",\"task_submode\":\"0x%08X\"",
                       r.at, r.k0, r.k1, r.current_tcb, r.task_ptr, r.task_mode, r.task_submode);
    debug_text_add(out, ",\"frame\":%u,\"transferred\":%u}", r.frame, unsigned(r.transferred));
}

// sp_before_t only moves sp, it never drops it: true gives a3, sp, t0 as in the reply, false gives
// t2, sp as in the file. Both forms carry the same fields.
void add_block(std::string& out, const DirtyRamBlockLog& r, bool sp_before_t) {
    debug_text_add(out, "{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\"",
                   (ull)r.seq, r.target, r.ra, r.a0, r.a1, r.a2, r.a3);
    if (sp_before_t) debug_text_add(out, ",\"sp\":\"0x%08X\"", r.sp);
    debug_text_add(out, ",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\"", r.t0, r.t1, r.t2);
    if (!sp_before_t) debug_text_add(out, ",\"sp\":\"0x%08X\"", r.sp);
    debug_text_add(out, ",\"frame\":%u}", r.frame);
}

void handle_dirty_insn_log(int id, const char* line) {
    // These bounds are compared with the recorded pc as they are, without the masking of
    // dirty_ram_stats. A window from 0x00010000 to 0x00020000 does not match a pc of 0x80010000.
    const uint32_t lo = hex_or(line, "pc_lo", 0), hi = hex_or(line, "pc_hi", 0xFFFFFFFFu);
    const int changed_only = json_get_int(line, "changed_only", 0) != 0;
    // The total comes from the interpreter's counters, while the record itself lies in the debug
    // logs. Only the last record is kept, which is why available is 0 or 1 however large the total
    // is.
    const uint64_t total = interp_counts().g_dirty_ram_insn_log_seq;
    const DirtyRamInsnLog& r = interp_debug_logs()->g_dirty_ram_insn_log;
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"pc_lo\":\"0x%08X\",\"pc_hi\":\"0x%08X\",\"changed_only\":%d,\"entries\":[",
                   id, (ull)total, (ull)(total ? 1 : 0), lo, hi, changed_only);
    // A total of 0 means no record exists yet, so it is tested before the record's fields count.
    // changed_only keeps the record only when the instruction altered s0.
    const bool show = total && r.pc >= lo && r.pc < hi && (!changed_only || r.before_s0 != r.after_s0);
    if (show) add_insn(out, r, true);
    debug_text_add(out, "],\"emitted\":%d}\n", show ? 1 : 0);
    debug_server_send_line(out.c_str());
}

// Serves both the block log and the flow log, since they differ only in their counter, their
// record and its fields. An empty entries list with a total above 0 means that the last target
// fell outside the window.
void target_log(int id, const char* line, bool block) {
    const uint32_t lo = hex_or(line, "target_lo", 0), hi = hex_or(line, "target_hi", 0xFFFFFFFFu);
    const uint64_t total = block ? interp_debug_logs()->g_dirty_ram_block_log_seq : interp_debug_logs()->g_dirty_ram_flow_log_seq;
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"target_lo\":\"0x%08X\",\"target_hi\":\"0x%08X\",\"entries\":[",
                   id, (ull)total, (ull)(total ? 1 : 0), lo, hi);
    const uint32_t target = block ? interp_debug_logs()->g_dirty_ram_block_log.target : interp_debug_logs()->g_dirty_ram_flow_log.target;
    const bool show = total && target >= lo && target < hi;
    if (show && block) {
        add_block(out, interp_debug_logs()->g_dirty_ram_block_log, true);
    } else if (show) {
        const DirtyRamFlowLog& f = interp_debug_logs()->g_dirty_ram_flow_log;
        debug_text_add(out, "{\"seq\":%llu,\"pc\":\"0x%08X\",\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                            "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
                       (ull)f.seq, f.pc, f.target, f.ra, f.a0, f.a1, f.a2, f.a3, f.sp, f.frame);
    }
    debug_text_add(out, "],\"emitted\":%d}\n", show ? 1 : 0);
    debug_server_send_line(out.c_str());
}

void handle_dirty_block_log(int id, const char* line) { target_log(id, line, true); }
void handle_dirty_flow_log(int id, const char* line) { target_log(id, line, false); }

// The file commands write inside the server's output folder; the reply names the path as given.
void dump_file(int id, const char* line, const char* fallback, bool insn) {
    // Receives the path from debug_open_output; it is used again after the write, to name the file
    // in the reply.
    char path[512];
    const char* why = nullptr;
    FILE* f = debug_open_output(line, fallback, path, sizeof path, &why);
    if (!f) return open_failed(id);
    const uint64_t total = insn ? interp_counts().g_dirty_ram_insn_log_seq : interp_debug_logs()->g_dirty_ram_block_log_seq;
    // The file is a JSON array in either case: with nothing logged it holds just the brackets, and
    // the reply then reports 0 entries.
    std::string text = "[";
    if (total && insn) add_insn(text, interp_debug_logs()->g_dirty_ram_insn_log, false);
    else if (total) add_block(text, interp_debug_logs()->g_dirty_ram_block_log, false);
    text += "]\n";
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose must stay on the left of the test, so that the file is closed after a short write
    // too. Its result matters because buffered bytes may reach the disk only there.
    if (std::fclose(f) != 0 || !ok) return open_failed(id);
    char shown[6 * sizeof path];
    json_escape_string(shown, sizeof shown, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, shown, total ? 1 : 0);
}

void handle_dirty_insn_dump_file(int id, const char* line) { dump_file(id, line, "dirty_insn_log.json", true); }
void handle_dirty_block_dump_file(int id, const char* line) { dump_file(id, line, "dirty_block_log.json", false); }

void handle_dirty_insn_gate(int id, const char* line) {
    // Starting from the present gate lets a command change one bound and keep the other. With
    // neither argument the same gate is set again and the reply simply reports it.
    uint32_t lo = interp_debug_logs()->g_insn_gate_lo, hi = interp_debug_logs()->g_insn_gate_hi;
    debug_arg_hex(line, "lo", &lo);
    debug_arg_hex(line, "hi", &hi);
    interp_debug_set_insn_gate(lo, hi);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"gate_lo\":\"0x%08X\",\"gate_hi\":\"0x%08X\"}\n", id, lo, hi);
}

void handle_dirty_break_range(int id, const char* line) {
    uint32_t lo = 0, hi = 0;
    if (!debug_arg_hex(line, "lo", &lo)) return debug_server_send_error(id, "missing lo");
    if (!debug_arg_hex(line, "hi", &hi)) return debug_server_send_error(id, "missing hi");
    // The window needs lo below hi, so equal bounds are refused as well. All three checks come
    // before arming, so a rejected command leaves an earlier break as it was.
    if (lo >= hi) return debug_server_send_error(id, "invalid range");
    debug_dirty_break_arm(lo, hi);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo, hi);
}

void handle_dirty_break_state(int id, const char*) {
    // Reads the recorder's fields without changing them, so the state can be polled. The paused
    // field is constant text in the reply, not a value looked up.
    const auto& d = debug_recorders().dirty;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"hits\":%llu,\"target\":\"0x%08X\","
                          "\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\","
                          "\"frame\":%u,\"paused\":false}",
                          id, d.armed ? "true" : "false", d.lo, d.hi, (ull)d.hits, d.target, d.ra, d.a0, d.a1, d.a2, d.a3, d.sp,
                          unsigned(d.frame));
}

void handle_dirty_break_clear(int id, const char*) {
    debug_rec_disarm_dirty_break();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

}  // namespace

// The command name and the handler name come from the same word, so a handler must be called
// handle_ plus the name a client sends. The empty pair ends the table, and new entries go before
// it.
#define CMD(name) {#name, handle_##name}
const DebugCommand debug_dirty_commands[] = {
    CMD(dirty_ram_stats), CMD(dirty_ram_unsupported), CMD(dirty_block_log), CMD(dirty_flow_log), CMD(dirty_insn_log),
    CMD(dirty_insn_dump_file), CMD(dirty_block_dump_file), CMD(dirty_break_range), CMD(dirty_break_clear),
    CMD(dirty_break_state), CMD(dirty_insn_gate), {nullptr, nullptr},
};
#undef CMD

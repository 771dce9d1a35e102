// Session and control commands of the debug server: liveness and frame position, the frame
// history and its four snapshot slots, the recorded frame, a few emulation shortcuts, `quit`, and
// the fixed refusals of the former stepping commands. Emulation thread, inside a command.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "cdrom/cdrom.h"
#include "core/psx_video_timing.h"
#include "diag/debug_commands.h"
#include "diag/debug_json.h"
#include "diag/debug_recorders.h"
#include "diag/debug_server.h"
#include "diag/segment_miss.h"
#include "exec/idle_skip.h"
#include "exec/vsync_query_hle.h"

namespace {

// Indexed by RecordedAccess::kind; the numbers are also what the dump's "kind" argument filters
// on, so the order must not change.
const char* const kKindNames[] = {"ramw", "spw", "mmiow", "mmior", "ramr"};
// Looks at the range first, so an unexpected kind prints as "?" instead of reading past the table.
const char* kind_name(uint8_t k) { return k < 5 ? kKindNames[k] : "?"; }

// An "enable"-style argument changes the setting only when it is 0 or 1.
int switch_arg(const char* line, const char* key) {
    // A missing key reads as -1, which lets a command without arguments report the state and
    // change nothing.
    const int v = json_get_int(line, key, -1);
    return v == 0 || v == 1 ? v : -1;
}

void removed(int id, const char* text) { debug_server_send_error(id, text); }

void record_dump(int id, const char* line, bool reads_only);

}  // namespace

// Reads counters and changes nothing, so a client may poll it at any time.
void handle_ping(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"dispatch_miss_total\":%llu,\"dispatch_miss_unique\":%d,"
                          "\"segment_miss_total\":%llu}",
                          id, (unsigned long long)g_video_timing_counts.s_frame_count,
                          (unsigned long long)g_debug_rec.unknown_seq, int(g_debug_rec.unknown_unique_count),
                          (unsigned long long)psx_segment_miss_total());
}

void handle_frame(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu}", id,
                          (unsigned long long)g_video_timing_counts.s_frame_count);
}

void handle_quit(int id, const char*) {
    // The reply goes out before the quit call, so the client's answer does not depend on what that
    // call does.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
    debug_server_quit_now();
}

void handle_history(int id, const char*) {
    const uint64_t count = g_debug_rec.history_count;
    // With no frames yet, oldest and newest are both 0, the same as with one frame; count tells
    // the two cases apart.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%llu,\"oldest\":%llu,\"newest\":%llu}", id,
                          (unsigned long long)count, (unsigned long long)(count < kFrameHistory ? 0 : count - kFrameHistory),
                          (unsigned long long)(count ? count - 1 : 0));
}

void handle_first_failure(int id, const char*) {
    const uint64_t count = g_debug_rec.history_count;
    // Walks from the oldest held frame, so the answer is the earliest failure still in the
    // history; one that has dropped out of it is not found.
    for (uint64_t f = count < kFrameHistory ? 0 : count - kFrameHistory; f < count; ++f) {
        const FrameHistoryRecord* r = debug_frame_history_get(f);
        // Exactly 0 counts as a failure; a frame with another verify value is passed over.
        if (r && r->verify == 0) {
            debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"diff_count\":%d}", id, r->frame, r->diff_count);
            return;
        }
    }
    // Finding nothing is a successful reply with frame -1, not an error.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}", id);
}

void handle_set_snapshot(int id, const char* line) {
    // A missing or negative slot becomes a huge unsigned number, -1 for example 4294967295, so the
    // single test against 3 refuses both ends.
    const unsigned slot = unsigned(json_get_int(line, "slot", -1));
    if (slot > 3) return debug_server_send_error(id, "invalid slot (0-3)");
    uint32_t addr = 0;
    if (!debug_arg_hex(line, "addr", &addr)) return debug_server_send_error(id, "missing addr");
    g_debug_rec.snapshot_addrs[slot] = addr;
    // Address 0 switches the slot off, so it cannot be watched as an address.
    g_debug_rec.snapshot_active[slot] = addr != 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, int(slot), addr);
}

void handle_get_snapshots(int id, const char*) {
    const auto& r = g_debug_rec;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"snapshots\":[{\"slot\":0,\"addr\":\"0x%08X\",\"active\":%d},"
                          "{\"slot\":1,\"addr\":\"0x%08X\",\"active\":%d},{\"slot\":2,\"addr\":\"0x%08X\",\"active\":%d},"
                          "{\"slot\":3,\"addr\":\"0x%08X\",\"active\":%d}]}",
                          id, r.snapshot_addrs[0], r.snapshot_active[0], r.snapshot_addrs[1], r.snapshot_active[1],
                          r.snapshot_addrs[2], r.snapshot_active[2], r.snapshot_addrs[3], r.snapshot_active[3]);
}

// Arms the recorder for one frame and reports the current frame beside it, so a client can see
// whether the armed frame still lies ahead.
void handle_record_frame(int id, const char* line) {
    const int frame = json_get_int(line, "frame", -1);
    // The counts go to zero first: the earlier recording is dropped even when the command disarms,
    // and a dump then lists nothing until new accesses arrive.
    g_debug_rec.rec_count = g_debug_rec.rec_overflow = 0;
    // Each negative number, and a missing argument, becomes -1, the value that other readers take
    // as not armed.
    g_debug_rec.rec_frame = frame < 0 ? -1 : frame;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed_frame\":%lld,\"cur_frame\":%llu}", id,
                          (long long)g_debug_rec.rec_frame, (unsigned long long)g_video_timing_counts.s_frame_count);
}

namespace {

// Both dumps: one piece built in a buffer sized for `count` entries of at most `per` bytes.
void record_dump(int id, const char* line, bool reads_only) {
    int offset = json_get_int(line, "offset", 0);
    if (offset < 0) offset = 0;
    int count = json_get_int(line, "count", 1500);
    // The upper limit bounds the buffer: 4000 full entries need 4000 * 160 + 512 = 640512 bytes.
    count = count < 1 ? 1 : count > 4000 ? 4000 : count;
    // Kind 3 is "mmior" in the name table. For the full dump -1 means no filter.
    const int kind = reads_only ? 3 : json_get_int(line, "kind", -1);
    // The per-entry sizes must stay above the longest entry, about 74 characters for reads and 134
    // for the full form; the 512 covers the header and the ending. n adds up what snprintf wanted
    // to write, so a field added to an entry needs a larger size here, or cap - n would wrap.
    const size_t cap = size_t(count) * (reads_only ? 112 : 160) + 512;
    // The nothrow form gives null when memory runs out, which becomes an error reply instead of an
    // exception.
    std::unique_ptr<char[]> buf(new (std::nothrow) char[cap]);
    if (!buf) return debug_server_send_error(id, "oom");
    const DebugRecorderState& r = g_debug_rec;
    size_t n = 0;
    if (reads_only)
        n += size_t(std::snprintf(buf.get(), cap, "{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"offset\":%d,\"entries\":[",
                                  id, (long long)r.rec_frame, r.rec_count, offset));
    else
        n += size_t(std::snprintf(buf.get(), cap,
                                  "{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"overflow\":%u,\"offset\":%d,\"entries\":[",
                                  id, (long long)r.rec_frame, r.rec_count, r.rec_overflow, offset));
    const RecordedAccess* recs = debug_recorded_accesses();
    int listed = 0, skipped = 0;
    // The offset differs between the two dumps. In the full dump it is an index into the
    // recording, so 10 starts at record 10 whatever its kind. The reads dump starts at 0 and skips
    // the first 10 reads it meets.
    for (uint32_t i = reads_only ? 0 : uint32_t(offset); recs && i < r.rec_count && listed < count; ++i) {
        const RecordedAccess& a = recs[i];
        // Filtered before the offset is counted, so skipped counts matching reads alone.
        if (kind >= 0 && a.kind != kind) continue;
        if (reads_only && skipped < offset) {
            ++skipped;
            continue;
        }
        // Depends on the entries listed, not on i, because filtered records leave gaps in i.
        const char* sep = listed ? "," : "";
        if (reads_only)
            n += size_t(std::snprintf(buf.get() + n, cap - n, "%s{\"i\":%d,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                                      sep, int(i), a.addr, a.value, a.pc));
        else
            n += size_t(std::snprintf(buf.get() + n, cap - n,
                                      "%s{\"i\":%d,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\","
                                      "\"ra\":\"0x%08X\",\"cyc\":%llu}",
                                      sep, int(i), kind_name(a.kind), a.addr, a.value, a.pc, a.ra,
                                      (unsigned long long)a.cycle));
        ++listed;
    }
    // Closes the array and the object and ends the line; the finished text is sent whole, not
    // through the formatting call.
    std::snprintf(buf.get() + n, cap - n, "]}\n");
    debug_server_send_line(buf.get());
}

}  // namespace

// Both commands share one builder; the flag chooses the entry format, the fixed kind and the
// meaning of the offset.
void handle_record_frame_dump(int id, const char* line) { record_dump(id, line, false); }
void handle_record_reads_dump(int id, const char* line) { record_dump(id, line, true); }

void handle_idle_skip(int id, const char* line) {
    const int on = switch_arg(line, "enable");
    if (on >= 0) g_idle_skip_switches.g_idle_skip_enabled = on;
    const IdleSkipCounts& c = g_idle_skip_counts;
    // Reports the value just set, or else the stored one reduced to 0 or 1; a stored negative
    // setting therefore reads as 0.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"skips\":%llu,\"cycles_skipped\":%llu,"
                          "\"last_pc\":\"0x%08X\",\"last_quantum\":%u}",
                          id, on >= 0 ? on : g_idle_skip_switches.g_idle_skip_enabled > 0 ? 1 : 0,
                          (unsigned long long)c.g_idle_skip_count, (unsigned long long)c.g_idle_skip_cycles,
                          c.g_idle_skip_last_pc, c.g_idle_skip_last_quantum);
}

void handle_vsync_query_hle(int id, const char* line) {
    // The three switches are independent: a command may carry one, several or none, and an absent
    // one keeps its setting.
    if (const int v = switch_arg(line, "enable"); v >= 0) psx_vsync_query_hle_set_enabled(v);
    if (const int v = switch_arg(line, "horizon"); v >= 0) psx_vsync_query_hle_set_horizon_enabled(v);
    if (const int v = switch_arg(line, "extra"); v >= 0) psx_vsync_query_hle_set_extra_horizon_enabled(v);
    char stats[512] = "";
    // Read after the switches, so the reply shows the new state. The text is placed inside the
    // reply's object and must be a list of members without braces of its own.
    psx_vsync_query_hle_stats_json(stats, sizeof stats);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, stats);
}

void handle_warm_cd_route(int id, const char* line) {
    // Same pattern as the command above: set first if asked, then report the counters.
    if (const int v = switch_arg(line, "enable"); v >= 0) cdrom_warm_route_set_enabled(v);
    char stats[512] = "";
    cdrom_warm_route_stats_json(stats, sizeof stats);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}\n", id, stats);
}

// This command and the three after it answer with an error that names a replacement or the reason,
// and do not touch the emulation.
void handle_pause(int id, const char*) {
    removed(id, "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, etc.) instead of "
                "synthesizing a snapshot");
}
void handle_continue(int id, const char*) { removed(id, "continue is removed (pause is removed; nothing to resume)"); }
void handle_step(int id, const char*) {
    removed(id, "step is removed; query a ring buffer over the window of interest instead of advancing N frames "
                "synchronously");
}
void handle_run_to_frame(int id, const char*) {
    removed(id, "run_to_frame is removed; use frame_range / read_frame_ram against the live frame ring buffer instead");
}

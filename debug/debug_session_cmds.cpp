// Session and control commands of the debug server: liveness and frame position, save states and
// the state of the save-state and rewind panels (reached through debug_session.h), the frame
// history and its four snapshot slots, the recorded frame, a few emulation shortcuts, `quit`, and
// the fixed refusals of the former stepping commands. Emulation thread, inside a command.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "cdrom/cdrom.h"
#include "core/netplay_probe.h"
#include "core/psx_video_timing.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_picture.h"
#include "debug/debug_server.h"
#include "debug/debug_session.h"
#include "diag/debug_recorders.h"
#include "diag/segment_miss.h"
#include "diag/video_telemetry.h"
#include "exec/data_shards.h"
#include "exec/idle_skip.h"
#include "exec/irq_delivery.h"
#include "exec/irq_service_hooks.h"
#include "exec/lockstep.h"
#include "exec/vsync_query_hle.h"

namespace {

// Holds null pointers until debug_session_set_services replaces it whole, so handlers test a slot
// before they call through it. The struct is a copy but the functions are the host's, and they
// must stay callable for as long as commands can run.
DebugSessionServices s_svc{};

const char* tf(int v) { return v ? "true" : "false"; }
// Calls an optional service. A null slot answers 0, which the status replies print as false or as
// a count of 0, and which handle_savestate takes to mean that this peer is not the host.
int call_or0(int (*fn)(void)) { return fn ? fn() : 0; }

// Indexed by the kind of a recorded access, so the order must match the recorder's numbers;
// record_dump relies on 3 being "mmior".
const char* const kKindNames[] = {"ramw", "spw", "mmiow", "mmior", "ramr"};
const char* kind_name(uint8_t k) { return k < 5 ? kKindNames[k] : "?"; }

// An "enable"-style argument changes the setting only when it is 0 or 1.
int switch_arg(const char* line, const char* key) {
    // A missing key reads as -1, the same value any other number is folded to, so callers need the
    // single test v >= 0: 1 stays 1, while 2 becomes -1.
    const int v = json_get_int(line, key, -1);
    return v == 0 || v == 1 ? v : -1;
}

void removed(int id, const char* text) { debug_server_send_error(id, text); }

void record_dump(int id, const char* line, bool reads_only);

}  // namespace

void handle_ping(int id, const char*) {
    // dispatch_miss_total and dispatch_miss_unique are the recorders' unknown_seq and
    // unknown_unique_count; segment misses are counted apart. The casts make the 64-bit counters
    // match %llu on platforms where uint64_t is unsigned long.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"dispatch_miss_total\":%llu,\"dispatch_miss_unique\":%d,"
                          "\"segment_miss_total\":%llu}",
                          id, (unsigned long long)psx_video_timing_frame_count(),
                          (unsigned long long)debug_recorders().unknown_seq, int(debug_recorders().unknown_unique_count),
                          (unsigned long long)psx_segment_miss_total());
}

void handle_frame(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu}", id,
                          (unsigned long long)psx_video_timing_frame_count());
}

void handle_quit(int id, const char*) {
    // The answer is written first, because quitting runs the hook, stops the server and ends the
    // process.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
    debug_server_quit_now();
}

// A null pointer puts the empty table back, which turns the services off again. Nothing locks the
// copy, so it must not overlap a running command.
void debug_session_set_services(const DebugSessionServices* services) { s_svc = services ? *services : DebugSessionServices{}; }

// Checks the slot, then the op, then picks the request function, so a refused line queues nothing.
// An ok answer only says that the request was accepted; how it ended is read later from the
// status_json service through handle_savestate_status.
void handle_savestate(int id, const char* line) {
    const int slot = json_get_int(line, "slot", -1);
    // A missing slot and a negative one share this answer. Slots 0 to 11 pass both tests; 12 is
    // refused by the next one.
    if (slot < 0) return debug_server_send_error(id, "missing slot");
    if (slot > 11)
        return (void)debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"slot %d out of range (0..%d)\"}", id, slot, 11);
    char op[16];
    if (!json_get_str(line, "op", op, sizeof op)) return debug_server_send_error(id, "missing op");
    // Only the two words are let through, so after the next test a false `save` can only mean a
    // load.
    const bool save = std::strcmp(op, "save") == 0;
    if (!save && std::strcmp(op, "load") != 0) return debug_server_send_error(id, "op must be save|load");
    int (*request)(int) = save ? s_svc.save_request : s_svc.load_request;
    // During netplay the host's own requests replace the local ones, and a guest is refused before
    // anything is queued. With no netplay_is_host service the peer counts as a guest.
    if (psx_netplay_active()) {
        if (!call_or0(s_svc.netplay_is_host)) return debug_server_send_error(id, "savestate refused (netplay guest; host-only)");
        request = save ? s_svc.netplay_request_save : s_svc.netplay_request_load;
    }
    // An empty slot in the table and a request that returns 0 end in the same refusal, which is
    // why its text lists several causes.
    if (!request || !request(slot))
        return debug_server_send_error(id, "savestate request refused (LLE run cannot load states; check slot / configuration / "
                                           "netplay host)");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"op\":\"%s\",\"slot\":%d}", id, op, slot);
}

// Members written by a service into a small buffer, embedded after "ok"; a service that is
// missing or writes nothing leaves the object with its two keys only.
void handle_savestate_status(int id, const char*) {
    // Must start empty: the first byte decides whether a comma is written. If the service writes
    // "a":1 the reply for id 5 is {"id":5,"ok":true,"a":1}, and if nothing is written it is
    // {"id":5,"ok":true}.
    char buf[256] = "";
    if (s_svc.status_json) s_svc.status_json(buf, sizeof buf);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, buf[0] ? "," : "", buf);
}

void handle_snapshot_status(int id, const char*) {
    // Read once and used for both the reported address and the test of it, so "pc" and "safe"
    // describe the same place.
    const uint32_t pc = psx_irq_resume_context_snapshot_pc();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"callback_active\":%s,\"host_call_depth\":%u,\"site\":%d,\"pc\":\"0x%08X\","
                          "\"safe\":%s}",
                          id, tf(irq_service_hooks_get()->mod_entry_active()), psx_snapshot_host_call_depth(),
                          psx_irq_resume_context_snapshot_site(), pc, tf(psx_irq_resume_context_snapshot_safe_at(pc)));
}

// A run without the rewind services gets a normal answer with three false values and 0 snaps, not
// an error.
void handle_rewind_status(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%s,\"open\":%s,\"title_blocked\":%s,\"snaps\":%u}\n", id,
                          tf(call_or0(s_svc.rewind_enabled)), tf(call_or0(s_svc.rewind_open)),
                          tf(call_or0(s_svc.rewind_title_blocked)), unsigned(call_or0(s_svc.rewind_snaps)));
}

void handle_overlay_status(int id, const char*) {
    // The zeros are the answer when there is no save_menu_state service: panel closed, slot 0, and
    // save_unavailable false.
    int open = 0, slot = 0, unavailable = 0;
    if (s_svc.save_menu_state) s_svc.save_menu_state(&open, &slot, &unavailable);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"save_menu_open\":%s,\"save_slot\":%d,\"save_unavailable\":%s,"
                          "\"rewind_open\":%s,\"rewind_blocked\":%s}",
                          id, tf(open), slot, tf(unavailable), tf(call_or0(s_svc.rewind_open)),
                          tf(call_or0(s_svc.rewind_title_blocked)));
}

void handle_overlay_image(int id, const char* line) {
    char panel[32], path[1024];
    if (!json_get_str(line, "panel", panel, sizeof panel) || !json_get_str(line, "path", path, sizeof path))
        return debug_server_send_error(id, "panel and path required");
    // Stays null when the panel is known but this run has no picture for it; that case is refused
    // further down as not open, while an unknown panel name is refused at once.
    int (*image)(const uint32_t**, int*, int*) = nullptr;
    if (std::strcmp(panel, "save_states") == 0) image = s_svc.save_menu_image;
    else if (std::strcmp(panel, "rewind") == 0) image = s_svc.rewind_image;
    else return debug_server_send_error(id, "panel must be save_states or rewind");
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    // The order counts: the pointer is tested before the call, and px, w and h only after the call
    // has filled them. The limit keeps a picture to 2048 x 2048 pixels of 4 bytes, 16 MiB at most.
    if (!image || !image(&px, &w, &h) || !px || w < 1 || h < 1 || w > 2048 || h > 2048)
        return debug_server_send_error(id, "overlay is not open");
    // A null result means the picture was written; anything else is the error text, passed on to
    // the client as it is.
    if (const char* err = debug_write_argb_png(line, nullptr, path, sizeof path, px, w, h, "overlay allocation failed",
                                               "overlay PNG write failed"))
        return debug_server_send_error(id, err);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"width\":%d,\"height\":%d}", id, w, h);
}

void handle_host_osd_shot(int id, const char* line) {
    char path[512];
    if (!json_get_str(line, "path", path, sizeof path)) return debug_server_send_error(id, "need path");
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    // A missing service, a return of 0 and an empty picture give one answer, so a client cannot
    // tell a run without the service from one that has no text on display.
    if (!s_svc.osd_image || !s_svc.osd_image(&px, &w, &h) || !px || w <= 0 || h <= 0)
        return debug_server_send_error(id, "no host OSD text image");
    if (const char* err = debug_write_argb_png(line, nullptr, path, sizeof path, px, w, h, "alloc failed", "png write failed"))
        return debug_server_send_error(id, err);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"width\":%d,\"height\":%d}", id, w, h);
}

void handle_menu_host(int id, const char*) {
    char buf[768] = "";
    if (s_svc.menu_host_json) s_svc.menu_host_json(buf, sizeof buf);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, buf[0] ? "," : "", buf);
}

void handle_perf(int id, const char* line) {
    // Both values are handed on as received, or as 0 when absent; what they do and which ranges
    // hold is decided in psx_video_telemetry_cadence_json.
    const int window_ms = json_get_int(line, "window_ms", 0), reset = json_get_int(line, "reset", 0);
    char buf[512] = "";
    psx_video_telemetry_cadence_json(window_ms, reset, buf, sizeof buf);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, buf[0] ? "," : "", buf);
}

void handle_display_timing(int id, const char*) {
    char buf[4096] = "";
    if (s_svc.display_timing_json) s_svc.display_timing_json(buf, sizeof buf);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, buf[0] ? "," : "", buf);
}

void handle_dynres(int id, const char*) {
    char buf[2048] = "";
    if (s_svc.dynres_status_json) s_svc.dynres_status_json(buf, sizeof buf);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, buf[0] ? "," : "", buf);
}

void handle_data_shards(int id, const char* line) {
    // The switch is set before the figures are read, so the reply is taken after the change.
    // Without "enable" the command only reports.
    if (const int v = switch_arg(line, "enable"); v >= 0) ds_set_enabled(v);
    char stats[1024] = "";
    ds_stats_json(stats, sizeof stats);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, stats[0] ? "," : "", stats);
}

namespace {

// Both lockstep commands: the record-only switch and the window, then the report.
void lockstep_reply(int id, const char* line, bool func) {
    // -1 stands for "leave as it is". The window changes only when both ends are given and not
    // negative: lo 100 without hi sets nothing.
    const int lo = json_get_int(line, "lo", -1), hi = json_get_int(line, "hi", -1), rec = json_get_int(line, "record_only", -1);
    // `func` picks one of two functions with the same signature, here and below. Every value from
    // 0 up is passed on, unlike with switch_arg, which lets only 0 and 1 through.
    if (rec >= 0) (func ? ls_func_set_record_only : ls_set_record_only)(rec);
    if (lo >= 0 && hi >= 0) (func ? ls_func_set_window : ls_set_window)(lo, hi);
    std::unique_ptr<char[]> buf(new char[func ? 8192 : 4096]);
    // new char[] leaves the bytes undefined, so the first one is cleared to make an unwritten
    // report read as empty.
    buf[0] = 0;
    (func ? ls_get_func_json : ls_get_diverge_json)(buf.get(), func ? 8192 : 4096);
    // The report is a whole JSON value under its own key, not a list of members, so an empty one
    // has to become null for the reply to stay valid JSON.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%s}", id, func ? "lockstep_func" : "lockstep", buf[0] ? buf.get() : "null");
}

}  // namespace

void handle_lockstep(int id, const char* line) { lockstep_reply(id, line, false); }
void handle_lockstep_func(int id, const char* line) { lockstep_reply(id, line, true); }

void handle_history(int id, const char*) {
    const uint64_t count = debug_recorders().history_count;
    // Frames count from 0 and the ring keeps the last kFrameHistory. With 10 more than that
    // recorded, oldest is 10 and newest is count - 1. The comparison comes before the subtraction
    // because the unsigned difference would wrap. An empty history also gives 0 and 0, so a client
    // has to look at count.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%llu,\"oldest\":%llu,\"newest\":%llu}", id,
                          (unsigned long long)count, (unsigned long long)(count < kFrameHistory ? 0 : count - kFrameHistory),
                          (unsigned long long)(count ? count - 1 : 0));
}

void handle_first_failure(int id, const char*) {
    const uint64_t count = debug_recorders().history_count;
    // Goes from the oldest kept frame upwards, so the first hit is the earliest failure still
    // held; one that has left the ring is not found.
    for (uint64_t f = count < kFrameHistory ? 0 : count - kFrameHistory; f < count; ++f) {
        const FrameHistoryRecord* r = debug_frame_history_get(f);
        // Only a verify of exactly 0 is a failure. Frames without a record and records with any
        // other value are passed over.
        if (r && r->verify == 0) {
            debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"diff_count\":%d}", id, r->frame, r->diff_count);
            return;
        }
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}", id);
}

void handle_set_snapshot(int id, const char* line) {
    // As an unsigned number the default -1 becomes 4,294,967,295, so the one test below refuses a
    // missing, a negative and a too large slot.
    const unsigned slot = unsigned(json_get_int(line, "slot", -1));
    if (slot > 3) return debug_server_send_error(id, "invalid slot (0-3)");
    uint32_t addr = 0;
    if (!debug_arg_hex(line, "addr", &addr)) return debug_server_send_error(id, "missing addr");
    debug_rec_set_snapshot(slot, addr);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, int(slot), addr);
}

void handle_get_snapshots(int id, const char*) {
    // The four slots are spelled out in one format, so another slot would need new text and
    // arguments here and a new limit in handle_set_snapshot.
    const auto& r = debug_recorders();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"snapshots\":[{\"slot\":0,\"addr\":\"0x%08X\",\"active\":%d},"
                          "{\"slot\":1,\"addr\":\"0x%08X\",\"active\":%d},{\"slot\":2,\"addr\":\"0x%08X\",\"active\":%d},"
                          "{\"slot\":3,\"addr\":\"0x%08X\",\"active\":%d}]}",
                          id, r.snapshot_addrs[0], r.snapshot_active[0], r.snapshot_addrs[1], r.snapshot_active[1],
                          r.snapshot_addrs[2], r.snapshot_active[2], r.snapshot_addrs[3], r.snapshot_active[3]);
}

void handle_record_frame(int id, const char* line) {
    const int frame = json_get_int(line, "frame", -1);
    debug_rec_record_frame(frame);
    // The armed frame is read back from the recorder instead of echoing the argument, so the
    // client sees what was really set.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed_frame\":%lld,\"cur_frame\":%llu}", id,
                          (long long)debug_recorders().rec_frame, (unsigned long long)psx_video_timing_frame_count());
}

namespace {

// Both dumps: one piece built in a buffer sized for `count` entries of at most `per` bytes.
void record_dump(int id, const char* line, bool reads_only) {
    // Numbers out of range are pulled in, not refused: offset -5 becomes 0, count 0 becomes 1 and
    // count 9000 becomes 4000.
    int offset = json_get_int(line, "offset", 0);
    if (offset < 0) offset = 0;
    int count = json_get_int(line, "count", 1500);
    count = count < 1 ? 1 : count > 4000 ? 4000 : count;
    const int kind = reads_only ? 3 : json_get_int(line, "kind", -1);
    // The longest entry is 75 characters for reads and 135 otherwise, and the 512 cover head and
    // tail. This must hold: snprintf returns the length it wanted, so a text that did not fit
    // would push n past cap and make cap - n wrap. A new field in an entry may need a larger size
    // here.
    const size_t cap = size_t(count) * (reads_only ? 112 : 160) + 512;
    // The nothrow form gives null, so a lack of memory becomes an error reply and not an
    // exception.
    std::unique_ptr<char[]> buf(new (std::nothrow) char[cap]);
    if (!buf) return debug_server_send_error(id, "oom");
    const DebugRecorderState& r = debug_recorders();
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
    // The two dumps page differently. The full dump takes offset as an index into the records,
    // before the kind filter. The reads dump starts at 0 and lets offset count matching reads:
    // with reads at 2, 5 and 9, offset 1 and count 1 list the one at 5.
    for (uint32_t i = reads_only ? 0 : uint32_t(offset); recs && i < r.rec_count && listed < count; ++i) {
        const RecordedAccess& a = recs[i];
        if (kind >= 0 && a.kind != kind) continue;
        if (reads_only && skipped < offset) {
            ++skipped;
            continue;
        }
        // Follows the number listed, not i, because filtered and skipped records leave gaps in i.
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
    std::snprintf(buf.get() + n, cap - n, "]}\n");
    debug_server_send_line(buf.get());
}

}  // namespace

void handle_record_frame_dump(int id, const char* line) { record_dump(id, line, false); }
void handle_record_reads_dump(int id, const char* line) { record_dump(id, line, true); }

void handle_idle_skip(int id, const char* line) {
    const int on = switch_arg(line, "enable");
    if (on >= 0) psx_idle_skip_set_switch(on);
    const IdleSkipCounts& c = psx_idle_skip_counts();
    // "enabled" repeats the value just set; without one it is the current switch folded to 0 or 1,
    // where only a value above 0 counts as on.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"skips\":%llu,\"cycles_skipped\":%llu,"
                          "\"last_pc\":\"0x%08X\",\"last_quantum\":%u}",
                          id, on >= 0 ? on : psx_idle_skip_switch() > 0 ? 1 : 0,
                          (unsigned long long)c.g_idle_skip_count, (unsigned long long)c.g_idle_skip_cycles,
                          c.g_idle_skip_last_pc, c.g_idle_skip_last_quantum);
}

void handle_vsync_query_hle(int id, const char* line) {
    // The three switches are independent, and one that is absent stays as it was. All are set
    // before the statistics are read.
    if (const int v = switch_arg(line, "enable"); v >= 0) psx_vsync_query_hle_set_enabled(v);
    if (const int v = switch_arg(line, "horizon"); v >= 0) psx_vsync_query_hle_set_horizon_enabled(v);
    if (const int v = switch_arg(line, "extra"); v >= 0) psx_vsync_query_hle_set_extra_horizon_enabled(v);
    char stats[512] = "";
    psx_vsync_query_hle_stats_json(stats, sizeof stats);
    // The comma is fixed here, so the statistics must hold at least one member for the reply to be
    // valid JSON.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, stats);
}

void handle_warm_cd_route(int id, const char* line) {
    if (const int v = switch_arg(line, "enable"); v >= 0) cdrom_warm_route_set_enabled(v);
    char stats[512] = "";
    cdrom_warm_route_stats_json(stats, sizeof stats);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}\n", id, stats);
}

// This and the next three handlers change nothing in the emulation; they answer with an error that
// names the reason or the command to use instead.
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

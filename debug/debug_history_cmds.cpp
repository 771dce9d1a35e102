// Frame history, fingerprint and dispatch-tail commands of the debug server: one recorded frame
// in full, a short range of frames, the per-frame fingerprints used to find where two runs part,
// and the last guest dispatches. Emulation thread, inside a command; the rings are the frame
// recorder's and the function trace's, only read here. Every reply goes out as one piece.
#include <string>

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "diag/debug_recorders.h"
#include "diag/function_trace.h"

namespace {

using ull = unsigned long long;
// Used both as the cap on a request and as the modulus that turns a sequence number into a slot,
// so it has to agree with the size of the ring the function trace writes.
constexpr uint64_t kDispTail = 128;
constexpr int kMaxRange = 200;

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Null with the record of `frame`, else the refusal; separates a frame outside the kept window
// from a slot that holds another frame.
const char* history_record(int frame, const FrameHistoryRecord** out) {
    // Callers pass -1 when the argument is absent, so this covers both a missing and a negative
    // frame. It also makes the conversion to unsigned above the only use of a negative value.
    if (frame < 0) return "missing frame";
    const FrameHistoryRecord* h = debug_frame_history();
    const uint64_t count = debug_recorders().history_count, f = uint64_t(frame);
    // Accepts the last kFrameHistory frames below count. When count is kFrameHistory + 10, frames
    // 0 to 9 are refused and 10 is the first accepted. Testing count first keeps the unsigned
    // subtraction from wrapping while the history is still filling.
    if (!h || f >= count || (count > kFrameHistory && f < count - kFrameHistory)) return "frame not in buffer";
    const FrameHistoryRecord& r = h[f % kFrameHistory];
    if (r.frame != uint32_t(frame)) return "frame record mismatch";
    *out = &r;
    // The output pointer is set on this path alone, so callers may use it only after a null
    // result.
    return nullptr;
}

void handle_get_frame(int id, const char* line) {
    const FrameHistoryRecord* h = nullptr;
    if (const char* err = history_record(json_get_int(line, "frame", -1), &h)) return debug_server_send_error(id, err);
    char func[80];
    // The name is placed inside a quoted JSON string, so it is escaped first, into a buffer whose
    // size is passed along.
    json_escape_string(func, sizeof func, h->last_func);
    std::string out;
    out.reserve(8192);
    debug_text_add(out,
                   "{\"id\":%d,\"ok\":true,\"frame\":%u,\"verify_pass\":%d,\"diff_count\":%d,\"cop0_sr\":\"0x%08X\","
                   "\"cop0_cause\":\"0x%08X\",\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
                   "\"display\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"disabled\":%u},\"pad_buttons\":\"0x%04X\","
                   "\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_dispatches\":%llu,"
                   "\"last_func\":\"%s\",\"gpr\":[",
                   id, h->frame, h->verify, h->diff_count, h->sr, h->cause, h->epc, h->i_stat, h->i_mask, h->disp_x, h->disp_y,
                   h->disp_w, h->disp_h, h->disp_off, h->pad_word, h->sio_stat, h->sio_ctrl, h->dispatch_count,
                   (ull)h->dispatch_count, func);
    for (int i = 0; i < 32; ++i) debug_text_add(out, "%s\"0x%08X\"", i ? "," : "", h->gpr[i]);
    out += "]}";
    debug_server_send_line(out.c_str());
}

// frame_range (timeseries 0) and frame_timeseries (1) share the range checks and the walk.
void frame_list(int id, const char* line, int timeseries) {
    const int start = json_get_int(line, "start", -1), end = json_get_int(line, "end", -1);
    if (start < 0 || end < 0) return debug_server_send_error(id, "missing start/end");
    // Both ends are included, so a difference of 199 is the full 200 frames: 100 to 299 passes and
    // 100 to 300 is refused. An end before the start also passes and gives an empty list.
    if (end - start >= kMaxRange) return debug_server_send_error(id, "max 200 frames per request");
    std::string out;
    // Room for the largest range at once: 200 * 320 + 256 = 64256 for the time series and 200 *
    // 256 + 256 = 51456 for the list.
    out.reserve(timeseries ? 64256 : 51456);
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"%s\":[", id, timeseries ? "ts" : "frames");
    for (int f = start; f <= end; ++f) {
        const FrameHistoryRecord* h = nullptr;
        // The reason for a refusal is dropped here; a frame that cannot be read still takes its
        // place in the list, so entry i always stands for frame start + i.
        const bool held = history_record(f, &h) == nullptr;
        if (f > start) out += ",";
        // The time series marks a gap with null, the list with an object that names the frame. The
        // cast to void gives both arms of the conditional the same type.
        if (!held)
            timeseries ? (void)(out += "null") : debug_text_add(out, "{\"frame\":%d,\"available\":false}", f);
        else if (timeseries)
            debug_text_add(out, "{\"f\":%u,\"v\":%d,\"sr\":\"0x%08X\",\"ist\":\"0x%08X\",\"imk\":\"0x%08X\",\"pad\":\"0x%04X\",\"dc\":%u}",
                           h->frame, h->verify, h->sr, h->i_stat, h->i_mask, h->pad_word, h->dispatch_count);
        else
            debug_text_add(out, "{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"pad\":\"0x%04X\"}", h->frame,
                           h->verify, h->sr, h->i_stat, h->pad_word);
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_frame_range(int id, const char* line) { frame_list(id, line, 0); }
void handle_frame_timeseries(int id, const char* line) { frame_list(id, line, 1); }

void handle_frame_fingerprint(int id, const char* line) {
    // Arming is a request of its own: it replies and returns before any entries are read.
    if (json_get_int(line, "reset_on_load", 0)) {
        debug_rec_arm_footprint_reset_on_load();
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1}\n", id);
        return;
    }
    const int count = clamp(json_get_int(line, "count", 1024), 1, int(kFpRing));
    // A negative bound leaves that side open; given bounds are inclusive.
    const int lo = json_get_int(line, "frame_lo", -1), hi = json_get_int(line, "frame_hi", -1);
    const FingerprintEntry* ring = debug_fingerprint_ring();
    // A null ring forces total to 0, so the loop below never runs and never touches the pointer.
    const uint64_t total = ring ? debug_recorders().fp_total : 0, available = total < kFpRing ? total : kFpRing;
    // Until the ring has overflowed, the oldest entry is in slot 0. After that the walk starts at
    // fp_head, which must be the slot of the oldest entry for the output to run from old to new.
    const uint64_t first = total > kFpRing ? debug_recorders().fp_head : 0;
    std::string out;
    out.reserve(size_t(count) * 320 + 512);
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (ull)total, (ull)available);
    int written = 0;
    // The count limits entries written, not entries examined, and the oldest matches win. With
    // frames 8 to 12 held, frame_lo 10 and count 2 return 10 and 11.
    for (uint64_t i = 0; i < available && written < count; ++i) {
        const FingerprintEntry& e = ring[(first + i) % kFpRing];
        // The sign is tested before the cast because -1 as uint32_t is 4294967295, and an absent
        // lower bound would then reject nearly everything.
        if ((lo >= 0 && e.frame < uint32_t(lo)) || (hi >= 0 && e.frame > uint32_t(hi))) continue;
        debug_text_add(out,
                       "%s{\"frame\":%u,\"wr\":\"0x%016llx\",\"pc\":\"0x%016llx\",\"wc\":%llu,\"ws\":\"0x%016llx\","
                       "\"mmio\":\"0x%016llx\",\"mc\":%llu,\"sp\":\"0x%016llx\",\"sc\":%llu,\"qc\":%llu,\"cyc\":%llu}",
                       written ? "," : "", e.frame, (ull)e.fp[0], (ull)e.fp[1], (ull)e.fp[2], (ull)e.fp[3], (ull)e.fp[4],
                       (ull)e.fp[5], (ull)e.fp[6], (ull)e.fp[7], (ull)e.fp[8], (ull)e.cycle);
        ++written;
    }
    out += "]}\n";
    debug_server_send_line(out.c_str());
}

void handle_disp_ring(int id, const char* line) {
    const uint64_t total = function_trace_disp_tail_seq(), held = total < kDispTail ? total : kDispTail;
    uint64_t n = uint64_t(clamp(json_get_int(line, "count", 64), 1, int(kDispTail)));
    // Keeps total - n from wrapping below zero: with 10 dispatches recorded and a count of 64, n
    // becomes 10 and the walk starts at 0.
    if (n > held) n = held;
    const DispTailEntry* tail = fntrace_disp_tail();
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (ull)total);
    // Walks from older to newer by sequence number. For a total of 300 and the default count it
    // covers 236 to 299, beginning in slot 236 % 128 = 108.
    for (uint64_t s = total - n; s < total; ++s) {
        const DispTailEntry& e = tail[s % kDispTail];
        debug_text_add(out, "%s{\"seq\":%llu,\"cycle\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\"}",
                       s > total - n ? "," : "", (ull)s, (ull)e.cycle, e.target, e.ra, e.sp);
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

}  // namespace

// The command name is the handler's name without its prefix, so CMD(disp_ring) needs a function
// called handle_disp_ring.
#define CMD(name) {#name, handle_##name}
// Readers of the table stop at the null pair, which must stay last.
const DebugCommand debug_history_commands[] = {
    CMD(get_frame), CMD(frame_range), CMD(frame_timeseries), CMD(frame_fingerprint), CMD(disp_ring),
    {nullptr, nullptr},
};
#undef CMD

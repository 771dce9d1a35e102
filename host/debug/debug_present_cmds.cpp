// Presentation commands of the debug server: the presenter's and the OpenGL renderer's present
// rings, the VRAM coherency ring, the ring of presented-frame thumbnails, the render thread and
// frame generation and temporal interpolation, per-frame GPU timings, the frame stage trace, Vulkan
// frame timings, batch-break sites, stereo-pair dumps, the renderer switches used when measuring,
// and the comparison of the two VRAM copies.
// Emulation thread, inside a command; the renderer's getters take the render thread themselves.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "diag/frame_trace.h"
#include "debug/png_writer.h"
#include "diag/present_image_ring.h"
#include "host/debug/debug_host_commands.h"
#include "host/video/present_sdl.h"
#include "platform/host_time.h"
#include "render_gl/gl_frame_generation.h"
#include "render_gl/gl_interp.h"
#include "render_gl/gl_present.h"
#include "render_gl/gl_present_xr.h"
#include "render_gl/gl_thread.h"
#include "render_gl/gpu_gl_renderer.h"
#include "render_vk/gpu_vk_renderer.h"

namespace {

using ull = unsigned long long;
namespace fs = std::filesystem;

// Brings a client's number into lo..hi before it sizes a buffer: for the range 1..4096, 0 gives 1
// and 9000 gives 4096.
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The position in the list is the presenter's kind number, so the order is fixed. A number beyond
// the list reads "?" instead of indexing past it.
const char* present_path_name(unsigned p) {
    static const char* const kNames[] = {"blank", "native43", "wide", "canonical"};
    return p < 4 ? kNames[p] : "?";
}
// Indexed by the GL renderer's path number, a different numbering from the presenter's kinds
// above: 1 is "wide" here and "native43" there.
const char* gl_path_name(unsigned p) {
    static const char* const kNames[] = {"vram", "wide", "cpu", "blank", "interp", "stereo"};
    return p < 6 ? kNames[p] : "?";
}
// Kind 0 has no name and reads "?", the same as a number past the end. The bound of 12 has to
// change along with the list.
const char* coh_kind_name(unsigned k) {
    static const char* const kNames[] = {"?", "flush", "fill", "copy_src", "copy", "draw", "pack",
                                         "ensure", "present", "upload", "peek", "diff"};
    return k < 12 ? kNames[k] : "?";
}

// A reply text of `size` bytes, or null after the "alloc failed" reply.
std::unique_ptr<char[]> reply_buffer(int id, size_t size) {
    // The nothrow form gives null when memory runs out, so the client gets an error reply instead
    // of an exception leaving the command. The caller has only to return, since the reply has been
    // sent.
    std::unique_ptr<char[]> buf(new (std::nothrow) char[size]);
    if (!buf) debug_server_send_error(id, "alloc failed");
    return buf;
}

// Lists the entries of sequences max(0, total - n) .. total - 1 after `head` in a reply text of
// `size` bytes, stopping once the text reaches `stop`. `entry(seq, sep, out, room)` writes one
// entry with its separator and returns its length, 0 for an entry not held or filtered out; an
// entry that would not fit ends the list where it was.
template <class Entry>
void send_ring(int id, const char* head, size_t size, size_t stop, uint64_t total, int n, Entry entry) {
    auto buf = reply_buffer(id, size);
    if (!buf) return;
    // snprintf returns the length it wanted, not what it wrote, so a head that was cut short is
    // counted as size - 1 and the position stays inside the buffer.
    size_t at = std::min(size_t(std::snprintf(buf.get(), size, "%s", head)), size - 1);
    // Stays empty until an entry has been written, so entries skipped at the front leave no stray
    // comma.
    const char* sep = "";
    // Runs from oldest to newest. With a total of 1000 and n of 300 it covers 700 to 999; with a
    // total of 50 it starts at 0, because the unsigned subtraction would wrap. Callers keep `stop`
    // at least 128 below `size`, which keeps `room` from wrapping too.
    for (uint64_t s = total > uint64_t(n) ? total - uint64_t(n) : 0; s < total && at < stop; ++s) {
        const size_t room = size - at - 3;  // the closing "]}" and its NUL always fit
        const int len = entry(s, sep, buf.get() + at, room);
        // Skips an entry not held or filtered out, and also a negative length, which is how
        // snprintf reports a failure.
        if (len <= 0) continue;
        // A length of `room` or more means the entry was cut off. As the position has not moved,
        // the closing brackets below overwrite the partial text and the JSON stays whole.
        if (size_t(len) >= room) break;
        at += size_t(len);
        sep = ",";
    }
    std::snprintf(buf.get() + at, size - at, "]}");
    debug_server_send_line(buf.get());
}

// Lists the presenter's own record of recent frames. The total is read once, and both the head and
// the range of sequences come from that one value.
void handle_present_ring(int id, const char* line) {
    const int n = clamp(json_get_int(line, "n", 300), 1, 4096);
    const uint64_t total = present_ring_total();
    char head[96];
    std::snprintf(head, sizeof head, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, (ull)total);
    send_ring(id, head, size_t(n) * 128 + 96, size_t(n) * 128 - 32, total, n,
              [](uint64_t s, const char* sep, char* out, size_t room) {
                  PresentRingEntry r{};
                  if (!present_ring_get(s, &r)) return 0;
                  // Entries are bare arrays that clients read by position, so a new value belongs
                  // at the end. The eighth is 1 just for kind 1, the one named "native43".
                  return std::snprintf(out, room, "%s[%llu,%u,\"%s\",%u,%u,%u,%u,%u,%u,%d,%u,%u,%u,%u]", sep, (ull)r.seq,
                                       r.frame, present_path_name(r.kind), r.presented_width, r.display_width,
                                       r.display_height, r.game_mode, r.kind == 1, r.fallback, r.frames_since_tag,
                                       r.native_wide_offset, r.vertex_count, r.overhead_count, r.backdrop_recent);
              });
}

// Same scheme as present_ring, but from the GL renderer's ring. The head also carries the host's
// monotonic time in milliseconds at the moment of the reply.
void handle_gl_present_ring(int id, const char* line) {
    const int n = clamp(json_get_int(line, "n", 300), 1, 4096);
    const uint64_t total = gl_renderer_pres_total();
    char head[128];
    std::snprintf(head, sizeof head, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"now_ms\":%llu,\"events\":[", id,
                  (ull)total, (ull)psx_host_mono_ms());
    send_ring(id, head, size_t(n) * 112 + 96, size_t(n) * 112 - 64, total, n,
              [](uint64_t s, const char* sep, char* out, size_t room) {
                  GlPresRecord r{};
                  if (!gl_renderer_pres_get(s, &r)) return 0;
                  // The inner arrays are the source rectangle, the destination rectangle and the
                  // window colour. After the GL error comes the source colour, with its sampled
                  // mark as fourth value.
                  return std::snprintf(out, room, "%s[%llu,%u,\"%s\",%u,[%u,%u,%u,%u],[%u,%u,%u,%u],[%u,%u,%u],%u,[%u,%u,%u,%u]]",
                                       sep, (ull)s, r.frame, gl_path_name(r.path), r.ticks_ms, r.src_x, r.src_y, r.src_w,
                                       r.src_h, r.dst_x, r.dst_y, r.dst_w, r.dst_h, r.win_rgb[0], r.win_rgb[1], r.win_rgb[2],
                                       r.gl_error, r.src_rgb[0], r.src_rgb[1], r.src_rgb[2], r.src_sampled);
              });
}

// Lists coherency events with the rectangle each one covers. `n` counts the sequences looked at,
// not the matches: with frame_min set, the filter works inside the last n events and the list may
// be shorter.
void handle_gl_coh_ring(int id, const char* line) {
    const int n = clamp(json_get_int(line, "n", 200), 1, 8192);
    const int frame_min = json_get_int(line, "frame_min", -1);
    const uint64_t total = gl_renderer_coh_total();
    char head[96];
    std::snprintf(head, sizeof head, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, (ull)total);
    send_ring(id, head, size_t(n + 1) * 64, size_t(n + 1) * 64 - 128, total, n,
              [frame_min](uint64_t s, const char* sep, char* out, size_t room) {
                  GlCohEvent e{};
                  // The sign is tested before the cast: a frame_min of -1 means no filter, but as
                  // uint32_t it would be 4294967295 and drop nearly every event.
                  if (!gl_renderer_coh_get(s, &e) || (frame_min >= 0 && e.frame < uint32_t(frame_min))) return 0;
                  return std::snprintf(out, room, "%s[%llu,%u,\"%s\",%d,%d,%d,%d]", sep, (ull)s, e.frame,
                                       coh_kind_name(e.kind), e.x0, e.y0, e.x1, e.y1);
              });
}

// Reports the frame range and the sequence range of the held pictures, the two numbers by which
// present_image_ring_get can ask for one.
void handle_present_image_ring_stats(int id, const char*) {
    // The image ring is not reached through a renderer getter, so the render thread has to be
    // synchronised here before the ring is read.
    gl_renderer_render_thread_sync("present_image_ring");
    uint32_t lo = 0, hi = 0, slo = 0, shi = 0;
    int count = 0;
    present_image_ring_span(&lo, &hi, &count);
    present_image_ring_sequence_span(&slo, &shi);
    // The capacity and height are fixed text in this reply, not asked of the ring, so they must be
    // changed by hand if the ring's own figures change.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"oldest\":%u,\"newest\":%u,\"count\":%d,\"oldest_sequence\":%u,"
                          "\"newest_sequence\":%u,\"frozen\":%d,\"capacity\":600,\"height\":120}",
                          id, lo, hi, count, slo, shi, present_image_ring_frozen());
}

// Writes one held picture as a PNG, chosen by frame or by sequence. When a request gives both, the
// sequence decides.
void handle_present_image_ring_get(int id, const char* line) {
    gl_renderer_render_thread_sync("present_image_ring");
    const int frame = json_get_int(line, "frame", -1), sequence = json_get_int(line, "sequence", -1);
    char path[512];
    if (!json_get_str(line, "path", path, sizeof path) || (frame < 0 && sequence < 0))
        return debug_server_send_error(id, "need frame or sequence and path");
    uint8_t* rgb = nullptr;
    int w = 0, h = 0;
    // Holds the frame asked for. A lookup by sequence overwrites it with the frame found, so the
    // reply can name the frame in either case.
    uint32_t got_frame = uint32_t(frame < 0 ? 0 : frame);
    const int held = sequence < 0 ? present_image_ring_get_rgb(got_frame, &rgb, &w, &h)
                                  : present_image_ring_get_sequence_rgb(uint32_t(sequence), &rgb, &w, &h, &got_frame);
    // The picture is a heap copy that this handler must release with free, not delete. Owning it
    // here covers each return below, and a null pointer is simply not freed.
    std::unique_ptr<uint8_t, decltype(&std::free)> copy(rgb, &std::free);
    if (!held || !rgb) return debug_server_send_error(id, "image not in presented-image ring");
    // The file lands inside the server's output folder; a name leading out of it is refused.
    const char* why = nullptr;
    FILE* f = debug_open_output(line, "present.png", path, sizeof path, &why);
    const int ok = f && png_write_channels(f, rgb, w, h);
    // The file is closed even when the PNG writer failed, because the close stands first in the
    // test. Its result counts as well, since buffered bytes may reach the disk only then and a
    // full disk can show up here.
    if ((f && std::fclose(f) != 0) || !ok) return debug_server_send_error(id, "png write failed");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"sequence\":%d,\"width\":%d,\"height\":%d}", id, got_frame,
                          sequence < 0 ? -1 : sequence, w, h);
}

// The writer supplies members without outer braces, and `empty` stands in when it has nothing, as
// a bare comma before the brace would not be valid JSON. For frame_gen with id 7 the fallback
// reply is {"id":7,"ok":true,"enabled":0}.
void send_fragment_or(int id, int (*writer)(char*, int), const char* empty) {
    char frag[4096] = "";
    const int n = writer(frag, sizeof frag);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, n <= 0 || !frag[0] ? empty : frag);
}

void handle_render_thread(int id, const char*) { send_fragment_or(id, gl_renderer_render_thread_json, "\"active\":0"); }
void handle_frame_gen(int id, const char*) { send_fragment_or(id, gl_renderer_frame_gen_json, "\"enabled\":0"); }

// The trace's exports take 0 as "every record held", so a max of 0 exports them all.
void handle_frame_trace(int id, const char* line) {
    // A negative max is treated as 0 and so also exports everything; cast to size_t as it stands,
    // it would become a huge count.
    int max = json_get_int(line, "max", 240);
    if (max < 0) max = 0;
    char format[16] = "json";
    json_get_str(line, "format", format, sizeof format);
    // Only the exact word "chrome" picks the other exporter. An unknown format gets the plain JSON
    // export, though the reply repeats the word the client sent.
    const bool chrome = std::strcmp(format, "chrome") == 0;
    auto exporter = chrome ? psx_frame_trace_to_chrome_json : psx_frame_trace_to_json;
    // The first call has no buffer and only measures; the second writes the text, with one byte
    // more for the NUL. Both must get the same max, or the measured length would not fit the text.
    const long need = exporter(nullptr, 0, size_t(max));
    if (need <= 0) return debug_server_send_error(id, "frame trace export failed");
    std::unique_ptr<char[]> text(new (std::nothrow) char[size_t(need) + 1]);
    if (!text) return debug_server_send_error(id, "out of memory");
    exporter(text.get(), need + 1, size_t(max));
    char esc[40];
    // The format word comes from the client, so it is escaped before it goes into the reply. The
    // trace itself is already JSON and goes in without quotes.
    json_escape_string(esc, sizeof esc, format);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"capacity\":%u,\"count\":%llu,\"dropped\":%llu,"
                          "\"missing\":%llu,\"format\":\"%s\",\"max\":%d,\"trace\":%s}",
                          id, psx_frame_trace_enabled(), psx_frame_trace_capacity(), (ull)psx_frame_trace_committed(),
                          (ull)psx_frame_trace_dropped(), (ull)psx_frame_trace_missing(), esc, max, text.get());
}

void handle_vk_perf(int id, const char* line) {
    static char s_text[49152];  // process-wide, as the renderer's records are
    // The buffer outlives the call, so the last reply's text is cleared first. A call that yields
    // nothing then replies null instead of old timings.
    s_text[0] = 0;
    const int n = vk_perf_json(s_text, sizeof s_text, json_get_int(line, "count", 60));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"vk_perf\":%s}", id, n > 0 && s_text[0] ? s_text : "null");
}

// Lists the places where batches were broken, with their counts: kind 0 under "tex" and kind 1
// under "flat", up to 128 sites for each.
void handle_batch_sites(int id, const char*) {
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true", id);
    for (int kind = 0; kind < 2; ++kind) {
        uint32_t sites[128];
        uint64_t counts[128];
        const int n = gl_renderer_batch_sites(kind, sites, counts, 128);
        std::string list;
        // The length is tested before an entry is added, so a long list ends after a whole entry
        // and may pass 8127 characters by that one entry.
        for (int i = 0; i < n && list.size() <= 8127; ++i)
            debug_text_add(list, "%s[%u,%llu]", i ? "," : "", sites[i], (ull)counts[i]);
        debug_text_add(out, ",\"%s\":[%s]", kind == 0 ? "tex" : "flat", list.c_str());
    }
    out += "}";
    debug_server_send_line(out.c_str());
}

// The pairs are written as files inside a folder of that name in the server's output folder.
void handle_stereo_dump(int id, const char* line) {
    // Arms the renderer to dump `count` pairs, 1 if not given; the reply confirms the arming, not
    // that files have been written.
    char path[400];
    if (!json_get_str(line, "path", path, sizeof path)) return debug_server_send_error(id, "missing path");
    const int count = json_get_int(line, "count", 1);
    if (count < 1 || count > 100) return debug_server_send_error(id, "count must be 1..100");
    std::string dir;
    // The folder has to be made first, since that call fills in the path the renderer is armed
    // with. Either failure gives the same reply, and a folder already made stays if the renderer
    // then refuses.
    if (!debug_output_subfolder(path, &dir) || !gl_renderer_stereo_dump_arm(dir.c_str(), count))
        return debug_server_send_error(id, "stereo dump folder refused (a name inside the output folder)");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d}", id, count);
}

// The measuring switches: a value of 0 or more is set, then the renderer's value is replied.
void renderer_switch(int id, const char* line, const char* key, int (*set)(int), int (*get)(void)) {
    // The number is passed on unchanged, not reduced to 0 or 1, so a switch may have several
    // modes. The reply reads the renderer's own value back, which may differ from the one sent.
    if (const int v = json_get_int(line, key, -1); v >= 0) set(v);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%d}", id, key, get());
}
void handle_gl_texwin_batch(int id, const char* line) {
    renderer_switch(id, line, "on", gl_renderer_set_texture_window_batching, gl_renderer_get_texture_window_batching);
}
void handle_gl_wide_fast(int id, const char* line) {
    renderer_switch(id, line, "on", gl_renderer_set_wide_fast, gl_renderer_get_wide_fast);
}
void handle_gl_ws_ablate(int id, const char* line) {
    renderer_switch(id, line, "mode", gl_renderer_set_ws_ablate, gl_renderer_get_ws_ablate);
}

// Read-only. Two renderer calls fill the figures: one for the output side, with its rates and
// swaps, and one for the source side, with the flip period, captures and duplicates.
void handle_gl_interp(int id, const char*) {
    int enabled = 0, suspended = 0, history = 0, flip = 0;
    double host_hz = 0, target_hz = 0;
    uint64_t swaps = 0, captures = 0, duplicates = 0;
    uint32_t period = 0;
    gl_renderer_interpolation_diag(&enabled, &suspended, &history, &host_hz, &target_hz, &swaps);
    gl_renderer_interpolation_source_diag(&flip, &period, &captures, &duplicates);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"suspended\":%d,\"history\":%d,\"host_hz\":%.3f,"
                          "\"target_hz\":%.3f,\"swaps\":%llu,\"source\":\"%s\",\"flip_period\":%u,\"captures\":%llu,"
                          "\"duplicates\":%llu}",
                          id, enabled, suspended, history, host_hz, target_hz, (ull)swaps, flip ? "flip" : "vblank", period,
                          (ull)captures, (ull)duplicates);
}

// Replies with GPU and CPU timings averaged over the sampled frames: all together, then the wide
// and the 4:3 frames apart, so that the cost of widescreen can be read off. Without samples it
// replies with an error instead of a table of zeros.
void handle_frame_perf(int id, const char*) {
    GlPerfAggregate all{}, wide{}, a43{};
    const int samples = gl_renderer_perf_aggregate(-1, &all);
    if (samples <= 0)
        return debug_server_send_error(id, "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)");
    // The first argument picks the frames: -1 takes all, 1 the wide ones, 0 the 4:3 ones. The
    // records start zeroed, and the divisions below are guarded for a group that has no frames.
    gl_renderer_perf_aggregate(1, &wide);
    gl_renderer_perf_aggregate(0, &a43);
    double tex_frac = 0;
    gl_renderer_perf_prim_split(&tex_frac);
    GpuBatchDiag batch{};
    gl_renderer_batch_diag(&batch);
    // Microseconds of scene time per primitive: 4 ms over 2000 primitives is 1000 * 4 / 2000 =
    // 2.0. Without primitives it gives 0, as a division by zero would print inf or nan, which JSON
    // does not allow.
    const auto per_prim = [](const GlPerfAggregate& a) { return a.prims_avg > 0 ? 1000.0 * a.scene_gpu_ms_avg / a.prims_avg : 0.0; };
    // The scene time left after the mirror passes: 5.0 ms with 1.5 ms of mirror leaves 3.5. It is
    // held at 0 when the mirror average is the larger of the two.
    const double canon = std::max(0.0, wide.scene_gpu_ms_avg - wide.mirror_gpu_ms_avg);
    // Microseconds for one mirror pass: 1.5 ms over 3 passes is 500.
    const double pass_us = wide.mirror_passes_avg > 0 ? wide.mirror_gpu_ms_avg * 1000.0 / wide.mirror_passes_avg : 0.0;
    std::string out;
    // The batch_diag array is left open here. Its first value is the total, the loop adds the
    // reasons, each with a leading comma, and the next piece closes it.
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"samples\":%d,\"wide_frames\":%.0f,\"frames_4_3\":%.0f,\"tex_frac\":%.3f,"
                   "\"ws_ablate\":%d,\"batch_diag\":[%llu",
                   id, samples, wide.n, a43.n, tex_frac, gl_renderer_get_ws_ablate(), (ull)batch.total);
    for (uint64_t r : batch.reason) debug_text_add(out, ",%llu", (ull)r);
    debug_text_add(out,
                   "],\"all\":{\"total_ms_avg\":%.3f,\"total_ms_max\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"present_wall_ms_avg\":%.3f,"
                   "\"scene_gpu_ms_avg\":%.3f,\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"present_gpu_ms_max\":%.3f,"
                   "\"prims_avg\":%.0f}",
                   all.total_ms_avg, all.total_ms_max, all.emu_cpu_ms_avg, all.present_wall_ms_avg, all.scene_gpu_ms_avg,
                   all.scene_gpu_ms_max, all.present_gpu_ms_avg, all.present_gpu_ms_max, all.prims_avg);
    debug_text_add(out,
                   ",\"wide_16_9\":{\"n\":%.0f,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
                   "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
                   "\"mirror_gpu_ms_avg\":%.3f,\"mirror_gpu_ms_max\":%.3f,\"canon_gpu_ms_avg\":%.3f,\"mirror_passes_avg\":%.1f,"
                   "\"mirror_pass_us\":%.3f,\"cpu_flush_ms_avg\":%.3f,\"cpu_wide_ms_avg\":%.3f,\"batches_avg\":%.1f,"
                   "\"wide_sets_avg\":%.1f,\"fbo_creates_avg\":%.2f}",
                   wide.n, wide.total_ms_avg, wide.emu_cpu_ms_avg, wide.scene_gpu_ms_avg, wide.scene_gpu_ms_max,
                   wide.present_gpu_ms_avg, wide.prims_avg, per_prim(wide), wide.mirror_gpu_ms_avg, wide.mirror_gpu_ms_max, canon,
                   wide.mirror_passes_avg, pass_us, wide.cpu_flush_ms_avg, wide.cpu_wide_ms_avg, wide.batches_avg,
                   wide.wide_sets_avg, wide.fbo_creates_avg);
    // Has no mirror or wide fields, unlike the group before it. Its last two braces close this
    // group and then the whole reply.
    debug_text_add(out,
                   ",\"a4_3\":{\"n\":%.0f,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
                   "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
                   "\"cpu_flush_ms_avg\":%.3f,\"batches_avg\":%.1f}}",
                   a43.n, a43.total_ms_avg, a43.emu_cpu_ms_avg, a43.scene_gpu_ms_avg, a43.scene_gpu_ms_max, a43.present_gpu_ms_avg,
                   a43.prims_avg, per_prim(a43), a43.cpu_flush_ms_avg, a43.batches_avg);
    debug_server_send_line(out.c_str());
}

// Formats five values as a JSON array. The longest text is five numbers of 11 characters, four
// commas, two brackets and the NUL, 62 bytes in all, so 96 is enough.
std::string five(const int32_t v[5]) {
    char b[96];
    std::snprintf(b, sizeof b, "[%d,%d,%d,%d,%d]", v[0], v[1], v[2], v[3], v[4]);
    return b;
}

// Reads a rectangle of VRAM words back from the renderer's framebuffer as hex. Width and height
// are clamped to 1..128, but x and y are passed on as sent, and the renderer refuses a rectangle
// that is out of range.
void handle_gl_fbo_peek(int id, const char* line) {
    const int x = json_get_int(line, "x", 0), y = json_get_int(line, "y", 0);
    const int w = clamp(json_get_int(line, "w", 8), 1, 128), h = clamp(json_get_int(line, "h", 1), 1, 128);
    std::unique_ptr<uint16_t[]> words(new (std::nothrow) uint16_t[size_t(w) * size_t(h)]);
    // Four digits a word and one NUL at the end: the largest rectangle, 128 by 128, takes 65537
    // bytes.
    std::unique_ptr<char[]> hex(new (std::nothrow) char[size_t(w) * size_t(h) * 4 + 1]);
    if (!words || !hex) return debug_server_send_error(id, "alloc failed");
    if (!gl_renderer_fbo_peek(x, y, w, h, words.get()))
        return debug_server_send_error(id, "GL pipeline inactive or rect out of range");
    // Each call writes four digits and a NUL, which the next word overwrites. The words 7FFF and
    // 001F become "7fff001f", and the last NUL ends the text.
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) std::snprintf(hex.get() + i * 4, 5, "%04x", words[i]);
    int32_t dirty = 0, pending[5] = {}, pack[5] = {};
    gl_renderer_diag(&dirty, pending, pack);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"gpu_dirty\":%d,\"pending\":%s,"
                          "\"pack\":%s,\"hex\":\"%s\"}",
                          id, x, y, w, h, dirty, five(pending).c_str(), five(pack).c_str(), hex.get());
}

// Compares the renderer's copy of VRAM with the CPU's and replies with the number of mismatches,
// the box around them and a few samples.
void handle_gl_vram_diff(int id, const char*) {
    uint32_t count = 0, vals[8] = {};
    int32_t box[4] = {}, xy[16] = {};
    // The result is one more than the number of samples, so that 0 can mean an inactive pipeline:
    // 1 stands for no samples and 4 for three.
    const int r = gl_renderer_vram_diff(&count, box, xy, vals);
    if (r <= 0) return debug_server_send_error(id, "GL pipeline inactive");
    std::string samples;
    // At most eight samples fit the arrays. Each value packs two pixels, the framebuffer's in the
    // low half and the CPU's in the high half: 0x1234ABCD prints as "0xABCD","0x1234".
    for (int i = 0; i < r - 1 && i < 8; ++i)
        debug_text_add(samples, "%s[%d,%d,\"0x%04X\",\"0x%04X\"]", i ? "," : "", xy[2 * i], xy[2 * i + 1],
                       vals[i] & 0xFFFFu, vals[i] >> 16);
    int32_t dirty = 0;
    // Only the dirty mark is wanted here, so null is passed for the two rectangles that
    // gl_fbo_peek also reports.
    gl_renderer_diag(&dirty, nullptr, nullptr);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mismatches\":%u,\"bbox\":[%d,%d,%d,%d],\"gpu_dirty\":%d,"
                          "\"samples_xy_fbo_cpu\":[%s]}",
                          id, count, box[0], box[1], box[2], box[3], dirty, samples.c_str());
}

}  // namespace

// Builds a row from one word, so a handler must be called handle_ followed by the command's name.
// It is undefined again after the table.
#define CMD(name) {#name, handle_##name}
// A handler can be reached by clients only through its row here. The null pair ends the table, so
// new rows go above it.
const DebugCommand debug_present_commands[] = {
    CMD(present_ring), CMD(gl_present_ring), CMD(gl_coh_ring), CMD(present_image_ring_stats),
    CMD(present_image_ring_get), CMD(render_thread), CMD(frame_gen), CMD(frame_trace), CMD(vk_perf),
    CMD(batch_sites), CMD(stereo_dump), CMD(gl_texwin_batch), CMD(gl_wide_fast), CMD(gl_ws_ablate), CMD(gl_interp),
    CMD(frame_perf), CMD(gl_fbo_peek), CMD(gl_vram_diff),
    {nullptr, nullptr},
};
#undef CMD

// GPU state and capture commands of the debug server: the display, drawing and widescreen state in
// one reply, GP0 opcode counts, raw VRAM words, the GPU timeline, the display ring of the last 64
// frames with their VRAM, the shaded-quad capture, the GP0 and GP1 traces, and the capture mark
// that holds the evidence rings at one frame. Emulation thread, inside a command (the display ring
// is also recorded there, by the frame recorder); what lives above the server is reached through
// debug_gpu.h.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/psx_video_timing.h"
#include "core/state_contents.h"
#include "core/trace_hooks.h"
#include "debug/debug_commands.h"
#include "debug/debug_gpu.h"
#include "debug/debug_json.h"
#include "debug/debug_picture.h"
#include "debug/debug_server.h"
#include "diag/event_ring.h"
#include "diag/present_image_ring.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_render.h"

namespace {

using ull = unsigned long long;
// The whole VRAM in halfwords: 1024 x 512 = 524288, or 1 MiB for each display ring slot.
constexpr size_t kVramWords = 1024u * 512u;
// How far back gpu_timeline searches, counted in events from the newest.
constexpr uint32_t kTimelineCap = 32768;

// One slot serves many frames: 6, 70 and 134 all land in slot 6. A reader must therefore check
// both valid and the stored frame. The geometry is kept with the slot because the display may have
// been set up differently by the time the pixels are read.
struct DisplaySlot {
    uint32_t frame;
    int valid;
    int peek_done;  // written by the render thread when a deferred peek fills the block
    GpuDisplayInfo info;
};

// frozen stops the display ring directly and is passed on to the GP0, present-image and timeline
// rings. The other members describe the latest mark and outlive a release, until the next mark or
// debug_display_ring_reset.
struct CaptureState {
    int frozen = 0;
    uint64_t mark_count = 0, mark_frame = 0;
    char wide_path[512] = "";
    int wide_ok = 0;
};

DebugGpuServices s_svc{};
DisplaySlot s_disp_ring[kDisplayRingSlots];
// Null until the first recorded frame. The store with release and the loads with acquire make sure
// that a thread which sees the pointer also sees the cleared block behind it.
std::atomic<uint16_t*> s_disp_ring_px{nullptr};
int s_disp_env = -1;  // PSX_DISPLAY_RING turns the ring off when it starts with "0"
CaptureState s_capture;
// 0 stands for no freeze frame.
uint32_t g_capture_freeze_frame = 0;

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
uint64_t frame_now() { return psx_video_timing_frame_count(); }
// Without the service this does nothing. Commands call it before they read slots, because the
// render thread may still be copying VRAM into one.
void render_sync(const char* reason) {
    if (s_svc.render_thread_sync) s_svc.render_thread_sync(reason);
}
// Null before the block exists. i must be below kDisplayRingSlots; slot 3 starts 3 x 524288 =
// 1572864 halfwords in.
uint16_t* slot_px(uint32_t i) {
    uint16_t* px = s_disp_ring_px.load(std::memory_order_acquire);
    return px ? px + size_t(i) * kVramWords : nullptr;
}

// The common answer of the three capture_mark operations. The two spans tell a client which frames
// it can still fetch; a span of [0,0] may also mean an empty ring.
void reply_capture(int id) {
    render_sync("display_ring");
    uint32_t dlo = 0, dhi = 0, glo = 0, ghi = 0;
    debug_display_ring_span(&dlo, &dhi);
    gpu_gp0_ring_frame_span(&glo, &ghi);
    char esc[1100];
    json_escape_string(esc, sizeof esc, s_capture.wide_path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frozen\":%d,\"mark_frame\":%llu,\"count\":%llu,\"wide_path\":\"%s\","
                          "\"wide_ok\":%d,\"display_ring\":[%u,%u],\"gp0_ring\":[%u,%u],\"frame\":%llu}",
                          id, s_capture.frozen, (ull)s_capture.mark_frame, (ull)s_capture.mark_count, esc, s_capture.wide_ok,
                          dlo, dhi, glo, ghi, (ull)frame_now());
}

// The callers check frozen first. A second run during a hold would move mark_frame and the
// picture's name to a later frame than the one the rings were stopped at.
void capture_take_mark() {
    const uint64_t frame = frame_now();
    ++s_capture.mark_count;
    s_capture.mark_frame = frame;
    std::snprintf(s_capture.wide_path, sizeof s_capture.wide_path, "capture_mark_%llu_wide.png", (ull)frame);
    DebugPictureServices pic{};
    debug_picture_get_services(&pic);
    // Done before the wide picture is read back.
    if (pic.gl_sync) pic.gl_sync();
    // Cleared first, so that a run without a wide picture does not show the success of an earlier
    // mark.
    s_capture.wide_ok = 0;
    if (gr_wide_supported()) {
        // The wide picture goes through the same confined writer as wide_shot, under the mark's name.
        char line[600], path[512];
        // The writer takes its path from a request line, so one is made up here: frame 1234 gives
        // {"path":"capture_mark_1234_wide.png"}. The name holds just letters, digits, underscores
        // and a dot and needs no escaping.
        std::snprintf(line, sizeof line, "{\"path\":\"%s\"}", s_capture.wide_path);
        int w = 0, h = 0;
        // The writer returns an error text, or null on success. A failure is only noted in
        // wide_ok; the rings are held all the same.
        s_capture.wide_ok = debug_write_wide_png(line, path, &w, &h) == nullptr;
    }
    s_capture.frozen = 1;
    gpu_gp0_ring_set_frozen(1);
    // Lets the render thread finish a display slot it is still filling, so the evidence is
    // complete before the last two rings are stopped.
    render_sync("capture_mark");
    present_image_ring_set_frozen(1);
    gpu_timeline_set_frozen(1);
}

// Checks shared by display_ring_get and display_ring_aux; null when the slot is there.
const char* display_slot(const char* line, int* frame, const GpuDisplayInfo** info, const uint16_t** vram, char* path,
                         size_t size) {
    // Must come before the checks and the pixel access: a slot is marked valid as soon as its copy
    // is started, not when it is finished. The pointers handed back lead into the ring itself and
    // hold good until the slot is recorded again, so they are for use within the same command.
    render_sync("display_ring");
    *frame = json_get_int(line, "frame", -1);
    // -1 is the default, so an absent frame and a negative one get the same error.
    if (*frame < 0) return "missing frame";
    if (!json_get_str(line, "path", path, size)) return "missing path";
    if (!debug_display_ring_started()) return "display ring not started";
    const DisplaySlot& s = s_disp_ring[uint32_t(*frame) % kDisplayRingSlots];
    // Frame 70 looks in slot 6. If that slot has moved on to 134, or the display was off at frame
    // 70, the request is refused instead of showing another frame.
    if (!s.valid || s.frame != uint32_t(*frame)) return "frame not in display ring";
    *info = &s.info;
    *vram = slot_px(uint32_t(*frame) % kDisplayRingSlots);
    return nullptr;
}

void handle_gpu_state(int id, const char*) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const uint32_t gpustat = gpu_read_gpustat();
    uint32_t x1 = 0, x2 = 0, y1 = 0, y2 = 0, hres1 = 0, hres2 = 0;
    gpu_get_crtc_debug(&x1, &x2, &y1, &y2, &hres1, &hres2);
    GpuDrawAreaRecord a{};
    gpu_get_draw_area(&a);
    uint64_t nop = 0, fill = 0, draw = 0, env = 0, copy = 0;
    gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
    int split = 0, left_age = 0, right_age = 0;
    // Without the service the three values stay 0.
    if (s_svc.vertical_split) s_svc.vertical_split(&split, &left_age, &right_age);
    // Stays empty without the service, which gives "ws":{} in the reply.
    char ws[4096] = "";
    if (s_svc.ws_json && s_svc.ws_json(ws, sizeof ws) >= sizeof ws) ws[0] = 0;  // a cut object would break the reply
    const uint64_t writes = gpu_get_gp0_count();
    const int limit = gpu_depth24_rgb_limit(d.display_x, d.width), crop = gpu_depth24_crop_to_picture();
    std::string out;
    debug_text_add(out,
                   "{\"id\":%d,\"ok\":true,\"display_x\":%d,\"display_y\":%d,\"width\":%d,\"height\":%d,\"screen_offset_y\":%d,"
                   "\"screen_height\":%d,\"screen_origin_y\":%d,\"d24_crop\":%d,\"d24_rgb_limit\":%d,\"depth\":%d,\"depth24\":%d,"
                   "\"disabled\":%d,\"h_display\":[%u,%u],\"v_display\":[%u,%u],\"hres1\":%u,\"hres2\":%u,\"gpustat\":\"0x%08X\",",
                   id, d.display_x, d.display_y, d.width, d.height, d.screen_offset_y, d.screen_height, d.screen_origin_y, crop,
                   limit, d.depth24 ? 24 : 15, d.depth24, d.disabled, x1, x2, y1, y2, hres1, hres2, gpustat);
    debug_text_add(out,
                   "\"gp0_writes\":%llu,\"gp0_nop\":%llu,\"gp0_fill\":%llu,\"gp0_draw\":%llu,\"gp0_env\":%llu,\"gp0_copy\":%llu,"
                   "\"draw_area\":[%d,%d,%d,%d],\"draw_offset\":[%d,%d],\"vertical_split\":{\"active\":%d,\"left_age\":%d,"
                   "\"right_age\":%d},\"ws\":{%s}}",
                   (ull)writes, (ull)nop, (ull)fill, (ull)draw, (ull)env, (ull)copy, a.left, a.top, a.right, a.bottom, a.offset_x,
                   a.offset_y, split, left_age, right_age, ws);
    debug_server_send_line(out.c_str());
}

void handle_gpu_opcodes(int id, const char*) {
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"opcodes\":{", id);
    // The index cannot decide about the comma, since opcodes with a count of 0 are skipped and the
    // first one written may be any of the 256.
    bool first = true;
    for (uint32_t op = 0; op < 256; ++op) {
        const uint32_t n = gpu_get_opcode_count(op);
        if (!n) continue;
        debug_text_add(out, "%s\"0x%02X\":%u", first ? "" : ",", op, n);
        first = false;
    }
    out += "}}";
    debug_server_send_line(out.c_str());
}

void handle_gpu_ring_stats(int id, const char*) {
    uint32_t lo = 0, hi = 0;
    gpu_gp0_ring_frame_span(&lo, &hi);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%u,\"max_words\":%u,\"oldest_frame\":%u,"
                          "\"newest_frame\":%u}",
                          id, (ull)gpu_gp0_ring_total(), gpu_gp0_ring_capacity(), gpu_gp0_ring_max_words(), lo, hi);
}

// The GP0 word ring is not built into this program: its dump finds no records for any frame.
void handle_gpu_frame_dump(int id, const char* line) {
    const int frame = json_get_int(line, "frame", -1);
    if (frame < 0) return debug_server_send_error(id, "missing frame");
    // Keeps the allocation below between one word and 256 KiB, whatever the client asks for.
    const int count = clamp(json_get_int(line, "count", 8192), 1, 65536);
    std::unique_ptr<uint32_t[]> records(new (std::nothrow) uint32_t[size_t(count)]);
    if (!records) return debug_server_send_error(id, "alloc failed");
    const uint32_t n = gpu_gp0_ring_dump_frame(records.get(), uint32_t(count));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"count\":%u,\"max_words\":%u,\"entries\":[]}", id, frame, n,
                          gpu_gp0_ring_max_words());
}

// Nothing in this program writes GP1 records, so a started server's trace is always empty.
void handle_gp1_dump(int id, const char* line) {
    if (!debug_server_running()) return debug_server_send_error(id, "gp1 trace not initialized");
    (void)json_get_int(line, "count", 4096);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}", id);
}

void handle_capture_quads(int id, const char*) {
    // Only arms the capture and answers at once; the quads are fetched later with get_quads.
    gpu_arm_shaded_quad_capture();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_get_quads(int id, const char*) {
    GpuShadedQuadCapture q[32];
    const uint32_t n = gpu_get_shaded_quad_capture(q);
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"count\":%u,\"quads\":[", id, n);
    // count reports what the capture returned, while the list stops at 32 entries or once the text
    // passes 7935 characters.
    for (uint32_t i = 0; i < n && i < 32 && out.size() <= 7935; ++i) {
        const GpuShadedQuadCapture& c = q[i];
        debug_text_add(out, "%s{\"v\":[%d,%d,%d,%d,%d,%d,%d,%d],\"c\":[\"0x%06X\",\"0x%06X\",\"0x%06X\",\"0x%06X\"]}",
                       i ? "," : "", c.x[0], c.y[0], c.x[1], c.y[1], c.x[2], c.y[2], c.x[3], c.y[3], c.c[0] & 0xFFFFFFu,
                       c.c[1] & 0xFFFFFFu, c.c[2] & 0xFFFFFFu, c.c[3] & 0xFFFFFFu);
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_vram_peek(int id, const char* line) {
    // A negative coordinate turns into a very large unsigned one, and the reply shows it that way:
    // -1 comes back as 4294967295.
    const uint32_t x = uint32_t(json_get_int(line, "x", 0)), y = uint32_t(json_get_int(line, "y", 0));
    // At most 128 x 128 words, which makes 65536 hex digits.
    const int w = clamp(json_get_int(line, "w", 8), 1, 128), h = clamp(json_get_int(line, "h", 1), 1, 128);
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"x\":%u,\"y\":%u,\"w\":%d,\"h\":%d,\"hex\":\"", id, x, y, w, h);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            // Added in 64 bits so that the sum cannot wrap back into range: x = -1 and column 1
            // give 4294967296, outside VRAM, where 32 bits would give column 0.
            const uint64_t px = uint64_t(x) + uint64_t(c), py = uint64_t(y) + uint64_t(r);
            // Words outside VRAM read as 0 and do not wrap round the edge, so the hex text has w x
            // h x 4 digits in all cases.
            const uint16_t v = px < 1024 && py < 512 ? gpu_vram_peek(int(px), int(py)) : 0;
            debug_text_add(out, "%04x", v);
        }
    out += "\"}";
    debug_server_send_line(out.c_str());
}

void handle_gpu_timeline(int id, const char* line) {
    const uint64_t total = gpu_timeline_total();
    GpuTimelineEntry e{};
    // An empty timeline gives 0 here.
    const uint32_t newest = total && gpu_timeline_get(total - 1, &e) ? e.frame : 0;
    const long long to = json_get_int(line, "to", int(newest));
    // The default range is the last eight frames: with newest at 100 it is 93 to 100. At frame 3
    // it would begin at -4 and is raised to 0 below. The wide signed type also keeps the
    // comparisons with the unsigned frame numbers correct.
    long long from = json_get_int(line, "from", int(to - 7));
    if (from < 0) from = 0;
    if (to < from) return debug_server_send_error(id, "to < from");
    // With 40000 events logged the search starts at 7232; with fewer than 32768 it starts at 0.
    const uint64_t first = total > kTimelineCap ? total - kTimelineCap : 0;
    const uint32_t oldest = total && gpu_timeline_get(first, &e) ? e.frame : 0;
    std::string out;
    // 4096 events of 80 characters plus 256 for the rest of the reply, so the text need not be
    // moved while it grows.
    out.reserve(327936);
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"frames\":[%u,%u],\"events\":[", id, (ull)total, oldest, newest);
    int written = 0;
    bool truncated = false;
    for (uint64_t s = first; s < total; ++s) {
        // Tested before the next event is looked at, so truncated means that unread events
        // remained, not that one of them was in range. The scan runs oldest first, so a cut loses
        // the newest events; a client goes on by asking with a later from.
        if (written == 4096) {
            truncated = true;
            break;
        }
        if (out.size() > 327807) break;
        // Events the timeline no longer returns are passed over like those outside the range.
        if (!gpu_timeline_get(s, &e) || e.frame < from || e.frame > to) continue;
        debug_text_add(out, "%s[%llu,%llu,%u,\"%s\",%u,%u]", written ? "," : "", (ull)s, (ull)e.cycle, e.frame,
                       gpu_timeline_kind_name(e.kind), e.a, e.b);
        ++written;
    }
    debug_text_add(out, "],\"truncated\":%s}", truncated ? "true" : "false");
    debug_server_send_line(out.c_str());
}

void handle_display_ring_stats(int id, const char*) {
    render_sync("display_ring");
    uint32_t lo = 0, hi = 0;
    const int valid = debug_display_ring_span(&lo, &hi);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capacity\":%u,\"valid\":%d,\"oldest_frame\":%u,\"newest_frame\":%u}", id,
                          kDisplayRingSlots, valid, lo, hi);
}

void handle_display_ring_get(int id, const char* line) {
    int frame = 0;
    const GpuDisplayInfo* info = nullptr;
    const uint16_t* vram = nullptr;
    char path[512];
    if (const char* err = display_slot(line, &frame, &info, &vram, path, sizeof path)) return debug_server_send_error(id, err);
    // Larger pictures are cropped at the right and bottom, which limits the buffer below to 640 x
    // 512 x 3 = 983040 bytes.
    const int w = std::min(info->width, 640), h = std::min(info->height, 512);
    if (w <= 0 || h <= 0) return debug_server_send_error(id, "frame not in display ring");
    std::unique_ptr<uint8_t[]> rgb(new (std::nothrow) uint8_t[size_t(w) * size_t(h) * 3]);
    if (!rgb) return debug_server_send_error(id, "alloc failed");
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
            // Reads the slot's own VRAM copy with the slot's own geometry, so the picture is that
            // of the recorded frame, not of the current display.
            gpu_display_pixel_rgb_in(vram, info, x, y, &p[0], &p[1], &p[2]);
        }
    // path is both the requested name and the output buffer; the reply quotes what it holds
    // afterwards.
    if (const char* err = debug_write_rgb_png(line, path, path, sizeof path, rgb.get(), w, h, "png encode failed"))
        return debug_server_send_error(id, err);
    char esc[1100];
    json_escape_string(esc, sizeof esc, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"width\":%d,\"height\":%d,\"depth24\":%d}", id,
                          frame, esc, w, h, info->depth24 ? 1 : 0);
}

void handle_display_ring_aux(int id, const char* line) {
    int frame = 0;
    const GpuDisplayInfo* info = nullptr;
    const uint16_t* vram = nullptr;
    char path[512];
    if (const char* err = display_slot(line, &frame, &info, &vram, path, sizeof path)) return debug_server_send_error(id, err);
    const char* why = "cannot open file";
    // Opens the file for the whole 1 MiB VRAM copy, not just the displayed part that
    // display_ring_get writes as a picture.
    FILE* f = debug_open_output(line, path, path, sizeof path, &why);
    if (!f) return debug_server_send_error(id, why);
    // Halfwords are written little-endian whatever the host, so the file reads the same everywhere.
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[kVramWords * 2]);
    size_t words = 0;
    if (bytes) {
        // 0x1234 is written as the bytes 34 12.
        for (size_t i = 0; i < kVramWords; ++i) bytes[i * 2] = uint8_t(vram[i]), bytes[i * 2 + 1] = uint8_t(vram[i] >> 8);
        words = std::fwrite(bytes.get(), 2, kVramWords, f);
    }
    // fclose stands first so that the file is closed even when the buffer could not be allocated
    // or the write was short. Its result counts too, because buffered data may fail to reach the
    // disk only at this point.
    if (std::fclose(f) != 0 || !bytes || words != kVramWords) return debug_server_send_error(id, "cannot open file");
    char esc[1100];
    json_escape_string(esc, sizeof esc, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"vram_words\":%zu}", id, frame, esc, words);
}

void handle_capture_mark(int id, const char* line) {
    char op[16] = "status";
    json_get_str(line, "op", op, sizeof op);
    if (std::strcmp(op, "mark") == 0) {
        // Marking again during a hold changes nothing and returns the existing mark. A new one
        // needs a release first.
        if (!s_capture.frozen) capture_take_mark();
    } else if (std::strcmp(op, "release") == 0) {
        // Lets all four rings run on. The mark's frame, count and picture name stay for the reply.
        s_capture.frozen = 0;
        gpu_gp0_ring_set_frozen(0);
        present_image_ring_set_frozen(0);
        gpu_timeline_set_frozen(0);
    } else if (std::strcmp(op, "status") != 0) {
        return debug_server_send_error(id, "op must be status|mark|release");
    }
    reply_capture(id);
}

void handle_capture_freeze(int id, const char* line) {
    const int frame = json_get_int(line, "frame", -1);
    // Without a frame the command only reports; frame 0 removes the freeze frame.
    if (frame >= 0) g_capture_freeze_frame = uint32_t(frame);
    const uint32_t cur = uint32_t(frame_now());
    // With freeze frame 100 this is 0 at frame 99 and 1 from frame 100 on. It is worked out for
    // the reply and is separate from s_capture.frozen.
    const int frozen = g_capture_freeze_frame >= 1 && g_capture_freeze_frame <= cur;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_frame\":%u,\"cur_frame\":%u,\"frozen\":%d}", id,
                          g_capture_freeze_frame, cur, frozen);
}

}  // namespace

// Copies the table, so the caller's may go away afterwards; null empties all slots.
void debug_gpu_set_services(const DebugGpuServices* services) { s_svc = services ? *services : DebugGpuServices{}; }
// Hands out a copy: changes to it take effect only when passed to debug_gpu_set_services. out must
// not be null.
void debug_gpu_get_services(DebugGpuServices* out) { *out = s_svc; }

void debug_display_ring_record(uint32_t frame) {
    // The variable is read at the first record and then remembered; debug_display_ring_reset sets
    // -1 again so that the next record rereads it. Unset or "1" leaves the ring on, "0" turns it
    // off.
    if (s_disp_env < 0) {
        const char* v = std::getenv("PSX_DISPLAY_RING");
        s_disp_env = !(v && v[0] == '0');
    }
    if (!s_disp_env || s_capture.frozen) return;
    // Relaxed is enough here, as the recording thread reads back its own store.
    if (!s_disp_ring_px.load(std::memory_order_relaxed)) {
        // calloc hands out fresh mapped pages for a block this large: untouched slots cost nothing.
        auto* px = static_cast<uint16_t*>(std::calloc(kDisplayRingSlots * kVramWords, sizeof(uint16_t)));
        // Nothing is recorded without memory, and the next frame tries again.
        if (!px) return;
        s_disp_ring_px.store(px, std::memory_order_release);
    }
    const uint32_t i = frame % kDisplayRingSlots;
    DisplaySlot& s = s_disp_ring[i];
    s.frame = frame;
    // Cleared before the display is checked. With the display off the slot is then empty, where
    // otherwise the picture from 64 frames earlier would still count as part of the ring.
    s.valid = 0;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.disabled || d.width <= 0 || d.height <= 0) return;
    // The position is packed with y in the upper half: x 320 and y 240 give 0x00F00140.
    gpu_timeline_note(GPU_TIMELINE_DISP_CAPTURE, 0, uint32_t(d.display_y) << 16 | uint32_t(d.display_x));
    s.info = d;
    uint16_t* px = slot_px(i);
    // Must be cleared before the read is started, since the render thread may set it at any moment
    // after that.
    s.peek_done = 0;
    // 24-bit pictures are read from the emulation side: the renderer's copy holds 15-bit words.
    if (d.depth24 || !s_svc.vram_peek_deferred || !s_svc.vram_peek_deferred(0, 0, 1024, 512, px, &s.peek_done)) {
        // This copy is complete on return, unlike the deferred one.
        if (const uint16_t* vram = gpu_get_vram()) std::memcpy(px, vram, kVramWords * sizeof(uint16_t));
    }
    // Set even though a deferred copy may still be running, which is why the commands take the
    // render thread before they touch the pixels.
    s.valid = 1;
}

int debug_display_ring_started(void) { return s_disp_ring_px.load(std::memory_order_acquire) != nullptr; }

// Either output may be null. The render thread is not taken here, unlike in the commands.
int debug_display_ring_get(uint32_t frame, GpuDisplayInfo* info, const uint16_t** vram) {
    const DisplaySlot& s = s_disp_ring[frame % kDisplayRingSlots];
    // valid is needed beside the frame number: a slot not yet used holds frame 0 and would
    // otherwise match a request for frame 0.
    if (!debug_display_ring_started() || !s.valid || s.frame != frame) return 0;
    if (info) *info = s.info;
    if (vram) *vram = slot_px(frame % kDisplayRingSlots);
    return 1;
}

// Frames with the display off leave gaps, so the count can be smaller than the span: valid frames
// 5, 6 and 9 return 3 with 5 and 9. The return value also tells an empty ring from one holding
// just frame 0.
int debug_display_ring_span(uint32_t* lowest, uint32_t* highest) {
    int valid = 0;
    uint32_t lo = 0, hi = 0;
    if (debug_display_ring_started())
        for (const DisplaySlot& s : s_disp_ring) {
            if (!s.valid) continue;
            // The first valid slot sets both ends; starting from 0, the minimum would stay 0.
            lo = valid ? std::min(lo, s.frame) : s.frame;
            hi = valid ? std::max(hi, s.frame) : s.frame;
            ++valid;
        }
    if (lowest) *lowest = lo;
    if (highest) *highest = hi;
    return valid;
}

void debug_display_ring_reset(void) {
    for (DisplaySlot& s : s_disp_ring) psx_record_reset(s);
    psx_record_reset(s_capture);
    g_capture_freeze_frame = 0;
    s_disp_env = -1;
}

namespace {

// The ring's pictures as a reader reaches them: those of its valid slots. The block is allocated
// at the first frame and never freed (readers may hold it), so its address is no part of it. A
// contents function of its own: the generic one for an atomic would list the pointer.
void display_ring_pictures(const void*, void* out) {
    // out must point to a std::string, to which the pictures are appended.
    std::string& o = *static_cast<std::string*>(out);
    // The order is that of the slots, not of the frames, and each valid slot adds 1 MiB. Nothing
    // is appended before the block exists.
    for (uint32_t i = 0; s_disp_ring_px.load(std::memory_order_acquire) && i < kDisplayRingSlots; ++i)
        if (s_disp_ring[i].valid) o.append(reinterpret_cast<const char*>(slot_px(i)), kVramWords * sizeof(uint16_t));
}

}  // namespace

const PsxStateRecord* debug_display_ring_state_records(size_t* count) {
    // Static, so the returned pointer stays good after the call. The entries refer to the live
    // variables, not to copies.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("debug_display_ring", s_disp_ring, PSX_STATE_DIAGNOSTIC),
        {"debug_display_ring.pictures", static_cast<void*>(&s_disp_ring_px), sizeof s_disp_ring_px, PSX_STATE_DIAGNOSTIC,
         &display_ring_pictures},
        PSX_STATE_RECORD("debug_display_ring.switch", s_disp_env, PSX_STATE_CACHE),
        PSX_STATE_RECORD("debug_capture", s_capture, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("debug_capture.freeze_frame", g_capture_freeze_frame, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("debug_gpu.services", s_svc, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

extern "C" int debug_server_capture_mark(void) {
    if (!s_capture.frozen) capture_take_mark();
    // Reports the hold itself; a wide picture that could not be written does not change the
    // result.
    return s_capture.frozen;
}

// CMD(gpu_state) becomes the text "gpu_state" with handle_gpu_state, so a new command needs a
// handler of the matching name and a place before the null pair that ends the table.
#define CMD(name) {#name, handle_##name}
const DebugCommand debug_gpu_commands[] = {
    CMD(gpu_state), CMD(gpu_opcodes), CMD(gpu_ring_stats), CMD(gpu_frame_dump), CMD(gp1_dump),
    CMD(capture_quads), CMD(get_quads), CMD(vram_peek), CMD(gpu_timeline), CMD(display_ring_stats),
    CMD(display_ring_get), CMD(display_ring_aux), CMD(capture_mark), CMD(capture_freeze),
    {nullptr, nullptr},
};
#undef CMD

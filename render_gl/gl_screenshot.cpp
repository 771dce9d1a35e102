// Screenshot service. A request names a file; the next present reads the composed window once
// (after the overlays, before the swap) and writes every queued request from that one read. The
// queue is bounded, so a burst of requests costs at most one window-sized buffer and a few paths;
// the extra requests are refused and reported, never silently dropped.
#include "render_gl/gl_screenshot.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "content/png_writer.h"
#include "core/state_contents.h"
#include "gpu/gpu_sw_renderer.h"
#include "platform/atomic_file.h"
#include "render_gl/gl_fg_internal.h"
#include "render_gl/gl_hiwin.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_present.h"
#include "render_gl/gl_present_internal.h"
#include "render_gl/gl_state_internal.h"

namespace {

struct ShotRequest {
    char path[GL_SHOT_PATH_MAX];
    bool from_host;  // completion goes back through the host's shot_done
};

std::mutex s_mtx;  // requests come from any thread (a hotkey, the debug server)
ShotRequest s_queue[GL_SHOT_QUEUE];
int s_head = 0, s_count = 0;
GlShotStats s_stats;
std::vector<uint8_t> s_rows;  // one window read, grown only

bool push(const char* path, bool from_host) {
    std::lock_guard<std::mutex> lock(s_mtx);
    const char* why = nullptr;
    if (!path || !path[0]) why = "no file name";
    else if (strlen(path) >= GL_SHOT_PATH_MAX) why = "file name too long";
    else if (s_count >= GL_SHOT_QUEUE) why = "too many screenshots waiting";
    if (why) {
        s_stats.refused++;
        snprintf(s_stats.last_error, sizeof s_stats.last_error, "screenshot refused: %s", why);
        printf("ambertide: %s\n", s_stats.last_error);
        return false;
    }
    ShotRequest& r = s_queue[(s_head + s_count) % GL_SHOT_QUEUE];
    snprintf(r.path, sizeof r.path, "%s", path);
    r.from_host = from_host;
    s_count++;
    s_stats.pending = s_count;
    return true;
}

bool pop(ShotRequest* out) {
    std::lock_guard<std::mutex> lock(s_mtx);
    if (!s_count) return false;
    *out = s_queue[s_head];
    s_head = (s_head + 1) % GL_SHOT_QUEUE;
    s_count--;
    s_stats.pending = s_count;
    return true;
}

void finish(const char* path, bool from_host, bool ok, const std::string& error, const GlPresentHost* host) {
    {
        std::lock_guard<std::mutex> lock(s_mtx);
        if (ok) {
            s_stats.written++;
            s_stats.last_error[0] = 0;
        } else {
            s_stats.failed++;
            // Long paths are cut in the record; the printed line keeps them whole.
            const std::string msg = std::string("screenshot '") + path + "' not written: " + error;
            snprintf(s_stats.last_error, sizeof s_stats.last_error, "%s", msg.c_str());
            printf("ambertide: %s\n", msg.c_str());
        }
    }
    if (from_host && host && host->shot_done) host->shot_done(ok ? 1 : 0);
}

}  // namespace

namespace {

constexpr int kBurstMax = 240;
// Frames of a burst stay in memory until the last one; past this the burst ends early.
constexpr size_t kBurstBytes = size_t(1) << 30;

struct Burst {
    int gen_only = -1, burst = -1;
    int b_i = 0, b_w = 0, b_h = 0;
    char b_path[GL_SHOT_PATH_MAX] = {};
    bool b_from_host = false;
    std::vector<std::vector<uint8_t>> b_px;  // RGB, bottom row first as read
    char b_kind[kBurstMax] = {};
    uint64_t b_flip[kBurstMax] = {};
};
Burst s_burst;
const GlShotFrameSource* s_frames = nullptr;
}  // namespace

void gl_screenshot_state_records(std::vector<PsxStateRecord>* out) {
    out->insert(out->end(), {
        // Requests the player or a debug client made, waiting for a present, and the burst
        // under way; the statistics' pending count and switches follow them.
        PSX_STATE_RECORD("gl_renderer.shot_lock", s_mtx, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.shot_queue", s_queue, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.shot_head", s_head, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.shot_count", s_count, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.shot_stats", s_stats, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.shot_burst", s_burst, PSX_STATE_SESSION),
        // The host's frame source, wired at start-up.
        PSX_STATE_RECORD("gl_renderer.shot_frames", s_frames, PSX_STATE_SESSION),
        PSX_STATE_OBJECT("gl_renderer.shot_rows", s_rows, PSX_STATE_SCRATCH),
    });
}
void gl_screenshot_state_reset(void) {
    std::lock_guard<std::mutex> lock(s_mtx);
    std::vector<uint8_t>().swap(s_rows);
}

namespace {

void read_switches() {
    Burst& b = s_burst;
    if (b.gen_only < 0) {
        const char* v = getenv("PSX_PRESENT_SHOT_GENERATED");
        b.gen_only = v && v[0] && v[0] != '0';
    }
    if (b.burst < 0) {
        const char* v = getenv("PSX_PRESENT_SHOT_BURST");
        const long n = v ? strtol(v, nullptr, 10) : 0;
        b.burst = (int)std::clamp<long>(n, 0, kBurstMax);
    }
}

// Without a source of its own (tests set one) the frames are frame generation's.
bool frame_generated() { return s_frames ? s_frames->generated && s_frames->generated() : g_fg.presenting != 0; }
uint64_t frame_flips() { return s_frames ? (s_frames->flips ? s_frames->flips() : 0) : g_fg.flips; }

// The window as RGB rows, bottom row first; false when the frame could not be held.
bool read_rgb(int W, int H, std::vector<uint8_t>* out) {
    try {
        out->resize((size_t)W * H * 3);
    } catch (const std::bad_alloc&) {
        return false;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, out->data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return true;
}

bool burst_capture(int W, int H) {
    Burst& b = s_burst;
    if ((size_t)(b.b_i + 1) * W * H * 3 > kBurstBytes || !read_rgb(W, H, &b.b_px[b.b_i])) return false;
    b.b_kind[b.b_i] = frame_generated() ? 'g' : 'r';
    b.b_flip[b.b_i] = frame_flips();
    b.b_i++;
    return true;
}

// Every frame of the burst to its file; one completion for the whole request.
void burst_write(const GlPresentHost* host) {
    Burst& b = s_burst;
    std::string base = b.b_path;
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".png") == 0) base.resize(base.size() - 4);
    std::vector<uint8_t> rgba((size_t)b.b_w * b.b_h * 4);
    std::string error;
    uint64_t files = 0;
    for (int t = 0; t < b.burst; t++) {
        if (t >= b.b_i) {
            if (error.empty())
                error = "the burst ended after " + std::to_string(b.b_i) + " of " + std::to_string(b.burst) + " frames";
            continue;
        }
        char name[600];
        snprintf(name, sizeof name, "%s_%02d_%c_f%llu.png", base.c_str(), t, b.b_kind[t],
                 (unsigned long long)b.b_flip[t]);
        const uint8_t* src = b.b_px[t].data();
        for (int y = 0; y < b.b_h; y++) {
            const uint8_t* s = src + (size_t)(b.b_h - 1 - y) * b.b_w * 3;
            uint8_t* d = rgba.data() + (size_t)y * b.b_w * 4;
            for (int x = 0; x < b.b_w; x++, s += 3, d += 4) d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 0xFF;
        }
        std::string why;
        if (psx::atomic_write_file(name, png_encode_rgba((uint32_t)b.b_w, (uint32_t)b.b_h, rgba.data()), &why)) files++;
        else if (error.empty()) error = std::string(name) + ": " + why;
        std::vector<uint8_t>().swap(b.b_px[t]);
    }
    {
        std::lock_guard<std::mutex> lock(s_mtx);
        s_stats.burst_frames += files;
    }
    finish(b.b_path, b.b_from_host, error.empty(), error, host);
    b.b_i = 0;
}

}  // namespace

void gl_shot_service(int W, int H) {
    const GlPresentHost* host = gl_present_host();
    read_switches();
    Burst& b = s_burst;
    if (b.burst > 0 && b.b_px.size() != (size_t)kBurstMax) b.b_px.resize(kBurstMax);
    // A generated-only single shot leaves every request waiting, the host's included.
    if (b.burst == 0 && b.gen_only && !frame_generated()) return;
    if (host && host->shot_take) {
        char path[GL_SHOT_PATH_MAX];
        // The host keeps one request; it is ours (or refused) from here on.
        if (host->shot_take(path, sizeof path) && !push(path, true) && host->shot_done) host->shot_done(0);
    }
    if (b.b_i >= 1) {
        if (W != b.b_w || H != b.b_h || !burst_capture(W, H) || b.b_i >= b.burst) burst_write(host);
        return;
    }
    ShotRequest r;
    if (b.burst > 0) {
        if (!pop(&r)) return;
        snprintf(b.b_path, sizeof b.b_path, "%s", r.path);
        b.b_from_host = r.from_host;
        b.b_w = W, b.b_h = H;
        if (W < 1 || H < 1 || !burst_capture(W, H)) {
            finish(r.path, r.from_host, false, W < 1 || H < 1 ? "the window is empty" : "no memory for the frame",
                   host);
            return;
        }
        if (b.b_i >= b.burst) burst_write(host);
        return;
    }
    if (!pop(&r)) return;
    std::string png;
    std::string empty;  // why no request can be written this time
    if (W < 1 || H < 1) {
        empty = "the window is empty";
    } else {
        const size_t row = (size_t)W * 4;
        s_rows.resize(row * H * 2);
        uint8_t* read = s_rows.data();
        uint8_t* flipped = read + row * H;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, read);
        // GL rows run bottom first; the window is opaque whatever its alpha channel holds.
        for (int y = 0; y < H; y++) {
            uint8_t* d = flipped + row * y;
            memcpy(d, read + row * (H - 1 - y), row);
            for (int x = 0; x < W; x++) d[x * 4 + 3] = 0xFF;
        }
        png = png_encode_rgba((uint32_t)W, (uint32_t)H, flipped);
    }
    do {
        std::string error = empty;
        const bool ok = error.empty() && psx::atomic_write_file(r.path, png, &error);
        finish(r.path, r.from_host, ok, error, host);
    } while (pop(&r));
}

void gl_shot_context_down(void) {
    // A burst cut short by the context going away still writes what it holds.
    if (s_burst.b_i) burst_write(gl_present_host());
    std::vector<uint8_t>().swap(s_rows);
}

namespace {

// (w*s) x (h*s) pixels of the scaled surface at (x*s, y*s) into rows row_len pixels apart, top of
// the display area first, opaque; the read state is left as found.
// src: the surface holding the columns at scale s (gl_picture_source).
int read_scaled(const GlHiwTile& src, int s, int x, int y, int w, int h, uint32_t* pixels, int row_len) {
    GLint read_fbo = 0, pack_buf = 0, old_row = 0, align = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fbo);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buf);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &old_row);
    glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, src.fbo);
    glPixelStorei(GL_PACK_ROW_LENGTH, row_len);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels((x - src.x0) * s, y * s, w * s, h * s, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, read_fbo);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, pack_buf);
    glPixelStorei(GL_PACK_ROW_LENGTH, old_row);
    glPixelStorei(GL_PACK_ALIGNMENT, align);
    for (int r = 0; r < h * s; r++)
        for (int i = 0; i < w * s; i++) pixels[(size_t)r * row_len + i] |= 0xFF000000u;
    return w * s * h * s;
}

}  // namespace

extern "C" {

int gl_renderer_screenshot_request(const char* path) { return push(path, false) ? 1 : 0; }

void gl_renderer_screenshot_stats(GlShotStats* out) {
    if (!out) return;
    std::lock_guard<std::mutex> lock(s_mtx);
    *out = s_stats;
    out->burst_len = s_burst.burst;
    out->generated_only = s_burst.gen_only;
}

void gl_renderer_set_shot_frame_source(const GlShotFrameSource* source) {
    gl_rth_entry("settings");
    s_frames = source;
}

void gl_renderer_shot_reread_switches(void) {
    if (s_burst.b_i) return;
    s_burst.gen_only = s_burst.burst = -1;
}

int gl_renderer_read_display_hires(int x, int y, int w, int h, uint32_t* pixels, int capacity, int* out_w,
                                   int* out_h) {
    GlState& g = g_gl;
    gl_rth_entry("read_display_hires");  // the scale is the render thread's until it is taken
    if (!g.raster_ok || !g.ctx || !pixels || w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > 1024 || y + h > 512)
        return 0;
    gl_make_current();
    gl_flush_all(GL_FLUSH_SCALED_READBACK);
    int s = 1;
    const GlHiwTile src = gl_picture_source(x, w, &s);
    if ((int64_t)capacity < (int64_t)(w * s) * (h * s)) return 0;
    const int n = read_scaled(src, s, x, y, w, h, pixels, w * s);
    if (out_w) *out_w = w * s;
    if (out_h) *out_h = h * s;
    return n;
}

int gl_renderer_capture_display_hires(uint32_t* pixels, int stride, int x, int y, int w, int h) {
    GlState& g = g_gl;
    gl_rth_entry("capture_display_hires");
    const int s = g.raster_ok ? gl_hiw_scale() : 1;
    if (!pixels || w < 1 || h < 1 || (int64_t)stride < (int64_t)w * s * 4) return 0;
    if (g.raster_ok) depth24_upload_policy();
    const bool gl_ok = g.raster_ok && stride % 4 == 0 && !g.depth24_skip && g.ctx && x >= 0 && y >= 0 &&
                       x + w <= 1024 && y + h <= 512 && (int64_t)(w * s) * (h * s) <= INT32_MAX && g.hr_fbo;
    if (gl_ok) {
        gl_make_current();
        gl_flush_all(GL_FLUSH_SCALED_READBACK);
        int got = 1;
        const GlHiwTile src = gl_picture_source(x, w, &got);
        if (got == s) return read_scaled(src, s, x, y, w, h, pixels, stride / 4);
    }
    if (g.raster_ok) ensure_cpu();
    return sw_render_display_hires(pixels, stride, x, y, w, h);
}

}  // extern "C"

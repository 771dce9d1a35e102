// Screenshot service. A request names a file; the next present reads the composed window once
// (after the overlays, before the swap) and writes every queued request from that one read. The
// queue is bounded, so a burst of requests costs at most one window-sized buffer and a few paths;
// the extra requests are refused and reported, never silently dropped.
#include "render_gl/gl_screenshot.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "content/png_writer.h"
#include "platform/atomic_file.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_present.h"
#include "render_gl/gl_present_internal.h"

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

void finish(const ShotRequest& r, bool ok, const std::string& error, const GlPresentHost* host) {
    {
        std::lock_guard<std::mutex> lock(s_mtx);
        if (ok) {
            s_stats.written++;
            s_stats.last_error[0] = 0;
        } else {
            s_stats.failed++;
            snprintf(s_stats.last_error, sizeof s_stats.last_error, "screenshot '%s' not written: %s", r.path,
                     error.c_str());
            printf("ambertide: %s\n", s_stats.last_error);
        }
    }
    if (r.from_host && host && host->shot_done) host->shot_done(ok ? 1 : 0);
}

}  // namespace

void gl_shot_service(int W, int H) {
    const GlPresentHost* host = gl_present_host();
    if (host && host->shot_take) {
        char path[GL_SHOT_PATH_MAX];
        // The host keeps one request; it is ours (or refused) from here on.
        if (host->shot_take(path, sizeof path) && !push(path, true) && host->shot_done) host->shot_done(0);
    }
    ShotRequest r;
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
        finish(r, ok, error, host);
    } while (pop(&r));
}

void gl_shot_context_down(void) { std::vector<uint8_t>().swap(s_rows); }

extern "C" {

int gl_renderer_screenshot_request(const char* path) { return push(path, false) ? 1 : 0; }

void gl_renderer_screenshot_stats(GlShotStats* out) {
    if (!out) return;
    std::lock_guard<std::mutex> lock(s_mtx);
    *out = s_stats;
}

int gl_renderer_read_display_hires(int x, int y, int w, int h, uint32_t* pixels, int capacity, int* out_w,
                                   int* out_h) {
    GlState& g = g_gl;
    const int s = std::max(g.hr_scale, 1);
    if (!g.raster_ok || !g.ctx || !pixels || w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > 1024 || y + h > 512)
        return 0;
    if ((int64_t)capacity < (int64_t)(w * s) * (h * s)) return 0;
    gl_make_current();
    gl_flush_all(5710);
    GLint read_fbo = 0, pack_buf = 0, row_len = 0, align = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fbo);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buf);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &row_len);
    glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g.hr_fbo);
    glPixelStorei(GL_PACK_ROW_LENGTH, w * s);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(x * s, y * s, w * s, h * s, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, read_fbo);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, pack_buf);
    glPixelStorei(GL_PACK_ROW_LENGTH, row_len);
    glPixelStorei(GL_PACK_ALIGNMENT, align);
    const int n = w * s * h * s;
    for (int i = 0; i < n; i++) pixels[i] |= 0xFF000000u;
    if (out_w) *out_w = w * s;
    if (out_h) *out_h = h * s;
    return n;
}

}  // extern "C"

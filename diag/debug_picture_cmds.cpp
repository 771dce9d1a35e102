// Picture commands of the debug server: the displayed picture from emulated VRAM, the same at the
// renderer's internal resolution, and a fixed 512 x 240 window of VRAM, written as PNG files into
// the server's output folder (debug_open_output refuses names that would leave it). Emulation
// thread only; the renderer's VRAM sync is reached through the hook start-up sets.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "diag/debug_commands.h"
#include "diag/debug_json.h"
#include "diag/debug_picture.h"
#include "diag/debug_server.h"
#include "diag/png_writer.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_render.h"

namespace {

void (*s_sync_vram)(void) = nullptr;

void sync_vram() {
    if (s_sync_vram) s_sync_vram();
}

// The success reply with the path (escaped: it came from the client) and the picture's size.
void reply_written(int id, const char* path, int w, int h, int scale) {
    char esc[1100];
    json_escape_string(esc, sizeof esc, path);
    if (scale > 0)
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d,\"scale\":%d}", id, esc, w, h, scale);
    else
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d}", id, esc, w, h);
}

// Opens the output, writes the PNG and closes it; the error text, or null on success.
const char* write_png(const char* line, const char* fallback, char* path, const std::vector<uint8_t>& rgb, int w, int h) {
    const char* why = "cannot open file";
    FILE* f = debug_open_output(line, fallback, path, 512, &why);
    if (!f) return why;
    const int ok = png_write_channels(f, rgb.data(), w, h);
    return std::fclose(f) == 0 && ok ? nullptr : "png encode failed";
}

}  // namespace

void debug_picture_set_sync(void (*sync)(void)) { s_sync_vram = sync; }

void handle_screenshot_file(int id, const char* line) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.disabled || d.width <= 0 || d.height <= 0) return debug_server_send_error(id, "display disabled");
    if (!d.depth24) sync_vram();
    const int w = d.width < 640 ? d.width : 640, h = d.height < 512 ? d.height : 512;
    std::vector<uint8_t> rgb;
    try {
        rgb.resize(size_t(w) * size_t(h) * 3);
    } catch (...) {
        return debug_server_send_error(id, "alloc failed");
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
            gpu_display_pixel_rgb(&d, x, y, &p[0], &p[1], &p[2]);
        }
    char path[512];
    if (const char* err = write_png(line, "psx_screenshot.png", path, rgb, w, h)) return debug_server_send_error(id, err);
    reply_written(id, path, w, h, 0);
}

// The native-wide picture is not reachable from here: `screenshot` is always the displayed picture.
void handle_present_screenshot(int id, const char* line) { handle_screenshot_file(id, line); }

void handle_screenshot_hires(int id, const char* line) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.disabled || d.width <= 0 || d.height <= 0) return debug_server_send_error(id, "display disabled");
    if (d.depth24) return debug_server_send_error(id, "24bpp scanout (unsupported)");
    const int scale = gr_scale() > 0 ? gr_scale() : 1;
    const int w = d.width < 640 ? d.width : 640, h = d.height < 512 ? d.height : 512;
    int W = scale * w, H = scale * h, used = scale;
    std::vector<uint32_t> px;
    try {
        px.assign(size_t(W) * size_t(H), 0);
    } catch (...) {
        return debug_server_send_error(id, "alloc failed");
    }
    sync_vram();
    if (gr_render_display_hires(px.data(), W * 4, d.display_x, d.display_y, w, h) < W * H) {
        if (gr_render_display(px.data(), w * 4, d.display_x, d.display_y, w, h) < w * h)
            return debug_server_send_error(id, "no display surface");
        W = w, H = h, used = 1;
    }
    std::vector<uint8_t> rgb(size_t(W) * size_t(H) * 3);
    for (size_t i = 0; i < size_t(W) * size_t(H); ++i) {
        rgb[i * 3] = uint8_t(px[i] >> 16), rgb[i * 3 + 1] = uint8_t(px[i] >> 8), rgb[i * 3 + 2] = uint8_t(px[i]);
    }
    char path[512];
    if (const char* err = write_png(line, "psx_screenshot_hires.png", path, rgb, W, H)) return debug_server_send_error(id, err);
    reply_written(id, path, W, H, used);
}

void handle_dump_buffer(int id, const char* line) {
    sync_vram();
    const int y0 = json_get_int(line, "y", 0);
    GpuDisplayInfo d{};
    d.display_x = 0, d.display_y = ((y0 % 512) + 512) % 512, d.width = 512, d.height = 240, d.screen_height = 240;
    std::vector<uint8_t> rgb(512 * 240 * 3);
    // Rows wrap at the bottom of VRAM: each row is read with its own origin.
    for (int y = 0; y < 240; ++y) {
        GpuDisplayInfo row = d;
        row.display_y = (d.display_y + y) % 512;
        for (int x = 0; x < 512; ++x) {
            uint8_t* p = &rgb[(size_t(y) * 512 + size_t(x)) * 3];
            gpu_display_pixel_rgb(&row, x, 0, &p[0], &p[1], &p[2]);
        }
    }
    char path[512];
    if (const char* err = write_png(line, "psx_buffer.png", path, rgb, 512, 240)) return debug_server_send_error(id, err);
    char esc[1100];
    json_escape_string(esc, sizeof esc, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"y\":%d}", id, esc, y0);
}

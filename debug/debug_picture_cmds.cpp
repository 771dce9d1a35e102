// Picture commands of the debug server: the displayed picture from emulated VRAM, the same at the
// renderer's internal resolution, the native-wide picture and the whole wide surface, a fixed
// 512 x 240 window of VRAM, and a shot of the next presented frame, written as PNG files into the
// server's output folder (debug_open_output refuses names that would leave it). Emulation thread
// only; what lives above the server is reached through debug_picture.h.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_picture.h"
#include "debug/debug_server.h"
#include "debug/png_writer.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_render.h"

namespace {

// A copy of the caller's table, with each slot null until start-up fills it. Every call through it
// follows a null test of that slot, made on the spot or by svc_or0, so a new call here needs one
// too.
DebugPictureServices s_svc{};

// Kept apart from sync_vram because the native-wide commands run this sync alone, while the
// pictures read from VRAM need both.
void gl_sync() {
    if (s_svc.gl_sync) s_svc.gl_sync();
}
void sync_vram() {
    gl_sync();
    if (s_svc.vk_sync) s_svc.vk_sync();
}
// An empty slot reads as 0, which the callers take as not engaged, no local view or not written.
int svc_or0(int (*fn)(void)) { return fn ? fn() : 0; }
// Buffer sizes are multiplied by this, so a scale of 0 or less becomes 1 and cannot yield an empty
// picture.
int scale_at_least_1() { return gr_scale() > 0 ? gr_scale() : 1; }

// The success reply with the path (escaped: it came from the client), the picture's size and,
// when `scale` is positive, the scale it was taken at.
void reply_written(int id, const char* path, int w, int h, int scale) {
    // Room for a 511 character path with each character doubled by its escape, 1022 in all.
    char esc[1100];
    json_escape_string(esc, sizeof esc, path);
    if (scale > 0)
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d,\"scale\":%d}", id, esc, w, h, scale);
    else
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d}", id, esc, w, h);
}

// `count` pixel words in a vector, or false when they cannot be had.
bool words(std::vector<uint32_t>& px, size_t count) {
    // The count depends on the display size and the scale, so a failed allocation is turned into
    // an error reply instead of an exception leaving the command. The fill with 0 also leaves
    // pixels the renderer does not write black.
    try {
        px.assign(count, 0);
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace

// The table is copied, so the caller's need not outlive the call; null empties every slot again.
void debug_picture_set_services(const DebugPictureServices* services) { s_svc = services ? *services : DebugPictureServices{}; }
void debug_picture_get_services(DebugPictureServices* out) { *out = s_svc; }

const char* debug_write_rgb_png(const char* line, const char* fallback, char* path, unsigned size, const uint8_t* rgb, int w,
                                int h, const char* write_error) {
    // The reason given if the open fails without setting one of its own.
    const char* why = "cannot open file";
    FILE* f = debug_open_output(line, fallback, path, size, &why);
    if (!f) return why;
    const int ok = png_write_channels(f, rgb, w, h);
    // The close comes first in the test so that the file is closed even when encoding failed. Its
    // result counts as well, because buffered data may reach the disk only then and a full disk
    // shows up here.
    return std::fclose(f) == 0 && ok ? nullptr : write_error;
}

const char* debug_write_wide_png(const char* line, char* path, int* out_w, int* out_h) {
    if (svc_or0(s_svc.nw_extra) <= 0) return "native-wide not engaged (extra=0; need a wide game frame)";
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.disabled || d.width <= 0 || d.height <= 0) return "display disabled";
    const int scale = scale_at_least_1();
    // The band starts at the display's own x and gains the whole widening: 320 pixels with an
    // extra of 106 give 426, which at scale 4 makes W 1704.
    int band_x = d.display_x, band_w = d.width + svc_or0(s_svc.nw_extra);
    // A split-screen local view replaces both the width and the start of the band; the widening is
    // then not added.
    if (svc_or0(s_svc.local_view_width) > 0) band_w = s_svc.local_view_width(), band_x = svc_or0(s_svc.local_view_base_x);
    const int W = scale * band_w, H = scale * d.height;
    std::vector<uint32_t> px;
    if (!words(px, size_t(W) * size_t(H))) return "alloc failed";
    // The pitch is in bytes, four to each pixel word. Zero or less means that nothing was drawn,
    // and no file has been opened yet.
    if (gr_render_wide_display(px.data(), W * 4, band_x, d.display_y, d.height) <= 0) return "no wide surface for displayed buffer";
    if (const char* err = debug_write_argb_png(line, "psx_wide.png", path, 512, px.data(), W, H, "alloc failed", "png encode failed"))
        return err;
    *out_w = W, *out_h = H;
    return nullptr;
}


// Drops the alpha byte and packs the rest as R, G, B, so 0x80FF8040 becomes FF, 80, 40. The copy
// is made before the file is opened, so running out of memory leaves no empty file. Both w and h
// must be positive, since a negative one would turn into a huge size_t.
const char* debug_write_argb_png(const char* line, const char* fallback, char* path, unsigned size, const uint32_t* px, int w,
                                 int h, const char* alloc_error, const char* write_error) {
    std::unique_ptr<uint8_t[]> rgb(new (std::nothrow) uint8_t[size_t(w) * size_t(h) * 3]);
    if (!rgb) return alloc_error;
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i)
        rgb[i * 3] = uint8_t(px[i] >> 16), rgb[i * 3 + 1] = uint8_t(px[i] >> 8), rgb[i * 3 + 2] = uint8_t(px[i]);
    return debug_write_rgb_png(line, fallback, path, size, rgb.get(), w, h, write_error);
}

void handle_screenshot_file(int id, const char* line) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.disabled || d.width <= 0 || d.height <= 0) return debug_server_send_error(id, "display disabled");
    // A 24-bit picture skips the sync and is read from VRAM as it stands.
    if (!d.depth24) sync_vram();
    // A larger display is cropped at the right and the bottom, not scaled down.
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
    if (const char* err = debug_write_rgb_png(line, "psx_screenshot.png", path, sizeof path, rgb.data(), w, h, "png encode failed"))
        return debug_server_send_error(id, err);
    reply_written(id, path, w, h, 0);
}

void handle_wide_shot(int id, const char* line) {
    // The sync runs before the support test, so it happens even when the command is then refused.
    gl_sync();
    if (!gr_wide_supported()) return debug_server_send_error(id, "active backend has no wide compositor");
    char path[512];
    int w = 0, h = 0;
    if (const char* err = debug_write_wide_png(line, path, &w, &h)) return debug_server_send_error(id, err);
    reply_written(id, path, w, h, 0);
}

// The native-wide picture while it is engaged, else the displayed picture from VRAM.
void handle_present_screenshot(int id, const char* line) {
    // The choice also settles the default file name: psx_wide.png for the wide picture,
    // psx_screenshot.png for the one from VRAM.
    if (gr_wide_supported() && svc_or0(s_svc.nw_extra) > 0) return handle_wide_shot(id, line);
    handle_screenshot_file(id, line);
}

void handle_screenshot_hires(int id, const char* line) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.disabled || d.width <= 0 || d.height <= 0) return debug_server_send_error(id, "display disabled");
    if (d.depth24) return debug_server_send_error(id, "24bpp scanout (unsupported)");
    const int scale = scale_at_least_1();
    const int w = d.width < 640 ? d.width : 640, h = d.height < 512 ? d.height : 512;
    // The size and scale reported at the end; they are lowered together if the native-size
    // fallback is taken.
    int W = scale * w, H = scale * h, used = scale;
    std::vector<uint32_t> px;
    if (!words(px, size_t(W) * size_t(H))) return debug_server_send_error(id, "alloc failed");
    sync_vram();
    int got_w = 0, got_h = 0;
    // The renderer's own read counts only if it returns exactly W x H. With another width the rows
    // in px would not line up with the W the encoder is given. For 320 x 240 at scale 4 it must
    // report 1280 x 960.
    const bool gl = gr_scale() > 1 && gr_backend() == 1 && s_svc.gl_read_display_hires &&
                    s_svc.gl_read_display_hires(d.display_x, d.display_y, w, h, px.data(), W * H, &got_w, &got_h) > 0 &&
                    got_w == W && got_h == H;
    // The second source, drawn over whatever a rejected read left in px; fewer than W * H pixels
    // counts as failure.
    if (!gl && gr_render_display_hires(px.data(), W * 4, d.display_x, d.display_y, w, h) < W * H) {
        // The last source is the picture at native size. It fits the same buffer because the scale
        // is at least 1, and its pitch of w * 4 packs the rows for the smaller width set below.
        if (gr_render_display(px.data(), w * 4, d.display_x, d.display_y, w, h) < w * h)
            return debug_server_send_error(id, "no display surface");
        W = w, H = h, used = 1;
    }
    char path[512];
    if (const char* err = debug_write_argb_png(line, "psx_screenshot_hires.png", path, sizeof path, px.data(), W, H, "alloc failed",
                                               "png encode failed"))
        return debug_server_send_error(id, err);
    reply_written(id, path, W, H, used);
}

void handle_screenshot_wide_hires(int id, const char* line) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.disabled || d.height <= 0) return debug_server_send_error(id, "display disabled");
    const int scale = scale_at_least_1();
    const int base_x = json_get_int(line, "base_x", d.display_x);
    // Without a wide present width there is no wide surface: refused before the 256 MiB buffer.
    const int present_w = svc_or0(s_svc.nw_present_width);
    if (present_w <= 0) return debug_server_send_error(id, "no wide surface (native-wide not engaged?)");
    // Pixels of the scaled surface from its top down to the end of the displayed band, in 64 bits
    // because the product can pass the range of int.
    const uint64_t n = uint64_t(scale) * uint64_t(present_w) * uint64_t(scale) * uint64_t(d.display_y + d.height);
    // The buffer is 67108864 words unless n is larger and still at most 268435455. A present width
    // of 853 at scale 16 with 512 rows needs 13648 * 8192 = 111804416 words, so n is used.
    const uint64_t cap = n >= 67108865ull && n <= 268435455ull ? n : 67108864ull;
    std::vector<uint32_t> px;
    if (!words(px, size_t(cap))) return debug_server_send_error(id, "alloc failed");
    int sw = 0, sh = 0;
    // The reported size is checked against the buffer before any row is addressed. A height of 0
    // or less passes here and is caught by the test of rows below.
    if (gr_wide_dump_full(px.data(), int(cap), &sw, &sh, base_x) <= 0 || sw <= 0 || uint64_t(sw) * uint64_t(sh > 0 ? sh : 0) > cap)
        return debug_server_send_error(id, "no wide surface (native-wide not engaged?)");
    const int top = scale * d.display_y > 0 ? scale * d.display_y : 0;
    int rows = scale * d.height;
    // The band is cut at the bottom of the surface: with top 960, rows 960 and a surface 1800
    // high, 840 rows remain. A band starting at or below the bottom leaves none and is refused.
    if (top + rows > sh) rows = sh - top;
    if (rows <= 0) return debug_server_send_error(id, "display band outside the surface");
    char path[512];
    if (const char* err = debug_write_argb_png(line, "psx_screenshot_wide_hires.png", path, sizeof path,
                                               px.data() + size_t(top) * size_t(sw), sw, rows, "alloc failed", "png encode failed"))
        return debug_server_send_error(id, err);
    reply_written(id, path, sw, rows, scale);
}

void handle_wide_full(int id, const char* line) {
    gl_sync();
    const int base_x = json_get_int(line, "base_x", 0), alpha = json_get_int(line, "alpha", 0);
    // Counted in words, so the buffer takes 16 MiB; a surface of more pixels than this is refused.
    constexpr int kCap = 4194304;
    std::vector<uint32_t> px;
    if (!words(px, kCap)) return debug_server_send_error(id, "alloc failed");
    int w = 0, h = 0;
    if (gr_wide_dump_full(px.data(), kCap, &w, &h, base_x) <= 0 || w <= 0 || h <= 0 || int64_t(w) * h > kCap)
        return debug_server_send_error(id, "no wide surface (SW backend? native-wide engaged?)");
    // The alpha channel as a grey picture: each pixel's top byte in all three channels.
    if (alpha)
        for (size_t i = 0; i < size_t(w) * size_t(h); ++i) px[i] = (px[i] >> 24) * 0x010101u;
    char path[512];
    if (const char* err = debug_write_argb_png(line, "psx_wide_full.png", path, sizeof path, px.data(), w, h, "alloc failed",
                                               "png encode failed"))
        return debug_server_send_error(id, err);
    reply_written(id, path, w, h, 0);
}

void handle_dump_buffer(int id, const char* line) {
    sync_vram();
    const int y0 = json_get_int(line, "y", 0);
    GpuDisplayInfo d{};
    // The double modulo brings a negative y into 0 to 511, so -16 becomes 496. The fields left at
    // zero describe a window that is enabled and not 24-bit.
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
    if (const char* err = debug_write_rgb_png(line, "psx_buffer.png", path, sizeof path, rgb.data(), 512, 240, "png encode failed"))
        return debug_server_send_error(id, err);
    char esc[1100];
    json_escape_string(esc, sizeof esc, path);
    // The reply carries y as it was asked for, before wrapping.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"y\":%d}", id, esc, y0);
}

void handle_present_shot(int id, const char* line) {
    // The presenter writes the file later by name: the name is checked (and the file made) inside
    // the output folder now, and the presenter is handed the full path.
    char path[512];
    const char* why = "cannot open file";
    const std::string full = debug_output_file(line, "psx_present_shot.png", path, sizeof path, &why);
    if (full.empty()) return debug_server_send_error(id, why);
    if (!s_svc.present_shot_request || !s_svc.present_shot_request(full.c_str())) {
        // The name check has already made the file, so a refused request removes it and leaves no
        // empty picture behind.
        std::remove(full.c_str());
        return debug_server_send_error(id, "present_shot unavailable (headless, or the Vulkan backend which has no present readback)");
    }
    char esc[1100];
    json_escape_string(esc, sizeof esc, path);
    // Staged means the file has no picture yet. The client keeps this seq and polls
    // present_shot_seq until the number moves on, then looks at wrote.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"staged\":true,\"seq\":%u}", id, esc,
                          s_svc.present_shot_seq ? s_svc.present_shot_seq() : 0u);
}

// The wrote flag belongs to the last completed shot, so it says nothing about a staged one until
// seq has changed.
void handle_present_shot_seq(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"seq\":%u,\"wrote\":%d}", id, s_svc.present_shot_seq ? s_svc.present_shot_seq() : 0u,
                          svc_or0(s_svc.present_shot_ok) ? 1 : 0);
}

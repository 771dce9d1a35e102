// Displayed pixels and the 24-bit display staging. The GPU core keeps the staging state current
// (uploads, GP1 07/08, VBlank); the host's present and screenshot code read through here.
#include "gpu/gpu_display.h"

#include <stdlib.h>
#include <string.h>

#include "gpu/color_lut.h"
#include "gpu/gpu_internal.h"
#include "cop/mdec.h"
#include "core/psx_video_timing.h"


namespace {
// The colour table the configured screen kind (or PSX_SCREEN) gives, built on the first pixel
// after a change; a cache, so the machine reset drops it and the next pixel builds it again.
struct GpuScreenLut {
    ColorLut s_screen_lut;          // the table in use while s_screen_lut_used
    uint8_t s_screen_lut_used = 0;  // 0: none, the plain 5-to-8-bit expansion
    // gpu_set_screen_kind and the machine reset both clear this. The next 15-bit pixel then
    // rebuilds the table through gpu_screen_lut_refresh, which raises it again.
    uint8_t s_screen_lut_init = 0;  // the table matches the configuration
};
GpuScreenLut screen;
}  // namespace

void gpu_screen_lut_reset(void) { psx_record_reset_untouched(screen); }
PsxStateRecord gpu_screen_lut_record(void) { return PSX_STATE_RECORD("gpu.screen_lut", screen, PSX_STATE_CACHE); }

// Assigns every staging variable except the crop setting.
void gpu_stage_present_helpers(uint32_t upload_x1, int hold, int prev_h) {
    g_gpu.s_d24_upload_x1 = upload_x1;
    g_gpu.s_d24_present_hold = hold;
    g_gpu.s_d24_prev_disp_h = prev_h;
}

// Clears everything gpu_depth24_on_savestate_loaded clears, and also the upload span and the
// previous display height, which a loaded state keeps.
void gpu_depth24_reset_state(void) {
    g_gpu.s_d24_upload_x1 = 0;
    g_gpu.s_d24_present_hold = g_gpu.s_d24_present_skip = 0;
    g_gpu.s_d24_prev_disp_h = 0;
    g_gpu_scratch.s_d24_streaming = 0;
    memset(g_gpu_scratch.s_d24_rows, 0, sizeof g_gpu_scratch.s_d24_rows);
}

void gpu_set_screen_kind(int kind) {
    // An unknown kind falls back to 0, the raw picture. Only a real change drops the table, so
    // setting the same kind again costs no rebuild.
    if (kind < 0 || kind > 3) kind = 0;
    if (kind != g_gpu_settings.s_screen_kind_cfg) screen.s_screen_lut_init = 0;
    g_gpu_settings.s_screen_kind_cfg = kind;
}

// Returns 1 and writes *kind on an exact, case-sensitive match; otherwise returns 0 and leaves
// *kind alone. Null is accepted, so a getenv result can be passed straight in.
int screen_kind_from_name(const char* text, int* kind) {
    static const char names[4][10] = {"raw", "crt", "composite", "aperture"};
    if (!text) return 0;
    for (int i = 0; i < 4; i++)
        if (!strcmp(text, names[i])) {
            *kind = i;
            return 1;
        }
    return 0;
}

static void gpu_screen_lut_refresh(void) {
    if (screen.s_screen_lut_init) return;
    // Set before the early return for kind 0, so that the raw picture does not read the
    // environment again for each pixel.
    screen.s_screen_lut_init = 1;
    screen.s_screen_lut_used = 0;
    int kind = g_gpu_settings.s_screen_kind_cfg;
    int env_kind;
    if (screen_kind_from_name(getenv("PSX_SCREEN"), &env_kind)) kind = env_kind;
    if (kind == 0) return;
    ColorLutParams p{kind, -1.0, 0};
    color_lut_fill(&screen.s_screen_lut, &p);
    // A table that would change nothing counts as unused, which keeps the cheaper shift expansion
    // in the pixel path.
    screen.s_screen_lut_used = !color_lut_is_passthrough(&screen.s_screen_lut);
}

void gpu_display_pixel_rgb_in(const uint16_t* v, const GpuDisplayInfo* info, int x, int y, uint8_t* r,
                              uint8_t* g, uint8_t* b) {
    const uint8_t* row = (const uint8_t*)(v + ((info->display_y + y) & 511) * 1024);
    if (info->depth24) {
        // display_x counts 16-bit units while a pixel takes three bytes: display_x 16 and x 10
        // start at byte 62.
        const int byte = 3 * x + 2 * (info->display_x & 0x3FF);
        // A VRAM line holds 2048 bytes, and a 24-bit pixel that would run past it is black. From
        // display_x 0, x 681 ends at byte 2045 and is read, x 682 is not. The 15-bit path below
        // wraps to the line's start instead.
        if (byte + 2 > 2047) {
            *r = *g = *b = 0;
            return;
        }
        *r = row[byte];
        *g = row[byte + 1];
        *b = row[byte + 2];
        return;
    }
    gpu_screen_lut_refresh();
    const uint16_t c = v[((info->display_y + y) & 511) * 1024 + ((info->display_x + x) & 1023)];
    if (screen.s_screen_lut_used) {
        color_lut_map555(&screen.s_screen_lut, c, r, g, b);
        return;
    }
    // The top three bits are repeated at the bottom, so the full range is reached: 31 gives 255,
    // 16 gives 132, 0 stays 0.
    const int c5[3] = {c & 31, (c >> 5) & 31, (c >> 10) & 31};
    *r = (uint8_t)((c5[0] << 3) | (c5[0] >> 2));
    *g = (uint8_t)((c5[1] << 3) | (c5[1] >> 2));
    *b = (uint8_t)((c5[2] << 3) | (c5[2] >> 2));
}

void gpu_display_pixel_rgb(const GpuDisplayInfo* info, int x, int y, uint8_t* r, uint8_t* g, uint8_t* b) {
    gpu_display_pixel_rgb_in(g_gpu.vram, info, x, y, r, g, b);
}

uint32_t gpu_display_pixel_argb(const GpuDisplayInfo* info, int x, int y) {
    uint8_t r, g, b;
    gpu_display_pixel_rgb(info, x, y, &r, &g, &b);
    return 0xFF000000u | (uint32_t)r << 16 | (uint32_t)g << 8 | b;
}

int gpu_display_is_depth24(void) { return g_gpu.display_depth & 1; }

int gpu_depth24_rgb_limit(int x, int count) {
    if (!(g_gpu.display_depth & 1) || count <= 0) return count;
    const uint32_t x0 = (uint32_t)x & 0x3FF;
    if (x0 >= g_gpu.s_d24_upload_x1) return 0;
    // Only whole pixels inside the uploaded span count: an origin of 0 and a span end of 480 give
    // 960 bytes, so at most 320 pixels.
    const int bytes = 2 * (int)(g_gpu.s_d24_upload_x1 - x0);
    if (bytes <= 3) return 0;
    return count < bytes / 3 ? count : bytes / 3;
}

void gpu_depth24_upload_span_reset(void) { g_gpu.s_d24_upload_x1 = 0; }
int gpu_depth24_present_hold_tick(void) { return g_gpu.s_d24_present_skip; }

void gpu_depth24_on_savestate_loaded(void) {
    g_gpu.s_d24_present_hold = g_gpu.s_d24_present_skip = 0;
    g_gpu_scratch.s_d24_streaming = 0;
    memset(g_gpu_scratch.s_d24_rows, 0, sizeof g_gpu_scratch.s_d24_rows);
}

void gpu_depth24_present_row(const GpuDisplayInfo* info, int row, uint32_t* out, int width) {
    const int src = (row + info->display_y) & 511;
    if (mdec_recently_active(10)) {
        // Row marks left from an earlier movie are dropped when a new one starts, before the first
        // row is tested. The marks are indexed by wrapped VRAM line, not by output row.
        if (!g_gpu_scratch.s_d24_streaming) memset(g_gpu_scratch.s_d24_rows, 0, sizeof g_gpu_scratch.s_d24_rows);
        g_gpu_scratch.s_d24_streaming = 1;
        if (!g_gpu_scratch.s_d24_rows[src]) {
            for (int i = 0; i < width; i++) out[i] = 0xFF000000u;
            return;
        }
    } else {
        g_gpu_scratch.s_d24_streaming = 0;
    }
    const int x0 = info->display_x & 0x3FF;
    const uint8_t* bytes = (const uint8_t*)(g_gpu.vram + src * 1024);
    int n = 0;
    // At 1023 only two bytes of the line are left. The formula would still give one pixel, since
    // -1 / 3 truncates to 0, and its last byte would come from the next line. Origin 0 gives 682
    // pixels.
    if (x0 != 1023) {
        n = (2045 - 2 * x0) / 3 + 1;
        if (n > width) n = width;
        for (int i = 0; i < n; i++) {
            const uint8_t* p = bytes + 2 * x0 + 3 * i;
            out[i] = 0xFF000000u | (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
        }
    }
    for (int i = n; i < width; i++) out[i] = 0xFF000000u;
}

int gpu_depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* out, int width, int margin) {
    if (!out || width <= 0 || !info || info->screen_height == 0) return 0;
    // Starting from black gives the bars above and below the picture, as only the rows of the
    // picture are written afterwards.
    for (int i = 0; i < width * info->screen_height; i++) out[i] = 0xFF000000u;
    int count = 0;
    if (info->screen_origin_y < info->screen_height) {
        // The picture is cut at the bottom of the screen: origin 16 with height 240 on a 240-line
        // screen stages 224 rows.
        count = info->height < info->screen_height - info->screen_origin_y ? info->height
                                                                             : info->screen_height - info->screen_origin_y;
        for (int i = 0; i < count; i++)
            gpu_depth24_present_row(info, info->vram_skip_y + i, out + (size_t)(info->screen_origin_y + i) * width, width);
    }
    const int m7 = margin > 7 ? margin : 7;
    if (m7 >= width || (margin == 0 && !g_gpu_settings.s_d24_crop)) return count;
    int first_black = width - margin;
    const int x0 = info->display_x & 0x3FF;
    if (g_gpu.display_depth && (uint32_t)x0 < g_gpu.s_d24_upload_x1) {
        const int span_bytes = 2 * (int)(g_gpu.s_d24_upload_x1 - x0);
        const int s = span_bytes / 3;
        // The black edge moves left to the end of the uploaded pixels, never right of the margin.
        // With width 368, margin 0 and a 960-byte span, columns 320 to 367 are blacked.
        if (s < width && span_bytes > 3) first_black = s < width - margin ? s : width - margin;
    }
    for (int i = 0; i < count; i++) {
        uint32_t* row = out + (size_t)(info->screen_origin_y + i) * width;
        for (int c = first_black; c < width; c++) row[c] = 0xFF000000u;
    }
    return count;
}

void gpu_set_depth24_crop_to_picture(int on) { g_gpu_settings.s_d24_crop = on != 0; }
int gpu_depth24_crop_to_picture(void) { return g_gpu_settings.s_d24_crop; }

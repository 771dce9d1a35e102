// Recording backend for GPU tests: logs every drawing, state and VRAM slot call as text and
// forwards to the software rasteriser.
#include "tests/support/gpu_recording_backend.h"

#include <stdarg.h>
#include <stdio.h>

#include <sstream>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"

namespace psx_test {
namespace {
// Swaps in a backend table whose slots write one text line per call into the shared log before
// most of them pass the same arguments to the software renderer. Installing clears the log and
// makes the table current; a test then drives the GPU, often through raw GP0 words, and reads the
// log back whole or filtered by call name. Uninstalling selects the software backend again but
// leaves the log readable. The log and the table are single objects shared by all tests in the
// process, and nothing here locks them.
std::vector<std::string> g_log;

// Formats into a fixed buffer, so a line longer than 255 characters is cut there instead of
// overflowing. Lines carry no newline; each call adds exactly one log entry.
void rec(const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    g_log.emplace_back(buf);
}

// Starts from a copy of the software table, so a slot that is not replaced below still works but
// leaves no line in the log. The lambdas capture nothing, which is what lets them convert to plain
// function pointers; shared state has to come from globals such as g_log.
GpuRenderBackend make_table() {
    GpuRenderBackend t = SW_BACKEND;
    t.name = "recording";
    t.set_semi_transparency = [](int e, int m) { rec("semi %d %d", e, m); sw_set_semi_transparency(e, m); };
    t.set_mask_bits = [](int s, int c) { rec("mask %d %d", s, c); sw_set_mask_bits(s, c); };
    t.set_texture_window = [](uint32_t v) { rec("texwin %x", v); sw_set_texture_window(v); };
    t.set_color_modulation = [](int r, int g, int b, int raw) { rec("mod %d %d %d %d", r, g, b, raw); sw_set_color_modulation(r, g, b, raw); };
    // Only the enable value reaches the log. The six remaining values are forwarded but not
    // printed, so a test cannot tell two enabled calls apart here.
    t.set_precise_triangle = [](int e, int32_t a, int32_t b, int32_t c, int32_t d, int32_t f, int32_t g) {
        rec("precise %d", e);
        sw_set_precise_triangle(e, a, b, c, d, f, g);
    };
    t.set_perspective_triangle = [](int e, float a, float b, float c) { rec("persp %d", e); sw_set_perspective_triangle(e, a, b, c); };
    // This slot logs its values and forwards nothing, so it has no effect on the software
    // renderer's state.
    t.set_depth_triangle = [](int e, float a, float b, float c) { rec("depth %d %g %g %g", e, a, b, c); };
    t.fill_rect = [](int x, int y, int w, int h, uint16_t c) { rec("fill %d %d %d %d %x", x, y, w, h, c); sw_fill_rect(x, y, w, h, c); };
    t.copy_rect = [](int sx, int sy, int dx, int dy, int w, int h) { rec("copy %d %d %d %d %d %d", sx, sy, dx, dy, w, h); sw_copy_rect(sx, sy, dx, dy, w, h); };
    t.draw_flat_triangle = [](int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
        rec("flat_tri %d %d %d %d %d %d %x", x0, y0, x1, y1, x2, y2, c);
        sw_draw_flat_triangle(x0, y0, x1, y1, x2, y2, c);
    };
    t.draw_gouraud_triangle = [](int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2) {
        rec("gouraud_tri %d %d %x %d %d %x %d %d %x", x0, y0, c0, x1, y1, c1, x2, y2, c2);
        sw_draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    };
    // Arguments are logged in call order, vertex by vertex as x, y, u, v. Only the last value, p,
    // is printed in hex, so an expected line must write it without a 0x prefix.
    t.draw_textured_triangle = [](int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                                  int v2, int cx, int cy, int p) {
        rec("tex_tri %d %d %d %d %d %d %d %d %d %d %d %d %d %d %x", x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, p);
        sw_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, p);
    };
    t.draw_shaded_textured_triangle = [](int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                         uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, int cx, int cy, int p,
                                         int raw) {
        // The three colours and p are hex, everything else decimal. A colour follows its own
        // vertex, so the groups are five values long, unlike the four of tex_tri.
        rec("shtex_tri %d %d %d %d %x %d %d %d %d %x %d %d %d %d %x %d %d %x %d", x0, y0, u0, v0, c0, x1, y1, u1, v1, c1,
            x2, y2, u2, v2, c2, cx, cy, p, raw);
        sw_draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy, p, raw);
    };
    t.draw_flat_rect = [](int x, int y, int w, int h, uint16_t c) { rec("flat_rect %d %d %d %d %x", x, y, w, h, c); sw_draw_flat_rect(x, y, w, h, c); };
    t.draw_textured_rect = [](int x, int y, int w, int h, int u, int v, int cx, int cy, int p) {
        rec("tex_rect %d %d %d %d %d %d %d %d %x", x, y, w, h, u, v, cx, cy, p);
        sw_draw_textured_rect(x, y, w, h, u, v, cx, cy, p);
    };
    t.draw_textured_rect_scaled = [](int x, int y, int w, int h, int u0, int v0, int u1, int v1, int cx, int cy, int p) {
        rec("tex_rect_scaled %d %d %d %d %d %d %d %d %d %d %x", x, y, w, h, u0, v0, u1, v1, cx, cy, p);
        sw_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, cx, cy, p);
    };
    t.draw_line = [](int x0, int y0, int x1, int y1, uint16_t c) { rec("line %d %d %d %d %x", x0, y0, x1, y1, c); sw_draw_line(x0, y0, x1, y1, c); };
    // Logged in their 15-bit form, as the backends without the 24-bit entry receive them.
    t.draw_shaded_line24 = [](int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1) {
        // Only the log line is narrowed to 15 bits; the renderer still gets the full colours.
        // Different 24-bit colours can therefore produce identical lines. The name is the same as
        // in the 15-bit slot below, so one expected line covers both entries.
        rec("shaded_line %d %d %x %d %d %x", x0, y0, gr_rgb15(c0), x1, y1, gr_rgb15(c1));
        sw_draw_shaded_line24(x0, y0, c0, x1, y1, c1);
    };
    t.draw_shaded_line = [](int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
        rec("shaded_line %d %d %x %d %d %x", x0, y0, c0, x1, y1, c1);
        sw_draw_shaded_line(x0, y0, c0, x1, y1, c1);
    };
    // The pixel data is not logged, only the rectangle; a test that cares about the contents has
    // to look at VRAM.
    t.vram_transfer_in = [](int x, int y, int w, int h, const uint16_t* p) { rec("transfer_in %d %d %d %d", x, y, w, h); sw_vram_transfer_in(x, y, w, h, p); };
    t.set_draw_area = [](int l, int tp, int r, int b) { rec("draw_area %d %d %d %d", l, tp, r, b); sw_set_draw_area(l, tp, r, b); };
    // Recorded only, like the upload_open slot below: neither passes anything on to the software
    // renderer.
    t.set_draw_offset = [](int x, int y) { rec("draw_offset %d %d", x, y); };
    t.vram_upload_open = [](int open) { rec("upload_open %d", open); };
    // Hands back the software renderer's own result, so the caller takes the same path as it would
    // without recording.
    t.wide_set_view = [](int e, int s, int l, int r) { rec("wide_view %d %d %d %d", e, s, l, r); return sw_wide_set_view(e, s, l, r); };
    t.wide_disable_target = []() { rec("wide_disable"); sw_wide_disable_target(); };
    t.wide_clear = [](int b, int y, int h, uint16_t v) { rec("wide_clear %d %d %d %x", b, y, h, v); sw_wide_clear(b, y, h, v); };
    t.wide_clear_margins = [](int b, int y, int h, uint16_t v, int f) {
        rec("wide_margins %d %d %d %x %d", b, y, h, v, f);
        sw_wide_clear_margins(b, y, h, v, f);
    };
    t.wide_feedback_rect = [](int sb, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b, int raw, int m) {
        rec("feedback %d %d %d %d %d %d %d %d %d %d %d %d", sb, sx, sy, dx, dy, w, h, r, g, b, raw, m);
        sw_wide_feedback_rect(sb, sx, sy, dx, dy, w, h, r, g, b, raw, m);
    };
    return t;
}

// Static lifetime matters: installation passes the address of this table, so it has to outlive
// every use by the renderer.
GpuRenderBackend g_table = make_table();
}  // namespace

void gpu_recorder_install(int kind) {
    // Cleared before the table goes in, so calls made through it during installation would stay in
    // the log.
    g_log.clear();
    gr_set_backend_table(&g_table, kind);
}
void gpu_recorder_uninstall() { gr_set_backend(GPU_BACKEND_SOFTWARE); }
// Returns the live log, not a copy. Later GPU calls append to it and may move its storage, so
// don't hold iterators or line references across them; a test may clear it between steps.
std::vector<std::string>& gpu_recorder_log() { return g_log; }
const GpuRenderBackend* gpu_recorder_table() { return &g_table; }

// Compares whole first words, so "line" does not pick up "shaded_line" entries. Results keep the
// order of the log, not the order of the names. A name given twice returns its lines twice, and an
// empty list returns nothing.
std::vector<std::string> gpu_recorder_calls(const std::string& names) {
    std::vector<std::string> wanted;
    std::istringstream in(names);
    for (std::string w; in >> w;) wanted.push_back(w);
    std::vector<std::string> out;
    for (const std::string& line : g_log) {
        // A line without arguments, such as "wide_disable", has no space; find then gives npos and
        // substr returns the whole line.
        const std::string head = line.substr(0, line.find(' '));
        for (const std::string& w : wanted)
            if (head == w) out.push_back(line);
    }
    return out;
}

// Words go out one by one in list order, so a multi-word command must be listed as the port
// expects it: command word first, then its parameters.
void gp0(std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) gpu_write_gp0(w);
}

}  // namespace psx_test

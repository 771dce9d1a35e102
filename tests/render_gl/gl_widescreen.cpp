// The demo disc at 16:9 native-wide drawn through OpenGL above 1x: the renderer's wide target
// holds the scaled 4:3 picture in its middle and the game's background across both margins.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "enhance/widescreen.h"
#include "enhance/widescreen_backdrop_debug.h"
#include "enhance/widescreen_mode.h"
#include "enhance/widescreen_native_view.h"
#include "enhance/widescreen_tables.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_ws_hooks.h"
#include "host/frame/host_overlay.h"
#include "render_gl/gl_projected.h"
#include "render_gl/gl_ring.h"
#include "render_gl/gl_thread.h"
#include "host/video/video_startup.h"
#include "tests/render_gl/gl_fixture.h"
#include "tests/support/demo_disc_run.h"

namespace {

constexpr uint64_t kFrames = 40;  // past the boot and the texture upload, the cube turned

struct Picture {
    std::vector<uint32_t> argb;
    int w = 0, h = 0;
    uint32_t at(int x, int y) const { return argb[static_cast<size_t>(y) * w + x] & 0xFFFFFF; }
};

class GlWidescreen : public gl_test::GlWindowTest {
protected:
    void TearDown() override {
        ws_mode_reset();
        enhance_widescreen_detach();
        gr_wide_configure(0, 0);
        video_set_aspect_num(4);
        video_set_aspect_den(3);
        gl_test::GlWindowTest::TearDown();
    }
    // Frame 40 of the demo at 16:9 through OpenGL at `scale`: the wide target when the frame is
    // gameplay (native-wide), else the 4:3 scaled picture. False with the reason in skip.
    bool run(int scale, bool gameplay, Picture* out) {
        if (psx_test::read_file_bytes(psx_test::demo_disc_path()).empty()) {
            skip = "demo disc not built";
            return false;
        }
        bool gl = false;
        psx_test::TestCpu cpu{};
        const psx_test::HeadlessDemoRun r = psx_test::run_demo_headless(cpu, kFrames, [&] {
            ws_mode_reset();
            ws_tables_reset();
            enhance_widescreen_attach();
            gpu_ws_set_native_wide(1);
            gpu_ws_set_gte_game_mode(gameplay ? 1 : 0);
            video_set_aspect_num(16);
            video_set_aspect_den(9);
            video_display_widescreen_set_engaged(1);
            gl = use_gl(scale);
        });
        if (!gl) return false;
        EXPECT_EQ(r.boot, -1);
        EXPECT_EQ(gr_backend(), GPU_BACKEND_OPENGL);
        EXPECT_EQ(gr_scale(), scale);
        GpuDisplayInfo info;
        gpu_get_display_info(&info);
        out->h = scale * static_cast<int>(info.height);
        if (gameplay) {
            EXPECT_EQ(ws_native_wide_active(), 1);
            EXPECT_TRUE(gr_wide_supported());
            out->w = scale * ws_nw_present_width();
            out->argb.assign(static_cast<size_t>(out->w) * out->h, 0);
            EXPECT_GT(gr_render_wide_display(out->argb.data(), out->w * 4, info.display_x, info.display_y, info.height), 0);
        } else {
            EXPECT_EQ(gpu_ws_present_native_43(), 1);
            out->w = scale * static_cast<int>(info.width);
            out->argb.assign(static_cast<size_t>(out->w) * out->h, 0);
            EXPECT_GT(gr_render_display_hires(out->argb.data(), out->w * 4, info.display_x, info.display_y, info.width,
                                              info.height),
                      0);
        }
        return true;
    }
};

// At 1x and 2x the wide target is s x 426 columns: its middle s x 320 are the 4:3 OpenGL picture
// at that scale word for word, and the demo's background fill reaches both outer columns.
TEST_F(GlWidescreen, NativeWideWidensTheScaledPicture) {
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        Picture narrow, wide;
        if (!run(scale, false, &narrow)) GTEST_SKIP() << skip;
        ASSERT_TRUE(run(scale, true, &wide)) << skip;
        ASSERT_EQ(narrow.w, scale * 320);
        ASSERT_EQ(wide.w, scale * 426);
        ASSERT_EQ(wide.h, narrow.h);
        const int margin = scale * 53;
        for (int y = 0; y < narrow.h; y++)
            for (int x = 0; x < narrow.w; x++)
                ASSERT_EQ(wide.at(x + margin, y), narrow.at(x, y)) << "at (" << x << ", " << y << ")";
        // The background: the 4:3 picture's edge colours fill the outermost columns, top to bottom.
        ASSERT_NE(narrow.at(0, 0), 0u);
        for (int y = 0; y < wide.h; y++) {
            ASSERT_EQ(wide.at(0, y), narrow.at(0, y)) << "left edge, row " << y;
            ASSERT_EQ(wide.at(wide.w - 1, y), narrow.at(narrow.w - 1, y)) << "right edge, row " << y;
        }
    }
}

// Primitives straight through the backend at 2x on a 426-wide target over the frame buffer at
// x 0: a rectangle over the whole 4:3 picture is a background and covers the margins; any other
// drawing lands 53 columns right, moved again by the view's shift; the view's pads bound it.
// With wide-fast too: the rectangle inside the centre is left out and comes from VRAM, and what
// the view drew stays.
TEST_F(GlWidescreen, WideTargetTakesDrawingShiftedByTheView) {
    if (!use_gl(2)) GTEST_SKIP() << skip;
    ASSERT_EQ(gr_scale(), 2);
    const int fast_default = gl_renderer_get_wide_fast();
    for (const int fast : {0, 1}) {
        SCOPED_TRACE(fast ? "wide-fast" : "drawn twice");
        gl_renderer_set_wide_fast(fast);
        gr_wide_configure(0, 0);
        ASSERT_TRUE(gr_wide_configure(426, 53));
        ASSERT_TRUE(gr_wide_set_target(0));
        gr_set_draw_area(0, 0, 319, 239);
        gr_set_draw_offset(0, 0);
        const uint16_t blue = 20 << 10, red = 31, green = 31 << 5;
        gr_draw_flat_rect(0, 0, 320, 240, blue);
        gr_draw_flat_rect(10, 20, 4, 4, red);
        gr_wide_set_view(1, -5, 30, 0);
        gr_draw_flat_triangle(100, 100, 110, 100, 100, 110, green);
        gr_draw_flat_rect(-30, 200, 20, 4, red);  // left of the picture, half inside the left pad
        gr_wide_set_view(0, 0, 0, 0);
        const int W = 2 * 426, H = 2 * 240;
        std::vector<uint32_t> px(static_cast<size_t>(W) * H);
        ASSERT_GT(gr_render_wide_display(px.data(), W * 4, 0, 0, 240), 0);
        const auto at = [&](int x, int y) { return px[static_cast<size_t>(2 * y) * W + 2 * x] & 0xFFFFFF; };
        const uint32_t kBlue = 0xA5u, kRed = 0xFF0000u, kGreen = 0x00FF00u;
        struct Case {
            int x, y;
            uint32_t want;
            const char* what;
        } cases[] = {
            {0, 0, kBlue, "background reaches the left edge"},
            {425, 239, kBlue, "background reaches the right edge"},
            {63, 21, kRed, "rectangle 53 columns right"},
            {10, 21, kBlue, "nothing at the rectangle's 4:3 place"},
            {149, 101, kGreen, "triangle moved by the view's shift too"},
            {160, 101, kBlue, "nothing at the unshifted place"},
            {20, 201, kBlue, "the left pad keeps the margin"},
            {32, 201, kRed, "drawing reaches the pad's edge"},
        };
        for (const Case& c : cases) EXPECT_EQ(at(c.x, c.y), c.want) << c.what << " at (" << c.x << ", " << c.y << ")";
        // The scaled 4:3 surface keeps the primitives where the console drew them.
        std::vector<uint32_t> narrow(static_cast<size_t>(640) * 480);
        ASSERT_GT(gr_render_display_hires(narrow.data(), 640 * 4, 0, 0, 320, 240), 0);
        EXPECT_EQ(narrow[static_cast<size_t>(42) * 640 + 22] & 0xFFFFFF, kRed);
        EXPECT_EQ(narrow[static_cast<size_t>(202) * 640 + 200] & 0xFFFFFF, kGreen);
        gr_wide_disable_target();
    }
    gl_renderer_set_wide_fast(fast_default);
}

}  // namespace

namespace {

// Two frame buffers side by side (x 0 and x 320), each widened to 426 columns at 2x; a scene
// draws into them through the backend and the picture of the one at x 320 is compared.
constexpr int kWideW = 426, kMargin = 53, kScale = 2;
using Scene = std::function<void()>;

void target(int base) {
    ASSERT_TRUE(gr_wide_set_target(base));
    gr_set_draw_area(base, 0, base + 319, 239);
    gr_set_draw_offset(base, 0);
}

// The scene on fresh surfaces through the current backend; the picture's 5-bit channels.
std::vector<uint32_t> wide_picture(const Scene& scene) {
    gr_wide_configure(0, 0);
    EXPECT_TRUE(gr_wide_configure(kWideW, kMargin));
    gr_set_mask_bits(0, 0);
    gr_set_semi_transparency(0, 0);
    gr_wide_set_view(0, 0, 0, 0);
    scene();
    gr_set_mask_bits(0, 0);
    gr_set_semi_transparency(0, 0);
    gr_wide_set_view(0, 0, 0, 0);
    const int W = kScale * kWideW, H = kScale * 240;
    std::vector<uint32_t> px(static_cast<size_t>(W) * H);
    EXPECT_GT(gr_render_wide_display(px.data(), W * 4, 320, 0, 240), 0);
    gr_wide_disable_target();
    for (uint32_t& p : px) p = (p >> 3) & 0x1F1F1F;
    return px;
}

// Every scene drawn by the software rasteriser at 2x, then through OpenGL at 2x, drawn twice and
// with wide-fast: the wide pictures must agree pixel for pixel. False when OpenGL is missing
// (skip says why).
template <class Case, class Fixture>
bool same_as_software(Fixture* t, const std::vector<Case>& cases,
                      const std::function<void(const Case&)>& scene, std::string* skip) {
    std::vector<std::vector<uint32_t>> soft;
    gr_set_backend(GPU_BACKEND_SOFTWARE);
    gr_init(gpu_get_vram());
    gr_set_scale(kScale);
    for (const Case& c : cases) soft.push_back(wide_picture([&] { scene(c); }));
    gr_wide_configure(0, 0);
    if (!t->use_gl_public(kScale)) {
        *skip = t->skip_public();
        return false;
    }
    const int fast_default = gl_renderer_get_wide_fast();
    for (size_t k = 0; k < 2 * cases.size(); k++) {
        const size_t i = k % cases.size();
        gl_renderer_set_wide_fast(k >= cases.size());
        SCOPED_TRACE(k >= cases.size() ? "wide-fast" : "drawn twice");
        SCOPED_TRACE(cases[i].what);
        const std::vector<uint32_t> gl = wide_picture([&] { scene(cases[i]); });
        int bad = 0;
        for (size_t k = 0; k < gl.size() && bad < 5; k++) {
            if (gl[k] == soft[i][k]) continue;
            const int x = static_cast<int>(k % (kScale * kWideW)) / kScale, y = static_cast<int>(k / (kScale * kWideW)) / kScale;
            ADD_FAILURE() << "wide column " << x << " row " << y << ": OpenGL " << std::hex << gl[k] << " software "
                          << soft[i][k];
            bad++;
        }
    }
    gl_renderer_set_wide_fast(fast_default);
    gr_wide_configure(0, 0);
    return true;
}

class GlWideVsSoftware : public gl_test::GlWindowTest {
public:
    bool use_gl_public(int scale) { return use_gl(scale); }
    std::string skip_public() const { return skip; }
protected:
    void TearDown() override {
        gr_wide_configure(0, 0);
        gl_test::GlWindowTest::TearDown();
    }
};

constexpr uint16_t kBlue = 20 << 10, kGreen = 24 << 5, kRed = 28, kGrey = 12 | 12 << 5 | 12 << 10;

// Edge reveals: the frame buffer at x 0 holds last frame's wide picture (coloured bars in both
// margins, a console-black bar among them); the one at x 320 takes a copy of its margins as the
// reveal step asks, opaque or blended, modulated or raw, under the mask test and a shifted view.
struct Reveal {
    const char* what;
    int r, g, b, raw, blend, mask_check, shift;
};

void reveal_scene(const Reveal& c) {
    target(0);
    gr_draw_flat_rect(0, 0, 320, 240, kBlue);
    gr_draw_flat_rect(-50, 10, 20, 200, kRed);
    gr_draw_flat_rect(-30, 30, 10, 100, 0);  // console black: not copied
    gr_draw_flat_rect(-20, 40, 15, 150, kGrey | 0x0210);
    gr_draw_flat_rect(330, 20, 40, 180, kGreen | 9);
    target(320);
    gr_draw_flat_rect(320, 0, 320, 240, kGrey);
    gr_set_mask_bits(1, 0);
    gr_draw_flat_rect(280, 100, 30, 30, kRed | 0x2000);  // masked pixels in the left margin
    gr_draw_flat_rect(650, 60, 10, 60, kBlue | 7);       // and in the right one
    gr_set_mask_bits(0, c.mask_check);
    if (c.shift) gr_wide_set_view(1, c.shift, 0, 0);
    // The source's left margin onto the target's, the right one likewise.
    gr_wide_feedback_rect(0, -kMargin, 0, 320 - kMargin, 0, kMargin, 240, c.r, c.g, c.b, c.raw, c.blend);
    gr_wide_feedback_rect(0, 320, 0, 640, 0, kMargin, 240, c.r, c.g, c.b, c.raw, c.blend);
}

TEST_F(GlWideVsSoftware, EdgeRevealCopiesMatchSoftware) {
    const std::vector<Reveal> cases = {
        {"raw, opaque", 128, 128, 128, 1, -1, 0, 0},
        {"modulated to itself", 128, 128, 128, 0, -1, 0, 0},
        {"modulated darker, per channel", 64, 200, 16, 0, -1, 0, 0},
        {"modulated to saturation", 255, 255, 255, 0, -1, 0, 0},
        {"average blend", 128, 128, 128, 0, 0, 0, 0},
        {"additive blend", 128, 128, 128, 1, 1, 0, 0},
        {"subtractive blend", 128, 128, 128, 1, 2, 0, 0},
        {"quarter blend", 100, 128, 180, 0, 3, 0, 0},
        {"mask test keeps masked pixels", 128, 128, 128, 1, -1, 1, 0},
        {"view shift moves source and target", 128, 128, 128, 1, -1, 0, 12},
    };
    std::string why;
    if (!same_as_software<Reveal>(this, cases, reveal_scene, &why)) GTEST_SKIP() << why;
}

// Mask bits on the wide target: a first layer sets them (flat, textured with mask-bit texels,
// or a mask-bit clear), a second layer drawn
// with the mask test must leave them, in the margins as in the middle.
struct MaskCase {
    const char* what;
    int layer;       // 0 flat, 1 textured with mask-bit texels, 2 margin clear
    int set_first;   // the first layer draws with mask set
    int check_first; // and under the mask test
    int check;       // the second layer tests the mask
    int second;      // 0 flat, 1 textured, 2 semi-transparent textured, 3 triangle
};

// A 16 x 16 direct-colour texture at VRAM (640, 256): mask-bit texels in the left half, console
// black (transparent) in one corner.
void upload_texture() {
    uint16_t tex[16 * 16];
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            tex[y * 16 + x] = (x < 4 && y < 4) ? 0 : static_cast<uint16_t>((x < 8 ? 0x8000 : 0) | (x + 8) | (y + 4) << 5 | 9 << 10);
    gr_vram_transfer_in(640, 256, 16, 16, tex);
}
constexpr int kTexPage = 10 | 1 << 4 | 2 << 7;

void textured(int x, int y, int w, int h) {
    gr_set_color_modulation(128, 128, 128, 1);
    gr_draw_textured_rect(x, y, w, h, 0, 0, 0, 0, kTexPage);
}

void mask_scene(const MaskCase& c) {
    upload_texture();
    target(320);
    gr_draw_flat_rect(320, 0, 320, 240, kGrey);
    gr_set_mask_bits(c.set_first, c.check_first);
    // First layer over the left margin, the 4:3 edge and the right margin.
    for (const int x : {280, 310, 630}) {
        switch (c.layer) {
        case 0: gr_draw_flat_rect(x, 50, 16, 16, kRed); break;
        case 1: textured(x, 50, 16, 16); break;
        default: break;
        }
    }
    if (c.layer == 2) gr_wide_clear_margins(320, 50, 16, 0x8000 | kRed, 3);
    gr_set_mask_bits(0, c.check);
    for (const int x : {276, 306, 626}) {
        switch (c.second) {
        case 0: gr_draw_flat_rect(x, 54, 16, 8, kBlue); break;
        case 1: textured(x, 46, 16, 16); break;
        case 2:
            gr_set_semi_transparency(1, 1);
            textured(x, 46, 16, 16);
            gr_set_semi_transparency(0, 0);
            break;
        default: gr_draw_flat_triangle(x, 40, x + 24, 52, x, 70, kGreen); break;
        }
    }
}

TEST_F(GlWideVsSoftware, MaskBitsOnTheWideTargetMatchSoftware) {
    const std::vector<MaskCase> cases = {
        {"flat mask set, flat tested", 0, 1, 0, 1, 0},
        {"flat mask set, untested draw covers it", 0, 1, 0, 0, 0},
        {"flat without mask, tested draw covers it", 0, 0, 0, 1, 0},
        {"mask-bit texels, flat tested", 1, 0, 0, 1, 0},
        {"mask-bit texels drawn under the test, flat tested", 1, 0, 1, 1, 0},
        {"mask-bit texels, textured tested", 1, 0, 0, 1, 1},
        {"mask set by texture draw, semi-transparent tested", 1, 1, 0, 1, 2},
        {"mask-bit margin clear, triangle tested", 2, 0, 0, 1, 3},
    };
    std::string why;
    if (!same_as_software<MaskCase>(this, cases, mask_scene, &why)) GTEST_SKIP() << why;
}

// An interlaced 480-line display: every kind of drawing onto the wide target leaves the rows of
// the field on screen (even or odd, by the display's first row), margins included, as software does.
struct Interlaced {
    const char* what;
    int display_y;  // the display's first row: the kept parity follows it
    int shift;
};

void interlaced_scene(const Interlaced& c) {
    target(0);
    gr_draw_flat_rect(0, 0, 320, 240, kGrey);
    gr_draw_flat_rect(-40, 20, 30, 60, kRed | 0x0300);
    upload_texture();
    gpu_write_gp1(0x05000000u | static_cast<uint32_t>(c.display_y) << 10);
    gpu_write_gp1(0x08000024u);
    target(320);
    if (c.shift) gr_wide_set_view(1, c.shift, 0, 0);
    gr_draw_flat_rect(320, 0, 320, 240, kBlue);  // the background, across both margins
    gr_draw_flat_rect(290, 30, 50, 21, kRed);
    gr_draw_flat_triangle(600, 100, 680, 110, 610, 171, kGreen);
    textured(300, 180, 16, 16);
    gr_wide_feedback_rect(0, -kMargin, 0, 320 - kMargin, 0, kMargin, 240, 128, 128, 128, 1, -1);
    gpu_write_gp1(0x08000000u);
    gpu_write_gp1(0x05000000u);
}

TEST_F(GlWideVsSoftware, InterlacedDrawingLeavesTheShownFieldAsSoftware) {
    const std::vector<Interlaced> cases = {
        {"display from row 0", 0, 0},
        {"display from row 1", 1, 0},
        {"under a shifted view", 1, 9},
    };
    // The scene must leave rows, or the comparison shows nothing (a reset drops drawing to the display).
    gpu_write_gp1(0x00000000u);
    gpu_write_gp1(0x08000024u);
    EXPECT_NE(gpu_raster_skipped_row(), 0xFFFFFFFFu);
    gpu_write_gp1(0x08000000u);
    std::string why;
    if (!same_as_software<Interlaced>(this, cases, interlaced_scene, &why)) GTEST_SKIP() << why;
}

// Backdrops: primitives the widescreen layer classes as backdrop are stretched about the 4:3
// picture's middle into the margins (automatically to the wide width, or by a set percentage),
// each kind of primitive as the software rasteriser places it; drawing after them is not.
int s_in_backdrop = 0;
int in_backdrop() { return s_in_backdrop; }

struct Backdrop {
    const char* what;
    int pct, shift, kind;
    int probe_x, probe_y;  // a wide pixel only the stretched primitive covers
};

void backdrop_scene(const Backdrop& c) {
    upload_texture();
    target(320);
    gr_draw_flat_rect(320, 0, 320, 240, kGrey);
    gpu_ws_set_backdrop_stretch(-1, c.pct);
    if (c.shift) gr_wide_set_view(1, c.shift, 0, 0);
    s_in_backdrop = 1;
    gr_set_color_modulation(128, 128, 128, 1);
    switch (c.kind) {
    case 0: gr_draw_flat_triangle(322, 10, 636, 20, 330, 200, kRed); break;
    case 1: gr_draw_gouraud_triangle(321, 30, kRed, 630, 60, kGreen, 400, 220, kBlue); break;
    case 2:
        textured(320, 40, 16, 16);
        textured(620, 100, 16, 16);
        break;
    case 3: gr_draw_textured_rect_scaled(322, 60, 64, 32, 0, 0, 16, 16, 0, 0, kTexPage); break;
    case 4: gr_draw_textured_triangle(321, 20, 0, 0, 500, 30, 15, 0, 330, 180, 0, 15, 0, 0, kTexPage); break;
    case 5:
        gr_draw_shaded_textured_triangle(325, 50, 0, 0, 0x804020, 636, 70, 15, 0, 0x208040, 340, 230, 0, 15,
                                         0x404080, 0, 0, kTexPage, 0);
        break;
    default: gr_draw_flat_rect(321, 150, 100, 40, kGreen); break;
    }
    s_in_backdrop = 0;
    gr_draw_flat_rect(330, 234, 20, 4, kBlue);  // not a backdrop: drawn in place
    gpu_ws_set_backdrop_stretch(-1, 0);
}

TEST_F(GlWideVsSoftware, BackdropsStretchIntoTheMarginsAsSoftware) {
    const GpuWsHooks saved = *gpu_ws_hooks_get();
    GpuWsHooks hooks = saved;
    hooks.prim_in_backdrop = in_backdrop;
    gpu_set_ws_hooks(&hooks);
    // Word for word against software where the two agree on the unstretched primitive too.
    const std::vector<Backdrop> cases = {
        {"flat triangle", 0, 0, 0, 15, 100},
        {"sprites at both edges", 0, 0, 2, 0, 45},
        {"scaled sprite", 0, 0, 3, 5, 70},
        {"flat rectangle inside the picture", 0, 0, 6, 5, 160},
        {"sprites stretched by 150 percent", 150, 0, 2, 424, 105},
        {"sprites under a shifted view", 0, 7, 2, 7, 45},
    };
    // Gouraud and textured triangles differ from software at a few pixels even unstretched
    // (colour steps, edge texels): for them, where the stretch puts them.
    const std::vector<Backdrop> placed = {
        {"Gouraud triangle", 0, 0, 1, 45, 100},
        {"textured triangle", 0, 0, 4, 10, 100},
        {"shaded textured triangle", 0, 0, 5, 25, 140},
    };
    std::string why;
    const bool ran = same_as_software<Backdrop>(this, cases, backdrop_scene, &why);
    if (ran) {
        std::vector<Backdrop> all = cases;
        all.insert(all.end(), placed.begin(), placed.end());
        for (const Backdrop& c : all) {
            SCOPED_TRACE(c.what);
            const std::vector<uint32_t> px = wide_picture([&] { backdrop_scene(c); });
            const auto at = [&](int x, int y) {
                return px[static_cast<size_t>(kScale * y) * kScale * kWideW + kScale * x];
            };
            const uint32_t grey = at(200, 5);
            EXPECT_NE(at(c.probe_x, c.probe_y), grey) << "stretched into the left margin";
            // The blue rectangle drawn after the backdrop lands 53 columns right, unstretched.
            const int blue_x = 330 - 320 + kMargin + c.shift;
            EXPECT_NE(at(blue_x + 1, 235), grey);
            EXPECT_EQ(at(blue_x - 1, 235), grey) << "the rectangle after the backdrop is not stretched";
        }
        // With the render thread replaying, the widescreen layer's answer travels with the records:
        // the target is chosen (which takes the thread), then a frame boundary lets it run again
        // and the sprites are recorded.
        const std::vector<uint32_t> direct = wide_picture([&] { backdrop_scene(cases[1]); });
        if (gl_renderer_render_thread_start(2) == 1) {
            const std::vector<uint32_t> threaded = wide_picture([&] {
                upload_texture();
                target(320);
                gr_draw_flat_rect(320, 0, 320, 240, kGrey);
                gl_renderer_render_thread_frame_boundary();
                s_in_backdrop = 1;
                gr_set_color_modulation(128, 128, 128, 1);
                textured(320, 40, 16, 16);
                textured(620, 100, 16, 16);
                s_in_backdrop = 0;
                gr_draw_flat_rect(330, 234, 20, 4, kBlue);
            });
            gl_renderer_render_thread_stop();
            EXPECT_TRUE(threaded == direct) << "the render thread stretches the backdrop as the direct path does";
        } else {
            ADD_FAILURE() << "the render thread did not start";
        }
    }
    hooks = *gpu_ws_hooks_get();
    hooks.prim_in_backdrop = saved.prim_in_backdrop;
    gpu_set_ws_hooks(&hooks);
    if (!ran) GTEST_SKIP() << why;
}

// Without the phase mode any untagged primitive within the 4:3 picture (give or take the
// threshold) is a backdrop; the widescreen layer's class 2 is an edge stretch, which keeps the
// middle band (here [373.5, 586.5] at 200 percent) and stretches only what lies outside it.
// Target 426 wide, margins 53 at x 320: VRAM x maps to wide column x - 267, the automatic
// stretch is 426 / 320 about x 480. The software rasteriser knows neither, so the places are
// hand-computed; the render thread must place them as the direct path does.
int s_tagged = 0;
int prim_tagged() { return s_tagged; }

struct GateCase {
    const char* what;
    int phase, thresh, cls, tagged, shape;  // shape 0 rectangle x 330..430, 1/2 triangle x 318..641/650
    std::vector<std::array<int, 3>> probes;  // wide column, row, 1 painted / 0 grey
};

void gate_scene(const GateCase& c, bool boundary) {
    target(320);
    gr_draw_flat_rect(320, 0, 320, 240, kGrey);
    if (boundary) gl_renderer_render_thread_frame_boundary();
    WsBackdropDebug dbg = *ws_backdrop_debug();
    dbg.g_ws_bd_phase_mode = c.phase;
    dbg.g_ws_bd_phase_thresh = c.thresh;
    ws_backdrop_debug_set(&dbg);
    gpu_ws_set_nw_textured_edges(1, 200);
    s_in_backdrop = c.cls;
    s_tagged = c.tagged;
    if (c.shape == 0) gr_draw_flat_rect(330, 150, 100, 40, kGreen);
    else gr_draw_flat_triangle(318, 10, c.shape == 1 ? 641 : 650, 10, 318, 100, kRed);
    s_in_backdrop = s_tagged = 0;
    dbg = *ws_backdrop_debug();
    dbg.g_ws_bd_phase_mode = 1;
    dbg.g_ws_bd_phase_thresh = 0;
    ws_backdrop_debug_set(&dbg);
    gpu_ws_set_nw_textured_edges(0, 0);
}

TEST_F(GlWideVsSoftware, TheGeometricGateAndTheEdgeStretchPlaceBackdrops) {
    if (!use_gl_public(kScale)) GTEST_SKIP() << skip_public();
    const GpuWsHooks saved = *gpu_ws_hooks_get();
    GpuWsHooks hooks = saved;
    hooks.prim_in_backdrop = in_backdrop;
    hooks.prim_is_tagged = prim_tagged;
    gpu_set_ws_hooks(&hooks);
    const std::vector<GateCase> cases = {
        // Stretched: x 330..430 to 280..413, wide columns 13..145; in place 63..162.
        {"untagged within the picture", 0, 0, 0, 0, 0, {{20, 160, 1}, {150, 160, 0}}},
        {"tagged", 0, 0, 0, 1, 0, {{20, 160, 0}, {150, 160, 1}}},
        {"the phase mode: not classed", 1, 0, 0, 0, 0, {{20, 160, 0}, {150, 160, 1}}},
        // x 318 is 2 left of the picture, 641 one past it: within a threshold of 4.
        {"within the threshold", 0, 4, 0, 0, 1, {{5, 12, 1}}},
        {"past the threshold", 0, 4, 0, 0, 2, {{5, 12, 0}}},
        // Edge stretch: 330 to 287 (column 20), 430 stays (columns up to 162).
        {"edge stretch", 1, 0, 2, 0, 0, {{15, 160, 0}, {25, 160, 1}, {155, 160, 1}}},
        {"the same primitive classed a backdrop", 1, 0, 1, 0, 0, {{15, 160, 1}, {155, 160, 0}}},
    };
    std::vector<std::vector<uint32_t>> direct;
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.what);
        direct.push_back(wide_picture([&] { gate_scene(c, false); }));
        const std::vector<uint32_t>& px = direct.back();
        const auto at = [&](int x, int y) { return px[static_cast<size_t>(kScale * y) * kScale * kWideW + kScale * x]; };
        const uint32_t grey = at(200, 5);
        for (const auto& [x, y, painted] : c.probes)
            EXPECT_EQ(at(x, y) != grey, painted == 1) << "wide column " << x << " row " << y;
    }
    if (gl_renderer_render_thread_start(2) == 1) {
        for (size_t i = 0; i < cases.size(); i++) {
            SCOPED_TRACE(cases[i].what);
            EXPECT_TRUE(wide_picture([&] { gate_scene(cases[i], true); }) == direct[i])
                << "the render thread places the backdrop as the direct path does";
        }
        gl_renderer_render_thread_stop();
    } else {
        ADD_FAILURE() << "the render thread did not start";
    }
    gpu_set_ws_hooks(&saved);
}

// A vertex with only its place and w: no texel, colour zero.
GpuWsProjectedVertex at(double x, double y, double w) { return {x, y, w, 0, 0, 0, 0, 0}; }

// Clipping of projected triangles against w = 1 and the bounds, in double precision.
TEST(GlProjectedClip, NearPlaneAndBoundsCutTheTriangle) {
    using V = GpuWsProjectedVertex;
    const GlProjectedBounds b{266, 694, -1, 240};
    const V a{800, 100, 2, 0, 0, 1, 1, 1}, bb{880, 100, 2, 16, 0, 1, 1, 1};
    struct Case {
        const char* what;
        V tri[3];
        int count;
        std::vector<double> xs;  // x / w of the clipped polygon in order
    } cases[] = {
        {"inside the bounds: unchanged", {a, bb, V{800, 300, 2, 0, 32, 1, 1, 1}}, 3, {400, 440, 400}},
        {"behind the near plane: nothing", {at(10, 10, 0.5), at(20, 10, 0.9), at(10, 20, 0.2)}, 0, {}},
        {"crossing the near plane: a quadrilateral", {a, bb, V{0, 300, 0, 0, 32, 1, 1, 1}}, 4, {400, 400, 440, 440}},
        {"past the left bound: cut at it", {at(200, 10, 1), at(300, 10, 1), at(300, 100, 1)}, 4, {266, 266, 300, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        V out[9];
        const int n = gl_projected_clip(c.tri, b, out);
        ASSERT_EQ(n, c.count);
        for (int i = 0; i < n; i++) {
            EXPECT_NEAR(out[i].x / out[i].w, c.xs[static_cast<size_t>(i)], 1e-9) << "vertex " << i;
            EXPECT_GE(out[i].w, 1.0 - 1e-12);
        }
    }
    // The cut keeps every value linear: the near-plane points lie halfway in u, v and y.
    V out[9];
    const V tri[3] = {a, bb, V{0, 300, 0, 0, 32, 1, 1, 1}};
    ASSERT_EQ(gl_projected_clip(tri, b, out), 4);
    EXPECT_DOUBLE_EQ(out[0].v, 16.0);
    EXPECT_DOUBLE_EQ(out[0].y / out[0].w, 200.0);
    EXPECT_DOUBLE_EQ(out[3].u, 8.0);
}

// Projected triangles through OpenGL onto the wide target at 2x equal the ordinary textured
// triangles of what remains after clipping, drawn the same way.
struct Projected {
    const char* what;
    GpuWsProjectedVertex tri[3];
    std::vector<std::array<int, 12>> plain;  // x, y, u, v of each vertex of each ordinary triangle
};

void plain_triangles(const Projected& c) {
    for (const auto& t : c.plain)
        gr_draw_textured_triangle(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10], t[11], 0, 0,
                                  kTexPage);
}

TEST_F(GlWideVsSoftware, ProjectedTrianglesDrawWhatTheClipLeaves) {
    if (!use_gl(kScale)) GTEST_SKIP() << skip;
    using V = GpuWsProjectedVertex;
    const double k = 128.0 / 255.0;
    const std::vector<Projected> cases = {
        {"w = 1, reaching into the left margin",
         {V{290, 20, 1, 0, 0, k, k, k}, V{360, 30, 1, 15, 0, k, k, k}, V{300, 90, 1, 0, 15, k, k, k}},
         {{290, 20, 0, 0, 360, 30, 15, 0, 300, 90, 0, 15}}},
        {"w = 2 everywhere",
         {V{800, 100, 2, 0, 0, k, k, k}, V{880, 100, 2, 15, 0, k, k, k}, V{800, 300, 2, 0, 15, k, k, k}},
         {{400, 50, 0, 0, 440, 50, 15, 0, 400, 150, 0, 15}}},
        {"behind the near plane", {V{800, 100, 0.5, 0, 0, k, k, k}, at(880, 100, 0.5), at(800, 300, 0.25)}, {}},
        {"crossing the near plane",
         {V{800, 100, 2, 0, 0, k, k, k}, V{880, 100, 2, 16, 0, k, k, k}, V{0, 300, 0, 0, 32, k, k, k}},
         {{400, 200, 0, 16, 400, 50, 0, 0, 440, 50, 16, 0}, {400, 200, 0, 16, 440, 50, 16, 0, 440, 200, 8, 16}}},
    };
    ASSERT_TRUE(gpu_ws_projective_supported() == 0) << "no wide target yet";
    for (const Projected& c : cases) {
        SCOPED_TRACE(c.what);
        const auto draw = [&](bool projected) {
            return wide_picture([&] {
                upload_texture();
                target(320);
                gr_draw_flat_rect(320, 0, 320, 240, kGrey);
                gr_set_color_modulation(128, 128, 128, 1);
                if (!projected) return plain_triangles(c);
                ASSERT_EQ(gpu_ws_projective_supported(), 1);
                gpu_ws_renderer_hooks_get()->draw_projected_triangle(c.tri, kTexPage, 0, 0, 1, -1, 0);
            });
        };
        const std::vector<uint32_t> want = draw(false), got = draw(true);
        int bad = 0;
        for (size_t i = 0; i < got.size() && bad < 5; i++)
            if (got[i] != want[i]) {
                ADD_FAILURE() << "pixel " << i % (kScale * kWideW) << ", " << i / (kScale * kWideW) << ": " << std::hex
                              << got[i] << " want " << want[i];
                bad++;
            }
    }
}

// With the render thread running, choosing the wide target, the support test and projected
// triangles go into the ring without taking the thread over, and the picture is the direct one.
TEST_F(GlWideVsSoftware, ProjectedTrianglesAreRecordedForTheRenderThread) {
    if (!use_gl(kScale)) GTEST_SKIP() << skip;
    using V = GpuWsProjectedVertex;
    const double k = 128.0 / 255.0;
    const V tri[3] = {V{290, 20, 1, 0, 0, k, k, k}, V{360, 30, 1, 15, 0, k, k, k}, V{300, 90, 1, 0, 15, k, k, k}};
    uint64_t taken = 0;
    int supported = 0;
    const auto scene = [&] {
        RenderThreadStats before{}, after{};
        rt_get_stats(&before);
        upload_texture();
        target(320);
        gr_draw_flat_rect(320, 0, 320, 240, kGrey);
        gr_set_color_modulation(128, 128, 128, 1);
        supported = gpu_ws_projective_supported();
        gpu_ws_renderer_hooks_get()->draw_projected_triangle(tri, kTexPage, 0, 0, 1, -1, 1);
        rt_get_stats(&after);
        taken = after.acquires - before.acquires;
    };
    const std::vector<uint32_t> direct = wide_picture(scene);
    EXPECT_EQ(supported, 1);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    gl_renderer_render_thread_frame_boundary();
    const std::vector<uint32_t> threaded = wide_picture(scene);
    gl_renderer_render_thread_stop();
    EXPECT_EQ(supported, 1) << "answered from the recorder's mirror";
    EXPECT_EQ(taken, 0u) << "the render thread kept running";
    EXPECT_TRUE(threaded == direct) << "the replayed triangle draws as the direct one";
    EXPECT_NE(direct, wide_picture([] {
        target(320);
        gr_draw_flat_rect(320, 0, 320, 240, kGrey);
    })) << "the triangle is in the picture";
}

}  // namespace

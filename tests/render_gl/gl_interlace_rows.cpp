// Interlaced 480-line drawing through OpenGL leaves the rows of the field on screen as the
// software rasteriser leaves them: triangles, rectangles and lines, at 1x and 2x, directly and
// replayed by the render thread while the kept parity changes between records, by OpenGL or by
// the software rasteriser once it holds the VRAM.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "render_gl/gl_present.h"
#include "render_gl/gl_ring.h"
#include "render_gl/gl_thread.h"
#include "render_gl/gpu_gl_renderer.h"
#include "tests/render_gl/gl_fixture.h"

namespace {

constexpr int kW = 1024, kH = 512;
constexpr int kPage = 10 | 1 << 4 | 2 << 7;  // 15-bit texels at VRAM (640, 256)

// Random words (a row left undrawn keeps words no draw makes). Texels u 128 and on of the page are
// one colour: OpenGL and the rasteriser may pick neighbouring texels inside a triangle, which is
// not what is compared here.
void seed() {
    gl_test::seed_vram_random(51);
    uint16_t* v = gpu_get_vram();
    for (int y = 256; y < 512; y++)
        for (int x = 640 + 128; x < 640 + 256; x++) v[y * kW + x] = 0x1E6B;
}

// The display's first row picks the kept parity; interlace on or off.
void display(int y, bool interlaced) {
    gpu_write_gp1(0x05000000u | (uint32_t)y << 10);
    gpu_write_gp1(interlaced ? 0x08000024u : 0x08000000u);
}

struct Prim {
    const char* what;
    void (*draw)();
};

const Prim kPrims[] = {
    {"flat triangle", [] { gr_draw_flat_triangle(100, 100, 180, 110, 110, 171, 0x03E0); }},
    {"textured triangle", [] { gr_draw_textured_triangle(200, 100, 128, 0, 260, 100, 188, 0, 200, 160, 128, 60, 0, 0, kPage); }},
    {"rectangle", [] { gr_draw_flat_rect(300, 100, 41, 33, 0x7C00); }},
    {"textured rectangle", [] { gr_draw_textured_rect(300, 200, 37, 29, 3, 5, 0, 0, kPage); }},
    {"lines", [] {
         gr_draw_line(400, 100, 440, 140, 0x001F);
         gr_draw_line(460, 100, 460, 149, 0x7FFF);
     }},
};

// The words after `p`, from the seeded VRAM and a clean drawing state, on the current table.
std::vector<uint16_t> draw(const Prim& p, int display_y, bool interlaced) {
    display(display_y, interlaced);
    seed();
    gr_init(gpu_get_vram());
    gr_set_draw_area(0, 0, 1023, 511);
    gr_set_draw_offset(0, 0);
    p.draw();
    display(0, false);
    if (gr_backend() == GPU_BACKEND_OPENGL) gl_renderer_sync_cpu();
    const uint16_t* v = gpu_get_vram();
    return std::vector<uint16_t>(v, v + kW * kH);
}

// The first few words that differ, as failures.
void expect_same(const std::vector<uint16_t>& gl, const std::vector<uint16_t>& soft) {
    int bad = 0;
    for (int i = 0; i < kW * kH && bad < 5; i++) {
        if (gl[i] == soft[i]) continue;
        ADD_FAILURE() << "at (" << i % kW << ", " << i / kW << "): OpenGL " << std::hex << gl[i] << " software "
                      << soft[i];
        bad++;
    }
}

// The render thread held at its first record until the gate opens: every draw after it is
// queued before any is replayed, so a replay that read the live parity would see a later one.
std::atomic<bool> s_gate{true};
int s_gate_hits = 0;  // render thread, read after the stop
void gate_wait(int, int) {
    s_gate_hits++;
    s_gate.wait(true);
}
void gate_open() {
    s_gate = false;
    s_gate.notify_all();
}
int always(void) { return 1; }
const GlPresentHost kGateHost = {nullptr, always, nullptr, gate_wait, nullptr, nullptr, nullptr};

class GlInterlaceRows : public gl_test::GlWindowTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        gl_test::GlWindowTest::SetUp();
        if (IsSkipped()) return;
        gpu_init();
        gpu_reset_state(1);
    }
    void TearDown() override {
        gate_open();  // a failed check must not leave the replay waiting at the stop
        gl_renderer_render_thread_stop();
        gl_present_set_host(nullptr);
        display(0, false);
        gl_test::GlWindowTest::TearDown();
    }
    void use_software(int scale) {
        gr_set_backend(GPU_BACKEND_SOFTWARE);
        gr_set_scale(scale);
        gr_init(gpu_get_vram());
    }
};

TEST_P(GlInterlaceRows, DrawingLeavesTheShownFieldAsSoftware) {
    const int scale = GetParam();
    struct Case {
        const Prim* prim;
        int display_y;
        std::vector<uint16_t> soft;
    };
    std::vector<Case> cases;
    use_software(scale);
    for (const Prim& p : kPrims)
        for (const int y : {0, 1}) {
            cases.push_back({&p, y, draw(p, y, true)});
            // Else the comparison would not show whether OpenGL skips anything.
            ASSERT_NE(cases.back().soft, draw(p, y, false)) << p.what << ": the drawing leaves no row";
        }
    if (!use_gl(scale)) GTEST_SKIP() << skip;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.prim->what) + ", display from row " + std::to_string(c.display_y));
        expect_same(draw(*c.prim, c.display_y, true), c.soft);
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, GlInterlaceRows, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& i) { return std::to_string(i.param) + "x"; });

// Every kind of primitive queued for the render thread while the display's first row, and with
// it the kept parity, changes between them: each is replayed with the parity of its own time.
// The lead triangle may carry precise corners, which at a scale above 1 hand the VRAM to the
// software rasteriser, drawing on the render thread from there on. Then a read takes the thread
// over, a draw runs directly under the other parity, and the frame boundary resumes recording
// under the last recorded one (or, with the software side the authority, keeps the thread held).
void changing_field(bool precise, void (*before_read)()) {
    if (precise) gr_set_precise_triangle(1, 30 << 16, 20 << 16, 90 << 16, 24 << 16, 40 << 16, 70 << 16);
    gr_draw_flat_triangle(30, 20, 90, 24, 40, 70, 0x4210);
    for (int i = 0; i < 2; i++)
        for (const Prim& p : kPrims) {
            gpu_write_gp1(0x05000000u | (uint32_t)(i ^ 1) << 10);
            p.draw();
            gpu_write_gp1(0x05000000u | (uint32_t)i << 10);
            gr_draw_flat_rect(20 + 60 * i, 300, 50, 40, (uint16_t)(0x0C63 * (i + 1)));
        }
    if (before_read) before_read();
    (void)gr_vram_read(0, 0);
    gpu_write_gp1(0x05000000u);
    gr_draw_flat_rect(200, 300, 40, 30, 0x7C1F);
    gpu_write_gp1(0x05000000u | 1u << 10);
    gl_renderer_render_thread_frame_boundary();
    gr_draw_flat_rect(250, 300, 40, 30, 0x03FF);
}

void start_field() {
    display(0, true);
    seed();
    gr_init(gpu_get_vram());
    gr_set_draw_area(0, 0, 1023, 511);
}

TEST_P(GlInterlaceRows, RenderThreadReplaysEachDrawWithItsParity) {
    const int scale = GetParam();
    struct Mode {
        const char* what;
        bool software;  // the software rasteriser draws on the render thread
    };
    const Mode kModes[] = {{"OpenGL draws", false}, {"software authority", true}};
    use_software(scale);
    std::vector<uint16_t> soft[2];
    for (const Mode& m : kModes) {
        start_field();
        changing_field(m.software, nullptr);
        soft[m.software].assign(gpu_get_vram(), gpu_get_vram() + kW * kH);
    }
    display(0, false);
    if (!use_gl(scale)) GTEST_SKIP() << skip;
    for (const Mode& m : kModes) {
        if (m.software && scale == 1) continue;  // precise corners at 1x leave the words to OpenGL
        SCOPED_TRACE(m.what);
        start_field();
        gl_present_set_host(&kGateHost);
        s_gate = true;
        s_gate_hits = 0;
        ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        changing_field(m.software, gate_open);
        EXPECT_EQ(rt_held(), m.software ? 1 : 0) << "every draw recorded, or the software side kept";
        gl_renderer_render_thread_stop();
        gl_present_set_host(nullptr);
        EXPECT_EQ(s_gate_hits, 1) << "the replay waited at the gate";
        gl_renderer_sync_cpu();
        expect_same(std::vector<uint16_t>(gpu_get_vram(), gpu_get_vram() + kW * kH), soft[m.software]);
    }
}

}  // namespace

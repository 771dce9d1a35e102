// When the renderer's batches are drawn: by call site and by the textured compatibility reasons.
// Each case draws through the backend table on a fresh context and reads the flush counters.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "render_gl/gpu_gl_renderer.h"
#include "tests/render_gl/gl_fixture.h"

namespace {

class GlBatching : public gl_test::GlWindowTest {
protected:
    void SetUp() override {
        gl_test::GlWindowTest::SetUp();
        if (IsSkipped()) return;
        b = start_gl(1);
        if (!b) GTEST_SKIP() << skip;
    }
    // Flush counts by site of one half (0 textured, 1 untextured).
    std::map<uint32_t, uint64_t> sites(int half) {
        uint32_t ids[128];
        uint64_t counts[128];
        const int n = gl_renderer_batch_sites(half, ids, counts, 128);
        std::map<uint32_t, uint64_t> m;
        for (int i = 0; i < n; i++) m[ids[i]] = counts[i];
        return m;
    }
    void tex_tri(int x) { b->draw_textured_triangle(x, 0, 0, 0, x + 8, 0, 8, 0, x, 8, 0, 8, 0, 480, 0x0A); }
    const GpuRenderBackend* b = nullptr;
};

TEST_F(GlBatching, UntexturedTrianglesShareOneBatchUntilFull) {
    for (int i = 0; i < 2730; i++) b->draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x1F);
    EXPECT_TRUE(sites(1).empty()) << "2730 triangles fit one batch";
    b->draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x1F);
    EXPECT_EQ(sites(1)[4833], 1u);
    // A Gouraud triangle joins flat ones; a semi-transparent one does not.
    b->draw_gouraud_triangle(0, 0, 1, 4, 0, 2, 0, 4, 3);
    EXPECT_EQ(sites(1).count(4831), 0u);
    b->set_semi_transparency(1, 1);
    b->draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x1F);
    EXPECT_EQ(sites(1)[4831], 1u);
    // The textured primitive that follows draws the untextured batch first: order is kept.
    tex_tri(0);
    EXPECT_EQ(sites(1)[4965], 1u);
}

// The untextured program has a build per colour form: a batch holds one form, and primitives of
// one colour, which both builds draw alike, join whichever is open.
TEST_F(GlBatching, UntexturedBatchesKeepOneColourFormWhichOneColourPrimitivesJoin) {
    const auto form_flushes = [&] { return sites(1)[4836]; };
    b->draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x1F);
    b->draw_line(0, 0, 9, 3, 0x3E0);
    b->draw_gouraud_triangle24(0, 0, 0x0000FF, 4, 0, 0x00FF00, 0, 4, 0xFF0000);
    b->draw_gouraud_triangle24(0, 0, 0x123456, 4, 0, 0x123456, 0, 4, 0x123456);
    b->draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x7C00);
    b->draw_shaded_line24(0, 0, 0x0000FF, 9, 3, 0xFF0000);
    EXPECT_EQ(form_flushes(), 0u) << "one-colour primitives join the 24-bit batch";
    b->draw_gouraud_triangle(0, 0, 1, 4, 0, 2, 0, 4, 3);
    EXPECT_EQ(form_flushes(), 1u) << "a 5-bit Gouraud triangle starts a batch";
    b->draw_shaded_line(0, 0, 1, 9, 3, 0x7C00);
    b->draw_gouraud_triangle24(0, 0, 0x101010, 4, 0, 0x101010, 0, 4, 0x101010);
    EXPECT_EQ(form_flushes(), 1u) << "and 5-bit ones and one-colour ones join it";
    b->draw_shaded_line24(0, 0, 0x0000FF, 9, 3, 0xFF0000);
    EXPECT_EQ(form_flushes(), 2u);
    EXPECT_EQ(sites(1).size(), 1u) << "nothing else drew a batch";
}

TEST_F(GlBatching, TexturedBatchRules) {
    struct Case {
        const char* what;
        int check;       // mask check while both triangles are drawn
        int second_semi; // -1 opaque, else mode
        int window;      // texture window word of the second triangle
        int twin_batching;
        uint64_t isolated, reason0, reason5;  // an isolated primitive flushes as reason 0
    };
    const Case cases[] = {
        {"opaque and mode 1 share a dual-source batch", 0, 1, 0, 0, 0, 0, 0},
        {"with the mask check a blended triangle is drawn alone", 1, 1, 0, 0, 1, 1, 0},
        {"subtraction is always drawn alone", 0, 2, 0, 0, 1, 1, 0},
        {"another texture window starts a batch", 0, -1, 0x21, 0, 0, 0, 1},
        {"unless texture-window batching is on", 0, -1, 0x21, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gl_renderer_shutdown();
        ASSERT_TRUE(use_gl(1));
        b = gr_current_table();
        gl_renderer_set_texture_window_batching(c.twin_batching);
        b->set_mask_bits(0, c.check);
        b->set_semi_transparency(0, 0);
        b->set_texture_window(0);
        tex_tri(0);
        b->set_semi_transparency(c.second_semi >= 0, c.second_semi < 0 ? 0 : c.second_semi);
        b->set_texture_window(c.window);
        tex_tri(16);
        GpuBatchDiag d;
        gl_renderer_batch_diag(&d);
        EXPECT_EQ(sites(0)[5060], c.isolated);
        EXPECT_EQ(d.reason[0], c.reason0);
        EXPECT_EQ(d.reason[5], c.reason5);
        gl_renderer_set_texture_window_batching(0);
    }
}

// No pixel is blended twice in one batch (its truncation pass follows the batch): a blended
// primitive over another of the open batch waits for the next one, a rectangle's two halves
// never do, nor subtractions (which leave whole steps) or blends without the 8-per-step basis.
TEST_F(GlBatching, BlendedPrimitivesOverEachOtherWaitForTheNextBatch) {
    struct Case {
        const char* what;
        int mode, accurate, textured;
        uint32_t site;
        uint64_t flushes;  // for the second rectangle over the first, after one beside them
    };
    const Case cases[] = {
        {"averaging rectangles", 0, 1, 0, 4835, 1},
        {"adding rectangles", 1, 1, 0, 4835, 1},
        {"averaging sprites", 0, 1, 1, 5002, 1},
        {"subtracting rectangles", 2, 1, 0, 4835, 0},
        {"averaging without the 8-per-step basis", 0, 0, 0, 4835, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gl_renderer_shutdown();
        b = start_gl(1);
        ASSERT_TRUE(b) << skip;
        gl_renderer_set_accurate_blending(c.accurate);
        b->set_semi_transparency(1, c.mode);
        const int at[3][2] = {{10, 10}, {100, 10}, {20, 20}};  // the third over the first
        for (const auto& p : at) {
            if (c.textured) b->draw_textured_rect(p[0], p[1], 32, 32, 0, 0, 0, 0, 0x108);
            else b->draw_flat_rect(p[0], p[1], 32, 32, 0x4210);
        }
        const int half = c.textured ? 0 : 1;
        EXPECT_EQ(sites(half)[c.site], c.flushes);
        gl_renderer_set_accurate_blending(1);
    }
}

// Bilinear sampling blends neighbouring texels but never toward a see-through one.
TEST_F(GlBatching, BilinearKeepsCutOutEdges) {
    // 15-bit texels at page 12 (x 768): red, green, see-through, blue; drawn 8x wide, unmodulated.
    static const uint16_t texels[4] = {0x001F, 0x03E0, 0x0000, 0x7C00};
    struct Case {
        int filter;
        bool blends;
    };
    for (const Case c : {Case{0, false}, Case{1, true}}) {
        SCOPED_TRACE(c.filter);
        gpu_reset_state(1);
        b = gr_current_table();
        b->set_draw_area(0, 0, 1023, 511);
        b->vram_transfer_in(768, 0, 4, 1, texels);
        b->set_color_modulation(128, 128, 128, 1);
        b->set_texture_filter(c.filter);
        b->draw_textured_rect_scaled(0, 0, 32, 1, 0, 0, 4, 1, 0, 0, 0x10C);
        std::vector<uint16_t> row(32);
        b->vram_transfer_out(0, 0, 32, 1, row.data());
        bool mixed = false;
        for (int x = 0; x < 32; x++) {
            const int r = row[x] & 31, g = (row[x] >> 5) & 31, bl = (row[x] >> 10) & 31;
            mixed |= r > 0 && g > 0;
            if (x >= 16 && x < 24) { EXPECT_EQ(row[x], 0u) << "see-through texel drawn at " << x; }
            if (x >= 8 && x < 16) { EXPECT_EQ(bl, 0) << "green texel blended toward its neighbours at " << x; }
            if (x == 15) { EXPECT_EQ(g, 31) << "green darkened toward the see-through texel"; }
        }
        EXPECT_EQ(mixed, c.blends);
    }
    b->set_texture_filter(0);
}

// A present's partial refresh makes only the displayed words current; a read still finds all.
TEST_F(GlBatching, DisplayRefreshLeavesTheRestToReads) {
    b->draw_flat_rect(10, 10, 8, 8, 0x001F);
    b->draw_flat_rect(500, 300, 8, 8, 0x03E0);
    gl_renderer_sync_rect(0, 0, 320, 240);
    const uint16_t* v = gpu_get_vram();
    EXPECT_EQ(v[10 * 1024 + 10], 0x001Fu);
    EXPECT_EQ(v[300 * 1024 + 500], 0u) << "outside the rectangle the copy is not refreshed";
    EXPECT_EQ(gr_vram_read(500, 300), 0x03E0u);
    EXPECT_EQ(v[300 * 1024 + 500], 0x03E0u);
}

// Fills, copies and uploads that cross the VRAM edges wrap, on both renderers alike.
TEST_F(GlBatching, VramOperationsMatchTheSoftwareWords) {
    struct Op {
        const char* what;
        void (*run)(const GpuRenderBackend* t);
    };
    static const uint16_t block[4 * 3] = {1, 2, 3, 0x8004, 5, 6, 7, 8, 9, 10, 0x800B, 12};
    const Op ops[] = {
        {"fill across the right and bottom edges", [](const GpuRenderBackend* t) { t->fill_rect(1000, 500, 50, 20, 0x7C1F); }},
        {"upload across the corner", [](const GpuRenderBackend* t) { t->vram_transfer_in(1022, 510, 4, 3, block); }},
        {"copy inside VRAM", [](const GpuRenderBackend* t) { t->copy_rect(1000, 500, 10, 10, 40, 12); }},
        {"copy whose source wraps", [](const GpuRenderBackend* t) { t->copy_rect(1020, 508, 100, 100, 8, 8); }},
        {"copy keeps masked pixels under the mask check", [](const GpuRenderBackend* t) {
             t->set_mask_bits(0, 1);
             t->copy_rect(1020, 508, 1022, 510, 4, 3);
             t->set_mask_bits(0, 0);
         }},
    };
    std::vector<uint16_t> want(1024 * 512);
    // The software words: the same operations through the software table on the same start.
    gl_renderer_shutdown();
    gr_set_backend(GPU_BACKEND_SOFTWARE);
    gpu_reset_state(1);
    for (const Op& op : ops) op.run(&SW_BACKEND);
    std::copy(gpu_get_vram(), gpu_get_vram() + 1024 * 512, want.begin());
    gpu_reset_state(1);
    ASSERT_TRUE(use_gl(1));
    const GpuRenderBackend* t = gr_current_table();
    for (const Op& op : ops) op.run(t);
    gl_renderer_sync_cpu();
    const uint16_t* v = gpu_get_vram();
    for (int i = 0; i < 1024 * 512; i++)
        ASSERT_EQ(v[i], want[i]) << "at " << i % 1024 << "," << i / 1024;
}

}  // namespace

// The OpenGL renderer's side of render passes at 2x: an eye pass draws, its picture is captured,
// and everything it wrote (inside its rectangle, and through every VRAM writer outside it) comes
// back word for word and pixel for pixel, a draw reaching past the rectangle stopping at its edge;
// the pair is read back and published to the presenter; and the refusals (forced, a surface too
// large for the GL, a second pass while one is open).
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <vector>

#include "core/psx_cycles.h"
#include "render_gl/gl_hiwin.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_pass.h"
#include "render_gl/gl_present_xr.h"
#include "render_gl/gl_xr_copy.h"
#include "tests/render_gl/gl_fixture.h"
#include "tests/support/test_paths.h"

namespace {

constexpr int kS = 2;
constexpr int kPX = 0, kPY = 0, kPW = 320, kPH = 240;  // the pass rectangle
using Table = const GpuRenderBackend*;

struct Surfaces {
    std::vector<uint16_t> vram;
    std::vector<uint8_t> hr;
    bool operator==(const Surfaces& o) const { return vram == o.vram && hr == o.hr; }
};

class GlPass : public gl_test::GlWindowTest {
protected:
    void SetUp() override {
        gl_test::GlWindowTest::SetUp();
        if (IsSkipped()) return;
        gl = start_gl(kS);
        if (!gl) GTEST_SKIP() << skip;
        gl_test::seed_vram_random(69);
        gl->init(gpu_get_vram());
        gl->set_draw_area(0, 0, 1023, 511);
        gl->set_draw_offset(0, 0);
        gl->set_mask_bits(0, 0);
        // A scaled picture that differs from the words: something drawn at 2x.
        gl->draw_flat_triangle(10, 10, 300, 20, 40, 230, 0x03E0);
        gl->draw_flat_triangle(500, 300, 700, 310, 520, 450, 0x7C00);
    }
    void TearDown() override {
        gl_renderer_pass_force_refuse(0);
        if (gl) {
            gl->wide_disable_target();
            gl->wide_configure(0, 0);
        }
        gl_test::GlWindowTest::TearDown();
    }
    Surfaces grab() {
        gl_renderer_sync_cpu();
        Surfaces out;
        const uint16_t* v = gpu_get_vram();
        out.vram.assign(v, v + 1024 * 512);
        out.hr.resize(size_t(1024 * kS) * 512 * kS * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.hr_fbo);
        glReadPixels(0, 0, 1024 * kS, 512 * kS, GL_RGBA, GL_UNSIGNED_BYTE, out.hr.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return out;
    }
    // One eye: a flat square of `colour` at x inside the pass, and writes outside it by every writer.
    void draw_eye(int x, uint16_t colour) {
        gl->draw_flat_rect(x, 100, 40, 40, colour);
        gl->fill_rect(600, 100, 32, 16, colour);             // fill
        gl->copy_rect(10, 10, 700, 200, 24, 24);             // copy from inside to outside
        static const uint16_t block[6] = {1, 2, 3, 4, 5, 6};
        gl->vram_transfer_in(1022, 510, 3, 2, block);        // upload wrapping at the corner
        gl->vram_write(900, 400, 0x8001);                    // single word
        gl->fill_rect(300, 230, 40, 20, colour);             // fill across the pass edge
        gl->draw_flat_rect(300, 60, 60, 20, colour);         // draw across the pass edge
    }
    Table gl = nullptr;
};

TEST_F(GlPass, EyesAreCapturedAndEverySurfaceComesBack) {
    const Surfaces before = grab();
    const uint64_t journaled = gl_renderer_pass_journaled(), leaks = gl_renderer_pass_leaks();
    const uint64_t reused = gl_renderer_pass_backups_reused();
    const uint16_t colours[2] = {0x001F, 0x7C00};  // red, blue
    const int xs[2] = {100, 140};
    for (int eye = 0; eye < 2; eye++) {
        ASSERT_EQ(gl_renderer_stereo_begin(kPX, kPY, kPW, kPH, eye), 1) << "eye " << eye;
        EXPECT_EQ(gl_renderer_stereo_begin(kPX, kPY, kPW, kPH, 1), 0) << "a second pass while one is open";
        RenderPassBeginDiag d{};
        gl_renderer_pass_begin_diag(&d);
        EXPECT_STREQ(d.reason, "gl_active");
        uint64_t up0 = 0, up1 = 0;
        gl_renderer_pass_table()->scene_counts(nullptr, nullptr, &up0);
        draw_eye(xs[eye], colours[eye]);
        gl_renderer_pass_table()->scene_counts(nullptr, nullptr, &up1);
        EXPECT_EQ(up1 - up0, 3u) << "the corner upload's two pieces and the word, for the eye trace";
        ASSERT_EQ(gl_renderer_stereo_end(eye, 1), 1);
        EXPECT_TRUE(grab() == before) << "surfaces after eye " << eye;
    }
    EXPECT_EQ(gl_renderer_pass_backups_reused(), reused + 1) << "the second eye reuses the baseline backup";
    // Per eye: the fill, the copy, the corner upload's two pieces, the word and the edge fill.
    EXPECT_EQ(gl_renderer_pass_journaled(), journaled + 2 * 6);
    EXPECT_EQ(gl_renderer_pass_leaks(), leaks);

    // The staged pair, eye 0 over eye 1, at the pass's native size: each eye shows its own square.
    std::vector<uint8_t> pair(size_t(kPW) * kPH * 2 * 4);
    ASSERT_EQ(gl_renderer_stereo_stage_readback_pair(kPW, kPH, pair.data()), 1);
    // 'r' or 'b' for a pure red or blue pixel of an eye, else '?' (a 5-bit channel of 31 reads
    // back as 248, hence the bounds).
    auto colour_at = [&](int eye, int x, int y) {
        const uint8_t* p = &pair[(size_t(eye * kPH + y) * kPW + x) * 4];
        return p[0] >= 240 && p[1] < 8 && p[2] < 8 ? 'r' : p[2] >= 240 && p[0] < 8 && p[1] < 8 ? 'b' : '?';
    };
    EXPECT_EQ(colour_at(0, 110, 120), 'r');
    EXPECT_EQ(colour_at(1, 170, 120), 'b');
    EXPECT_NE(colour_at(0, 170, 120), 'b') << "eye 1's square is not in eye 0";
    EXPECT_NE(colour_at(1, 110, 120), 'r') << "eye 0's square is not in eye 1";

    const int32_t views[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(gl_renderer_stereo_publish(7, 1234, views), 1);
    GlStereoDiag diag{};
    gl_renderer_stereo_diag(&diag);
    EXPECT_EQ(diag.serial, 7u);
    EXPECT_EQ(diag.cycle, 1234u);
    EXPECT_EQ(diag.valid, 1u);
    EXPECT_EQ(diag.write_mask, 0u) << "the written slot starts empty again";
    EXPECT_EQ(diag.left_w, uint32_t(kPW * kS));
    const GlXrStereoPair* shown = gl_xr_current_pair();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->sequence, 7u);
    EXPECT_EQ(shown->w[1], kPW * kS);
    EXPECT_EQ(gl_renderer_stereo_stage_readback_pair(kPW, kPH, pair.data()), 0) << "nothing staged after the publish";
    EXPECT_EQ(gl_renderer_stereo_publish(8, 1, views), 0) << "a half pair is not published";
}

// A local-pair eye over some rows of a native-wide picture: a draw reaching above and below them
// lands in neither the scaled surface nor the wide target, whose backup holds only the pass's rows;
// with the wide target's batches drawn at once and waiting in the queue.
TEST_F(GlPass, DrawsStayInsideThePassRowsOfTheWideTarget) {
    constexpr int kWideW = 426, kY = 100, kH = 60;
    for (const char* queue : {"1", "0"}) {
        SCOPED_TRACE(queue);
        psx_test::ScopedEnv env;
        env.set("PSX_GL_WIDE_QUEUE", queue);
        gl_renderer_shutdown();  // the switch is read as the context comes up
        gl = start_gl(kS);
        ASSERT_NE(gl, nullptr) << skip;
        ASSERT_EQ(gl_hiw_wide_queue(), queue[0] == '1');
        gl->wide_configure(kWideW, 53);
        ASSERT_NE(gl->wide_set_target(0), nullptr);
        gl->set_draw_area(0, 0, 319, 239);
        auto wide_rows = [&] {
            std::vector<uint32_t> px(size_t(kWideW) * kS * 240 * kS);
            EXPECT_GT(gl->render_wide_display(px.data(), kWideW * kS * 4, 0, 0, 240), 0);
            return px;
        };
        const Surfaces before = grab();
        const std::vector<uint32_t> wide_before = wide_rows();
        ASSERT_EQ(gl_renderer_local_pair_begin(0, kY, 320, kH, 0), 1) << "stereo passes refuse a wide target";
        gl->draw_flat_rect(-40, kY - 20, 400, kH + 40, 0x001F);
        ASSERT_EQ(gl_renderer_stereo_end(0, 1), 1);
        EXPECT_TRUE(grab() == before);
        EXPECT_TRUE(wide_rows() == wide_before);
        gl->wide_disable_target();
        gl->wide_configure(0, 0);
    }
}

TEST_F(GlPass, DiscardedAndRefusedPassesLeaveNoTrace) {
    const Surfaces before = grab();
    // A discarded eye (keep 0) rolls back and stages nothing.
    ASSERT_EQ(gl_renderer_stereo_begin(kPX, kPY, kPW, kPH, 0), 1);
    draw_eye(100, 0x001F);
    EXPECT_EQ(gl_renderer_stereo_end(0, 0), 1);
    EXPECT_TRUE(grab() == before);
    GlStereoDiag diag{};
    gl_renderer_stereo_diag(&diag);
    EXPECT_EQ(diag.write_mask, 0u);

    struct Case {
        const char* what;
        int x, y, w, h;
        const char* reason;
    } const cases[] = {
        {"rectangle past the VRAM", 800, 0, 320, 240, "rect_range"},
        {"empty rectangle", 0, 0, 0, 240, "rect_range"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gl_renderer_stereo_begin(c.x, c.y, c.w, c.h, 0), 0) << c.what;
        RenderPassBeginDiag d{};
        gl_renderer_pass_begin_diag(&d);
        EXPECT_STREQ(d.reason, c.reason) << c.what;
    }
    gl_renderer_pass_force_refuse(1);
    EXPECT_EQ(gl_renderer_stereo_unavailable(), RENDER_PASS_REFUSED);
    EXPECT_EQ(gl_renderer_stereo_begin(kPX, kPY, kPW, kPH, 0), 0);
    gl_renderer_pass_force_refuse(0);
    EXPECT_EQ(gl_renderer_stereo_unavailable(), 0);
    EXPECT_EQ(gl_renderer_pass_unavailable(), RENDER_PASS_NOT_AVAILABLE) << "frame passes need interpolation";

    // Outside any pass the gate lets everything through.
    EXPECT_EQ(pass_refuse_write("fill", 600, 100, 32, 16), 0);

    // A target larger than the GL can hold fails and says why.
    GlPassTarget t{};
    EXPECT_EQ(pass_make_color_fbo(&t, 1 << 20, 8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 0), 0);
    RenderPassBeginDiag d{};
    gl_renderer_pass_begin_diag(&d);
    EXPECT_EQ(d.last_error, int32_t(GL_INVALID_VALUE));
    EXPECT_EQ(t.fbo, 0u);
    EXPECT_EQ(pass_make_color_fbo(&t, 64, 32, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 1), 1);
    EXPECT_NE(t.fbo, 0u);
    EXPECT_NE(t.ds, 0u);
    pass_free_target(&t);
    EXPECT_TRUE(grab() == before);
}

}  // namespace

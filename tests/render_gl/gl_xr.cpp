// The renderer's side of the headset layer, with the test acting as a layer that is built and
// running: it hands out eye views and mod surfaces and calls the copy callbacks with swapchain
// images of its own, which are then read back. Checked: the native-surface picture keeps the
// window's orientation and arrives decoded to linear in a plain image (as stored in an sRGB one),
// eye copies with display gamma, mod surfaces landing where the eye's projection puts them (and
// skipped behind or too near the eye), and the entry points' refusal rules.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/memory_hooks.h"
#include "core/psx_cycles.h"
#include "content/texture_image.h"
#include "core/psx_video_timing.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_post.h"
#include "render_gl/gl_present.h"
#include "render_gl/gl_present_xr.h"
#include "tests/render_gl/gl_fixture.h"

namespace {

// Size of the window and of the presented picture; the native quad's expected height comes from
// this 4:3 shape.
constexpr int kW = 320, kH = 240;
// Differs from the 320 x 240 picture and from the eye images used in the tests, so a copy has to
// scale and not just match pixel for pixel.
constexpr int kSwapW = 64, kSwapH = 48;

// The layer the test plays.
struct Headset {
    // Handed out whole whenever the layer is asked for its status, so a test changes what the
    // renderer sees by editing it in place.
    GlXrStatus st{};
    int begins = 0, quads = 0, ends = 0, submits = 0, native_meta = 0, pair_meta = 0;
    int begin_w = 0, begin_h = 0;
    double begin_units = 0, quad_d = 0, quad_w = 0, quad_h = 0;
    int quad_ok = 1;
    uint64_t native_frame = 0, pair_cycle = 0;
    // Texture names borrowed from the fixture's swap images; make_swapchain must refresh them
    // whenever it recreates those images.
    GLuint swap[2] = {0, 0};
    // -1 means the callback has not run. The native copy reports in entry 0, which it shares with
    // the left eye.
    int copied[2] = {-1, -1};  // what the callbacks returned
    PsxOpenXrSurface surf[2]{};
    bool have[2] = {false, false};
};
// The layer's callbacks are plain function pointers and cannot capture, so they reach the running
// test through this. It is set at the end of SetUp and cleared in TearDown, and TearDown also
// reads it to tell whether SetUp got that far.
Headset* g_hs = nullptr;

GlXrLayer headset_layer() {
    GlXrLayer l{};
    l.stats = [](GlXrStatus* out) { *out = g_hs->st; };
    l.begin = [](int w, int h, double units) {
        g_hs->begins++, g_hs->begin_w = w, g_hs->begin_h = h, g_hs->begin_units = units;
        return 1;
    };
    // The answer comes from quad_ok, so a test can make the layer refuse the quad and watch how
    // the renderer closes the frame.
    l.quad = [](double d, double w, double h) {
        g_hs->quads++, g_hs->quad_d = d, g_hs->quad_w = w, g_hs->quad_h = h;
        return g_hs->quad_ok;
    };
    // Counts the end before looking at submit, so a frame dropped by the renderer still shows up
    // in ends but not in submits. The copy callbacks run inside this call, as they would with an
    // acquired swapchain image, and their results are kept for the test to check.
    l.end = [](int submit, GlXrCopyEyeFn eye, GlXrCopyNativeFn native) {
        g_hs->ends++;
        if (!submit) return 1;
        g_hs->submits++;
        if (native) g_hs->copied[0] = native(g_hs->swap[0], kSwapW, kSwapH);
        if (eye)
            for (int e = 0; e < 2; e++) g_hs->copied[e] = eye(e, g_hs->swap[e], kSwapW, kSwapH);
        return 1;
    };
    l.native_metadata = [](uint64_t frame) { g_hs->native_meta++, g_hs->native_frame = frame; };
    l.pair_metadata = [](uint64_t cycle) { g_hs->pair_meta++, g_hs->pair_cycle = cycle; };
    // Two slots exist, 0 and 1; any other index, or a slot the test has not filled, answers 0 and
    // leaves *out untouched. The copied struct still points at the caller's pixels.
    l.surface_get = [](unsigned slot, PsxOpenXrSurface* out) {
        if (slot > 1 || !g_hs->have[slot]) return 0;
        *out = g_hs->surf[slot];
        return 1;
    };
    return l;
}

// sRGB-encoded byte to the linear byte a shader reads.
int decode(double c) {
    c /= 255.0;
    // The sRGB curve: a short straight part near black, a power curve above it. For 132: 132 / 255
    // = 0.518, which gives 0.231 linear, or byte 59; 198 gives 144.
    const double l = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    return (int)std::lround(l * 255.0);
}

// Owns a texture and a framebuffer that draws into it, with 0 for none. There is no destructor, so
// free_image has to be called, and a copy shares the same GL names.
struct Image {
    GLuint tex = 0, fbo = 0;
    int w = 0, h = 0;
};

// The format is the internal one, so the same call makes plain and sRGB images. Contents are
// undefined until something is drawn or uploaded.
Image make_image(GLenum format, int w, int h) {
    Image im;
    im.w = w, im.h = h;
    glGenTextures(1, &im.tex);
    glBindTexture(GL_TEXTURE_2D, im.tex);
    // No mip levels are allocated, and GL's default minifying filter needs them; without this the
    // texture would be incomplete and sample as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, format, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &im.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, im.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, im.tex, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return im;
}

// Resets the struct after deleting, so an empty or already freed image is a no-op. make_swapchain
// and make_eyes rely on that on their first call.
void free_image(Image& im) {
    if (im.fbo) glDeleteFramebuffers(1, &im.fbo);
    if (im.tex) glDeleteTextures(1, &im.tex);
    im = Image{};
}

// Rows of RGBA bytes, GL order (row 0 first), as a shader samples them: sRGB images decoded.
std::vector<uint8_t> sample(const Image& im) {
    // One oversized triangle without vertex data: IDs 0, 1, 2 give p = (0,0), (2,0), (0,2), so
    // corners at (-1,-1), (3,-1), (-1,3), which cover the viewport.
    static const char* vs = R"(#version 330 core
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(2.0 * p - 1.0, 0.0, 1.0);
})";
    // Fetches the texel under the pixel, one to one and unfiltered. Reading through a shader is
    // the point: glReadPixels on an sRGB image would return the stored bytes, not the decoded
    // ones.
    static const char* fs = R"(#version 330 core
uniform sampler2D u_tex;
out vec4 o;
void main() { o = texelFetch(u_tex, ivec2(gl_FragCoord.xy), 0); })";
    const GLuint prog = gl_build_program(vs, fs);
    // A plain target of the same size, so the linear values the shader writes are read back
    // without another conversion.
    Image out = make_image(GL_RGBA8, im.w, im.h);
    GLuint vao = 0;
    // The core profile refuses to draw without a bound vertex array, even when no attributes are
    // used.
    glGenVertexArrays(1, &vao);
    glBindFramebuffer(GL_FRAMEBUFFER, out.fbo);
    glViewport(0, 0, im.w, im.h);
    // Blending or a scissor box left on by the renderer would alter or clip the readback. Neither
    // is switched back on afterwards.
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, im.tex);
    glUseProgram(prog);
    glUniform1i(glGetUniformLocation(prog, "u_tex"), 0);
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    std::vector<uint8_t> px((size_t)im.w * im.h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, im.w, im.h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindVertexArray(0);
    glUseProgram(0);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(prog);
    free_image(out);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return px;
}

// Row y counts in texture order, so whether 0 is the picture's top or bottom depends on who filled
// the image. No bounds check; the pointer lives as long as px does.
const uint8_t* at(const std::vector<uint8_t>& px, int w, int x, int y) { return &px[((size_t)y * w + x) * 4]; }

// Wraps a headless-style window test around the played layer: SetUp installs a running headset,
// the helpers make swapchain and eye images, and publish_pair hands over a finished pair. A test
// makes the images first, then calls begin, publish_pair and end in that order.
class GlXr : public gl_test::GlWindowTest {
protected:
    void SetUp() override {
        gl_test::GlWindowTest::SetUp();
        // A skip raised in the base SetUp only returns from that function, so it has to be checked
        // here before any GL work.
        if (IsSkipped()) return;
        if (!use_sized_window("gl xr", kW, kH, 1)) GTEST_SKIP() << skip;
        gl = gr_current_table();
        hs.st.compiled = hs.st.enabled = hs.st.initialized = hs.st.running = hs.st.tracking = 1;
        hs.st.stage = "running";
        hs.st.swapchain_format = GL_RGBA8;
        for (int e = 0; e < 2; e++) {
            GlXrEyeView& v = hs.st.eye[e];
            // Left eye at the origin, right eye 6 cm along x, both with the identity rotation.
            v.position[0] = e ? 0.06f : 0.0f;
            v.orientation[3] = 1.0f;
            // 45 degrees to each side has a tangent of 1, so a point at x, depth d lands at x / d
            // of the half width, which keeps expected pixels easy to work out.
            v.fov_left = v.fov_down = -(float)M_PI / 4;
            v.fov_right = v.fov_up = (float)M_PI / 4;
        }
        // Must come before the layer is installed, since its callbacks dereference this pointer.
        g_hs = &hs;
        const GlXrLayer l = headset_layer();
        gl_xr_set_layer(&l);
    }
    void TearDown() override {
        // Still null when SetUp skipped, in which case nothing was installed or created here.
        if (g_hs) {
            // The pair and the layer are withdrawn before the images they name are deleted.
            gl_renderer_xr_set_stereo_pair(nullptr);
            gl_xr_set_layer(nullptr);
            for (Image& im : swap) free_image(im);
            for (Image& im : eyes) free_image(im);
            // Gamma and the render pass flag live outside the fixture and would otherwise carry
            // over into the next test.
            gl_renderer_set_post_gamma(1.0f);
            psx_cycles_set_render_pass(0);
            memory_store_modes_refresh();
            g_hs = nullptr;
        }
        gl_test::GlWindowTest::TearDown();
    }
    void make_swapchain(GLenum format) {
        for (int e = 0; e < 2; e++) {
            free_image(swap[e]);
            swap[e] = make_image(format, kSwapW, kSwapH);
            hs.swap[e] = swap[e].tex;
        }
        // Reported to the renderer through the status; it has to agree with the images, because it
        // decides whether a copy must decode to linear itself.
        hs.st.swapchain_format = format;
    }
    // Two eye images of w x h, each filled top half `top`, bottom half `bottom` (top row first).
    void make_eyes(int w, int h, const uint8_t top[3], const uint8_t bottom[3]) {
        std::vector<uint8_t> px((size_t)w * h * 4);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                // Row 0 of the upload is the picture's top, the reverse of the swapchain images,
                // where row 0 is the bottom.
                const uint8_t* c = y < h / 2 ? top : bottom;
                uint8_t* p = &px[((size_t)y * w + x) * 4];
                p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
            }
        for (int e = 0; e < 2; e++) {
            free_image(eyes[e]);
            eyes[e] = make_image(GL_RGBA8, w, h);
            glBindTexture(GL_TEXTURE_2D, eyes[e].tex);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        }
    }
    // What render passes do between begin and end: a new pair.
    void publish_pair() {
        GlXrStereoPair p{};
        for (int e = 0; e < 2; e++) {
            p.tex[e] = eyes[e].tex, p.fbo[e] = eyes[e].fbo;
            p.w[e] = eyes[e].w, p.h[e] = eyes[e].h;
        }
        // Raised before use, so the first pair of a test is number 1 with cycle stamp 1001. A
        // fresh number is what makes the pair a new one.
        p.sequence = ++pair_seq;
        p.cycle_stamp = 1000 + pair_seq;
        for (int i = 0; i < 24; i++) p.meta[i] = (uint8_t)(pair_seq + i);
        gl_renderer_xr_set_stereo_pair(&p);
    }
    Headset hs;
    Image swap[2], eyes[2];
    // Starts over in each test, as gtest builds a new fixture object for every one.
    uint64_t pair_seq = 0;
    const GpuRenderBackend* gl = nullptr;
};

// The presented picture (top half A, bottom half B) handed to the native surface at the swap.
TEST_F(GlXr, NativeSurfaceCopyKeepsOrientationAndDecodesSrgb) {
    // Five-bit channels widen by repeating their top bits: 16 becomes 16 * 8 + 16 / 4 = 132, and
    // 24 becomes 192 + 6 = 198.
    const uint16_t kA = 16, kB = 24 << 5;  // red 132, green 198 once widened to 8 bits
    const int a = decode(132), b = decode(198);
    gl->fill_rect(0, 0, kW, kH / 2, kA);
    gl->fill_rect(0, kH / 2, kW, kH / 2, kB);
    // Distance 2 m, width 1.6 m, 1000 units; the loop expects to find the same values at the
    // layer's begin and quad.
    ASSERT_EQ(psx_mod_openxr_native_surface(2, 1.6, 1000), 1);
    const struct {
        GLenum format;
        int quad_ok;
    } kCases[] = {{GL_RGBA8, 1}, {GL_SRGB8_ALPHA8, 1}, {GL_RGBA8, 0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.format == GL_RGBA8 ? "RGBA8" : "SRGB8_ALPHA8");
        make_swapchain(c.format);
        hs.quad_ok = c.quad_ok;
        // Back to "not called", so the refused case cannot pass on the result of an earlier copy.
        hs.copied[0] = -1;
        const int begins = hs.begins, submits = hs.submits, ends = hs.ends;
        gl_renderer_invalidate_present();
        gl_renderer_present_vram(0, 0, kW, kH, 0, 1);
        EXPECT_EQ(hs.begins, begins + 1);
        EXPECT_EQ(hs.begin_w, 512);
        EXPECT_EQ(hs.begin_h, 240);
        EXPECT_EQ(hs.begin_units, 1000);
        EXPECT_EQ(hs.quad_d, 2);
        EXPECT_DOUBLE_EQ(hs.quad_w, 1.6);
        // Height follows the picture's shape: 1.6 * 240 / 320 = 1.2 m.
        EXPECT_DOUBLE_EQ(hs.quad_h, 1.6 * kH / kW);
        EXPECT_EQ(hs.ends, ends + 1);
        if (!c.quad_ok) {
            EXPECT_EQ(hs.submits, submits) << "a refused quad ends the frame unsubmitted";
            EXPECT_EQ(hs.copied[0], -1);
            continue;
        }
        EXPECT_EQ(hs.submits, submits + 1);
        EXPECT_EQ(hs.native_frame, psx_video_timing_frame_count());
        ASSERT_EQ(hs.copied[0], 1);
        const std::vector<uint8_t> px = sample(swap[0]);
        // Rows 4 and 43 of 48 lie well away from the colour border at 24, so filtering there
        // cannot disturb them. Both formats expect the same numbers, since sampling decodes the
        // sRGB image and the plain one already holds linear values.
        const uint8_t* bottom = at(px, kSwapW, kSwapW / 2, 4);
        const uint8_t* top = at(px, kSwapW, kSwapW / 2, kSwapH - 5);
        EXPECT_NEAR(bottom[1], b, 2) << "bottom row of the image: the picture's bottom";
        EXPECT_NEAR(bottom[0], 0, 2);
        EXPECT_NEAR(top[0], a, 2) << "top row of the image: the picture's top";
        EXPECT_NEAR(top[1], 0, 2);
    }
    // The picture goes over once: a swap without a new present hands nothing over.
    const int begins = hs.begins;
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
    EXPECT_EQ(hs.begins, begins);
    ASSERT_EQ(psx_mod_openxr_native_surface(0, 0, 0), 1);
    gl_renderer_invalidate_present();
    gl_renderer_present_vram(0, 0, kW, kH, 0, 1);
    EXPECT_EQ(hs.begins, begins) << "native surface off";
}

// Eye copies: the eye image (top row first) arrives upright, with display gamma, decoded to
// linear for a plain image and as stored for an sRGB one (blitted when gamma is 1).
TEST_F(GlXr, EyeCopyWithGamma) {
    // Three different values per half, so swapped channels or swapped halves would show up.
    const uint8_t kTop[3] = {200, 100, 50}, kBottom[3] = {40, 80, 160};
    make_eyes(32, 24, kTop, kBottom);
    const struct {
        GLenum format;
        float gamma;
    } kCases[] = {{GL_SRGB8_ALPHA8, 1.0f}, {GL_SRGB8_ALPHA8, 2.0f}, {GL_RGBA8, 1.0f}, {GL_RGBA8, 2.0f}};
    for (const auto& c : kCases) {
        SCOPED_TRACE((c.format == GL_RGBA8 ? "RGBA8 gamma " : "SRGB8_ALPHA8 gamma ") + std::to_string(c.gamma));
        make_swapchain(c.format);
        gl_renderer_set_post_gamma(c.gamma);
        ASSERT_EQ(psx_mod_openxr_begin(32, 24), 1);
        // Has to follow begin: a pair handed over earlier does not count for this frame.
        publish_pair();
        const int submits = hs.submits;
        ASSERT_EQ(psx_mod_openxr_end(1), 1);
        ASSERT_EQ(hs.submits, submits + 1);
        EXPECT_EQ(hs.pair_cycle, 1000 + pair_seq);
        for (int e = 0; e < 2; e++) {
            ASSERT_EQ(hs.copied[e], 1) << "eye " << e;
            const std::vector<uint8_t> px = sample(swap[e]);
            for (int k = 0; k < 3; k++) {
                // Gamma is applied to the encoded value first, then the result is decoded. For 100
                // at gamma 2: 255 * sqrt(100 / 255) = 159.7, which decodes to 89.
                auto want = [&](uint8_t v) { return decode(255.0 * std::pow(v / 255.0, 1.0 / c.gamma)); };
                // The eye image has its top in row 0 and the swapchain image in its last row, so
                // an upright result means the copy flipped it.
                EXPECT_NEAR(at(px, kSwapW, 10, kSwapH - 5)[k], want(kTop[k]), 2) << "eye " << e << " top, channel " << k;
                EXPECT_NEAR(at(px, kSwapW, 10, 4)[k], want(kBottom[k]), 2) << "eye " << e << " bottom, channel " << k;
            }
        }
    }
}

PsxOpenXrSurface green_surface(float x, float y, float z, const float q[4], float w_m, float h_m, int face) {
    // Static because the surface keeps a bare pointer to it after the function returns.
    static const uint8_t kGreen[4 * 4] = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
    PsxOpenXrSurface s{};
    s.size = sizeof s;
    s.width = s.height = 2;
    // 0 uses the given rotation as it is, 1 turns the surface towards the viewer.
    s.placement = (uint32_t)face;
    s.position_m[0] = x, s.position_m[1] = y, s.position_m[2] = z;
    for (int i = 0; i < 4; i++) s.orientation_xyzw[i] = q[i];
    s.width_m = w_m, s.height_m = h_m;
    s.pixels = kGreen;
    return s;
}

// Mod surfaces drawn into the left eye (at the origin, looking down -z, 90 degrees each way, a
// 64 x 64 image top row first): where the eye's projection puts them, or not at all.
TEST_F(GlXr, ModSurfacesLandWhereTheEyeProjectionPutsThem) {
    const uint8_t kBlack[3] = {0, 0, 0};
    make_eyes(64, 64, kBlack, kBlack);
    make_swapchain(GL_RGBA8);
    const float kIdent[4] = {0, 0, 0, 1};
    const float kYaw90[4] = {0, 0.70710678f, 0, 0.70710678f};    // edge-on seen from the eye
    const float kPitch90[4] = {0.70710678f, 0, 0, 0.70710678f};  // a floor: its height runs along z
    struct Px {
        int x, y;
    };
    // Pixels follow from 32 + 32 * x / depth. In the first case x = 1 at 2 m gives column 48, and
    // y = 0.75 gives row 32 - 12 = 20. The facing square spans 32 - 8 to 32 + 8, columns 24 to 40.
    // The floor, 4 m long and centred at z = -1, runs from z = -3 to +1 and so reaches behind the
    // eye.
    const struct {
        const char* what;
        int slot;
        PsxOpenXrSurface s;
        bool swap_fov;
        std::vector<Px> green, black;
        int green_count;  // -1: not checked
    } kCases[] = {
        // x 0..1, y -0.25..0.75 at 2 m: columns 32..48, rows 20..36 counted from the top.
        {"in front, off centre", 1, green_surface(0.5f, 0.25f, -2, kIdent, 1, 1, 0), false,
         {{40, 24}, {34, 34}}, {{40, 40}, {28, 28}, {40, 16}, {50, 28}}, -1},
        // Turned to face the viewer it is a square again; without that it would be a line.
        {"edge-on, facing the viewer", 0, green_surface(0, 0, -2, kYaw90, 1, 1, 1), false,
         {{26, 32}, {37, 32}}, {{20, 32}}, -1},
        {"a corner behind the eye", 0, green_surface(0, -0.5f, -1, kPitch90, 1, 4, 0), false, {}, {}, 0},
        {"nearer than 2 cm", 0, green_surface(0, 0, -0.01f, kIdent, 1, 1, 0), false, {}, {}, 0},
        {"angles not ordered", 0, green_surface(0.5f, 0.25f, -2, kIdent, 1, 1, 0), true, {}, {}, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        hs.have[0] = hs.have[1] = false;
        hs.have[c.slot] = true;
        hs.surf[c.slot] = c.s;
        GlXrEyeView& v = hs.st.eye[0];
        // Makes left +45 and right -45 degrees. It is undone after end, as the view is shared with
        // the cases that follow.
        if (c.swap_fov) std::swap(v.fov_left, v.fov_right);
        // Surfaces are drawn into the eye image itself, so green from the previous case would
        // remain without a clear.
        glBindFramebuffer(GL_FRAMEBUFFER, eyes[0].fbo);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        ASSERT_EQ(psx_mod_openxr_begin(64, 64), 1);
        publish_pair();
        ASSERT_EQ(psx_mod_openxr_end(1), 1);
        if (c.swap_fov) std::swap(v.fov_left, v.fov_right);
        // The eye is still copied when its surface was skipped; a bad surface does not cost the
        // frame.
        EXPECT_EQ(hs.copied[0], 1);
        // Reads the 64 x 64 eye image and not the scaled swapchain copy, so the pixel positions
        // hold exactly.
        std::vector<uint8_t> px = sample(eyes[0]);  // row r of the texture: row r from the top
        for (const Px& p : c.green) EXPECT_EQ(at(px, 64, p.x, p.y)[1], 255) << p.x << "," << p.y;
        for (const Px& p : c.black) EXPECT_EQ(at(px, 64, p.x, p.y)[1], 0) << p.x << "," << p.y;
        // Counts pixels with any green at all, which proves that a skipped surface left no trace
        // anywhere.
        if (c.green_count >= 0) {
            int n = 0;
            for (size_t i = 0; i < px.size(); i += 4) n += px[i + 1] > 0;
            EXPECT_EQ(n, c.green_count);
        }
    }
}

TEST_F(GlXr, BeginEndAndNativeSurfaceRules) {
    const uint8_t kGrey[3] = {90, 90, 90};
    make_eyes(16, 8, kGrey, kGrey);
    make_swapchain(GL_RGBA8);
    // Accepted sizes run from 1 x 1 to 1024 x 512; one past either limit, or a zero side, is
    // refused.
    const struct {
        int w, h, ok;
    } kBegin[] = {{1024, 512, 1}, {1, 1, 1}, {1025, 512, 0}, {640, 0, 0}, {0, 240, 0}, {640, 513, 0}};
    for (const auto& c : kBegin) EXPECT_EQ(psx_mod_openxr_begin(c.w, c.h), c.ok) << c.w << "x" << c.h;

    // Submitted only when a pair was drawn since begin, once, and never during a render pass.
    struct Step {
        const char* what;
        bool begin, pair, pass;
        int submit_arg, submitted;
    };
    // The steps build on each other and must stay in order: "the same pair again" depends on the
    // step before it having submitted that pair, and the next one shows that a new begin does not
    // revive it.
    const Step kSteps[] = {
        {"no pair at all", true, false, false, 1, 0},
        {"a new pair", true, true, false, 1, 1},
        {"the same pair again", false, false, false, 1, 0},
        {"begin after the pair", true, false, false, 1, 0},
        {"a new pair, submit 0", true, true, false, 0, 0},
        {"a new pair during a render pass", true, true, true, 1, 0},
    };
    for (const Step& s : kSteps) {
        if (s.begin) {
            ASSERT_EQ(psx_mod_openxr_begin(16, 8), 1) << s.what;
        }
        if (s.pair) publish_pair();
        // Switched on after begin and the pair, so that end is the call under test; begin itself
        // is refused during a pass, as checked further down.
        psx_cycles_set_render_pass(s.pass);
        memory_store_modes_refresh();
        const int submits = hs.submits, ends = hs.ends;
        psx_mod_openxr_end(s.submit_arg);
        // Cleared before the checks, so the next step starts outside a pass.
        psx_cycles_set_render_pass(0);
        memory_store_modes_refresh();
        EXPECT_EQ(hs.ends, ends + 1) << s.what << ": the frame is always ended";
        EXPECT_EQ(hs.submits - submits, s.submitted) << s.what;
    }
    if (!hs.submits) return;

    psx_cycles_set_render_pass(1);
    memory_store_modes_refresh();
    EXPECT_EQ(psx_mod_openxr_begin(16, 8), 0) << "render pass";
    psx_cycles_set_render_pass(0);
    memory_store_modes_refresh();
    ASSERT_EQ(psx_mod_openxr_native_surface(2, 1.6, 1000), 1);
    // The native surface and eye pairs exclude each other; begin works again once the surface is
    // turned off.
    EXPECT_EQ(psx_mod_openxr_begin(16, 8), 0) << "native surface on";
    ASSERT_EQ(psx_mod_openxr_native_surface(0, 0, 0), 1);
    EXPECT_EQ(psx_mod_openxr_begin(16, 8), 1);

    // The native surface is not handed over while a render pass runs; the picture stays pending.
    ASSERT_EQ(psx_mod_openxr_native_surface(2, 1.6, 1000), 1);
    const int begins = hs.begins;
    // Presents inside a pass, where the layer must not be called, then swaps again outside it.
    // Unlike a swap after a completed handover, this one does reach the layer.
    gl_renderer_invalidate_present();
    psx_cycles_set_render_pass(1);
    memory_store_modes_refresh();
    gl_renderer_present_vram(0, 0, kW, kH, 0, 1);
    psx_cycles_set_render_pass(0);
    memory_store_modes_refresh();
    EXPECT_EQ(hs.begins, begins);
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
    EXPECT_EQ(hs.begins, begins + 1) << "the pending picture goes over at the next swap";
}

// A dump armed for one pair: each eye and both side by side, upright, and a record of the pair.
TEST_F(GlXr, PairDumpWritesEachEyeAndBothSideBySide) {
    namespace fs = std::filesystem;
    const uint8_t kTop[3] = {255, 0, 0}, kBottom[3] = {0, 0, 255};
    make_eyes(8, 4, kTop, kBottom);
    // Paints the right eye solid green, so the side-by-side image shows which half came from which
    // eye.
    glBindFramebuffer(GL_FRAMEBUFFER, eyes[1].fbo);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The process id keeps test runs going on at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("gl_xr_dump_" + std::to_string(getpid()));
    fs::create_directories(dir);
    // A destructor also runs when an ASSERT leaves the test early. The error_code form of
    // remove_all reports failure without throwing from it.
    struct Cleanup {
        fs::path d;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(d, ec);
        }
    } cleanup{dir};
    EXPECT_EQ(gl_renderer_stereo_dump_arm((dir / "missing").c_str(), 1), 0);
    ASSERT_EQ(gl_renderer_stereo_dump_arm(dir.c_str(), 1), 1);
    // Called without a buffer it returns the current count. Earlier captures may already be there,
    // so the new record is looked up at this index instead of 0.
    const int records = gl_renderer_stereo_capture_records(nullptr, 0);
    publish_pair();
    // Builds the name from the pair's number, for example p000001_left.png. It uses EXPECT because
    // ASSERT cannot be used in a lambda that returns a value; a failed decode carries on with
    // whatever img holds.
    auto load = [&](const char* suffix) {
        char name[64];
        snprintf(name, sizeof name, "p%06llu_%s.png", (unsigned long long)pair_seq, suffix);
        std::ifstream f(dir / name, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        DecodedImage img;
        std::string err;
        EXPECT_TRUE(texture_image_decode(bytes.data(), bytes.size(), 1u << 20, &img, &err)) << name << ": " << err;
        return img;
    };
    auto rgb = [](const DecodedImage& img, uint32_t x, uint32_t y) {
        // A missing pixel yields all ones, which no 24-bit colour can equal, so a wrong size fails
        // the comparison instead of reading out of bounds.
        if (x >= img.width || y >= img.height) return ~0u;
        const uint8_t* c = &img.pixels[((size_t)y * img.width + x) * 4];
        return (uint32_t)c[0] << 16 | (uint32_t)c[1] << 8 | c[2];
    };
    const DecodedImage left = load("left"), right = load("right"), sbs = load("sbs");
    EXPECT_EQ(left.width, 8u);
    EXPECT_EQ(rgb(left, 3, 0), 0xFF0000u) << "top row first";
    EXPECT_EQ(rgb(left, 3, 3), 0x0000FFu);
    EXPECT_EQ(rgb(right, 3, 0), 0x00FF00u);
    EXPECT_EQ(sbs.width, 16u);
    EXPECT_EQ(sbs.height, 4u);
    // Columns 0 to 7 are the left eye and 8 to 15 the right, so x = 10 is column 2 of the right
    // eye.
    EXPECT_EQ(rgb(sbs, 2, 0), 0xFF0000u);
    EXPECT_EQ(rgb(sbs, 2, 3), 0x0000FFu);
    EXPECT_EQ(rgb(sbs, 10, 0), 0x00FF00u);
    EXPECT_EQ(rgb(sbs, 10, 3), 0x00FF00u);
    std::vector<GlStereoCapture> rec(records + 1);
    ASSERT_EQ(gl_renderer_stereo_capture_records(rec.data(), (int)rec.size()), records + 1);
    const GlStereoCapture& c = rec[records];
    EXPECT_EQ(c.sequence, pair_seq);
    EXPECT_EQ(c.cycle_stamp, 1000 + pair_seq);
    EXPECT_EQ(c.eye_w, 8u);
    EXPECT_EQ(c.eye_h, 4u);
    // The last of the 24 bytes, to show that the whole block was carried over: 1 + 23 = 24 for the
    // first pair.
    EXPECT_EQ(c.meta[23], (uint8_t)(pair_seq + 23));
    // A second pair after the dump is used up; the count must stay at left, right and side by
    // side.
    publish_pair();
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir)) files += e.path().extension() == ".png";
    EXPECT_EQ(files, 3) << "armed for one pair only";
}

}  // namespace

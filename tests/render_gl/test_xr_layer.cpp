// The headset layer's least form and the mod entry points' refusals, without a GL context: what a
// mod sees in this build, and the checks made before a layer ever sees a request.
#include <gtest/gtest.h>

#include <cmath>

#include "core/memory_hooks.h"
#include "core/psx_cycles.h"
#include "render_gl/gl_present_xr.h"
#include "tests/support/openxr_surface.h"

namespace {

// The destructor also runs when an ASSERT ends a test early. Clearing the layer matters because
// the second test installs a fake that is one of its locals, and the pointer would otherwise
// outlive it. The refresh comes after the pass is cleared, as it follows every pass change in
// these tests.
struct LayerReset {
    ~LayerReset() {
        gl_xr_set_layer(nullptr);
        psx_cycles_set_render_pass(0);
        memory_store_modes_refresh();
    }
};

// The pixel is static so that its storage still exists after the return, whatever the returned
// surface refers to.
PsxOpenXrSurface surface(uint32_t w, float x, float qlen) {
    static const uint8_t px[4] = {255, 255, 255, 255};
    return psx_test::openxr_surface(w, 1, x, qlen, px);
}

TEST(XrLayer, LeastFormRefusesEnablingAndAnswersItsRecords) {
    LayerReset reset;
    gl_xr_set_layer(nullptr);
    // Read before the enable below, since a refused enable changes the status text to
    // "not_compiled".
    EXPECT_STREQ(gl_xr_status(), "off");
    EXPECT_EQ(psx_mod_openxr_enable(1), 0);
    EXPECT_STREQ(gl_xr_status(), "not_compiled");
    EXPECT_EQ(psx_mod_openxr_enable(0), 1);
    const GlXrStatus st = gl_xr_status_now();
    EXPECT_EQ(st.compiled + st.enabled + st.running + st.frame_open, 0u);
    EXPECT_EQ(psx_mod_openxr_quad(2, 1, 1), 0);
    EXPECT_EQ(psx_mod_openxr_native_surface(2, 1.6, 1000), 0);
    // The all-zero request is refused too, though the fake layer in the next test accepts it:
    // without a built layer not even that request succeeds.
    EXPECT_EQ(psx_mod_openxr_native_surface(0, 0, 0), 0);
    EXPECT_EQ(psx_mod_openxr_begin(1024, 512), 0);
    EXPECT_EQ(psx_mod_openxr_end(1), 0);
    GlXrEyeView v{};
    EXPECT_EQ(psx_mod_openxr_view(0, &v), 0);
    EXPECT_EQ(xr_mirror_active(), 0);

    PsxOpenXrHands hands{};
    hands.size = 239;
    EXPECT_EQ(psx_mod_openxr_hands(&hands), 0);
    hands.size = 240;
    ASSERT_EQ(psx_mod_openxr_hands(&hands), 1);
    EXPECT_EQ(hands.age_ms, 0xFFFFFFFFu);
    const uint64_t h0 = hands.sequence;
    // Recentering returns the sequence last read plus one, so no other call that advances it may
    // come between the two.
    EXPECT_EQ(psx_mod_openxr_recenter(), h0 + 1);

    PsxOpenXrInput in{};
    in.size = 96;
    ASSERT_EQ(psx_mod_openxr_input(&in), 1);
    const uint64_t n = in.sequence;
    // The size is set again so that the second call does not depend on what the first left in the
    // record.
    in.size = 96;
    ASSERT_EQ(psx_mod_openxr_input(&in), 1);
    EXPECT_EQ(in.sequence, n + 1);
    in.size = 95;
    EXPECT_EQ(psx_mod_openxr_input(&in), 0);
    psx_cycles_set_render_pass(1);
    memory_store_modes_refresh();
    in.size = 96;
    EXPECT_EQ(psx_mod_openxr_input(&in), 0) << "refused while a render pass runs";
    // Cleared before the surface checks, so that their refusals cannot come from the render pass.
    psx_cycles_set_render_pass(0);
    memory_store_modes_refresh();

    // Each invalid row spoils one property of an otherwise acceptable surface; width 1024 passes
    // and 1025 does not.
    const struct {
        PsxOpenXrSurface s;
        int valid;
    } kSurfaces[] = {
        {surface(1024, 0, 1), 1},
        {surface(1025, 0, 1), 0},
        {surface(16, 100.5f, 1), 0},
        {surface(16, 0, 1.1f), 0},  // squared length 1.21
        {surface(16, NAN, 1), 0},
    };
    for (const auto& c : kSurfaces) {
        EXPECT_EQ(gl_xr_surface_valid(&c.s), c.valid) << c.s.width << " " << c.s.position_m[0];
        // No frame is ever open in the least form, so not even a valid surface is kept.
        EXPECT_EQ(psx_mod_openxr_surface(&c.s), 0);
    }
}

// A layer that reports itself built: the native-surface limits, and the refusals while its frame
// is open or a render pass runs.
GlXrStatus g_status;
// At namespace scope because the fake's lambdas capture nothing; it counts calls that get as far
// as the layer.
int g_enables = 0;

TEST(XrLayer, NativeSurfaceLimitsAndRefusals) {
    LayerReset reset;
    GlXrLayer fake{};
    fake.stats = [](GlXrStatus* out) { *out = g_status; };
    fake.enable = [](int) { return ++g_enables, 1; };
    gl_xr_set_layer(&fake);
    g_status = GlXrStatus{};
    g_status.compiled = 1;
    g_enables = 0;
    // Row order matters: a refused request leaves the previous setting, so {0.2, 1, 1} returns 0
    // while the state stays 1 from the row before. The closing zeros switch it off for the gate
    // checks below.
    const struct {
        double d, w, u;
        int ok, on;
    } kCases[] = {
        {0, 0, 0, 1, 0},        {2, 1.6, 1000, 1, 1}, {0.2, 1, 1, 0, 1},    {2, 0, 1, 0, 1},
        {2, 1, 70000, 0, 1},    {NAN, 1, 1, 0, 1},    {2, 1, INFINITY, 0, 1}, {20, 10, 65536, 1, 1},
        {20.01, 1, 1, 0, 1},    {2, 10.5, 1, 0, 1},   {2, 1, 0.5, 0, 1},    {0, 0, 0, 1, 0},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(psx_mod_openxr_native_surface(c.d, c.w, c.u), c.ok) << c.d << " " << c.w << " " << c.u;
        EXPECT_EQ(gl_renderer_native_surface_enabled(), c.on) << c.d << " " << c.w << " " << c.u;
    }
    EXPECT_EQ(psx_mod_openxr_enable(1), 1);
    EXPECT_EQ(g_enables, 1);

    // Each gate is tried alone and then both together, so either one must be enough to refuse.
    const struct {
        int frame_open, pass;
    } kGates[] = {{1, 0}, {0, 1}, {1, 1}};
    for (const auto& g : kGates) {
        g_status.frame_open = (uint32_t)g.frame_open;
        psx_cycles_set_render_pass(g.pass);
        memory_store_modes_refresh();
        EXPECT_EQ(psx_mod_openxr_native_surface(2, 1.6, 1000), 0) << g.frame_open << g.pass;
        EXPECT_EQ(gl_renderer_native_surface_enabled(), 0);
        EXPECT_EQ(psx_mod_openxr_enable(1), 0) << g.frame_open << g.pass;
    }
    EXPECT_EQ(g_enables, 1) << "a refused enable reached the layer";
    // Both gates are lifted first, leaving the cleared compiled flag as the one changed condition
    // behind the refusal.
    g_status.frame_open = 0;
    psx_cycles_set_render_pass(0);
    memory_store_modes_refresh();
    g_status.compiled = 0;
    EXPECT_EQ(psx_mod_openxr_native_surface(2, 1.6, 1000), 0) << "a layer that is not built";
}

TEST(XrLayer, DesktopMirrorChoice) {
    // "off" gives 1, the same as an unset or empty value; of these texts "0" and "09" give 0.
    const struct {
        const char* v;
        int mode;
    } kMirror[] = {{nullptr, 1}, {"", 1}, {"0", 0}, {"off", 1}, {"sbs", 2}, {"both", 2},
                   {"2", 2},     {"r", 3}, {"right", 3}, {"3", 3}, {"09", 0}};
    for (const auto& m : kMirror) EXPECT_EQ(gl_xr_mirror_parse(m.v), m.mode) << (m.v ? m.v : "(unset)");
}

}  // namespace

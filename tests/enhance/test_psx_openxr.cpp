// The head-mounted display facade of a build without a headset binding: enabling is refused with
// the stage "not_compiled", records of the wrong size are refused, sequences advance, and surfaces
// are validated and kept only while a frame is open and tracked.
#include <gtest/gtest.h>

#include <cstring>

#include "enhance/psx_openxr.h"
#include "tests/support/openxr_surface.h"

namespace {

// Drives the headset facade through its C calls and checks what each one returns or leaves in the
// caller's record. The facade's state is global to the process, so each test holds a guard that
// resets it on entry and again on exit, even when an ASSERT returns early. Enabling, record sizes
// and sequences, and surfaces are tested in turn, and the surface test opens a frame through a
// test hook because a refused enable can't provide one.
struct FacadeReset {
    FacadeReset() { psx_openxr_reset_state(); }
    ~FacadeReset() { psx_openxr_reset_state(); }
};

PsxOpenXrSurface surface(uint32_t w, float x, float qlen, const uint8_t* px) {
    return psx_test::openxr_surface(w, 2, x, qlen, px);
}

TEST(OpenXrFacade, EnableIsRefusedAndTheStatusStaysZeroed) {
    FacadeReset reset;
    PsxOpenXrStats st;
    psx_openxr_stats(&st);
    EXPECT_EQ(st.stage, nullptr) << "before any enable";
    EXPECT_EQ(psx_openxr_enable(1), 0);
    psx_openxr_stats(&st);
    EXPECT_STREQ(st.stage, "not_compiled");
    // Summing the five unsigned counters checks them with one comparison.
    EXPECT_EQ(st.compiled + st.enabled + st.running + st.submitted + st.surface_uploads, 0u);
    EXPECT_EQ(psx_openxr_enable(0), 1);
    psx_openxr_stats(&st);
    EXPECT_STREQ(st.stage, "not_compiled");
    EXPECT_EQ(psx_openxr_session_active(0), 0);
    EXPECT_EQ(psx_openxr_begin() + psx_openxr_quad() + psx_openxr_end() + psx_openxr_view(0), 0);
    EXPECT_EQ(psx_openxr_interp_gate(1, 1, 1, 1), 1);
    EXPECT_EQ(psx_openxr_interp_gate(1, 1, 0, 1), 0);
}

TEST(OpenXrFacade, RecordsOfTheWrongSizeAreRefusedAndSequencesAdvance) {
    FacadeReset reset;
    PsxOpenXrHands hands{};
    hands.size = 239;
    EXPECT_EQ(psx_openxr_hands(&hands), 0);
    hands.size = 240;
    ASSERT_EQ(psx_openxr_hands(&hands), 1);
    EXPECT_EQ(hands.age_ms, 0xFFFFFFFFu);
    const uint64_t h0 = hands.sequence;
    // One sequence is shared here: recentering takes h0 + 1 and the two accepted input calls below
    // bring it to h0 + 3. The refused 95-byte record and the snapshot add nothing, or that total
    // would be higher.
    EXPECT_EQ(psx_openxr_recenter(), h0 + 1);

    PsxOpenXrInput in{};
    in.size = 95;
    EXPECT_EQ(psx_openxr_input(&in), 0);
    in.size = 96;
    ASSERT_EQ(psx_openxr_input(&in), 1);
    const uint64_t n = in.sequence;
    ASSERT_EQ(psx_openxr_input(&in), 1);
    EXPECT_EQ(in.sequence, n + 1);
    PsxOpenXrInput snap{};
    psx_openxr_input_snapshot(&snap);
    EXPECT_EQ(snap.sequence, n + 1);
    ASSERT_EQ(psx_openxr_hands(&hands), 1);
    EXPECT_EQ(hands.sequence, h0 + 3) << "every input call resets the hands";
    psx_openxr_shutdown();
    psx_openxr_input_snapshot(&snap);
    EXPECT_EQ(snap.size + snap.sequence, 0u);
}

TEST(OpenXrFacade, SurfacesAreValidatedAndKeptOnlyInATrackedOpenFrame) {
    FacadeReset reset;
    // Sized for the largest accepted picture, 1024 x 2 pixels of 4 bytes.
    static uint8_t px[1024 * 2 * 4];
    struct Case {
        PsxOpenXrSurface s;
        int valid;
    } cases[] = {
        {surface(1024, 0, 1.0f, px), 1},     {surface(1025, 0, 1.0f, px), 0},   {surface(16, 100.5f, 1.0f, px), 0},
        {surface(16, -99.0f, 1.0f, px), 1}, {surface(16, 0, 1.1f, px), 0},     {surface(16, 0, 1.0f, nullptr), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(psx_openxr_surface_valid(&c.s), c.valid) << c.s.width << " " << c.s.position_m[0];

    const PsxOpenXrSurface good = surface(16, 0, 1.0f, px);
    PsxOpenXrSurface out{};
    EXPECT_EQ(psx_openxr_surface(&good), 0) << "no frame is open";
    psx_openxr_test_set_frame(1, 0);
    EXPECT_EQ(psx_openxr_surface(&good), 0) << "not tracking";
    EXPECT_EQ(psx_openxr_surface_get(0, &out), 0);
    EXPECT_EQ(psx_openxr_surface_get(1, &out), 0);
    psx_openxr_test_set_frame(1, 1);
    // The marker is set before the submit and cleared after it, so reading 0x5A back proves the
    // pixels were copied during the call.
    px[0] = 0x5A;
    ASSERT_EQ(psx_openxr_surface(&good), 1);
    px[0] = 0;
    ASSERT_EQ(psx_openxr_surface_get(0, &out), 1);
    EXPECT_NE(out.pixels, px) << "the facade keeps its own copy";
    EXPECT_EQ(out.pixels[0], 0x5A);
    EXPECT_EQ(psx_openxr_surface_get(1, &out), 0);
    PsxOpenXrStats st;
    psx_openxr_stats(&st);
    // The two submissions refused above are not counted.
    EXPECT_EQ(st.surface_uploads, 1u);
}

}  // namespace

// Motion sets over a small fake guest memory: pairing across captures, the kinds' blends and
// write-backs, angle wrapping, rotation limits and reflections.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "enhance/fg_schedule.h"
#include "enhance/render_pass_motion.h"
#include "enhance/render_pass_motion_internal.h"

namespace {

// Captures guest values from a 4 KB fake memory, frame by frame, and checks how two captures are
// paired and blended. The fixture puts its own accessors into the global memory table, so the
// motion code reads and writes g_ram. A round begins a capture, sets the guest values, tracks them
// and prepares the pairs; apply then writes the blend for a phase back to memory, while blend_at
// only reports it. Tracking samples memory at the moment of the call, so the values must be in
// place before it.
constexpr uint32_t kBase = 0x80100000u;
std::vector<uint8_t> g_ram(4096);

// Addresses wrap at 4096 bytes, so a stray one lands elsewhere in the buffer and never outside it.
uint32_t off(uint32_t a) { return (a - kBase) & 4095u; }
// Little-endian, with each byte's offset wrapped separately, so a read across the buffer's end
// stays in range.
uint32_t rd16(uint32_t a) { return (uint32_t)g_ram[off(a)] | (uint32_t)g_ram[off(a + 1)] << 8; }
uint32_t rd32(uint32_t a) { return rd16(a) | rd16(a + 2) << 16; }
void wr16(uint32_t a, uint32_t v) {
    g_ram[off(a)] = (uint8_t)v;
    g_ram[off(a + 1)] = (uint8_t)(v >> 8);
}
void wr32(uint32_t a, uint32_t v) {
    wr16(a, v & 0xFFFFu);
    wr16(a + 2, v >> 16);
}

// Rotation by `deg` about z in 4.12, optionally reflected (third row negated).
void put_rot(uint32_t a, double deg, bool reflect = false, const int32_t t[3] = nullptr) {
    const double r = deg * M_PI / 180, c = std::cos(r), s = std::sin(r);
    const double m[9] = {c, -s, 0, s, c, 0, 0, 0, reflect ? -1.0 : 1.0};
    // In 4.12 the value 1.0 is 4096, so cos 30 degrees is stored as 3547. Masking to 16 bits keeps
    // negative entries in two's complement.
    for (int i = 0; i < 9; i++) wr16(a + 2 * i, (uint32_t)(int32_t)std::lround(m[i] * 4096) & 0xFFFFu);
    // The nine halfwords take 18 bytes and the translation words start at 20, after two bytes of
    // padding. Without a t the old translation stays in memory.
    for (int i = 0; t && i < 3; i++) wr32(a + 20 + 4 * i, (uint32_t)t[i]);
}
// Uses the sine at element 3 and the cosine at element 0, sign-extended from 16 bits. The result
// lies within 180 degrees either way, so 190 degrees reads back as -170.
double angle_of(uint32_t a) { return std::atan2((int16_t)rd16(a + 6), (int16_t)rd16(a)) * 180 / M_PI; }

// Owns one motion set of 16 entries per test. The memory table is global, so the previous one is
// saved here and put back at the end, or later tests would go on using g_ram.
struct Motion : ::testing::Test {
    PsxMotionMemory saved{};
    PsxMotionSet* set = nullptr;
    void SetUp() override {
        saved = g_psx_motion_memory;
        g_psx_motion_memory = PsxMotionMemory{rd16, rd32, wr16, wr32};
        std::fill(g_ram.begin(), g_ram.end(), 0);
        set = psx_motion_set_create(16);
    }
    void TearDown() override {
        psx_motion_set_destroy(set);
        g_psx_motion_memory = saved;
    }
    // One frame: begin, let `write` set the guest values, track, prepare.
    template <class F>
    uint32_t frame(uint32_t n, F write, std::vector<std::pair<uint8_t, uint32_t>> tracks, PsxMotionStats* st = nullptr,
                   const PsxMotionLimits* lim = nullptr, uint32_t id = 1) {
        psx_motion_begin(set, n);
        write();
        for (auto [kind, addr] : tracks) EXPECT_TRUE(psx_motion_track(set, kind, addr, id));
        return psx_motion_prepare(set, lim, st);
    }
};

TEST_F(Motion, PairsConsecutiveCapturesOnly) {
    const uint32_t a = kBase;
    struct Case {
        uint32_t second_frame, pairs;
        const char* why;
    } cases[] = {{11, 1, "next frame"}, {18, 1, "8 frames apart"}, {19, 0, "9 frames apart"}, {10, 0, "same frame"}};
    for (const Case& c : cases) {
        // Drops the previous round's captures, so frame 10 can't pair with one of them and each
        // case sees just its own two frames.
        psx_motion_invalidate(set);
        frame(10, [&] { wr32(a, 100); }, {{kMotionWord, a}});
        PsxMotionStats st;
        EXPECT_EQ(frame(c.second_frame, [&] { wr32(a, 200); }, {{kMotionWord, a}}, &st), c.pairs) << c.why;
        EXPECT_EQ(st.unmatched, 1 - c.pairs) << c.why;
        EXPECT_EQ(st.gap, c.pairs ? c.second_frame - 10 : 0u) << c.why;
    }
    // After an invalidate the first capture has nothing to pair with.
    psx_motion_invalidate(set);
    EXPECT_EQ(frame(12, [&] {}, {{kMotionWord, a}}), 0u);
}

TEST_F(Motion, LatestReadingCountsAndIdentitiesMustAgree) {
    const uint32_t a = kBase + 64;
    frame(1, [&] { wr32(a, 10); }, {{kMotionWord, a}});
    // Written out by hand because the frame helper tracks after a single write, and this capture
    // needs a second reading of the same address.
    psx_motion_begin(set, 2);
    wr32(a, 50);
    psx_motion_track(set, kMotionWord, a, 1);
    wr32(a, 30);
    psx_motion_track(set, kMotionWord, a, 1);  // tracked twice: this reading counts
    int32_t v = 0;
    EXPECT_EQ(psx_motion_blend_at(set, kMotionWord, a, 0.5, &v), 0);  // unsorted: latest reading
    EXPECT_EQ(v, 30);
    PsxMotionStats st;
    EXPECT_EQ(psx_motion_prepare(set, nullptr, &st), 1u);
    EXPECT_EQ(st.entries, 1u);
    EXPECT_EQ(psx_motion_blend_at(set, kMotionWord, a, 0.5, &v), 1);
    // Halfway between the 10 of frame 1 and the 30 read last in frame 2; the earlier reading of 50
    // has no effect.
    EXPECT_EQ(v, 20);
    // The three results differ: 1 is a blended value, 0 the latest reading without a pair, and -1
    // an address that was not tracked.
    EXPECT_EQ(psx_motion_blend_at(set, kMotionWord, a + 4, 0.5, &v), -1);

    frame(3, [] {}, {{kMotionWord, a}}, nullptr, nullptr, 1);
    EXPECT_EQ(frame(4, [] {}, {{kMotionWord, a}}, &st, nullptr, 2), 0u);  // another identity
    EXPECT_EQ(st.unmatched, 1u);
}

TEST_F(Motion, AnglesTakeTheShorterWayAndWrap) {
    const uint32_t a = kBase + 128;
    struct Case {
        double phase;
        uint32_t written;
    } cases[] = {{0.5, 0}, {0.25, 4093}};
    // A turn is 4096 units, so 4090 to 6 is 12 units forward through zero, not 4084 back. Phase
    // 0.25 gives 4093 and phase 0.5 gives 4096.
    for (const Case& c : cases) {
        psx_motion_invalidate(set);
        frame(1, [&] { wr16(a, 4090); }, {{kMotionAngles, a}});
        ASSERT_EQ(frame(2, [&] { wr16(a, 6); }, {{kMotionAngles, a}}), 1u);
        psx_motion_apply(set, c.phase);
        EXPECT_EQ(rd16(a), c.written) << c.phase;
        int32_t out[3];
        ASSERT_EQ(psx_motion_blend_at(set, kMotionAngles, a, c.phase, out), 1);
        // The reported value is not wrapped and stays 4096, while apply stores the same angle as
        // 0.
        EXPECT_EQ(out[0], c.phase == 0.5 ? 4096 : 4093);
    }
}

TEST_F(Motion, VectorsAndTranslationsBlendLinearlyWithinTheirLimit) {
    const uint32_t v = kBase + 256, m = kBase + 512;
    const int32_t t0[3] = {0, 0, 1000}, t1[3] = {100, -50, 1001};
    frame(1, [&] { for (int i = 0; i < 3; i++) wr32(v + 4 * i, (uint32_t)(10 * i)); put_rot(m, 0, false, t0); },
          {{kMotionVector32, v}, {kMotionTranslation, m}});
    // A limit of 0 stands for the default, so only the translation is restricted here.
    const PsxMotionLimits tight{50.0, 0.0};
    PsxMotionStats st;
    EXPECT_EQ(frame(2, [&] { for (int i = 0; i < 3; i++) wr32(v + 4 * i, (uint32_t)(10 * i + 3)); put_rot(m, 30, false, t1); },
                    {{kMotionVector32, v}, {kMotionTranslation, m}}, &st, &tight),
              1u);  // the translation moved 112 units: over 50 per frame
    // The vector moves 3 on each axis, about 5.2 units, and still pairs: one refused entry does
    // not spoil the others in the capture.
    EXPECT_EQ(st.rejected, 1u);
    psx_motion_apply(set, 0.5);
    EXPECT_EQ((int32_t)rd32(v + 4), 12);  // 10 + 3 x 0.5 = 11.5, halves away from zero
    EXPECT_EQ((int32_t)rd32(m + 20), 100);  // not paired: untouched
}

TEST_F(Motion, RotationsBlendAsQuaternionsUnderTheirLimit) {
    const uint32_t a = kBase + 640;
    struct Case {
        double to_deg, limit_rad;
        bool paired;
        double mid_deg;
    } cases[] = {
        {170, 0, true, 85},    // default limit pi
        {190, 0, true, -85},   // seen as 170 degrees the other way
        {0.6 * 180 / M_PI, 0.5, false, 0},
        {0.4 * 180 / M_PI, 0.5, true, 0.2 * 180 / M_PI},
    };
    for (const Case& c : cases) {
        psx_motion_invalidate(set);
        const PsxMotionLimits lim{0.0, c.limit_rad};
        frame(1, [&] { put_rot(a, 0); }, {{kMotionRotation, a}}, nullptr, &lim);
        EXPECT_EQ(frame(2, [&] { put_rot(a, c.to_deg); }, {{kMotionRotation, a}}, nullptr, &lim), c.paired ? 1u : 0u)
            << c.to_deg;
        if (!c.paired) continue;
        psx_motion_apply(set, 0.5);
        EXPECT_NEAR(angle_of(a), c.mid_deg, 0.1) << c.to_deg;
    }
    PsxMotionMatrix from{}, to{}, out{};
    put_rot(a, 0);
    psx_motion_read_matrix(a, &from);
    put_rot(a, 0.6 * 180 / M_PI);
    psx_motion_read_matrix(a, &to);
    to.t[0] = 40;
    // The turn of 0.6 radians exceeds the limit of 0.5. The output is still filled, with the later
    // matrix and its translation unblended, so a caller gets a usable pose from a refusal.
    EXPECT_FALSE(psx_motion_blend_matrix(&from, &to, 0.5, 0.5, &out));
    EXPECT_EQ(memcmp(out.m, to.m, sizeof out.m), 0);
    EXPECT_EQ(out.t[0], 40);
    EXPECT_TRUE(psx_motion_blend_matrix(&from, &to, 0.5, 0.0, &out));
    // With the default limit the same pair blends, and the translation goes halfway from 0 to 40.
    EXPECT_EQ(out.t[0], 20);
}

TEST_F(Motion, ReflectionsBlendOnlyWithReflections) {
    const uint32_t a = kBase + 768;
    struct Case {
        bool second_reflected;
        uint32_t pairs;
    } cases[] = {{true, 1}, {false, 0}};
    for (const Case& c : cases) {
        psx_motion_invalidate(set);
        frame(1, [&] { put_rot(a, 0, true); }, {{kMotionRotation, a}});
        EXPECT_EQ(frame(2, [&] { put_rot(a, 40, c.second_reflected); }, {{kMotionRotation, a}}), c.pairs);
        if (!c.pairs) continue;
        psx_motion_apply(set, 0.5);
        // The reflection changes only the third row, so the angle read from the first two rows is
        // still valid.
        EXPECT_NEAR(angle_of(a), 20, 0.1);
        EXPECT_EQ((int16_t)rd16(a + 16), -4096);  // still reflected
    }
    // Beyond 2 pi a reflected pair with a proper rotation is accepted, yet not blended.
    PsxMotionMatrix r{}, p{}, out{};
    put_rot(a, 0, true);
    psx_motion_read_matrix(a, &r);
    put_rot(a, 40, false);
    psx_motion_read_matrix(a, &p);
    EXPECT_FALSE(psx_motion_blend_matrix(&r, &p, 0.5, 7.0, &out));
}

TEST_F(Motion, RefusalsAndIdentity) {
    EXPECT_EQ(psx_motion_set_create(0), nullptr);
    EXPECT_FALSE(psx_motion_track(nullptr, kMotionWord, kBase, 1));
    EXPECT_FALSE(psx_motion_track(set, kMotionWord, kBase, 1));  // no capture open
    psx_motion_begin(set, 1);
    // The refused kind takes no entry, since all 16 still fit afterwards.
    EXPECT_FALSE(psx_motion_track(set, 8, kBase, 1));
    for (uint32_t i = 0; i < 16; i++) EXPECT_TRUE(psx_motion_track(set, kMotionWord, kBase + 4 * i, 1));
    EXPECT_FALSE(psx_motion_track(set, kMotionWord, kBase + 64, 1));  // full
    // Filled with nines so that the zero below can only come from prepare, which clears the
    // statistics even without a set.
    PsxMotionStats st{9, 9, 9, 9, 9};
    EXPECT_EQ(psx_motion_prepare(nullptr, nullptr, &st), 0u);
    EXPECT_EQ(st.entries, 0u);
    psx_motion_apply(nullptr, 0.5);
    int32_t v;
    EXPECT_EQ(psx_motion_blend_at(nullptr, kMotionWord, kBase, 0.5, &v), -1);
    psx_motion_set_destroy(nullptr);
    const uint32_t w[3] = {1, 2, 3};
    EXPECT_EQ(psx_motion_identity(1, 2, 3), fg_hash(2166136261u, w, 3));
}

}  // namespace

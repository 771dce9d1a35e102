// Head-pose math against hand-computed poses, views and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "enhance/vr_pose_math.h"

namespace {
const double kId[4] = {0, 0, 0, 1}, kZero[3] = {0, 0, 0};
const double kFov45[4] = {-M_PI / 4, M_PI / 4, M_PI / 4, -M_PI / 4};
}  // namespace

TEST(VrPoseMath, QuaternionToMatrix) {
    struct Case {
        double q[4];
        int ok;
    } cases[] = {{{0, 0, 0, 1}, 1}, {{0, 0, 0, 2}, 0}, {{0, 0, 0, 0.8}, 1}, {{0, 0, NAN, 1}, 0}, {{0, 0, INFINITY, 1}, 0}};
    for (const Case& c : cases) {
        double m[9] = {};
        ASSERT_EQ(vr_pose_matrix(c.q, m), c.ok) << c.q[3];
        for (int i = 0; c.ok && i < 9; i++) EXPECT_DOUBLE_EQ(m[i], i % 4 == 0 ? 1.0 : 0.0);
    }
    // 90 degrees about z: x goes to y.
    const double qz[4] = {0, 0, std::sqrt(0.5), std::sqrt(0.5)};
    double m[9];
    ASSERT_EQ(vr_pose_matrix(qz, m), 1);
    EXPECT_NEAR(m[1], -1.0, 1e-12);
    EXPECT_NEAR(m[3], 1.0, 1e-12);
}

TEST(VrPoseMath, TransformIntoConsoleAxes) {
    // Pose a 0.5 m right and 0.25 m up of pose b, both unrotated: y flips.
    const double pa[3] = {0.5, 0.25, 0};
    double r[9], t[3];
    ASSERT_EQ(vr_pose_to_transform(kId, pa, kId, kZero, 1000, r, t), 1);
    EXPECT_DOUBLE_EQ(t[0], 500);
    EXPECT_DOUBLE_EQ(t[1], -250);
    EXPECT_DOUBLE_EQ(t[2], 0);
    // Pose b turned 90 degrees about tracking y: a point at tracking +x lies on b's own +z
    // (toward the viewer), which is the console's -z.
    const double qy[4] = {0, std::sqrt(0.5), 0, std::sqrt(0.5)};
    const double px[3] = {1, 0, 0};
    ASSERT_EQ(vr_pose_to_transform(kId, px, qy, kZero, 100, r, t), 1);
    EXPECT_NEAR(t[0], 0, 1e-9);
    EXPECT_NEAR(t[2], -100, 1e-9);
    // Rotation S (Rb^T Ra) S with Ra = I, Rb = rot_y(90): element (0,2) of Rb^T is -1, S keeps
    // row 0 and negates column 2.
    EXPECT_NEAR(r[2], 1.0, 1e-12);
    const double far[3] = {100, 0, 0};
    EXPECT_EQ(vr_pose_to_transform(kId, far, kId, kZero, 1000, r, t), 0);  // 100000 units
    EXPECT_EQ(vr_pose_to_transform(kId, pa, kId, kZero, 0.5, r, t), 0);
    EXPECT_EQ(vr_pose_to_transform(kId, pa, kId, kZero, 1000, nullptr, t), 0);
}

TEST(VrPoseMath, ViewRecord) {
    VrPoseView v;
    ASSERT_EQ(vr_pose_to_view(kId, kZero, kId, kZero, kFov45, 1000, 640, 480, &v), 1);
    EXPECT_EQ(v.size, 176u);
    for (int i = 0; i < 9; i++) EXPECT_EQ(v.rotation_q12[i], i % 4 == 0 ? 4096 : 0);
    for (int i = 0; i < 3; i++) EXPECT_EQ(v.translation[i], 0);
    EXPECT_EQ(v.projection_q16[0], 20971520);  // 320 x 65536
    EXPECT_EQ(v.projection_q16[1], 240 * 65536);
    EXPECT_EQ(v.projection_q16[2], 0);
    EXPECT_EQ(v.projection_q16[3], 0);
    EXPECT_EQ(v.one_a, 1u);
    EXPECT_EQ(v.zero, 0u);
    EXPECT_EQ(v.one_b, 1u);

    const double ahead[3] = {0, 0, -1};  // the origin 1 m in front of the eye
    ASSERT_EQ(vr_pose_to_view(kId, kZero, kId, ahead, kFov45, 1000, 640, 480, &v), 1);
    EXPECT_EQ(v.translation[0], 0);
    EXPECT_EQ(v.translation[1], 0);
    EXPECT_EQ(v.translation[2], 1000);
    EXPECT_DOUBLE_EQ(v.translation_f[2], 1000.0);

    // Asymmetric: left 0, right 45 degrees gives an offset of -width/2.
    const double fov[4] = {0, M_PI / 4, M_PI / 4, -M_PI / 4};
    ASSERT_EQ(vr_pose_to_view(kId, kZero, kId, kZero, fov, 1000, 640, 480, &v), 1);
    EXPECT_EQ(v.projection_q16[0], 640 * 65536);
    EXPECT_EQ(v.projection_q16[2], -320 * 65536);
}

TEST(VrPoseMath, ViewRefusalsLeaveTheRecordAlone) {
    struct Case {
        double fov[4];
        int w, h;
        double upm;
        const char* why;
    } cases[] = {
        {{-0.0249, 0.0249, 0.7, -0.7}, 640, 480, 1000, "tangents under 0.05 apart"},
        {{-1.56, 0.7, 0.7, -0.7}, 640, 480, 1000, "angle of 1.56"},
        {{-0.7, 0.7, 0.7, -0.7}, 1025, 480, 1000, "width 1025"},
        {{-0.7, 0.7, 0.7, -0.7}, 640, 513, 1000, "height 513"},
        {{-0.7, 0.7, 0.7, -0.7}, 0, 480, 1000, "width 0"},
        {{-0.7, 0.7, 0.7, -0.7}, 640, 480, 70000, "units per metre"},
        {{-0.7, NAN, 0.7, -0.7}, 640, 480, 1000, "angle not a number"},
    };
    for (const Case& c : cases) {
        VrPoseView v;
        memset(&v, 0x5A, sizeof v);
        EXPECT_EQ(vr_pose_to_view(kId, kZero, kId, kZero, c.fov, c.upm, c.w, c.h, &v), 0) << c.why;
        EXPECT_EQ(v.size, 0x5A5A5A5Au) << c.why;
    }
    const double bad_q[4] = {0, 0, 0, 2};
    VrPoseView v;
    EXPECT_EQ(vr_pose_to_view(bad_q, kZero, kId, kZero, kFov45, 1000, 640, 480, &v), 0);
    EXPECT_EQ(vr_pose_to_view(kId, kZero, kId, kZero, kFov45, 1000, 640, 480, nullptr), 0);
}

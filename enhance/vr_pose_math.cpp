// Pose math for a stereo output. Every input is checked before anything is written, so a refused
// pose leaves the caller's record as it was.
#include "enhance/vr_pose_math.h"

#include <cmath>
#include <cstring>

namespace {
// Turns tracked poses, given as quaternions and positions in meters, into rotations, translations
// and projections on the console's axes, where y and z point the other way. Both public
// conversions build matrices with vr_pose_matrix, take one pose relative to the other and flip the
// axes through kAxis. Results are gathered in locals and copied out after the last check.
constexpr double kAxis[3] = {1, -1, -1};  // tracking axes to console axes

bool finite_all(const double* v, int n) {
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i])) return false;
    return true;
}
bool upm_ok(double u) { return std::isfinite(u) && u >= 1 && u <= 65536; }

// S (A^T B) S for row-major A and B.
void relative_rotation(const double a[9], const double b[9], double out[9]) {
    // Indexing a by column transposes it, which inverts a rotation. The flip negates elements that
    // mix x with y or z and leaves the rest.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            double s = 0;
            for (int k = 0; k < 3; k++) s += a[3 * k + i] * b[3 * k + j];
            out[3 * i + j] = s * kAxis[i] * kAxis[j];
        }
}

// units * S (R^T d), false when a component is not finite or beyond 65536.
bool relative_translation(const double r[9], const double d[3], double units, double out[3]) {
    // May have filled part of out when it refuses, so callers pass a local array.
    for (int i = 0; i < 3; i++) {
        const double s = r[i] * d[0] + r[3 + i] * d[1] + r[6 + i] * d[2];
        out[i] = units * kAxis[i] * s;
        if (!std::isfinite(out[i]) || std::fabs(out[i]) > 65536) return false;
    }
    return true;
}
}  // namespace

int vr_pose_matrix(const double q[4], double m[9]) {
    if (!finite_all(q, 4)) return 0;
    const double n = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    // Accepts a quaternion that has drifted from unit length, since it is normalized next, but
    // stops a zero one before the division.
    if (!(n >= 0.5 && n <= 1.5)) return 0;
    const double k = 1 / std::sqrt(n), x = q[0] * k, y = q[1] * k, z = q[2] * k, w = q[3] * k;
    const double r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y),
                         2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                         2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)};
    memcpy(m, r, sizeof r);
    return 1;
}

// Gives pose a as seen from pose b. With no rotation, a 0.1 m above b and 1000 units per meter,
// the translation's y is -100.
int vr_pose_to_transform(const double qa[4], const double pa[3], const double qb[4], const double pb[3],
                         double units_per_meter, double rot[9], double trans[3]) {
    if (!rot || !trans) return 0;
    double ra[9], rb[9];
    if (!vr_pose_matrix(qa, ra) || !vr_pose_matrix(qb, rb) || !upm_ok(units_per_meter)) return 0;
    if (!finite_all(pa, 3) || !finite_all(pb, 3)) return 0;
    const double d[3] = {pa[0] - pb[0], pa[1] - pb[1], pa[2] - pb[2]};
    double t[3], r[9];
    if (!relative_translation(rb, d, units_per_meter, t)) return 0;
    relative_rotation(rb, ra, r);
    memcpy(rot, r, sizeof r);
    memcpy(trans, t, sizeof t);
    return 1;
}

// Expresses pose o in the eye's frame e and derives the projection from the four view angles,
// ordered left, right, up, down in radians.
int vr_pose_to_view(const double qe[4], const double pe[3], const double qo[4], const double po[3], const double fov[4],
                    double units_per_meter, int32_t width, int32_t height, VrPoseView* out) {
    if (!out) return 0;
    double re[9], ro[9];
    if (!vr_pose_matrix(qe, re) || !vr_pose_matrix(qo, ro) || !upm_ok(units_per_meter)) return 0;
    if (height < 1 || height > 512 || width < 1 || width > 1024) return 0;
    if (!finite_all(pe, 3) || !finite_all(po, 3) || !finite_all(fov, 4)) return 0;
    for (int i = 0; i < 4; i++)
        if (!(std::fabs(fov[i]) < 1.56)) return 0;
    const double tl = std::tan(fov[0]), tr = std::tan(fov[1]), tu = std::tan(fov[2]), td = std::tan(fov[3]);
    // Rejects swapped or nearly closed angles and keeps both scales below 20480, which still fits
    // 16.16.
    if (!(tr - tl > 0.05) || !(tu - td > 0.05)) return 0;
    double r[9], t[3];
    relative_rotation(re, ro, r);
    const double d[3] = {po[0] - pe[0], po[1] - pe[1], po[2] - pe[2]};
    if (!relative_translation(re, d, units_per_meter, t)) return 0;
    const double xs = width / (tr - tl), ys = height / (tu - td);
    if (!std::isfinite(xs) || !std::isfinite(ys)) return 0;
    // The offset of the optical axis from the image centre. Width 320 with tangents -1.2 and 0.8
    // gives scale 160 and offset 192 - 160 = 32.
    const double xo = -tl * xs - width / 2.0, yo = tu * ys - height / 2.0;
    // Larger offsets would not fit the signed 16.16 fields filled below.
    if (std::fabs(xo) > 32767 || std::fabs(yo) > 32767) return 0;
    VrPoseView v{};
    v.size = sizeof v;
    // In the integer copy 4096 stands for 1.0; the unrounded values are kept beside it.
    for (int i = 0; i < 9; i++) v.rotation_q12[i] = (int32_t)std::round(r[i] * 4096), v.rotation[i] = r[i];
    for (int i = 0; i < 3; i++) v.translation[i] = (int32_t)std::round(t[i]), v.translation_f[i] = t[i];
    v.one_a = v.one_b = 1;
    const double proj[4] = {xs, ys, xo, yo};
    for (int i = 0; i < 4; i++) v.projection_q16[i] = (int32_t)std::llround(proj[i] * 65536);
    *out = v;
    return 1;
}

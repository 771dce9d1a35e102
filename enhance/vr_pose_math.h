// Head-pose math: turns tracking-space poses (unit quaternion x, y, z, w plus metres, y up, z
// toward the viewer) into the console's conventions (y down, z into the screen, 4.12 rotations,
// integer game units, 16.16 projection). Pure functions; nothing in this program calls them yet.
#pragma once
#include <stdint.h>

struct VrPoseView {
    uint32_t size;  // 176
    int32_t rotation_q12[9];
    int32_t translation[3];
    uint32_t one_a, zero;
    int32_t projection_q16[4];  // x scale, y scale, x offset, y offset
    uint32_t one_b;
    double rotation[9];
    double translation_f[3];
};
static_assert(sizeof(VrPoseView) == 176, "view record");
static_assert(__builtin_offsetof(VrPoseView, rotation) == 80, "view record doubles");

// Quaternion (x, y, z, w) to a row-major rotation; 0 on a non-finite or far from unit input.
int vr_pose_matrix(const double q[4], double m[9]);
// Pose a expressed in pose b, in console axes and game units.
int vr_pose_to_transform(const double qa[4], const double pa[3], const double qb[4], const double pb[3],
                         double units_per_meter, double rot[9], double trans[3]);
// fov: left, right, up, down angles in radians.
int vr_pose_to_view(const double qe[4], const double pe[3], const double qo[4], const double po[3], const double fov[4],
                    double units_per_meter, int32_t width, int32_t height, VrPoseView* out);

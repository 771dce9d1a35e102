// Vertex placement of frame generation: where each vertex of the newer captured frame is seen at
// a phase of the fitted camera motion (0 the older camera, 1 the newer). Primitive replay calls
// it per generated frame and the present step once per plan, both on the render thread.
#pragma once
#include "enhance/fg_cam_fit.h"

// Per view slot: left, top, right and bottom gap the placed picture leaves at the view's borders.
struct FgMargins {
    float gap[kFgMaxViews][4];
};

// Row-major rotation matrix of the unit quaternion q = (w, x, y, z).
void q_to_m(const double q[4], double m[9]);
// The partial rotation of q at phase h (not clamped), as a matrix.
void fg_partial_rotation(const double q[4], double h, double m[9]);
// Writes 3 positions per primitive of `b` into x and y; `margins` may be null.
void fg_cam_place(const FgPrims* b, FgCamFit* fit, const FgVertState* st, double phase, float* x, float* y,
                  FgMargins* margins);

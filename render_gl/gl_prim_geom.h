// Where a walked primitive (gl_walk.glsl) is drawn, shared by the OpenGL and Vulkan renderers: the
// hardware only has to reach a superset of the points the walk covers, and the fragment program
// then keeps exactly the walk's own. Plain arithmetic, no graphics state.
#pragma once
#include <cmath>

// The triangle with every edge moved outward by d (VRAM pixels): each vertex moves along its
// corner's bisector by the mitre length, so the grown triangle holds every point within d of the
// original one.
inline void gl_walk_grow_triangle(const float* xs, const float* ys, float d, float* ox, float* oy) {
    const float area = (xs[1] - xs[0]) * (ys[2] - ys[0]) - (xs[2] - xs[0]) * (ys[1] - ys[0]);
    float nx[3], ny[3];  // outward unit normal of edge i (vertex i to i + 1)
    for (int i = 0; i < 3; i++) {
        const int j = (i + 1) % 3;
        const float ex = xs[j] - xs[i], ey = ys[j] - ys[i];
        const float len = std::sqrt(ex * ex + ey * ey);
        if (area == 0.0f || len == 0.0f) {
            nx[i] = ny[i] = 0.0f;
            continue;
        }
        const float sgn = area > 0 ? 1.0f : -1.0f;
        nx[i] = sgn * ey / len;
        ny[i] = -sgn * ex / len;
    }
    for (int i = 0; i < 3; i++) {
        const int e = (i + 2) % 3;  // the edge that ends at vertex i
        const float sx = nx[i] + nx[e], sy = ny[i] + ny[e];
        // A corner sharper than about 1.6 degrees (a sliver one row high and 70 or more wide) keeps a
        // mitre of bounded length: left in place, its far pixels would fall outside.
        const float den = 1.0f + nx[i] * nx[e] + ny[i] * ny[e];
        const float k = d / std::fmax(den, 1e-4f);
        ox[i] = xs[i] + sx * k;
        oy[i] = ys[i] + sy * k;
    }
}

// How far (VRAM pixels) a walked triangle is grown at internal scale s. Corners on the window grid
// are the walk's own, so every point it covers lies in the closed triangle and a quarter of a
// window pixel clears any sub-pixel snapping; a corner the walk rounds to the grid may move by
// half a window pixel, so those triangles grow by a whole one.
inline float gl_walk_reach(const float* xs, const float* ys, int s) {
    const float fs = static_cast<float>(s);
    for (int i = 0; i < 3; i++)
        if (xs[i] * fs != std::floor(xs[i] * fs) || ys[i] * fs != std::floor(ys[i] * fs)) return 1.0f / fs;
    return 0.25f / fs;
}

// The quad (corners p0 - h, p1 - h, p0 + h, p1 + h, in px and py) that holds every pixel a line's
// walk from (x0, y0) to (x1, y1) passes: a band `reach` pixels either side of the segment and as
// much longer at each end, along the major axis. The walk's minor coordinate is never more than
// half a pixel off the segment: a surface walked at its own pixels needs a reach of 1 (every
// fragment inside pays for the walk); one whose samples stand for parts of a pixel, 2.
inline void gl_walk_line_band(float x0, float y0, float x1, float y1, float* px, float* py, float reach = 2.0f) {
    const float dx = x1 - x0, dy = y1 - y0;
    float ox = reach, oy = 0.0f, hx = 0.0f, hy = reach;  // along the line per end, half the band
    if (std::abs(dx) >= std::abs(dy)) {
        if (dx != 0) {
            ox = dx > 0 ? reach : -reach;
            oy = ox * dy / dx;
        }
    } else {
        oy = dy > 0 ? reach : -reach;
        ox = oy * dx / dy;
        hx = reach;
        hy = 0.0f;
    }
    px[0] = x0 - ox - hx, px[1] = x1 + ox - hx, px[2] = x0 - ox + hx, px[3] = x1 + ox + hx;
    py[0] = y0 - oy - hy, py[1] = y1 + oy - hy, py[2] = y0 - oy + hy, py[3] = y1 + oy + hy;
}

// The texel coordinates a textured rectangle's corners carry along one axis, its texels running
// from s towards e (e < s: mirrored, from s back). Interpolated to a pixel centre they floor to
// that pixel's texel: a mirrored span's corners sit one texel on, as its texels count down.
inline void gl_rect_corners(int s, int e, int* c0, int* c1) {
    *c0 = s <= e ? s : s + 1;
    *c1 = s <= e ? e : e + 1;
}

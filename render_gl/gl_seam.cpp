// Seam expansion (see the header): mitre offsets of the three corners, barycentric weights of the
// moved corners over the unexpanded triangle, and the attributes and depths those weights give.
#include "render_gl/gl_seam.h"

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "render_gl/gl_state_internal.h"

namespace {

// Pushes a triangle's corners outward in place, then carries its attributes and depths over to the
// new corners. gl_seam_expand() has to run first: it fills the weights that gl_seam_attr() and
// gl_seam_sz() apply to values still belonging to the old corners. When it returns false the
// weights are not filled. Between calls only the triangle counter and the width read from the
// environment persist.
std::atomic<uint64_t> s_seam_tris{0};
}  // namespace

void gl_seam_state_records(std::vector<PsxStateRecord>* out) {
    out->push_back(PSX_STATE_RECORD("gl_renderer.seam_triangles", s_seam_tris, PSX_STATE_DIAGNOSTIC));
}
void gl_seam_state_reset(void) { s_seam_tris.store(0, std::memory_order_relaxed); }

namespace {

float fine_width_px() {
    // Read on the first call and kept. A leading number is enough, so "1.5px" gives 1.5.
    static const float v = [] {
        const char* e = getenv("PSX_PGXP_SEAM_PX");
        if (!e || !*e) return 1.0f;
        char* end = nullptr;
        const float f = strtof(e, &end);
        if (end == e) return 1.0f;
        return f < 0 ? 0.0f : f;
    }();
    return v;
}

}  // namespace

float gl_seam_width_px(float fine_px, int mode, int scale) {
    if (scale <= 1) return 0.0f;
    // At scale 4 a fine width of 1 gives 0.25 native pixels, while mode 2 moves an edge by two
    // output pixels.
    if (mode == 1) return fine_px / (float)scale;
    if (mode == 2) return 0.5f;
    return 0.0f;
}

float gl_seam_width(int mode, int scale) { return gl_seam_width_px(fine_width_px(), mode, scale); }

bool gl_seam_expand(float* x, float* y, float width, GlSeamBary* out) {
    const float A = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    // A is twice the signed area: it divides the weights below and its sign picks the outward
    // side.
    if (std::fabs(A) < 1e-4f) return false;
    const float s = A > 0 ? -1.0f : 1.0f;
    // Outward unit normal of edge e, from vertex e to vertex e + 1.
    float nx[3], ny[3];
    for (int e = 0; e < 3; e++) {
        const int b = (e + 1) % 3;
        const float dx = x[b] - x[e], dy = y[b] - y[e];
        const float len = std::sqrt(dx * dx + dy * dy);
        if (len < 1e-5f) return false;
        nx[e] = s * -dy / len;
        ny[e] = s * dx / len;
    }
    const float ox[3] = {x[0], x[1], x[2]}, oy[3] = {y[0], y[1], y[2]};
    for (int i = 0; i < 3; i++) {
        const int a = (i + 2) % 3, b = i;  // the edge ending at vertex i, the one starting there
        const float sx = nx[a] + nx[b], sy = ny[a] + ny[b];
        const float den = 1.0f + nx[a] * nx[b] + ny[a] * ny[b];
        float dx = 0, dy = 0;
        // den is 1 plus the cosine between the two normals, and the mitre length is sqrt(2 / den):
        // 1.41 at a right angle, without bound as the corner sharpens.
        if (den >= 0.25f) {
            dx = sx / den;  // the mitre point, at distance 1 from both edge lines
            dy = sy / den;
        } else {
            const float len = std::sqrt(sx * sx + sy * sy);  // sharp corner: mitre limit 2
            if (len > 1e-6f) dx = sx * 2.0f / len, dy = sy * 2.0f / len;
        }
        x[i] = ox[i] + width * dx;
        y[i] = oy[i] + width * dy;
    }
    for (int i = 0; i < 3; i++) {
        const float px = x[i], py = y[i];
        // Measured against the old corners. For (0,0), (4,0), (0,4) and width 0.5, corner 0 moves
        // to (-0.5,-0.5), A is 16 and its row is 1.25, -0.125, -0.125.
        const float w0 = ((ox[1] - px) * (oy[2] - py) - (oy[1] - py) * (ox[2] - px)) / A;
        const float w1 = ((ox[2] - px) * (oy[0] - py) - (oy[2] - py) * (ox[0] - px)) / A;
        out->w[i][0] = w0;
        out->w[i][1] = w1;
        out->w[i][2] = 1.0f - w0 - w1;
    }
    s_seam_tris.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void gl_seam_attr(const GlSeamBary& b, float* attr, int stride, const float* w) {
    float in[3][3], res[3][3];
    for (int j = 0; j < 3; j++)
        for (int c = 0; c < 3; c++) in[j][c] = attr[j * stride + c];
    for (int i = 0; i < 3; i++) {
        float den = 0;
        if (w)
            for (int j = 0; j < 3; j++) den += b.w[i][j] * w[j];
        // Weights can be negative, so den may reach zero or below; that corner then takes the
        // plain blend.
        const bool persp = w && den > 1e-12f;
        for (int c = 0; c < 3; c++) {
            float num = 0;
            for (int j = 0; j < 3; j++) num += b.w[i][j] * (persp ? w[j] : 1.0f) * in[j][c];
            res[i][c] = persp ? num / den : num;
        }
    }
    for (int i = 0; i < 3; i++)
        for (int c = 0; c < 3; c++) attr[i * stride + c] = res[i][c];
}

void gl_seam_sz(const GlSeamBary& b, float* z) {
    const bool wide = z[0] > 65535.0f || z[1] > 65535.0f || z[2] > 65535.0f;
    const float hi = wide ? 2147483648.0f : 65535.0f;
    float out[3];
    for (int i = 0; i < 3; i++) {
        float inv = 0;
        for (int j = 0; j < 3; j++) inv += b.w[i][j] / z[j];
        // Weights 1.25, -0.125, -0.125 over depths 100, 200, 200 give inv 0.01125 and depth 88.9.
        // When inv is too small to invert, the vertex keeps its own depth, clamped.
        out[i] = std::clamp(inv > 1e-9f ? 1.0f / inv : z[i], 1.0f, hi);
    }
    for (int i = 0; i < 3; i++) z[i] = out[i];
}

uint64_t gl_seam_count(void) { return s_seam_tris.load(std::memory_order_relaxed); }

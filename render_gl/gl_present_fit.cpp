// Picture fitting and aspect: the rectangle a picture of a display aspect takes in the window, the
// short-picture pitch, and the widest aspect the scaled surface can hold. Pure arithmetic used by the
// present paths in gl_present.cpp and by the widescreen layer.
#include <algorithm>
#include <numeric>

#include "render_gl/gl_hiwin.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_present.h"
#include "render_gl/gl_present_internal.h"
#include "render_gl/gpu_gl_renderer.h"

extern "C" {

GlFitRect gl_present_fit(int W, int H, int a, int b) {
    if (a <= 0 || b <= 0) a = 4, b = 3;
    const int hf = (int)((int64_t)W * b / a);
    if (H < hf) {
        const int w = (int)((int64_t)a * H / b);
        return {(W - w) / 2, 0, w, H};
    }
    return {0, (H - hf) / 2, W, hf};
}

GlFitRect gl_present_picture_rect(int W, int H, int a, int b, int pic_h, int short_pitch) {
    GlFitRect f = gl_present_fit(W, H, a, b);
    if (short_pitch && pic_h >= 1 && pic_h <= 191) {
        const int prod = pic_h * f.h;
        const int nh = prod >= 240 ? prod / 240 : 1;
        f.y += (f.h - nh) / 2;
        f.h = nh;
    }
    return f;
}

int gl_present_fit_wide_aspect(int max_dim, int scale, int width, int* num, int* den) {
    if (max_dim <= 0 || width <= 0 || !num || !den) return 0;
    const int64_t s = std::max(scale, 1);
    const int64_t limit = 512 * s <= max_dim ? std::max<int64_t>(max_dim / s, 1) : 1;
    const int64_t n = *num, d = *den;
    int64_t needed = width;
    if (n > 0 && d > 0 && 3 * n > 4 * d) needed += 2 * (((3 * n - 4 * d) * width + 4 * d) / (8 * d));
    if (needed <= limit) return 0;
    if (width < limit - 1) {
        const int64_t a = 4 * (limit - 1), b = 3 * (int64_t)width, g = std::gcd(a, b);
        *num = (int)(a / g);
        *den = (int)(b / g);
    } else {
        *num = 4;
        *den = 3;
    }
    return 1;
}

int gl_renderer_fit_wide_aspect(int width, int* num, int* den) {
    if (!g_gl.raster_ok) return 0;
    return gl_present_fit_wide_aspect(g_gl.max_dim, gl_hiw_scale(), width, num, den);
}

}  // extern "C"

// The edge walker's row fraction: taken from a reciprocal instead of a division per row, it must
// still be the single-precision quotient the colours and texture coordinates along an edge are
// interpolated with, on every row of every edge height (the table's and the divided ones). The
// exact attribute planes, stepped from span to span, must stay the plane's floored quotient.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "gpu/gpu_sw_walk.h"

namespace {

using namespace sw_walk;

TEST(SwEdgeFrac, EqualsSinglePrecisionDivisionOnEveryRow) {
    for (const int top : {-37, 0, 300}) {
        for (int h = 1; h <= 4096; h++) {
            const Edge e = edge_make(5, top, 5 + h / 3, top + h);
            for (int y = top; y <= top + h; y++)
                if (e.frac(y) != (float)(y - top) / (float)h) FAIL() << "row " << y - top << " of " << h;
        }
    }
}

// floor(n / d) and its remainder by the plain integer rule, d > 0.
void floor_div(int64_t n, int64_t d, int64_t* q, int64_t* r) {
    *q = n / d - (n % d < 0 ? 1 : 0);
    *r = n - *q * d;
}

// Random triangles, small to far beyond VRAM (a high scale and a wide surface), each vertex
// anywhere including negative positions, with texel coordinates either way round (slopes of
// either sign). Their span starts come as the walk gives them: along the left edge row by row,
// clipped at a column, every row or one in two, and with random jumps. Each start must be the
// plane's own quotient and remainder, or every later pixel of the span and row carries the fault.
TEST(SwPlanesRows, SteppedSpanStartsEqualThePlaneFormula) {
    std::mt19937 rng(98);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int checked = 0;
    for (int tri = 0; tri < 3000; tri++) {
        const int span = tri % 3 == 0 ? 40 : (tri % 3 == 1 ? 1200 : 20000);
        int X[3], Y[3];
        int64_t a[3][2];
        for (int i = 0; i < 3; i++) {
            X[i] = pick(-span, span), Y[i] = pick(-span / 2, span / 2);
            a[i][0] = pick(0, 255), a[i][1] = pick(0, 255);
        }
        const bool half = tri & 1;
        // One in four takes the console's setup: gradients in 11 or 12 fraction bits from the core
        // corner, the same walk over them.
        const bool console = tri % 4 == 3;
        SwPlanes<2> p;
        if (console ? !p.set_console(X, Y, a, half ? kSwColourBits : kSwUvBits, half ? 2048 : 0) : !p.set(X, Y, a, half))
            continue;
        const int top = std::min(Y[0], std::min(Y[1], Y[2])), bottom = std::max(Y[0], std::max(Y[1], Y[2]));
        const int T = Y[0] == top ? 0 : (Y[1] == top ? 1 : 2), B = Y[0] == bottom ? 0 : (Y[1] == bottom ? 1 : 2);
        const Edge lng = edge_make(X[T], Y[T], X[B], Y[B]);
        const int clip = pick(-span, span), ystep = pick(1, 2), rows = std::min(bottom - top, 300);
        SwPlanes<2>::Rows rs;
        for (int j = 0, y = top; j < rows; j++, y += ystep) {
            int x = std::max(lng.at(y), clip);
            if (pick(0, 15) == 0) x += pick(-50, 50);  // a row the clip or the middle vertex moves
            const SwPlanes<2>::Walk w = p.next(rs, x, y);
            for (int k = 0; k < 2; k++) {
                int64_t q, r;
                floor_div(p.nx[k] * (x - p.x0) + p.ny[k] * (y - p.y0) + p.bias, p.d, &q, &r);
                if (w.q[k] != q || w.r[k] != r)
                    FAIL() << "triangle " << tri << " row " << j << " plane " << k << ": " << w.q[k] << " r " << w.r[k]
                           << " for " << q << " r " << r;
            }
            checked++;
        }
    }
    EXPECT_GT(checked, 200000);
}

// A triangle's first span starting at the origin, where a walk not yet started stands: it takes
// the plane's own start (with the half-level bias), not an empty step from nothing.
TEST(SwPlanesRows, FirstSpanAtTheOriginTakesTheStart) {
    const int X[3] = {0, 255, 0}, Y[3] = {0, 0, 40};
    const int64_t a[3][2] = {{0, 100}, {248, 30}, {0, 7}};
    for (const bool console : {false, true}) {
        SCOPED_TRACE(console);
        SwPlanes<2> p;
        ASSERT_TRUE(console ? p.set_console(X, Y, a, kSwColourBits, 2048) : p.set(X, Y, a, true));
        SwPlanes<2>::Rows rs;
        const SwPlanes<2>::Walk w = p.next(rs, 0, 0);
        for (int k = 0; k < 2; k++) {
            int64_t q, r;
            floor_div(p.bias, p.d, &q, &r);
            EXPECT_EQ(w.q[k], q) << k;
            EXPECT_EQ(w.r[k], r) << k;
        }
    }
}

// The console's setup against its own pictures' rules: a row of width w over u 0 to 2 (the
// "uv-interpolation" rows) steps u by floor(4096 / w) in 11 fraction bits from 0; a colour
// gradient is the exact slope in 12 bits truncated towards zero, and starts half a level up at the
// core corner, the least x and then the least y, whatever the corners' order.
TEST(SwConsolePlanes, RowsAndGradientsAreTheConsoles) {
    for (int w = 1; w < 256; w++) {
        const int X[3] = {0, w, 0}, Y[3] = {7, 7, 8};
        const int64_t a[3][2] = {{0, 0}, {2, 0}, {0, 0}};
        SwPlanes<2> p;
        ASSERT_TRUE(p.set_console(X, Y, a, kSwUvBits, 0));
        SwPlanes<2>::Walk wk = p.at(0, 7);
        for (int x = 0; x < w; x++, p.step(wk))
            ASSERT_EQ(p.value(wk, 0), (x * (4096 / w)) >> 11) << "width " << w << " column " << x;
    }
    struct Case {
        int X[3], Y[3];
        int64_t c[3];
        int core;
    } cases[] = {
        {{40, 160, 280}, {223, 16, 223}, {255, 0, 0}, 0},    // a falling slope truncates upwards
        {{160, 280, 40}, {16, 223, 223}, {0, 0, 255}, 2},    // the same triangle, other order
        {{5, 5, 50}, {30, 10, 20}, {0, 200, 100}, 1},        // equal least x: the least y
    };
    for (const Case& t : cases) {
        int64_t a[3][1];
        for (int i = 0; i < 3; i++) a[i][0] = t.c[i];
        SwPlanes<1> p;
        ASSERT_TRUE(p.set_console(t.X, t.Y, a, kSwColourBits, 2048));
        EXPECT_EQ(sw_core_corner(t.X, t.Y), t.core);
        EXPECT_EQ(p.x0, t.X[t.core]);
        EXPECT_EQ(p.a0[0], t.c[t.core]);
        const int64_t d = (int64_t)(t.X[1] - t.X[0]) * (t.Y[2] - t.Y[0]) - (int64_t)(t.X[2] - t.X[0]) * (t.Y[1] - t.Y[0]);
        const int64_t nx = (t.c[1] - t.c[0]) * (t.Y[2] - t.Y[0]) - (t.c[2] - t.c[0]) * (t.Y[1] - t.Y[0]);
        const double slope = (double)nx / (double)d * 4096.0;
        EXPECT_EQ(p.nx[0], (int64_t)slope) << "truncated towards zero";
    }
}

}  // namespace

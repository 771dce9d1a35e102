// The edge walker's row fraction: taken from a reciprocal instead of a division per row, it must
// still be the single-precision quotient the colours and texture coordinates along an edge are
// interpolated with, on every row of every edge height (the table's and the divided ones).
#include <gtest/gtest.h>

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

}  // namespace

// The triangle cost walks each edge a row at a time without dividing; the row-by-row form below,
// dividing for every edge on every row, is the rule it must give exactly, over polygons cut by
// every edge of the drawing area, wrapped past 11 bits, interlaced, shaded, textured and
// semi-transparent.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "gpu/gpu_internal.h"

namespace {

// Shifting left by 21 drops everything above bit 10, and the signed shift back copies bit 10
// upwards, so 0x7FF gives -1 and 0x400 gives -1024.
int sx11(uint32_t word) { return ((int32_t)(word << 21)) >> 21; }
int sy11(uint32_t word) { return ((int32_t)((word >> 16) << 21)) >> 21; }
// Folds a coordinate into -1024..1023 once the offset has been added: 1024 becomes -1024, and
// -1040 becomes 1008.
int wrap11(int v) { return ((int32_t)((uint32_t)v << 21)) >> 21; }

// Rounds towards positive infinity for either sign of den: 7 / 2 gives 4, -7 / 2 gives -3. den
// must not be zero.
long long ceil_div(long long num, long long den) {
    if (den < 0) {
        num = -num;
        den = -den;
    }
    return num >= 0 ? (num + den - 1) / den : -((-num) / den);
}

int32_t row_by_row_cost(const GpuCostContext* c, const uint32_t* w, int half) {
    const uint32_t op = w[0] >> 24;
    const bool g = (w[0] >> 28) & 1, t = (w[0] >> 26) & 1;
    const int stride = 1 + (g ? 1 : 0) + (t ? 1 : 0);
    int x[3], y[3];
    for (int k = 0; k < 3; k++) {
        // The first vertex's colour sits in the opcode word, so vertex positions lie exactly
        // stride words apart from w[1]. half = 1 takes vertices 1 to 3, so w must then hold four.
        const uint32_t word = w[1 + (k + half) * stride];
        x[k] = sx11(word) + c->offset_x;
        y[k] = sy11(word) + c->offset_y;
    }
    const int minx = std::min({x[0], x[1], x[2]}), maxx = std::max({x[0], x[1], x[2]});
    const int ymin = std::min({y[0], y[1], y[2]}), ymax = std::max({y[0], y[1], y[2]});
    // Shaded and textured together is a case of its own: adding both surcharges to 84 would give
    // 552, not 534.
    const int base = (g && t) ? (half ? 496 : 534) : (half ? 46 : 84) + (t ? 180 : 0) + (g ? 288 : 0);
    if (maxx - minx >= 1024 || ymax - ymin >= 512 ||
        (long long)(y[2] - y[0]) * (x[1] - x[0]) == (long long)(x[2] - x[0]) * (y[1] - y[0]))
        return base;
    // A texpage with bit 0x400 set turns row skipping off, even when both display mode bits are
    // set.
    const bool skip = (c->display_mode & 0x24) == 0x24 && !(c->texpage & 0x400);
    const bool wide_cost = g || t, half_extra = (op & 0x02) || (c->mask & 2);
    int left_vertex;
    // Ties on the smallest x are settled by index: 0 and 2 give 0, 0 and 1 give 1, 1 and 2 give 2.
    // The choice matters because the walk starts at this vertex's row.
    if (x[2] <= std::min(x[0], x[1])) left_vertex = x[0] == x[2] ? 0 : 2;
    else left_vertex = x[1] <= x[0] ? 1 : 0;
    const int yl = y[left_vertex], ymid = y[0] + y[1] + y[2] - ymin - ymax;
    long long sum = 0;
    bool bad = false;
    // Walks one row and returns false to end the calling loop. A row the walk meets before
    // reaching the clip area costs 2; one beyond the far side stops it. Limits are compared with
    // the wrapped row, edges with the unwrapped one.
    auto row = [&](int r, bool down) {
        const int wr = wrap11(r);
        if (down ? wr > c->clip_y2 : wr < c->clip_y1) return false;
        if (down ? wr < c->clip_y1 : wr > c->clip_y2) {
            sum += 2;
            return true;
        }
        if (skip && (wr & 1) == c->field) return true;
        int xs[2], n = 0;
        for (int e = 0; e < 3; e++) {
            const int a = e, b = (e + 1) % 3;
            // An edge counts from its upper end up to, but not including, its lower end. A shared
            // vertex is therefore not counted twice, and horizontal edges drop out, which keeps
            // the divisor below from being zero.
            if ((y[a] <= r) == (y[b] <= r)) continue;
            if (n == 2) {
                n = 3;
                break;
            }
            xs[n++] = x[a] + (int)ceil_div((long long)(r - y[a]) * (x[b] - x[a]), y[b] - y[a]);
        }
        if (n != 2) {
            bad = true;
            return false;
        }
        int l = std::min(xs[0], xs[1]), rt = std::max(xs[0], xs[1]);
        // Only the left end is wrapped; the right end moves by the same amount so the width
        // survives. A span from -1040 to -1000 becomes 1008 to 1048, and a clip_x2 of 1023 leaves
        // 16 pixels.
        const int wl = wrap11(l);
        rt += wl - l;
        l = wl;
        // clip_x2 is inclusive while the span's right end is exclusive, hence the + 1.
        const int from = std::max(l, c->clip_x1), to = std::min(rt, c->clip_x2 + 1);
        const int width = to - from;
        // Shading or texture doubles the width and ignores the half extra. Otherwise the extra
        // rounds up: 5 pixels cost 5 + 3 = 8.
        if (width > 0) sum += wide_cost ? 2 * width : (half_extra ? width + ((width + 1) >> 1) : width);
        return true;
    };
    // Rows from yl to ymax - 1 are walked downwards, then those from yl - 1 to ymin upwards, each
    // direction split at the middle vertex.
    const int split_down = std::max(yl, ymid), split_up = std::min(yl, ymid);
    for (int r = yl; r <= split_down - 1 && !bad; r++)
        if (!row(r, true)) break;
    // A stop in the loop above ends only that loop. This one still tries its own first row, which
    // may have wrapped back into the clip area.
    for (int r = split_down; r <= ymax - 1 && !bad; r++)
        if (!row(r, true)) break;
    for (int r = yl - 1; r >= split_up && !bad; r--)
        if (!row(r, false)) break;
    for (int r = split_up - 1; r >= ymin && !bad; r--)
        if (!row(r, false)) break;
    if (bad || sum < 0) return -1;
    return (int32_t)(base + sum);
}

// Coordinates outside 11 bits are cut here, so 1100 is read back as -948.
uint32_t vtx(int x, int y) { return ((uint32_t)y & 0x7FFu) << 16 | ((uint32_t)x & 0x7FFu); }

// Both corners are inclusive. Fields not set here stay zero, so texpage never blocks row skipping
// in these tests.
GpuCostContext area(int x1, int y1, int x2, int y2, int ox = 0, int oy = 0) {
    GpuCostContext c{};
    c.clip_x1 = x1;
    c.clip_y1 = y1;
    c.clip_x2 = x2;
    c.clip_y2 = y2;
    c.offset_x = ox;
    c.offset_y = oy;
    return c;
}

// A quad's words for opcode `op` with the vertices given (texture and colour words zero).
std::vector<uint32_t> quad_words(uint32_t op, const int (&v)[4][2]) {
    const bool g = op & 0x10, t = op & 0x04;
    std::vector<uint32_t> w{op << 24 | 0x405060u};
    for (int k = 0; k < 4; k++) {
        if (g && k) w.push_back(0x203040u);
        w.push_back(vtx(v[k][0], v[k][1]));
        // Only the second vertex's texture word is non-zero; the reference cost reads no texture
        // word.
        if (t) w.push_back(k == 1 ? 0x01000000u : 0u);
    }
    return w;
}

// ASSERT_EQ returns from this helper only, so a mismatch skips the remaining half but the caller's
// loops carry on.
void expect_same(const GpuCostContext& c, const std::vector<uint32_t>& w, const char* what) {
    for (int half = 0; half < 2; half++)
        ASSERT_EQ(source_gpu_command_polygon_cost(&c, w.data(), half), row_by_row_cost(&c, w.data(), half))
            << what << " half " << half << " op " << std::hex << (w[0] >> 24) << " clip " << std::dec << c.clip_x1
            << "," << c.clip_y1 << "-" << c.clip_x2 << "," << c.clip_y2 << " offset " << c.offset_x << ","
            << c.offset_y;
}

TEST(PolygonCost, StepsGiveTheRowByRowCosts) {
    const struct {
        const char* what;
        int v[4][2];
    } shapes[] = {
        {"bandwidth quad", {{0, 0}, {512, 0}, {0, 256}, {512, 256}}},
        {"cut on the left", {{-128, 0}, {384, 0}, {-128, 256}, {384, 256}}},
        {"cut at the top", {{512, -64}, {1023, -64}, {512, 192}, {1023, 192}}},
        {"cut at the bottom", {{512, 320}, {1023, 320}, {512, 576}, {1023, 576}}},
        {"slivers", {{0, 0}, {1, 300}, {3, 0}, {2, 301}}},
        {"left vertex in the middle", {{-5, 40}, {60, -3}, {70, 90}, {10, 200}}},
        {"ties on x", {{10, 0}, {10, 50}, {40, 20}, {10, 90}}},
        {"wrapping past 1023", {{1000, 10}, {1100, 20}, {980, 80}, {1060, 120}}},
        {"wrapping past the top", {{-1040, -1030}, {-1000, -1100}, {-980, -1000}, {-1010, -990}}},
        {"too wide", {{-512, 0}, {512, 0}, {0, 10}, {20, 30}}},
        {"too tall", {{0, 0}, {10, 511}, {0, 512}, {4, 3}}},
        {"collinear", {{0, 0}, {10, 10}, {20, 20}, {5, 40}}},
        {"flat top", {{0, 100}, {200, 100}, {90, 300}, {95, 310}}},
    };
    const GpuCostContext areas[] = {
        area(0, 0, 1023, 511), area(16, 8, 300, 200), area(100, 50, 101, 51), area(0, 0, 1023, 511, 300, -200),
        area(20, 30, 1000, 480, -700, 100),
    };
    // The eight opcodes are every combination of semi-transparency (0x02), texture (0x04) and
    // shading (0x10) on 0x28.
    const uint32_t ops[] = {0x28, 0x2A, 0x2C, 0x2E, 0x38, 0x3A, 0x3C, 0x3E};
    for (const auto& s : shapes)
        for (GpuCostContext c : areas)
            for (uint32_t op : ops)
                for (int mode = 0; mode < 4; mode++) {
                    c.mask = mode & 1 ? 2u : 0u;
                    c.display_mode = mode & 2 ? 0x24u : 0u;
                    // Row skipping is on in modes 2 and 3, so it runs once with field 0 and once
                    // with field 1.
                    c.field = mode == 3;
                    expect_same(c, quad_words(op, s.v), s.what);
                }
}

TEST(PolygonCost, StepsGiveTheRowByRowCostsOverRandomPolygons) {
    // The fixed seed repeats the same polygons from run to run with one build. Another compiler or
    // library may draw others, since neither the distributions' method nor the order of the calls
    // inside area() is fixed by the language.
    std::mt19937 rng(98);
    std::uniform_int_distribution<int> coord(-2048, 2047), small(-300, 300), pick(0, 3);
    const uint32_t ops[] = {0x28, 0x2A, 0x2C, 0x3E};
    for (int i = 0; i < 20000; i++) {
        int v[4][2];
        const bool near = pick(rng) != 0;  // mostly polygons the size games draw, around the area
        const int cx = coord(rng) / 4, cy = coord(rng) / 8;
        for (auto& p : v) {
            p[0] = near ? cx + small(rng) : coord(rng);
            // Far vertices span twice the 11-bit range, so many of them wrap in vtx.
            p[1] = near ? cy + small(rng) : coord(rng);
        }
        GpuCostContext c = area(std::abs(small(rng)), std::abs(small(rng)) / 2, 0, 0, small(rng), small(rng));
        // The far corner is built from the near one, so the clip area is never empty: x1 is at
        // most 300 and y1 at most 150, below both caps.
        c.clip_x2 = std::min(1023, c.clip_x1 + std::abs(coord(rng)) / 2);
        c.clip_y2 = std::min(511, c.clip_y1 + std::abs(coord(rng)) / 4);
        c.mask = pick(rng) == 0 ? 2u : 0u;
        c.display_mode = pick(rng) == 0 ? 0x24u : 0u;
        c.field = pick(rng) & 1;
        expect_same(c, quad_words(ops[pick(rng)], v), "random");
    }
}

}  // namespace

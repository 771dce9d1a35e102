// The reference GPU FIFO: a 16-word queue in front of the GP0 state machine, used only when
// PSX_GPU_DMA_MODEL selects a reference timing model. Words drain while a draw-time budget (2 ticks
// per CPU cycle, growth capped at 256) is not negative; DMA asks it for room, GPUSTAT reads it, and
// the GPU section carries it as the "GSQ1" tail.
#include <string.h>

#include <algorithm>
#include <type_traits>

#include "core/fatal_stop.h"
#include "core/interrupt_state.h"
#include "core/psx_assert.h"
#include "gpu/source_gpu_runtime.h"
#include "core/psx_cycles.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_sw_renderer.h"
#include "cop/mdec.h"
#include "core/psx_video_timing.h"

// Meters GP0 words by the drawing time they cost: a pushed word waits with its source address and
// rank until the budget lets it through. The consume step notes the stream state, runs the word,
// then compares the states to see whether a command or a polyline segment was completed and what
// to charge. The cost functions work from a context and raw command words, so they draw nothing
// themselves. Budget growth has to come before consuming, or elapsed time is not credited. While
// the service model runs, the queue steps aside. The save-state reader checks a whole tail before
// it changes anything.
static constexpr size_t kTailBytes = 236;

// While the service model runs, its FIFO is the one that fills: DMA feeds it only words it takes.
// DMA asks at its steps, so a full FIFO is served up to now first: a guest that only polls a DMA
// register would otherwise never see it drain.
int gpu_queue_has_space(void) {
    if (source_gpu_runtime_active()) return source_gpu_runtime_has_room();
    if (g_gpu.gpu_queue.count <= 15) return 1;
    // Serving costs a clock read and may execute commands, so it happens only when all 16 places
    // are taken; the count is then tested again because a negative budget may have let nothing
    // out.
    gpu_queue_service();
    return g_gpu.gpu_queue.count <= 15;
}

void gpu_queue_service(void) {
    gpu_queue_grow_budget();
    gpu_queue_consume();
}

void gpu_queue_clear(void) {
    // The memset would also zero the clock stamp, and the next growth would then count every cycle
    // since power-on as drawing time. The stamp is kept across it, and restarted at the present
    // cycle when this queue is the one in use.
    const uint64_t last = g_gpu.gpu_queue.last_cycle;
    memset(&g_gpu.gpu_queue, 0, sizeof g_gpu.gpu_queue);
    g_gpu.gpu_queue.last_cycle = last;
    g_gpu.gpu_walk_quad_pending = 0;
    g_gpu.gpu_walk_quad_floor = 0;
    g_gpu.gpu_queue_quad_second = 0;
    if (!source_gpu_runtime_active()) g_gpu.gpu_queue.last_cycle = psx_get_cycle_count();
}

void gpu_queue_grow_budget(void) {
    // The stamp is not advanced on this exit, so it keeps its old value while the queue is idle.
    if (!g_gpu_settings.source_gpu_queue_enabled || source_gpu_runtime_active()) return;
    const uint64_t now = psx_get_cycle_count();
    // The difference below is unsigned: a clock that went back by one cycle would wrap to an
    // enormous growth, so this halts instead.
    if (now < g_gpu.gpu_queue.last_cycle) psx_fatal_halt("GPU queue clock moved backwards");
    // Widened to 64 bits so a long gap cannot overflow the 32-bit budget. With a budget of -100
    // and 30 cycles elapsed, this gives -40, still too low to take a word.
    const int64_t grown = (int64_t)g_gpu.gpu_queue.budget + 2 * (int64_t)(now - g_gpu.gpu_queue.last_cycle);
    // Stored even when the growth is cut at the cap, so idle time beyond it is lost and cannot be
    // credited later.
    g_gpu.gpu_queue.last_cycle = now;
    // Growth stops at 256; draws only spend, and the loader refuses a budget above it.
    if (grown <= 256)
        g_gpu.gpu_queue.budget = (int32_t)grown;
    else if (g_gpu.gpu_queue.budget < 256)
        g_gpu.gpu_queue.budget = 256;
    PSX_ASSERT(g_gpu.gpu_queue.budget <= 256, "GPU queue budget %d", g_gpu.gpu_queue.budget);
}

// ---- command cost model (ticks of the reference GPU clock) ----

static inline int sx11(uint32_t word) { return ((int32_t)(word << 21)) >> 21; }
// Both helpers move an 11-bit field to the top of the word and shift it back arithmetically, which
// copies its top bit as the sign: 0x7FF becomes -1 and 0x400 becomes -1024. This one reads bits
// 16-26, sx11 bits 0-10.
static inline int sy11(uint32_t word) { return ((int32_t)((word >> 16) << 21)) >> 21; }

GpuCostContext gpu_queue_cost_context(void) {
    GpuCostContext c;
    c.clip_x1 = g_gpu.draw_area_left;
    c.clip_y1 = g_gpu.draw_area_top;
    c.clip_x2 = g_gpu.draw_area_right;
    c.clip_y2 = g_gpu.draw_area_bottom;
    c.offset_x = g_gpu.draw_offset_x;
    c.offset_y = g_gpu.draw_offset_y;
    c.texpage = 0;
    // Bit 1 is the mask check and bit 0 the mask set; the cost functions test only bit 1, since
    // only checked pixels add time.
    c.mask = (uint32_t)(g_gpu.check_mask_bit * 2 + g_gpu.set_mask_bit);
    // All four conditions are folded in here, draw_to_display included, so texpage can stay 0 and
    // interlace_skip needs no more than display_mode. The field is meaningful only when rows are
    // skipped.
    const bool skip = g_gpu.vertical_interlace && g_gpu.vres && !g_gpu.draw_to_display && g_gpu.interlace_field >= 0;
    c.display_mode = skip ? 0x24 : 0;
    c.field = skip ? g_gpu.interlace_field : 0;
    return c;
}

static bool interlace_skip(const GpuCostContext* c) { return (c->display_mode & 0x24) == 0x24 && !(c->texpage & 0x400); }

// Only the difference of the ends counts, so neither the drawing offset nor clipping enters. From
// (0,0) to (10,-30) with base 18 the cost is 18 + 2 x 30 = 78; a horizontal difference of 1024
// costs 18 alone.
int32_t gpu_cost_line(uint32_t a, uint32_t b, int base) {
    const int dx = sx11(b) - sx11(a), dy = sy11(b) - sy11(a);
    const int adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    if (adx > 1023 || ady > 511) return base;
    return base + 2 * (adx > ady ? adx : ady);
}

int32_t gpu_cost_rectangle(const GpuCostContext* c, const uint32_t* w) {
    const uint8_t op = (uint8_t)(w[0] >> 24);
    int width, height;
    switch ((op >> 3) & 3) {
    case 0: {
        // The size word follows the position, or the texture word when the rectangle has one (op
        // bit 2), hence index 3 or 2.
        const uint32_t size = w[(op & 0x04) ? 3 : 2];
        width = size & 0x3FF;
        height = (size >> 16) & 0x1FF;
        break;
    }
    case 1: width = height = 1; break;
    case 2: width = height = 8; break;
    default: width = height = 16; break;
    }
    const int x = sx11(w[1]) + c->offset_x, y = sy11(w[1]) + c->offset_y;
    // Both ends are inclusive, hence the - 1. A width or height of 0 puts the end before the start
    // and falls into the 18-tick exit below, as does a rectangle wholly outside the drawing area.
    const int xs = c->clip_x1 > x ? c->clip_x1 : x, xe = c->clip_x2 < x + width - 1 ? c->clip_x2 : x + width - 1;
    const int ys = c->clip_y1 > y ? c->clip_y1 : y, ye = c->clip_y2 < y + height - 1 ? c->clip_y2 : y + height - 1;
    if (xe < xs || ye < ys) return 18;
    int row = xe - xs + 1;
    // Blending or mask checking adds one tick for each even-aligned pixel pair the row touches.
    // Columns 3 to 6 are 4 pixels in the pairs 2-3, 4-5 and 6-7, so 5 + (3 - 1) = 7.
    if ((op & 0x02) || (c->mask & 2)) row = xe - xs + 2 + ((xe >> 1) - (xs >> 1));
    int rows = ye - ys + 1;
    if (interlace_skip(c)) {
        rows = 0;
        // Rows whose parity equals the field are the ones left out: with field 0, rows 10 to 14
        // count only 11 and 13.
        for (int r = ys; r <= ye; r++) rows += (r & 1) != c->field;
    }
    return 18 + rows * row;
}

int32_t gpu_cost_fill(const GpuCostContext* c, const uint32_t* w) {
    const int y = (w[1] >> 16) & 0x1FF, h = (w[2] >> 16) & 0x1FF, width = w[2] & 0x3FF;
    if (!h) return 48;
    int rows = h;
    if (interlace_skip(c)) {
        rows = 0;
        for (int r = y; r < y + h; r++) rows += (r & 1) != c->field;
    }
    // The width is rounded up to blocks of 16 pixels, two ticks each, plus 9 per row. A 20 x 10
    // fill has 2 blocks a row: 48 + 10 x 13 = 178. The drawing area is not consulted.
    return 48 + rows * (2 * ((width + 15) >> 4) + 9);
}

int32_t gpu_cost_vram_copy(const uint32_t* w) {
    // Subtracting one before the mask and adding it after turns a size of 0 into the full 1024
    // columns or 512 rows, while 1 stays 1.
    const int cw = (int)((w[3] - 1) & 0x3FF) + 1, ch = (int)(((w[3] >> 16) - 1) & 0x1FF) + 1;
    return 2 * cw * ch + 2;
}

// Brings a coordinate back into -1024 .. 1023, so 1024 becomes -1024 and 1030 becomes -1018.
static inline int wrap11(int v) { return ((int32_t)((uint32_t)v << 21)) >> 21; }

// Rounds towards positive infinity for either sign: 5 / 2 gives 3 and -5 / 2 gives -2. The divisor
// must not be 0; a negative one is made positive first so that a single rounding rule serves.
static long long ceil_div(long long num, long long den) {
    if (den < 0) {
        num = -num;
        den = -den;
    }
    return num >= 0 ? (num + den - 1) / den : -((-num) / den);
}

namespace {

// A polygon's triangle (half 0: vertices 0-2, half 1: 1-3) with the drawing offset applied, and
// whether the cost model draws it at all (not too large, not collinear).
struct CostTriangle {
    int x[3], y[3], ymin, ymax;
    bool drawn;
};
CostTriangle cost_triangle(const GpuCostContext* c, const uint32_t* w, int half) {
    const bool g = (w[0] >> 28) & 1, t = (w[0] >> 26) & 1;
    // Words from one vertex position to the next: the position itself, plus a colour when shaded
    // and a texture word when textured. The first colour sits in the command word, so position 0
    // is always word 1; shaded and textured positions are at words 1, 4, 7 and 10.
    const int stride = 1 + (g ? 1 : 0) + (t ? 1 : 0);
    CostTriangle tr;
    int* x = tr.x;
    int* y = tr.y;
    for (int k = 0; k < 3; k++) {
        const uint32_t word = w[1 + (k + half) * stride];
        x[k] = sx11(word) + c->offset_x;
        y[k] = sy11(word) + c->offset_y;
    }
    const int minx = std::min({x[0], x[1], x[2]}), maxx = std::max({x[0], x[1], x[2]});
    tr.ymin = std::min({y[0], y[1], y[2]});
    tr.ymax = std::max({y[0], y[1], y[2]});
    // A span of 1023 columns or 511 rows is still drawn, one more is not. The second part compares
    // the two products of the cross product, which are equal exactly when the corners lie on one
    // line.
    tr.drawn = maxx - minx < 1024 && tr.ymax - tr.ymin < 512 &&
               (long long)(y[2] - y[0]) * (x[1] - x[0]) != (long long)(x[2] - x[0]) * (y[1] - y[0]);
    return tr;
}

}  // namespace

namespace {

// One edge's x on consecutive rows, xa + ceiling((r - ya) x dx / dy) for dy > 0, kept as that
// ceiling and what it leaves over (e = ceiling x dy - (r - ya) x dx, 0 <= e < dy), so that a
// row's step needs no division.
struct EdgeWalk {
    int x, e, dy, step, rest;
    // Needs yb > ya, since dy divides. For the edge (0,0) to (7,3) starting at row 1: n = 7, the
    // ceiling is 3 and e = 9 - 7 = 2.
    EdgeWalk(int xa, int ya, int xb, int yb, int r) : dy(yb - ya) {
        const int dx = xb - xa;
        const long long n = (long long)(r - ya) * dx;
        const long long q = ceil_div(n, dy);
        x = xa + (int)q;
        e = (int)(q * dy - n);
        // Floor division, so that rest stays in 0 .. dy - 1 for edges leaning left too: dx = -7
        // over dy = 3 gives step -3 and rest 2, where plain division would give -2 and a negative
        // rest.
        step = dx / dy - (dx % dy < 0 ? 1 : 0);
        rest = dx - step * dy;
    }
    // Moving a row adds dx to the numerator, so e shrinks by rest; below 0 the ceiling is one
    // higher. On the edge (0,0) to (7,3), x = 3, e = 2 at row 1 becomes x = 5, e = 1 at row 2.
    void down() {
        x += step;
        e -= rest;
        if (e < 0) {
            x++;
            e += dy;
        }
    }
    // The exact inverse of down(), so a walk gives the same x for a row whichever way it reaches
    // it.
    void up() {
        x -= step;
        e += rest;
        if (e >= dy) {
            x--;
            e -= dy;
        }
    }
};

// Sum over i = 0 .. n - 1 of floor((a i + b) / m), m > 0, in O(log m) steps.
long long floor_sum(long long n, long long m, long long a, long long b) {
    long long sum = 0;
    auto floor_div = [](long long p, long long q) { return p / q - (p % q < 0 ? 1 : 0); };
    // Brings the slope, and below it the start, into 0 .. m - 1 with floored quotients, because
    // the loop's / and % round correctly only for values that are not negative. The removed whole
    // parts are added to the sum directly.
    if (a < 0 || a >= m) {
        const long long k = floor_div(a, m);
        sum += k * (n * (n - 1) / 2);
        a -= k * m;
    }
    if (b < 0 || b >= m) {
        const long long k = floor_div(b, m);
        sum += k * n;
        b -= k * m;
    }
    for (;;) {
        if (a >= m) {
            sum += (n * (n - 1) / 2) * (a / m);
            a %= m;
        }
        if (b >= m) {
            sum += n * (b / m);
            b %= m;
        }
        // Once the top value is below m every remaining floor is 0. Otherwise the sum is restated
        // with the roles of slope and divisor exchanged, as in Euclid's algorithm, which is what
        // keeps the step count logarithmic.
        const long long top = a * n + b;
        if (top < m) return sum;
        n = top / m;
        b = top % m;
        std::swap(m, a);
    }
}

// One edge's x on rows r0 .. r1 (r0 <= r1) summed: xa + ceiling((r - ya) x dx / dy) each.
long long edge_x_sum(int xa, int ya, int xb, int yb, int r0, int r1) {
    const long long dx = xb - xa, dy = yb - ya, n = r1 - r0 + 1, k0 = r0 - ya;
    // A ceiling is the negated floor of the negated fraction, hence the negated arguments and the
    // subtraction. For the edge (0,0) to (7,3) over rows 0 to 2, floor_sum gives 0 - 3 - 5 = -8,
    // so the result is 8, matching x = 0, 3, 5.
    return n * xa - floor_sum(n, dy, -dx, -k0 * dx);
}

int edge_x_at(int xa, int ya, int xb, int yb, int r) { return xa + (int)ceil_div((long long)(r - ya) * (xb - xa), yb - ya); }

}  // namespace

// Rows are walked from the leftmost vertex outwards, first down and then up, because rows outside
// the drawing area cost time only when they are crossed before reaching it.
GpuTriangleWalk gpu_triangle_walk(const GpuCostContext* c, const uint32_t* w, int half, bool halves_needed) {
    const bool g = (w[0] >> 28) & 1, t = (w[0] >> 26) & 1;
    const CostTriangle tr = cost_triangle(c, w, half);
    const int* x = tr.x;
    const int* y = tr.y;
    const int ymin = tr.ymin, ymax = tr.ymax;
    // Shaded and textured together has its own pair of bases, not the sum of the surcharges (84 +
    // 180 + 288 would be 552, not 534). A triangle that is not drawn still costs its base.
    GpuTriangleWalk out{(g && t) ? (half ? 496 : 534) : (half ? 46 : 84) + (t ? 180 : 0) + (g ? 288 : 0), 0, 0, 0};
    if (!tr.drawn) return out;
    const bool skip = interlace_skip(c);
    int left_vertex;
    // Ties decide the starting row and with it the passed rows: vertex 0 wins over 2, 2 wins over
    // 1, and 1 wins over 0 when vertex 2 lies further right.
    if (x[2] <= std::min(x[0], x[1])) left_vertex = x[0] == x[2] ? 0 : 2;
    else left_vertex = x[1] <= x[0] ? 1 : 0;
    const int yl = y[left_vertex];
    // Vertices by row: a row above the middle one crosses the long edge and the upper one, any
    // other the long edge and the lower one (a flat edge crosses none).
    int lo = 0, hi = 0;
    // The strict test for the top and the >= for the bottom make equal rows pick different
    // vertices, so lo and hi never coincide and 3 - lo - hi is the remaining index.
    for (int k = 1; k < 3; k++) {
        if (y[k] < y[lo]) lo = k;
        if (y[k] >= y[hi]) hi = k;
    }
    const int mid = 3 - lo - hi, ymid = y[mid];
    long long& passed = out.passed;
    long long& widths = out.widths;
    long long& halves = out.halves;
    // The rows from `from` to `to` (inclusive), downward or upward, crossing the long edge and
    // the edge from `a` to `b`; a row past the drawing area's far side ends them.
    auto stretch = [&](auto downward, int from, int to, int a, int b) {
        constexpr bool down = decltype(downward)::value;
        // This exit also guards the divisions: a flat edge has no rows of its own, so its stretch
        // is empty and neither EdgeWalk nor the sums see a dy of 0.
        if (down ? from > to : from < to) return;
        // Rows all inside the drawing area, no row skipped and every edge position within it on
        // both sides and short of the 11-bit wrap: each row adds the distance between the edges,
        // which never cross inside a stretch, so the stretch adds the distance of the edges' sums.
        if (!halves_needed && !skip) {
            const int r0 = std::min(from, to), r1 = std::max(from, to);
            // The right limit is clip_x2 + 1 because an edge's right x is exclusive.
            const int x_lo = std::max(c->clip_x1, -1024), x_hi = std::min(c->clip_x2 + 1, 1023);
            // An edge is straight, so if its x is within the limits on the first and last row it
            // is within them on all rows between.
            auto inside = [&](int xa, int ya, int xb, int yb) {
                const int p = edge_x_at(xa, ya, xb, yb, r0), q = edge_x_at(xa, ya, xb, yb, r1);
                return p >= x_lo && p <= x_hi && q >= x_lo && q <= x_hi;
            };
            if (r0 >= std::max(c->clip_y1, -1024) && r1 <= std::min(c->clip_y2, 1023) &&
                inside(x[lo], y[lo], x[hi], y[hi]) && inside(x[a], y[a], x[b], y[b])) {
                const long long d = edge_x_sum(x[lo], y[lo], x[hi], y[hi], r0, r1) - edge_x_sum(x[a], y[a], x[b], y[b], r0, r1);
                // Which of the two edges lies on the right depends on the triangle, so the
                // difference may have either sign.
                widths += d < 0 ? -d : d;
                return;
            }
        }
        EdgeWalk e0(x[lo], y[lo], x[hi], y[hi], from), e1(x[a], y[a], x[b], y[b], from);
        for (int r = from;; r += down ? 1 : -1) {
            const int wr = wrap11(r);
            // Past the far side no later row of this stretch can come back inside, and none of
            // them is charged.
            if (down ? wr > c->clip_y2 : wr < c->clip_y1) return;
            // Rows before the near side count as passed whatever their parity, since this test
            // comes before the interlace one.
            if (down ? wr < c->clip_y1 : wr > c->clip_y2) {
                passed++;
            } else if (!skip || (wr & 1) != c->field) {
                int l = std::min(e0.x, e1.x), rt = std::max(e0.x, e1.x);
                const int wl = wrap11(l);
                // The right edge moves by the same amount as the wrapped left one, which keeps the
                // width: 1030 .. 1040 becomes -1018 .. -1008.
                rt += wl - l;
                l = wl;
                const int width = std::min(rt, c->clip_x2 + 1) - std::max(l, c->clip_x1);
                if (width > 0) {
                    widths += width;
                    // Rounded up on each row separately, so a width of 5 adds 3; halving the total
                    // of the widths would come out lower.
                    halves += (width + 1) >> 1;
                }
            }
            if (r == to) return;
            if (down) {
                e0.down();
                e1.down();
            } else {
                e0.up();
                e1.up();
            }
        }
    };
    // The two splits let four stretches cover rows ymin .. ymax - 1 once each, changing edges at
    // the middle vertex. With corner rows 0, 10, 20 and the start at row 10, the second stretch
    // takes 10 to 19, the fourth 9 to 0, and the others are empty.
    const int split_down = std::max(yl, ymid), split_up = std::min(yl, ymid);
    stretch(std::true_type{}, yl, split_down - 1, lo, mid);
    stretch(std::true_type{}, split_down, ymax - 1, mid, hi);
    stretch(std::false_type{}, yl - 1, split_up, mid, hi);
    stretch(std::false_type{}, split_up - 1, ymin, lo, mid);
    return out;
}

int32_t source_gpu_command_polygon_cost(const GpuCostContext* c, const uint32_t* w, int half) {
    const bool wide_cost = (w[0] >> 28 & 1) || (w[0] >> 26 & 1), half_extra = (w[0] >> 24 & 0x02) || (c->mask & 2);
    // Halves are asked for only where they change the cost, because asking for them rules out the
    // closed-form sum and forces the row-by-row walk.
    const GpuTriangleWalk tw = gpu_triangle_walk(c, w, half, !wide_cost && half_extra);
    // Shaded or textured pixels cost 2 ticks and blending adds nothing to them; plain ones cost 1,
    // plus the halves when blended or mask-checked. A plain first triangle with 10 rows passed and
    // 50 pixels costs 84 + 20 + 50 = 154.
    const long long area = wide_cost ? 2 * tw.widths : half_extra ? tw.widths + tw.halves : tw.widths;
    return (int32_t)(tw.base + 2 * tw.passed + area);
}

int gpu_polygon_rows(const GpuCostContext* c, const uint32_t* w, int half) {
    const CostTriangle tr = cost_triangle(c, w, half);
    if (!tr.drawn) return 0;
    // The bottom row ymax is left out, as in the walk, so two triangles sharing a horizontal edge
    // do not both count it.
    const int from = std::max(tr.ymin, c->clip_y1), to = std::min(tr.ymax - 1, c->clip_y2);
    if (to < from) return 0;
    if (!interlace_skip(c)) return to - from + 1;
    int rows = 0;
    for (int r = from; r <= to; r++) rows += (r & 1) != c->field;
    return rows;
}

int32_t gpu_queue_command_cost(void) {
    // Cleared for every command, so a quad's second-half cost cannot be taken for that of a later
    // command.
    g_gpu.gpu_queue_quad_second = 0;
    const GpuCostContext c = gpu_queue_cost_context();
    const uint32_t* w = g_gpu.gp0_cmd_buf;
    const uint8_t op = (uint8_t)(w[0] >> 24);
    if (op >= 0x20 && op <= 0x3F) {
        int32_t sum = source_gpu_command_polygon_cost(&c, w, 0);
        if (op & 0x08) {
            const int32_t second = source_gpu_command_polygon_cost(&c, w, 1);
            g_gpu.gpu_queue_quad_second = second > 0 ? second : 0;
            sum += second;
        }
        return sum > 0 ? sum : 0;
    }
    // From 0x50 on the line is shaded and a colour word precedes the second vertex, which moves it
    // from word 2 to word 3.
    if (op >= 0x40 && op <= 0x5F) return gpu_cost_line(w[1], w[op >= 0x50 ? 3 : 2], 18);
    if (op >= 0x60 && op <= 0x7F) return gpu_cost_rectangle(&c, w);
    if (op == 0x02) return gpu_cost_fill(&c, w);
    if (op >= 0x80 && op <= 0x9F) return gpu_cost_vram_copy(w);
    if (op == 0x00 || op == 0xE3 || op == 0xE4 || op == 0xE5) return 0;
    return 2;
}

static int segment_cost(int x0, int y0, int x1, int y1) {
    const int dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y1 - y0 : y0 - y1;
    if (dx >= 1024 || dy >= 512) return 16;
    return 16 + 2 * (dx > dy ? dx : dy);
}

// Has to be taken before the word is fed: the stream overwrites both the state and the previous
// polyline vertex.
GpuWordBefore gpu_word_before(void) {
    return {g_gpu.gp0_state, g_gpu.polyline_has_prev, g_gpu.polyline_prev_x, g_gpu.polyline_prev_y};
}

bool gpu_word_completes_command(const GpuWordBefore& b) {
    // State 2 is a pixel transfer, so the word that starts an upload completes its command, while
    // the pixel words, whose state before is 2, do not and cost nothing.
    return (b.state == 0 || b.state == 1) && (g_gpu.gp0_state == 0 || g_gpu.gp0_state == 2);
}

int32_t gpu_word_ticks(const GpuWordBefore& b, bool* command) {
    *command = false;
    if (gpu_word_completes_command(b)) {
        *command = true;
        return gpu_queue_command_cost();
    }
    // A segment needs an earlier vertex, and in state 3 the stream must still be in state 3
    // afterwards, so a word that ends the polyline is free.
    if ((b.state == 3 && b.has_prev && g_gpu.gp0_state == 3) || (b.state == 4 && b.has_prev == 2))
        return segment_cost(b.x, b.y, g_gpu.polyline_prev_x, g_gpu.polyline_prev_y);
    return 0;
}

uint32_t gpu_queue_consume(void) {
    if (!g_gpu_settings.source_gpu_queue_enabled || source_gpu_runtime_active()) return g_gpu.gpu_queue.count;
    // A push past 16 words halts first, and the loader refuses more.
    PSX_ASSERT(g_gpu.gpu_queue.count <= 16, "GPU queue holds %u words", g_gpu.gpu_queue.count);
    while (g_gpu.gpu_queue.count > 0) {
        // The budget is tested only before a word is taken, so one command can drive it far below
        // 0: at 10, a cost of 500 leaves -490, and the next word waits 245 cycles.
        if (g_gpu.gpu_queue.budget < 0 || g_gpu.vram_read_active) break;
        const uint32_t word = g_gpu.gpu_queue.words[0], src = g_gpu.gpu_queue.src[0], rank = g_gpu.gpu_queue.rank[0];
        const uint32_t n = g_gpu.gpu_queue.count - 1;
        memmove(g_gpu.gpu_queue.words, g_gpu.gpu_queue.words + 1, n * sizeof(uint32_t));
        memmove(g_gpu.gpu_queue.src, g_gpu.gpu_queue.src + 1, n * sizeof(uint32_t));
        memmove(g_gpu.gpu_queue.rank, g_gpu.gpu_queue.rank + 1, n * sizeof(uint32_t));
        // The freed place is zeroed, so words already taken do not linger in the arrays that the
        // save state writes in full.
        g_gpu.gpu_queue.words[n] = g_gpu.gpu_queue.src[n] = g_gpu.gpu_queue.rank[n] = 0;
        g_gpu.gpu_queue.count = n;

        const GpuWordBefore before_word = gpu_word_before();
        // The word runs under the address and rank it was pushed with, not those of whatever is
        // being sent now; the current ones are put back after its cost is settled.
        const uint32_t saved_src = g_gpu.gp0_next_source_addr;
        const uint16_t saved_rank = g_gpu_scratch.gp0_ot_rank;
        const int saved_phase = cpu_exec_phase();
        cpu_set_exec_phase(4);
        g_gpu.gp0_next_source_addr = src;
        g_gpu_scratch.gp0_ot_rank = (uint16_t)rank;
        gpu_write_gp0_body(word);
        cpu_set_exec_phase(saved_phase);

        bool command = false;
        const int32_t before = g_gpu.gpu_queue.budget;
        const int32_t cost = gpu_word_ticks(before_word, &command);
        g_gpu.gpu_queue.budget -= cost;
        if (command) {
            if (g_gpu.gpu_queue_quad_second > 0 && g_gpu.gpu_queue_quad_second < cost) {
                g_gpu.gpu_walk_quad_pending = 1;
                // The DMA walk may go on once the first triangle's time has passed. With 100
                // before, halves of 300 and 200 leave -400 and a floor of -100, which is 300
                // ticks, or 150 cycles, away.
                g_gpu.gpu_walk_quad_floor = before - g_gpu.gpu_queue_quad_second;
            } else {
                g_gpu.gpu_walk_quad_pending = 0;
            }
        }
        g_gpu.gp0_next_source_addr = saved_src;
        g_gpu_scratch.gp0_ot_rank = saved_rank;
    }
    return g_gpu.gpu_queue.count;
}

void gpu_queue_push(uint32_t word) {
    gpu_queue_grow_budget();
    gpu_queue_consume();
    // Growing and consuming came first, so this halts only when the budget or a VRAM read really
    // keeps all 16 words waiting.
    if (g_gpu.gpu_queue.count > 15) psx_fatal_halt("source GPU FIFO overflow");
    g_gpu.gpu_queue.words[g_gpu.gpu_queue.count] = word;
    g_gpu.gpu_queue.src[g_gpu.gpu_queue.count] = g_gpu.gp0_next_source_addr;
    g_gpu.gpu_queue.rank[g_gpu.gpu_queue.count] = g_gpu_scratch.gp0_ot_rank;
    g_gpu.gpu_queue.count++;
    gpu_queue_consume();
    psx_cycles_force_service();
}

uint32_t gpu_queue_status_bits(void) {
    uint32_t bits = (uint32_t)(g_gpu.vram_read_active ? 1 : 0) << 27;
    const bool idle_or_upload = g_gpu.gp0_state == 0 || g_gpu.gp0_state == 2;
    // While words wait, bits 26 and 28 stay clear whatever the stream state, and only the DMA
    // request can be raised.
    if (g_gpu.gpu_queue.count) {
        if ((g_gpu.dma_direction == 1 && g_gpu.gpu_queue.count <= 15) ||
            (g_gpu.dma_direction == 3 && g_gpu.vram_read_active))
            bits |= 1u << 25;
        return bits;
    }
    // A command's parameter words (and a polyline's vertices) are command words too: the console
    // keeps bit 26 set while it expects them, so a program that waits for it before each word
    // goes on. Only pixel words of a CPU-to-VRAM transfer are not.
    if (g_gpu.gp0_state != 2 && g_gpu.gpu_queue.budget >= 0) bits |= 1u << 26;
    if (idle_or_upload) bits |= 1u << 28;
    if (g_gpu.dma_direction == 1 || (g_gpu.dma_direction == 2 && idle_or_upload) ||
        (g_gpu.dma_direction == 3 && g_gpu.vram_read_active))
        bits |= 1u << 25;
    return bits;
}

// ---- events and DMA readiness ----

uint32_t gpu_queue_cycles_to_event(void) {
    if (source_gpu_runtime_active()) {
        if (source_gpu_runtime_has_room()) return 0xFFFFFFFFu;
        const int64_t n = source_gpu_runtime_cycles_to_event();
        // Never 0, so a full FIFO always has its next event at least one cycle ahead.
        return n > 0 ? (uint32_t)n : 1u;
    }
    const GpuQueue& q = g_gpu.gpu_queue;
    // 0xFFFFFFFF means no event to wait for. An empty queue with a negative budget still reports
    // one; the division below rounds up, so -5 gives 3 cycles and -4 gives 2.
    if (!g_gpu_settings.source_gpu_queue_enabled || source_gpu_runtime_active() || g_gpu.vram_read_active ||
        (!q.count && q.budget >= 0))
        return 0xFFFFFFFFu;
    // Two ticks a cycle: the cycles until the budget is no longer negative.
    return q.budget < 0 ? (uint32_t)(1 - q.budget) >> 1 : 1u;
}

// Outside the service model the answer has three values: 1 at a command boundary, 0 inside a
// polyline that has its previous vertex at stage 2 or more, -1 for any other state, an incomplete
// terminator or a VRAM read.
int gpu_dma_source_ll_ready(void) {
    if (source_gpu_runtime_active()) return source_gpu_runtime_ready();
    if (g_gpu.source_ll_incomplete_terminator || g_gpu.vram_read_active) return -1;
    if (g_gpu.gp0_state == 0) return 1;
    if (g_gpu.gp0_state == 3 && g_gpu.polyline_has_prev >= 2) return 0;
    return -1;
}

int gpu_dma_walk_ready(void) {
    if (source_gpu_runtime_active()) return 1;
    if (g_gpu_settings.source_gpu_queue_enabled) {
        gpu_queue_grow_budget();
        gpu_queue_consume();
    }
    if ((g_gpu.gp0_state != 0 && g_gpu.gp0_state != 2) || g_gpu.gpu_queue.count) return 0;
    if (g_gpu.gpu_walk_quad_pending) {
        // The flag is dropped the first time the floor is reached, so later spending cannot make
        // the walk wait for the same quad again.
        if (g_gpu.gpu_queue.budget < g_gpu.gpu_walk_quad_floor) return 0;
        g_gpu.gpu_walk_quad_pending = 0;
    }
    return 1;
}

// ---- "GSQ1" save-state tail ----

// The service model's snapshot and the rasteriser's texture cache ride behind the queue fields
// while that model runs.
static size_t service_part_bytes(void) {
    return source_gpu_runtime_active() ? source_gpu_runtime_snapshot_bytes() + sw_source_texture_snapshot_bytes() : 0;
}

size_t gpu_source_tail_bytes(void) {
    if (!g_gpu_settings.source_gpu_queue_enabled) return interrupts_source_snapshot_bytes();
    return kTailBytes + service_part_bytes() + interrupts_source_snapshot_bytes();
}

static uint32_t tail_config_word(void) {
    // The added bit records whether the service model was running, because the tail's layout
    // depends on it and the reader requires this word to match exactly.
    return (uint32_t)g_gpu_settings.source_gpu_config | (source_gpu_runtime_active() ? 0x20u : 0u);
}

int gpu_source_tail_write(PstWriter* w) {
    if (g_gpu_settings.source_gpu_queue_enabled) {
        int ok = pst_w_bytes(w, "GSQ1", 4) && pst_w_u32(w, tail_config_word());
        for (uint32_t v : g_gpu.gpu_queue.words) ok = ok && pst_w_u32(w, v);
        for (uint32_t v : g_gpu.gpu_queue.src) ok = ok && pst_w_u32(w, v);
        for (uint32_t v : g_gpu.gpu_queue.rank) ok = ok && pst_w_u32(w, v);
        // These nine words end the fixed part: 4 bytes of tag, 4 of configuration, 3 x 16 x 4 =
        // 192 of queue and 36 here make the 236 of kTailBytes. A field added here needs that
        // constant and the reader changed with it.
        ok = ok && pst_w_u32(w, g_gpu.gpu_queue.count) && pst_w_u32(w, (uint32_t)g_gpu.gpu_queue.budget) &&
             pst_w_u32(w, (uint32_t)g_gpu.gpu_queue.last_cycle) &&
             pst_w_u32(w, (uint32_t)(g_gpu.gpu_queue.last_cycle >> 32)) &&
             pst_w_u32(w, (uint32_t)g_gpu.gpu_walk_quad_pending) && pst_w_u32(w, (uint32_t)g_gpu.gpu_walk_quad_floor) &&
             pst_w_u32(w, (uint32_t)g_gpu.gpu_queue_quad_second) && pst_w_u32(w, g_gpu.source_ll_polyline_vertices) &&
             pst_w_u32(w, g_gpu.source_ll_incomplete_terminator);
        if (!ok) return 0;
        if (const size_t n = service_part_bytes()) {
            // Without a cursor the writer only measures, so the count grows and no byte is
            // written; with one, the room is checked before the two snapshots are copied.
            if (w->cursor) {
                if (!w->end || (size_t)(w->end - w->cursor) < n) return 0;
                source_gpu_runtime_snapshot_write(w->cursor);
                sw_source_texture_snapshot_write(w->cursor + source_gpu_runtime_snapshot_bytes());
                w->cursor += n;
            }
            w->count += n;
        }
    }
    const uint32_t n = interrupts_source_snapshot_bytes();
    if (!n) return 1;
    if (!w->cursor) {
        w->count += n;
        return 1;
    }
    if (!w->end || (size_t)(w->end - w->cursor) < n) return 0;
    interrupts_source_snapshot_write(w->cursor);
    w->cursor += n;
    w->count += n;
    return 1;
}

int gpu_source_tail_read(const uint8_t* data, size_t size, int apply) {
    // The size follows from the current settings, so a tail saved with another layout is refused
    // before any byte is read.
    if (size != gpu_source_tail_bytes()) return 0;
    if (size && !data) return 0;
    const uint32_t irq_bytes = interrupts_source_snapshot_bytes();
    const uint8_t* irq = irq_bytes ? data + size - irq_bytes : nullptr;
    // The final 0 asks for a check without applying. The parts are checked this way first, so that
    // a refusal leaves the running state as it was.
    if (!interrupts_source_snapshot_read(irq, irq_bytes, 0)) return 0;
    GpuQueue q;
    uint32_t pending = 0, floor_word = 0, second = 0, ll_vertices = 0, ll_term = 0;
    if (g_gpu_settings.source_gpu_queue_enabled) {
        if (memcmp(data, "GSQ1", 4) != 0) return 0;
        PstReader r{data + 4, data + kTailBytes};
        uint32_t cfg, budget, lo, hi;
        if (!pst_r_u32(&r, &cfg) || cfg != tail_config_word()) return 0;
        // The unchecked reads cannot run short: the size test has already established that the
        // whole fixed part is there.
        for (uint32_t& v : q.words) pst_r_u32(&r, &v);
        for (uint32_t& v : q.src) pst_r_u32(&r, &v);
        for (uint32_t& v : q.rank)
            if (!pst_r_u32(&r, &v) || v > 0xFFFF) return 0;
        // The count later indexes the 16-entry arrays, so a larger one must not get in.
        if (!pst_r_u32(&r, &q.count) || q.count > 16) return 0;
        // Compared as signed, since a negative budget is normal while drawing; only the upper cap
        // is enforced.
        if (!pst_r_u32(&r, &budget) || (int32_t)budget > 256) return 0;
        q.budget = (int32_t)budget;
        if (!pst_r_u32(&r, &lo) || !pst_r_u32(&r, &hi)) return 0;
        q.last_cycle = (uint64_t)hi << 32 | lo;
        if (!pst_r_u32(&r, &pending) || pending > 1) return 0;
        if (!pst_r_u32(&r, &floor_word)) return 0;
        if (!pst_r_u32(&r, &second) || (int32_t)second < 0) return 0;
        if (!pst_r_u32(&r, &ll_vertices) || ll_vertices > 2) return 0;
        if (!pst_r_u32(&r, &ll_term) || ll_term > 1) return 0;
    }
    const uint8_t* service = data ? data + kTailBytes : nullptr;
    const size_t service_bytes = g_gpu_settings.source_gpu_queue_enabled ? source_gpu_runtime_snapshot_bytes() : 0;
    if (g_gpu_settings.source_gpu_queue_enabled) {
        if (!source_gpu_runtime_snapshot_read(service, service_bytes, 0)) return 0;
        if (source_gpu_runtime_active() &&
            !sw_source_texture_snapshot_read(service + service_bytes, sw_source_texture_snapshot_bytes(), 0))
            return 0;
    }
    // Everything from here on changes live state, which is why it comes after the last refusal.
    if (!apply) return 1;
    if (irq_bytes) interrupts_source_snapshot_read(irq, irq_bytes, 1);
    if (g_gpu_settings.source_gpu_queue_enabled) {
        g_gpu.gpu_queue = q;
        g_gpu.gpu_walk_quad_pending = (int)pending;
        g_gpu.gpu_walk_quad_floor = (int32_t)floor_word;
        g_gpu.gpu_queue_quad_second = (int32_t)second;
        g_gpu.source_ll_polyline_vertices = ll_vertices;
        g_gpu.source_ll_incomplete_terminator = ll_term;
        if (source_gpu_runtime_active()) {
            source_gpu_runtime_snapshot_read(service, service_bytes, 1);
            sw_source_texture_snapshot_read(service + service_bytes, sw_source_texture_snapshot_bytes(), 1);
        }
    }
    return 1;
}

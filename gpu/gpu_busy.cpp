// Drawing time under the default models: each command the GP0 stream completes keeps the GPU
// busy for its cost (the reference queue's cost model, in ticks of two a CPU cycle, refitted
// where the console's bandwidth log differs) after the GPU's previous work ends, and GPUSTAT
// reports the GPU not ready until then. The GP0 write calls
// it after each word; the reference queue and service models keep their own pacing instead.
// Commands are taken at once, as if the GPU's FIFO never filled: only the time they end moves.
#include "core/psx_cycles.h"
#include "gpu/gpu_internal.h"

namespace {

struct GpuBusy {
    uint64_t until = 0;  // CPU cycle at which the GPU's last accepted command is drawn
};
GpuBusy s_busy;

// The console's bandwidth log times 240 pieces of 512 x 256 pixels a case; a piece's cycles are
// its HBlanks x 2,146.9 / 240, less the 70 cycles our program's loop spends around each.

// Textured rectangles take two ticks a pixel, semi-transparent or not (15,138 HBlanks against
// 7,603 for flat ones over the same pixels), where the reference cost charges them as flat ones.
int32_t rectangle_ticks(const uint32_t* w) {
    GpuCostContext c = gpu_queue_cost_context();
    c.mask = 0;
    uint32_t flat[4] = {w[0] & ~0x02000000u, w[1], w[2], w[3]};
    const int32_t plain = gpu_cost_rectangle(&c, flat);
    return 18 + 2 * (plain - 18);
}

// Fills: 1,216 HBlanks give 10,878 - 70 = 10,808 cycles, 21,616 ticks, a piece, where the
// reference's 48 + 256 x (2 x 32 + 9) is 18,736: 15/13 of it (21,618). One size only, so the
// reference's share between rows and pixels is kept.
int32_t fill_ticks(int32_t reference) { return (reference * 15 + 12) / 13; }

// VRAM copies: 19,132 HBlanks give 171,145 - 70 = 171,075 cycles, 342,150 ticks for 131,072
// pixels: 2.61 a pixel, where the reference charges 2.
int32_t copy_ticks(const uint32_t* w) {
    const int32_t pixels = (gpu_cost_vram_copy(w) - 2) / 2;
    return pixels * 13 / 5 + 2;
}

// Polygons take a cost for each row of each triangle inside the drawing area, where the
// reference charges only their pixels. Flat quads over ours without it, in ticks a piece, against
// the triangle rows our pieces have in the area (left pieces cut at the side keep their 2 x 256
// rows, right ones cut at the top or bottom lose theirs): whole 7,727 HBlanks, 7,014 over 512
// rows; a quarter off 5,845, 5,810 over 448; half off 3,968, 5,242 over 384. Least squares:
// (7,014 x 512 + 5,810 x 448 + 5,242 x 384) / (512^2 + 448^2 + 384^2) = 13.4 a row.
constexpr int32_t kPolygonRowTicks = 13;

// Textured polygons: 39,938 HBlanks give 357,263 - 70 = 357,193 cycles, 714,386 ticks, a piece;
// less the triangles' bases (264 + 226) and 13 a row on 512 rows (6,656), 707,240 over our
// pieces' 130,944 pixels on average (the right ones are a column narrower): 5.4 a pixel, where
// the reference charges 2; semi-transparent ones take the same (39,938 either way). The log
// draws one texture, so its page, depth and cache use cannot be told apart: every textured pixel
// pays the same.
constexpr int32_t kTexturedPixelTicks5 = 27;  // in fifths of a tick

// One triangle: the reference cost, or for a textured one its texel-bound pixels.
int32_t triangle_ticks(const GpuCostContext* c, const uint32_t* w, int half) {
    if (!((w[0] >> 26) & 1)) return source_gpu_command_polygon_cost(c, w, half);
    const GpuTriangleWalk tw = gpu_triangle_walk(c, w, half, false);
    return (int32_t)(tw.base + 2 * tw.passed + tw.widths * kTexturedPixelTicks5 / 5);
}

int32_t polygon_ticks(const uint32_t* w) {
    const GpuCostContext c = gpu_queue_cost_context();
    const int halves = (w[0] >> 24) & 0x08 ? 2 : 1;
    int32_t ticks = 0;
    for (int half = 0; half < halves; half++)
        ticks += triangle_ticks(&c, w, half) + kPolygonRowTicks * gpu_polygon_rows(&c, w, half);
    return ticks;
}

// A completed command's ticks on the console where its fits differ from the reference cost.
int32_t console_ticks(const uint32_t* w) {
    const uint8_t op = (uint8_t)(w[0] >> 24);
    if (op >= 0x20 && op <= 0x3F) return polygon_ticks(w);
    if (op >= 0x60 && op <= 0x7F && (op & 0x04)) return rectangle_ticks(w);
    if (op >= 0x80 && op <= 0x9F) return copy_ticks(w);
    // The quad's second half is the reference walk's bookkeeping, not this model's.
    const int32_t quad_second = g_gpu.gpu_queue_quad_second;
    const int32_t ticks = gpu_queue_command_cost();
    g_gpu.gpu_queue_quad_second = quad_second;
    return op == 0x02 ? fill_ticks(ticks) : ticks;
}

}  // namespace

void gpu_busy_charge(const GpuWordBefore& before) {
    bool segment = false;
    const int32_t ticks =
        gpu_word_completes_command(before) ? console_ticks(g_gpu.gp0_cmd_buf) : gpu_word_ticks(before, &segment);
    if (ticks <= 0) return;
    const uint64_t now = psx_get_cycle_count();
    s_busy.until = (s_busy.until > now ? s_busy.until : now) + (uint64_t)(ticks + 1) / 2;
}

int gpu_busy_drawing(void) { return psx_get_cycle_count() < s_busy.until; }

void gpu_busy_clear(void) { s_busy.until = 0; }

PsxStateRecord gpu_busy_state_record(void) { return PSX_STATE_RECORD("gpu.busy", s_busy, PSX_STATE_GUEST); }

uint32_t gpu_extra_snapshot_bytes(void) { return sizeof s_busy.until; }

void gpu_extra_snapshot_write(uint8_t* dst) {
    for (unsigned i = 0; i < sizeof s_busy.until; ++i) dst[i] = (uint8_t)(s_busy.until >> (8 * i));
}

int gpu_extra_snapshot_read(const uint8_t* block, size_t length, int apply) {
    if (!block || length != sizeof s_busy.until) return 0;
    uint64_t until = 0;
    for (unsigned i = 0; i < sizeof until; ++i) until |= (uint64_t)block[i] << (8 * i);
    if (apply) s_busy.until = until;
    return 1;
}

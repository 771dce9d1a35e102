// Drawing time under the default models: each command the GP0 stream completes keeps the GPU
// busy for its cost (the reference queue's cost model, in ticks of two a CPU cycle) after the
// GPU's previous work ends, and GPUSTAT reports the GPU not ready until then. The GP0 write calls
// it after each word; the reference queue and service models keep their own pacing instead.
// Commands are taken at once, as if the GPU's FIFO never filled: only the time they end moves.
#include "core/psx_cycles.h"
#include "gpu/gpu_internal.h"

namespace {

struct GpuBusy {
    uint64_t until = 0;  // CPU cycle at which the GPU's last accepted command is drawn
};
GpuBusy s_busy;

// The console's textured rectangles take two ticks a pixel, semi-transparent or not (its bandwidth
// log: 15,138 HBlanks against 7,603 for flat ones over the same pixels), where the reference cost
// charges them as flat ones.
int32_t rectangle_ticks(const uint32_t* w) {
    GpuCostContext c = gpu_queue_cost_context();
    c.mask = 0;
    uint32_t flat[4] = {w[0] & ~0x02000000u, w[1], w[2], w[3]};
    const int32_t plain = gpu_cost_rectangle(&c, flat);
    return 18 + 2 * (plain - 18);
}

}  // namespace

void gpu_busy_charge(const GpuWordBefore& before) {
    bool command = false;
    // The quad's second half is the reference walk's bookkeeping, not this model's.
    const int32_t quad_second = g_gpu.gpu_queue_quad_second;
    int32_t ticks = gpu_word_ticks(before, &command);
    g_gpu.gpu_queue_quad_second = quad_second;
    const uint32_t* w = g_gpu.gp0_cmd_buf;
    const uint8_t op = (uint8_t)(w[0] >> 24);
    if (command && op >= 0x60 && op <= 0x7F && (op & 0x04)) ticks = rectangle_ticks(w);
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

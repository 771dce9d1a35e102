// Least form of the render passes (never active here) (see the header).
#include "core/leastform_mem_render_pass.h"

#include <cstring>
int render_pass_mmio_read_allowed(uint32_t, int) { return 1; }
// Applies RAM and scratchpad stores; everything else is refused as "outside" (reason 5).
int render_pass_store_to(const PsxRenderPassStoreCtx* ctx, uint32_t addr, uint32_t value, int width) {
    if (ctx->isolated) return -1;
    if (addr >= 0xC0000000u) return 5;
    uint32_t p = addr & 0x1FFFFFFFu;
    uint8_t* dst = nullptr;
    if (p < 0x00800000u) dst = ctx->ram + (p & (ctx->ram_size - 1));
    else if (p >= 0x1F800000u && p + (uint32_t)width <= 0x1F800000u + ctx->scratchpad_size)
        dst = ctx->scratchpad + (p - 0x1F800000u);
    if (!dst) return 5;
    std::memcpy(dst, &value, (size_t)width);
    return -1;
}

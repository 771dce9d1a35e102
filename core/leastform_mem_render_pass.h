// Least form of the render passes (never active here), for the memory map and I/O dispatch.
// Its own subsystem replaces this file when it lands.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int g_psx_render_pass_active;
typedef void (*PsxRenderPassMmioWrite)(uint32_t p, uint32_t value, int width);
// The store context a render pass judges a guest store against.
typedef struct PsxRenderPassStoreCtx {
    uint8_t* ram;
    uint32_t ram_size;
    uint8_t* scratchpad;
    uint32_t scratchpad_size;
    uint32_t isolated;
    PsxRenderPassMmioWrite mmio_write;
} PsxRenderPassStoreCtx;
int render_pass_mmio_read_allowed(uint32_t addr, int width);
int render_pass_store_to(const PsxRenderPassStoreCtx* ctx, uint32_t addr, uint32_t value, int width);

#ifdef __cplusplus
}
#endif

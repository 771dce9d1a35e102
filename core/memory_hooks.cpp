// Defaults of the memory map's hook points (see the header): nothing records, no probe fires,
// every read is allowed and a render pass store lands in RAM or scratchpad.
#include "core/memory_hooks.h"

#include <cstring>

MemoryHookModes g_memory_modes;
ReferenceGpuSettings g_reference_gpu;

namespace {

uint32_t pass_read(uint32_t, int, uint32_t value) { return value; }
void no_access(uint32_t, int, uint32_t) {}
void no_op() {}
void no_note(uint32_t, int) {}
void no_parity(uint32_t, uint32_t, uint32_t) {}
int no_card(uint32_t, uint32_t, uint32_t) { return 0; }
void no_watch(uint32_t, uint32_t) {}
void no_store_trace(uint32_t, uint32_t, uint32_t, uint32_t) {}
void no_write_check(uint32_t, uint32_t) {}
int read_allowed(uint32_t, int) { return 1; }

// Applies RAM and scratchpad stores; everything else is refused as "outside" (reason 5).
int store_to_ram(const PsxRenderPassStoreCtx* ctx, uint32_t addr, uint32_t value, int width) {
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

constexpr MemoryHooks kDefaults = {
    pass_read, no_access, no_op, no_note, no_note, no_op, no_parity, no_card, no_parity, no_parity,
    no_watch, no_store_trace, no_op, no_write_check, no_op, read_allowed, store_to_ram,
};

}  // namespace

MemoryHooksSettings g_memory_hooks = {kDefaults, 0, 0, 0};

void memory_set_hooks(const MemoryHooks* hooks) {
    g_memory_hooks.hooks = kDefaults;
    memory_set_mmio_read_traced(hooks && hooks->mmio_read_trace);
    if (hooks) memory_hooks_fill(hooks);
}

void memory_hooks_fill(const MemoryHooks* hooks) {
    if (!hooks) return;
    // Entry by entry, so a subsystem fills only its own points and the rest stay callable.
#define TAKE(f) \
    if (hooks->f) g_memory_hooks.hooks.f = hooks->f
    TAKE(lockstep_read);
    TAKE(lockstep_write);
    TAKE(lockstep_record_unreplayable);
    TAKE(shard_note_read);
    TAKE(shard_note_write);
    TAKE(shard_note_dma_write);
    TAKE(parity_note_write);
    TAKE(card_data_write_check);
    TAKE(mmio_read_trace);
    TAKE(mmio_write_trace);
    TAKE(ram_read_watch);
    TAKE(ram_store_trace);
    TAKE(loader_code_write);
    TAKE(loader_active_write_check);
    TAKE(loader_resync_after_restore);
    TAKE(render_pass_mmio_read_allowed);
    TAKE(render_pass_store_to);
#undef TAKE
}

int source_gpu_runtime_active(void) { return g_reference_gpu.g_reference_gpu_active; }
void reference_gpu_set_active(int on) {
    memory_poll_switch_set(&g_reference_gpu.g_reference_gpu_active, PSX_POLL_MODE_REFERENCE_GPU, on);
}
const int* reference_gpu_active_flag(void) { return &g_reference_gpu.g_reference_gpu_active; }

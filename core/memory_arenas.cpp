// The memory map's mod arenas and the render-pass journal (see memory_arenas.h). Allocation only
// moves forward; the journal keeps whole pages as they were before a pass first wrote them.
#include "core/memory_arenas.h"
#include "core/memory_arenas_internal.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/io_dispatch.h"
#include "core/dirty_ram.h"
#include "core/dma.h"
#include "core/dma_internal.h"
#include "core/psx_icache.h"
#include "core/memory_hooks.h"
#include "core/psx_cycles.h"
#include "core/memory.h"
#include "core/state_record.h"

// Hands out zeroed blocks from two fixed buffers that the guest addresses from 0x9F000000 and
// 0x80800000, saves and restores their used bytes as one snapshot, and carries out a render pass's
// stores. Such a store enters through render_pass_store, which has rp_mod_journal copy the touched
// pages before it changes an arena, and passes other addresses to a hook;
// render_pass_mod_arenas_rollback later puts the arena pages back. The two used sizes tie this
// together: allocation raises them, and the snapshot, the layout cookie and the hash cover just
// the bytes below them.
ModArenaState g_mod_arena;
ModArenaJournal g_mod_arena_journal;
ModArenaCounts g_mod_arena_counts;

namespace {

// One saved page: where it lives in its arena, its bit in the journal's bitmap, and its bytes. The
// pointer leads into an arena, not into the log, so it stays valid when realloc moves the log.
struct JournalRecord {
    uint8_t* page;
    uint32_t bit;
    uint8_t bytes[4096];
};

// The journal's page copies: a heap log that only grows, kept outside the records (a reset
// empties it by count; the block is reused).
JournalRecord* s_rp_mod_log = nullptr;
// Capacity in records, not bytes.
uint32_t s_rp_mod_cap = 0;

// Returns the block's guest address, or 0 on failure with *used unchanged. An align of 0 passes
// the power-of-two test and then counts as 1.
uint32_t arena_alloc(uint8_t* arena, uint32_t* used, uint32_t limit, uint32_t base, uint32_t len,
                     uint32_t align) {
    if (len == 0 || (align & (align - 1)) != 0 || align > 4096) return 0;
    if (align == 0) align = 1;
    // Rounds up in 64 bits so the sum can't wrap: with 5 bytes used and align 16, (5 + 15) & ~15
    // gives offset 16.
    uint64_t off = (uint64_t(*used) + align - 1) & ~uint64_t(align - 1);
    // Testing off first keeps limit - off from going below zero.
    if (off > limit || limit - off < len) return 0;
    std::memset(arena + off, 0, len);
    *used = uint32_t(off + len);
    return base + uint32_t(off);
}

inline uint32_t rd32le(const uint8_t* q) {
    return uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24;
}
inline void wr32le(uint8_t* q, uint32_t v) {
    for (int i = 0; i < 4; ++i) q[i] = uint8_t(v >> (8 * i));
}

// An address in the used part of the GPU DMA arena stays as it is; any other folds onto main RAM,
// so with 2 MiB active 0x00200010 becomes 0x10.
uint32_t resolve_key(uint32_t a) {
    if (psx_mod_gpu_dma_used_holds(a, 4)) return a;
    return a & g_ram_geometry.g_psx_ram_mask & 0x7FFFFFu;
}

// A snapshot fits only if both arenas are now allocated to exactly the sizes it was taken with, so
// the allocations must be repeated before it is read. With 32 and 8 bytes used, len must be 56.
bool header_matches(const uint8_t* in, uint32_t len) {
    uint32_t a = g_mod_arena.mod_memory_used, b = g_mod_arena.mod_gpu_dma_memory_used;
    if (!in || len <= 15 || (a == 0 && b == 0)) return false;
    if (uint64_t(len) != uint64_t(a) + b + 16) return false;
    return rd32le(in) == 1 && rd32le(in + 4) == 0x00800000u && rd32le(in + 8) == a &&
           rd32le(in + 12) == b;
}

// Both arenas empty, after the running pass's journal put its pages back.
void arenas_empty() {
    // Must come before the journal's reset: the rollback walks the record count that the reset
    // clears.
    render_pass_mod_arenas_rollback();
    psx_record_reset(g_mod_arena_journal);
    psx_record_reset_untouched(g_mod_arena);
    g_mod_arena_counts.g_render_pass_mod_pages = 0;
}

}  // namespace

uint32_t psx_mod_memory_alloc(uint32_t len, uint32_t align) {
    return arena_alloc(g_mod_arena.mod_memory, &g_mod_arena.mod_memory_used, PSX_MOD_MEMORY_SIZE, 0x9F000000u, len, align);
}

uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t len, uint32_t align) {
    return arena_alloc(g_mod_arena.mod_gpu_dma_memory, &g_mod_arena.mod_gpu_dma_memory_used, PSX_MOD_GPU_DMA_MEMORY_SIZE,
                       0x80800000u, len, align);
}

// Keeps 24 address bits, so 0x80800010 is looked up as 0x00800010. psx_gpu_packet_key keeps 29, so
// there bits 24 to 28 still count.
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t addr) { return resolve_key(addr & 0xFFFFFCu); }

int psx_mod_gpu_dma_memory_contains(uint32_t addr, uint32_t len) {
    return len != 0 && psx_mod_gpu_dma_used_holds(addr, len);
}

uint32_t psx_gpu_packet_key(uint32_t addr) { return resolve_key(addr & 0x1FFFFFFCu); }

// A zero flag leaves the arenas alone and reports success. Otherwise they are emptied, except
// during a render pass, when the call returns 0 and changes nothing.
int psx_mod_memory_begin_session(int flag) {
    if (!flag) return 1;
    if (g_cycles_scratch.g_psx_render_pass_active) return 0;
    arenas_empty();
    return 1;
}

void psx_mod_arena_reset(void) {
    arenas_empty();
    psx_record_reset(g_mod_arena_counts);
}

int psx_mod_memory_reset_session(void) { return psx_mod_memory_begin_session(1); }

uint32_t psx_mod_memory_snapshot_bytes(void) {
    if (g_mod_arena.mod_memory_used == 0 && g_mod_arena.mod_gpu_dma_memory_used == 0) return 0;
    return g_mod_arena.mod_memory_used + g_mod_arena.mod_gpu_dma_memory_used + 16;
}

// Multiplying only one size makes the cookie depend on which arena holds what: sizes 0x10 and 0x20
// give another value than 0x20 and 0x10. Zero is returned when both arenas are empty.
uint32_t psx_mod_memory_layout_cookie(void) {
    uint32_t a = g_mod_arena.mod_memory_used, b = g_mod_arena.mod_gpu_dma_memory_used;
    if ((a == 0 && b == 0) || a + b + 16 == 0) return 0;
    return b ^ (a * 0x01000193u) ^ 0x4D4F4402u;
}

// The caller provides psx_mod_memory_snapshot_bytes() bytes; no length is checked here. A null
// pointer or two empty arenas write nothing.
void psx_mod_memory_snapshot_write(uint8_t* out) {
    uint32_t a = g_mod_arena.mod_memory_used, b = g_mod_arena.mod_gpu_dma_memory_used;
    if (!out || (a == 0 && b == 0)) return;
    wr32le(out, 1);
    wr32le(out + 4, 0x00800000u);
    wr32le(out + 8, a);
    wr32le(out + 12, b);
    std::memcpy(out + 16, g_mod_arena.mod_memory, a);
    std::memcpy(out + 16 + a, g_mod_arena.mod_gpu_dma_memory, b);
}

int psx_mod_memory_snapshot_validate(const uint8_t* in, uint32_t len) { return header_matches(in, len); }

int psx_mod_memory_snapshot_read(const uint8_t* in, uint32_t len) {
    if (!header_matches(in, len)) return 0;
    uint32_t a = g_mod_arena.mod_memory_used, b = g_mod_arena.mod_gpu_dma_memory_used;
    // Both arenas are journalled before either is overwritten, so a failure returns with their
    // contents unchanged and a rollback can undo the whole load.
    if (g_cycles_scratch.g_psx_render_pass_active) {
        if (!rp_mod_journal(g_mod_arena.mod_memory, 0, 0, a)) return 0;
        if (!rp_mod_journal(g_mod_arena.mod_gpu_dma_memory, 256, 0, b)) return 0;
    }
    std::memcpy(g_mod_arena.mod_memory, in + 16, a);
    std::memcpy(g_mod_arena.mod_gpu_dma_memory, in + 16 + a, b);
    return 1;
}

// Returns 1 if the store was carried out and 0 if it was dropped.
int render_pass_store(uint32_t addr, uint32_t value, int width) {
    uint32_t w = uint32_t(width);
    if (addr < 0xC0000000u) {
        uint32_t p = addr & 0x1FFFFFFFu;
        uint8_t* arena = nullptr;
        uint32_t off = 0, base = 0;
        // Addresses below 0x00800000 skip the arenas even when only 2 MiB is active, so RAM
        // mirrors go to the hook.
        if (p >= g_ram_geometry.g_psx_ram_size && p >= 0x00800000u) {
            if (p < 0x01000000u && psx_mod_gpu_dma_used_holds(p, w)) {
                arena = g_mod_arena.mod_gpu_dma_memory;
                off = p - 0x00800000u;
                base = 256;
            } else if (p >= 0x1F000000u && p - 0x1F000000u < g_mod_arena.mod_memory_used &&
                       w <= g_mod_arena.mod_memory_used - (p - 0x1F000000u)) {
                arena = g_mod_arena.mod_memory;
                off = p - 0x1F000000u;
            }
        }
        if (arena) {
            // If the page can't be saved the store is dropped, since a rollback couldn't undo it.
            // No drop counter records this.
            if (!rp_mod_journal(arena, base, off, w)) return 0;
            for (uint32_t i = 0; i < w; ++i) arena[off + i] = uint8_t(value >> (8 * i));
            return 1;
        }
    }
    PsxRenderPassStoreCtx ctx = {memory_get_ram_ptr(), g_ram_geometry.g_psx_ram_size, memory_get_scratchpad_ptr(),
                                 1024, 0, render_pass_mmio_write};
    uint32_t sr = memory_get_sr();
    // Cache isolation applies to the guest CPU's own stores, so DMA and host stores are exempt.
    if ((sr & 0x10000u) && !g_dma_scratch.g_dma_exec_depth && !g_memory_scratch.g_host_store_depth) {
        ctx.isolated = 1;
        if (g_memory_modes.g_ls_mode == 1) g_memory_hooks.hooks.lockstep_record_unreplayable();
        psx_icache_isc_store(g_memory.cache_ctrl, addr, value);
        if ((g_memory.cache_ctrl & 0x81u) == 0x80u) {
            uint8_t* sp = memory_get_scratchpad_ptr();
            // The mask is applied per byte, so a word at offset 0x3FE wraps to offsets 0 and 1.
            for (uint32_t i = 0; i < w; ++i) sp[(addr + i) & 0x3FFu] = uint8_t(value >> (8 * i));
        }
    }
    int reason = g_memory_hooks.hooks.render_pass_store_to(&ctx, addr, value, width);
    // Results 0 to 5 name a drop reason and index its counter; any other result counts as a
    // completed store.
    if (reason >= 0 && reason < 6) {
        ++g_mod_arena_counts.g_render_pass_dropped_writes[reason];
        return 0;
    }
    // A pass's RAM store bypasses the store path; the checkpoint's restore tells the notice again.
    const uint32_t p = addr & 0x1FFFFFFFu;
    if (addr < 0xC0000000u && !ctx.isolated && !(p & 0x1F800000u)) dirty_ram_note_ram_written(p & (ctx.ram_size - 1u), w);
    return 1;
}

// Saves each 4 KiB page the range touches: offset 0xFFE with len 4 covers pages 0 and 1. Bitmap
// numbers below 256 belong to the mod memory, and the GPU DMA arena starts at 256, so its page 3
// is bit 259.
int rp_mod_journal(uint8_t* arena, uint32_t base, uint32_t offset, uint32_t len) {
    if (len == 0 && (offset & 0xFFFu) == 0) return 1;
    uint32_t first = offset >> 12;
    uint32_t last = (offset + (len ? len : 1) - 1) >> 12;
    for (uint32_t n = first; n <= last; ++n) {
        uint32_t bitn = base + n;
        if (bitn >= 2304) return 0;
        // A page already saved is skipped; copying it again would store the pass's own changes as
        // the old contents.
        if (g_mod_arena_journal.s_rp_mod_bits[bitn >> 3] & (1u << (bitn & 7))) continue;
        if (g_mod_arena_journal.s_rp_mod_n == s_rp_mod_cap) {
            uint32_t cap = s_rp_mod_cap ? s_rp_mod_cap * 2 : 64;
            void* grown = std::realloc(s_rp_mod_log, size_t(cap) * sizeof(JournalRecord));
            // A failed realloc leaves the old log intact, and this page's bit is still clear, so
            // the records stay consistent.
            if (!grown) return 0;
            s_rp_mod_log = static_cast<JournalRecord*>(grown);
            s_rp_mod_cap = cap;
        }
        g_mod_arena_journal.s_rp_mod_bits[bitn >> 3] |= uint8_t(1u << (bitn & 7));
        JournalRecord& r = s_rp_mod_log[g_mod_arena_journal.s_rp_mod_n++];
        r.page = arena + (size_t(n) << 12);
        r.bit = bitn;
        std::memcpy(r.bytes, r.page, 4096);
        ++g_mod_arena_counts.g_render_pass_mod_pages;
    }
    return 1;
}

// Clears each page's bit as it is restored, so the next pass saves that page afresh. The arenas'
// used sizes are not rolled back.
void render_pass_mod_arenas_rollback(void) {
    while (g_mod_arena_journal.s_rp_mod_n > 0) {
        JournalRecord& r = s_rp_mod_log[--g_mod_arena_journal.s_rp_mod_n];
        std::memcpy(r.page, r.bytes, 4096);
        g_mod_arena_journal.s_rp_mod_bits[r.bit >> 3] &= uint8_t(~(1u << (r.bit & 7)));
    }
}

// FNV-style hash, xor then multiply for each byte, over the used part of the mod memory and then
// of the GPU DMA arena.
uint64_t render_pass_mod_arenas_hash(void) {
    uint64_t h = 0x14650FB0739D0383ull;
    const uint64_t prime = 0x100000001B3ull;
    for (uint32_t i = 0; i < g_mod_arena.mod_memory_used; ++i) h = (h ^ g_mod_arena.mod_memory[i]) * prime;
    uint32_t b = g_mod_arena.mod_gpu_dma_memory_used <= PSX_MOD_GPU_DMA_MEMORY_SIZE ? g_mod_arena.mod_gpu_dma_memory_used : 0;
    for (uint32_t i = 0; i < b; ++i) h = (h ^ g_mod_arena.mod_gpu_dma_memory[i]) * prime;
    return h;
}

// The readers of memory_arenas.h.
const uint64_t* psx_mod_arena_dropped_writes(void) { return g_mod_arena_counts.g_render_pass_dropped_writes; }
void psx_mod_arena_clear_dropped_writes(void) {
    for (int i = 0; i < 6; i++) g_mod_arena_counts.g_render_pass_dropped_writes[i] = 0;
}
uint8_t* psx_mod_gpu_dma_memory(void) { return g_mod_arena.mod_gpu_dma_memory; }
uint32_t psx_mod_memory_used(void) { return g_mod_arena.mod_memory_used; }
uint32_t psx_mod_gpu_dma_memory_used(void) { return g_mod_arena.mod_gpu_dma_memory_used; }

// VRAM row dirty mask (512 bits). Tracking is off unless switched on; while off everything counts
// as dirty, so a full VRAM copy is always correct. The OpenGL render thread replays VRAM writes
// through the software rasteriser while the emulation thread uploads, so both mark at once: every
// word and the all-dirty flag change only through relaxed atomics. The reader has the renderer
// to itself before it looks (see the header), which orders the marks before its read.
#include "gpu/gpu_vram_dirty.h"

#include <stdlib.h>

#include <atomic>

#include "core/state_record.h"
#include "gpu/gpu_vram_dirty_internal.h"

GpuVramDirtyState g_gpu_vram_dirty;

static_assert(std::atomic_ref<uint64_t>::is_always_lock_free && std::atomic_ref<int>::is_always_lock_free);

static void fill_mask(uint64_t v) {
    for (uint64_t& m : g_gpu_vram_dirty.mask) std::atomic_ref<uint64_t>(m).store(v, std::memory_order_relaxed);
}
static void set_all(int v) { std::atomic_ref<int>(g_gpu_vram_dirty.all).store(v, std::memory_order_relaxed); }

// Power-on: no marker runs yet, so the record is assigned plainly.
void gpu_vram_dirty_reset(void) {
    psx_record_reset(g_gpu_vram_dirty);
    g_gpu_vram_dirty.all = 1;
    const char* v = getenv("PSX_NET_VRAM_DIRTY_VERIFY");
    g_gpu_vram_dirty.verify = (v && v[0] && v[0] != '0') ? 1 : 0;
}

void gpu_vram_dirty_set_tracking(int on) {
    if (on) {
        g_gpu_vram_dirty.g_psx_vram_dirty_tracking = 1;
        set_all(1);
        fill_mask(~0ull);
    } else {
        set_all(0);
        g_gpu_vram_dirty.g_psx_vram_dirty_tracking = 0;
        fill_mask(0);
    }
}

int gpu_vram_dirty_tracking(void) { return g_gpu_vram_dirty.g_psx_vram_dirty_tracking ? 1 : 0; }

void gpu_vram_dirty_mark_row_impl(int row) {
    row &= 511;
    const uint64_t bit = 1ull << (row & 63);
    std::atomic_ref<uint64_t> w(g_gpu_vram_dirty.mask[row >> 6]);
    // Pixel loops mark the same row again and again: only the first mark pays for the locked OR.
    if (!(w.load(std::memory_order_relaxed) & bit)) w.fetch_or(bit, std::memory_order_relaxed);
}

void gpu_vram_dirty_mark_all(void) {
    if (!g_gpu_vram_dirty.g_psx_vram_dirty_tracking) return;
    set_all(1);
    fill_mask(~0ull);
}

void gpu_vram_dirty_mark_rows(int y, int count) {
    if (!g_gpu_vram_dirty.g_psx_vram_dirty_tracking || count <= 0) return;
    if (count >= 512) {
        gpu_vram_dirty_mark_all();
        return;
    }
    for (int i = 0; i < count; i++) gpu_vram_dirty_mark_row_impl((y + i) & 511);
}

void gpu_vram_dirty_mark_rect(int, int y, int w, int h) {
    if (!g_gpu_vram_dirty.g_psx_vram_dirty_tracking || w <= 0 || h <= 0) return;
    gpu_vram_dirty_mark_rows(y, h);
}

void gpu_vram_dirty_clear(void) {
    if (!g_gpu_vram_dirty.g_psx_vram_dirty_tracking) return;
    set_all(0);
    fill_mask(0);
}

static bool all_dirty() {
    return !g_gpu_vram_dirty.g_psx_vram_dirty_tracking ||
           std::atomic_ref<int>(g_gpu_vram_dirty.all).load(std::memory_order_relaxed);
}
static uint64_t word(int i) {
    return std::atomic_ref<uint64_t>(g_gpu_vram_dirty.mask[i]).load(std::memory_order_relaxed);
}

int gpu_vram_dirty_any(void) {
    if (all_dirty()) return 1;
    for (int i = 0; i < 8; i++)
        if (word(i)) return 1;
    return 0;
}

int gpu_vram_dirty_row_count(void) {
    if (all_dirty()) return 512;
    int n = 0;
    for (int i = 0; i < 8; i++) n += __builtin_popcountll(word(i));
    return n;
}

const uint64_t* gpu_vram_dirty_mask(void) { return g_gpu_vram_dirty.mask; }

int gpu_vram_dirty_verify_enabled(void) { return g_gpu_vram_dirty.verify; }

// VRAM row dirty mask (512 bits). Tracking is off unless switched on; while off everything counts
// as dirty, so a full VRAM copy is always correct. The OpenGL render thread replays VRAM writes
// through the software rasteriser while the emulation thread uploads, so both mark at once: every
// word and the all-dirty flag change only through relaxed atomics. The reader has the renderer
// to itself before it looks (see the header), which orders the marks before its read.
#include "gpu/gpu_vram_dirty.h"

#include <stdlib.h>

#include <atomic>

int g_psx_vram_dirty_tracking = 0;
// gpu_vram_dirty_reset assigns a fresh record and switches tracking off (power-on: no marker runs).
struct VramDirtyState {
    uint64_t mask[8] = {};
    int all = 1;
};
static VramDirtyState s;
static int s_verify = -1;  // cached environment switch, not machine state

static_assert(std::atomic_ref<uint64_t>::is_always_lock_free && std::atomic_ref<int>::is_always_lock_free);

static void fill_mask(uint64_t v) {
    for (uint64_t& m : s.mask) std::atomic_ref<uint64_t>(m).store(v, std::memory_order_relaxed);
}
static void set_all(int v) { std::atomic_ref<int>(s.all).store(v, std::memory_order_relaxed); }

void gpu_vram_dirty_reset(void) {
    g_psx_vram_dirty_tracking = 0;
    s = VramDirtyState{};
}

void gpu_vram_dirty_set_tracking(int on) {
    if (on) {
        g_psx_vram_dirty_tracking = 1;
        set_all(1);
        fill_mask(~0ull);
    } else {
        set_all(0);
        g_psx_vram_dirty_tracking = 0;
        fill_mask(0);
    }
}

int gpu_vram_dirty_tracking(void) { return g_psx_vram_dirty_tracking ? 1 : 0; }

void gpu_vram_dirty_mark_row_impl(int row) {
    row &= 511;
    const uint64_t bit = 1ull << (row & 63);
    std::atomic_ref<uint64_t> w(s.mask[row >> 6]);
    // Pixel loops mark the same row again and again: only the first mark pays for the locked OR.
    if (!(w.load(std::memory_order_relaxed) & bit)) w.fetch_or(bit, std::memory_order_relaxed);
}

void gpu_vram_dirty_mark_all(void) {
    if (!g_psx_vram_dirty_tracking) return;
    set_all(1);
    fill_mask(~0ull);
}

void gpu_vram_dirty_mark_rows(int y, int count) {
    if (!g_psx_vram_dirty_tracking || count <= 0) return;
    if (count >= 512) {
        gpu_vram_dirty_mark_all();
        return;
    }
    for (int i = 0; i < count; i++) gpu_vram_dirty_mark_row_impl((y + i) & 511);
}

void gpu_vram_dirty_mark_rect(int, int y, int w, int h) {
    if (!g_psx_vram_dirty_tracking || w <= 0 || h <= 0) return;
    gpu_vram_dirty_mark_rows(y, h);
}

void gpu_vram_dirty_clear(void) {
    if (!g_psx_vram_dirty_tracking) return;
    set_all(0);
    fill_mask(0);
}

static bool all_dirty() {
    return !g_psx_vram_dirty_tracking || std::atomic_ref<int>(s.all).load(std::memory_order_relaxed);
}
static uint64_t word(int i) { return std::atomic_ref<uint64_t>(s.mask[i]).load(std::memory_order_relaxed); }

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

const uint64_t* gpu_vram_dirty_mask(void) { return s.mask; }

int gpu_vram_dirty_verify_enabled(void) {
    if (s_verify < 0) {
        const char* v = getenv("PSX_NET_VRAM_DIRTY_VERIFY");
        s_verify = (v && v[0] && v[0] != '0') ? 1 : 0;
    }
    return s_verify;
}

// VRAM row dirty mask (512 bits). Tracking is off unless switched on; while off everything counts
// as dirty, so a full VRAM copy is always correct.
#include "gpu/gpu_vram_dirty.h"

#include <stdlib.h>
#include <string.h>

int g_psx_vram_dirty_tracking = 0;
// gpu_vram_dirty_reset assigns a fresh record and switches tracking off.
struct VramDirtyState {
    uint64_t mask[8] = {};
    int all = 1;
};
static VramDirtyState s;
static int s_verify = -1;  // cached environment switch, not machine state

void gpu_vram_dirty_reset(void) {
    g_psx_vram_dirty_tracking = 0;
    s = VramDirtyState{};
}

void gpu_vram_dirty_set_tracking(int on) {
    if (on) {
        g_psx_vram_dirty_tracking = 1;
        s.all = 1;
        memset(s.mask, 0xFF, sizeof s.mask);
    } else {
        s.all = 0;
        g_psx_vram_dirty_tracking = 0;
        memset(s.mask, 0, sizeof s.mask);
    }
}

int gpu_vram_dirty_tracking(void) { return g_psx_vram_dirty_tracking ? 1 : 0; }

void gpu_vram_dirty_mark_row_impl(int row) {
    row &= 511;
    s.mask[row >> 6] |= 1ull << (row & 63);
}

void gpu_vram_dirty_mark_all(void) {
    if (!g_psx_vram_dirty_tracking) return;
    s.all = 1;
    memset(s.mask, 0xFF, sizeof s.mask);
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
    s.all = 0;
    memset(s.mask, 0, sizeof s.mask);
}

int gpu_vram_dirty_any(void) {
    if (!g_psx_vram_dirty_tracking || s.all) return 1;
    for (uint64_t m : s.mask)
        if (m) return 1;
    return 0;
}

int gpu_vram_dirty_row_count(void) {
    if (!g_psx_vram_dirty_tracking || s.all) return 512;
    int n = 0;
    for (uint64_t m : s.mask) n += __builtin_popcountll(m);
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

// Faithful texture cache (256 lines of four halfwords) and CLUT cache of the source-faithful
// drawing path, their invalidation rules and their fixed 4,624-byte snapshot. The GPU core and
// the reference timing model control them through gr_source_texture_control.
#include "gpu/gpu_sw_internal.h"
#include "gpu/gpu_sw_renderer.h"

namespace {
// Serves texels and palettes from one shared record, tc, reading VRAM only on a miss. For paletted
// textures source_texture_palette must run before sw_source_texel, which picks a line from u and
// v, refills it if its tag differs and looks the index up in the loaded palette. Nothing here
// watches VRAM writes: cached data stays until sw_source_texture_control drops it or another load
// replaces it. The snapshot functions save and restore the same record, stale contents included.
struct TexLine {
    // VRAM halfword index of data[0], a multiple of 4 when sw_source_texel sets it.
    uint32_t tag;
    uint16_t data[4];
    uint32_t valid;
};
// Guest state: the console's own caches, whose lines (stale ones included) decide the texels a
// faithful draw reads. Only the reference service model draws through them; it is not in this
// build, so they keep power-on's values and the GPU section's tail has no part for them yet.
// Control kind 0 (power-on) assigns a fresh record.
struct TexCacheState {
    TexLine t172_texture_lines[256] = {};
    uint16_t t172_palette[256] = {};
    uint32_t t172_palette_key = 0, t172_palette_size = 0, t172_palette_valid = 0, t172_control_page = 0;
};
TexCacheState tc;

// Clears only the valid flags; tags and data stay and still go into a snapshot.
void invalidate_lines() {
    for (TexLine& l : tc.t172_texture_lines) l.valid = 0;
}

// Bytes go low first whatever the host's order, so the snapshot layout is fixed.
inline void put32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i)); }
inline void put16(uint8_t* p, uint16_t v) { p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); }
inline uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
inline uint16_t get16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
}  // namespace

void sw_source_texture_control(int kind, uint32_t texpage) {
    // Keeps the page base (bits 0-4) and depth (bits 7-8); a change in bits 5 or 6 alone drops no
    // lines.
    const uint32_t P = texpage & 0x19F;
    switch (kind) {
    case 0:
        psx_record_reset(tc);
        return;
    case 1:
        invalidate_lines();
        tc.t172_palette_valid = 0;
        return;
    case 2:
        invalidate_lines();
        return;
    case 3:
        if (P != tc.t172_control_page) {
            invalidate_lines();
            tc.t172_control_page = P;
        }
        return;
    case 4:
        invalidate_lines();
        tc.t172_palette_valid = 0;
        tc.t172_control_page = P;
        return;
    case 5: {
        if (P == tc.t172_control_page) return;
        const uint32_t old_depth = (tc.t172_control_page >> 7) & 3, new_depth = (P >> 7) & 3;
        // Both depths index lines by the same halfword column and row, so 0x085 to 0x105 keeps
        // them. Depth 0 spreads lines differently and has to flush.
        if ((P & 0x1F) == (tc.t172_control_page & 0x1F) && old_depth && new_depth) {
            tc.t172_control_page = P;  // 8-bit and 15-bit lines hold the same halfwords
            return;
        }
        invalidate_lines();
        tc.t172_control_page = P;
        return;
    }
    default:
        invalidate_lines();
        return;
    }
}

uint16_t sw_source_texel(int u, int v, uint32_t window, int page_x, int page_y, int depth, uint32_t* loads) {
    const int mx = window & 31, my = (window >> 5) & 31, ox = (window >> 10) & 31, oy = (window >> 15) & 31;
    // The window works in steps of 8 texels: with mask 31 and offset 2, u = 100 keeps its low 3
    // bits (4) and becomes 20.
    u = ((u & ~(mx * 8)) | ((ox & mx) * 8)) & 255;
    v = ((v & ~(my * 8)) | ((oy & my) * 8)) & 255;
    int index, c;
    if (depth == 0) {
        index = ((u >> 4) & 3) | ((v & 63) << 2);
        c = page_x * 64 + (u >> 2);
    } else if (depth == 1) {
        index = ((u >> 3) & 7) | ((v & 31) << 3);
        c = page_x * 64 + (u >> 1);
    } else {
        index = ((u >> 2) & 7) | ((v & 31) << 3);
        c = page_x * 64 + u;
    }
    // Columns wrap within the VRAM row: page 15 at depth 2 with u = 255 gives column 1215, which
    // wraps to 191, in the line starting at 188.
    const uint32_t tag = (uint32_t)(((page_y * 256 + v) & 511) * 1024 + (c & 0x3FC));
    TexLine& l = tc.t172_texture_lines[index];
    if (!l.valid || l.tag != tag) {
        for (int i = 0; i < 4; i++) l.data[i] = g_sw.g_vram[tag + i];
        l.tag = tag;
        l.valid = 1;
        if (loads) *loads += 4;
    }
    const uint16_t hw = l.data[c & 3];
    if (depth >= 2) return hw;
    // The leftmost texel sits in the lowest bits: for 0x4321 at depth 0, u & 3 = 2 gives 3.
    const int ix = depth == 0 ? (hw >> ((u & 3) * 4)) & 15 : (hw >> ((u & 1) * 8)) & 255;
    return tc.t172_palette[ix];
}

void source_texture_palette(uint32_t clut, int depth, uint32_t* loads) {
    if (depth >= 2) return;
    const uint32_t n = depth == 0 ? 16 : 256, key = clut & 0x7FFF;
    // The size is part of the match, since a 16-entry load leaves entries 16 to 255 from an
    // earlier palette.
    if (tc.t172_palette_valid && tc.t172_palette_key == key && tc.t172_palette_size == n) return;
    // The column wraps within the row: key 0x7FFF starts at row 511, column 1008, and a 256-entry
    // palette goes on at column 0 after 16 entries.
    for (uint32_t i = 0; i < n; i++) tc.t172_palette[i] = g_sw.g_vram[(key >> 6) * 1024 + (((key & 63) * 16 + i) & 1023)];
    if (loads) *loads += n;
    tc.t172_palette_key = key;
    tc.t172_palette_size = n;
    tc.t172_palette_valid = 1;
}

PsxStateRecord sw_source_texture_state_record(void) {
    return PSX_STATE_RECORD("gpu.sw.texture_cache", tc, PSX_STATE_GUEST);
}

// 256 lines of 16 bytes, 256 palette entries of 2 and four 32-bit words: 4096 + 512 + 16.
uint32_t sw_source_texture_snapshot_bytes(void) { return 4624; }

int sw_source_texture_snapshot_write(uint8_t* dst) {
    for (int i = 0; i < 256; i++) {
        uint8_t* p = dst + i * 16;
        put32(p, tc.t172_texture_lines[i].tag);
        for (int k = 0; k < 4; k++) put16(p + 4 + 2 * k, tc.t172_texture_lines[i].data[k]);
        put32(p + 12, tc.t172_texture_lines[i].valid);
    }
    for (int i = 0; i < 256; i++) put16(dst + 4096 + 2 * i, tc.t172_palette[i]);
    put32(dst + 4608, tc.t172_palette_key);
    put32(dst + 4612, tc.t172_palette_size);
    put32(dst + 4616, tc.t172_palette_valid);
    put32(dst + 4620, tc.t172_control_page);
    return 1;
}

// Checks every field before changing tc, so a rejected snapshot leaves the caches as they were.
// With apply 0 it only validates.
int sw_source_texture_snapshot_read(const uint8_t* src, size_t size, int apply) {
    if (!src || size != 4624) return 0;
    for (int i = 0; i < 256; i++)
        if (get32(src + i * 16) > 0x7FFFF || get32(src + i * 16 + 12) > 1) return 0;
    const uint32_t key = get32(src + 4608), psize = get32(src + 4612), pvalid = get32(src + 4616),
                   page = get32(src + 4620);
    if (key > 0xFFFF || (psize != 0 && psize != 16 && psize != 256) || pvalid > 1 || (page & ~0x19Fu)) return 0;
    if (!apply) return 1;
    for (int i = 0; i < 256; i++) {
        const uint8_t* p = src + i * 16;
        tc.t172_texture_lines[i].tag = get32(p);
        for (int k = 0; k < 4; k++) tc.t172_texture_lines[i].data[k] = get16(p + 4 + 2 * k);
        tc.t172_texture_lines[i].valid = get32(p + 12);
    }
    for (int i = 0; i < 256; i++) tc.t172_palette[i] = get16(src + 4096 + 2 * i);
    tc.t172_palette_key = key;
    tc.t172_palette_size = psize;
    tc.t172_palette_valid = pvalid;
    tc.t172_control_page = page;
    return 1;
}

// Least form of the dirty code pages (see leastform_interp_pages.h).
#include "exec/leastform_interp_pages.h"

#include <cstring>

#include "core/memory.h"

// Tracks dirty code pages of guest RAM with one bit per 4 KB page, so 64 words span 8 MB. Marking
// or clearing pages also steps g_dirty_ram_code_gen.
uint32_t dirty_ram_bitmap[64];
uint32_t g_dirty_ram_code_gen = 1;
uint32_t g_text_image_lo = 0x10000;
uint32_t g_overlay_region_floor = 0x98000;
uint32_t g_psx_ram_size = 0x200000;

static uint32_t pages_offset(uint32_t addr) {
    // Drops the segment bits, so 0x80012345 and 0xA0012345 both give 0x12345; offsets below 8 MB
    // are then folded by the RAM mask.
    uint32_t b = addr & 0x1FFFFFFFu;
    if ((b & 0x1F800000u) == 0) b &= g_psx_ram_mask;
    return b;
}

int dirty_ram_is_dirty(uint32_t addr) {
    uint32_t b = pages_offset(addr);
    if (b >= g_psx_ram_size) return 0;
    // These ranges count as dirty whatever the bitmap says, even straight after a reset.
    if (b >= g_overlay_region_floor || (b > 0xFFFFu && b < g_text_image_lo)) return 1;
    return (dirty_ram_bitmap[b >> 17] >> ((b >> 12) & 31)) & 1;
}

void dirty_ram_mark_executable_range(uint32_t addr, uint32_t len) {
    uint32_t b = pages_offset(addr);
    if (len == 0 || b >= g_psx_ram_size) return;
    uint32_t end = b + len > g_psx_ram_size ? g_psx_ram_size : b + len;
    // Using end - 1 keeps an exact page end out of the next page: 0x10FFC with length 4 marks page
    // 0x10, with length 8 also 0x11.
    for (uint32_t p = b >> 12; p <= (end - 1) >> 12; ++p) dirty_ram_bitmap[p >> 5] |= 1u << (p & 31);
    ++g_dirty_ram_code_gen;
}

void dirty_ram_reset_for_boot(void) {
    std::memset(dirty_ram_bitmap, 0, sizeof dirty_ram_bitmap);
    ++g_dirty_ram_code_gen;
}

int psx_kernel_patch_range_ends_at(uint32_t) { return 0; }
int psx_kernel_bless_dispatchable(uint32_t) { return 0; }

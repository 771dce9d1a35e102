/* Least form of the dirty code pages and kernel bless: the dirty-page bitmap, its code
 * generation and the text bounds, without the text image or store-side tracking. The dirty-pages
 * work replaces it in place. */
#ifndef PSX_EXEC_LEASTFORM_INTERP_PAGES_H
#define PSX_EXEC_LEASTFORM_INTERP_PAGES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t dirty_ram_bitmap[64];
extern uint32_t g_dirty_ram_code_gen;
extern uint32_t g_text_image_lo;
extern uint32_t g_overlay_region_floor;
extern uint32_t g_psx_ram_size;

int dirty_ram_is_dirty(uint32_t addr);
void dirty_ram_mark_executable_range(uint32_t addr, uint32_t len);
void dirty_ram_reset_for_boot(void);
int psx_kernel_patch_range_ends_at(uint32_t addr);
int psx_kernel_bless_dispatchable(uint32_t addr);

#ifdef __cplusplus
}
#endif

#endif

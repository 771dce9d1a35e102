// Least form of the interpreter's executable-page and per-word dispatch bitmaps (see the header).
#include "core/leastform_mem_dirty_ram_interp.h"

uint32_t g_dirty_ram_exec_page_bitmap[64];
uint32_t g_dirty_ram_exec_pc_bitmap[65536];
uint32_t g_dirty_ram_dispatch_pc_bitmap[65536];
uint32_t g_dirty_ram_dispatch_seg_bitmap[3][65536];

// Kernel bless: whether the compiled form of a BIOS kernel routine may replace the guest's RAM
// copy, decided by comparing the routine's body with the ROM (patch ranges excepted) once and
// caching the verdict until a store or bulk change touches the kernel window.
// Asked by the dispatcher and BIOS modules; invalidated by the memory map's store path.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/bios_image.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_KBLESS_MAX_ENTRIES 16384u

int psx_kernel_bless_dispatchable(uint32_t key);
int psx_kernel_patch_cmp(const PsxKernelPatchRange* ranges, uint32_t count, const uint8_t* ram,
                         const uint8_t* rom, uint32_t ram_lo, uint32_t rom_off, uint32_t lo,
                         uint32_t hi, uint64_t* skips);
int psx_kernel_patch_ends_at(const PsxKernelPatchRange* ranges, uint32_t count, uint32_t addr);
int psx_kernel_patch_range_ends_at(uint32_t addr);
void psx_kernel_bless_note_range(uint32_t addr, uint32_t len);
void psx_kernel_bless_stats(uint64_t out[8]);
void psx_kernel_bless_paranoid_stats(uint64_t out[5]);
int psx_kernel_bless_table_fits(uint32_t* rows, uint32_t* capacity);
int psx_kernel_bless_state(void);
const char* psx_kernel_bless_off_reason(void);
void psx_kernel_bless_resync_after_restore(void);
void psx_kernel_bless_reset_for_boot(void);
const struct PsxStateRecord* psx_kernel_bless_state_records(size_t* count);

// Store-side invalidation for a RAM store at physical p <= 0xFFFF (the memory map calls it).
void psx_kernel_bless_note_store(uint32_t p);
// Clears every verdict when the window overlaps RAM bytes 0..15 (the low boot scratch).
void psx_kernel_bless_note_low_scratch_clear(void);

#ifdef __cplusplus
}
#endif

// Least form of the BIOS backend registry's active-backend copies (image record and kernel
// tables), read by the memory map and kernel bless; also the page-CRC source check.
// The BIOS backend registry replaces this file when it lands.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxBiosImage {
    uint32_t kbless_ram_lo;
    uint32_t kbless_ram_hi;
    uint32_t kbless_rom_off;
    uint32_t shell_entry_phys;
    uint32_t deliver_event_ret;
    uint32_t size;
    uint32_t crc32;
    uint32_t image_wordsum;
    const char* sha256;
    const char* image_id;
    int32_t bundled;
} PsxBiosImage;

// One kernel routine: physical entry key and body range [lo, hi). Rows sorted by key.
typedef struct PsxKernelBody {
    uint32_t key;
    uint32_t lo;
    uint32_t hi;
} PsxKernelBody;

// A range [start, end) inside kernel bodies that the BIOS patches at run time.
typedef struct PsxKernelPatchRange {
    uint32_t start;
    uint32_t end;
} PsxKernelPatchRange;

extern PsxBiosImage psx_bios_image;
extern const PsxKernelBody* psx_bios_kernel_bodies;
extern uint32_t psx_bios_kernel_body_count;
extern const PsxKernelPatchRange* psx_bios_kernel_patch_ranges;
extern uint32_t psx_bios_kernel_patch_range_count;

// Marks pages of [base, base + data_len) whose bytes differ from the page CRC-32s the code was
// built from; answers the number of pages newly marked.
uint32_t psx_text_source_mismatch(const uint8_t* data, uint32_t base, uint32_t data_len,
                                  const uint32_t* expected_crcs, uint32_t crc_count,
                                  uint32_t expected_base, uint32_t expected_len,
                                  uint32_t* page_bits, uint32_t page_word_count,
                                  uint32_t* out_first_page);

#ifdef __cplusplus
}
#endif

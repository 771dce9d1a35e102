// The active BIOS image record and its kernel tables: copies the BIOS backend registry writes when
// it selects a backend, read by the memory map and the kernel bless. Empty until one is selected.
#pragma once
#include <stddef.h>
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

/* Size of every PlayStation BIOS ROM image: 512 KiB. */
#define PSX_BIOS_IMAGE_BYTES 524288u

/* 1 when `path` names a regular file of exactly PSX_BIOS_IMAGE_BYTES; otherwise 0 with the reason,
 * worded for the player, in msg. Only the file's type and size are looked at. */
int psx_bios_file_check(const char* path, char* msg, size_t cap);

// The selection as the registry copied it: the image record and its kernel tables (the tables
// stay the backend's own, which lives as long as the process).
typedef struct BiosImageState {
    PsxBiosImage psx_bios_image;
    const PsxKernelBody* psx_bios_kernel_bodies;
    uint32_t psx_bios_kernel_body_count;
    const PsxKernelPatchRange* psx_bios_kernel_patch_ranges;
    uint32_t psx_bios_kernel_patch_range_count;
} BiosImageState;
// The selected image, and its installation by the BIOS backend (the tables stay the caller's).
const PsxBiosImage* bios_image_selected(void);
// No image selected, as in a fresh process (the tests' fakes; the memory map resets its own copy).
void bios_image_reset(void);
void bios_image_install(const PsxBiosImage* image, const PsxKernelBody* bodies, uint32_t body_count,
                        const PsxKernelPatchRange* ranges, uint32_t range_count);

#ifdef __cplusplus
}
#endif

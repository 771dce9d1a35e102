// The active BIOS image record and kernel tables (see the header); all empty at start.
// The BIOS backend registry (exec) copies its selection here; tests set the records directly.
#include "core/bios_image.h"

PsxBiosImage psx_bios_image = {};
const PsxKernelBody* psx_bios_kernel_bodies = nullptr;
uint32_t psx_bios_kernel_body_count = 0;
const PsxKernelPatchRange* psx_bios_kernel_patch_ranges = nullptr;
uint32_t psx_bios_kernel_patch_range_count = 0;

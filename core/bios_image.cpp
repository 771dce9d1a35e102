// The active BIOS image record and kernel tables (see the header); all empty at start.
// The BIOS backend registry (exec) copies its selection here; tests set the records directly.
#include "core/bios_image.h"
#include "core/bios_image_internal.h"
#include "core/state_record.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

BiosImageState g_bios_image;

int psx_bios_file_check(const char* path, char* msg, size_t cap) {
    namespace fs = std::filesystem;
    auto say = [&](const char* fmt, unsigned long long n) {
        if (msg && cap) std::snprintf(msg, cap, fmt, path ? path : "", n);
        return 0;
    };
    if (!path || !path[0]) return say("No BIOS file was named%.0s", 0);
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec || !fs::exists(st)) return say("The BIOS file %s does not exist", 0);
    // A FIFO or device would block or never end; a folder has no image in it.
    if (!fs::is_regular_file(st)) return say("The BIOS file %s is not a regular file", 0);
    const uintmax_t size = fs::file_size(path, ec);
    if (ec) return say("The BIOS file %s cannot be read", 0);
    if (size != PSX_BIOS_IMAGE_BYTES)
        return say("The BIOS file %s is %llu bytes; a PlayStation BIOS image is exactly 524288 bytes (512 KiB)",
                   static_cast<unsigned long long>(size));
    if (msg && cap) msg[0] = 0;
    return 1;
}

void bios_image_install(const PsxBiosImage* image, const PsxKernelBody* bodies, uint32_t body_count,
                        const PsxKernelPatchRange* ranges, uint32_t range_count) {
    g_bios_image.psx_bios_image = *image;
    g_bios_image.psx_bios_kernel_bodies = bodies;
    g_bios_image.psx_bios_kernel_body_count = body_count;
    g_bios_image.psx_bios_kernel_patch_ranges = ranges;
    g_bios_image.psx_bios_kernel_patch_range_count = range_count;
}

// The selection as bios_image.h lets other folders read it.
const PsxBiosImage* bios_image_selected(void) { return &g_bios_image.psx_bios_image; }
void bios_image_reset(void) { psx_record_reset(g_bios_image); }

// Least form of the BIOS backend registry: registration, the built-in and selectable queries and
// activation; BIOS modules are never supported here, so acquire always refuses.
#include "host/leastform_discsel_bios_registry.h"

#include <cstdio>

// Keeps up to eight BIOS backends in the order they were registered, answers queries by walking
// that list, and on activation publishes one backend's image and kernel tables through the
// psx_bios_ globals. Activation takes any backend that has an image and does not consult the list.
// The module calls share none of this state except the table of known images.
const PsxKnownBiosImage psx_known_bios_images[4] = {
    {"SCPH1001", "SCPH-1001", 0x37157331u, 0x80000u},
    {"SCPH5500", "SCPH-5500", 0xFF3EEB8Cu, 0x80000u},
    {"SCPH5501", "SCPH-5501", 0x8D8CB7E4u, 0x80000u},
    {"SCPH5552", "SCPH-5552", 0xD786F0B9u, 0x80000u},
};

// Only the first psx_bios_registry_count entries are valid. They are borrowed pointers, so a
// backend must outlive its registration.
const PsxBiosBackend* psx_bios_registry[8];
uint32_t psx_bios_registry_count = 0;
const PsxBiosBackend* psx_bios_active = nullptr;

// The image is required because the queries below read it untested. Duplicates are looked for
// before the limit, so registering a known backend again returns 1 even with eight entries, while
// a ninth different one gets 0.
extern "C" int psx_bios_register(const PsxBiosBackend* b) {
    if (!b || !b->image) return 0;
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i)
        if (psx_bios_registry[i] == b) return 1;
    if (psx_bios_registry_count >= 8) return 0;
    psx_bios_registry[psx_bios_registry_count++] = b;
    return 1;
}

extern "C" const PsxBiosBackend* psx_bios_bundled(void) {
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i)
        if (psx_bios_registry[i]->image->bundled) return psx_bios_registry[i];
    return nullptr;
}

extern "C" int psx_bios_has_selectable(void) {
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i)
        if (!psx_bios_registry[i]->image->bundled) return 1;
    return 0;
}

// The image is copied by value, but the kernel tables stay in the backend. A refused call leaves
// the earlier activation in place.
extern "C" int psx_bios_activate(const PsxBiosBackend* b) {
    if (!b || !b->image) return 0;
    psx_bios_active = b;
    psx_bios_image = *b->image;
    psx_bios_kernel_bodies = b->kernel_bodies;
    psx_bios_kernel_body_count = b->kernel_body_count;
    psx_bios_kernel_patch_ranges = b->kernel_patch_ranges;
    psx_bios_kernel_patch_range_count = b->kernel_patch_range_count;
    return 1;
}

extern "C" int psx_bios_module_supported(const char*) { return 0; }

extern "C" const char* psx_bios_module_known_id(uint32_t crc, uint32_t size) {
    for (const PsxKnownBiosImage& k : psx_known_bios_images)
        if (k.crc32 == crc && k.size == size) return k.model;
    return nullptr;
}

extern "C" int psx_bios_module_is_cached(const char*, const char*) { return 0; }

extern "C" const PsxBiosBackend* psx_bios_module_acquire(const char*, const char*, int, char* err, size_t err_size) {
    if (err && err_size) std::snprintf(err, err_size, "%s", "no overlay toolchain beside the executable (or no compiler)");
    return nullptr;
}

extern "C" void psx_bios_module_set_progress(void (*)(void*, float, const char*), void*) {}

// Lowering the count is enough to empty the list, as no loop reads past it.
extern "C" void psx_bios_registry_reset_for_tests(void) {
    psx_bios_registry_count = 0;
    psx_bios_active = nullptr;
}

// Least form of the BIOS backend registry and BIOS-module services (execution spine): a plain
// registry tests fill with psx_bios_register, the table of known retail images, and a module
// builder that is never available (no toolchain).
#pragma once
#include "core/leastform_mem_bios_backend.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

typedef struct PsxBiosBackend {
    const PsxBiosImage* image;
    void (*dispatch)(struct CPUState* cpu, uint32_t pc);
    void (*dispatch_call)(struct CPUState* cpu, uint32_t target, uint32_t ra);
    const PsxKernelBody* kernel_bodies;
    uint32_t kernel_body_count;
    const PsxKernelPatchRange* kernel_patch_ranges;
    uint32_t kernel_patch_range_count;
    int (*is_entry)(uint32_t pc);
} PsxBiosBackend;

typedef struct PsxKnownBiosImage {
    const char* token;
    const char* model;
    uint32_t crc32;
    uint32_t size;
} PsxKnownBiosImage;

extern const PsxKnownBiosImage psx_known_bios_images[4];
extern const PsxBiosBackend* psx_bios_registry[8];
extern uint32_t psx_bios_registry_count;
extern const PsxBiosBackend* psx_bios_active;

int psx_bios_register(const PsxBiosBackend* backend);
const PsxBiosBackend* psx_bios_bundled(void);
int psx_bios_has_selectable(void);
int psx_bios_activate(const PsxBiosBackend* backend);

int psx_bios_module_supported(const char* exe_dir);
const char* psx_bios_module_known_id(uint32_t crc, uint32_t size);
int psx_bios_module_is_cached(const char* bios_path, const char* exe_dir);
const PsxBiosBackend* psx_bios_module_acquire(const char* bios_path, const char* exe_dir, int allow_build, char* err,
                                              size_t err_size);
void psx_bios_module_set_progress(void (*fn)(void* ctx, float fraction, const char* text), void* ctx);

// Test hook: empties the registry and forgets the active backend.
void psx_bios_registry_reset_for_tests(void);

#ifdef __cplusplus
}
#endif

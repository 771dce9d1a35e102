// Least form of the BIOS-module services (a retail BIOS compiled once into a loadable module):
// never available in this build, so acquiring one always refuses. The registry itself is
// exec/psx_bios_backend.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "exec/psx_bios_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

int psx_bios_module_supported(const char* exe_dir);
const char* psx_bios_module_known_id(uint32_t crc, uint32_t size);
int psx_bios_module_is_cached(const char* bios_path, const char* exe_dir);
const PsxBiosBackend* psx_bios_module_acquire(const char* bios_path, const char* exe_dir, int allow_build, char* err,
                                              size_t err_size);
void psx_bios_module_set_progress(void (*fn)(void* ctx, float fraction, const char* text), void* ctx);

#ifdef __cplusplus
}
#endif

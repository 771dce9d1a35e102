/* The compiled-code module cache on disk: where modules live, how their file names read, how
 * paths are compared and canonicalised, and which compiler backend makes new modules. The loader
 * (overlay_loader.cpp) scans it at start-up and on rescans; start-up resolves the backend. */
#ifndef PSX_EXEC_OVERLAY_CACHE_H
#define PSX_EXEC_OVERLAY_CACHE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 for "RRRRRRRR_CCCCCCCC.so" or "RRRRRRRR_CCCCCCCC_XXXXXXXX.so" (hex of either case), with the
 * region and its CRC; else 0. Outputs may be null. */
int psx_overlay_cache_name_parse(const char* name, uint32_t* region, uint32_t* crc);
int cache_path_equal(const char* a, const char* b);
int path_component_eq(const char* path, const char* name);
uint32_t cache_seg_from_path(const char* path);
/* Strictly inside the canonical cache root (the loader must be initialised). */
int cache_path_has_root(const char* path);
/* Resolves symbolic links and dot components of an existing path; 0 on failure. */
int overlay_path_canonicalize(const char* path, char* out, size_t cap);
int overlay_path_canonicalize_fd(int fd, char* out, size_t cap);

const char* overlay_loader_stale_cache_msg(void);
int overlay_loader_abi_rejected(void);

/* 1 gcc or 3 tcc; see overlay_cache.cpp for the table. */
int overlay_backend_resolve(const char* wanted, int gcc_toolchain_present);
int overlay_backend_active(void);
const char* overlay_backend_name(int kind);
const char* overlay_backend_last_msg(void);

#ifdef __cplusplus
}
#endif

#endif

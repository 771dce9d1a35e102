// Overlay toolchain, least form (see the header).
#include "launcher/overlay_toolchain.h"

#include <cstdio>
#include <filesystem>

#include "exec/overlay_loader.h"

// The cache folder is derived from the executable's path, not the working directory, so starting
// from elsewhere finds the same cache.
void overlay_toolchain_worker(const OverlayWorkerValues& v) {
    const std::filesystem::path cache = std::filesystem::path(v.exe_path).parent_path() / "cache";
    overlay_loader_init(cache.c_str(), v.game_id.c_str(), v.config_hash);
}

extern "C" int psx_bios_module_supported(const char*) { return 0; }

extern "C" const char* psx_bios_module_known_id(uint32_t crc, uint32_t size) {
    // Both checksum and size must match; an image that matches in only one yields null.
    for (const PsxKnownBiosImage& k : psx_known_bios_images)
        if (k.crc32 == crc && k.size == size) return k.model_id;
    return nullptr;
}

extern "C" int psx_bios_module_is_cached(const char*, const char*) { return 0; }

extern "C" const PsxBiosBackend* psx_bios_module_acquire(const char*, const char*, int, char* err, size_t err_size) {
    // The message is cut to fit err_size and stays terminated. A null or zero-sized buffer is
    // skipped.
    if (err && err_size) std::snprintf(err, err_size, "%s", "no overlay toolchain beside the executable (or no compiler)");
    return nullptr;
}

// The callback is dropped and never called.
extern "C" void psx_bios_module_set_progress(void (*)(void*, float, const char*), void*) {}

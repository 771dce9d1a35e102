// Overlay toolchain: compiles game code (and a retail BIOS, as a loadable module) at run time
// into a cache beside the executable; start-up's worker thread runs its body. The worker starts
// the compiled-code loader on the cache beside the executable (exe folder/"cache"); compiling
// is in its least form: nothing is compiled, no BIOS module is ever available and acquiring one
// refuses. The BIOS registry itself is exec/psx_bios_backend.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "exec/psx_bios_backend.h"

struct OverlayWorkerValues {
    std::string exe_path;
    std::string game_toml;
    std::string install_root;
    std::string game_id;
    std::string settings_path;
    uint32_t config_hash = 0;  // the game's code-generation configuration hash
};

// Throws with a player-facing message when the cache cannot be prepared.
void overlay_toolchain_worker(const OverlayWorkerValues& values);

extern "C" {
int psx_bios_module_supported(const char* exe_dir);
// The model id of a known retail image, else null.
const char* psx_bios_module_known_id(uint32_t crc, uint32_t size);
int psx_bios_module_is_cached(const char* bios_path, const char* exe_dir);
const PsxBiosBackend* psx_bios_module_acquire(const char* bios_path, const char* exe_dir, int allow_build, char* err,
                                              size_t err_size);
void psx_bios_module_set_progress(void (*fn)(void* ctx, float fraction, const char* text), void* ctx);
}

// Test-only maker of compiled code modules: writes C for guest MIPS functions in the shape the
// loader expects (overlay_abi, overlay_init, overlay_flush_cycles, one func_%08X per function),
// compiles it with the system C compiler into a shared object and writes its ".ranges" manifest.
// It covers the integer instructions and GTE moves and commands our small guest functions use;
// anything else is an error.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace psx_test {

struct GuestFunction {
    uint32_t entry = 0;             // KSEG0 address of the first word
    std::vector<uint32_t> words;    // the function's code, as it lies in RAM
};

struct ModuleRecipe {
    std::vector<GuestFunction> functions;
    uint32_t segment = 0x80000000u;
    bool with_pair = false;
    uint64_t pair = 0;
    uint32_t abi = 37;
    // Test faults: the generated code of this guest address computes ADDU as SUBU.
    uint32_t corrupt_addu_at = 0;
    // Extra export without a manifest record.
    uint32_t extra_export = 0;
};

// C source of the module; throws std::runtime_error for a word it cannot translate.
std::string module_c_source(const ModuleRecipe& recipe);
// The manifest text for the functions (CRC over each function's words).
std::string module_manifest(const ModuleRecipe& recipe);
// Compiles the module's C into `so_path` with `compiler` (a program on PATH or a path); "" on
// success, else the compiler's output. own_group false keeps the compiler in the caller's process
// group, so ending the caller's group ends it too.
std::string module_compile(const ModuleRecipe& recipe, const std::filesystem::path& so_path, const std::string& compiler,
                           bool own_group = true);
// Compiles the module into `so_path` with cc and writes the manifest beside it; "" on success, else the
// compiler's output.
std::string module_build(const ModuleRecipe& recipe, const std::filesystem::path& so_path);
// The cache folder of a tier the loader scans under root (game id and configuration hash as
// given to overlay_loader_init).
std::filesystem::path module_tier_dir(const std::filesystem::path& root, const std::string& game, const char* tier, uint32_t config_hash);

}  // namespace psx_test

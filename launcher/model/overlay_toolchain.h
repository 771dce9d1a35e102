// Overlay toolchain worker: start-up's one thread before the session. It decides where the
// capture store and its history live, starts the compiled-code loader on the cache beside the
// executable with the game's blocklist, checks the toolchain folder beside the executable, picks
// the compiled-code tier and configures background compilation with its command (an argument
// vector). It only reads the values it was handed and writes guest-execution module state that
// nothing else touches before the join. BIOS modules are exec/psx_bios_module.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <filesystem>
#include <string>
#include <vector>

#include "exec/psx_bios_module.h"

struct OverlayWorkerValues {
    std::string exe_path;
    std::string game_toml;  // the game.toml start-up loaded; empty when none
    std::string install_root;
    std::string game_id;
    std::string settings_path;
    uint32_t config_hash = 0;  // the game's code-generation configuration hash
    bool capture_history = false;
    std::string capture_history_dir;  // project-relative
    std::vector<uint32_t> native_block;
    std::string backend;
    bool has_gcc_cmd = false, has_tcc_cmd = false;
    std::string gcc_cmd, tcc_cmd;
};

// Throws with a player-facing message when the cache cannot be prepared.
void overlay_toolchain_worker(const OverlayWorkerValues& values);

// The capture store the worker would choose (environment, then the project folder's ".env"
// files, else beside the executable), before its folders are made.
std::filesystem::path overlay_capture_store_path(const OverlayWorkerValues& values);
// The default compile command of a tier ("gcc" or "tcc") for the toolchain beside the executable.
std::vector<std::string> overlay_compile_command(const OverlayWorkerValues& values, const std::string& store,
                                                 const std::string& tier, const std::string& compiler);

// The compiler that compiler.txt's first line names: a portable one inside the toolchain (joined
// to the toolchain folder when relative; empty when it is no regular file), or a shared store
// pinned by "compiler-store.sha256", verified file by file (throws when it does not verify).
std::filesystem::path resolve_overlay_compiler_path(const std::filesystem::path& toolchain, const std::string& line);

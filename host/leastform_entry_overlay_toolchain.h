// Least form of the overlay toolchain's worker body: this build compiles no game code at run
// time, so there is no cache to prepare and the worker ends at once without an error.
#pragma once
#include <string>

struct OverlayWorkerValues {
    std::string exe_path;
    std::string game_toml;
    std::string install_root;
    std::string game_id;
    std::string settings_path;
};

// Throws with a player-facing message when the cache cannot be prepared.
void overlay_toolchain_worker(const OverlayWorkerValues& values);

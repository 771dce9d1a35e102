// Least form of the mod runtime's session entry points: no mod is installed in this build, so
// starting the runtime and committing the session's mods always succeed with nothing applied.
#pragma once
#include <cstdint>
#include <string>

namespace AmbertideV4 {
bool mod_runtime_initialize(const std::string& mods_dir, const std::string& game_id, uint32_t entry_pc,
                            const std::string& game_exe, std::string& error);
bool mod_runtime_commit(const std::string& disc_path, std::string& error, bool for_session);
}  // namespace AmbertideV4

// The match's mod content: none in this build, so there is nothing to switch off.
bool netplay_commit_mods(const std::string& disc_path, std::string& error);

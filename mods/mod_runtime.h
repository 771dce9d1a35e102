// Mod runtime: installing a session's mods, committing them (and a match's mod content), the
// private disc a mod may prepare, the plug-in audit, and the controller sources and pad
// transforms mods add. Least form: no mod is installed in this build, so every start and commit
// succeeds with nothing applied, the stock disc stays mounted and no mod touches a pad.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace AmbertideV4 {

bool mod_runtime_initialize(const std::string& mods_dir, const std::string& game_id, uint32_t entry_pc,
                            const std::string& game_exe, std::string& error);
bool mod_runtime_commit(const std::string& disc_path, std::string& error, bool for_session);
// The disc a mod prepared for this session, empty for the stock disc.
std::string mod_runtime_effective_disc_path();

struct ModPluginAudit {
    size_t manifests_read = 0;
    std::vector<std::string> declared_ids;
    std::vector<std::string> errors;
};

// No native plug-in is registered here; a manifest counts as read when it is a readable file
// (it declares no ids).
ModPluginAudit mod_audit_registered_plugins(const std::vector<std::string>& manifest_paths);
std::vector<std::string> mod_registered_plugin_ids();

}  // namespace AmbertideV4

// The match's mod content: none, so there is nothing to switch off.
bool netplay_commit_mods(const std::string& disc_path, std::string& error);

extern "C" {
int mod_controller_source_present(int player);
// The pad type a mod's transform starts player `player` with, -1 for none.
int mod_pad_transform_initial_type(int player);
}

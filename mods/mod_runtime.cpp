// Mod runtime, least form (see the header).
#include "mods/mod_runtime.h"

#include <filesystem>

namespace AmbertideV4 {

bool mod_runtime_initialize(const std::string&, const std::string&, uint32_t, const std::string&,
                            std::string& error) {
    error.clear();
    return true;
}

bool mod_runtime_commit(const std::string&, std::string& error, bool) {
    error.clear();
    return true;
}

std::string mod_runtime_effective_disc_path() { return {}; }

ModPluginAudit mod_audit_registered_plugins(const std::vector<std::string>& manifest_paths) {
    ModPluginAudit a;
    for (const std::string& p : manifest_paths) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(p, ec)) ++a.manifests_read;
    }
    return a;
}

std::vector<std::string> mod_registered_plugin_ids() { return {}; }

}  // namespace AmbertideV4

bool netplay_commit_mods(const std::string&, std::string& error) {
    error.clear();
    return true;
}

extern "C" {
int mod_controller_source_present(int) { return 0; }
int mod_pad_transform_initial_type(int) { return -1; }
}

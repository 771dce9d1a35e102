// Least form of the plug-in audit; the mod runtime replaces it.
#include "host/leastform_entry_mod_audit.h"

#include <filesystem>

namespace AmbertideV4 {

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

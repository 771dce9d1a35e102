// Least form of the mod runtime's plug-in audit: no native plug-in is registered in this
// build, and a manifest counts as read when it is a readable file (it declares no ids here).
#pragma once
#include <string>
#include <vector>

namespace AmbertideV4 {

struct ModPluginAudit {
    size_t manifests_read = 0;
    std::vector<std::string> declared_ids;
    std::vector<std::string> errors;
};

ModPluginAudit mod_audit_registered_plugins(const std::vector<std::string>& manifest_paths);
std::vector<std::string> mod_registered_plugin_ids();

}  // namespace AmbertideV4

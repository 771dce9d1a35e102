// Mod plug-in audit of the process entry (see startup_audit.h).
#include "host/startup/startup_audit.h"

#include "mods/mod_runtime.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

int startup_audit_mod_plugins(int argc, char** argv) {
    int at = -1;
    for (int i = 1; i < argc && at < 0; ++i)
        if (std::strcmp(argv[i], "--audit-mod-plugins") == 0) at = i;
    if (at < 0) return -1;
    std::vector<std::string> paths;
    for (int i = at + 1; i < argc && std::strncmp(argv[i], "--", 2) != 0; ++i) paths.push_back(argv[i]);
    const AmbertideV4::ModPluginAudit a = AmbertideV4::mod_audit_registered_plugins(paths);
    const std::vector<std::string> ids = AmbertideV4::mod_registered_plugin_ids();
    std::printf("mod plugin audit: %zu manifest(s), %zu declared id(s), %zu registered id(s)\n",
                a.manifests_read, a.declared_ids.size(), ids.size());
    for (const std::string& e : a.errors) std::printf("  manifest error: %s\n", e.c_str());
    size_t undeclared = 0;
    for (const std::string& id : ids) {
        if (std::find(a.declared_ids.begin(), a.declared_ids.end(), id) != a.declared_ids.end()) continue;
        std::printf("  UNDECLARED (can never run): %s\n", id.c_str());
        ++undeclared;
    }
    const bool pass = !paths.empty() && a.errors.empty() && undeclared == 0;
    std::printf("mod plugin audit: %s\n", pass ? "PASS" : "FAIL");
    std::fflush(stdout);
    return pass ? 0 : 1;
}

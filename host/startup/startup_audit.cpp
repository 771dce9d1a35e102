// Mod plug-in audit of the process entry (see startup_audit.h).
#include "host/startup/startup_audit.h"

#include "mods/mod_plugins.h"

#include <filesystem>
#include <cstdio>
#include <cstring>

// Finds the first --audit-mod-plugins, hands the arguments after it, up to the next one starting
// with "--", to the plug-in audit as paths, and turns the findings into printed lines and an exit
// code.
int startup_audit_mod_plugins(int argc, char** argv) {
    int at = -1;
    for (int i = 1; i < argc && at < 0; ++i)
        if (std::strcmp(argv[i], "--audit-mod-plugins") == 0) at = i;
    if (at < 0) return -1;
    std::vector<std::filesystem::path> roots;
    for (int i = at + 1; i < argc && std::strncmp(argv[i], "--", 2) != 0; ++i) roots.push_back(argv[i]);
    const AmbertideV4::ModPluginAudit a = AmbertideV4::mod_audit_registered_plugins(roots);
    std::printf("mod plugin audit: %zu manifest(s), %zu declared id(s), %zu registered id(s)\n", a.manifests,
                a.declared.size(), AmbertideV4::mod_registered_plugin_ids().size());
    for (const std::string& e : a.errors) std::printf("  manifest error: %s\n", e.c_str());
    for (const std::string& id : a.undeclared) std::printf("  UNDECLARED (can never run): %s\n", id.c_str());
    // Giving no path fails too, so an audit that was pointed at nothing cannot report PASS.
    const bool pass = !roots.empty() && a.errors.empty() && a.undeclared.empty();
    std::printf("mod plugin audit: %s\n", pass ? "PASS" : "FAIL");
    std::fflush(stdout);
    return pass ? 0 : 1;
}

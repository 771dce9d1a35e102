// Texture-pack wiring of the mod runtime (see the header).
#include "mods/mod_texture_packs.h"

#include <cstdio>
#include <vector>

#include "mods/mod_host_api.h"
#include "mods/mod_packages.h"
#include "mods/mod_runtime.h"

namespace {

// Connects mod packages and plug-ins to a texture session reached only through a table of function
// pointers, any of which may be null. The install check validates a feature's folders through that
// table and keeps the verdicts in a map, while the exported functions configure, reload or switch
// dumping on the session. A successful configure sets a flag, and the next activation uses it to
// shut down only a session that a plug-in configured.
ModTexturePackHooks s_hooks{};
// Whether the session alive now was configured by a plug-in (start-up's own, from the
// environment, is not the mod runtime's to end).
bool s_configured_by_plugin = false;

}  // namespace

// The table is copied, so the caller need not keep its own; null clears every hook.
void mod_texture_packs_set_hooks(const ModTexturePackHooks* hooks) { s_hooks = hooks ? *hooks : ModTexturePackHooks{}; }

namespace AmbertideV4 {

std::map<std::string, TextureInstallVerdict>& texture_install_status() {
    static std::map<std::string, TextureInstallVerdict> status;
    return status;
}

bool texture_install_validate(const std::string& folder, const std::string& game_id, std::string& reason,
                              std::string* folder_out) {
    if (!s_hooks.validate_install) {
        reason = "Not installed - texture packs are not available in this build.";
        return false;
    }
    // Zeroed buffers leave the reason an empty string when the hook writes none. On success the
    // status buffer holds the normalised folder.
    std::vector<char> status(4096, 0), why(1024, 0);
    const int ok = s_hooks.validate_install(folder.c_str(), game_id.c_str(), status.data(), status.size(), why.data(),
                                            why.size());
    reason = why.data();
    if (ok && folder_out) *folder_out = status.data();
    return ok != 0;
}

bool texture_install_check(const ModPackage& package, const std::string& feature, std::string& error, bool force) {
    ModPackageManager& mgr = mod_runtime_manager();
    // Dumping alone needs no valid pack.
    if (mgr.feature_option_value(package.id, feature, "replacements") == "false") return true;
    for (const ModResource& r : package.resource) {
        // A feature without any texture resource falls through the loop and passes.
        if (r.feature != feature || r.texture_game_id.empty()) continue;
        const std::string folder = mgr.feature_resource_path(package.id, feature, r.id).string();
        const std::string key = r.texture_game_id + "\n" + folder;
        auto& status = texture_install_status();
        auto it = status.find(key);
        // Failures are remembered like successes, so a folder repaired since stays refused until a
        // call with force.
        if (it == status.end() || force) {
            TextureInstallVerdict v;
            v.ok = texture_install_validate(folder, r.texture_game_id, v.reason, nullptr);
            it = status.insert_or_assign(key, v).first;
        }
        // The first refused folder ends the check, and later resources are not looked at; error is
        // written only here.
        if (!it->second.ok) {
            error = it->second.reason;
            return false;
        }
    }
    return true;
}

void mod_texture_packs_begin_activation() {
    // The flag is cleared even without a shutdown hook, so one session is not ended twice.
    if (s_configured_by_plugin && s_hooks.shutdown) s_hooks.shutdown();
    s_configured_by_plugin = false;
}

}  // namespace AmbertideV4

extern "C" {

int psx_mod_set_hd_texture_pack(const char* resource, int replacements, int dumping) {
    char path[4096] = {};
    if (!resource || !*resource || !psx_mod_current_resource_path(resource, path, sizeof path) || !path[0]) {
        std::fprintf(stderr, "ambertide: HD textures require a selected pack folder\n");
        return 0;
    }
    char reason[512] = {};
    // A refused configure leaves the flag as it was, so a session from an earlier successful call
    // is still ended at the next activation.
    if (!s_hooks.configure || !s_hooks.configure(path, replacements, dumping, reason, sizeof reason)) {
        std::fprintf(stderr, "ambertide: HD textures: %s\n",
                     s_hooks.configure ? reason : "texture packs are not available in this build");
        return 0;
    }
    s_configured_by_plugin = true;
    std::printf("ambertide: HD textures: %s (replacements %s, dumping %s)\n", path, replacements ? "on" : "off",
                dumping ? "on" : "off");
    std::fflush(stdout);
    return 1;
}

// Needs a session with a non-empty folder. The result is read back from the session and both sides
// are reduced to 0 or 1, so enabled 2 agrees with an answer of 1. Without the dump_enabled hook
// the switch is taken as done.
int psx_mod_set_hd_texture_dump(int enabled) {
    const char* folder = s_hooks.session_folder ? s_hooks.session_folder() : nullptr;
    if (!folder || !*folder || !s_hooks.set_dump_enabled) return 0;
    s_hooks.set_dump_enabled(enabled);
    // Switching off writes the pending dumps first; when that fails dumping stays on.
    if (s_hooks.dump_enabled && (s_hooks.dump_enabled() != 0) != (enabled != 0)) {
        std::fprintf(stderr, "ambertide: HD textures: texture dumping could not be switched %s\n",
                     enabled ? "on" : "off");
        return 0;
    }
    return 1;
}

int psx_mod_reload_hd_texture_pack(void) {
    char reason[512] = {};
    // Without a reload hook the call fails with its own message, since reason would be empty.
    const int ok = s_hooks.reload ? s_hooks.reload(reason, sizeof reason) : 0;
    if (!ok) std::fprintf(stderr, "ambertide: HD textures: %s\n", s_hooks.reload ? reason : "no texture-pack session");
    return ok;
}

}  // extern "C"

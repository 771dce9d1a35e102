// Texture-pack wiring of the mod runtime: a texture pack reaches the game as a feature whose
// plug-in is "psx.hd-textures" and whose package declares a folder resource with a texture game
// id. The runtime vets the chosen folder before the feature is enabled and at every commit,
// remembering each verdict for the run, and gives plug-ins three host functions over the HD
// texture session. The session lives in content/, above this folder: start-up fills the table
// below with its functions. Main thread only.
#pragma once
#include <stdint.h>

#include <map>
#include <string>

typedef struct ModTexturePackHooks {
    int (*validate_install)(const char* folder, const char* game_id, char* status, uint64_t status_size,
                            char* reason, uint64_t reason_size);
    int (*configure)(const char* folder, int replacements, int dump, char* error, uint64_t error_size);
    int (*reload)(char* error, uint64_t error_size);
    void (*set_dump_enabled)(int on);
    const char* (*session_folder)(void);  // "" without a session
    void (*shutdown)(void);
    int (*dump_enabled)(void);  // whether the session dumps now
} ModTexturePackHooks;
void mod_texture_packs_set_hooks(const ModTexturePackHooks* hooks);

namespace AmbertideV4 {

struct ModPackage;

struct TextureInstallVerdict {
    bool ok = false;
    std::string reason;
};
// Key: texture game id, a line feed, the folder in UTF-8.
std::map<std::string, TextureInstallVerdict>& texture_install_status();
// The install check of one feature (force: validate again even with a stored verdict).
bool texture_install_check(const ModPackage& package, const std::string& feature, std::string& error, bool force);
// One validation of a folder for a texture game id, without the verdict map: (ok, reason), and
// the normalised pack folder in `folder_out` when given and ok.
bool texture_install_validate(const std::string& folder, const std::string& game_id, std::string& reason,
                              std::string* folder_out);
// Plug-in activation: a session the plug-in configured in the last activation ends here.
void mod_texture_packs_begin_activation();

}  // namespace AmbertideV4

extern "C" {
int psx_mod_set_hd_texture_pack(const char* resource, int replacements, int dumping);
int psx_mod_set_hd_texture_dump(int enabled);
int psx_mod_reload_hd_texture_pack(void);
}

// The mod pages' view of the mod system: a table of callbacks over features, their options and
// the choices of an option. The game description carries it to the launcher, and the in-game
// menu reads it too; the player-settings wrapper (menu/player_settings.h) hands out a copy with
// two features of its own appended. A null slot means the operation is not offered.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VantorLauncherCModFeature {
    char id[96];
    char package_id[96];
    char name[128];
    char group[96];
    char note[256];
    int32_t enabled;
    int32_t option_count;
    int32_t forces_vsync_off;  // the feature asks for vsync to be off while it is enabled
    char package_name[128];
    char package_version[32];
    char description[512];
    int32_t hidden;   // the manifest hides it; listed only while enabled
    int32_t channel;  // 0 stable, 1 experimental, 2 developer
    uint32_t camera_controls;  // the feature takes live 3D-camera input (its keys are the camera bindings)
    uint32_t quick;            // listed among the Quick Mods
} VantorLauncherCModFeature;

// type: 0 boolean, 1 choice, 2 integer (min..max by step), 3 free text.
typedef struct VantorLauncherCModOption {
    char id[96];
    char label[128];
    char description[512];
    char group[96];
    char value[128];
    int32_t type;
    int32_t choice_count;
    int32_t min, max, step;
    int32_t disabled;  // another option's value disables this one
} VantorLauncherCModOption;

typedef struct VantorLauncherCModChoice {
    char value[128];
    char label[128];
} VantorLauncherCModChoice;

typedef struct VantorLauncherCModAuthorLink {
    char label[64];
    char url[256];
} VantorLauncherCModAuthorLink;

// One installed package at its selected version.
typedef struct VantorLauncherCModPackage {
    char id[96];
    char version[32];
    char name[128];
    char author[96];
    VantorLauncherCModAuthorLink links[8];
    int32_t link_count;
    char description[512];
    char license[64];
    char source_name[128];
    char source_url[256];
    char note[256];
    int32_t has_note;
    int32_t enabled;  // a feature of the package is enabled
    int32_t option_count;
    int32_t removable;  // installed by the player, not shipped with the game
} VantorLauncherCModPackage;

typedef struct VantorLauncherCModVersion {
    char version[32];
    int32_t selected;
} VantorLauncherCModVersion;

// A file or folder a feature needs: what the player picked (path), what the mod system made of
// it (status, present), the picker's patterns (comma-separated) and the kind: "file", "folder"
// or "directory".
typedef struct VantorLauncherCModResource {
    char id[96];
    char label[128];
    char description[512];
    char path[1024];
    char status[256];
    char file_patterns[128];
    char file_description[128];
    uint32_t required;
    uint32_t present;
    char format[64];
} VantorLauncherCModResource;

// A finding of the mod system's validation about a feature: a conflict with another feature, a
// resource that does not fit.
typedef struct VantorLauncherCModDiagnostic {
    uint32_t severity;  // 2 an error, else a note
    char resource[192];
    char message[512];
    char related_package[96];
    char related_feature[96];
} VantorLauncherCModDiagnostic;

typedef struct VantorLauncherCModProvider {
    void* user;
    const char* (*error)(void* user);
    int (*feature_count)(void* user);
    int (*feature_get)(void* user, int index, VantorLauncherCModFeature* out);
    int (*feature_option_get)(void* user, const char* package, const char* feature, int index,
                              VantorLauncherCModOption* out);
    int (*feature_choice_get)(void* user, const char* package, const char* feature, const char* option, int index,
                              VantorLauncherCModChoice* out);
    int (*feature_enable)(void* user, const char* package, const char* feature, int enable);
    int (*feature_set_option)(void* user, const char* package, const char* feature, const char* option,
                              const char* value);
    // Applies the current selection for the game image that PLAY starts (resolve, prepare, keep
    // the plan); 0 is a refusal whose reason error() gives. Null: nothing to commit.
    int (*commit)(void* user, const char* game_image);
    // Non-zero: hidden features are never listed (release builds).
    uint32_t hide_hidden_features;
    // Installed packages: listed, installed from a package file, removed by version, and their
    // installed versions with the one in use selected (rollback). 0 is a refusal (see error()).
    int (*package_count)(void* user);
    int (*package_get)(void* user, int index, VantorLauncherCModPackage* out);
    int (*install)(void* user, const char* path);
    int (*remove)(void* user, const char* package, const char* version);
    int (*version_count)(void* user, const char* package);
    int (*version_get)(void* user, const char* package, int index, VantorLauncherCModVersion* out);
    int (*select)(void* user, const char* package, const char* version);
    // The package file's extension (".dareru" when null or empty) and its picker description.
    const char* package_extension;
    const char* package_description;
    // A feature's files: listed, and a path stored (empty clears) once the mod system checked it.
    int (*feature_resource_count)(void* user, const char* package, const char* feature);
    int (*feature_resource_get)(void* user, const char* package, const char* feature, int index,
                                VantorLauncherCModResource* out);
    int (*feature_resource_set_path)(void* user, const char* package, const char* feature, const char* resource,
                                     const char* path);
    // The player's "Show in Quick Mods" choice for a feature.
    int (*feature_set_quick)(void* user, const char* package, const char* feature, int visible);
    // Package mode (a provider without features): a package switched and configured whole.
    int (*enable)(void* user, const char* package, int enabled);
    int (*option_get)(void* user, const char* package, int index, VantorLauncherCModOption* out);
    int (*choice_get)(void* user, const char* package, const char* option, int index, VantorLauncherCModChoice* out);
    int (*set_option)(void* user, const char* package, const char* option, const char* value);
    // Commits the selection for a negotiated netplay match on `game_image`; 0 is a refusal (see
    // error()). Null: the match runs the plan as it stands.
    int (*commit_netplay)(void* user, const char* game_image);
    // Long commits. With `async_prepare` set PLAY commits on a worker thread behind a progress
    // window; `commit_with_progress` (may be null) hears `report`, whose 0 asks it to stop. A
    // provider with `prepare` and `prepare_ticket` is also asked while the player idles:
    // `prepare` answers 1 ready, 0 a commit is needed, anything else a refusal (see error());
    // `prepare_ticket` changes whenever the answer may have changed.
    uint32_t async_prepare;
    int (*prepare)(void* user, const char* game_image);
    uint64_t (*prepare_ticket)(void* user);
    int (*commit_with_progress)(void* user, const char* game_image,
                                int (*report)(void* job, float progress, const char* text), void* job);
    // The validation findings that involve a feature (package, feature).
    int (*diagnostic_count)(void* user, const char* package, const char* feature);
    int (*diagnostic_get)(void* user, const char* package, const char* feature, int index,
                          VantorLauncherCModDiagnostic* out);
} VantorLauncherCModProvider;

#ifdef __cplusplus
}
#endif

// The mod runtime's table for the launcher: 35 slots through which a launcher lists packages,
// versions, features, options, choices, resources and diagnostics, changes the selection, installs
// and removes packages and commits before a launch. Everything crossing it is plain data: integers
// and NUL-terminated UTF-8 in fixed arrays of records the caller owns, zero-filled before they are
// written, texts cut to their array. Slots run on the launcher's thread while no game runs.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace AmbertideV4 {

extern "C" {

// Character arrays only, so there is no padding and one link takes 64 + 256 = 320 bytes. The NUL
// counts against the array, which leaves at most 63 bytes for a label and 255 for a URL.
typedef struct VantorLauncherCModAuthorLink {
    char label[64];
    char url[256];
} VantorLauncherCModAuthorLink;

// The record carries no size or version of its own, so launcher and runtime must agree on this
// exact order and these lengths; inserting, widening or moving a member shifts what the other side
// reads after it.
typedef struct VantorLauncherCModPackage {
    char id[96];
    char version[32];
    char name[128];
    char author[96];
    VantorLauncherCModAuthorLink author_links[8];
    // Says how much of author_links is filled, since unused entries are merely zero. The manifest
    // reader sets no limit on links, but only eight fit here.
    int32_t author_link_count;
    char description[512];
    char license[64];
    char source_name[128];
    char source_url[256];
    char reserved_text[256];
    uint32_t enabled;
    uint32_t option_count;
    uint32_t removable;
    uint32_t reserved;
} VantorLauncherCModPackage;

// A feature is addressed by package_id and id together: the manifest reader rejects a repeated
// feature id only within one package, so id alone can be ambiguous across packages.
typedef struct VantorLauncherCModFeature {
    char id[96];
    char package_id[96];
    char version[32];
    char package_name[128];
    char name[128];
    char author[96];
    VantorLauncherCModAuthorLink author_links[8];
    int32_t author_link_count;
    char description[512];
    char source_name[128];
    char source_url[256];
    char group[96];
    char diagnostic[256];
    uint32_t enabled;
    uint32_t option_count;
    uint32_t has_diagnostic;
    uint32_t camera_controls;
    uint32_t hidden;
    uint32_t channel;  // 0 stable, 1 experimental, 2 developer
    uint32_t quick;
    uint32_t vsync_off;
} VantorLauncherCModFeature;

// Values are text for every type, so an integer option holds digits such as "30" in value. min,
// max and step have meaning for type 1 only, and the entries of a type 2 option are fetched one by
// one through the choice slots.
typedef struct VantorLauncherCModOption {
    char id[96];
    char label[128];
    char description[512];
    char group[96];
    char value[128];
    char default_value[128];
    int32_t type;  // 0 boolean, 1 integer, 2 choice
    // The texts above end at byte 1088 and type takes 4 more, so 4 bytes of padding follow and min
    // starts at 1096, the next multiple of 8.
    int64_t min, max, step;
    int32_t choice_count;
    uint32_t disabled;
} VantorLauncherCModOption;

typedef struct VantorLauncherCModChoice {
    char value[128];
    char label[128];
} VantorLauncherCModChoice;

typedef struct VantorLauncherCModVersion {
    char version[32];
    uint32_t selected;
    uint32_t removable;
} VantorLauncherCModVersion;

typedef struct VantorLauncherCModDiagnostic {
    uint32_t severity;  // always 2 (an error) from this provider
    char resource[192];
    char message[512];
    char related_package[96];
    char related_feature[96];
} VantorLauncherCModDiagnostic;

typedef struct VantorLauncherCModResource {
    char id[96];
    char label[128];
    char description[512];
    // A longer path arrives cut to 1023 bytes and then no longer names the file.
    char path[1024];
    char status[256];
    char file_patterns[128];
    char file_description[128];
    uint32_t required;
    uint32_t present;
    char format[64];
} VantorLauncherCModResource;

// Both sides find a slot by its position, so members may not be reordered, removed or inserted.
// Each function takes user, slot 0, as its first argument.
typedef struct VantorLauncherCModProvider {
    void* user;
    int (*package_count)(void* user);
    int (*package_get)(void* user, int index, VantorLauncherCModPackage* out);
    int (*option_get)(void* user, const char* package, int index, VantorLauncherCModOption* out);
    int (*choice_get)(void* user, const char* package, const char* option, int index, VantorLauncherCModChoice* out);
    int (*version_count)(void* user, const char* package);
    int (*version_get)(void* user, const char* package, int index, VantorLauncherCModVersion* out);
    int (*install)(void* user, const char* archive);
    int (*remove)(void* user, const char* package, const char* version);
    int (*enable)(void* user, const char* package, int enabled);
    int (*select)(void* user, const char* package, const char* version);
    int (*set_option)(void* user, const char* package, const char* option, const char* value);
    int (*commit)(void* user, const char* disc);
    const char* (*error)(void* user);
    int (*feature_count)(void* user);
    int (*feature_get)(void* user, int index, VantorLauncherCModFeature* out);
    int (*feature_option_get)(void* user, const char* package, const char* feature, int index,
                              VantorLauncherCModOption* out);
    int (*feature_choice_get)(void* user, const char* package, const char* feature, const char* option, int index,
                              VantorLauncherCModChoice* out);
    int (*feature_enable)(void* user, const char* package, const char* feature, int enabled);
    int (*feature_set_option)(void* user, const char* package, const char* feature, const char* option,
                              const char* value);
    int (*diagnostic_count)(void* user, const char* package, const char* feature);
    int (*diagnostic_get)(void* user, const char* package, const char* feature, int index,
                          VantorLauncherCModDiagnostic* out);
    // Slots 22 and 23 are plain string pointers in the midst of the functions.
    const char* package_file_extension;
    const char* package_file_description;
    int (*commit_netplay)(void* user, const char* disc);
    int (*feature_resource_count)(void* user, const char* package, const char* feature);
    int (*feature_resource_get)(void* user, const char* package, const char* feature, int index,
                                VantorLauncherCModResource* out);
    int (*feature_resource_set_path)(void* user, const char* package, const char* feature, const char* resource,
                                     const char* path);
    int (*ignored_count)(void* user);
    int (*ignored_get)(void* user, int index, VantorLauncherCModDiagnostic* out);
    // Two 32-bit words share slot 30, this one at byte 240 and prepare_async at 244. Widening
    // either to 64 bits would push the later slots on by 8.
    uint32_t hide_hidden_features;
    uint32_t prepare_async;
    int (*prepare_request)(void* user, const char* disc, int flag);
    uint64_t (*prepare_ticket)(void* user);
    int (*feature_set_quick)(void* user, const char* package, const char* feature, int visible);
    // job is the caller's own context for the first parameter of report, separate from user, which
    // belongs to the table.
    int (*commit_with_progress)(void* user, const char* disc, int (*report)(void* job, float progress, const char* text),
                                void* job);
} VantorLauncherCModProvider;

}  // extern "C"

// Only the total of 280 bytes and two offsets are checked here and below, so swapping two
// neighbouring function slots would still compile while calls reach the wrong function.
static_assert(sizeof(void*) == 8 && sizeof(VantorLauncherCModProvider) == 35 * 8, "35 pointer-size slots");
static_assert(offsetof(VantorLauncherCModProvider, hide_hidden_features) == 30 * 8, "slot 30 holds two words");
static_assert(offsetof(VantorLauncherCModProvider, feature_set_quick) == 33 * 8, "slot 33");

// The table (slot 33 is stored at every call).
VantorLauncherCModProvider* mod_runtime_launcher_provider();
void mod_runtime_set_hide_hidden_features(bool hide);
void mod_runtime_set_netplay_lobby_view(bool on);

}  // namespace AmbertideV4

extern "C" {
// The in-game pause service's toggles, through the same steps as the provider's slots.
int psx_mod_feature_enable(const char* package, const char* feature, int enabled);
int psx_mod_feature_set_option(const char* package, const char* feature, const char* option, const char* value);
}

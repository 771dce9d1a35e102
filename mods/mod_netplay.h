// Mod content in netplay: the host's offer of package entries as it arrives from the lobby, the
// plan-text routines that read an entry's feature plan, the own-view feature list, and the
// title netplay profile service (plain linkage: title code registers its profile through it).
// This build links no netplay library, so no lobby fills an offer yet; the routines stand ready
// for one and are what the commits of a match read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mods/mod_records.h"

extern "C" {

// The offer record as the lobby delivers it: everything in it came from a remote peer.
#define PSX_MOD_OFFER_ENTRIES 16
typedef struct PsxModOfferEntry {
    char package_id[96];
    char version[96];
    char feature_plan[392];
} PsxModOfferEntry;
typedef struct PsxModLobbyOffer {
    int32_t valid;
    char plan_fingerprint[72];
    int32_t entry_count;
    PsxModOfferEntry entries[PSX_MOD_OFFER_ENTRIES];
} PsxModLobbyOffer;

// A title's netplay profile; the service keeps only the pointer, so the record and its texts
// must live as long as the process.
typedef struct DAREruNetplayProfile {
    const char* name;
    const char* version;
    int32_t rollback_supported;
    int32_t savestates_supported;
    int32_t identity_flag;
    uint32_t aspect_modes;
    const char* renderer_plugin;
    uint32_t (*state_digest)(void);
    int32_t requires_texture_banks;
    const char* settings_package;
    const char* settings_feature;
    const char* renderer_option;
    const char* renderer_value;
    const char* loading_package;
    const char* loading_feature;
    const char* loading_plugin;
} DAREruNetplayProfile;

int psx_mod_register_netplay_profile(const DAREruNetplayProfile* profile);
const DAREruNetplayProfile* psx_mod_netplay_profile(void);
const char* psx_mod_netplay_version(const char* fallback);
int psx_mod_netplay_rollback_supported(void);
int psx_mod_netplay_savestates_supported(void);
void psx_mod_netplay_set_active(int flag);
int psx_mod_netplay_is_active(void);
uint32_t psx_mod_netplay_session_id(uint32_t base);
int psx_mod_netplay_set_options_identity(const char* text);
int psx_mod_netplay_content_identity(const char* text, char out[65]);
int psx_mod_netplay_set_aspect(uint32_t mode);
int psx_mod_netplay_aspect(void);
int psx_mod_netplay_has_state_digest(void);
uint32_t psx_mod_netplay_state_digest(void);
int psx_mod_netplay_requires_texture_banks(void);
int psx_mod_netplay_renderer_allowed(int renderer_kind);
int psx_mod_netplay_loading_feature(const char* package, const char* feature);
void psx_mod_netplay_set_loading(int flag);
int psx_mod_netplay_loading(void);
// Tests: forgets the registered profile and the match state (a registration lasts otherwise).
void psx_mod_netplay_profile_reset_for_tests(void);

}  // extern "C"

namespace AmbertideV4 {

class ModPackageManager;

struct ModNetplayOfferEntry {
    std::string package_id, version, feature_plan;
};
struct ModNetplayOffer {
    bool valid = false;
    std::string plan_fingerprint;  // empty, or 64 lower-case hex digits
    std::vector<ModNetplayOfferEntry> entries;
};

// Reads a remote offer: the entry count must lie within the entries the record holds and every
// text must end inside its field; a fingerprint that is given must be 64 hex digits (lowered).
// A record that is not valid reads as no offer. On a refusal `error` says what was wrong.
bool mod_netplay_read_offer(const PsxModLobbyOffer& raw, ModNetplayOffer* out, std::string* error);

void feat_token_split(const std::string& token, std::string* key, std::string* value);
bool feat_csv_wants(const std::string& plan, const std::string& feature);
// The feature ids a plan's tokens name, in order: none for an empty plan (which stands for every
// feature); an empty token between commas names the empty id.
std::vector<std::string> feat_csv_keys(const std::string& plan);
bool feat_csv_apply_options(ModPackageManager& manager, const std::string& package, const std::string& feature,
                            const std::string& plan, std::string* error);

// Keys "package/feature" of the features whose plug-ins all declare a netplay kind and that make
// no writes or overlays in a package that builds no derived disc, in ascending order.
std::vector<std::string> mod_runtime_netplay_view_features(const ModResolution& plan);

}  // namespace AmbertideV4

// The mod package store: the package versions under the mods root (shipped in "bundled",
// installed by the player in "installed"), archive installation, version removal, and the
// player's selections kept in "state.toml". One thread uses a store at a time; copies are
// independent snapshots. Every fallible operation returns false and, when given an error
// output, writes why.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "mods/mod_records.h"

namespace AmbertideV4 {

// A compiled-in resolver's view of the running resolution; valid only during the call.
struct ModBuiltinResolverContext {
    const std::map<std::string, const ModPackage*>& packages;
    const std::map<std::string, ModSelection>& selections;
};
// Appends the package's writes (and its own error texts); false is failure.
using ModBuiltinResolver = std::function<bool(const ModPackage& package, const ModSelection& selection,
                                              const ModBuiltinResolverContext& context,
                                              std::vector<ModResolution::Write>& writes,
                                              std::vector<std::string>& errors)>;

// Preparation progress: a fraction (-1 when unknown) and a text; false asks to cancel.
using ModPrepareProgress = std::function<bool(float fraction, const std::string& text)>;
struct ModPrepareContext {
    const ModPackage* package = nullptr;
    std::string feature_id;
    std::filesystem::path source_disc;
    std::filesystem::path imports_folder;
    std::filesystem::path program_folder;
    std::map<std::string, std::filesystem::path> inputs;
    ModPrepareProgress progress;
};
// Fills `outputs` (resource id -> path) from the context's inputs; sets `error` when it fails.
using ModPrepareFunction = std::function<bool(const ModPrepareContext& context,
                                              std::map<std::string, std::filesystem::path>& outputs,
                                              std::string& error)>;

// Registries of compiled-in code, filled at start-up before the first resolution; no lock.
// Each refuses an invalid id, an empty callable or an id already taken (the first one stays).
bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver);
void mod_clear_builtin_resolvers_for_tests();
const ModBuiltinResolver* mod_find_builtin_resolver(const std::string& id);
bool mod_register_media_preparer(const std::string& id, ModPrepareFunction primary, ModPrepareFunction secondary);
bool mod_media_preparer_registered(const std::string& id);

// Archive installation progress: bytes expanded so far out of the archive's expanded total.
using ModInstallProgress = std::function<void(uint64_t done, uint64_t total)>;

// Removes the install staging folders under <root>/.staging of installs whose process no longer
// runs (a killed install leaves one behind). Returns how many went. Installs and scans call it.
int mod_remove_stale_staging(const std::filesystem::path& root);

class ModPackageManager {
public:
    std::map<std::tuple<std::string, std::string, std::string>, std::filesystem::path> generated_defaults;
    std::filesystem::path root;
    bool developer_features = false;
    std::vector<std::string> ignored;
    ModCatalog catalog;
    std::vector<std::string> excluded_ids;
    std::map<std::string, ModSelection> selections;
    std::map<std::string, bool> quick_mods;
    std::map<std::string, std::filesystem::path> sources;
    // Why the last load_state failed, empty when it succeeded. While set, save_state refuses, so
    // the selections of a file that could not be read are never overwritten by a partial set.
    std::string unreadable_state;

    ModPackageManager() = default;
    explicit ModPackageManager(std::filesystem::path root_path) : root(std::move(root_path)) {}

    void set_root(std::filesystem::path root_path);
    std::filesystem::path installed_root() const { return root / "installed"; }

    static bool read_manifest(const std::filesystem::path& path, ModPackage& package, std::string* error);

    bool scan(std::string* error = nullptr);
    bool scan_root(const std::filesystem::path& folder, ModPackageOrigin origin, std::string* error);
    void migrate_legacy_root();
    bool install_archive(const std::filesystem::path& archive, std::string* id, std::string* version,
                         std::string* error, const ModInstallProgress& progress = {});
    bool remove_version(const std::string& id, const std::string& version, std::string* error = nullptr);

    bool load_state(std::string* error = nullptr);
    bool save_state(std::string* error = nullptr) const;
    // Moves an unreadable "state.toml" aside to "state.toml.unreadable" (replacing an older one)
    // so that saving works again; the selections in memory are kept.
    bool set_aside_unreadable_state(std::string* error = nullptr);
    bool set_quick_visible(const std::string& package, const std::string& feature, bool visible,
                           std::string* error = nullptr);

    const ModPackage* selected_package(const std::string& package) const;
    const ModFeature* selected_feature(const std::string& package, const std::string& feature) const;
    bool feature_enabled(const std::string& package, const std::string& feature) const;
    bool quick_visible(const std::string& package, const std::string& feature) const;
    std::string feature_option_value(const std::string& package, const std::string& feature,
                                     const std::string& option) const;
    std::string feature_option_value(const ModResolution& plan, const std::string& package,
                                     const std::string& feature, const std::string& option) const;

    bool set_enabled(const std::string& package, bool on, std::string* error = nullptr);
    bool select_version(const std::string& package, const std::string& version, std::string* error = nullptr);
    bool set_option(const std::string& package, const std::string& option, const std::string& value,
                    std::string* error = nullptr);
    bool set_feature_resource_path(const std::string& package, const std::string& feature,
                                   const std::string& resource, const std::filesystem::path& path,
                                   std::string* error = nullptr);
    bool set_feature_enabled(const std::string& package, const std::string& feature, bool on,
                             std::string* error = nullptr);
    bool set_feature_option(const std::string& package, const std::string& feature, const std::string& option,
                            const std::string& value, std::string* error = nullptr);

    std::map<std::string, ModSelection> effective_selections(
        std::vector<ModResolution::ImplicitFeature>* implicit = nullptr,
        std::vector<ModResolution::Diagnostic>* diagnostics = nullptr,
        std::vector<std::string>* messages = nullptr) const;
    std::vector<std::string> dormant_selections() const;

    // Resource paths: the player's choice, else the package default, else the generated default
    // (shared-source slots: the binding, else the first chosen path among the sharing slots).
    std::filesystem::path generated_resource_default(const std::string& package, const std::string& feature,
                                                     const std::string& resource) const;
    bool set_generated_feature_resource_default(const std::string& package, const std::string& feature,
                                                const std::string& resource, const std::filesystem::path& relative,
                                                std::string* error = nullptr);
    std::filesystem::path feature_resource_path(const std::string& package, const std::string& feature,
                                                const std::string& resource) const;
    bool feature_resource_active(const std::string& package, const std::string& feature,
                                 const std::string& resource) const;
    // Whether an enabled package's content depends on the measured digest of the disc.
    bool needs_disc_digest(const std::string& game_id, const std::string& exe_sha256) const;
    // Runs the media preparer of every enabled feature whose package names one; on success the
    // outputs become the features' chosen resource paths. All or nothing.
    bool prepare_resources(const std::string& game_id, const std::filesystem::path& source_disc,
                           const std::filesystem::path& imports_folder, std::string* error, bool use_secondary,
                           const ModPrepareProgress& progress = {});
    // The content plan of the selections for one game and image; never changes the manager.
    ModResolution resolve(const std::string& game_id, const std::string& exe_sha256, const std::string& disc_sha256,
                          bool preview) const;
    bool feature_implicitly_enabled(const std::string& package, const std::string& feature) const;

private:
    // Stores `candidate` as the selection of `package` when the package's constraints accept it.
    bool commit_if_consistent(const ModPackage& pkg, const std::string& package, const std::string& feature,
                              ModSelection candidate, std::string* error);
};

// Switches on, recursively, what feature `feature` of `pkg` requires inside its own package.
bool apply_feature_requirements(const ModPackage& pkg, ModSelection& sel, const std::string& feature,
                                std::vector<std::string>& visiting, std::string* error);
// Switches off every enabled feature whose requires_feature constraint no longer holds.
void cascade_unsatisfied_feature_requirements(const ModPackage& pkg, ModSelection& sel);
// Removes developer-channel features and what they own; false when no feature is left.
bool strip_developer_features(ModPackage& pkg);

// The validated default path of a package resource (inside the package folder), or empty.
std::filesystem::path package_default_path(const ModPackage& pkg, const ModResource& resource);
// A slot's path for one selection: chosen, else the package default, else `fallback`.
std::filesystem::path effective_resource_path(const ModPackage& pkg, const ModSelection& sel,
                                              const std::string& feature, const std::string& resource,
                                              const std::filesystem::path& fallback);
// The verified bytes of a media resource: the file's size and SHA-256 must be the declared ones.
bool load_mod_media(const std::filesystem::path& path, const std::string& format, uint64_t size,
                    const std::string& sha256, std::shared_ptr<const std::vector<uint8_t>>& out, std::string& error);

// The plan's canonical text: every free text is length-prefixed, so no two plans share it.
std::string canonical_resolution(const ModResolution& plan, const std::string& disc_sha256);

}  // namespace AmbertideV4

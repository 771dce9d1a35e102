// The package store on disk: the catalog scan of "bundled" and "installed", the move of the old
// "packages" layout into "installed", developer-content removal, and version removal.
#include <set>
#include <system_error>

#include "mods/mod_packages.h"
#include "mods/mod_rules.h"

namespace fs = std::filesystem;

namespace AmbertideV4 {
namespace {

// A listed entry that is a folder, following a link.
bool is_folder_entry(const fs::directory_entry& e) {
    // With the error code overload, an entry that cannot be examined counts as no folder and does
    // not throw.
    std::error_code ec;
    return e.is_directory(ec);
}

// Works for any list whose items name their owner in a feature member; items that name none of the
// given features stay.
template <typename T>
void drop_owned(std::vector<T>& list, const std::set<std::string>& features) {
    std::erase_if(list, [&](const T& x) { return features.count(x.feature) != 0; });
}

}  // namespace

// Returns whether the package still has a feature. With three features, one of them for
// developers, two remain and the result is true; a package that had none to begin with gives
// false.
bool strip_developer_features(ModPackage& pkg) {
    // The ids are gathered first because options, patches and the other lists refer to a feature
    // by id and do not carry its channel.
    std::set<std::string> dev;
    for (const ModFeature& f : pkg.feature)
        if (f.channel == MOD_CHANNEL_DEVELOPER) dev.insert(f.id);
    if (dev.empty()) return !pkg.feature.empty();
    std::erase_if(pkg.feature, [&](const ModFeature& f) { return dev.count(f.id) != 0; });
    drop_owned(pkg.option, dev);
    drop_owned(pkg.constraint, dev);
    drop_owned(pkg.requirement, dev);
    drop_owned(pkg.patch, dev);
    drop_owned(pkg.overlay, dev);
    drop_owned(pkg.plugin, dev);
    drop_owned(pkg.resource, dev);
    return !pkg.feature.empty();
}

// Drops what was read under the old root; scan and load_state have to run again to fill it for the
// new one.
void ModPackageManager::set_root(fs::path root_path) {
    root = std::move(root_path);
    catalog.clear();
    selections.clear();
    sources.clear();
    generated_defaults.clear();
    // Otherwise a state file that could not be read under the old root would block saving under
    // the new one.
    unreadable_state.clear();
}

// The migration runs before the folders are read, so versions it moves are found in the same scan,
// and after ignored is cleared, since it may add a message there. Installed comes second, so it
// replaces a bundled package with the same id and version.
bool ModPackageManager::scan(std::string* error) {
    catalog.clear();
    ignored.clear();
    migrate_legacy_root();
    mod_remove_stale_staging(root);
    if (!scan_root(root / "bundled", MOD_ORIGIN_BUNDLED, error)) return false;
    return scan_root(root / "installed", MOD_ORIGIN_INSTALLED, error);
}

bool ModPackageManager::scan_root(const fs::path& folder, ModPackageOrigin origin, std::string* error) {
    std::error_code ec;
    // A store folder that does not exist yet simply holds no packages.
    if (const fs::file_status st = fs::status(folder, ec); ec || !fs::exists(st)) return true;
    for (const fs::directory_entry& idd : fs::directory_iterator(folder, ec)) {
        if (!is_folder_entry(idd)) continue;
        std::error_code iec;
        for (const fs::directory_entry& vd : fs::directory_iterator(idd.path(), iec)) {
            if (!is_folder_entry(vd)) continue;
            const fs::path manifest = vd.path() / "manifest.toml";
            std::error_code mec;
            // The link itself is tested, not its target: a manifest that is a broken link goes on
            // to read_manifest, while a folder without one is skipped silently.
            if (!fs::exists(fs::symlink_status(manifest, mec))) continue;
            ModPackage pkg;
            std::string why;
            if (!read_manifest(manifest, pkg, &why)) {
                // A bad manifest costs only its own version; the scan goes on and keeps the
                // reason.
                ignored.push_back(why);
                continue;
            }
            // Folder names must agree with the catalog keys: a folder foo/1.2 whose manifest says
            // 1.3 is ignored.
            if (idd.path().filename().string() != pkg.id || vd.path().filename().string() != pkg.version) {
                ignored.push_back(manifest.string() + ": package path does not match manifest id/version");
                continue;
            }
            bool excluded = false;
            for (const std::string& x : excluded_ids) excluded = excluded || x == pkg.id;
            if (excluded) continue;
            // The call both trims the package and decides whether to keep it. With developer
            // features on it is not made, and the package stays whole.
            if (!developer_features && !strip_developer_features(pkg)) continue;
            pkg.origin = origin;
            // Copied out first, so that the keys do not depend on the package that is being moved
            // from.
            const std::string id = pkg.id, version = pkg.version;
            catalog[id][version] = std::move(pkg);
        }
        // Keeps the first error and goes on with the other ids, so the catalog can hold packages
        // even when the result is false.
        if (iec && !ec) ec = iec;
    }
    if (ec) {
        if (error) *error = "cannot scan packages: " + ec.message();
        return false;
    }
    return true;
}

void ModPackageManager::migrate_legacy_root() {
    const fs::path legacy = root / "packages", installed = root / "installed", bundled = root / "bundled";
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(legacy, ec))) return;
    ec.clear();
    size_t not_moved = 0;
    for (const fs::directory_entry& idd : fs::directory_iterator(legacy, ec)) {
        if (!is_folder_entry(idd)) continue;
        const std::string id = idd.path().filename().string();
        std::error_code iec;
        for (const fs::directory_entry& vd : fs::directory_iterator(idd.path(), iec)) {
            if (!is_folder_entry(vd)) continue;
            const std::string version = vd.path().filename().string();
            std::error_code vec;
            // A version the new layout already has wins, and the old copy is deleted. This also
            // settles a version that an earlier run copied but could not delete.
            if (fs::exists(fs::symlink_status(bundled / id / version, vec)) ||
                fs::exists(fs::symlink_status(installed / id / version, vec))) {
                fs::remove_all(vd.path(), vec);
                continue;
            }
            fs::create_directories(installed / id, vec);
            if (vec) {
                ++not_moved;
                continue;
            }
            // A rename is tried first; where it fails, for example across volumes, the folder is
            // copied and the old one removed only after a complete copy.
            fs::rename(vd.path(), installed / id / version, vec);
            if (!vec) continue;
            vec.clear();
            fs::copy(vd.path(), installed / id / version, fs::copy_options::recursive, vec);
            if (vec) {
                ++not_moved;
                continue;
            }
            fs::remove_all(vd.path(), vec);
        }
        if (iec && !ec) ec = iec;
    }
    // The old tree goes only if each version was dealt with and both levels could be listed;
    // otherwise it stays and the next scan tries again.
    if (not_moved == 0 && !ec) {
        std::error_code rec;
        fs::remove_all(legacy, rec);
        return;
    }
    // Reported as a message only, so the scan still runs. The number can be 0 when the listing
    // itself failed.
    ignored.push_back(legacy.string() + ": could not migrate " + std::to_string(not_moved) +
                      " package version(s) to " + installed.string() + "; the old catalog was left in place");
}

// Use is checked before existence and origin, and the disk is touched only after all refusals have
// been ruled out.
bool ModPackageManager::remove_version(const std::string& id, const std::string& version, std::string* error) {
    auto refuse = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    std::vector<ModResolution::ImplicitFeature> implicit;
    const std::map<std::string, ModSelection> eff = effective_selections(&implicit);
    // Gives selection_of something to refer to for a package without a selection; it must outlive
    // the references handed out.
    const ModSelection none;
    auto selection_of = [&](const std::string& pid) -> const ModSelection& {
        const auto it = eff.find(pid);
        return it == eff.end() ? none : it->second;
    };
    const ModSelection& s = selection_of(id);
    // Only the version in use is protected here; another version of the same package passes this
    // test.
    if (const ModPackage* p = find_selected(catalog, id, s); p && p->version == version && has_enabled_feature(*p, s)) {
        // If the package is on because another feature needs it, the message names that feature,
        // so the player knows what to turn off.
        for (const auto& f : implicit)
            if (f.package_id == id)
                return refuse("cannot remove a version required by " + f.required_by_package_id + "/" +
                              f.required_by_feature_id);
        return refuse("cannot remove an active package version");
    }
    for (const auto& [q, versions] : catalog) {
        if (q == id) continue;
        const ModSelection& qs = selection_of(q);
        const ModPackage* qp = find_selected(catalog, q, qs);
        if (!qp || !has_enabled_feature(*qp, qs)) continue;
        // Each version that meets the dependency is held, even when another installed one would
        // meet it too.
        for (const ModRequirement& d : qp->dependency)
            if (d.id == id && version_satisfies(version, d.version))
                return refuse("cannot remove a version required by " + q);
    }
    const auto it = catalog.find(id);
    if (it == catalog.end() || !it->second.count(version)) return refuse("package version is not installed");
    const ModPackage& pkg = it->second.at(version);
    if (pkg.origin == MOD_ORIGIN_BUNDLED) return refuse("cannot remove a bundled package; it ships with the game");
    std::error_code ec;
    // Files go before the catalog entry, so a failed deletion leaves the version listed and it can
    // be tried again.
    fs::remove_all(pkg.folder, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        return refuse("cannot remove package version: " + ec.message());
    // pkg refers into this map and must not be used from here on.
    it->second.erase(version);
    // An id with no versions left is dropped, so the removal leaves no empty entry in the catalog.
    if (it->second.empty()) catalog.erase(it);
    return true;
}

}  // namespace AmbertideV4

// Selection queries and setters, and the feature links they keep: a feature's requires_feature
// constraints inside its package (kept in the stored selections) and its requirements on other
// packages (applied only to the effective copy that resolution reads).
#include <algorithm>
#include <set>
#include <system_error>
#include <tuple>

#include "mods/mod_packages.h"
#include "mods/mod_rules.h"

namespace fs = std::filesystem;

namespace AmbertideV4 {
namespace {

// Looks up without inserting, so const methods can use it and asking about a package leaves no
// entry behind. The reference points into the map or to a static default, never to a temporary.
const ModSelection& selection_or_default(const std::map<std::string, ModSelection>& m, const std::string& id) {
    static const ModSelection kDefault;
    const auto it = m.find(id);
    return it == m.end() ? kDefault : it->second;
}

// Lets a setter report and return false in one statement; a null `error` just drops the text.
bool fail_with(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Sets both flags, so that off is recorded as a choice just as on is.
void switch_feature(ModSelection& sel, const std::string& feature, bool on) {
    ModFeatureSelection& f = sel.features[feature];
    f.enabled = on;
    f.enabled_set = true;
}

}  // namespace

// The single gate for feature and option changes: the candidate replaces the stored selection only
// after its constraints hold, so a refused change leaves the old one in force. The message names
// the feature that broke a constraint, or the requested one if none is given.
bool ModPackageManager::commit_if_consistent(const ModPackage& pkg, const std::string& package,
                                             const std::string& feature, ModSelection candidate, std::string* error) {
    std::string fid, why;
    if (!package_constraints_satisfied(pkg, candidate, &fid, &why))
        return fail_with(error, package + "/" + (fid.empty() ? feature : fid) + ": " + why);
    selections[package] = std::move(candidate);
    return true;
}

// Switches on, depth first, what `feature` requires inside its package, but not `feature` itself;
// callers do that. A failure can leave `sel` half changed, so callers pass a copy and discard it.
bool apply_feature_requirements(const ModPackage& pkg, ModSelection& sel, const std::string& feature,
                                std::vector<std::string>& visiting, std::string* error) {
    // Stops cycles. If A requires B and B requires A, the walk from A reaches B, comes back to A,
    // finds it in `visiting` and returns true.
    if (std::find(visiting.begin(), visiting.end(), feature) != visiting.end()) return true;
    visiting.push_back(feature);
    // Takes the feature off again on every exit, so `visiting` holds just the current path and not
    // everything seen so far.
    auto leave = [&](bool result) {
        visiting.erase(std::find(visiting.begin(), visiting.end(), feature));
        return result;
    };
    for (const ModConstraint& c : pkg.constraint) {
        if (c.kind != MOD_CONSTRAINT_REQUIRES_FEATURE || c.feature != feature) continue;
        const ModFeature* req = find_feature(pkg, c.requires_feature);
        if (!req || req->legacy) {
            if (error) *error = feature + ": has an invalid feature requirement";
            return leave(false);
        }
        switch_feature(sel, req->id, true);
        // A requirement may also demand an option value, which overwrites the player's. If two
        // constraints demand different values, the later one wins here and the check before
        // storing decides.
        if (!c.requires_option.empty()) sel.features[req->id].values[c.requires_option] = c.requires_value;
        if (!apply_feature_requirements(pkg, sel, req->id, visiting, error)) return leave(false);
    }
    return leave(true);
}

// Switches off features whose requirements no longer hold, until a pass changes nothing. Say A
// requires B, B requires C, C is off and A's constraint comes first: pass one turns B off, pass
// two A, pass three finds nothing. It ends because features are only ever switched off.
void cascade_unsatisfied_feature_requirements(const ModPackage& pkg, ModSelection& sel) {
    for (bool changed = true; changed;) {
        changed = false;
        for (const ModConstraint& c : pkg.constraint) {
            if (c.kind != MOD_CONSTRAINT_REQUIRES_FEATURE) continue;
            const ModFeature* f = find_feature(pkg, c.feature);
            if (!f || f->legacy || !is_feature_enabled(pkg, sel, *f)) continue;
            if (!runtime_constraint_satisfied(pkg, sel, c, nullptr)) {
                switch_feature(sel, f->id, false);
                changed = true;
            }
        }
    }
}

const ModPackage* ModPackageManager::selected_package(const std::string& package) const {
    return find_selected(catalog, package, selection_or_default(selections, package));
}

const ModFeature* ModPackageManager::selected_feature(const std::string& package, const std::string& feature) const {
    const ModPackage* p = selected_package(package);
    return p ? find_feature(*p, feature) : nullptr;
}

// Looks at the stored selection only. A feature that is on just because another package requires
// it gives false here; feature_implicitly_enabled covers that case.
bool ModPackageManager::feature_enabled(const std::string& package, const std::string& feature) const {
    const ModPackage* p = selected_package(package);
    const ModFeature* f = p ? find_feature(*p, feature) : nullptr;
    return f && is_feature_enabled(*p, selection_or_default(selections, package), *f);
}

// An entry in quick_mods wins over the package's own flag, even when it says false or the package
// is not installed.
bool ModPackageManager::quick_visible(const std::string& package, const std::string& feature) const {
    if (const auto it = quick_mods.find(package + "/" + feature); it != quick_mods.end()) return it->second;
    const ModFeature* f = selected_feature(package, feature);
    return f && f->quick;
}

// An unknown package gives an empty string.
std::string ModPackageManager::feature_option_value(const std::string& package, const std::string& feature,
                                                    const std::string& option) const {
    const ModPackage* p = selected_package(package);
    return p ? effective_option_value(*p, selection_or_default(selections, package), feature, option) : std::string();
}

// Takes the values from the plan, but the package definition from this manager's selected version.
std::string ModPackageManager::feature_option_value(const ModResolution& plan, const std::string& package,
                                                    const std::string& feature, const std::string& option) const {
    const ModPackage* p = selected_package(package);
    return p ? effective_option_value(*p, selection_or_default(plan.selections, package), feature, option)
             : std::string();
}

// Switches a legacy package as a whole. Feature-style packages are refused, so callers must go
// through set_feature_enabled for them.
bool ModPackageManager::set_enabled(const std::string& package, bool on, std::string* error) {
    if (!catalog.count(package)) return fail_with(error, "package is not installed");
    const ModPackage* p = selected_package(package);
    if (!p) return fail_with(error, "package/version is not installed");
    if (!is_legacy_package(*p)) return fail_with(error, "feature-style packages must be enabled per feature");
    selections[package].enabled = on;
    return true;
}

// Changes only the version. Stored switches and values stay, and are not checked against the new
// version's constraints here.
bool ModPackageManager::select_version(const std::string& package, const std::string& version, std::string* error) {
    const auto it = catalog.find(package);
    if (it == catalog.end() || !it->second.count(version)) return fail_with(error, "package version is not installed");
    selections[package].version = version;
    return true;
}

// Legacy options are declared under the feature name "legacy", but their values are stored on the
// package, not under a feature.
bool ModPackageManager::set_option(const std::string& package, const std::string& option, const std::string& value,
                                   std::string* error) {
    const ModPackage* p = selected_package(package);
    if (!p) return fail_with(error, "package/version is not installed");
    if (!is_legacy_package(*p)) return fail_with(error, "feature-style package options must name a feature");
    const ModOption* o = find_option(*p, "legacy", option);
    if (!o) return fail_with(error, "unknown package option");
    if (!valid_option_value(*o, value)) return fail_with(error, "invalid option value");
    selections[package].values[option] = value;
    return true;
}

bool ModPackageManager::set_feature_resource_path(const std::string& package, const std::string& feature,
                                                  const std::string& resource, const fs::path& path,
                                                  std::string* error) {
    const ModPackage* p = selected_package(package);
    const ModFeature* f = p ? find_feature(*p, feature) : nullptr;
    const ModResource* r = f && !f->legacy ? find_resource(*p, feature, resource) : nullptr;
    if (!r) return fail_with(error, "unknown feature resource");
    if (path.empty()) return fail_with(error, "resource path is empty");
    const bool folder = r->format == "directory" || r->format == "folder";
    std::error_code ec;
    // With an error code, status does not throw; a missing path has neither type and is refused
    // below.
    const fs::file_status st = fs::status(path, ec);
    if (folder && !fs::is_directory(st)) return fail_with(error, "selected resource path is not a directory");
    if (!folder && !fs::is_regular_file(st)) return fail_with(error, "selected resource path is not a file");
    // A shared source is stored once for the whole manager under its name; other paths belong to
    // this one feature.
    if (!r->shared_source.empty()) sources[r->shared_source] = path;
    else selections[package].features[feature].resources[resource] = path.string();
    return true;
}

// Works on a copy. Switching on brings the feature's requirements along; switching off takes down
// the features that relied on it.
bool ModPackageManager::set_feature_enabled(const std::string& package, const std::string& feature, bool on,
                                            std::string* error) {
    const ModPackage* p = selected_package(package);
    const ModFeature* f = p ? find_feature(*p, feature) : nullptr;
    if (!f || f->legacy) return fail_with(error, "unknown package feature");
    ModSelection c = selections[package];
    if (on) {
        std::vector<std::string> visiting;
        if (!apply_feature_requirements(*p, c, feature, visiting, error)) return false;
        switch_feature(c, feature, true);
    } else {
        switch_feature(c, feature, false);
        cascade_unsatisfied_feature_requirements(*p, c);
    }
    return commit_if_consistent(*p, package, feature, std::move(c), error);
}

bool ModPackageManager::set_feature_option(const std::string& package, const std::string& feature,
                                           const std::string& option, const std::string& value, std::string* error) {
    const ModPackage* p = selected_package(package);
    const ModFeature* f = p ? find_feature(*p, feature) : nullptr;
    const ModOption* o = f && !f->legacy ? find_option(*p, feature, option) : nullptr;
    if (!o) return fail_with(error, "unknown feature option");
    if (!valid_option_value(*o, value)) return fail_with(error, "invalid feature option value");
    ModSelection c = selections[package];
    c.features[feature].values[option] = value;
    // A new value can break another feature's requirement. If A requires B with mode at fast,
    // setting B's mode to slow switches A off rather than refusing the value.
    cascade_unsatisfied_feature_requirements(*p, c);
    return commit_if_consistent(*p, package, feature, std::move(c), error);
}

// Adds to a copy of the stored selections what enabled features require from other packages, and
// repeats until a pass switches nothing on. Requirements that cannot be met are reported, not
// treated as failure. The stored selections never change, so an added feature goes away once
// nothing requires it.
std::map<std::string, ModSelection> ModPackageManager::effective_selections(
    std::vector<ModResolution::ImplicitFeature>* implicit, std::vector<ModResolution::Diagnostic>* diagnostics,
    std::vector<std::string>* messages) const {
    std::map<std::string, ModSelection> r = selections;
    std::set<std::tuple<std::string, std::string, std::string, std::string>> seen;
    auto report = [&](const std::string& p, const ModFeatureRequirement& q, const std::string& reason) {
        const std::string message =
            p + "/" + q.feature + " requires " + q.package + "/" + q.requires_feature + ", but " + reason;
        if (messages) messages->push_back(message);
        if (diagnostics)
            diagnostics->push_back({message, "requirement:" + q.package + "/" + q.requires_feature, p, q.feature,
                                    q.package, q.requires_feature});
    };
    for (bool switched = true; switched;) {
        switched = false;
        for (const auto& [pid, versions] : catalog) {
            const ModPackage* pk = find_selected(catalog, pid, selection_or_default(r, pid));
            if (!pk) continue;
            for (const ModFeatureRequirement& q : pk->requirement) {
                // Fetched again for each requirement, because an earlier one may have replaced
                // this package's entry in `r`.
                const ModSelection& ps = selection_or_default(r, pid);
                const ModFeature* own = find_feature(*pk, q.feature);
                if (!own || !is_feature_enabled(*pk, ps, *own)) continue;
                if (!conditions_match(*pk, ps, q.feature, q.when)) continue;
                // Marked only once the requirement is active, so one that is inactive in this pass
                // can still be taken up later. After that it is handled once, which avoids
                // repeated reports.
                if (!seen.insert({pid, q.feature, q.package, q.requires_feature}).second) continue;
                const auto t = catalog.find(q.package);
                if (t == catalog.end() || t->second.empty()) {
                    report(pid, q, "package " + q.package + " is not in this build's mod catalog");
                    continue;
                }
                const ModSelection& ts = selection_or_default(r, q.package);
                const ModPackage* tk = find_selected(catalog, q.package, ts);
                if (!tk) {
                    report(pid, q, "the selected version of " + q.package + " is not installed");
                    continue;
                }
                if (!version_satisfies(tk->version, q.version)) {
                    report(pid, q, q.package + " " + tk->version + " does not satisfy " + q.version);
                    continue;
                }
                const ModFeature* g = find_feature(*tk, q.requires_feature);
                if (!g || g->legacy) {
                    report(pid, q, q.package + " " + tk->version + " has no feature " + q.requires_feature);
                    continue;
                }
                // Already on, whether by the player or an earlier requirement, so it is not listed
                // as implicit again.
                if (is_feature_enabled(*tk, ts, *g)) continue;
                // Tried on a copy, so a failing requirement leaves `r` as it was.
                ModSelection c = ts;
                switch_feature(c, g->id, true);
                std::vector<std::string> visiting;
                std::string why;
                if (!apply_feature_requirements(*tk, c, g->id, visiting, &why)) {
                    report(pid, q, why);
                    continue;
                }
                r[q.package] = std::move(c);
                // Lists only the feature that was asked for, not others its own package switched
                // on along with it.
                if (implicit) implicit->push_back({q.package, g->id, pid, q.feature});
                // Another pass is needed because the target's own requirements may belong to a
                // package already visited in this one.
                switched = true;
            }
        }
    }
    return r;
}

// Lists packages that have a stored selection but no version in the catalog. The selections are
// kept, so they apply again if the package returns.
std::vector<std::string> ModPackageManager::dormant_selections() const {
    std::vector<std::string> out;
    for (const auto& [id, sel] : selections) {
        const auto it = catalog.find(id);
        if (it == catalog.end() || it->second.empty()) out.push_back(id);
    }
    return out;
}

// A feature the player has on is not implicit, even if another package also requires it.
bool ModPackageManager::feature_implicitly_enabled(const std::string& package, const std::string& feature) const {
    if (feature_enabled(package, feature)) return false;
    std::vector<ModResolution::ImplicitFeature> implicit;
    // Only the list matters here; the returned selections are dropped. The whole computation runs
    // on each call.
    effective_selections(&implicit);
    for (const auto& f : implicit)
        if (f.package_id == package && f.feature_id == feature) return true;
    return false;
}

}  // namespace AmbertideV4

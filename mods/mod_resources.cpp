// Feature resources: which path a resource slot stands for, generated defaults below the mods
// root, and the media preparers that turn input-only slots into resources.
#include <cstdio>
#include <exception>

#include "mods/mod_launch_timing.h"
#include "mods/mod_packages.h"
#include "mods/mod_rules.h"

namespace fs = std::filesystem;

namespace AmbertideV4 {
namespace {

struct MediaPreparer {
    // prepare_resources calls one of the two, picked by its use_secondary argument. A registered
    // entry always has a primary, while secondary can be empty.
    ModPrepareFunction primary;
    ModPrepareFunction secondary;
};

std::map<std::string, ModBuiltinResolver>& builtin_resolvers() {
    // A function-local static is built on the first call, so a registration that runs during
    // static initialization in another source file still finds a constructed map.
    static std::map<std::string, ModBuiltinResolver> r;
    return r;
}

std::map<std::string, MediaPreparer>& media_preparers() {
    static std::map<std::string, MediaPreparer> r;
    return r;
}

const ModSelection& selection_or_empty(const std::map<std::string, ModSelection>& m, const std::string& id) {
    // The fallback is static because the function returns a reference; a local object would be
    // gone by the time the caller reads it. A reference to a found entry lasts as long as that map
    // entry.
    static const ModSelection empty;
    auto it = m.find(id);
    return it == m.end() ? empty : it->second;
}

// The feature's on/off state for one selection, without implicit requirements.
bool feature_on(const ModFeature& f, const ModSelection& s) {
    // A legacy feature has no switch of its own and follows the package-wide enabled flag.
    if (f.legacy) return s.enabled;
    auto it = s.features.find(f.id);
    // An entry in features can exist just to hold option values or resource paths. enabled_set
    // tells an explicit choice from such an entry, so a feature that is on by default stays on
    // when the user has only picked a file for it.
    if (it != s.features.end() && it->second.enabled_set) return it->second.enabled;
    return f.default_enabled;
}

// A UTF-8 text from state.toml as a path; a text that is not UTF-8 gives an empty path.
fs::path utf8_path(const std::string& text) {
    try {
        return fs::path(std::u8string(text.begin(), text.end()));
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

// The first registration of an id wins: emplace leaves an existing entry alone and the call
// returns false, as it does for a malformed id or an empty resolver.
bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver) {
    if (!valid_id(id) || !resolver) return false;
    return builtin_resolvers().emplace(id, std::move(resolver)).second;
}

void mod_clear_builtin_resolvers_for_tests() { builtin_resolvers().clear(); }

// The pointer refers to the entry inside the map. Later registrations do not move std::map nodes,
// so it stays usable until the resolvers are cleared.
const ModBuiltinResolver* mod_find_builtin_resolver(const std::string& id) {
    auto& r = builtin_resolvers();
    auto it = r.find(id);
    return it == r.end() ? nullptr : &it->second;
}

// Only the primary is mandatory. A duplicate id is refused and keeps the functions registered
// first.
bool mod_register_media_preparer(const std::string& id, ModPrepareFunction primary, ModPrepareFunction secondary) {
    if (!valid_id(id) || !primary) return false;
    return media_preparers().emplace(id, MediaPreparer{std::move(primary), std::move(secondary)}).second;
}

bool mod_media_preparer_registered(const std::string& id) { return media_preparers().count(id) != 0; }

// Resolves the default a package ships for a slot. The result is empty unless the target exists,
// has the kind the format asks for, and really lies inside the package folder.
fs::path package_default_path(const ModPackage& pkg, const ModResource& r) {
    const bool want_dir = r.format == "directory" || r.format == "folder";
    const fs::path candidate = pkg.folder / utf8_path(r.default_path);
    std::error_code ec;
    const fs::file_status st = fs::status(candidate, ec);
    // fs::status follows symbolic links, so the kind tested is that of the link's target, and a
    // missing file ends here as well.
    if (ec || (want_dir ? !fs::is_directory(st) : !fs::is_regular_file(st))) return {};
    // Both sides are made canonical before they are compared, because a purely textual check would
    // miss a link inside the package that points elsewhere.
    const fs::path c = fs::canonical(candidate, ec);
    if (ec) return {};
    const fs::path folder = fs::canonical(pkg.folder, ec);
    if (ec) return {};
    const fs::path rel = c.lexically_relative(folder);
    // With the folder at /mods/a and a default that resolves to /mods/b/x.bin, rel is ../b/x.bin;
    // its first part is "..", so the path is refused.
    if (rel.empty() || rel.is_absolute() || *rel.begin() == "..") return {};
    return candidate;
}

// Picks a path in fixed order: the non-empty text stored in the selection, then the package's own
// default, then fallback. Features that are legacy or not declared in the package have no resource
// slots here and give an empty path.
fs::path effective_resource_path(const ModPackage& pkg, const ModSelection& sel, const std::string& feature,
                                 const std::string& resource, const fs::path& fallback) {
    const ModFeature* f = find_feature(pkg, feature);
    if (!f || f->legacy) return {};
    if (auto fs_it = sel.features.find(feature); fs_it != sel.features.end())
        if (auto r = fs_it->second.resources.find(resource); r != fs_it->second.resources.end() && !r->second.empty())
            return utf8_path(r->second);
    const ModResource* r = find_resource(pkg, feature, resource);
    // Once a package declares a default, that branch is final: if the default does not resolve,
    // the result is empty and fallback is not tried.
    if (r && !r->default_path.empty() && !pkg.folder.empty()) return package_default_path(pkg, *r);
    return fallback;
}

fs::path ModPackageManager::generated_resource_default(const std::string& package, const std::string& feature,
                                                       const std::string& resource) const {
    auto it = generated_defaults.find({package, feature, resource});
    return it == generated_defaults.end() ? fs::path() : it->second;
}

// Records a default below the mods root for a slot that the selected package declares. Slots with
// a shared source are refused, because feature_resource_path resolves those by source name. The
// file need not exist yet, and a second call for the same slot replaces the first.
bool ModPackageManager::set_generated_feature_resource_default(const std::string& package, const std::string& feature,
                                                               const std::string& resource, const fs::path& rel,
                                                               std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    const ModPackage* p = selected_package(package);
    const ModResource* r = p ? find_resource(*p, feature, resource) : nullptr;
    if (!r || !r->shared_source.empty() || rel.empty() || rel.has_root_name() || rel.has_root_directory())
        return fail("invalid generated resource default");
    // Each component is checked, so a/../b is refused even though it would end up below the root.
    // A trailing slash is refused too, since iterating a/b/ yields an empty last part.
    for (const fs::path& part : rel)
        if (part.empty() || part == "." || part == "..")
            return fail("generated resource default must stay relative to mods root");
    std::error_code ec;
    const fs::path abs = fs::absolute(root / rel, ec);
    if (ec) return fail(ec.message());
    generated_defaults[{package, feature, resource}] = abs;
    return true;
}

// Resolves a slot to a path, or to an empty path when nothing supplies one. A slot with a shared
// source is answered by any package that shares the same source name, so a file picked once serves
// them all.
fs::path ModPackageManager::feature_resource_path(const std::string& package, const std::string& feature,
                                                  const std::string& resource) const {
    const ModPackage* p = selected_package(package);
    if (!p) return {};
    const ModResource* r = find_resource(*p, feature, resource);
    if (r && !r->shared_source.empty()) {
        // An entry in sources outranks whatever the individual packages have selected, and is
        // returned as it stands.
        if (auto b = sources.find(r->shared_source); b != sources.end()) return b->second;
        for (const auto& [id, versions] : catalog) {
            auto s = selections.find(id);
            // Only packages with a stored selection take part, each in its selected version. The
            // first non-empty path in catalog order wins, and the requesting package is searched
            // in the same pass as the others.
            if (s == selections.end()) continue;
            const ModPackage* q = find_selected(catalog, id, s->second);
            if (!q) continue;
            for (const ModResource& other : q->resource) {
                if (other.shared_source != r->shared_source) continue;
                fs::path path = effective_resource_path(*q, s->second, other.feature, other.id,
                                                        generated_resource_default(id, other.feature, other.id));
                if (!path.empty()) return path;
            }
        }
        return {};
    }
    return effective_resource_path(*p, selection_or_empty(selections, package), feature, resource,
                                   generated_resource_default(package, feature, resource));
}

// Tells whether the slot's when conditions hold for the stored option values. It does not look at
// whether the feature itself is switched on.
bool ModPackageManager::feature_resource_active(const std::string& package, const std::string& feature,
                                                const std::string& resource) const {
    const ModPackage* p = selected_package(package);
    const ModResource* r = p ? find_resource(*p, feature, resource) : nullptr;
    return r && conditions_match(*p, selection_or_empty(selections, package), feature, r->when);
}

// Answers whether the disc has to be hashed before targets can be decided. Packages with no
// feature switched on are passed over, so they cannot cause the hashing.
bool ModPackageManager::needs_disc_digest(const std::string& game, const std::string& exe) const {
    for (const auto& [id, versions] : catalog) {
        const ModSelection& s = selection_or_empty(selections, id);
        const ModPackage* p = find_selected(catalog, id, s);
        if (!p) continue;
        bool any_on = false;
        for (const ModFeature& f : p->feature)
            if (feature_on(f, s)) {
                any_on = true;
                break;
            }
        if (!any_on) continue;
        if (!p->derived_disc.empty()) return true;
        // Among the targets that fit this game and executable, one without a disc hash already
        // matches any disc. The digest is needed only if all the fitting targets name one: a
        // single target with a hash gives true, and adding a second without a hash gives false.
        bool named = false, unnamed = false;
        for (const ModTarget& t : p->target) {
            if (!(t.game_id == "*" || t.game_id == game) || !(t.exe_sha256.empty() || t.exe_sha256 == exe)) continue;
            (t.disc_sha256.empty() ? unnamed : named) = true;
        }
        if (named && !unnamed) return true;
    }
    return false;
}

// Runs the registered preparer for each enabled feature of the packages that name one and target
// this game, then stores the output paths as selected resources. It is all or nothing: results
// gather in a copy, and a failure, cancellation or exception leaves selections as it was.
bool ModPackageManager::prepare_resources(const std::string& game, const fs::path& source_disc,
                                          const fs::path& imports_folder, std::string* error, bool use_secondary,
                                          const ModPrepareProgress& progress) {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    try {
        // Feature switches and when conditions are read from the effective selections, while
        // outputs go into a copy of the stored ones.
        const auto effective = effective_selections();
        auto working = selections;
        for (const auto& [id, versions] : catalog) {
            const ModPackage* p = selected_package(id);
            if (!p || p->prepare.empty()) continue;
            bool for_game = false;
            for (const ModTarget& t : p->target) for_game |= t.game_id == "*" || t.game_id == game;
            if (!for_game) continue;
            const ModSelection& s = selection_or_empty(effective, id);
            for (const ModFeature& f : p->feature) {
                if (!feature_on(f, s)) continue;
                auto reg = media_preparers().find(p->prepare);
                if (reg == media_preparers().end()) return fail(p->name + ": media preparer is not installed");
                if (progress && !progress(-1.0f, "Preparing " + f.name)) return fail("Preparation canceled.");
                ModPrepareContext ctx;
                ctx.package = p;
                ctx.feature_id = f.id;
                ctx.source_disc = source_disc;
                ctx.imports_folder = imports_folder;
                ctx.program_folder = root.parent_path();
                ctx.progress = progress;
                for (const ModResource& r : p->resource) {
                    if (r.feature != f.id || !r.input_only || !conditions_match(*p, s, f.id, r.when)) continue;
                    // This lookup reads the member selections, not working, so a feature does not
                    // see paths produced earlier in the same run.
                    fs::path path = feature_resource_path(id, f.id, r.id);
                    // An optional input without a path still gets an entry in ctx.inputs, holding
                    // an empty path.
                    if (path.empty() && r.required) return fail(p->name + ": select " + r.label);
                    ctx.inputs[r.id] = path;
                }
                const ModPrepareFunction& fn = use_secondary ? reg->second.secondary : reg->second.primary;
                if (!fn) return fail(p->name + ": ");
                std::map<std::string, fs::path> outputs;
                std::string why;
                bool prepared;
                {
                    // The inner block ends the timing scope as soon as the preparer returns, so
                    // the checks below are not counted. timing.ok has to be set before that.
                    HostLaunchTimingScope timing(HOST_LAUNCH_MEDIA_PROVIDER, id.c_str(), f.id.c_str());
                    prepared = timing.ok = fn(ctx, outputs, why);
                }
                if (!prepared) return fail(p->name + ": " + why);
                for (const auto& [rid, path] : outputs) {
                    const ModResource* r = find_resource(*p, f.id, rid);
                    // An output is accepted only for a declared slot of this feature that is not
                    // input-only, carries a sha256 and has matching when conditions. One
                    // unacceptable output fails the whole run.
                    bool ok = r && !r->input_only && !r->sha256.empty();
                    if (ok)
                        for (const auto& [opt, value] : r->when)
                            ok &= effective_option_value(*p, s, f.id, opt) == value;
                    if (!ok) return fail("preparer returned an undeclared or unverified output");
                    // The path is stored as UTF-8 text, the form utf8_path turns back into a path
                    // when the slot is resolved.
                    const std::u8string u8 = path.u8string();
                    working[id].features[f.id].resources[rid] = std::string(u8.begin(), u8.end());
                }
                // The reverse check: a required output slot whose conditions hold must have been
                // delivered. Slots ruled out by the current options may be absent.
                for (const ModResource& r : p->resource)
                    if (r.feature == f.id && !r.input_only && r.required && conditions_match(*p, s, f.id, r.when) &&
                        !outputs.count(r.id))
                        return fail(p->name + ": preparer omitted " + r.label);
            }
        }
        if (progress && !progress(-1.0f, "Verifying prepared content")) return fail("Preparation canceled.");
        // This is the only point where the member changes, after the last chance to cancel.
        selections = std::move(working);
        return true;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

}  // namespace AmbertideV4

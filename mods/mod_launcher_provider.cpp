// The launcher's table over the mod runtime (see the header): the read-only slots fill records
// from the runtime's package manager and last resolution; the mutations change the selection,
// save it at once and refresh the plan the launcher is shown. A change whose save fails is undone,
// so the launcher never shows a choice the next start would not find.
#include "mods/mod_launcher_provider.h"

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "mods/mod_launch_timing.h"
#include "mods/mod_netplay.h"
#include "mods/mod_packages.h"
#include "mods/mod_runtime.h"
#include "mods/mod_texture_packs.h"

namespace fs = std::filesystem;

namespace AmbertideV4 {
namespace {

// Serves the launcher's mod screens from the package manager and carries the player's choices back
// to it. Read slots look packages, features, options and resources up anew on each call and copy
// them into fixed-size records, so an index is good only until the catalog or the selection
// changes. Changes to the selection pass through mutate, whose new resolution then supplies the
// diagnostics the read slots show. Slots return 1 for success and 0 for failure, and failed
// changes and commits leave their reason in the runtime's last error. The lobby flag narrows the
// feature list and nothing else.
bool s_netplay_lobby_view = false;

ModPackageManager& mgr() { return mod_runtime_manager(); }

// The size comes from the array itself, so a plain pointer does not compile here. Text too long
// for its field is cut without notice and still ends in a terminator: a 64-byte field keeps 63
// bytes.
template <size_t N>
void put(char (&dst)[N], const std::string& src) {
    std::snprintf(dst, N, "%s", src.c_str());
}

// Gives the selected version of the package, which is the one the slots built on it describe. A
// null ID gives null, so callers test one pointer for both cases.
const ModPackage* package_of(const char* id) { return id ? mgr().selected_package(id) : nullptr; }

// The order is that in which the catalog iterates, and it gives provider_package_get its index. It
// must be the same between two calls for a launcher that counts up from 0.
std::vector<std::string> package_ids() {
    std::vector<std::string> ids;
    for (const auto& [id, versions] : mgr().catalog) ids.push_back(id);
    return ids;
}

// Holds pointers and owns nothing. The list is gathered for one call and used before that call
// returns; it must not be kept across a change to the catalog.
struct FeatureRef {
    const ModPackage* package;
    const ModFeature* feature;
};
// The lobby view of a title whose netplay profile has a loading option lists that feature alone.
std::vector<FeatureRef> listed_features() {
    const DAREruNetplayProfile* profile = psx_mod_netplay_profile();
    // All three conditions are needed. A title without a profile, or with one that has no loading
    // plug-in, shows its full list in the lobby too.
    const bool loading_only = s_netplay_lobby_view && profile && profile->loading_plugin;
    std::vector<FeatureRef> out;
    // A package with no selected version adds no features. The count slot and the get slot both
    // use this list, so their indexes agree. Hidden features stay in it and are marked as such in
    // the record.
    for (const auto& [id, versions] : mgr().catalog)
        if (const ModPackage* p = mgr().selected_package(id))
            for (const ModFeature& f : p->feature)
                if (!loading_only || psx_mod_netplay_loading_feature(id.c_str(), f.id.c_str())) out.push_back({p, &f});
    return out;
}

// Counts a feature the manager treats as on without the player's own switch as well. The enabled
// fields shown to the launcher report the explicit switch alone.
bool feature_active(const ModPackage& p, const ModFeature& f) {
    return mgr().feature_enabled(p.id, f.id) || mgr().feature_implicitly_enabled(p.id, f.id);
}
// Only an installed package can be removed. A version that is not selected may go at once, while
// the selected one must first have none of its features active.
bool version_removable(const ModPackage& p, bool selected) {
    if (p.origin != MOD_ORIGIN_INSTALLED) return false;
    if (selected)
        for (const ModFeature& f : p.feature)
            if (feature_active(p, f)) return false;
    return true;
}

// The record has room for 8 links. Further ones are dropped, and the returned count covers what
// was written.
template <class Links>
int32_t fill_links(VantorLauncherCModAuthorLink (&out)[8], const Links& links) {
    int32_t n = 0;
    for (const auto& l : links) {
        if (n >= 8) break;
        put(out[n].label, l.name);
        put(out[n].url, l.url);
        ++n;
    }
    return n;
}

// The package-level selected value of an option: the selection's, else the default.
std::string package_value(const ModPackage& p, const ModOption& o) {
    // Looks the value up without creating a selection entry, so showing an option does not change
    // what is later saved.
    const auto it = mgr().selections.find(p.id);
    if (it != mgr().selections.end()) {
        const auto v = it->second.values.find(o.id);
        if (v != it->second.values.end()) return v->second;
    }
    return o.default_value;
}

// The value is passed in because the same option is shown in two ways: with its package-level
// value by provider_option_get and with its feature-level value by provider_feature_option_get.
void fill_option(const ModPackage& p, const ModOption& o, const std::string& value, VantorLauncherCModOption* out) {
    *out = VantorLauncherCModOption{};
    put(out->id, o.id);
    put(out->label, o.label);
    put(out->description, o.description);
    put(out->group, o.group);
    put(out->value, value);
    put(out->default_value, o.default_value);
    // The launcher's codes are 1 for an integer and 2 for a choice; every other type is reported
    // as 0.
    out->type = o.type == MOD_OPTION_INTEGER ? 1 : o.type == MOD_OPTION_CHOICE ? 2 : 0;
    out->min = o.min;
    out->max = o.max;
    out->step = o.step;
    out->choice_count = static_cast<int32_t>(o.choice.size());
    // An option may name a sibling of the same feature that switches it off while that sibling's
    // value is the text "true". When no sibling has that ID, the option stays enabled.
    if (!o.disabled_by.empty())
        for (const ModOption& d : p.option)
            if (d.feature == o.feature && d.id == o.disabled_by) {
                out->disabled = package_value(p, d) == "true";
                break;
            }
}

// A diagnostic concerns two features, and either of them may be the one asked about, so both sides
// are compared. A conflict thus shows up under both features.
bool involves(const ModResolution::Diagnostic& d, const std::string& package, const std::string& feature) {
    return (d.package_id == package && d.feature_id == feature) ||
           (d.other_package_id == package && d.other_feature_id == feature);
}

// --- read-only slots ------------------------------------------------------------------------

int provider_package_count(void*) { return static_cast<int>(mgr().catalog.size()); }

// The count slot covers the whole catalog, but a package without a selected version gives 0 here,
// so a caller must be ready for a 0 at an index below the count.
int provider_package_get(void*, int index, VantorLauncherCModPackage* out) {
    const std::vector<std::string> ids = package_ids();
    if (!out || index < 0 || index >= static_cast<int>(ids.size())) return 0;
    const ModPackage* p = mgr().selected_package(ids[index]);
    if (!p) return 0;
    *out = VantorLauncherCModPackage{};
    put(out->id, p->id);
    put(out->version, p->version);
    put(out->name, p->name);
    put(out->author, p->author);
    out->author_link_count = fill_links(out->author_links, p->author_link);
    put(out->description, p->description);
    put(out->license, p->license);
    put(out->source_name, p->source_name);
    put(out->source_url, p->source_url);
    // One enabled feature is enough to show the whole package as enabled.
    for (const ModFeature& f : p->feature) out->enabled |= mgr().feature_enabled(p->id, f.id) ? 1u : 0u;
    out->option_count = static_cast<uint32_t>(p->option.size());
    // The record describes the selected version, so the stricter removal rule for a selected
    // version applies.
    out->removable = version_removable(*p, true) ? 1 : 0;
    return 1;
}

// The index runs over the options of the whole package, whatever feature they belong to. For the
// index within one feature see provider_feature_option_get.
int provider_option_get(void*, const char* package, int index, VantorLauncherCModOption* out) {
    const ModPackage* p = package_of(package);
    if (!p || !out || index < 0 || index >= static_cast<int>(p->option.size())) return 0;
    fill_option(*p, p->option[index], package_value(*p, p->option[index]), out);
    return 1;
}

int provider_choice_get(void*, const char* package, const char* option, int index, VantorLauncherCModChoice* out) {
    const ModPackage* p = package_of(package);
    if (!p || !option || !out || index < 0) return 0;
    for (const ModOption& o : p->option) {
        if (o.id != option) continue;
        // The first option with this ID decides the result, so an index past its choices ends the
        // search with 0.
        if (index >= static_cast<int>(o.choice.size())) return 0;
        *out = VantorLauncherCModChoice{};
        put(out->value, o.choice[index].value);
        put(out->label, o.choice[index].label);
        return 1;
    }
    return 0;
}

// Gives null both for a null ID and for an unknown package. The pointer leads into the catalog
// itself and holds until the catalog changes.
const std::map<std::string, ModPackage>* versions_of(const char* package) {
    if (!package) return nullptr;
    const auto it = mgr().catalog.find(package);
    return it == mgr().catalog.end() ? nullptr : &it->second;
}

int provider_version_count(void*, const char* package) {
    const auto* v = versions_of(package);
    return v ? static_cast<int>(v->size()) : 0;
}

// Versions come in the order of their text, not of their numbers: "1.10" is listed before "1.9". A
// caller looking for the newest version must not rely on the last index.
int provider_version_get(void*, const char* package, int index, VantorLauncherCModVersion* out) {
    const auto* v = versions_of(package);
    if (!v || !out || index < 0 || index >= static_cast<int>(v->size())) return 0;
    // The range test above has to come first, since stepping an iterator past the end of the map
    // is undefined.
    const auto it = std::next(v->begin(), index);
    const ModPackage* chosen = mgr().selected_package(package);
    const bool selected = chosen && chosen->version == it->first;
    *out = VantorLauncherCModVersion{};
    put(out->version, it->first);
    out->selected = selected ? 1 : 0;
    out->removable = version_removable(it->second, selected) ? 1 : 0;
    return 1;
}

// The pointer leads into the shared error string. It holds until the next change or commit
// rewrites or clears that string, so a caller that keeps the text must copy it.
const char* provider_error(void*) { return mod_runtime_last_error().c_str(); }

int provider_feature_count(void*) { return static_cast<int>(listed_features().size()); }

// The index is that of listed_features, so switching the lobby view changes which feature it
// means.
int provider_feature_get(void*, int index, VantorLauncherCModFeature* out) {
    const std::vector<FeatureRef> all = listed_features();
    if (!out || index < 0 || index >= static_cast<int>(all.size())) return 0;
    const ModPackage& p = *all[index].package;
    const ModFeature& f = *all[index].feature;
    *out = VantorLauncherCModFeature{};
    put(out->id, f.id);
    put(out->package_id, p.id);
    put(out->version, p.version);
    put(out->package_name, p.name);
    put(out->name, f.name);
    // A feature without an author of its own shows the package's author, while the links come from
    // the package in either case.
    put(out->author, f.author.empty() ? p.author : f.author);
    out->author_link_count = fill_links(out->author_links, p.author_link);
    put(out->description, f.description);
    put(out->source_name, p.source_name);
    put(out->source_url, p.source_url);
    put(out->group, f.group);
    // The record has room for one message, so the first diagnostic that involves the feature is
    // shown. The diagnostic slots give the full list.
    for (const auto& d : mod_runtime_last_resolution().diagnostics)
        if (involves(d, p.id, f.id)) {
            put(out->diagnostic, d.message);
            out->has_diagnostic = 1;
            break;
        }
    out->enabled = mgr().feature_enabled(p.id, f.id) ? 1 : 0;
    // Counts by the same rule feature_option uses to number them, so an index below this count
    // finds an option.
    for (const ModOption& o : p.option) out->option_count += o.feature == f.id ? 1 : 0;
    out->hidden = f.hidden ? 1 : 0;
    out->channel = static_cast<uint32_t>(f.channel);
    out->quick = mgr().quick_visible(p.id, f.id) ? 1 : 0;
    // The || binds more tightly than the conditional, so this is 1 when either the feature itself
    // or the runtime asks for it.
    out->vsync_off = f.vsync_off || mod_runtime_vsync_forced(p.id, f.id) ? 1 : 0;
    return 1;
}

// Finds an option in one of two ways: by ID when one is given, otherwise by its place among the
// options of this feature. If a package lists options for features A, B and A, index 1 of A is the
// third option.
const ModOption* feature_option(const ModPackage* p, const char* feature, const char* option, int index) {
    if (!p || !feature) return nullptr;
    int n = 0;
    for (const ModOption& o : p->option) {
        if (o.feature != feature) continue;
        // The counter moves only when no ID was given, and only for options of this feature,
        // because others were skipped above.
        if (option ? o.id == option : n++ == index) return &o;
    }
    return nullptr;
}

int provider_feature_option_get(void*, const char* package, const char* feature, int index,
                                VantorLauncherCModOption* out) {
    const ModPackage* p = package_of(package);
    const ModOption* o = index < 0 ? nullptr : feature_option(p, feature, nullptr, index);
    // An option that was found implies a package, so p needs no test of its own before it is used
    // below.
    if (!o || !out) return 0;
    fill_option(*p, *o, mgr().feature_option_value(p->id, feature, o->id), out);
    return 1;
}

int provider_feature_choice_get(void*, const char* package, const char* feature, const char* option, int index,
                                VantorLauncherCModChoice* out) {
    // The null test on the option matters: feature_option reads a null ID as a request by index
    // and would return the feature's first option.
    const ModOption* o = option ? feature_option(package_of(package), feature, option, 0) : nullptr;
    if (!o || !out || index < 0 || index >= static_cast<int>(o->choice.size())) return 0;
    *out = VantorLauncherCModChoice{};
    put(out->value, o->choice[index].value);
    put(out->label, o->choice[index].label);
    return 1;
}

// The pointers lead into the last resolution, which mutate replaces after a successful change, so
// the list must be used before the next change.
std::vector<const ModResolution::Diagnostic*> diagnostics_of(const char* package, const char* feature) {
    std::vector<const ModResolution::Diagnostic*> out;
    if (!package || !feature) return out;
    for (const auto& d : mod_runtime_last_resolution().diagnostics)
        if (involves(d, package, feature)) out.push_back(&d);
    return out;
}

int provider_diagnostic_count(void*, const char* package, const char* feature) {
    return static_cast<int>(diagnostics_of(package, feature).size());
}

int provider_diagnostic_get(void*, const char* package, const char* feature, int index,
                            VantorLauncherCModDiagnostic* out) {
    const auto all = diagnostics_of(package, feature);
    if (!out || index < 0 || index >= static_cast<int>(all.size())) return 0;
    const auto& d = *all[index];
    *out = VantorLauncherCModDiagnostic{};
    out->severity = 2;
    put(out->resource, d.resource);
    put(out->message, d.message);
    // The record names the other side of the problem. For a conflict stored as A/x against B/y, a
    // question about A/x gives B/y and a question about B/y gives A/x.
    const bool own = d.package_id == package && d.feature_id == feature;
    put(out->related_package, own ? d.other_package_id : d.package_id);
    put(out->related_feature, own ? d.other_feature_id : d.feature_id);
    return 1;
}

// Leaves out hidden resources and those the manager does not count as active at present, so an
// option that changes this can also change the indexes.
std::vector<const ModResource*> resources_of(const ModPackage* p, const char* feature) {
    std::vector<const ModResource*> out;
    if (!p || !feature) return out;
    for (const ModResource& r : p->resource)
        if (r.feature == feature && !r.hidden && mgr().feature_resource_active(p->id, feature, r.id)) out.push_back(&r);
    return out;
}

int provider_feature_resource_count(void*, const char* package, const char* feature) {
    return static_cast<int>(resources_of(package_of(package), feature).size());
}

int provider_feature_resource_get(void*, const char* package, const char* feature, int index,
                                  VantorLauncherCModResource* out) {
    const ModPackage* p = package_of(package);
    const auto all = resources_of(p, feature);
    if (!out || index < 0 || index >= static_cast<int>(all.size())) return 0;
    const ModResource& r = *all[index];
    const std::string path = mgr().feature_resource_path(p->id, feature, r.id).string();
    // The overloads that take an error code report a failed lookup as "not there" instead of
    // throwing through the launcher's C interface.
    std::error_code ec;
    bool present = false;
    if (!path.empty()) {
        const fs::path fp = fs::path(path);
        // The resource's format decides what counts as present: a file where a folder is expected
        // is reported as missing, and so is the reverse.
        present = r.format == "directory" || r.format == "folder" ? fs::is_directory(fp, ec)
                                                                   : fs::is_regular_file(fp, ec);
    }
    std::string status = path.empty() ? "Not selected" : present ? "Selected" : "Selected path is missing";
    // For a texture resource the checker's verdict replaces the plain test of existence, and its
    // text becomes the status for a good folder as well as a bad one.
    if (!r.texture_game_id.empty()) {
        // The key joins game ID and path, so one folder can carry separate verdicts for two games.
        // The stored verdict saves checking the folder again each time the launcher asks for the
        // record.
        const std::string key = r.texture_game_id + "\n" + path;
        auto& verdicts = texture_install_status();
        auto it = verdicts.find(key);
        if (it == verdicts.end()) {
            TextureInstallVerdict v;
            v.ok = texture_install_validate(path, r.texture_game_id, v.reason, nullptr);
            it = verdicts.emplace(key, v).first;
        }
        present = it->second.ok;
        status = it->second.reason;
    }
    *out = VantorLauncherCModResource{};
    put(out->id, r.id);
    put(out->label, r.label);
    put(out->description, r.description);
    put(out->path, path);
    put(out->status, status);
    put(out->file_patterns, r.file_patterns);
    put(out->file_description, r.file_description);
    out->required = r.required ? 1 : 0;
    out->present = present ? 1 : 0;
    put(out->format, r.format);
    return 1;
}

// --- mutations ------------------------------------------------------------------------------

// The shared skeleton: change, save, refresh the plan the launcher is shown. A failed save puts
// the selection back as it was before the change.
template <class Change>
int mutate(Change&& change) {
    std::string error;
    // These are copies, not references: the change edits the originals in place, and a failed save
    // needs the earlier values to put back.
    const auto selections = mgr().selections;
    const auto defaults = mgr().generated_defaults;
    const auto sources = mgr().sources;
    bool ok = change(error);
    // Saving is tried only after the change itself succeeded, so a refused change does not rewrite
    // the saved state.
    if (ok && !mgr().save_state(&error)) {
        mgr().selections = selections;
        mgr().generated_defaults = defaults;
        mgr().sources = sources;
        // The right-hand side is built before the assignment, so the reason given by the save is
        // kept at the end of the message.
        error = "The mod selection could not be saved, so the change was undone: " + error;
        ok = false;
    }
    if (!ok) {
        mod_runtime_last_error() = error;
        return 0;
    }
    // The plan starts out empty and stays so when no disc has been measured. Storing it even then
    // clears diagnostics that belonged to the selection before the change.
    ModResolution plan;
    if (!mod_runtime_measured_disc_path().empty())
        plan = mgr().resolve(mod_runtime_game_id(), mod_runtime_measured_disc_digest(), mod_runtime_measured_disc_digest(),
                             true);
    mod_runtime_last_resolution() = std::move(plan);
    // A plan with diagnostics still counts as success. The change has been saved, and the launcher
    // learns of conflicts through the diagnostic slots.
    mod_runtime_last_error().clear();
    return 1;
}

// The texture check runs only when a feature is switched on, so a broken or missing folder cannot
// stop the player from switching it off.
bool feature_enable_impl(const std::string& package, const std::string& feature, bool enabled, std::string& error) {
    const ModFeature* f = mgr().selected_feature(package, feature);
    const ModPackage* p = mgr().selected_package(package);
    if (enabled && p && !texture_install_check(*p, feature, error, false)) return false;
    // A legacy feature has no switch of its own here, so the whole package is switched in its
    // place.
    if (f && f->legacy) return mgr().set_enabled(package, enabled, &error);
    return mgr().set_feature_enabled(package, feature, enabled, &error);
}

bool feature_set_option_impl(const std::string& package, const std::string& feature, const std::string& option,
                             const std::string& value, std::string& error) {
    const ModFeature* f = mgr().selected_feature(package, feature);
    if (f && f->legacy) return mgr().set_option(package, option, value, &error);
    // Turning replacements on needs a folder that passes the check for every texture resource of
    // the feature. Another value skips this, which lets the player turn replacements off while the
    // folder is bad.
    if (option == "replacements" && value == "true")
        if (const ModPackage* p = mgr().selected_package(package))
            for (const ModResource& r : p->resource) {
                if (r.feature != feature || r.texture_game_id.empty()) continue;
                const std::string folder = mgr().feature_resource_path(package, feature, r.id).string();
                if (!texture_install_validate(folder, r.texture_game_id, error, nullptr)) return false;
            }
    return mgr().set_feature_option(package, feature, option, value, &error);
}

// The steps depend on their order: installing fills in the ID and version, the scan brings the new
// package into the catalog, and the selection then finds it there. The first step that fails ends
// the chain, and its message is the one reported.
int provider_install(void*, const char* archive) {
    if (!archive) return 0;
    return mutate([&](std::string& e) {
        std::string id, version;
        return mgr().install_archive(fs::path(archive), &id, &version, &e) && mgr().scan(&e) &&
               mgr().select_version(id, version, &e);
    });
}
// As in the other mutation slots, a null argument returns 0 before mutate runs, so the last error
// text is left as it was.
int provider_remove(void*, const char* package, const char* version) {
    if (!package || !version) return 0;
    return mutate([&](std::string& e) { return mgr().remove_version(package, version, &e); });
}
int provider_enable(void*, const char* package, int enabled) {
    if (!package) return 0;
    return mutate([&](std::string& e) { return mgr().set_enabled(package, enabled != 0, &e); });
}
int provider_select(void*, const char* package, const char* version) {
    if (!package || !version) return 0;
    return mutate([&](std::string& e) { return mgr().select_version(package, version, &e); });
}
int provider_set_option(void*, const char* package, const char* option, const char* value) {
    if (!package || !option || !value) return 0;
    return mutate([&](std::string& e) { return mgr().set_option(package, option, value, &e); });
}
// Goes through the shared helper, not straight to the manager, so that the texture check and the
// legacy case apply.
int provider_feature_enable(void*, const char* package, const char* feature, int enabled) {
    if (!package || !feature) return 0;
    return mutate([&](std::string& e) { return feature_enable_impl(package, feature, enabled != 0, e); });
}
int provider_feature_set_option(void*, const char* package, const char* feature, const char* option,
                                const char* value) {
    if (!package || !feature || !option || !value) return 0;
    return mutate([&](std::string& e) { return feature_set_option_impl(package, feature, option, value, e); });
}

// Checks the shape of the text: each lead byte must be followed by as many continuation bytes as
// it announces. C3 A9 passes, since C3 announces two bytes and A9 is a continuation, while a lone
// A9 gives a length of 0 and fails. An empty string is valid.
bool valid_utf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // A sequence cut off by the end of the string is refused here, before the loop below reads
        // its missing bytes.
        if (!n || i + n > s.size()) return false;
        for (size_t k = 1; k < n; k++)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// An empty path clears the player's choice, so the package's own default (or the generated
// folder) is used again.
bool clear_resource_choice(const std::string& package, const std::string& feature, const std::string& resource,
                           std::string& error) {
    const ModPackage* p = mgr().selected_package(package);
    const ModResource* r = nullptr;
    if (p)
        for (const ModResource& c : p->resource)
            if (c.feature == feature && c.id == resource) r = &c;
    // An unknown resource is an error, but a known one without a stored choice is not: clearing it
    // again succeeds.
    if (!r) {
        error = "unknown feature resource";
        return false;
    }
    // A resource with a shared source has its choice stored under that key, so clearing it affects
    // whatever else uses the same key. The feature's own entry is cleared below as well.
    if (!r->shared_source.empty()) mgr().sources.erase(r->shared_source);
    // The lookups do not create entries, so clearing a choice in a package without a selection
    // leaves none behind.
    const auto sel = mgr().selections.find(package);
    if (sel != mgr().selections.end()) {
        const auto f = sel->second.features.find(feature);
        if (f != sel->second.features.end()) f->second.resources.erase(resource);
    }
    return true;
}

int provider_feature_resource_set_path(void*, const char* package, const char* feature, const char* resource,
                                       const char* path) {
    // Null and empty differ: a null path is refused, while an empty one asks for the choice to be
    // cleared.
    if (!package || !feature || !resource || !path) return 0;
    return mutate([&](std::string& e) {
        std::string chosen = path;
        if (!valid_utf8(chosen)) {
            e = "The selected path is not valid UTF-8 text.";
            return false;
        }
        // Clearing comes before the texture check, because there is no folder to examine.
        if (chosen.empty()) return clear_resource_choice(package, feature, resource, e);
        if (const ModPackage* p = mgr().selected_package(package); p && !chosen.empty())
            for (const ModResource& r : p->resource) {
                if (r.feature != feature || r.id != resource || r.texture_game_id.empty()) continue;
                // The contents of a folder may have changed while its path stayed the same, so the
                // stored verdicts are dropped and worked out again when next asked for.
                texture_install_status().clear();
                // While replacements are off the folder is stored without a check. The check takes
                // place in feature_set_option_impl when they are turned on.
                if (mgr().feature_option_value(package, feature, "replacements") == "false") continue;
                std::string folder;
                if (!texture_install_validate(chosen, r.texture_game_id, e, &folder)) return false;
                // The checker may settle on a different folder from the one the player picked, and
                // the folder it reports is what gets stored.
                chosen = folder;
            }
        return mgr().set_feature_resource_path(package, feature, resource, fs::path(chosen), &e);
    });
}

// Does not go through mutate, so the plan is not resolved again and a success leaves the last
// error text unchanged.
int provider_feature_set_quick(void*, const char* package, const char* feature, int visible) {
    if (!package || !feature) return 0;
    std::string error;
    if (!mgr().set_quick_visible(package, feature, visible != 0, &error)) {
        mod_runtime_last_error() = error;
        return 0;
    }
    return 1;
}

int provider_commit(void*, const char* disc) {
    // Opened first so that the whole commit is timed. Phases that open a scope on this thread
    // during the preparation are recorded as its children.
    HostLaunchTimingScope timing(HOST_LAUNCH_PROVIDER_COMMIT, nullptr, nullptr);
    std::string error;
    // The launcher's commit hears no preparation progress.
    const ModPrepareProgress silent;
    if (!mod_runtime_prepare_for_launcher(disc ? disc : "", error, silent)) {
        mod_runtime_last_error() = error;
        return 0;
    }
    mod_runtime_last_error().clear();
    // Set on the success path alone, so the failure return above is recorded as failed.
    timing.ok = true;
    return 1;
}

// The launcher's commit before a match: a title profile's terms, else the vanilla reset while
// content is not negotiated, else the LAN commit (this build receives no lobby offer).
int provider_commit_netplay(void*, const char* disc) {
    HostLaunchTimingScope timing(HOST_LAUNCH_PROVIDER_NETPLAY_COMMIT, nullptr, nullptr);
    const std::string path = disc ? disc : "";
    std::string error;
    bool ok;
    // The profile is asked first and so takes precedence over the negotiation setting. Exactly one
    // of the three branches runs, and each of them sets ok, which has no starting value.
    if (psx_mod_netplay_profile()) ok = mod_runtime_commit_netplay(path, error);
    else if (!mod_runtime_netplay_content_negotiation()) ok = mod_runtime_clear_for_netplay(&error);
    else ok = mod_runtime_commit_for_direct_netplay(path, error);
    if (!ok) {
        mod_runtime_last_error() = error;
        return 0;
    }
    mod_runtime_last_error().clear();
    timing.ok = true;
    return 1;
}

// The entries are matched to the table's fields by position, so they must keep the order in which
// VantorLauncherCModProvider declares them; one added or left out in the middle shifts those after
// it. A null entry is a slot with no function here. The table is not const, because the functions
// below write to it at run time.
VantorLauncherCModProvider provider = {
    nullptr,
    provider_package_count,
    provider_package_get,
    provider_option_get,
    provider_choice_get,
    provider_version_count,
    provider_version_get,
    provider_install,
    provider_remove,
    provider_enable,
    provider_select,
    provider_set_option,
    provider_commit,
    provider_error,
    provider_feature_count,
    provider_feature_get,
    provider_feature_option_get,
    provider_feature_choice_get,
    provider_feature_enable,
    provider_feature_set_option,
    provider_diagnostic_count,
    provider_diagnostic_get,
    nullptr,
    nullptr,
    provider_commit_netplay,
    provider_feature_resource_count,
    provider_feature_resource_get,
    provider_feature_resource_set_path,
    nullptr,
    nullptr,
    0,
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

// Returns the same static table on each call, so the caller must not free it. The quick slot is
// filled in here by name, so the table should be obtained through this function; setting it again
// on a later call changes nothing.
VantorLauncherCModProvider* mod_runtime_launcher_provider() {
    provider.feature_set_quick = provider_feature_set_quick;
    return &provider;
}

// Sets a field of the table for its reader. The feature list itself does not consult it and still
// returns hidden features with their mark.
void mod_runtime_set_hide_hidden_features(bool hide) { provider.hide_hidden_features = hide ? 1 : 0; }
// Takes effect at the next call that lists features, so counts and indexes obtained earlier must
// be fetched again.
void mod_runtime_set_netplay_lobby_view(bool on) { s_netplay_lobby_view = on; }

}  // namespace AmbertideV4

extern "C" {

// A plug-in's request takes the same route as a click in the launcher: it is checked, saved at
// once and followed by a new plan. It therefore changes the player's stored selection, not just
// the running session.
int psx_mod_feature_enable(const char* package, const char* feature, int enabled) {
    return AmbertideV4::mod_runtime_launcher_provider()->feature_enable(nullptr, package, feature, enabled);
}

// Returns 0 when one of the four strings is null or the change is refused. In the second case the
// reason is in the runtime's last error.
int psx_mod_feature_set_option(const char* package, const char* feature, const char* option, const char* value) {
    return AmbertideV4::mod_runtime_launcher_provider()->feature_set_option(nullptr, package, feature, option, value);
}

}  // extern "C"

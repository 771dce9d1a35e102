// Launcher mod table over the session's package store (see the header). Every call walks the
// catalog afresh: the launcher asks once a frame and the catalog holds a handful of packages, so
// an index over it would only have to be kept in step with every change.
#include "host/launcher/launcher_mod_table.h"

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_runtime.h"

namespace {

using AmbertideV4::ModFeature;
using AmbertideV4::ModOption;
using AmbertideV4::ModPackage;
using AmbertideV4::ModPackageManager;
using AmbertideV4::ModResource;

std::string s_error;

struct FeatureRef {
    const ModPackage* package;
    const ModFeature* feature;
};

// Features in catalog order: packages by id, each package's features as its manifest lists them.
std::vector<FeatureRef> features() {
    std::vector<FeatureRef> out;
    ModPackageManager& mgr = AmbertideV4::mod_runtime_manager();
    for (const auto& [id, versions] : mgr.catalog)
        if (const ModPackage* p = mgr.selected_package(id))
            for (const ModFeature& f : p->feature) out.push_back({p, &f});
    return out;
}

const ModPackage* package_of(const char* id) {
    return id ? AmbertideV4::mod_runtime_manager().selected_package(id) : nullptr;
}

std::vector<const ModOption*> options_of(const ModPackage* p, const char* feature) {
    std::vector<const ModOption*> out;
    if (!p || !feature) return out;
    for (const ModOption& o : p->option)
        if (o.feature == feature) out.push_back(&o);
    return out;
}

template <size_t N>
void put(char (&dst)[N], const std::string& src) {
    std::snprintf(dst, N, "%s", src.c_str());
}

// A change is kept only when the selection file takes it, so the launcher never shows a choice
// the next start would not find.
int saved(bool changed, const std::string& why) {
    if (!changed) {
        s_error = why.empty() ? "The mod operation failed." : why;
        return 0;
    }
    std::string error;
    if (!AmbertideV4::mod_runtime_manager().save_state(&error)) {
        s_error = "Could not save the mod selection: " + error;
        return 0;
    }
    return 1;
}

const char* t_error(void*) { return s_error.c_str(); }

int t_count(void*) { return static_cast<int>(features().size()); }

int t_feature(void*, int index, VantorLauncherCModFeature* out) {
    const std::vector<FeatureRef> all = features();
    if (!out || index < 0 || index >= static_cast<int>(all.size())) return 0;
    const ModPackage& p = *all[index].package;
    const ModFeature& f = *all[index].feature;
    const ModPackageManager& mgr = AmbertideV4::mod_runtime_manager();
    *out = VantorLauncherCModFeature{};
    put(out->id, f.id);
    put(out->package_id, p.id);
    put(out->name, f.name.empty() ? f.id : f.name);
    put(out->group, f.group);
    put(out->package_name, p.name);
    put(out->package_version, p.version);
    put(out->description, f.description);
    out->enabled = mgr.feature_enabled(p.id, f.id) ? 1 : 0;
    out->option_count = static_cast<int32_t>(options_of(&p, f.id.c_str()).size());
    out->forces_vsync_off = f.vsync_off ? 1 : 0;
    out->hidden = f.hidden ? 1 : 0;
    out->channel = static_cast<int32_t>(f.channel);
    out->quick = mgr.quick_visible(p.id, f.id) ? 1 : 0;
    return 1;
}

// The feature's files the player sees: its resources in manifest order, hidden and inactive
// ones left out.
std::vector<const ModResource*> resources_of(const char* package, const char* feature) {
    std::vector<const ModResource*> out;
    const ModPackage* p = package_of(package);
    if (!p || !feature) return out;
    const ModPackageManager& mgr = AmbertideV4::mod_runtime_manager();
    for (const ModResource& r : p->resource)
        if (r.feature == feature && !r.hidden && mgr.feature_resource_active(p->id, feature, r.id)) out.push_back(&r);
    return out;
}

int t_resource_count(void*, const char* package, const char* feature) {
    return static_cast<int>(resources_of(package, feature).size());
}

int t_resource(void*, const char* package, const char* feature, int index, VantorLauncherCModResource* out) {
    const std::vector<const ModResource*> all = resources_of(package, feature);
    if (!out || index < 0 || index >= static_cast<int>(all.size())) return 0;
    const ModResource& r = *all[index];
    const std::filesystem::path path = AmbertideV4::mod_runtime_manager().feature_resource_path(package, feature, r.id);
    *out = VantorLauncherCModResource{};
    put(out->id, r.id);
    put(out->label, r.label.empty() ? r.id : r.label);
    put(out->description, r.description);
    put(out->path, path.string());
    put(out->file_patterns, r.file_patterns);
    put(out->file_description, r.file_description);
    put(out->format, r.format);
    out->required = r.required ? 1 : 0;
    std::error_code ec;
    const bool folder = r.format == "directory" || r.format == "folder";
    const bool present = !path.empty() && (folder ? std::filesystem::is_directory(path, ec)
                                                  : std::filesystem::is_regular_file(path, ec));
    out->present = present ? 1 : 0;
    put(out->status, path.empty() ? "Not selected" : present ? "Selected" : "Selected path is missing");
    return 1;
}

int t_resource_set(void*, const char* package, const char* feature, const char* resource, const char* path) {
    s_error.clear();
    if (!package || !feature || !resource || !path) return saved(false, "");
    ModPackageManager& mgr = AmbertideV4::mod_runtime_manager();
    if (!*path) {
        // Clearing goes back to the package's own default, when it has one.
        const auto sel = mgr.selections.find(package);
        if (sel != mgr.selections.end()) {
            const auto f = sel->second.features.find(feature);
            if (f != sel->second.features.end()) f->second.resources.erase(resource);
        }
        return saved(true, "");
    }
    std::string why;
    return saved(mgr.set_feature_resource_path(package, feature, resource, path, &why), why);
}

int t_set_quick(void*, const char* package, const char* feature, int visible) {
    s_error.clear();
    std::string why;
    if (package && feature && AmbertideV4::mod_runtime_manager().set_quick_visible(package, feature, visible != 0, &why))
        return 1;
    s_error = why.empty() ? "The mod operation failed." : why;
    return 0;
}

int t_option(void*, const char* package, const char* feature, int index, VantorLauncherCModOption* out) {
    const ModPackage* p = package_of(package);
    const std::vector<const ModOption*> opts = options_of(p, feature);
    if (!out || index < 0 || index >= static_cast<int>(opts.size())) return 0;
    const ModOption& o = *opts[index];
    const ModPackageManager& mgr = AmbertideV4::mod_runtime_manager();
    *out = VantorLauncherCModOption{};
    put(out->id, o.id);
    put(out->label, o.label.empty() ? o.id : o.label);
    put(out->description, o.description);
    put(out->group, o.group);
    put(out->value, mgr.feature_option_value(p->id, feature, o.id));
    out->type = static_cast<int32_t>(o.type);
    out->choice_count = static_cast<int32_t>(o.choice.size());
    out->min = static_cast<int32_t>(o.min);
    out->max = static_cast<int32_t>(o.max);
    out->step = static_cast<int32_t>(o.step);
    out->disabled = !o.disabled_by.empty() && mgr.feature_option_value(p->id, feature, o.disabled_by) == "true";
    return 1;
}

int t_choice(void*, const char* package, const char* feature, const char* option, int index,
             VantorLauncherCModChoice* out) {
    for (const ModOption* o : options_of(package_of(package), feature)) {
        if (!option || o->id != option) continue;
        if (!out || index < 0 || index >= static_cast<int>(o->choice.size())) return 0;
        *out = VantorLauncherCModChoice{};
        put(out->value, o->choice[index].value);
        put(out->label, o->choice[index].label);
        return 1;
    }
    return 0;
}

int t_enable(void*, const char* package, const char* feature, int enable) {
    s_error.clear();
    if (!package || !feature) return saved(false, "");
    std::string why;
    const bool ok = AmbertideV4::mod_runtime_manager().set_feature_enabled(package, feature, enable != 0, &why);
    return saved(ok, why);
}

int t_set(void*, const char* package, const char* feature, const char* option, const char* value) {
    s_error.clear();
    if (!package || !feature || !option || !value) return saved(false, "");
    std::string why;
    const bool ok = AmbertideV4::mod_runtime_manager().set_feature_option(package, feature, option, value, &why);
    return saved(ok, why);
}

int t_commit(void*, const char* game_image) {
    s_error.clear();
    std::string why;
    if (AmbertideV4::mod_runtime_commit(game_image ? game_image : "", why, true)) return 1;
    s_error = why.empty() ? "The selected mods cannot be applied to this game." : why;
    return 0;
}

// Packages in catalog order (by id), each at its selected version.
std::vector<const ModPackage*> packages() {
    std::vector<const ModPackage*> out;
    ModPackageManager& mgr = AmbertideV4::mod_runtime_manager();
    for (const auto& [id, versions] : mgr.catalog)
        if (const ModPackage* p = mgr.selected_package(id)) out.push_back(p);
    return out;
}

int t_package_count(void*) { return static_cast<int>(packages().size()); }

int t_package(void*, int index, VantorLauncherCModPackage* out) {
    const std::vector<const ModPackage*> all = packages();
    if (!out || index < 0 || index >= static_cast<int>(all.size())) return 0;
    const ModPackage& p = *all[index];
    const ModPackageManager& mgr = AmbertideV4::mod_runtime_manager();
    *out = VantorLauncherCModPackage{};
    put(out->id, p.id);
    put(out->version, p.version);
    put(out->name, p.name.empty() ? p.id : p.name);
    put(out->author, p.author);
    for (const auto& link : p.author_link) {
        if (out->link_count >= 8) break;
        put(out->links[out->link_count].label, link.name);
        put(out->links[out->link_count].url, link.url);
        ++out->link_count;
    }
    put(out->description, p.description);
    put(out->license, p.license);
    put(out->source_name, p.source_name);
    put(out->source_url, p.source_url);
    for (const ModFeature& f : p.feature) out->enabled |= mgr.feature_enabled(p.id, f.id) ? 1 : 0;
    out->option_count = static_cast<int32_t>(p.option.size());
    out->removable = p.origin == AmbertideV4::MOD_ORIGIN_INSTALLED ? 1 : 0;
    return 1;
}

int t_install(void*, const char* path) {
    s_error.clear();
    if (!path || !*path) return saved(false, "");
    std::string id, version, why;
    if (!AmbertideV4::mod_runtime_manager().install_archive(path, &id, &version, &why)) {
        s_error = why.empty() ? "The package could not be installed." : "The package could not be installed: " + why;
        return 0;
    }
    return 1;
}

int t_remove(void*, const char* package, const char* version) {
    s_error.clear();
    if (!package || !version) return saved(false, "");
    std::string why;
    return saved(AmbertideV4::mod_runtime_manager().remove_version(package, version, &why), why);
}

const std::map<std::string, ModPackage>* versions_of(const char* package) {
    const auto& catalog = AmbertideV4::mod_runtime_manager().catalog;
    const auto it = package ? catalog.find(package) : catalog.end();
    return it == catalog.end() ? nullptr : &it->second;
}

int t_version_count(void*, const char* package) {
    const auto* v = versions_of(package);
    return v ? static_cast<int>(v->size()) : 0;
}

int t_version(void*, const char* package, int index, VantorLauncherCModVersion* out) {
    const auto* v = versions_of(package);
    if (!v || !out || index < 0 || index >= static_cast<int>(v->size())) return 0;
    const auto it = std::next(v->begin(), index);
    const ModPackage* chosen = AmbertideV4::mod_runtime_manager().selected_package(package);
    *out = VantorLauncherCModVersion{};
    put(out->version, it->first);
    out->selected = chosen && chosen->version == it->first ? 1 : 0;
    return 1;
}

int t_select(void*, const char* package, const char* version) {
    s_error.clear();
    if (!package || !version) return saved(false, "");
    std::string why;
    return saved(AmbertideV4::mod_runtime_manager().select_version(package, version, &why), why);
}

}  // namespace

const VantorLauncherCModProvider* launcher_mod_table() {
    static VantorLauncherCModProvider table{};
    if (!AmbertideV4::mod_runtime_initialised()) return nullptr;
    table.user = nullptr;
    table.error = t_error;
    table.feature_count = t_count;
    table.feature_get = t_feature;
    table.feature_option_get = t_option;
    table.feature_choice_get = t_choice;
    table.feature_enable = t_enable;
    table.feature_set_option = t_set;
    table.commit = t_commit;
    table.package_count = t_package_count;
    table.package_get = t_package;
    table.install = t_install;
    table.remove = t_remove;
    table.version_count = t_version_count;
    table.version_get = t_version;
    table.select = t_select;
    table.feature_resource_count = t_resource_count;
    table.feature_resource_get = t_resource;
    table.feature_resource_set_path = t_resource_set;
    table.feature_set_quick = t_set_quick;
    return &table;
}

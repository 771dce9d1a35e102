// Launcher mod table over the session's package store (see the header). Every call walks the
// catalog afresh: the launcher asks once a frame and the catalog holds a handful of packages, so
// an index over it would only have to be kept in step with every change.
#include "host/launcher/launcher_mod_table.h"

#include <cstdio>
#include <string>
#include <vector>

#include "mods/mod_runtime.h"

namespace {

using AmbertideV4::ModFeature;
using AmbertideV4::ModOption;
using AmbertideV4::ModPackage;
using AmbertideV4::ModPackageManager;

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
    return 1;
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
    return &table;
}

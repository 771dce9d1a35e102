// Feature options for plug-ins and their live changes from the in-game menu (see mod_host_api.h).
// A live change is an override in memory over the committed plan's value, kept only when a
// plug-in of that feature accepts it; the frame loop has already recorded the value in the
// selection, so later sessions start with it either way. Main (emulation) thread only.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "core/netplay_probe.h"
#include "mods/mod_host_api.h"
#include "mods/mod_plugins.h"
#include "mods/mod_runtime.h"

namespace {

using AmbertideV4::ModResolution;

// Built on first use, so a call that comes while other globals are still being constructed finds a
// ready map. No lock guards it.
std::map<std::string, std::string>& live_option_values() {
    static std::map<std::string, std::string> m;
    return m;
}

std::map<std::string, int (*)(const char*, const char*)>& option_changed_plugins() {
    static std::map<std::string, int (*)(const char*, const char*)> m;
    return m;
}

// The 0x1F separator keeps the parts apart: without it, "ab" + "c" and "a" + "bc" would share one
// override.
std::string live_option_key(const std::string& package, const std::string& feature, const std::string& option) {
    return package + '\x1F' + feature + '\x1F' + option;
}

// The order matters: the plan is not touched until the runtime is up.
bool plan_live() { return AmbertideV4::mod_runtime_initialised() && AmbertideV4::mod_runtime_plan().ok; }

bool copy_out(const std::string& value, char* out, size_t size) {
    // Nothing is cut: "on" needs 3 bytes, so a size of 2 fails. An empty value fails too.
    if (value.empty() || value.size() + 1 > size) return false;
    std::memcpy(out, value.c_str(), value.size() + 1);
    return true;
}

// Visits plan entries in plan order; one feature may own several. It does not check the plan, so
// callers establish plan_live() first.
template <class Fn>
void each_entry(const char* package, const char* feature, Fn fn) {
    for (const ModResolution::Plugin& p : AmbertideV4::mod_runtime_plan().plugins)
        if (p.package_id == package && p.feature_id == feature) fn(p);
}

}  // namespace

extern "C" {

int psx_mod_register_option_changed_plugin(const char* id, int (*fn)(const char*, const char*)) {
    if (!id || !*id || !fn) return 0;
    // A second registration under the same id replaces the first callback.
    option_changed_plugins()[id] = fn;
    return 1;
}

int psx_mod_option_value(const char* package, const char* feature, const char* option, char* out, uint32_t size) {
    // Cleared before the checks, so a refused call still leaves a readable empty string.
    if (out && size) out[0] = '\0';
    if (!package || !feature || !option || !out || !size || !plan_live()) return 0;
    auto it = live_option_values().find(live_option_key(package, feature, option));
    const std::string value = it != live_option_values().end()
                                  ? it->second
                                  : AmbertideV4::mod_runtime_manager().feature_option_value(
                                        AmbertideV4::mod_runtime_plan(), package, feature, option);
    return copy_out(value, out, size) ? 1 : 0;
}

int psx_mod_current_option_value(const char* option, char* out, int32_t size) {
    if (out && size > 0) out[0] = '\0';
    const ModResolution::Plugin* p = AmbertideV4::mod_current_plugin();
    // A negative size must stop here: cast to uint32_t, -1 would become 4294967295.
    if (!p || size <= 0) return 0;
    return psx_mod_option_value(p->package_id.c_str(), p->feature_id.c_str(), option, out, uint32_t(size));
}

int psx_mod_option_live_capable(const char* package, const char* feature) {
    if (!package || !feature || !plan_live()) return 0;
    int capable = 0;
    each_entry(package, feature, [&](const ModResolution::Plugin& p) { capable |= option_changed_plugins().count(p.plugin_id) ? 1 : 0; });
    return capable;
}

int psx_mod_option_live_host_only(const char* package, const char* feature) {
    if (!package || !feature || !plan_live()) return 0;
    bool any = false, all = true;
    each_entry(package, feature, [&](const ModResolution::Plugin& p) {
        any = true;
        all &= p.netplay_host_only;
    });
    // all starts true, so without any a feature with no plug-ins would count as host-only.
    return any && all ? 1 : 0;
}

int psx_mod_set_option_live(const char* package, const char* feature, const char* option, const char* value) {
    if (!package || !feature || !option || !value) return 0;
    // -1 marks a refusal for netplay and comes before the capability test, so during netplay an
    // unknown feature also gets -1, not 0.
    if (psx_netplay_active() && !psx_mod_option_live_host_only(package, feature)) return -1;
    if (!psx_mod_option_live_capable(package, feature)) return 0;
    auto& live = live_option_values();
    const std::string key = live_option_key(package, feature, option);
    auto before = live.find(key);
    const bool had = before != live.end();
    const std::string earlier = had ? before->second : std::string();
    // Stored before the callbacks, so a plug-in that asks for the option while it runs already
    // gets the new value.
    live[key] = value;
    bool accepted = false;
    each_entry(package, feature, [&](const ModResolution::Plugin& p) {
        auto cb = option_changed_plugins().find(p.plugin_id);
        if (cb == option_changed_plugins().end()) return;
        AmbertideV4::ModPluginScope scope(&p, nullptr);
        // Every registered entry is called, even after one accepts; a single acceptance keeps the
        // value.
        accepted |= cb->second(option, value) != 0;
    });
    if (accepted) return 1;
    // All refused: put back the earlier override, or drop the key so the plan's value shows again.
    if (had) live[key] = earlier;
    else live.erase(key);
    return 0;
}

void reset_live_option_overrides(void) { live_option_values().clear(); }

int psx_mod_save_selection(void) {
    if (!AmbertideV4::mod_runtime_initialised()) return 0;
    std::string why;
    if (AmbertideV4::mod_runtime_manager().save_state(&why)) return 1;
    std::fprintf(stderr, "ambertide: mods: could not save state.toml: %s\n", why.c_str());
    return 0;
}

}  // extern "C"

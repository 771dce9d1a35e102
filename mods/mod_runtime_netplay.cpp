// Netplay commit of the mod runtime: the offline selection kept aside for a match, following the
// host's switches and options, the profile settings every peer agrees on and the end of a match.
// Shares the session record with mod_runtime.cpp through mod_runtime_internal.h.
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_internal.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "core/dirty_ram.h"
#include "core/memory.h"
#include "core/psx_sha256.h"
#include "exec/exec_hooks.h"
#include "mods/mod_disc.h"
#include "mods/mod_function_overrides.h"
#include "mods/mod_host_api.h"
#include "mods/mod_launch_timing.h"
#include "mods/mod_netplay.h"
#include "mods/mod_packages.h"
#include "mods/mod_plugins.h"
#include "mods/mod_rules.h"
#include "mods/mod_snapshot.h"
#include "mods/mod_texture_packs.h"
#include "cdrom/iso_reader.h"
#include "platform/child_process.h"
#include "platform/temp_dir.h"


namespace AmbertideV4 {

// Only stores the switch. It resolves and installs nothing, so a plan that is already installed
// stays as it is.
void mod_runtime_set_netplay_content_negotiation(bool on) { s_netplay.netplay_content_negotiation_enabled = on; }
bool mod_runtime_netplay_content_negotiation() { return s_netplay.netplay_content_negotiation_enabled; }

// Puts the session into a vanilla state and always returns true. The plugin sessions and netplay
// flags are reset even before initialisation; the rest needs an initialised record. The manager's
// selection, the session plan fingerprint and the measured disc are left alone, so a commit can
// clear first and then resolve from them.
bool mod_runtime_clear_for_netplay(std::string* error) {
    RuntimeMods& m = state();
    mod_reset_plugin_sessions();
    psx_mod_netplay_set_active(0);
    psx_mod_netplay_set_loading(0);
    psx_mod_netplay_set_options_identity("");
    if (m.initialised) {
        clear_function_entry_hooks();
        mod_disc_reset();
        m.plan = ModResolution{};
        // The empty plan is itself marked as installed: the vanilla session is a finished state,
        // not a commit still to be done.
        m.installed = true;
        reset_live_option_overrides();
        psx_mod_clear_function_replacements();
        m.last_resolution = ModResolution{};
        m.raw_writes.clear();
        m.user_writes.clear();
        m.raw_overlays.clear();
        m.user_overlays.clear();
        m.effective_disc_path.clear();
        // The boot record says whether the old plan's main-executable writes were handled or
        // refused. With that plan gone, neither mark may carry over to the next one.
        psx_record_reset(s_applied);
        m.online = false;
        m.last_error.clear();
        func_override_reset_package_armed();
        std::printf("ambertide: mods cleared for netplay (vanilla session)\n");
    }
    if (error) error->clear();
    return true;
}

// Looks the feature up in the selected version of the package, whether or not it is switched on.
// An uninitialised runtime or an unknown package or feature gives false.
bool mod_runtime_feature_host_only(const std::string& package, const std::string& feature) {
    const RuntimeMods& m = state();
    const ModFeature* f = m.initialised ? m.manager.selected_feature(package, feature) : nullptr;
    return f && f->host_only;
}

// True only in an own-view session whose plan has at least one plugin with netplay_input; an
// own-view session without such a plugin still counts for mod_runtime_netplay_view_active.
bool mod_runtime_netplay_input_active() {
    const RuntimeMods& m = state();
    if (!m.online || !m.plan.ok) return false;
    for (const ModResolution::Plugin& p : m.plan.plugins)
        if (p.netplay_input) return true;
    return false;
}

bool mod_runtime_netplay_view_active() {
    const RuntimeMods& m = state();
    return m.online && m.plan.ok && !m.plan.plugins.empty();
}

// Resolves twice: once with the player's full selection to learn which view features it yields,
// then with everything else switched off to get the plan to install. With host_only_only the kept
// set shrinks further to host-only features. The session is cleared first, so each early return
// leaves it vanilla, and an install failure also ends there instead of being returned.
void commit_netplay_own_features(const std::string& disc, std::string* error, bool host_only_only) {
    RuntimeMods& m = state();
    std::string why;
    mod_runtime_clear_for_netplay(&why);
    if (!m.initialised) return;
    // The disc is measured again only when the path changed or no digest is held yet.
    if (disc != m.measured_disc_path.string() || m.measured_disc_digest.empty()) measure_disc(m, disc, why);
    const ModResolution plan = m.manager.resolve(m.game_id, m.measured_disc_digest, m.measured_disc_digest, false);
    if (!plan.ok) return;
    std::set<std::string> kept;
    for (const std::string& key : mod_runtime_netplay_view_features(plan)) {
        // Keys have the form package/feature and are split at the first slash: "pack/hud" gives
        // "pack" and "hud".
        const size_t slash = key.find('/');
        if (!host_only_only || mod_runtime_feature_host_only(key.substr(0, slash), key.substr(slash + 1))) kept.insert(key);
    }
    if (kept.empty()) return;
    // Everything else is switched off in a copy; the player's own selection is never changed.
    std::map<std::string, ModSelection> view = m.manager.selections;
    for (const auto& [id, versions] : m.manager.catalog) {
        const ModPackage* p = m.manager.selected_package(id);
        for (const ModFeature& f : p ? p->feature : std::vector<ModFeature>{}) {
            if (f.legacy || kept.count(id + "/" + f.id)) continue;
            // Written straight into the copied selection rather than through set_feature_enabled,
            // so no cascade or constraint check runs and the order of the loop does not matter.
            ModFeatureSelection& chosen = view[id].features[f.id];
            chosen.enabled = false;
            chosen.enabled_set = true;
        }
    }
    // resolve reads the manager's own selections, so the reduced view is swapped in for that one
    // call. Until the second swap, `view` holds the player's real choices; leaving the function in
    // between would lose them.
    std::swap(view, m.manager.selections);
    ModResolution own = m.manager.resolve(m.game_id, m.measured_disc_digest, m.measured_disc_digest, false);
    std::swap(view, m.manager.selections);
    why.clear();
    // The last flag is false because this plan is not compared with a peer's, so its resources
    // need no verified size and digest.
    if (install_plan(m, std::move(own), false, false, why)) {
        // Set only after the install succeeded, because the clear at the top has put it back to
        // false.
        m.online = true;
        for (const std::string& key : kept)
            std::printf("ambertide: netplay keeps %s for this player's own view only\n", key.c_str());
        if (error) error->clear();
        return;
    }
    std::fprintf(stderr, "ambertide: netplay own-view mods unavailable (%s)\n", why.c_str());
    // Clearing again drops whatever the failed install left behind, so the match goes on without
    // mods.
    mod_runtime_clear_for_netplay(error);
}

// Without a profile this keeps all view features, not just the host-only ones, and reports success
// even when nothing could be kept. A profile takes over completely and can fail.
bool mod_runtime_commit_netplay_view(const std::string& disc, std::string& error) {
    if (psx_mod_netplay_profile()) return mod_runtime_commit_netplay(disc, error);
    commit_netplay_own_features(disc, &error, false);
    return true;
}

// Resolves the current selection afresh instead of reading the installed plan, so it reflects
// later selection changes. An empty result means there is nothing a peer could compare: no
// initialised runtime, a failed resolution, or a resource without a size and a 64-digit digest.
std::string mod_runtime_plan_fingerprint_portable() {
    RuntimeMods& m = state();
    if (!m.initialised) return "";
    const DAREruNetplayProfile* profile = psx_mod_netplay_profile();
    const bool loading = profile && profile->loading_plugin;
    std::string why;
    // Only a profile with a loading plugin measures the disc here; otherwise the digest already in
    // the record is used.
    if (loading && !measure_disc(m, m.measured_disc_path.string(), why)) return "";
    const ModResolution plan = (loading ? title_loading_selection(m.manager) : m.manager)
                                   .resolve(m.game_id, m.measured_disc_digest, m.measured_disc_digest, false);
    if (!plan.ok) return "";
    // A plan that depends on files of this machine alone cannot be compared with a peer's.
    for (const ModResolution::Resource& r : plan.resources)
        if (r.size == 0 || r.sha256.size() != 64) return "";
    return plan.fingerprint;
}

// An empty session fingerprint means there is nothing to compare, which passes. Once there is one,
// a local plan that cannot be fingerprinted counts as a mismatch.
bool mod_runtime_verify_session_plan_fp(std::string* error) {
    const std::string& host = session_plan_fp();
    if (host.empty()) return true;
    const std::string here = mod_runtime_plan_fingerprint_portable();
    if (!here.empty() && here == host) return true;
    if (error) {
        *error = "this machine resolves the session's mods differently from the host";
        // The message shows the first 16 digits of each fingerprint, and only when this machine
        // produced one.
        if (!here.empty()) *error += " (host " + host.substr(0, 16) + ", here " + here.substr(0, 16) + ")";
    }
    return false;
}

namespace {

// Such a package is switched as a whole with set_enabled, because set_feature_enabled refuses
// legacy features.
bool only_legacy(const ModPackage& p) { return p.feature.size() == 1 && p.feature[0].legacy; }

// The host's entry for a package, or null.
const ModNetplayOfferEntry* offered(const ModNetplayOffer& offer, const std::string& id) {
    for (const ModNetplayOfferEntry& e : offer.entries)
        if (e.package_id == id) return &e;
    return nullptr;
}

// Switches features on and off as the host's entries say, until nothing changes (8 passes at
// most: requirements inside a package may switch others along). Host-only features keep the
// player's choice.
bool follow_host_switches(ModPackageManager& mgr, const ModNetplayOffer& offer, std::string& error) {
    for (int pass = 0; pass < 8; pass++) {
        bool changed = false;
        for (const auto& [id, versions] : mgr.catalog) {
            const ModPackage* p = mgr.selected_package(id);
            if (!p) continue;
            const ModNetplayOfferEntry* e = offered(offer, id);
            std::string why;
            if (only_legacy(*p)) {
                // For a legacy package, being in the offer at all means on; its feature plan is
                // not read.
                const bool wanted = e != nullptr;
                if (wanted == mgr.feature_enabled(id, p->feature[0].id)) continue;
                if (mgr.set_enabled(id, wanted, &why)) changed = true;
                else if (wanted) return error = why, false;
                else changed = true;
                continue;
            }
            for (const ModFeature& f : std::vector<ModFeature>(p->feature)) {
                if (f.host_only) continue;
                // A package the host did not list has all its features wanted off, apart from the
                // host-only ones skipped above. Each pass compares with the current state: if A
                // requires B and both are wanted, switching A on brings B along, and B is then
                // skipped as already right.
                const bool wanted = e && feat_csv_wants(e->feature_plan, f.id);
                if (wanted == mgr.feature_enabled(id, f.id)) continue;
                if (mgr.set_feature_enabled(id, f.id, wanted, &why)) changed = true;
                else if (wanted) return error = why, false;
            }
        }
        if (!changed) break;
    }
    return true;
}

// Every entry's package takes the host's features and their settings.
bool follow_host_options(ModPackageManager& mgr, const ModNetplayOffer& offer, std::string& error) {
    for (const ModNetplayOfferEntry& e : offer.entries) {
        if (e.package_id.empty()) continue;
        const ModPackage* p = mgr.selected_package(e.package_id);
        // follow_host_switches walks the local catalog and so cannot notice a package that exists
        // only on the host's side; it is caught here.
        if (!p) return error = e.package_id + " is not installed", false;
        std::string why;
        if (only_legacy(*p)) {
            if (!mgr.set_enabled(e.package_id, true, &why)) return error = why, false;
            continue;
        }
        const std::vector<ModFeature> features = p->feature;
        for (const std::string& key : feat_csv_keys(e.feature_plan)) {
            // Every key the host names is checked against the installed feature list before any
            // feature of this package is touched.
            bool known = false;
            for (const ModFeature& f : features) known |= f.id == key;
            if (!known) return error = e.package_id + ": unknown netplay feature " + key, false;
        }
        for (const ModFeature& f : features) {
            if (f.host_only) continue;
            const bool wanted = feat_csv_wants(e.feature_plan, f.id);
            if (!mgr.set_feature_enabled(e.package_id, f.id, wanted, &why)) {
                if (wanted) return error = why, false;
                continue;
            }
            // Settings are taken over only for features the host has on; a feature that is off
            // keeps the player's values.
            if (wanted && !feat_csv_apply_options(mgr, e.package_id, f.id, e.feature_plan, &error)) return false;
        }
    }
    return true;
}

}  // namespace

// Picks the kind of commit: a profile takes precedence, an invalid offer falls back to the direct
// commit, and an offer without entries keeps only host-only features. Otherwise the selection is
// bent to the host's entries and committed. Failures after that point put back both the selection
// and the session fingerprint.
bool mod_runtime_commit_for_netplay(const std::string& disc, const ModNetplayOffer& offer, std::string& error) {
    if (psx_mod_netplay_profile()) return mod_runtime_commit_netplay(disc, error);
    if (!offer.valid) return mod_runtime_commit_for_direct_netplay(disc, error);
    if (offer.entries.empty()) {
        session_plan_fp().clear();
        commit_netplay_own_features(disc, &error, true);
        return true;
    }
    if (offer.plan_fingerprint.empty()) {
        error = "Netplay mod plan is missing its fingerprint.";
        return false;
    }
    RuntimeMods& m = state();
    const ModPackageManager kept = m.manager;
    const std::string kept_fp = session_plan_fp();
    // Stored before the commit, because mod_runtime_verify_session_plan_fp passes at once while
    // the session fingerprint is empty.
    session_plan_fp() = offer.plan_fingerprint;
    // Returns false itself, so that each failure path can undo and report in one statement.
    auto restore = [&] {
        m.manager = kept;
        session_plan_fp() = kept_fp;
        return false;
    };
    if (m.initialised) {
        for (const ModNetplayOfferEntry& e : offer.entries) {
            // An entry without a version leaves the selected version as it is.
            if (e.package_id.empty() || e.version.empty()) continue;
            std::string why;
            // Versions come first: the feature and option lists used by the next two steps are
            // those of the selected version.
            if (!m.manager.select_version(e.package_id, e.version, &why)) {
                error = !why.empty() ? why : e.package_id + " " + e.version + " is not installed";
                return restore();
            }
        }
        // Switches go before options. The first step also turns off what the host did not list,
        // while the second looks only at the offered packages.
        if (!follow_host_switches(m.manager, offer, error) || !follow_host_options(m.manager, offer, error))
            return restore();
    }
    if (!mod_runtime_commit(disc, error, false)) return restore();
    // Only the first commit of a match saves the selection. On a later one `kept` already holds
    // the host's choices, and storing it would lose the player's own.
    if (!s_netplay.offline_manager_before_netplay) s_netplay.offline_manager_before_netplay = kept;
    return true;
}

// With no offer to follow, this machine commits its own selection and makes the resulting
// fingerprint the session's. An uninitialised runtime succeeds with an empty fingerprint.
bool mod_runtime_commit_for_direct_netplay(const std::string& disc, std::string& error) {
    if (psx_mod_netplay_profile()) return mod_runtime_commit_netplay(disc, error);
    RuntimeMods& m = state();
    if (!m.initialised) {
        session_plan_fp().clear();
        return true;
    }
    const ModPackageManager kept = m.manager;
    const std::string kept_fp = session_plan_fp();
    // Emptied before the commit, so that a fingerprint from an earlier session is not taken as the
    // one to match.
    session_plan_fp().clear();
    auto restore = [&] {
        m.manager = kept;
        session_plan_fp() = kept_fp;
        return false;
    };
    if (!mod_runtime_commit(disc, error, false)) return restore();
    const std::string fp = mod_runtime_plan_fingerprint_portable();
    // 64 is the length of a SHA-256 digest in hex. The empty string returned for a plan that
    // cannot be compared fails here too.
    if (fp.size() != 64) {
        error = "LAN mods did not produce a verified content fingerprint.";
        return restore();
    }
    session_plan_fp() = fp;
    if (!s_netplay.offline_manager_before_netplay) s_netplay.offline_manager_before_netplay = kept;
    return true;
}

// Works on a copy and only ever switches things off, so the loading feature keeps the state the
// player gave it.
ModPackageManager title_loading_selection(const ModPackageManager& manager) {
    ModPackageManager out = manager;
    const DAREruNetplayProfile* profile = psx_mod_netplay_profile();
    for (const auto& [id, versions] : manager.catalog) {
        const ModPackage* p = out.selected_package(id);
        if (!p) continue;
        // set_enabled acts on legacy packages only and refuses feature-style ones, which is why
        // the loop below also goes through the features one by one.
        if (!profile || !profile->loading_package || id != profile->loading_package) out.set_enabled(id, false);
        for (const ModFeature& f : std::vector<ModFeature>(p->feature))
            if (!psx_mod_netplay_loading_feature(id.c_str(), f.id.c_str())) out.set_feature_enabled(id, f.id, false);
    }
    return out;
}

namespace {

// The settings every peer of a profile match agrees on, recorded in `plan`'s selections, and
// their fingerprint.
bool prepare_profile_settings(const DAREruNetplayProfile& profile, const ModNetplayOffer* offer, ModResolution& plan,
                              std::string& fingerprint, std::string& error) {
    const RuntimeMods& m = state();
    if (!m.initialised) return error = "Title netplay settings catalog is not initialized", false;
    fingerprint.clear();
    // Nothing to agree on: success with an empty fingerprint, and `plan` is left untouched.
    if (!profile.settings_package) return true;
    const std::string id = profile.settings_package, feature = profile.settings_feature;
    const ModPackage* p = m.manager.selected_package(id);
    if (!p || !m.manager.selected_feature(id, feature)) return error = "Title netplay settings feature is not installed", false;
    // All changes go into this copy. The player's own settings stay as they are, and the agreed
    // values leave only through `plan`.
    ModPackageManager agreed = m.manager;
    std::string why;
    if (!agreed.set_feature_enabled(id, feature, true, &why)) return error = why, false;
    if (offer && offer->valid && !offer->entries.empty()) {
        // A host's offer must be exactly one entry, for the same package in the same version as
        // here, with a single feature in its plan; a comma would mean a second one.
        const ModNetplayOfferEntry& e = offer->entries.front();
        if (offer->entries.size() != 1 || e.package_id != id || e.version != p->version)
            return error = "Title netplay profile accepts only its declared settings package", false;
        std::string key, value;
        feat_token_split(e.feature_plan, &key, &value);
        if (key != feature || e.feature_plan.find(',') != std::string::npos)
            return error = "Title netplay profile accepts only its declared settings feature", false;
        // Every option goes back to its default before the host's values are applied. An option
        // the host's text leaves out then has the same value on all peers instead of this player's
        // own.
        for (const ModOption& o : p->option)
            if (o.feature == feature && !agreed.set_feature_option(id, feature, o.id, o.default_value, &why))
                return error = why, false;
        if (!feat_csv_apply_options(agreed, id, feature, e.feature_plan, &error)) return false;
    } else {
        // Without an offer, this player's current values become the agreed ones.
        for (const ModOption& o : p->option)
            if (o.feature == feature &&
                !agreed.set_feature_option(id, feature, o.id, m.manager.feature_option_value(id, feature, o.id), &why))
                return error = why, false;
    }
    ModSelection chosen;
    chosen.version = p->version;
    ModFeatureSelection& f = chosen.features[feature];
    f.enabled = f.enabled_set = true;
    // Values are read back from the copy, so every option of the feature is listed, including
    // those left at their default.
    for (const ModOption& o : p->option)
        if (o.feature == feature) f.values[o.id] = agreed.feature_option_value(id, feature, o.id);
    plan.selections[id] = chosen;
    // This text is what peers compare. Package p, version 1, feature f and option a at 2 give the
    // heading line, then "p", "1", "f" and "a=2", each ended by a newline. Changing the layout or
    // order changes the fingerprint, and peers with the old layout no longer match.
    std::string text = "psx-trusted-settings-v1\n" + id + "\n" + p->version + "\n" + feature + "\n";
    for (const auto& [option, value] : f.values) text += option + "=" + value + "\n";
    uint8_t digest[32];
    psx_sha256_compute(text.data(), text.size(), digest);
    // 64 digits and a terminator. Each snprintf writes two digits and a terminator that the next
    // one overwrites; the last lands in hex[64].
    char hex[65];
    for (int i = 0; i < 32; i++) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    fingerprint = hex;
    return true;
}

}  // namespace

// Computes the fingerprint of an offer without committing it: the scratch plan is thrown away.
// Unlike the commit, it insists on exactly one entry.
bool mod_runtime_netplay_settings_fingerprint(const ModNetplayOffer& offer, std::string& fingerprint, std::string& error) {
    fingerprint.clear();
    const DAREruNetplayProfile* profile = psx_mod_netplay_profile();
    if (!profile || !profile->settings_package || !offer.valid || offer.entries.size() != 1)
        return error = "Title netplay settings offer is missing", false;
    ModResolution scratch;
    return prepare_profile_settings(*profile, &offer, scratch, fingerprint, error);
}

// Builds a profile match's plan by hand: the loader's plan or the agreed settings first, then the
// simulation plugin and, if needed, the renderer. It clears first and checks everything before
// storing the plan, so a failure leaves no mod plan installed.
bool mod_runtime_commit_netplay(const std::string& disc, const ModNetplayOffer* offer, std::string& error) {
    mod_runtime_clear_for_netplay(&error);
    const DAREruNetplayProfile* profile = psx_mod_netplay_profile();
    if (!profile) return true;
    RuntimeMods& m = state();
    if (!m.initialised || !mod_plugin_registered(profile->name))
        return error = "Title netplay simulation plugin is not registered", false;
    const bool offered = offer && offer->valid;
    const size_t count = offered ? offer->entries.size() : 0;
    ModResolution plan;
    std::string agreed_fp;
    std::optional<ModPackageManager> loading_selection;
    bool loading_on = false;
    std::string why;
    if (profile->loading_plugin) {
        ModPackageManager sel = title_loading_selection(m.manager);
        if (offered) {
            // At most one entry is accepted. Its feature plan is compared as a whole string, so
            // added option text is refused too.
            if (count >= 2 || (count == 1 && (offer->entries[0].package_id != profile->loading_package ||
                                              offer->entries[0].feature_plan != profile->loading_feature)))
                return error = "Unsupported mod in the title netplay loading plan", false;
            if (count == 1 && !sel.select_version(profile->loading_package, offer->entries[0].version, &why))
                return error = why, false;
            // A valid offer decides both ways: one entry turns the loader on, no entries turn it
            // off. Without an offer the player's choice stands.
            if (!sel.set_feature_enabled(profile->loading_package, profile->loading_feature, count == 1, &why))
                return error = why, false;
        }
        loading_on = sel.feature_enabled(profile->loading_package, profile->loading_feature);
        if (!measure_disc(m, disc, error)) return false;
        plan = sel.resolve(m.game_id, m.measured_disc_digest, m.measured_disc_digest, false);
        // The loader may bring nothing but its own plugin: no writes, overlays, derived discs or
        // resources, and one plugin when it is on, none when off.
        const bool only_loader = plan.ok && plan.writes.empty() && plan.overlays.empty() && plan.derived_discs.empty() &&
                                 plan.resources.empty() && plan.plugins.size() == (loading_on ? 1u : 0u) &&
                                 (!loading_on || (plan.plugins[0].plugin_id == profile->loading_plugin &&
                                                  mod_plugin_registered(profile->loading_plugin)));
        if (!only_loader) return error = "Title loading option must resolve to its native plugin", false;
        if (count == 1 && plan.fingerprint != offer->plan_fingerprint)
            return error = "Title loading option differs from the host's verified plan", false;
        agreed_fp = plan.fingerprint;
        // Only set aside for now, because later checks can still fail and the manager must not
        // change before they pass.
        loading_selection = std::move(sel);
    } else {
        if (!prepare_profile_settings(*profile, offer, plan, agreed_fp, error)) return false;
        if (profile->settings_package && count != 0 && agreed_fp != offer->plan_fingerprint)
            return error = "Title netplay settings fingerprint does not match the host offer", false;
    }
    // Read from the plan's selections, not the player's, so the agreed value decides whether the
    // renderer joins.
    const bool renderer_option =
        profile->renderer_option && m.manager.feature_option_value(plan, profile->settings_package, profile->settings_feature,
                                                                   profile->renderer_option) == profile->renderer_value;
    const bool renderer_joins = profile->renderer_plugin && (psx_mod_netplay_aspect() != 0 || renderer_option);
    if (renderer_joins && !mod_plugin_registered(profile->renderer_plugin))
        return error = "Title netplay renderer plugin is not registered", false;
    if (!profile->settings_package && !profile->loading_plugin && count != 0)
        return error = "Title netplay profile does not accept package mod plans", false;
    // The last step that can refuse. From here on the function only writes state.
    if (!psx_mod_netplay_set_options_identity(agreed_fp.c_str()))
        return error = "Title netplay settings identity is invalid", false;
    if (profile->loading_plugin) psx_mod_netplay_set_loading(loading_on);
    plan.ok = true;
    // The profile version serves as the fingerprint when nothing was agreed; otherwise the content
    // identity replaces it.
    plan.fingerprint = profile->version;
    if (!agreed_fp.empty()) {
        char identity[65];
        psx_mod_netplay_content_identity("", identity);
        plan.fingerprint = identity;
    }
    ModResolution::Plugin sim;
    sim.plugin_id = profile->name;
    sim.package_id = profile->settings_package ? profile->settings_package : "";
    sim.feature_id = profile->settings_feature ? profile->settings_feature : "";
    plan.plugins.push_back(sim);
    if (renderer_joins) {
        ModResolution::Plugin renderer;
        renderer.plugin_id = profile->renderer_plugin;
        plan.plugins.push_back(renderer);
    }
    m.measured_disc_path = disc;
    m.plan = std::move(plan);
    m.installed = true;
    reset_live_option_overrides();
    if (loading_selection) {
        // Only the loader case replaces the manager, so only it needs the player's selection
        // saved. Agreed settings live in the plan alone.
        if (!s_netplay.offline_manager_before_netplay) s_netplay.offline_manager_before_netplay = m.manager;
        m.manager = std::move(*loading_selection);
        session_plan_fp() = agreed_fp;
        std::printf("ambertide: title netplay loading = %s\n", loading_on ? "resident assets" : "original disc loader");
    } else {
        session_plan_fp().clear();
    }
    // Switched on last, when the plan, selection and fingerprint are all in place.
    psx_mod_netplay_set_active(1);
    std::printf("ambertide: title netplay profile %s (%s)\n", profile->version, profile->name);
    return true;
}

bool mod_runtime_commit_netplay(const std::string& disc, std::string& error) {
    // This build receives no lobby offer.
    return mod_runtime_commit_netplay(disc, nullptr, error);
}

// Ends the match and, if a commit had saved the player's selection, puts it back. The installed
// plan stays empty: this resolves the restored selection but does not install it.
void mod_runtime_end_netplay() {
    RuntimeMods& m = state();
    if (psx_mod_netplay_is_active()) mod_runtime_clear_for_netplay(nullptr);
    if (!s_netplay.offline_manager_before_netplay) return;
    // Matches that followed a host's packages never set the active flag, so the clear above may
    // not have run for them.
    mod_runtime_clear_for_netplay(nullptr);
    m.manager = std::move(*s_netplay.offline_manager_before_netplay);
    s_netplay.offline_manager_before_netplay.reset();
    session_plan_fp().clear();
    // Resolved after the restore, because the clear emptied the last resolution.
    m.last_resolution = m.manager.resolve(m.game_id, m.measured_disc_digest, m.measured_disc_digest, true);
}

}  // namespace AmbertideV4

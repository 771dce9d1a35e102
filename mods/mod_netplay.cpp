// Mod content in netplay (see the header).
#include "mods/mod_netplay.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>

#include "core/psx_sha256.h"
#include "mods/mod_packages.h"
#include "platform/text_number.h"

namespace {

// Written once at registration and between matches; the renderer, the netplay core and the
// save-state paths read them without a lock.
std::atomic<const DAREruNetplayProfile*> title_profile{nullptr};
// The chosen mode, 0 to 2, which is also the number of its bit in the profile's aspect_modes. It
// feeds both the session id and the content identity.
std::atomic<int32_t> profile_aspect{0};
std::atomic<int32_t> profile_active{0};
std::atomic<int32_t> profile_loading{0};
// Empty, or 64 lower-case hex digits and a NUL. A refused text leaves the previous value in place.
char options_identity[65] = "";

bool given(const char* text) { return text && *text; }

bool has_settings(const DAREruNetplayProfile* p) { return p && p->settings_package; }
// Testing the plug-in alone is enough: registration accepts it only together with its package and
// feature.
bool has_loading(const DAREruNetplayProfile* p) { return p && p->loading_plugin; }

bool hex_digit(char c) { return text_hex_digit(c) >= 0; }

// 64 hex digits, lowered into `out` (65 bytes with the NUL); false otherwise, `out` untouched.
bool normalise_hex64(const char* text, char* out) {
    // The exact length is established first, so the loop can index 64 characters without looking
    // for the end.
    if (std::strlen(text) != 64) return false;
    // Built in a local array so that a bad digit found midway cannot leave `out` half written.
    char lowered[65];
    for (int i = 0; i < 64; i++) {
        if (!hex_digit(text[i])) return false;
        lowered[i] = text[i] >= 'A' && text[i] <= 'F' ? char(text[i] - 'A' + 'a') : text[i];
    }
    lowered[64] = '\0';
    std::memcpy(out, lowered, 65);
    return true;
}

// The registration rules, in the record's field order.
bool profile_acceptable(const DAREruNetplayProfile* p) {
    if (!p || !given(p->name) || !given(p->version) || std::strlen(p->version) > 63) return false;
    // Three bits are defined, one for each of the modes 0, 1 and 2.
    if (p->aspect_modes > 7) return false;
    // An absent text must be null, not empty. hash_text gives both the same bytes, so accepting
    // the two spellings would let different records share an identity.
    if (p->renderer_plugin && !*p->renderer_plugin) return false;
    if (bool(p->settings_package) != bool(p->settings_feature)) return false;
    if (p->settings_package && (!*p->settings_package || !*p->settings_feature)) return false;
    // The renderer option and its value come as a pair, and they need both a renderer plug-in and
    // a settings package.
    if (bool(p->renderer_option) != bool(p->renderer_value)) return false;
    if (p->renderer_option && (!*p->renderer_option || !*p->renderer_value || !p->renderer_plugin || !p->settings_package))
        return false;
    // Loading and settings packages exclude each other, so the one options_identity text belongs
    // to at most one of them.
    if (p->loading_package) {
        if (!*p->loading_package || !given(p->loading_feature) || !given(p->loading_plugin) || p->settings_package)
            return false;
    } else if (p->loading_feature || p->loading_plugin) {
        return false;
    }
    return true;
}

// One FNV-1a step over a whole 32-bit value; the unsigned product wraps modulo 2^32 by design.
uint32_t fnv_step(uint32_t h, uint32_t value) { return (h ^ value) * 16777619u; }

void hash_text(PsxSha256Ctx* ctx, const char* text) {
    // The terminating NUL is hashed too and separates the fields: "ab","c" and "a","bc" give
    // different input. Null hashes as an empty text, so an absent field still takes its place.
    if (text) psx_sha256_update(ctx, text, std::strlen(text) + 1);
    else psx_sha256_update(ctx, "", 1);
}

// A field of a remote record: its text when it ends inside the field.
bool bounded_text(const char* field, size_t size, std::string* out) {
    // The search is confined to the field, because a peer may have filled it to the last byte and
    // strlen would run on into the next one.
    const void* nul = std::memchr(field, '\0', size);
    if (!nul) return false;
    out->assign(field, static_cast<const char*>(nul));
    return true;
}

}  // namespace

extern "C" {

int psx_mod_register_netplay_profile(const DAREruNetplayProfile* profile) {
    if (!profile_acceptable(profile)) return 0;
    const DAREruNetplayProfile* expected = nullptr;
    // The first registration wins. Registering the same pointer again reports success and leaves
    // the chosen aspect alone; another pointer is refused even if its contents are equal.
    if (!title_profile.compare_exchange_strong(expected, profile)) return expected == profile;
    const uint32_t modes = profile->aspect_modes;
    // Starts at the lowest mode the profile permits: aspect_modes 6 gives 1, 4 gives 2, and 0
    // gives 0.
    profile_aspect = modes == 0 || (modes & 1u) ? 0 : (modes & 2u) ? 1 : 2;
    return 1;
}

const DAREruNetplayProfile* psx_mod_netplay_profile(void) { return title_profile.load(); }

const char* psx_mod_netplay_version(const char* fallback) {
    const DAREruNetplayProfile* p = title_profile.load();
    return p ? p->version : fallback;
}

int psx_mod_netplay_rollback_supported(void) {
    const DAREruNetplayProfile* p = title_profile.load();
    // Without a profile nothing restricts rollback. Unlike the savestate query, this one does not
    // depend on a match being active.
    return !p || p->rollback_supported != 0;
}

int psx_mod_netplay_savestates_supported(void) {
    const DAREruNetplayProfile* p = title_profile.load();
    // The profile's refusal of savestates counts during an active match; outside one they stay
    // available.
    return !profile_active || !p || p->savestates_supported != 0;
}

// A match cannot become active without a registered profile, so the flag stays 0 in that case.
void psx_mod_netplay_set_active(int flag) { profile_active = flag != 0 && title_profile.load() != nullptr; }
int psx_mod_netplay_is_active(void) { return profile_active; }

// Mixes the profile's version and the match choices it offers into the base id, so peers that
// differ in one of them normally get different ids. Without a profile the base passes through
// unchanged.
uint32_t psx_mod_netplay_session_id(uint32_t base) {
    const DAREruNetplayProfile* p = title_profile.load();
    if (!p) return base;
    uint32_t h = 2166136261u;
    // The cast keeps characters above 0x7F from being sign-extended, which would make the result
    // depend on the platform's char type.
    for (const char* c = p->version; *c; c++) h = fnv_step(h, uint8_t(*c));
    // Aspect and loading are mixed in only when the profile offers them, so a setting without
    // meaning for the title does not alter the id.
    if (p->aspect_modes) h = fnv_step(h, uint32_t(profile_aspect.load()));
    if (p->loading_plugin) h = fnv_step(h, uint32_t(profile_loading.load()));
    return base ^ h;
}

int psx_mod_netplay_set_options_identity(const char* text) {
    if (!text) return 0;
    // Clearing works even with no profile; setting a digest needs a profile with a settings or
    // loading package to which it can belong.
    if (!*text) {
        options_identity[0] = '\0';
        return 1;
    }
    const DAREruNetplayProfile* p = title_profile.load();
    if (!has_settings(p) && !has_loading(p)) return 0;
    return normalise_hex64(text, options_identity);
}

// Builds the digest two peers can compare: the caller's content digest combined with the profile
// and the current match choices. The order and width of the hashed fields are the format, so
// changing either changes the identity for the same content.
int psx_mod_netplay_content_identity(const char* text, char out[65]) {
    if (!out) return 0;
    // Zero-filled, so the 65-byte copy below is defined even when no text was given.
    char normal[65] = "";
    if (text && *text && !normalise_hex64(text, normal)) return 0;
    const DAREruNetplayProfile* p = title_profile.load();
    // With no profile the result is just the caller's digest in lower case, or an empty text.
    if (!p) {
        std::memcpy(out, normal, 65);
        return 1;
    }
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    hash_text(&ctx, "psx-trusted-netplay-profile-v1");
    hash_text(&ctx, normal);
    hash_text(&ctx, p->name);
    hash_text(&ctx, p->version);
    const int32_t aspect = profile_aspect;
    const uint8_t modes = uint8_t(p->aspect_modes);
    // Single bytes make the hashed form independent of the machine's byte order. The aspect is
    // forced to 0 when the profile offers no modes.
    const uint8_t flags[6] = {modes,
                              uint8_t(modes ? aspect : 0),
                              uint8_t(p->rollback_supported != 0),
                              uint8_t(p->savestates_supported != 0),
                              uint8_t(p->identity_flag != 0),
                              uint8_t(p->requires_texture_banks != 0)};
    psx_sha256_update(&ctx, flags, sizeof flags);
    // At aspect 0 an empty text stands in for the plug-in, which keeps the fields that follow in
    // position.
    hash_text(&ctx, aspect != 0 ? p->renderer_plugin : nullptr);
    // The renderer plug-in is hashed again here because the line above leaves it out at aspect 0,
    // while the settings group always depends on it.
    if (has_settings(p))
        for (const char* t : {p->settings_package, p->settings_feature, (const char*)options_identity, p->renderer_plugin,
                              p->renderer_option, p->renderer_value})
            hash_text(&ctx, t);
    if (has_loading(p)) {
        const uint8_t loading = profile_loading != 0;
        psx_sha256_update(&ctx, &loading, 1);
        for (const char* t : {p->loading_package, p->loading_feature, p->loading_plugin, (const char*)options_identity})
            hash_text(&ctx, t);
    }
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    // Each call writes two digits and a NUL that the next call overwrites; the last NUL lands in
    // out[64].
    for (int i = 0; i < 32; i++) std::snprintf(out + 2 * i, 3, "%02x", digest[i]);
    return 1;
}

int psx_mod_netplay_set_aspect(uint32_t mode) {
    const DAREruNetplayProfile* p = title_profile.load();
    // The range test comes before the shift, since shifting by 32 or more is undefined. With
    // aspect_modes 5, modes 0 and 2 are accepted and 1 is refused.
    if (mode > 2 || !p || !(p->aspect_modes & (1u << mode))) return 0;
    profile_aspect = int32_t(mode);
    return 1;
}

int psx_mod_netplay_aspect(void) { return profile_aspect; }

int psx_mod_netplay_has_state_digest(void) {
    const DAREruNetplayProfile* p = title_profile.load();
    return profile_active && p && p->state_digest;
}

uint32_t psx_mod_netplay_state_digest(void) {
    const DAREruNetplayProfile* p = title_profile.load();
    // Zero also stands for "no digest", so a caller that must tell the two apart asks
    // psx_mod_netplay_has_state_digest.
    return profile_active && p && p->state_digest ? p->state_digest() : 0;
}

int psx_mod_netplay_requires_texture_banks(void) {
    const DAREruNetplayProfile* p = title_profile.load();
    return p && p->requires_texture_banks != 0;
}

int psx_mod_netplay_renderer_allowed(int renderer_kind) {
    // A profile that requires texture banks limits the choice to renderer kind 1; otherwise any
    // kind passes.
    return !psx_mod_netplay_requires_texture_banks() || renderer_kind == 1;
}

int psx_mod_netplay_loading_feature(const char* package, const char* feature) {
    const DAREruNetplayProfile* p = title_profile.load();
    // loading_feature needs no null test, because registration refuses a loading package without
    // one.
    return p && p->loading_package && package && feature && std::strcmp(package, p->loading_package) == 0 &&
           std::strcmp(feature, p->loading_feature) == 0;
}

void psx_mod_netplay_set_loading(int flag) { profile_loading = flag != 0; }
int psx_mod_netplay_loading(void) { return profile_loading; }

void psx_mod_netplay_profile_reset_for_tests(void) {
    title_profile = nullptr;
    profile_aspect = profile_active = profile_loading = 0;
    options_identity[0] = '\0';
}

}  // extern "C"

namespace AmbertideV4 {

bool mod_netplay_read_offer(const PsxModLobbyOffer& raw, ModNetplayOffer* out, std::string* error) {
    *out = ModNetplayOffer{};
    // No offer is a success: `out` stays invalid and empty, and `error` is not touched.
    if (!raw.valid) return true;
    // Resets `out` again because a refusal can come after some entries were already copied.
    auto refuse = [&](const std::string& why) {
        *out = ModNetplayOffer{};
        if (error) *error = why;
        return false;
    };
    // The count comes from the peer and bounds the loop over the fixed array, so it is checked
    // before any entry is read.
    if (raw.entry_count < 0 || raw.entry_count > PSX_MOD_OFFER_ENTRIES)
        return refuse("Netplay mod plan lists " + std::to_string(raw.entry_count) + " packages; an offer holds 0 to " +
                      std::to_string(PSX_MOD_OFFER_ENTRIES) + ".");
    std::string fingerprint;
    if (!bounded_text(raw.plan_fingerprint, sizeof raw.plan_fingerprint, &fingerprint))
        return refuse("Netplay mod plan fingerprint is malformed.");
    if (!fingerprint.empty()) {
        char lowered[65];
        if (!normalise_hex64(fingerprint.c_str(), lowered)) return refuse("Netplay mod plan fingerprint is malformed.");
        fingerprint = lowered;
    }
    out->valid = true;
    out->plan_fingerprint = fingerprint;
    for (int32_t i = 0; i < raw.entry_count; i++) {
        const PsxModOfferEntry& e = raw.entries[i];
        ModNetplayOfferEntry entry;
        if (!bounded_text(e.package_id, sizeof e.package_id, &entry.package_id) ||
            !bounded_text(e.version, sizeof e.version, &entry.version) ||
            !bounded_text(e.feature_plan, sizeof e.feature_plan, &entry.feature_plan))
            return refuse("Netplay mod plan entry " + std::to_string(i + 1) + " has a text without its end.");
        out->entries.push_back(std::move(entry));
    }
    return true;
}

void feat_token_split(const std::string& token, std::string* key, std::string* value) {
    // Splits at the first '=' alone: "a=b=c" gives "a" and "b=c", and a token without '=' is all
    // key.
    const size_t eq = token.find('=');
    *key = token.substr(0, eq);
    *value = eq == std::string::npos ? std::string() : token.substr(eq + 1);
}

namespace {

// Calls `visit(key, settings)` for each token in order until it answers true.
template <class Visit>
bool each_token(const std::string& plan, Visit visit) {
    size_t pos = 0;
    // Empty tokens are visited too: "a,,b" yields "a", "" and "b". An empty plan yields one empty
    // token, which is why callers that give an empty plan its own meaning test for it first.
    for (;;) {
        const size_t comma = plan.find(',', pos);
        std::string key, value;
        feat_token_split(plan.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos), &key, &value);
        if (visit(key, value)) return true;
        if (comma == std::string::npos) return false;
        pos = comma + 1;
    }
}

}  // namespace

bool feat_csv_wants(const std::string& plan, const std::string& feature) {
    // An empty plan wants every feature; otherwise a token's key must equal the id exactly.
    return plan.empty() || each_token(plan, [&](const std::string& key, const std::string&) { return key == feature; });
}

std::vector<std::string> feat_csv_keys(const std::string& plan) {
    std::vector<std::string> keys;
    if (plan.empty()) return keys;
    each_token(plan, [&](const std::string& key, const std::string&) {
        keys.push_back(key);
        return false;
    });
    return keys;
}

// Finds the feature's token and hands its options to the manager one by one. For feature f, the
// plan "f=a~1+b~2" sets a to 1 and then b to 2. A plan without options for the feature succeeds
// and changes nothing.
bool feat_csv_apply_options(ModPackageManager& manager, const std::string& package, const std::string& feature,
                            const std::string& plan, std::string* error) {
    std::string settings;
    each_token(plan, [&](const std::string& key, const std::string& value) {
        // A token without a value does not end the search, so in "f,f=a~1" the second token
        // supplies the options.
        if (key != feature || value.empty()) return false;
        settings = value;
        return true;
    });
    const std::string where = package + "/" + feature;
    for (size_t pos = 0; pos < settings.size();) {
        const size_t plus = settings.find('+', pos);
        const std::string item = settings.substr(pos, plus == std::string::npos ? std::string::npos : plus - pos);
        const size_t tilde = item.find('~');
        // An option needs a name before '~', but an empty value after it is passed on for the
        // manager to judge.
        if (tilde == std::string::npos || tilde == 0) {
            if (error) *error = where + ": malformed option in netplay mod plan";
            return false;
        }
        const std::string option = item.substr(0, tilde);
        std::string reason;
        // Options take effect in order, so when a later one is refused the earlier ones have
        // already been handed to the manager.
        if (!manager.set_feature_option(package, feature, option, item.substr(tilde + 1), &reason)) {
            if (error) *error = !reason.empty() ? reason : where + ": unsupported netplay option " + option;
            return false;
        }
        if (plus == std::string::npos) break;
        pos = plus + 1;
    }
    return true;
}

std::vector<std::string> mod_runtime_netplay_view_features(const ModResolution& plan) {
    std::map<std::string, bool> keys;
    for (const ModResolution::Plugin& p : plan.plugins) {
        const bool kind = p.netplay_local_view || p.netplay_input || p.netplay_host_output || p.netplay_host_only;
        // emplace keeps an existing entry, so the first plug-in sets the answer and a later one
        // can only turn it to false: one plug-in without a netplay kind rules out the whole
        // feature.
        const auto [it, added] = keys.emplace(p.package_id + "/" + p.feature_id, kind);
        if (!added && !kind) it->second = false;
    }
    // Assignment overrides whatever the plug-ins said, and also enters features that have no
    // plug-in.
    for (const ModResolution::Write& w : plan.writes) keys[w.package_id + "/" + w.feature_id] = false;
    for (const ModResolution::Overlay& o : plan.overlays) keys[o.package_id + "/" + o.feature_id] = false;
    for (const ModResolution::DerivedDisc& d : plan.derived_discs) keys[d.package_id + "/*"] = false;
    std::vector<std::string> out;
    for (const auto& [key, wanted] : keys) {
        if (!wanted) continue;
        // One derived disc excludes all features of its package, whatever their own entries say.
        if (keys.count(key.substr(0, key.find('/')) + "/*")) continue;
        out.push_back(key);
    }
    return out;
}

}  // namespace AmbertideV4

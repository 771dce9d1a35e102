// Mod content in netplay: the title profile service (registration rules, aspect modes, the
// identities peers compare), the host's offer as it arrives from a remote peer, the feature-plan
// texts that select features and options, and the own-view feature list.
#include "mods/mod_netplay.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "mods/mod_host_api.h"
#include "mods/mod_launcher_provider.h"
#include "mods/mod_packages.h"
#include "mods/mod_plugins.h"
#include "mods/mod_runtime.h"
#include "mods_test_util.h"
#include "tests/mods/plugin_plan.h"

using namespace AmbertideV4;
using namespace mods_test;

namespace {

// Thirty-two pairs make 64 hex digits, the length of a SHA-256 in text. This constant and the
// lower-case one spell the same value, so a test can tell whether the service lowers what it is
// given.
const std::string kHex64Upper = [] {
    std::string s;
    for (int i = 0; i < 32; i++) s += "AB";
    return s;
}();
const std::string kHex64Lower = [] {
    std::string s;
    for (int i = 0; i < 32; i++) s += "ab";
    return s;
}();
// A second 64-digit value that differs from the AB pair, so that content and options identities
// cannot be mixed up unnoticed in the hash checks below.
const std::string kCd = [] {
    std::string s;
    for (int i = 0; i < 32; i++) s += "CD";
    return s;
}();

// The base record that the tests adapt. The braces zero whatever is not set here, so the settings,
// renderer and loading texts start as null, which registration reads as absent, unlike an empty
// string.
DAREruNetplayProfile plain_profile() {
    DAREruNetplayProfile p{};
    p.name = "title.sim";
    p.version = "2.1";
    p.rollback_supported = 1;
    return p;
}

// Adds a settings feature, without which a non-empty options identity is refused. Aspect mask 3
// has bits 0 and 1 set, so aspects 0 and 1 can both be chosen, starting at 0.
DAREruNetplayProfile settings_profile() {
    DAREruNetplayProfile p = plain_profile();
    p.identity_flag = 7;
    p.aspect_modes = 3;
    p.renderer_plugin = "title.wide";
    p.settings_package = "title.settings";
    p.settings_feature = "rules";
    return p;
}

// The registered profile is process-wide and held by address, and these tests register records
// from their own stack. Resetting on both sides keeps a test from inheriting a profile or a
// pointer whose record is gone.
class NetplayProfile : public ::testing::Test {
protected:
    void SetUp() override { psx_mod_netplay_profile_reset_for_tests(); }
    void TearDown() override { psx_mod_netplay_profile_reset_for_tests(); }
};

// A non-zero answer, so the test can tell a digest that was really asked for from the 0 returned
// while no match is active.
uint32_t digest_of_title() { return 0xC0FFEEu; }

TEST_F(NetplayProfile, RegistrationFollowsTheRecordsRules) {
    // The two lengths straddle the limit for a version text: 63 characters register, 64 do not.
    const std::string v63(63, 'v'), v64(64, 'v');
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas cannot capture; the two version strings come in
        // as arguments instead. They must outlive the loop, because the record keeps the bare
        // c_str() pointers.
        void (*edit)(DAREruNetplayProfile&, const std::string&, const std::string&);
        int registered;
    } cases[] = {
        {"plain", [](DAREruNetplayProfile&, const std::string&, const std::string&) {}, 1},
        {"63-character version", [](DAREruNetplayProfile& p, const std::string& a, const std::string&) { p.version = a.c_str(); }, 1},
        {"64-character version", [](DAREruNetplayProfile& p, const std::string&, const std::string& b) { p.version = b.c_str(); }, 0},
        {"empty name", [](DAREruNetplayProfile& p, const std::string&, const std::string&) { p.name = ""; }, 0},
        {"no version", [](DAREruNetplayProfile& p, const std::string&, const std::string&) { p.version = nullptr; }, 0},
        {"aspect modes 8", [](DAREruNetplayProfile& p, const std::string&, const std::string&) { p.aspect_modes = 8; }, 0},
        {"empty renderer", [](DAREruNetplayProfile& p, const std::string&, const std::string&) { p.renderer_plugin = ""; }, 0},
        {"settings package alone",
         [](DAREruNetplayProfile& p, const std::string&, const std::string&) { p.settings_package = "s"; }, 0},
        {"renderer option without renderer",
         [](DAREruNetplayProfile& p, const std::string&, const std::string&) {
             // The settings pair is complete here, so the missing renderer plug-in is the one
             // thing left that can cause the refusal.
             p.settings_package = "s", p.settings_feature = "f", p.renderer_option = "o", p.renderer_value = "v";
         },
         0},
        {"loading option",
         [](DAREruNetplayProfile& p, const std::string&, const std::string&) {
             p.loading_package = "l", p.loading_feature = "f", p.loading_plugin = "title.loader";
         },
         1},
        {"loading option beside settings",
         [](DAREruNetplayProfile& p, const std::string&, const std::string&) {
             // Both groups are complete by themselves; it is their presence together in one record
             // that is refused.
             p.loading_package = "l", p.loading_feature = "f", p.loading_plugin = "x";
             p.settings_package = "s", p.settings_feature = "f";
         },
         0},
        {"loading feature without package",
         [](DAREruNetplayProfile& p, const std::string&, const std::string&) { p.loading_feature = "f"; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first registration sticks, so without this reset the second case would be refused
        // whatever its record held. It also drops the pointer to the previous turn's record, which
        // ended with that turn.
        psx_mod_netplay_profile_reset_for_tests();
        DAREruNetplayProfile p = plain_profile();
        c.edit(p, v63, v64);
        EXPECT_EQ(psx_mod_register_netplay_profile(&p), c.registered);
        // An accepted record is returned by its own address, not as a copy, and a refused one
        // leaves no profile in place.
        EXPECT_EQ(psx_mod_netplay_profile(), c.registered ? &p : nullptr);
    }
    psx_mod_netplay_profile_reset_for_tests();
    EXPECT_EQ(psx_mod_register_netplay_profile(nullptr), 0);
    // The first registration stays; the same record again is no refusal.
    DAREruNetplayProfile first = plain_profile(), second = plain_profile();
    EXPECT_EQ(psx_mod_register_netplay_profile(&first), 1);
    EXPECT_EQ(psx_mod_register_netplay_profile(&first), 1);
    // The second record has the same contents as the first but another address. Sameness is judged
    // by address, so it counts as a rival and is refused.
    EXPECT_EQ(psx_mod_register_netplay_profile(&second), 0);
    EXPECT_EQ(psx_mod_netplay_profile(), &first);
    EXPECT_STREQ(psx_mod_netplay_version("none"), "2.1");
}

TEST_F(NetplayProfile, AspectModesAndTheMatchSwitches) {
    // The mask has one bit for each aspect, and the lowest set bit gives the starting aspect: 5 is
    // binary 101 and starts at 0, 6 is 110 and starts at 1, 4 is 100 and starts at 2. An empty
    // mask also starts at 0.
    struct Case {
        uint32_t modes;
        int first;
    } cases[] = {{0, 0}, {5, 0}, {6, 1}, {4, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modes);
        psx_mod_netplay_profile_reset_for_tests();
        DAREruNetplayProfile p = plain_profile();
        p.aspect_modes = c.modes;
        ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
        EXPECT_EQ(psx_mod_netplay_aspect(), c.first);
        // Mask 5 allows aspects 0 and 2. Asking for 1 is refused and leaves 0 in force, 2 is
        // taken, and 3 lies past the three known aspects.
        if (c.modes == 5) {
            EXPECT_EQ(psx_mod_netplay_set_aspect(1), 0);
            EXPECT_EQ(psx_mod_netplay_aspect(), 0);
            EXPECT_EQ(psx_mod_netplay_set_aspect(2), 1);
            EXPECT_EQ(psx_mod_netplay_aspect(), 2);
            EXPECT_EQ(psx_mod_netplay_set_aspect(3), 0);
        }
    }

    psx_mod_netplay_profile_reset_for_tests();
    EXPECT_EQ(psx_mod_netplay_set_aspect(0), 0) << "no profile";
    // Activation has no return value, so a request without a profile shows its failure only
    // through the query that follows. The rollback and renderer queries answer permissively in
    // that state.
    psx_mod_netplay_set_active(1);
    EXPECT_EQ(psx_mod_netplay_is_active(), 0) << "a session needs a profile";
    EXPECT_EQ(psx_mod_netplay_rollback_supported(), 1);
    EXPECT_EQ(psx_mod_netplay_renderer_allowed(2), 1);

    // One record carries all the restrictions, and the checks run before and after activation. The
    // rollback and renderer answers hold at once; the savestate refusal and the state digest wait
    // until the match is active.
    DAREruNetplayProfile p = plain_profile();
    p.rollback_supported = 0;
    p.savestates_supported = 0;
    p.requires_texture_banks = 1;
    p.state_digest = digest_of_title;
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    EXPECT_EQ(psx_mod_netplay_rollback_supported(), 0) << "answered at any time";
    EXPECT_EQ(psx_mod_netplay_savestates_supported(), 1) << "between matches";
    EXPECT_EQ(psx_mod_netplay_has_state_digest(), 0);
    EXPECT_EQ(psx_mod_netplay_state_digest(), 0u);
    EXPECT_EQ(psx_mod_netplay_renderer_allowed(2), 0);
    EXPECT_EQ(psx_mod_netplay_renderer_allowed(1), 1);
    // From here the same queries flip: savestates go from 1 to 0, and the digest callback is
    // reached, giving 0xC0FFEE where 0 came back before.
    psx_mod_netplay_set_active(1);
    EXPECT_EQ(psx_mod_netplay_savestates_supported(), 0);
    EXPECT_EQ(psx_mod_netplay_has_state_digest(), 1);
    EXPECT_EQ(psx_mod_netplay_state_digest(), 0xC0FFEEu);
    EXPECT_EQ(psx_mod_netplay_loading_feature("l", "f"), 0) << "no loading option";
}

TEST_F(NetplayProfile, SessionIdFoldsTheVersionAndTheAspect) {
    // With no profile there is nothing to fold in, so the id passes through unchanged.
    EXPECT_EQ(psx_mod_netplay_session_id(0x1234u), 0x1234u);
    DAREruNetplayProfile p = plain_profile();
    p.aspect_modes = 3;
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    // FNV-1a of "2.1", then one step with the aspect mode (values worked out apart from the code).
    EXPECT_EQ(psx_mod_netplay_session_id(0), 0xC44EC290u);
    // Flipping all bits of the id flips all bits of the result, as it must when the version and
    // aspect hash is combined with the id by exclusive or.
    EXPECT_EQ(psx_mod_netplay_session_id(0xFFFFFFFFu), ~0xC44EC290u);
    ASSERT_EQ(psx_mod_netplay_set_aspect(1), 1);
    // The last FNV-1a step multiplies by the prime 0x01000193. Going from aspect 0 to 1 raises the
    // value before that step by one, so the result moves by one prime: 0xC44EC290 + 0x01000193 =
    // 0xC54EC423. Peers in different aspects therefore get different session ids.
    EXPECT_EQ(psx_mod_netplay_session_id(0), 0xC54EC423u);
}

TEST_F(NetplayProfile, IdentitiesAreCheckedAndPeersAgreeOnThem) {
    // Room for 64 digits and the terminator. It starts non-empty so that the first call, with a
    // null identity, has to write an empty text to pass.
    char out[65] = "untouched";
    // Without a profile: the text itself, lowered; refusals leave `out` alone.
    EXPECT_EQ(psx_mod_netplay_content_identity(nullptr, out), 1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(psx_mod_netplay_content_identity(kHex64Upper.c_str(), out), 1);
    EXPECT_EQ(out, kHex64Lower);
    // One digit short, then the right length with a letter that is not hex: length and alphabet
    // are checked separately. The buffer must still hold the result of the last accepted call.
    EXPECT_EQ(psx_mod_netplay_content_identity(kHex64Upper.substr(1).c_str(), out), 0);
    EXPECT_EQ(psx_mod_netplay_content_identity(("g" + kHex64Lower.substr(1)).c_str(), out), 0);
    EXPECT_EQ(out, kHex64Lower);
    // The empty identity is valid in itself, so this refusal comes from the missing output buffer.
    EXPECT_EQ(psx_mod_netplay_content_identity("", nullptr), 0);

    DAREruNetplayProfile plain = plain_profile();
    ASSERT_EQ(psx_mod_register_netplay_profile(&plain), 1);
    // An options identity describes settings or a loading option, and this profile has neither.
    // The empty text is still accepted, as it says there is nothing to describe. Null is refused
    // here, although the content identity accepts null.
    EXPECT_EQ(psx_mod_netplay_set_options_identity(kHex64Lower.c_str()), 0) << "no settings feature, no loading option";
    EXPECT_EQ(psx_mod_netplay_set_options_identity(""), 1);
    EXPECT_EQ(psx_mod_netplay_set_options_identity(nullptr), 0);

    psx_mod_netplay_profile_reset_for_tests();
    DAREruNetplayProfile p = settings_profile();
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    EXPECT_EQ(psx_mod_netplay_set_options_identity(kHex64Upper.substr(1).c_str()), 0);
    ASSERT_EQ(psx_mod_netplay_set_options_identity(kHex64Upper.c_str()), 1);
    // The SHA-256 of the identity's bytes, worked out apart from the code from the byte layout.
    ASSERT_EQ(psx_mod_netplay_content_identity(kCd.c_str(), out), 1);
    // With settings in the profile the content identity is no longer passed through but hashed
    // together with the profile's data. The fixed text pins the byte layout; a change to that
    // layout would stop peers on either side of it from matching.
    EXPECT_STREQ(out, "9a63d9949661187c4b111e67b1bcd2ccd8cca222a6f1c452b47c0de93a06bfa3");
    char lower[65];
    std::string cd_lower = kCd;
    for (char& c : cd_lower) c = char(std::tolower(c));
    ASSERT_EQ(psx_mod_netplay_content_identity(cd_lower.c_str(), lower), 1);
    EXPECT_STREQ(lower, out) << "letter case must not split peers";
    // A refused options identity keeps the one in force.
    EXPECT_EQ(psx_mod_netplay_set_options_identity(("z" + kHex64Lower.substr(1)).c_str()), 0);
    // Hashing the same content again is how the test sees which options identity is in force: had
    // the refused one replaced it or cleared it, the digest would differ.
    ASSERT_EQ(psx_mod_netplay_content_identity(kCd.c_str(), out), 1);
    EXPECT_STREQ(out, "9a63d9949661187c4b111e67b1bcd2ccd8cca222a6f1c452b47c0de93a06bfa3");
    // The wide mode brings the renderer plug-in into the identity.
    ASSERT_EQ(psx_mod_netplay_set_aspect(1), 1);
    ASSERT_EQ(psx_mod_netplay_content_identity(kCd.c_str(), out), 1);
    // The content and options are the same as before, and only the aspect changed from 0 to 1, yet
    // the digest differs. Peers that disagree on the aspect so disagree on the identity as well.
    EXPECT_STREQ(out, "a372453756254d709ce416ade334a799285e263c9da4f028b93042c0d9b89d84");
}

// An offer record as a remote peer could send it.
PsxModLobbyOffer offer_of(std::initializer_list<ModNetplayOfferEntry> entries, const std::string& fingerprint) {
    // Zeroed first, so the entry count starts at 0 and unused entries hold empty texts. The list
    // must fit the record's 16 entries, as the loop does not check it.
    PsxModLobbyOffer raw{};
    raw.valid = 1;
    std::snprintf(raw.plan_fingerprint, sizeof raw.plan_fingerprint, "%s", fingerprint.c_str());
    for (const ModNetplayOfferEntry& e : entries) {
        // The old count is the slot to fill and the increment makes it the new count. The snprintf
        // calls end each text with a zero, so a record from here is well formed until a test
        // spoils it.
        PsxModOfferEntry& r = raw.entries[raw.entry_count++];
        std::snprintf(r.package_id, sizeof r.package_id, "%s", e.package_id.c_str());
        std::snprintf(r.version, sizeof r.version, "%s", e.version.c_str());
        std::snprintf(r.feature_plan, sizeof r.feature_plan, "%s", e.feature_plan.c_str());
    }
    return raw;
}

TEST(NetplayOffer, RemoteCountsAndTextsAreCheckedBeforeUse) {
    ModNetplayOffer offer;
    std::string error;
    // The fingerprint goes in with capitals and must come out lowered, so that later comparisons
    // do not depend on how the peer wrote it.
    PsxModLobbyOffer raw = offer_of({{"pack", "1.0.0", "hud=scale~2"}, {"music", "2.0.0", ""}}, kHex64Upper);
    ASSERT_TRUE(mod_netplay_read_offer(raw, &offer, &error)) << error;
    EXPECT_TRUE(offer.valid);
    EXPECT_EQ(offer.plan_fingerprint, kHex64Lower);
    ASSERT_EQ(offer.entries.size(), 2u);
    EXPECT_EQ(offer.entries[0].feature_plan, "hud=scale~2");
    EXPECT_EQ(offer.entries[1].package_id, "music");

    // Each case breaks one thing in a record known to be good. The memset lengths fill a whole
    // text field, which leaves no terminating zero inside it. Messages count entries from 1, so
    // entries[1] is reported as entry 2.
    struct Case {
        const char* what;
        void (*spoil)(PsxModLobbyOffer&);
        const char* error;
    } cases[] = {
        {"count past the entries", [](PsxModLobbyOffer& r) { r.entry_count = PSX_MOD_OFFER_ENTRIES + 1; },
         "Netplay mod plan lists 17 packages; an offer holds 0 to 16."},
        {"negative count", [](PsxModLobbyOffer& r) { r.entry_count = -1; },
         "Netplay mod plan lists -1 packages; an offer holds 0 to 16."},
        {"unterminated package id", [](PsxModLobbyOffer& r) { std::memset(r.entries[1].package_id, 'x', 96); },
         "Netplay mod plan entry 2 has a text without its end."},
        {"unterminated feature plan", [](PsxModLobbyOffer& r) { std::memset(r.entries[0].feature_plan, 'h', 392); },
         "Netplay mod plan entry 1 has a text without its end."},
        {"fingerprint not hex", [](PsxModLobbyOffer& r) { r.plan_fingerprint[3] = 'q'; },
         "Netplay mod plan fingerprint is malformed."},
        {"unterminated fingerprint", [](PsxModLobbyOffer& r) { std::memset(r.plan_fingerprint, 'a', 72); },
         "Netplay mod plan fingerprint is malformed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The shared record stays intact because a copy is spoilt. In the first turn the offer
        // still holds the two entries read above, so finding it invalid and empty shows that a
        // failed read clears its output.
        PsxModLobbyOffer spoilt = raw;
        c.spoil(spoilt);
        error.clear();
        EXPECT_FALSE(mod_netplay_read_offer(spoilt, &offer, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(offer.valid);
        EXPECT_TRUE(offer.entries.empty());
    }
    // An entry past the count is never read, whatever it holds.
    PsxModLobbyOffer short_count = raw;
    short_count.entry_count = 1;
    std::memset(short_count.entries[1].package_id, 'x', 96);
    ASSERT_TRUE(mod_netplay_read_offer(short_count, &offer, &error)) << error;
    EXPECT_EQ(offer.entries.size(), 1u);
    // A record that holds no offer reads as none.
    PsxModLobbyOffer none{};
    // The filler puts nonsense in the counts and leaves the texts without an end. The read still
    // succeeds, so the valid flag has to be looked at before anything else in the record.
    std::memset(&none, 0x7F, sizeof none);
    none.valid = 0;
    ASSERT_TRUE(mod_netplay_read_offer(none, &offer, &error));
    EXPECT_FALSE(offer.valid);
}

TEST(NetplayFeaturePlan, TokensNameTheFeaturesTheHostRuns) {
    // The first equals sign splits the token and later ones belong to the value: "hud=x=y" gives
    // "hud" and "x=y". A token with nothing before the sign has an empty key.
    struct Split {
        const char* token;
        const char* key;
        const char* value;
    } splits[] = {{"hud", "hud", ""}, {"hud=scale~2+a~b", "hud", "scale~2+a~b"}, {"hud=x=y", "hud", "x=y"}, {"=x", "", "x"}};
    for (const Split& s : splits) {
        std::string key, value;
        feat_token_split(s.token, &key, &value);
        EXPECT_EQ(key, s.key) << s.token;
        EXPECT_EQ(value, s.value) << s.token;
    }
    // Keys are compared whole and with their case, so "hudx" does not select "hud". An empty plan
    // selects everything. The empty feature name is matched by the empty token in "hud,,music" but
    // not by "hud,music".
    struct Want {
        const char* plan;
        const char* feature;
        bool wanted;
    } wants[] = {
        {"", "hud", true},           {"hud=scale~2,music", "music", true}, {"hud=scale~2,music", "hud", true},
        {"hud,music", "Hud", false}, {"hudx", "hud", false},              {"hud,,music", "", true},
        {"hud,music", "", false},
    };
    for (const Want& w : wants) EXPECT_EQ(feat_csv_wants(w.plan, w.feature), w.wanted) << w.plan << " / " << w.feature;
    // An empty text has no keys at all, whereas an empty token between two commas is kept as an
    // empty key. Callers can therefore still refuse such a plan as malformed.
    EXPECT_TRUE(feat_csv_keys("").empty());
    EXPECT_EQ(feat_csv_keys("hud=a~1+b~2,,music"), (std::vector<std::string>{"hud", "", "music"}));
}

// Gives the tests a package manager over one installed package. The feature hud has an integer
// option from 1 to 4 and a two-way choice, so that both value checks can be reached; music has no
// options.
class NetplayPlanOptions : public ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        place(dir, "installed", "pack", "1.0.0",
              "[[feature]]\nid = \"hud\"\nname = \"Hud\"\n[[feature]]\nid = \"music\"\nname = \"Music\"\n"
              "[[option]]\nfeature = \"hud\"\nid = \"scale\"\nlabel = \"S\"\ntype = \"integer\"\nmin = 1\nmax = 4\n"
              "default = 1\n"
              "[[option]]\nfeature = \"hud\"\nid = \"color\"\nlabel = \"C\"\ntype = \"choice\"\ndefault = \"red\"\n"
              "choice = [{value = \"red\", label = \"R\"}, {value = \"blue\", label = \"B\"}]\n");
        m = ModPackageManager(dir);
        // The scan has to follow the placing of the package and precede the switch, since a
        // feature can be enabled only in a package the manager has found.
        ASSERT_TRUE(m.scan());
        ASSERT_TRUE(m.set_feature_enabled("pack", "hud", true, &error)) << error;
    }
    ModPackageManager m;
    std::string error;
};

TEST_F(NetplayPlanOptions, TheHostsSettingsApplyOrTheCommitSaysWhy) {
    // A comma parts features, "=" opens a feature's settings, "+" parts options and "~" parts an
    // option from its value. Items are applied from left to right with no undo:
    // "hud=scale~2++color~blue" fails at the empty item, yet scale is already 2 and color still
    // red.
    struct Case {
        const char* plan;
        bool ok;
        const char* scale;
        const char* color;
        const char* error;
    } cases[] = {
        {"hud=scale~2+color~blue,music", true, "2", "blue", ""},
        {"hud,hud=scale~3", true, "3", "red", ""},      // a token without settings is passed over
        {"hud=scale~3+", true, "3", "red", ""},         // a closing "+" adds no item
        {"music=x~1", true, "1", "red", ""},            // no token of this feature
        {"hud=scale~2,hud=scale~4", true, "2", "red", ""},  // the first applied token ends the walk
        {"hud=scale2", false, "1", "red", "pack/hud: malformed option in netplay mod plan"},
        {"hud=~2", false, "1", "red", "pack/hud: malformed option in netplay mod plan"},
        {"hud=scale~2++color~blue", false, "2", "red", "pack/hud: malformed option in netplay mod plan"},
        {"hud=size~2", false, "1", "red", "unknown feature option"},
        {"hud=color~", false, "1", "red", "invalid feature option value"},  // the empty value reaches the manager
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plan);
        // A fresh copy for each plan, so that settings applied in one turn, including those left
        // behind by a failed one, do not reach the next.
        ModPackageManager copy = m;
        error.clear();
        EXPECT_EQ(feat_csv_apply_options(copy, "pack", "hud", c.plan, &error), c.ok);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(copy.feature_option_value("pack", "hud", "scale"), c.scale);
        EXPECT_EQ(copy.feature_option_value("pack", "hud", "color"), c.color);
    }
}

TEST(NetplayViewFeatures, OnlyFeaturesThatChangeTheirOwnViewQualify) {
    ModResolution plan;
    // Adds one plug-in to the plan. The plug-in id is the same throughout, because the result is
    // made of package and feature names.
    auto plugin = [&](const char* package, const char* feature, bool view) {
        ModResolution::Plugin p;
        p.plugin_id = "x";
        p.package_id = package;
        p.feature_id = feature;
        p.netplay_local_view = view;
        plan.plugins.push_back(p);
    };
    plugin("b", "hud", true);
    plugin("a", "hud", true);
    plugin("a", "mixed", true);
    plugin("a", "mixed", false);  // one plug-in without a netplay kind spoils its feature
    plugin("a", "patched", true);
    // Qualifies by its plug-in but is ruled out by the derived disc below. That record names a
    // package and no feature, so it counts against the whole package.
    plugin("disc", "look", true);
    plugin("a", "plain", false);
    // A write to the game belongs to the simulation, so it rules out a/patched although that
    // feature's plug-in is marked as a local view.
    ModResolution::Write w;
    w.package_id = "a";
    w.feature_id = "patched";
    plan.writes.push_back(w);
    ModResolution::DerivedDisc d;
    d.package_id = "disc";
    plan.derived_discs.push_back(d);
    ModResolution::Plugin host_only;
    host_only.package_id = "c";
    host_only.feature_id = "cam";
    host_only.netplay_host_only = true;
    plan.plugins.push_back(host_only);
    // The result is sorted, not in plan order: b/hud was added first but comes second. The
    // host-only feature c/cam qualifies beside the local views.
    EXPECT_EQ(mod_runtime_netplay_view_features(plan), (std::vector<std::string>{"a/hud", "b/hud", "c/cam"}));
}

// A match from start to end: the player's package keeps a view feature and a feature that would
// change the simulation; a match without content negotiation keeps only the first, a LAN match
// runs both on an agreed fingerprint, and the match's end gives back the selection from before.
class NetplayCommits : public ModPluginPlan {
protected:
    // Negotiation is switched off here because it outlives a test. The two plug-ins have empty
    // activation functions, since the tests look at which ones enter the plan and not at what they
    // do. The cheat plug-in declares no netplay kind, which is what bars it from a match without
    // negotiation.
    void SetUp() override {
        ModPluginPlan::SetUp();
        psx_mod_netplay_profile_reset_for_tests();
        mod_runtime_set_netplay_content_negotiation(false);
        mod_register_activation_plugin("np.view", [] {});
        mod_register_activation_plugin("np.cheat", [] {});
        ASSERT_NO_FATAL_FAILURE(commit_package(
            "pack", "[[feature]]\nid = \"hud\"\nname = \"H\"\ndefault_enabled = true\n"
                    "[[feature]]\nid = \"cheat\"\nname = \"C\"\ndefault_enabled = true\n"
                    "[[plugin]]\nfeature = \"hud\"\nid = \"np.view\"\nnetplay = \"local_view\"\n"
                    "[[plugin]]\nfeature = \"cheat\"\nid = \"np.cheat\"\n"));
        ASSERT_EQ(mod_runtime_plan().plugins.size(), 2u);
    }
    // Ends the match first, so that a test that stopped in the middle of one does not hand its
    // state on. The profile is still registered at that point, so its record has to outlive the
    // test body.
    void TearDown() override {
        mod_runtime_end_netplay();
        mod_runtime_set_netplay_content_negotiation(false);
        psx_mod_netplay_profile_reset_for_tests();
        ModPluginPlan::TearDown();
    }
    // Keeps the plan's order, so comparisons against it check the sequence of plug-ins as well as
    // their presence.
    static std::vector<std::string> plan_plugins() {
        std::vector<std::string> ids;
        for (const ModResolution::Plugin& p : mod_runtime_plan().plugins) ids.push_back(p.plugin_id);
        return ids;
    }
    // Starts non-empty, so that a commit expected to report nothing has to clear it.
    std::string error = "unset";
};

TEST_F(NetplayCommits, WithoutNegotiationOnlyTheOwnViewFeaturesStay) {
    testing::internal::CaptureStdout();
    ASSERT_TRUE(netplay_commit_mods("", 4, 3, error));
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(error, "");
    EXPECT_EQ(plan_plugins(), std::vector<std::string>{"np.view"});
    EXPECT_TRUE(mod_runtime_online());
    EXPECT_TRUE(mod_runtime_netplay_view_active());
    EXPECT_FALSE(mod_runtime_netplay_input_active());
    EXPECT_EQ(mod_runtime_snapshot_package_active("pack"), 0) << "an own view keeps its state out of the match's";
    EXPECT_NE(said.find("ambertide: mods cleared for netplay (vanilla session)\n"), std::string::npos) << said;
    EXPECT_NE(said.find("ambertide: netplay keeps pack/hud for this player's own view only\n"), std::string::npos) << said;
    // The match narrows the plan, not the player's choice: cheat is missing from the plan while
    // still enabled in the manager.
    EXPECT_TRUE(mod_runtime_manager().feature_enabled("pack", "cheat")) << "the player's selection is never changed";

    // Kept only when host-only (a host's offer of no packages): nothing here is, so the match runs vanilla.
    commit_netplay_own_features("", &error, true);
    EXPECT_TRUE(mod_runtime_plan().plugins.empty());
    EXPECT_FALSE(mod_runtime_online());

    ASSERT_TRUE(mod_runtime_clear_for_netplay(&error));
    EXPECT_TRUE(mod_runtime_plan().plugins.empty());
    // No selection was put aside by the clearing, so the end must not overwrite the player's
    // selection with an empty one.
    mod_runtime_end_netplay();
    EXPECT_TRUE(mod_runtime_manager().feature_enabled("pack", "cheat")) << "nothing kept, nothing to restore";
}

TEST_F(NetplayCommits, ALanMatchRunsTheSelectionOnItsFingerprintAndTheEndRestoresIt) {
    mod_runtime_set_netplay_content_negotiation(true);
    ASSERT_TRUE(netplay_commit_mods("", 4, 3, error)) << error;
    EXPECT_EQ(plan_plugins(), (std::vector<std::string>{"np.view", "np.cheat"}));
    // The session's fingerprint is that of the whole selected plan, since with negotiation on it
    // is what peers compare. Both plug-ins count towards it, including the one that would change
    // the simulation.
    const std::string fp = mod_runtime_session_plan_fp();
    EXPECT_EQ(fp.size(), 64u);
    EXPECT_EQ(fp, mod_runtime_plan().fingerprint);
    // A change during the match is the match's; a second commit keeps the selection from before.
    ASSERT_TRUE(mod_runtime_manager().set_feature_enabled("pack", "cheat", false, &error)) << error;
    ASSERT_TRUE(netplay_commit_mods("", 4, 3, error)) << error;
    EXPECT_EQ(plan_plugins(), std::vector<std::string>{"np.view"});
    // Without cheat the plan is different, so its fingerprint must be too. The end then brings
    // cheat back, which shows that the second commit did not save the already changed selection
    // over the first.
    EXPECT_NE(mod_runtime_session_plan_fp(), fp);
    mod_runtime_end_netplay();
    EXPECT_TRUE(mod_runtime_manager().feature_enabled("pack", "cheat"));
    EXPECT_EQ(mod_runtime_session_plan_fp(), "");
    EXPECT_TRUE(mod_runtime_plan().plugins.empty()) << "the match's plan is gone";
    EXPECT_FALSE(mod_runtime_online());
}

TEST_F(NetplayCommits, TheHostsOfferBecomesTheMatchsSelectionOrNothingChanges) {
    // The host runs hud alone: its plan fingerprint is that of this catalog with hud switched on
    // and cheat off (the plan's canonical text tells a chosen switch from a default one).
    ModPackageManager host = mod_runtime_manager();
    ASSERT_TRUE(host.set_feature_enabled("pack", "hud", true, &error)) << error;
    ASSERT_TRUE(host.set_feature_enabled("pack", "cheat", false, &error)) << error;
    // Resolving on the copy gives the fingerprint a host would send, while the runtime's own
    // manager keeps cheat enabled. The refusals below can then show that the player's selection
    // survived.
    const std::string host_fp = host.resolve("GAME", "", "", false).fingerprint;
    ASSERT_EQ(host_fp.size(), 64u);
    auto offer = [](std::vector<ModNetplayOfferEntry> entries, const std::string& fp) {
        ModNetplayOffer o;
        o.valid = true;
        o.plan_fingerprint = fp;
        o.entries = std::move(entries);
        return o;
    };
    // Well formed but wrong, so it passes the format check and fails where the resolved plan is
    // compared. The message quotes the first 16 digits of each side.
    const std::string other(64, 'a');
    struct Refusal {
        ModNetplayOffer offer;
        std::string error;
    } refusals[] = {
        {offer({{"pack", "1.0.0", "hud"}}, other),
         "this machine resolves the session's mods differently from the host (host aaaaaaaaaaaaaaaa, here " +
             host_fp.substr(0, 16) + ")"},
        {offer({{"pack", "1.0.0", "hud,,cheat"}}, host_fp), "pack: unknown netplay feature "},
        {offer({{"ghost", "", "x"}}, host_fp), "ghost is not installed"},
        {offer({{"pack", "9.0.0", "hud"}}, host_fp), "package version is not installed"},
        {offer({{"pack", "1.0.0", "hud"}}, ""), "Netplay mod plan is missing its fingerprint."},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.error);
        error.clear();
        EXPECT_FALSE(mod_runtime_commit_for_netplay("", r.offer, error));
        EXPECT_EQ(error, r.error);
        EXPECT_TRUE(mod_runtime_manager().feature_enabled("pack", "cheat")) << "the selection is restored";
        EXPECT_EQ(mod_runtime_session_plan_fp(), "");
    }

    ASSERT_TRUE(mod_runtime_commit_for_netplay("", offer({{"pack", "1.0.0", "hud"}}, host_fp), error)) << error;
    EXPECT_EQ(plan_plugins(), std::vector<std::string>{"np.view"});
    // Agreement means that this machine's own resolution gives the host's fingerprint. Here,
    // unlike in a refusal, the manager takes over the host's selection until the match ends.
    EXPECT_EQ(mod_runtime_session_plan_fp(), host_fp);
    EXPECT_FALSE(mod_runtime_manager().feature_enabled("pack", "cheat")) << "the match runs the host's selection";
    mod_runtime_end_netplay();
    EXPECT_TRUE(mod_runtime_manager().feature_enabled("pack", "cheat"));
    EXPECT_EQ(mod_runtime_session_plan_fp(), "");

    // A host that offers no packages: only host-only own-view features would stay (none here).
    ASSERT_TRUE(mod_runtime_commit_for_netplay("", offer({}, host_fp), error)) << error;
    EXPECT_TRUE(mod_runtime_plan().plugins.empty());
    // The offer did carry a fingerprint, but with no packages there is no shared plan to compare,
    // so the session's stays empty.
    EXPECT_EQ(mod_runtime_session_plan_fp(), "");
}

TEST_F(NetplayCommits, TheLaunchersLobbyViewAndMatchCommit) {
    // The launcher reaches the runtime through a table of C functions, and the table's user
    // pointer has to be handed back on each call.
    VantorLauncherCModProvider* p = mod_runtime_launcher_provider();
    ASSERT_NE(p->commit_netplay, nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(p->commit_netplay(p->user, ""), 1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("mods cleared for netplay"), std::string::npos);
    EXPECT_TRUE(mod_runtime_plan().plugins.empty()) << "without negotiation the launcher's commit is the vanilla reset";

    EXPECT_EQ(p->feature_count(p->user), 2);
    // Static because TearDown ends the match before it drops the profile, and that happens after
    // the test body's locals are gone.
    static DAREruNetplayProfile loading = plain_profile();
    loading.loading_package = "pack";
    loading.loading_feature = "hud";
    loading.loading_plugin = "np.view";
    ASSERT_EQ(psx_mod_register_netplay_profile(&loading), 1);
    EXPECT_EQ(p->feature_count(p->user), 2) << "the lobby view is not on";
    mod_runtime_set_netplay_lobby_view(true);
    // The lobby view narrows the list from two features to the profile's loading feature, and
    // indexes count within the narrowed list, so index 0 is now hud.
    ASSERT_EQ(p->feature_count(p->user), 1);
    VantorLauncherCModFeature f{};
    ASSERT_EQ(p->feature_get(p->user, 0, &f), 1);
    EXPECT_STREQ(f.id, "hud");
    // Switched off by hand, since this fixture's TearDown does not touch the setting.
    mod_runtime_set_netplay_lobby_view(false);
}

// A title's settings package: every peer plays with the same rules; the wide mode brings the
// title's renderer plug-in into the match.
TEST_F(NetplayCommits, ATitleProfileMatchCommitsItsPluginsWithTheAgreedSettings) {
    // The renderer plug-in is tied to a setting: it joins the match when the option mode has the
    // value wide, and stays out with the default narrow.
    static DAREruNetplayProfile profile = plain_profile();
    profile.settings_package = "rules";
    profile.settings_feature = "game";
    profile.renderer_plugin = "title.wide";
    profile.renderer_option = "mode";
    profile.renderer_value = "wide";
    ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1);
    ASSERT_NO_FATAL_FAILURE(commit_package(
        "rules", "[[feature]]\nid = \"game\"\nname = \"G\"\n"
                 "[[option]]\nfeature = \"game\"\nid = \"mode\"\nlabel = \"M\"\ntype = \"choice\"\ndefault = \"narrow\"\n"
                 "choice = [{value = \"narrow\", label = \"N\"}, {value = \"wide\", label = \"W\"}]\n"
                 "[[option]]\nfeature = \"game\"\nid = \"lives\"\nlabel = \"L\"\ntype = \"integer\"\nmin = 1\nmax = 9\n"
                 "default = 3\n"));
    // Moves lives away from its default of 3, so the checks below can tell the player's settings
    // from the defaults.
    ASSERT_TRUE(mod_runtime_manager().set_feature_option("rules", "game", "lives", "5", &error)) << error;
    // The profile's name doubles as the id of its simulation plug-in. Until a plug-in of that id
    // is registered the match cannot be committed.
    EXPECT_FALSE(mod_runtime_commit_netplay("", nullptr, error));
    EXPECT_EQ(error, "Title netplay simulation plugin is not registered");
    mod_register_activation_plugin("title.sim", [] {});

    // No offer: the player's own settings; the SHA-256 of the settings text worked out apart.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(netplay_commit_mods("", 4, 3, error)) << error;
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ambertide: title netplay profile 2.1 (title.sim)\n"),
              std::string::npos);
    // The player's hud and cheat are both enabled but stay out, as a profile with settings brings
    // its own plug-ins. Mode is narrow, so the renderer stays out too.
    EXPECT_EQ(plan_plugins(), std::vector<std::string>{"title.sim"}) << "a plan of plug-ins only";
    EXPECT_EQ(mod_runtime_plan().plugins[0].package_id, "rules");
    EXPECT_TRUE(psx_mod_netplay_is_active());
    EXPECT_EQ(mod_runtime_snapshot_package_active("title.sim"), 1) << "the simulation plug-in's chunk is the match's";
    EXPECT_EQ(mod_runtime_snapshot_package_active("rules"), 0);
    char expected[65];
    // Rebuilds the plan's fingerprint by the public route: the digest of the settings text becomes
    // the options identity and is hashed with empty content. Equality shows that the commit took
    // the player's settings, with lives at 5.
    ASSERT_TRUE(psx_mod_netplay_set_options_identity("b13b7fc02348a49f691f6e6f6babefa49778e7096661c23723c5ed733e255760"));
    ASSERT_TRUE(psx_mod_netplay_content_identity("", expected));
    EXPECT_EQ(mod_runtime_plan().fingerprint, expected);
    mod_runtime_end_netplay();
    EXPECT_FALSE(psx_mod_netplay_is_active());

    // The host's settings: defaults first, then what the entry sets.
    const std::string wide_fp = "157959be3ba22d1a51b41195f5c21bf21c9e2d9aa5f72b11e34cbc6771b1f640";
    auto offer = [](const std::string& plan, const std::string& fp) {
        ModNetplayOffer o;
        o.valid = true;
        o.plan_fingerprint = fp;
        o.entries.push_back({"rules", "1.0.0", plan});
        return o;
    };
    std::string fp;
    // The offer's own fingerprint is empty here, since this call computes one from the settings.
    // Lives counts as the default 3 and not the player's 5; otherwise machines with different
    // local settings would get different results.
    ASSERT_TRUE(mod_runtime_netplay_settings_fingerprint(offer("game=mode~wide", ""), fp, error)) << error;
    EXPECT_EQ(fp, wide_fp);
    struct Refusal {
        ModNetplayOffer offer;
        const char* error;
    } refusals[] = {
        {offer("game=mode~wide", wide_fp), "Title netplay renderer plugin is not registered"},
        {offer("game=mode~wide,other", wide_fp), "Title netplay profile accepts only its declared settings feature"},
        {offer("game=mode~narrow", wide_fp), "Title netplay settings fingerprint does not match the host offer"},
        {[&] {
             // The helper fixes the version at 1.0.0, so this case edits a finished offer to name
             // another one.
             ModNetplayOffer o = offer("game", wide_fp);
             o.entries[0].version = "0.9.0";
             return o;
         }(),
         "Title netplay profile accepts only its declared settings package"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.error);
        EXPECT_FALSE(mod_runtime_commit_netplay("", &r.offer, error));
        EXPECT_EQ(error, r.error);
        EXPECT_FALSE(psx_mod_netplay_is_active());
        // A refusal must not leave half a session behind: the profile stays inactive and no
        // plug-in remains in the plan.
        EXPECT_TRUE(mod_runtime_plan().plugins.empty());
    }
    mod_register_activation_plugin("title.wide", [] {});
    const ModNetplayOffer wide = offer("game=mode~wide", wide_fp);
    ASSERT_TRUE(mod_runtime_commit_netplay("", &wide, error)) << error;
    EXPECT_EQ(plan_plugins(), (std::vector<std::string>{"title.sim", "title.wide"}));
    // The host's settings drive the match without being written to the manager, so the player's
    // value is there even while the match runs.
    EXPECT_EQ(mod_runtime_manager().feature_option_value("rules", "game", "lives"), "5") << "the player's own stay";
}

// The match's picture picks the profile's aspect mode; a mode the profile lacks plays at 0.
TEST_F(NetplayCommits, ATitleMatchTakesItsAspectModeFromThePicture) {
    // The ratio has to be exact. 1920x1080 is 120 times 16:9 and gives mode 1, but 2560x1080 is
    // not quite 21:9 (2560*9 = 23040, 1080*21 = 22680) and gives 0. -16:-9 has the right ratio, so
    // the sign must be checked as well.
    const struct {
        int w, h;
        uint32_t mode;
    } modes[] = {{21, 9, 2}, {16, 9, 1}, {1920, 1080, 1}, {2560, 1080, 0}, {4, 3, 0}, {0, 9, 0}, {-16, -9, 0}, {21, 0, 0}};
    for (const auto& m : modes) EXPECT_EQ(netplay_aspect_mode_of(m.w, m.h), m.mode) << m.w << ":" << m.h;

    static DAREruNetplayProfile profile = plain_profile();
    profile.aspect_modes = 5;  // 4:3 and 21:9
    ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1);
    mod_register_activation_plugin("title.sim", [] {});
    // 16:9 would be mode 1, whose bit is not in the mask 5, so the match falls back to 0 and is
    // not refused.
    const struct {
        int w, h, mode;
    } picks[] = {{21, 9, 2}, {16, 9, 0}, {4, 3, 0}};
    for (const auto& p : picks) {
        SCOPED_TRACE(p.w);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(netplay_commit_mods("", p.w, p.h, error)) << error;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(psx_mod_netplay_aspect(), p.mode);
        // Each picture gets a match of its own, so an aspect chosen in one turn is not carried
        // into the next commit.
        mod_runtime_end_netplay();
    }
}

// Nothing selected needs the disc's digest, so a session's commit skips the measurement, except
// during a title profile's match, whose peers compare what was measured.
TEST_F(NetplayCommits, AProfileMatchAlwaysHasTheDiscMeasured) {
    const std::string disc = (dir / "game.bin").string();
    write_text(dir / "game.bin", std::string(4096, 'g'));
    // Each measurement of a disc counts in the named counters (emptied first: earlier tests may
    // have filled all 128 and left no room for this one).
    psx_mod_counters_clear_for_tests();
    // Looks the counter up by name and gives 0 when it is not there yet, so the first measurement
    // reads as a step from 0 to 1.
    const auto measured = [] {
        const char* names[128];
        uint64_t values[128];
        const int32_t n = psx_mod_counters_snapshot(names, values, nullptr, 128, nullptr);
        for (int32_t i = 0; i < n; i++)
            if (std::string(names[i]) == "startup.disc_hash") return values[i];
        return uint64_t(0);
    };
    const uint64_t before = measured();
    ASSERT_TRUE(mod_runtime_commit(disc, error, true)) << error;
    EXPECT_EQ(mod_runtime_measured_disc_digest(), "");
    EXPECT_EQ(measured(), before);
    static DAREruNetplayProfile profile = plain_profile();
    ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1);
    // The active flag is set directly, without committing a match, so it and the profile are all
    // that differs between the two commits. The same disc is now measured once and yields a
    // 64-digit digest.
    psx_mod_netplay_set_active(1);
    ASSERT_TRUE(mod_runtime_commit(disc, error, true)) << error;
    EXPECT_EQ(mod_runtime_measured_disc_digest().size(), 64u);
    EXPECT_EQ(measured(), before + 1);
    psx_mod_netplay_set_active(0);
}

// A title's loading option: a native loader is the one package content peers may share.
TEST_F(NetplayCommits, ATitleLoadingOptionRunsOnlyItsLoader) {
    // The fixture's pack serves as the loader package: hud is enabled by default and np.view is
    // its plug-in, so the loading option is on from the player's own selection.
    static DAREruNetplayProfile profile = plain_profile();
    profile.loading_package = "pack";
    profile.loading_feature = "hud";
    profile.loading_plugin = "np.view";
    ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1);
    mod_register_activation_plugin("title.sim", [] {});
    testing::internal::CaptureStdout();
    ASSERT_TRUE(mod_runtime_commit_netplay("", nullptr, error)) << error;
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("ambertide: title netplay loading = resident assets\n"), std::string::npos) << said;
    // The loader comes ahead of the simulation plug-in. Cheat is gone although the player had it
    // enabled, because of this package just the loading feature may take part.
    EXPECT_EQ(plan_plugins(), (std::vector<std::string>{"np.view", "title.sim"}));
    EXPECT_EQ(psx_mod_netplay_loading(), 1);
    EXPECT_EQ(mod_runtime_session_plan_fp().size(), 64u);
    EXPECT_EQ(mod_runtime_plan_fingerprint_portable(), mod_runtime_session_plan_fp()) << "peers compare the loader's plan";
    EXPECT_FALSE(mod_runtime_manager().feature_enabled("pack", "cheat")) << "the match's selection is the loader's";
    mod_runtime_end_netplay();
    EXPECT_TRUE(mod_runtime_manager().feature_enabled("pack", "cheat")) << "the end restores the player's";
    EXPECT_EQ(psx_mod_netplay_loading(), 0);

    // A valid offer without entries says that the host runs no loader. That differs from the null
    // offer above, which falls back on the player's selection, so hud stays out this time.
    ModNetplayOffer none;
    none.valid = true;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(mod_runtime_commit_netplay("", &none, error)) << error;
    said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("ambertide: title netplay loading = original disc loader\n"), std::string::npos) << said;
    EXPECT_EQ(plan_plugins(), std::vector<std::string>{"title.sim"});
    mod_runtime_end_netplay();

    // The package is the declared one but the feature is not the loading feature. The match is
    // refused outright, not run without the entry, and no active session is left.
    ModNetplayOffer other = none;
    other.entries.push_back({"pack", "1.0.0", "cheat"});
    EXPECT_FALSE(mod_runtime_commit_netplay("", &other, error));
    EXPECT_EQ(error, "Unsupported mod in the title netplay loading plan");
    EXPECT_FALSE(psx_mod_netplay_is_active());
}

}  // namespace

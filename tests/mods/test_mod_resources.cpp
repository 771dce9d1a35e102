// Feature resources and compiled-in code: built-in resolvers, resource paths and generated
// defaults, verified media and resource overlays, media preparers, the disc digest rule, stock
// disc ranges and the save-state scope.
#include <unistd.h>

#include "core/psx_sha256.h"
#include "mods/mod_launch_timing.h"

#include <algorithm>
#include <thread>
#include "mods/mod_packages.h"
#include "mods/mod_rules.h"
#include "mods/mod_runtime.h"
#include "mods_test_util.h"

using namespace AmbertideV4;
using namespace mods_test;

namespace {

// Fixtures and expected values take their digests from the same function, so a manifest's sha256
// keys match the bytes that the test writes to disk.
std::string sha_hex(const std::string& bytes) { return fingerprint_text(bytes); }

// A package version whose top-level keys `top` come before its target and `body`.
void place_top(const fs::path& root, const std::string& id, const std::string& top, const std::string& body,
               int format_version, const std::string& disc_sha256 = "") {
    // In TOML a key belongs to the last table header above it. So `top` must come before
    // [[target]] to stay at package level, disc_sha256 has to follow game_id directly, and `body`
    // has to open with its own table header or its first keys would land in the target. An empty
    // disc_sha256 writes no key, which leaves a target that names no disc.
    write_text(root / "installed" / id / "1.0.0" / "manifest.toml",
               "format_version = " + std::to_string(format_version) + "\nid = \"" + id +
                   "\"\nversion = \"1.0.0\"\nname = \"" + id + "\"\n" + top + "[[target]]\ngame_id = \"G\"\n" +
                   (disc_sha256.empty() ? "" : "disc_sha256 = \"" + disc_sha256 + "\"\n") + body);
}

// Tests write packages under `dir`, then either scan them into a manager of their own or start the
// process-wide runtime on that folder. The resolver registry and the runtime outlive a test, which
// is why TearDown resets both.
class ModResources : public ScratchDir {
protected:
    // Resolvers go first: some capture locals of the finished test by reference, so they have to
    // be gone before the runtime is initialized again.
    void TearDown() override {
        mod_clear_builtin_resolvers_for_tests();
        // A committed plan would outlive the test and change what the next one sees.
        std::string e;
        mod_runtime_initialize(no_mods_folder(), "", 0, "", e);
        ScratchDir::TearDown();
    }
    // An ignored package counts as a failure, so a mistake in a fixture manifest shows up here and
    // not later as a plan that is oddly empty. The checks are EXPECT because ASSERT can't be used
    // in a function that returns a value.
    ModPackageManager scan() {
        ModPackageManager m(dir);
        EXPECT_TRUE(m.scan(&error)) << error;
        for (const auto& why : m.ignored) ADD_FAILURE() << why;
        return m;
    }
    // Shared by the calls of a test and not reset between them. A test that compares it after a
    // call that may succeed has to clear it first.
    std::string error;
};

// Two writes from one package, feature "a" first: the later one is dropped as a duplicate, or fails
// the plan for a guard that disagrees or for new bytes that disagree where both own them; fields own
// only their bytes. A failed plan keeps no writes.
TEST_F(ModResources, WriteConflictsBetweenTwoWrites) {
    using W = ModResolution::Write;
    using F = ModResolution::Field;
    // Owns all four bytes 0x100 to 0x103 and expects each to be 0 beforehand.
    const W base{MOD_TARGET_MAIN_EXE, 0x100, {0, 0, 0, 0}, {1, 2, 3, 4}, {}, "p", "a"};
    // The guard covers the same four bytes, but the single field owns only 0x100 and 0x101. The
    // last two bytes are checked, not written, so another feature may still write them.
    const W fielded{MOD_TARGET_MAIN_EXE, 0x100, {0, 0, 0, 0}, {}, {F{0, {1, 2}}}, "p", "a"};
    // Ranges in the messages exclude their end. In "bytes" the second write starts at 0x102 with
    // {3, 7}: the 3 agrees with the first write's third byte, but 7 meets 4 at 0x103, giving
    // 0x103-0x104. In "guard" the new bytes agree and only the expected old byte at 0x103 differs,
    // 9 against 0, which is enough to fail.
    struct Case {
        const char* what;
        W first, second;
        size_t kept;
        const char* error;  // empty: no conflict
    } cases[] = {
        {"duplicate", base, {MOD_TARGET_MAIN_EXE, 0x100, {0, 0, 0, 0}, {1, 2, 3, 4}, {}, "p", "b"}, 1, ""},
        {"guard", base, {MOD_TARGET_MAIN_EXE, 0x102, {0, 9}, {3, 4}, {}, "p", "b"}, 0,
         "p/b has an incompatible guard at main_exe:0x103-0x104 with p/a"},
        {"bytes", base, {MOD_TARGET_MAIN_EXE, 0x102, {0, 0}, {3, 7}, {}, "p", "b"}, 0,
         "p/b collides at main_exe:0x103-0x104 with p/a"},
        {"agreeing overlap", base, {MOD_TARGET_MAIN_EXE, 0x102, {0, 0}, {3, 4}, {}, "p", "b"}, 2, ""},
        {"other target", base, {MOD_TARGET_DISC_RAW, 0x100, {0, 9}, {7, 7}, {}, "p", "b"}, 2, ""},
        {"disjoint fields", fielded, {MOD_TARGET_MAIN_EXE, 0x100, {0, 0, 0, 0}, {}, {F{2, {5, 6}}}, "p", "b"}, 2, ""},
        {"field inside unowned guard", fielded, {MOD_TARGET_MAIN_EXE, 0x102, {0, 0}, {8, 9}, {}, "p", "b"}, 2, ""},
        {"overlapping fields", fielded, {MOD_TARGET_MAIN_EXE, 0x100, {0, 0, 0, 0}, {}, {F{1, {7}}}, "p", "b"}, 0,
         "p/b collides at main_exe:0x101-0x102 with p/a"},
    };
    for (const Case& c : cases) {
        // An id that is taken can't be registered again, so without this the second case would
        // fail to register and the first case's resolver would stay in place.
        mod_clear_builtin_resolvers_for_tests();
        // Capturing `c` by reference works because the resolver runs only in the resolve call
        // below, inside the same pass of the loop.
        ASSERT_TRUE(mod_register_builtin_resolver(
            "test.pair", [&c](const ModPackage&, const ModSelection&, const ModBuiltinResolverContext&,
                              std::vector<W>& writes, std::vector<std::string>&) {
                // The order counts: the write pushed second is the one that gets dropped or
                // blamed, and the messages name it first, as "p/b ... with p/a".
                writes.push_back(c.first);
                writes.push_back(c.second);
                return true;
            }));
        fs::remove_all(dir / "installed");
        place_top(dir, "p", "resolver = \"builtin:test.pair\"\n", "", 7);
        ModPackageManager m = scan();
        ASSERT_TRUE(m.set_enabled("p", true, &error)) << error;
        const ModResolution plan = m.resolve("G", "", "", false);
        // Checked for both outcomes, since a failed plan has to come back with 0 writes and not
        // with the one that was accepted first.
        EXPECT_EQ(plan.writes.size(), c.kept) << c.what;
        if (!*c.error) {
            EXPECT_TRUE(plan.ok) << c.what << ": " << (plan.errors.empty() ? "" : plan.errors[0]);
        } else {
            EXPECT_FALSE(plan.ok) << c.what;
            ASSERT_EQ(plan.errors.size(), 1u) << c.what;
            EXPECT_EQ(plan.errors[0], c.error) << c.what;
            ASSERT_EQ(plan.diagnostics.size(), 1u) << c.what;
            // The diagnostic points back at the feature whose write was there first.
            EXPECT_EQ(plan.diagnostics[0].other_feature_id, "a") << c.what;
        }
    }
}

// Registers good and bad resolvers first, then makes one plan for each way a manifest's resolver
// can turn out: it writes, reports failure, emits a malformed write or isn't registered.
TEST_F(ModResources, BuiltinResolverRegistryAndCalls) {
    // Order matters in this table: the second "test.writer" is refused only because the first has
    // already taken the id. With `callable` false the function object stays empty, and a
    // well-formed id doesn't save it.
    struct Case {
        const char* id;
        bool callable;
        bool ok;
    } cases[] = {
        {"test.writer", true, true}, {"test.writer", true, false},  // taken: the first stays
        {"Upper", true, false},      {".lead", true, false},
        {"empty.fn", false, false},  {"", true, false},
    };
    int calls = 0;
    for (const Case& c : cases) {
        ModBuiltinResolver fn;
        if (c.callable)
            fn = [&calls](const ModPackage& p, const ModSelection&, const ModBuiltinResolverContext& ctx,
                          std::vector<ModResolution::Write>& writes, std::vector<std::string>&) {
                ++calls;
                // The resolver can find its own package in the context by id.
                EXPECT_EQ(ctx.packages.count(p.id), 1u);
                ModResolution::Write w;
                w.address = 0x80010000;
                // Guard and bytes have the same length, four each, which the plan demands of a
                // resolver's write; test.bad below breaks that rule with two against one.
                w.guard = {0, 0, 0, 0};
                w.bytes = {1, 2, 3, 4};
                w.package_id = p.id;
                w.feature_id = "legacy";
                writes.push_back(w);
                return true;
            };
        EXPECT_EQ(mod_register_builtin_resolver(c.id, std::move(fn)), c.ok) << c.id;
    }
    // Lower-case letters are allowed in an id, so it is the length of 97 that gets this one
    // refused.
    EXPECT_FALSE(mod_register_builtin_resolver(std::string(97, 'a'), [](auto&&...) { return true; }));
    ASSERT_TRUE(mod_register_builtin_resolver("test.fails", [](auto&&...) { return false; }));
    ASSERT_TRUE(mod_register_builtin_resolver("test.bad", [](const ModPackage& p, const ModSelection&,
                                                             const ModBuiltinResolverContext&,
                                                             std::vector<ModResolution::Write>& w,
                                                             std::vector<std::string>&) {
        ModResolution::Write bad;
        bad.guard = {0, 0};
        bad.bytes = {1};  // not as long as its guard
        bad.package_id = p.id;
        bad.feature_id = "legacy";
        w.push_back(bad);
        return true;
    }));

    struct Plan {
        const char* resolver;
        const char* error;  // empty: the plan is ok with the resolver's write
    } plans[] = {
        {"builtin:test.writer", ""},
        {"builtin:test.fails", "p: built-in resolver failed"},
        {"builtin:test.bad", "p/legacy: resolver emitted invalid write"},
        {"builtin:missing", "p: built-in resolver is unavailable: missing"},
    };
    for (const Plan& c : plans) {
        fs::remove_all(dir / "installed");
        // The manifest gives the id with a "builtin:" prefix, while the registry holds it without
        // one.
        place_top(dir, "p", std::string("resolver = \"") + c.resolver + "\"\n", "", 7);
        ModPackageManager m = scan();
        ASSERT_TRUE(m.set_enabled("p", true, &error)) << error;
        const ModResolution plan = m.resolve("G", "", "", false);
        if (!*c.error) {
            ASSERT_TRUE(plan.ok) << plan.errors[0];
            ASSERT_EQ(plan.writes.size(), 1u);
            EXPECT_EQ(plan.writes[0].bytes, (std::vector<uint8_t>{1, 2, 3, 4}));
        } else {
            EXPECT_FALSE(plan.ok) << c.resolver;
            ASSERT_FALSE(plan.errors.empty());
            // Only the last error is compared, so the plan may list others before it.
            EXPECT_EQ(plan.errors.back(), c.error);
        }
    }
    // Registering, scanning and enabling never ran the resolver, and just one of the four plans
    // names test.writer, so a single call is left.
    EXPECT_EQ(calls, 1);
}

// Builds the package by hand, without a manifest or a scan, so that package_default_path and
// effective_resource_path are tested on their own.
TEST_F(ModResources, PackageDefaultsStayInsideTheirFolder) {
    const fs::path pkg = dir / "installed" / "p" / "1.0.0";
    write_text(pkg / "art" / "a.png", "x");
    write_text(dir / "outside.png", "y");
    fs::create_directories(pkg / "folder");
    // The link lies inside the package but its target does not, so a check of the path's text
    // alone would let it through. The default has to be judged by where it really leads.
    fs::create_symlink(dir / "outside.png", pkg / "link.png");
    ModPackage p;
    p.folder = pkg;
    ModFeature f;
    f.id = "f";
    f.name = "F";
    p.feature.push_back(f);
    // What is found must also be of the declared kind: "folder" exists, yet is refused as a "file"
    // and accepted as a "directory".
    struct Case {
        const char* default_path;
        const char* format;
        bool found;
    } cases[] = {
        {"art/a.png", "file", true},   {"link.png", "file", false},   {"../../../../outside.png", "file", false},
        {"folder", "file", false},     {"folder", "directory", true}, {"missing.png", "file", false},
    };
    for (const Case& c : cases) {
        ModResource r;
        r.feature = "f", r.id = "r", r.format = c.format, r.default_path = c.default_path;
        // effective_resource_path gets only the ids, so the resource has to be listed in the
        // package as well as passed to package_default_path.
        p.resource = {r};
        EXPECT_EQ(!package_default_path(p, r).empty(), c.found) << c.default_path;
        // A declared default that can't be used is not replaced by the fallback.
        const fs::path eff = effective_resource_path(p, ModSelection{}, "f", "r", dir / "generated");
        EXPECT_EQ(eff.empty(), !c.found) << c.default_path;
    }
    // The package still holds the last case, missing.png, which gives no path by itself. A path in
    // the selection wins over that and is returned as it stands, though nothing exists there.
    ModSelection chosen;
    chosen.features["f"].resources["r"] = "/chosen/path";
    EXPECT_EQ(effective_resource_path(p, chosen, "f", "r", {}), fs::path("/chosen/path"));
}

TEST_F(ModResources, GeneratedDefaultsAreRelativeToTheModsRoot) {
    place(dir, "installed", "p", "1.0.0",
          "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n"
          "[[resource]]\nfeature = \"f\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\n");
    ModPackageManager m = scan();
    struct Case {
        const char* rel;
        const char* error;
    } cases[] = {
        {"packs/a", ""},
        {"", "invalid generated resource default"},
        {"/abs/a", "invalid generated resource default"},
        {"packs/../a", "generated resource default must stay relative to mods root"},
        {"./a", "generated resource default must stay relative to mods root"},
    };
    // The good path comes first on purpose: the refusals after it must leave "packs/a" in place,
    // which the checks below the loop rely on. "packs/../a" would stay inside the root once
    // normalized but is still refused, as is "./a".
    for (const Case& c : cases) {
        error.clear();
        EXPECT_EQ(m.set_generated_feature_resource_default("p", "f", "pack", c.rel, &error), !*c.error) << c.rel;
        EXPECT_EQ(error, c.error) << c.rel;
    }
    // The path would be valid, but the feature has no resource with this id.
    EXPECT_FALSE(m.set_generated_feature_resource_default("p", "f", "nope", "a", &error));
    // Stored relative to the mods root, handed out as an absolute path, both here and in the plan.
    EXPECT_EQ(m.feature_resource_path("p", "f", "pack"), fs::absolute(dir / "packs/a"));
    const ModResolution plan = m.resolve("G", "", "", false);
    ASSERT_TRUE(plan.ok) << plan.errors[0];
    ASSERT_EQ(plan.resources.size(), 1u);
    EXPECT_EQ(plan.resources[0].path, fs::absolute(dir / "packs/a"));
    EXPECT_TRUE(m.feature_resource_active("p", "f", "pack"));
}

// A package whose preparer turns an input disc into a verified file that an overlay slices.
class ModPreparation : public ModResources {
protected:
    // Has the form of a SHA-256 digest but belongs to no real image. The target names it and the
    // tests pass the same string to resolve, so the target matches without a disc being hashed.
    const std::string kDisc = std::string(64, 'd');
    // Feature "off" has a required input that is never given a path. As the feature isn't enabled,
    // that must not hold up the preparation of "f". Of the two outputs of "f", "out" declares a
    // size and a digest and "plain" declares neither, so only "out" can be verified.
    void SetUp() override {
        ModResources::SetUp();
        payload = "prepared-content-0123456789";
        // `part` is the digest of the 7 bytes from offset 9, the word "content", the same slice
        // that the overlay declares with resource_offset and size.
        const std::string sha = sha_hex(payload), part = sha_hex(payload.substr(9, 7));
        place_top(dir, "prep", "prepare = \"test.prep\"\n",
              "[[feature]]\nid = \"f\"\nname = \"Remaster\"\ndefault_enabled = true\n"
              "[[feature]]\nid = \"off\"\nname = \"Off\"\n"
              "[[resource]]\nfeature = \"f\"\nid = \"src\"\nlabel = \"Source disc\"\ninput_only = true\nrequired = true\n"
              "[[resource]]\nfeature = \"off\"\nid = \"src2\"\nlabel = \"Other\"\ninput_only = true\nrequired = true\n"
              "[[resource]]\nfeature = \"f\"\nid = \"out\"\nlabel = \"Prepared\"\nrequired = true\nsize = " +
                  std::to_string(payload.size()) + "\nsha256 = \"" + sha + "\"\n"
              "[[resource]]\nfeature = \"f\"\nid = \"plain\"\nlabel = \"Plain\"\n"
              "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 100\nresource = \"out\"\n"
              "resource_offset = 9\nsize = 7\nsha256 = \"" + part + "\"\nexpected_sha256 = \"" + std::string(64, '0') + "\"\n",
              10, kDisc);
        m = scan();
        write_text(dir / "source.bin", "disc");
        // The choice is made in `m` alone. A manager scanned later from the same folder starts
        // without it.
        ASSERT_TRUE(m.set_feature_resource_path("prep", "f", "src", dir / "source.bin", &error)) << error;
    }
    // Registers (once per process) a preparer that copies `payload` to `output` under `id`.
    static void preparer(std::string* id, fs::path* output, std::string* body, int* calls) {
        static bool done = false;
        static std::string* s_id;
        static fs::path* s_out;
        static std::string* s_body;
        static int* s_calls;
        s_id = id, s_out = output, s_body = body, s_calls = calls;
        if (done) return;
        done = mod_register_media_preparer(
            "test.prep",
            [](const ModPrepareContext& ctx, std::map<std::string, fs::path>& outputs, std::string& why) {
                ++*s_calls;
                // Only the enabled feature is prepared, and only its own input-only resource is
                // passed in: "src" is there, "src2" of feature "off" is not.
                if (ctx.feature_id != "f" || ctx.inputs.size() != 1 || !ctx.inputs.count("src")) {
                    why = "unexpected context";
                    return false;
                }
                write_text(*s_out, *s_body);
                // An empty id leaves the output unreported although the file has been written and
                // the call succeeds. That is how a test plays a preparer that forgets its output.
                if (!s_id->empty()) outputs[*s_id] = *s_out;
                return true;
            },
            {});
        ASSERT_TRUE(done);
    }
    ModPackageManager m;
    std::string payload;
};

// Follows one package all the way: a preview before preparation, the preparation itself, the full
// plan with the verified bytes, and the same plan again after the file has changed.
TEST_F(ModPreparation, OutputsBecomeVerifiedResourcesAndOverlays) {
    std::string id = "out", body = payload;
    fs::path out = dir / "imports" / "out.bin";
    int calls = 0;
    EXPECT_FALSE(mod_register_media_preparer("test.other", {}, {}));  // no primary
    preparer(&id, &out, &body, &calls);
    // This callback is usable, so the refusal comes from the id being taken.
    EXPECT_FALSE(mod_register_media_preparer("test.prep", [](auto&&...) { return true; }, {}));

    // A preview plan of a package with a preparer leaves out resources and resource overlays.
    ModResolution preview = m.resolve("G", "", kDisc, true);
    ASSERT_TRUE(preview.ok) << preview.errors[0];
    EXPECT_TRUE(preview.resources.empty());
    EXPECT_TRUE(preview.overlays.empty());

    std::vector<std::string> steps;
    // The `false` after the error asks for the primary preparer and `true` would ask for the
    // secondary. The callback hears each step before it is done, and returning false from it
    // cancels.
    ASSERT_TRUE(m.prepare_resources("G", dir / "source.bin", dir / "imports", &error, false,
                                    [&](float f, const std::string& t) {
                                        // Neither step reports a fraction; both send -1.
                                        EXPECT_EQ(f, -1.0f);
                                        steps.push_back(t);
                                        return true;
                                    }))
        << error;
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(steps, (std::vector<std::string>{"Preparing Remaster", "Verifying prepared content"}));
    // Preparing stores the output's path in the selection, where the next resolve finds it.
    EXPECT_EQ(m.feature_resource_path("prep", "f", "out"), out);

    const ModResolution plan = m.resolve("G", "", kDisc, false);
    ASSERT_TRUE(plan.ok) << plan.errors[0];
    ASSERT_EQ(plan.resources.size(), 1u);  // "plain" has no path and is optional
    ASSERT_TRUE(plan.resources[0].data);
    EXPECT_EQ(std::string(plan.resources[0].data->begin(), plan.resources[0].data->end()), payload);
    ASSERT_EQ(plan.overlays.size(), 1u);
    // The overlay carries only its slice of the file, "content", not all 27 bytes.
    EXPECT_EQ(std::string(plan.overlays[0].payload.begin(), plan.overlays[0].payload.end()), payload.substr(9, 7));

    // The verified file changes behind the plan's back: the resource and its overlay are refused.
    write_text(out, payload.substr(0, payload.size() - 1) + "!");
    // Only the last byte differs and the length is the same, so the size can't give it away. Bytes
    // 9 to 15, which the overlay uses, are intact too, yet the overlay is refused because the
    // digest of the whole file is checked.
    const ModResolution stale = m.resolve("G", "", kDisc, false);
    EXPECT_FALSE(stale.ok);
    ASSERT_EQ(stale.errors.size(), 2u);
    EXPECT_NE(stale.errors[0].find("prep/f: donor SHA-256 does not match"), std::string::npos) << stale.errors[0];
    EXPECT_NE(stale.errors[1].find("prep/f: out: donor SHA-256 does not match"), std::string::npos) << stale.errors[1];
}

TEST_F(ModPreparation, FailuresLeaveTheSelectionsUnchanged) {
    std::string id, body = payload;
    fs::path out = dir / "imports" / "out.bin";
    int calls = 0;
    preparer(&id, &out, &body, &calls);
    // A copy, so it keeps the state from before the failures.
    const auto before = m.selections;
    // The bad ids fail for different reasons: "src" is an input, "plain" is declared without a
    // digest, and "ghost" isn't declared at all. With "out" the preparer does everything right and
    // the user cancels afterwards.
    struct Case {
        const char* output_id;
        bool cancel_at_end;
        const char* error;
    } cases[] = {
        {"", false, "prep: preparer omitted Prepared"},
        {"src", false, "preparer returned an undeclared or unverified output"},
        {"plain", false, "preparer returned an undeclared or unverified output"},
        {"ghost", false, "preparer returned an undeclared or unverified output"},
        {"out", true, "Preparation canceled."},
    };
    for (const Case& c : cases) {
        // The registered preparer reads this variable through its pointer, so the assignment
        // changes what the next call returns.
        id = c.output_id;
        error.clear();
        EXPECT_FALSE(m.prepare_resources("G", {}, dir / "imports", &error, false,
                                         [&](float, const std::string& t) {
                                             // By this step the preparer has already run and
                                             // written its file, so canceling here shows that the
                                             // output is not taken over before it has been
                                             // verified.
                                             return !(c.cancel_at_end && t == "Verifying prepared content");
                                         }))
            << c.output_id;
        EXPECT_EQ(error, c.error) << c.output_id;
        EXPECT_EQ(m.selections.size(), before.size());
        // Even when the output was correct, as in the canceled case, its path must not reach the
        // selection.
        EXPECT_EQ(m.feature_resource_path("prep", "f", "out"), fs::path()) << c.output_id;
    }
    // The preparer was registered with an empty second callback, so asking for the secondary one
    // fails.
    EXPECT_FALSE(m.prepare_resources("G", {}, dir / "imports", &error, true));  // no secondary
    EXPECT_EQ(error, "prep: ");
    // A required input without a path is asked for by its label; another game is never prepared.
    ModPackageManager fresh = scan();
    EXPECT_FALSE(fresh.prepare_resources("G", {}, dir, &error, false));
    EXPECT_EQ(error, "prep: select Source disc");
    const int before_calls = calls;
    // The package targets game "G" only, so for another game there is nothing to do. That counts
    // as success, even though the input is still not selected.
    EXPECT_TRUE(fresh.prepare_resources("OTHER", {}, dir, &error, false));
    EXPECT_EQ(calls, before_calls);
}

TEST_F(ModResources, UnregisteredPreparerIsReportedByName) {
    place_top(dir, "p", "prepare = \"nobody.here\"\n", "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n", 9);
    ModPackageManager m = scan();
    EXPECT_FALSE(m.prepare_resources("G", {}, dir, &error, false));
    EXPECT_EQ(error, "p: media preparer is not installed");
    // With its only feature off the package needs no preparation, so the missing preparer no
    // longer matters.
    ASSERT_TRUE(m.set_feature_enabled("p", "f", false, &error)) << error;
    EXPECT_TRUE(m.prepare_resources("G", {}, dir, &error, false)) << error;
}

// Hashing a whole disc is costly, so the digest is asked for only when it can change which
// packages apply: an enabled feature, and no matching target that does without it.
TEST_F(ModResources, DiscDigestNeed) {
    const std::string sha(64, 'a');
    struct Case {
        const char* body;
        bool needed;
    } cases[] = {
        {"[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n", false},
        {"[[target]]\ngame_id = \"G\"\ndisc_sha256 = \"SHA\"\n[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n",
         false},  // another matching target names no disc
        {"[[feature]]\nid = \"f\"\nname = \"F\"\n", false},  // nothing enabled
    };
    for (const Case& c : cases) {
        fs::remove_all(dir / "installed");
        std::string body = c.body;
        // The table can't hold the digest, which is made at run time. The search is
        // case-sensitive, so it finds the upper-case placeholder and passes over the key
        // disc_sha256.
        if (auto at = body.find("SHA"); at != std::string::npos) body.replace(at, 3, sha);
        place(dir, "installed", "p", "1.0.0", body);
        ModPackageManager m = scan();
        EXPECT_EQ(m.needs_disc_digest("G", ""), c.needed) << c.body;
    }
    // Only a disc-naming target for this game needs the digest.
    fs::remove_all(dir / "installed");
    // Written by hand because place() adds a target of its own that names no disc, and that alone
    // would make the digest unneeded.
    write_text(dir / "installed/p/1.0.0/manifest.toml",
               "format_version = 7\nid = \"p\"\nversion = \"1.0.0\"\nname = \"p\"\n[[target]]\ngame_id = \"G\"\n"
               "disc_sha256 = \"" + sha + "\"\n[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n");
    ModPackageManager m = scan();
    EXPECT_TRUE(m.needs_disc_digest("G", ""));
}

TEST_F(ModResources, StockDiscRanges) {
    // Two raw Mode 2 sectors whose user data counts upwards.
    std::string image(2 * 2352, '\0');
    // A raw sector has 2352 bytes, with the 2048 bytes of user data starting at offset 24. The
    // rest stays zero, so a range that took in header bytes would give another digest.
    for (int s = 0; s < 2; s++)
        for (int i = 0; i < 2048; i++) image[size_t(s * 2352 + 24 + i)] = char((s * 2048 + i) & 0xFF);
    write_text(dir / "disc.bin", image);
    write_text(dir / "disc.cue", "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    std::string user;
    // User offsets 2044 to 2053 cross a sector border: four bytes, 252 to 255, end sector 0, and
    // six, 0 to 5, begin sector 1. The bytes between the two data areas must be skipped.
    for (int i = 2044; i < 2054; i++) user += char(i & 0xFF);
    std::string hex;
    ASSERT_TRUE(sha256_disc_range(dir / "disc.cue", MOD_TARGET_DISC_USER, 2044, 10, hex, error)) << error;
    EXPECT_EQ(hex, sha_hex(user));
    // Raw offsets count every byte of the image, so 2376 is the first user byte of the second
    // sector.
    ASSERT_TRUE(sha256_disc_range(dir / "disc.cue", MOD_TARGET_DISC_RAW, 2352 + 24, 3, hex, error)) << error;
    // The length is given because the string starts with a zero byte and would otherwise be taken
    // as empty.
    EXPECT_EQ(hex, sha_hex(std::string("\0\1\2", 3)));
    // The image has 4704 bytes. The range starts on the last one, 4703, and needs one more than
    // there is; it is refused, not cut short.
    EXPECT_FALSE(sha256_disc_range(dir / "disc.cue", MOD_TARGET_DISC_RAW, 2 * 2352 - 1, 2, hex, error));
    EXPECT_EQ(error, "overlay expected range exceeds stock image");
    EXPECT_FALSE(sha256_disc_range(dir / "none.cue", MOD_TARGET_DISC_RAW, 0, 1, hex, error));
    EXPECT_EQ(error, "cannot open disc CUE: " + (dir / "none.cue").string());
}

// An overlay that tests another package's feature is in the plan only while that feature's state
// is the one it asks for; a package that is off, or lacks the feature, reads as off.
TEST_F(ModResources, OverlaysFollowTheFeatureOfAnotherPackageTheyTest) {
    const std::string disc = sha_hex("disc"), payload = "PAY";
    write_text(dir / "installed/ov/1.0.0/payload.bin", payload);
    std::string overlays;
    const struct {
        const char* feature;
        bool enabled;
    } tests[] = {{"big", true}, {"big", false}, {"gone", false}};
    // Each overlay gets its own sector, at 0, 2048 or 4096, so its offset tells which condition
    // let it into the plan.
    for (size_t i = 0; i < 3; ++i)
        overlays += "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = " + std::to_string(i * 2048) +
                    "\nfile = \"payload.bin\"\nsha256 = \"" + sha_hex(payload) + "\"\nwhen_feature = {package = \"hd\", feature = \"" +
                    tests[i].feature + "\", enabled = " + (tests[i].enabled ? "true" : "false") + "}\n";
    place_top(dir, "ov", "", "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n" + overlays, 7, disc);
    place_top(dir, "hd", "", "[[feature]]\nid = \"big\"\nname = \"Big\"\n[[feature]]\nid = \"small\"\nname = \"Small\"\n", 7);
    // The overlay at 4096 tests a feature that "hd" doesn't have and wants it off, so it is in
    // each plan. The other two swap places with "big". Turning on "small" changes nothing, since
    // the condition looks at the feature and not at the package.
    const struct {
        const char* hd_on;  // the hd feature switched on, or none
        std::vector<uint64_t> offsets;
    } cases[] = {
        {"", {2048, 4096}},
        {"big", {0, 4096}},
        {"small", {2048, 4096}},
    };
    for (const auto& c : cases) {
        // A new manager for each case, so the features switched on in one don't carry over.
        ModPackageManager m = scan();
        for (const char* f : {"big", "small"})
            ASSERT_TRUE(m.set_feature_enabled("hd", f, std::string(f) == c.hd_on, &error)) << error;
        const ModResolution plan = m.resolve("G", "", disc, false);
        ASSERT_TRUE(plan.ok) << plan.errors[0];
        std::vector<uint64_t> got;
        for (const auto& o : plan.overlays) got.push_back(o.offset);
        // Sorted because the order of overlays in the plan is not what is tested.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.offsets) << "hd feature on: " << c.hd_on;
    }
}

// Runs the wrong checksum first and the right one second, so the second pass also shows that a
// failed commit doesn't block the next one.
TEST_F(ModResources, CommitVerifiesStockRangesAndIndexesSectors) {
    std::string image(4 * 2048, '\0');
    for (size_t i = 0; i < image.size(); i++) image[i] = char(i * 7);
    write_text(dir / "game.iso", image);
    const std::string payload(5000, 'P');
    write_text(dir / "installed/ov/1.0.0/payload.bin", payload);
    for (const bool right : {false, true}) {
        // This digest covers the stock bytes that the overlay will hide, 2000 to 6999, and not its
        // payload.
        const std::string expected = right ? sha_hex(image.substr(2000, 5000)) : sha_hex("other");
        place_top(dir, "ov", "",
                  "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n"
                  "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 2000\nfile = \"payload.bin\"\n"
                  "sha256 = \"" + sha_hex(payload) + "\"\nexpected_sha256 = \"" + expected + "\"\n",
                  7, sha_hex(image));
        // The manifest has just been rewritten, so the runtime has to read the folder again before
        // it commits.
        ASSERT_TRUE(mod_runtime_initialize(dir.string(), "G", 0x80010000, "", error)) << error;
        const bool ok = mod_runtime_commit((dir / "game.iso").string(), error, false);
        EXPECT_EQ(ok, right) << error;
        if (!right) {
            EXPECT_EQ(error, "ov/f: stock overlay range checksum failed");
            continue;
        }
        // The 5000 bytes from offset 2000 end at 6999. They touch sectors 0 to 3, the first and
        // last only in part, and sector 4 starts at 8192, beyond them.
        for (uint32_t sector = 0; sector < 5; sector++) {
            const auto* hit = mod_runtime_sector_index(MOD_INDEX_USER_OVERLAYS, sector);
            EXPECT_EQ(hit != nullptr, sector < 4) << sector;
        }
        // The overlay addresses user data, so the raw index must stay empty even for a sector it
        // covers.
        EXPECT_EQ(mod_runtime_sector_index(MOD_INDEX_RAW_OVERLAYS, 0), nullptr);
    }
}

// An entry is written when its scope ends, so the inner scope gets seq 1, the 298 short ones 2 to
// 299, and the outer one, which began first, 300. The entry with number seq lies in slot (seq - 1)
// % 256.
TEST(ModLaunchTiming, RingKeepsTheNewestAndScopesNest) {
    HostLaunchTimingRing ring;
    uint64_t outer_id = 0;
    {
        HostLaunchTimingScope outer(HOST_LAUNCH_COMMIT, nullptr, nullptr, ring);
        {
            HostLaunchTimingScope inner(HOST_LAUNCH_MEDIA_PROVIDER, std::string(70, 'p').c_str(), "f", ring);
            inner.ok = true;
        }
        // The unnamed object ends with its own statement, so each pass writes one finished entry
        // while `outer` is still open as its parent.
        for (int i = 0; i < 298; i++) HostLaunchTimingScope(HOST_LAUNCH_RESOLVE, nullptr, nullptr, ring);
    }
    std::lock_guard<std::mutex> lock(ring.mutex);
    EXPECT_EQ(ring.written, 300u);
    const HostLaunchTimingEntry& first = ring.slots[0];  // seq 1 was overwritten by seq 257
    EXPECT_EQ(first.seq, 257u);
    const HostLaunchTimingEntry& last = ring.slots[(300 - 1) % 256];
    EXPECT_EQ(last.stage, uint32_t(HOST_LAUNCH_COMMIT));
    outer_id = last.scope_id;
    // 0 stands for no parent.
    EXPECT_EQ(last.parent_id, 0u);
    // Slot 42 holds seq 299, the last of the short scopes, and its parent is the outer scope.
    EXPECT_EQ(ring.slots[(299 - 1) % 256].parent_id, outer_id);
    EXPECT_STREQ(host_launch_timing_stage_name(16), "unknown");
    EXPECT_STREQ(host_launch_timing_stage_name(HOST_LAUNCH_MEDIA_PROVIDER), "media_provider");
}

// Nesting is per thread: a scope begun on another thread has no parent; unmarked scopes read ok 0.
TEST(ModLaunchTiming, ScopesOnAnotherThreadHaveNoParent) {
    HostLaunchTimingRing ring;
    {
        HostLaunchTimingScope outer(HOST_LAUNCH_OVERLAY_JOIN, nullptr, nullptr, ring);
        // Joined before `outer` ends, so the worker's entry is sure to come first, in slot 0.
        std::thread([&] { HostLaunchTimingScope worker(HOST_LAUNCH_OVERLAY_WORKER, nullptr, nullptr, ring); }).join();
    }
    std::lock_guard<std::mutex> lock(ring.mutex);
    ASSERT_EQ(ring.written, 2u);
    EXPECT_EQ(ring.slots[0].stage, uint32_t(HOST_LAUNCH_OVERLAY_WORKER));
    EXPECT_EQ(ring.slots[0].parent_id, 0u);
    EXPECT_EQ(ring.slots[0].ok, 0u);
    // Ids are given out when a scope begins and slots when it ends: the outer scope has id 1 but
    // comes second in the ring.
    EXPECT_EQ(ring.slots[1].scope_id, 1u);
}

// Other code in the process may have written to this ring already, so the counts are checked
// against `before`. Writing 300 entries fills its 256 slots whatever was there.
TEST(ModLaunchTiming, SnapshotOfTheProcessRing) {
    uint64_t before = 0, total = 0, over = 0;
    // With no buffer and a capacity of 0 the call just reports how many entries have been written
    // so far.
    host_launch_timing_snapshot(nullptr, 0, &before, nullptr);
    // Without a ring argument the scope writes to the process ring. The label is one character
    // longer than the 63 that an entry keeps, so it gets cut and marked.
    for (int i = 0; i < 300; i++) HostLaunchTimingScope(HOST_LAUNCH_DISC_HASH, std::string(64, 'x').c_str(), nullptr);
    static HostLaunchTimingEntry out[256];
    EXPECT_EQ(host_launch_timing_snapshot(out, 256, &total, &over), 256u);
    EXPECT_EQ(total, before + 300);
    EXPECT_EQ(over, total - 256);
    // Entries come oldest first: 256 of them ending at `total` start at total - 255.
    EXPECT_EQ(out[0].seq, total - 255);
    EXPECT_EQ(out[255].seq, total);
    EXPECT_EQ(out[255].labels_truncated, 1u);
    EXPECT_EQ(std::string(out[255].package), std::string(63, 'x'));
    // A smaller buffer gets the newest entries, not the oldest, so ten of them start at total - 9.
    EXPECT_EQ(host_launch_timing_snapshot(out, 10, nullptr, nullptr), 10u);
    EXPECT_EQ(out[0].seq, total - 9);
}

TEST_F(ModResources, LauncherCommitHearsAndCancels) {
    place_top(dir, "p", "", "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n", 7);
    ASSERT_TRUE(mod_runtime_initialize(dir.string(), "G", 0x80010000, "", error)) << error;
    std::vector<std::string> heard;
    // Returning true lets the commit go on; the text of each step is kept to check their order.
    const ModPrepareProgress listen = [&](float, const std::string& t) {
        heard.push_back(t);
        return true;
    };
    ASSERT_TRUE(mod_runtime_prepare_for_launcher("", error, listen)) << error;
    EXPECT_EQ(heard, (std::vector<std::string>{"Checking selected content", "Verifying prepared content",
                                               "Content ready"}));
    // Refuses only the last step, which shows that the launcher can still cancel when all the work
    // is done.
    const ModPrepareProgress cancel = [](float, const std::string& t) { return t != "Content ready"; };
    EXPECT_FALSE(mod_runtime_prepare_for_launcher("", error, cancel));
    EXPECT_EQ(error, "Preparation canceled.");
    // Outside a launcher commit nothing is asked.
    heard.clear();
    // The listener from the launcher call is not kept: a plain commit afterwards leaves `heard`
    // empty.
    ASSERT_TRUE(mod_runtime_commit("", error, true)) << error;
    EXPECT_TRUE(heard.empty());
}

TEST_F(ModResources, HdTextureFeaturesGetAPackFolderNamedAfterTheGame) {
    const std::string body =
        "[[feature]]\nid = \"hd\"\nname = \"HD\"\ndefault_enabled = true\n"
        "[[resource]]\nfeature = \"hd\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\n"
        "[[plugin]]\nfeature = \"hd\"\nid = \"psx.hd-textures\"\n";
    // The target's game id is "*", so this one package applies to each game in the table, even to
    // the empty id. place_top would tie it to "G".
    write_text(dir / "installed/tex/1.0.0/manifest.toml",
               "format_version = 7\nid = \"tex\"\nversion = \"1.0.0\"\nname = \"tex\"\n[[target]]\ngame_id = \"*\"\n" +
                   body);
    // Letters, digits, "-" and "_" stay as they are. The space and the dot in "SLUS 012.34" each
    // become "_", and an empty id falls back to "game" so that the folder always has a name.
    struct Case {
        const char* game;
        const char* folder;
    } cases[] = {{"SLUS 012.34", "SLUS_012_34"}, {"", "game"}, {"a-b_C9", "a-b_C9"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(mod_runtime_initialize(dir.string(), c.game, 0, "", error)) << error;
        // The test creates none of these folders and makes no commit, so initializing alone has to
        // do it.
        const fs::path pack = dir / "texture-packs" / c.folder;
        EXPECT_TRUE(fs::is_directory(pack / "replacements")) << c.game;
        EXPECT_TRUE(fs::is_directory(pack / "dumps")) << c.game;
    }
}

TEST_F(ModResources, SaveStateScope) {
    // Starts as "x" so that an empty result is known to have been set by the call.
    std::string scope = "x", why;
    int immediates[64] = {};
    immediates[3] = 7;
    ASSERT_TRUE(mod_runtime_initialize(dir.string(), "G", 0x80010000, "", why)) << why;
    // After a good initialize the scope depends on the plan, so it is refused until the plan is
    // committed.
    EXPECT_FALSE(mod_runtime_savestate_scope(scope, &why, nullptr));
    EXPECT_EQ(why, "Save-state content plan has not been committed");
    ASSERT_TRUE(mod_runtime_commit("", why, false)) << why;
    ASSERT_TRUE(mod_runtime_savestate_scope(scope, &why, nullptr)) << why;
    EXPECT_EQ(scope, "");  // shared save states
    // Live immediates always give a digest, even without a plan fingerprint.
    ASSERT_TRUE(mod_runtime_savestate_scope(scope, &why, immediates));
    // Rebuilds the hashed text: a version header, then all 64 values in order, each followed by a
    // comma, here "0,0,0,7,0," and so on. Any change to this text changes the scope of states
    // saved with immediates.
    std::string text = "ambertide/fixed-immediates/v1\n\n";
    for (int j = 0; j < 64; j++) text += std::to_string(immediates[j]) + ",";
    EXPECT_EQ(scope, sha_hex(text));
}

}  // namespace

namespace {

// A damaged selection file turns mods off for the run; save states go on in the stock scope that
// every run without mods shares, instead of being refused.
TEST_F(ModResources, DamagedSelectionsKeepSaveStatesInTheScopeWithoutMods) {
    const char* damaged[] = {
        "format_version = 2\n[[feature]\n",                  // not TOML
        "format_version = 9\n",                              // a format this build cannot read
        "format_version = 2\n[[package]]\nid = \"BAD ID\"\n",  // a selection that cannot be taken
    };
    // Each pass overwrites the same state.toml, so the runtime meets one kind of damage at a time.
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        write_text(dir / "state.toml", text);
        // This `error` hides the fixture's member, so it is empty at the start of each pass and
        // the check below can't be met by an older message.
        std::string error, scope = "x", why = "x";
        EXPECT_FALSE(mod_runtime_initialize(dir.string(), "G", 0x80010000, "", error));
        EXPECT_FALSE(error.empty());
        // No commit has been made, which after a good initialize would be refused. After a failed
        // one the call has to succeed, give the empty scope and clear `why`.
        EXPECT_TRUE(mod_runtime_savestate_scope(scope, &why, nullptr)) << why;
        EXPECT_EQ(scope, "");
        EXPECT_EQ(why, "");
    }
}

}  // namespace

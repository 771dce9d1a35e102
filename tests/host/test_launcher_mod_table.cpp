// The launcher's mod table over a real package store in a scratch folder: packages listed at
// their selected version with their details, another installed version selected (and saved),
// removal of an inactive version and refusal of the active one, and a package file installed or
// refused with the reason; a texture-pack folder shown with the pack check's verdict, refused or
// taken (as the pack folder found), cleared back to the generated folder, and the quick-mod mark.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "content/gpu_hd_textures.h"
#include "content/named_texture_key.h"
#include "content/png_writer.h"
#include "host/launcher/launcher_mod_table.h"
#include "mods/mod_runtime.h"
#include "mods/mod_texture_packs.h"
#include "tests/mods/mods_test_util.h"
#include "tests/mods/zip_writer.h"
#include "tests/support/mod_fixtures.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// Builds a minimal manifest with one target, DEMO, the game id the tests pass when they start the
// runtime, and one feature, "caption", which the enable and diagnostic tests address by name. The
// id and version are pasted between quotes as they are, so neither may contain a quote or a
// backslash.
std::string manifest(const char* id, const char* version) {
    return std::string("format_version = 4\nid = \"") + id + "\"\nversion = \"" + version +
           "\"\nname = \"Demo caption\"\nauthor = \"Ann\"\nlicense = \"MIT\"\n\n[[target]]\ngame_id = \"DEMO\"\n\n"
           "[[feature]]\nid = \"caption\"\nname = \"New caption\"\n";
}

// Gives each test its own scratch folder holding one package in two versions, with the mod runtime
// started on it. The table is a set of C function pointers, and each call passes the table's own
// user value back as its first argument.
class LauncherModTable : public ::testing::Test {
protected:
    // The manifests are written before the runtime starts, so both versions are on disk when it
    // reads the folder. A failed ASSERT here makes gtest skip the test body, so no test runs with
    // a null table.
    void SetUp() override {
        for (const char* v : {"1.0.0", "1.1.0"}) {
            fs::create_directories(dir / "mods/installed/demo-caption" / v);
            psx_test::write_file(dir / "mods/installed/demo-caption" / v / "manifest.toml", manifest("demo-caption", v));
        }
        std::string error;
        ASSERT_TRUE(AmbertideV4::mod_runtime_initialize((dir / "mods").string(), "DEMO", 0x80010000, "", error)) << error;
        table = launcher_mod_table();
        ASSERT_NE(table, nullptr);
    }
    // The runtime outlives the fixture, so it is pointed at another folder here, while the dir
    // member still exists; gtest destroys the fixture only after TearDown.
    void TearDown() override {
        // Later tests start without mods.
        std::string e;
        AmbertideV4::mod_runtime_initialize(mods_test::no_mods_folder(), "", 0, "", e);
    }
    // Reads the version shown in the package's row, which follows the selection. It looks at row 0
    // only, so it suits tests where demo-caption is the sole package; a failed lookup gives an
    // empty string. The text is copied into the returned string before p goes away.
    std::string selected_version() {
        VantorLauncherCModPackage p{};
        return table->package_get(table->user, 0, &p) ? p.version : "";
    }
    psx_test::TempDir dir;
    const VantorLauncherCModProvider* table = nullptr;
};

TEST_F(LauncherModTable, VersionsAreListedSelectedAndSaved) {
    // Two version folders of one id make one package row, not two.
    ASSERT_EQ(table->package_count(table->user), 1);
    VantorLauncherCModPackage p{};
    ASSERT_EQ(table->package_get(table->user, 0, &p), 1);
    EXPECT_STREQ(p.id, "demo-caption");
    EXPECT_STREQ(p.author, "Ann");
    EXPECT_STREQ(p.license, "MIT");
    EXPECT_EQ(p.removable, 1);
    EXPECT_EQ(table->package_get(table->user, 1, &p), 0);
    ASSERT_EQ(table->version_count(table->user, "demo-caption"), 2);
    const std::string first = selected_version();
    // The test does not assume which version the runtime picks at start: if 1.1.0 is selected
    // first, 1.0.0 becomes the other, and the reverse.
    const std::string other = first == "1.0.0" ? "1.1.0" : "1.0.0";
    ASSERT_EQ(table->select(table->user, "demo-caption", other.c_str()), 1) << table->error(table->user);
    EXPECT_EQ(selected_version(), other);
    // Counting the marked entries catches both a selection that marks nothing and an old mark left
    // beside the new one.
    int selected = 0;
    for (int i = 0; i < 2; ++i) {
        VantorLauncherCModVersion v{};
        ASSERT_EQ(table->version_get(table->user, "demo-caption", i, &v), 1);
        if (v.selected) {
            ++selected;
            EXPECT_EQ(v.version, other);
        }
    }
    EXPECT_EQ(selected, 1);
    EXPECT_NE(psx_test::read_file(dir / "mods/state.toml").find(other), std::string::npos) << "the choice is saved";
    // A version that is not installed is refused, while an unknown package simply has zero
    // versions.
    EXPECT_EQ(table->select(table->user, "demo-caption", "9.9.9"), 0);
    EXPECT_EQ(table->version_count(table->user, "no-such-package"), 0);
}

// The mod system's findings about a feature reach the launcher's table (its Validation section),
// from either side of a collision.
TEST_F(LauncherModTable, ValidationFindingsOfAFeatureReachTheTableFromEitherSide) {
    AmbertideV4::ModResolution::Diagnostic d;
    d.message = "demo-caption/caption writes 0x80010000 with other/patch";
    d.resource = "0x80010000";
    d.package_id = "demo-caption", d.feature_id = "caption";
    d.other_package_id = "other", d.other_feature_id = "patch";
    // The finding is placed straight into the runtime's last resolution, so no second package with
    // a real collision has to be installed. The table has to read this same object for the counts
    // below to hold.
    AmbertideV4::mod_runtime_last_resolution().diagnostics = {d};
    // Checked with ASSERT because calling through a null function pointer would crash the whole
    // test program instead of failing one test.
    ASSERT_NE(table->diagnostic_count, nullptr);
    ASSERT_NE(table->diagnostic_get, nullptr);
    EXPECT_EQ(table->diagnostic_count(table->user, "demo-caption", "caption"), 1);
    // The package matches but the feature does not: both ids have to agree for a finding to be
    // listed.
    EXPECT_EQ(table->diagnostic_count(table->user, "demo-caption", "other-feature"), 0);
    VantorLauncherCModDiagnostic got{};
    ASSERT_EQ(table->diagnostic_get(table->user, "demo-caption", "caption", 0, &got), 1);
    // The test sets no severity on d, so this is what a default-made Diagnostic turns into on its
    // way to the launcher.
    EXPECT_EQ(got.severity, 2u);
    EXPECT_STREQ(got.message, d.message.c_str());
    EXPECT_STREQ(got.resource, "0x80010000");
    EXPECT_STREQ(got.related_package, "other");
    EXPECT_STREQ(got.related_feature, "patch");
    // Asked from the other side, the same record swaps its ends: the related package is now
    // demo-caption.
    ASSERT_EQ(table->diagnostic_get(table->user, "other", "patch", 0, &got), 1);
    EXPECT_STREQ(got.related_package, "demo-caption");
    EXPECT_EQ(table->diagnostic_get(table->user, "demo-caption", "caption", 1, &got), 0);
    AmbertideV4::mod_runtime_last_resolution().diagnostics.clear();
}

TEST_F(LauncherModTable, TheActiveVersionIsNotRemovedAnInactiveOneIs) {
    const std::string active = selected_version();
    const std::string other = active == "1.0.0" ? "1.1.0" : "1.0.0";
    // The feature is switched on first, so the selected version is in use when its removal is
    // tried.
    ASSERT_EQ(table->feature_enable(table->user, "demo-caption", "caption", 1), 1) << table->error(table->user);
    EXPECT_EQ(table->remove(table->user, "demo-caption", active.c_str()), 0);
    EXPECT_NE(std::string(table->error(table->user)).find("active"), std::string::npos) << table->error(table->user);
    // A refusal must leave the folder on disk, and the successful removal below must delete it
    // there, not merely drop it from the list.
    EXPECT_TRUE(fs::exists(dir / "mods/installed/demo-caption" / active));
    ASSERT_EQ(table->remove(table->user, "demo-caption", other.c_str()), 1) << table->error(table->user);
    EXPECT_FALSE(fs::exists(dir / "mods/installed/demo-caption" / other));
    EXPECT_EQ(table->version_count(table->user, "demo-caption"), 1);
}

TEST_F(LauncherModTable, APackageFileIsInstalledOrRefusedWithTheReason) {
    const fs::path good = dir / "extra.dareru", bad = dir / "notes.dareru";
    psx_test::write_file(good, mods_test::build_zip({{"manifest.toml", manifest("demo-extra", "2.0.0"), 8}}));
    psx_test::write_file(bad, "not a package");
    ASSERT_EQ(table->install(table->user, good.c_str()), 1) << table->error(table->user);
    EXPECT_EQ(table->package_count(table->user), 2);
    // The install folder comes from the id and version inside the manifest, not from the file
    // name: extra.dareru ends up in demo-extra/2.0.0.
    EXPECT_TRUE(fs::exists(dir / "mods/installed/demo-extra/2.0.0/manifest.toml"));
    EXPECT_EQ(table->install(table->user, bad.c_str()), 0);
    // rfind with start position 0 can match only at the beginning, so a result of 0 means the line
    // starts with this text.
    EXPECT_EQ(std::string(table->error(table->user)).rfind("The package could not be installed: ", 0), 0u)
        << table->error(table->user);
    EXPECT_EQ(table->package_count(table->user), 2);
}

// The failure line names the runtime's reason and then what the player can do about it.
TEST_F(LauncherModTable, AFailedInstallSaysWhyAndWhatToDo) {
    const std::string package = mods_test::build_zip({{"manifest.toml", manifest("demo-extra", "2.0.0"), 8}});
    std::string cut = package;
    // A ZIP end record without a comment is 22 bytes long, so dropping 30 bytes takes its
    // signature away too.
    cut.resize(cut.size() - 30);  // the end record cut off
    // Each reason has to follow the fixed opening words directly, while the advice may stand
    // anywhere in the line. Reasons that end in a space stop where the text starts to vary.
    const struct {
        const char* why;
        const char* file;  // written with `bytes` unless null
        std::string bytes;
        const char* reason;
        const char* advice;
    } cases[] = {
        {"a damaged download", "cut.zip", cut, "ZIP end record is missing", "Download the package again"},
        {"no manifest at the top", "loose.zip", mods_test::build_zip({{"pkg/manifest.toml", manifest("x", "1"), 8}}),
         "archive root does not contain manifest.toml", "ask its author for a copy made for this game"},
        {"a manifest the reader refuses", "old.zip", mods_test::build_zip({{"manifest.toml", "format_version = 0\n", 8}}),
         "manifest.toml in ", "ask its author for a copy made for this game"},
        {"a file gone since it was picked", nullptr, "", "cannot open ", "Check that the file is still there"},
        {"the version is there already", "again.zip", package, "package version is already installed",
         "remove it there first"},
    };
    // Installed before the loop, because the last case offers the same bytes under another name
    // and must find that version already there.
    psx_test::write_file(dir / "first.zip", package);
    ASSERT_EQ(table->install(table->user, (dir / "first.zip").c_str()), 1) << table->error(table->user);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The case without a file gets a name that is never written, so opening it fails.
        const fs::path file = dir / (c.file ? c.file : "gone.zip");
        if (c.file) psx_test::write_file(file, c.bytes);
        ASSERT_EQ(table->install(table->user, file.c_str()), 0);
        const std::string line = table->error(table->user);
        EXPECT_EQ(line.rfind(std::string("The package could not be installed: ") + c.reason, 0), 0u) << line;
        EXPECT_NE(line.find(c.advice), std::string::npos) << line;
        EXPECT_EQ(line.find(".staging"), std::string::npos) << "names a folder already removed: " << line;
    }
    // A package folder that cannot be made: a file stands where it goes.
    psx_test::write_file(dir / "mods/installed/demo-other", "in the way");
    psx_test::write_file(dir / "other.zip", mods_test::build_zip({{"manifest.toml", manifest("demo-other", "1.0.0"), 8}}));
    ASSERT_EQ(table->install(table->user, (dir / "other.zip").c_str()), 0);
    EXPECT_NE(std::string(table->error(table->user)).find("mods folder can be written"), std::string::npos)
        << table->error(table->user);
    // The two are demo-caption from the fixture and demo-extra from first.zip. The plain file
    // named demo-other does not count as a package.
    EXPECT_EQ(table->package_count(table->user), 2) << "only the first install added a package";
}

// One replacement image of an 8 x 4 upload, drawn at twice its size.
void put_pack_image(const fs::path& pack, const std::string& bytes) {
    // The file name is derived from the key, so the image belongs to exactly this upload; the
    // rectangle equals the full size, meaning the whole upload is replaced. The bytes are written
    // unchecked, which lets the caller plant a broken image.
    NamedTextureKey k;
    k.kind = kNamedKindUpload;
    k.mode = 2;
    k.width = k.rect_width = 8;
    k.height = k.rect_height = 4;
    k.texture_hash = 0x1234;
    fs::create_directories(pack / "replacements");
    psx_test::write_file(pack / "replacements" / (named_texture_stem(k) + ".png"), bytes);
}

TEST(LauncherModTableTextures, APackFolderShowsTheChecksVerdictAndOnlyAGoodPackIsTaken) {
    psx_test::TempDir dir;
    psx_test::install_demo_textures(dir.path());
    // Only the validation hook is filled in, so choosing a folder runs the real pack check. The
    // struct is a local, and the hooks are unset at the end of the test before it goes out of
    // scope.
    const ModTexturePackHooks hooks{gpu_hd_textures_validate_install, nullptr, nullptr, nullptr,
                                    nullptr,                          nullptr, nullptr};
    mod_texture_packs_set_hooks(&hooks);
    // The install status is shared by the whole program; clearing it keeps a verdict from an
    // earlier test out of this one.
    AmbertideV4::texture_install_status().clear();
    std::string error;
    ASSERT_TRUE(AmbertideV4::mod_runtime_initialize((dir / "mods").string(), "DEMO", 0x80010000, "", error)) << error;
    const VantorLauncherCModProvider* t = launcher_mod_table();
    ASSERT_NE(t, nullptr);
    // Fetches the row anew on each call, so every check sees the current state. It uses EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    auto resource = [&] {
        VantorLauncherCModResource r{};
        EXPECT_EQ(t->feature_resource_count(t->user, "demo-textures", "hd"), 1);
        EXPECT_EQ(t->feature_resource_get(t->user, "demo-textures", "hd", 0, &r), 1);
        return r;
    };

    // The generated folder holds no image yet: shown as no pack, and the feature stays off.
    VantorLauncherCModResource r = resource();
    // Kept as a separate string because r is overwritten later, and the path is compared again
    // after the refusal and after the clearing.
    const std::string generated = r.path;
    EXPECT_NE(generated.find("texture-packs"), std::string::npos) << generated;
    EXPECT_STREQ(r.status, "No texture pack installed");
    EXPECT_EQ(r.present, 0u);
    EXPECT_EQ(t->feature_enable(t->user, "demo-textures", "hd", 1), 0);
    EXPECT_STREQ(t->error(t->user), "No texture pack installed");

    // A pack whose image does not decode is refused, naming the file; the choice is not taken.
    put_pack_image(dir / "broken/DEMO", "not a picture");
    EXPECT_EQ(t->feature_resource_set_path(t->user, "demo-textures", "hd", "pack", (dir / "broken").c_str()), 0);
    const std::string why = t->error(t->user);
    EXPECT_EQ(why.rfind("Not installed - Invalid image ", 0), 0u) << why;
    EXPECT_NE(why.find(".png"), std::string::npos) << why;
    EXPECT_EQ(resource().path, generated);

    // A good pack chosen from the folder above it: the pack folder is kept, shown as installed.
    std::vector<uint8_t> px(16 * 8 * 4, 200);
    // 16 x 8 is twice the 8 x 4 of the key, and at four bytes a pixel the buffer holds 16 * 8 * 4
    // = 512 bytes.
    put_pack_image(dir / "packs/DEMO", png_encode_rgba(16, 8, px.data()));
    ASSERT_EQ(t->feature_resource_set_path(t->user, "demo-textures", "hd", "pack", (dir / "packs").c_str()), 1)
        << t->error(t->user);
    r = resource();
    EXPECT_EQ(std::string(r.path), fs::absolute(dir / "packs/DEMO").string());
    EXPECT_EQ(std::string(r.status).rfind("Installed - 1 validated images; target DEMO.", 0), 0u) << r.status;
    EXPECT_EQ(r.present, 1u);
    // The same call was refused while no pack was installed; the accepted pack is what lets it
    // through.
    ASSERT_EQ(t->feature_enable(t->user, "demo-textures", "hd", 1), 1) << t->error(t->user);
    EXPECT_NE(psx_test::read_file(dir / "mods/state.toml").find(r.path), std::string::npos);

    // Cleared, the generated folder is used again; the quick-mod mark is saved.
    ASSERT_EQ(t->feature_resource_set_path(t->user, "demo-textures", "hd", "pack", ""), 1) << t->error(t->user);
    EXPECT_EQ(resource().path, generated);
    // The old choice has to leave the saved state as well, or it could return at the next start.
    EXPECT_EQ(psx_test::read_file(dir / "mods/state.toml").find(fs::absolute(dir / "packs/DEMO").string()),
              std::string::npos);
    VantorLauncherCModFeature f{};
    ASSERT_EQ(t->feature_get(t->user, 0, &f), 1);
    // Flips whatever the mark was, so the test does not depend on its default.
    const int quick = f.quick;
    ASSERT_EQ(t->feature_set_quick(t->user, "demo-textures", "hd", !quick), 1) << t->error(t->user);
    ASSERT_EQ(t->feature_get(t->user, 0, &f), 1);
    EXPECT_EQ(f.quick, !quick);

    mod_texture_packs_set_hooks(nullptr);
    AmbertideV4::texture_install_status().clear();
    AmbertideV4::mod_runtime_initialize(mods_test::no_mods_folder(), "", 0, "", error);
}

}  // namespace

// state.toml: the exact text written, what reads back, and that no failure loses selections:
// hostile texts still load, an unreadable file is never overwritten, and a failed publish
// leaves the old file in place.
#include "mods/mod_packages.h"
#include "mods_test_util.h"

using namespace AmbertideV4;
using namespace mods_test;

namespace {

// Installs `old`, whose option belongs to no feature, and `feat`, whose art feature has a resource
// and an option with a dot in its id. Tests change m, save it to state() and mostly check the
// result through reload(), so that what they see has passed through the file and not just m's
// memory.
class ModStateFile : public ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        place(dir, "installed", "old", "1.0.0",
              "[[option]]\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"boolean\"\n");
        place(dir, "installed", "feat", "1.0.0",
              "[[feature]]\nid = \"art\"\nname = \"Art\"\ndefault_enabled = true\n"
              "[[resource]]\nfeature = \"art\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\n"
              "[[option]]\nfeature = \"art\"\nid = \"x.y\"\nlabel = \"Dotted\"\ntype = \"boolean\"\n",
              7);
        m = ModPackageManager(dir);
        ASSERT_TRUE(m.scan());
        // ignored[0] is read only when the check fails, which is when the list has an entry.
        ASSERT_TRUE(m.ignored.empty()) << m.ignored[0];
    }
    fs::path state() const { return dir / "state.toml"; }
    // Scans and loads into a fresh manager, so nothing can carry over from m. Failures here are
    // EXPECTs because a function that returns a value cannot use ASSERT.
    ModPackageManager reload() {
        ModPackageManager again(dir);
        EXPECT_TRUE(again.scan());
        std::string error;
        EXPECT_TRUE(again.load_state(&error)) << error;
        return again;
    }
    ModPackageManager m;
    std::string error;
};

TEST_F(ModStateFile, WritesTheDocumentedText) {
    // With nothing selected yet, the file holds just its format line.
    ASSERT_TRUE(m.save_state(&error)) << error;
    EXPECT_EQ(read_text(state()), "format_version = 2\n");
    ASSERT_TRUE(m.set_enabled("old", true));
    ASSERT_TRUE(m.set_option("old", "mode", "true"));
    ASSERT_TRUE(m.select_version("feat", "1.0.0"));
    fs::create_directories(dir / "art");
    ASSERT_TRUE(m.set_feature_resource_path("feat", "art", "pack", dir / "art", &error)) << error;
    // Nothing here switches art on, yet its table below gets enabled = true, the manifest's
    // default. The reader refuses a feature table without that key, so it has to be written along
    // with the values.
    ASSERT_TRUE(m.set_feature_option("feat", "art", "x.y", "false", &error)) << error;
    ASSERT_TRUE(m.save_state(&error)) << error;
    // Packages come out in id order, not call order: old is set first and written second. Choices
    // not made are left out, so feat has a version but no enabled line, and old the reverse.
    // Package tables precede feature tables. "x.y" needs its quotes, since a bare dotted key in
    // TOML would mean a nested table.
    EXPECT_EQ(read_text(state()),
              "format_version = 2\n"
              "\n[[package]]\nid = \"feat\"\nversion = \"1.0.0\"\n"
              "\n[[package]]\nid = \"old\"\nenabled = true\n[package.values]\nmode = \"true\"\n"
              "\n[[feature]]\npackage_id = \"feat\"\nid = \"art\"\nenabled = true\n"
              "[feature.values]\n\"x.y\" = \"false\"\n"
              "[feature.resources]\npack = \"" + (dir / "art").string() + "\"\n");
    const ModPackageManager again = reload();
    EXPECT_EQ(again.selections.at("feat").features.at("art").values.at("x.y"), "false");
    EXPECT_TRUE(again.selections.at("feat").features.at("art").enabled_set);
    // old declares no feature; asked for the id legacy, the manager answers true while the package
    // is enabled.
    EXPECT_TRUE(again.feature_enabled("old", "legacy"));
}

TEST_F(ModStateFile, HostileTextsStillLoadNextTime) {
    // The literal is split after \x01 because the hex escape would otherwise swallow the b. The
    // explicit length of 14 counts the bytes, the last two of which are not valid UTF-8.
    const std::string nasty = std::string("a\x01" "b\x7f\"c\\d\r\ne\t\xff\xc3", 14);
    m.quick_mods[nasty + "/art"] = true;
    // No package called ghost is installed, and the fields are written directly, past the setters.
    // The selection must survive the round trip all the same.
    m.selections["ghost"].enabled = true;
    m.selections["ghost"].values["k" + nasty] = nasty;
    m.selections["feat"].features["art"].resources["pack"] = "/tmp/" + nasty;
    m.sources["bios"] = "/srv/" + nasty;
    ASSERT_TRUE(m.save_state(&error)) << error;
    const ModPackageManager again = reload();
    ASSERT_EQ(again.quick_mods.size(), 1u);
    // The control characters, quote and backslash return unchanged. The bad bytes \xff and \xc3
    // each become U+FFFD, three bytes long, so the length is 12 + 2 * 3 = 18.
    const std::string clean = std::string("a\x01" "b\x7f\"c\\d\r\ne\t\xef\xbf\xbd\xef\xbf\xbd", 18);
    EXPECT_EQ(again.quick_mods.begin()->first, clean + "/art");
    EXPECT_EQ(again.selections.at("ghost").values.at("k" + clean), clean);
    EXPECT_EQ(again.selections.at("feat").features.at("art").resources.at("pack"), "/tmp/" + clean);
    EXPECT_EQ(again.sources.at("bios").string(), "/srv/" + clean);
}

TEST_F(ModStateFile, AFailedLoadNeverLetsASaveDropSelections) {
    // The bad id sits between two good packages, so a save from the half-filled memory would lose
    // feat.
    const std::string text =
        "format_version = 2\n[[package]]\nid = \"old\"\nenabled = true\n[[package]]\nid = \"BAD\"\n"
        "[[package]]\nid = \"feat\"\nversion = \"1.0.0\"\n";
    write_text(state(), text);
    EXPECT_FALSE(m.load_state(&error));
    EXPECT_EQ(error, state().string() + ": invalid state package id");
    EXPECT_EQ(m.selections.count("old"), 1u);  // what came before the bad entry stays
    // Changes in memory still work after the failed load; it is the write to disk that is refused.
    ASSERT_TRUE(m.set_enabled("old", false));
    EXPECT_FALSE(m.save_state(&error));
    EXPECT_NE(error.find("could not be read"), std::string::npos) << error;
    // This setter reports the refusal too, and must leave quick_mods empty instead of keeping a
    // value that never reached the file.
    EXPECT_FALSE(m.set_quick_visible("feat", "art", true, &error));
    EXPECT_TRUE(m.quick_mods.empty());
    EXPECT_EQ(read_text(state()), text);
    // Setting the file aside keeps it whole and lets saving start anew.
    ASSERT_TRUE(m.set_aside_unreadable_state(&error)) << error;
    EXPECT_EQ(read_text(dir / "state.toml.unreadable"), text);
    ASSERT_TRUE(m.save_state(&error)) << error;
    EXPECT_TRUE(reload().selections.count("old"));
    // A good load clears the refusal.
    EXPECT_TRUE(m.load_state(&error));
    EXPECT_TRUE(m.unreadable_state.empty());
}

TEST_F(ModStateFile, AFailedPublishLeavesTheOldFileInPlace) {
    // A folder occupies the state path, and the file in it keeps it from being empty, so the new
    // state file cannot take its place.
    fs::create_directories(state());
    write_text(state() / "keep", "x");
    ASSERT_TRUE(m.set_enabled("old", true));
    EXPECT_FALSE(m.save_state(&error));
    EXPECT_EQ(error.rfind("cannot write " + state().string() + ": ", 0), 0u) << error;
    EXPECT_EQ(read_text(state() / "keep"), "x");
    // The failed save must also clean up after itself and leave no temporary file beside the state
    // path.
    for (const auto& e : fs::directory_iterator(dir)) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

TEST_F(ModStateFile, ReadingRefusesWhatItCannotUse) {
    // A star stands for any message: the load must fail, but the wording is not pinned. The 200000
    // open braces check that very deep nesting ends in an error and not in a stack overflow.
    const std::pair<std::string, std::string> cases[] = {
        {"format_version = 3\n", "unsupported state format_version"},
        {"format_version = 2\nx = " + std::string(200000, '{'), "*"},
        {"format_version = 0\n", "unsupported state format_version"},
        {"[[package]]\nid = \"a\"\n", "*"},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\n", "*"},
        {"format_version = 2\n[[package]]\nid = \"a\"\nenabled = \"yes\"\n", "*"},
        {"format_version = 2\n[sources]\nBIOS = \"/x\"\n", "invalid shared source binding"},
        {"format_version = 2\n[[package]]\nid = \"a\"\n[package.values]\nv = 1.5\n", "state option values must be scalar"},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"F\"\nenabled = true\n", "invalid state feature identity"},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\n[feature.resources]\nr = 3\n",
         "state feature resource paths must be strings"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        write_text(state(), text);
        EXPECT_FALSE(m.load_state(&error));
        if (message != "*") {
            EXPECT_EQ(error, state().string() + ": " + message);
        }
        // Every refused text has to mark the file as unreadable, which is what blocks a later
        // save.
        EXPECT_FALSE(m.unreadable_state.empty());
    }
    // Lenient corners: skipped quick-mod values, version-1 files without features, repeated packages.
    write_text(state(),
               "format_version = 1\n[quick_mods]\n\"a/b\" = \"yes\"\nc = true\n[[package]]\nid = \"a\"\nenabled = true\n"
               "[[package]]\nid = \"a\"\nversion = \"2.0.0\"\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\n");
    ASSERT_TRUE(m.load_state(&error)) << error;
    // "a/b" is dropped because "yes" is a string, not a boolean; c is kept.
    EXPECT_EQ(m.quick_mods, (std::map<std::string, bool>{{"c", true}}));
    // The second table for a replaces the first and is not merged with it: enabled falls back to
    // false while the version becomes 2.0.0.
    EXPECT_FALSE(m.selections.at("a").enabled);
    EXPECT_EQ(m.selections.at("a").version, "2.0.0");
    // The feature table is well formed, but a version-1 file's features are not taken over.
    EXPECT_TRUE(m.selections.at("a").features.empty());
}

}  // namespace

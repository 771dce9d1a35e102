// The README's and docs/'s examples as files: every code block is one a test runs, each TOML and
// INI example is read by the product's own reader for the file it names and taken whole, the
// links between the docs reach their files and headings, and every switch the docs name is one
// the product or the scripts read. e2e_docs runs the shell and debug-server examples.
#include "config/config_loader.h"
#include "config/user_settings.h"
#include "host/input/host_keymap.h"
#include "mods/mod_packages.h"
#include "tests/support/doc_examples.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>
#include <toml.hpp>

#include <cctype>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string file_name(const std::string& target) { return fs::path(target).filename().string(); }

// Every (table, key) of a TOML document, top-level keys under "".
std::set<std::string> toml_keys(const fs::path& file) {
    std::set<std::string> out;
    const toml::value root = toml::parse(file.string());
    for (const auto& [name, v] : root.as_table()) {
        if (!v.is_table()) {
            out.insert("|" + name);
            continue;
        }
        for (const auto& [key, _] : v.as_table()) out.insert(name + "|" + key);
    }
    return out;
}

// settings.toml: accepted without a warning, and every key taken (the writer writes back only
// what the reader took; a value out of range is dropped without a word).
void check_settings(const psx_test::DocBlock& b, const fs::path& dir) {
    const fs::path file = dir / "settings.toml", again = dir / "settings.rewritten.toml";
    psx_test::write_file(file, b.text);
    const AmbertideV4::UserSettings s = AmbertideV4::load_user_settings(file);
    EXPECT_FALSE(s.parse_failed) << s.parse_problem;
    EXPECT_EQ(s.refused_lines, std::vector<std::string>{});
    EXPECT_EQ(s.warnings, std::vector<std::string>{});
    ASSERT_TRUE(AmbertideV4::save_user_settings(again, s));
    const std::set<std::string> written = toml_keys(again);
    for (const std::string& key : toml_keys(file)) EXPECT_TRUE(written.count(key)) << "not taken: " << key;
}

void check_game(const psx_test::DocBlock& b, const fs::path& dir) {
    fs::create_directories(dir / ".git");  // the project root the reader stops at
    psx_test::write_file(dir / "game.toml", b.text);
    EXPECT_EQ(AmbertideV4::load_game_config(dir / "game.toml").warnings, std::vector<std::string>{});
}

void check_manifest(const psx_test::DocBlock& b, const fs::path& dir) {
    psx_test::write_file(dir / "manifest.toml", b.text);
    AmbertideV4::ModPackage package;
    std::string error;
    EXPECT_TRUE(AmbertideV4::ModPackageManager::read_manifest(dir / "manifest.toml", package, &error)) << error;
}

// The actions of config.ini's [KeyMap] in the order of HostKeymapAction.
const char* const kKeymapActions[HOST_KEY_ACTION_COUNT] = {
    "Fullscreen",   "Turbo",       "VolumeUp",            "VolumeDown", "DisplayPerf",  "Rewind",
    "SaveStateMenu", "Scanlines",  "TurboToggle",         "CaptureMark", "OpenLauncher", "MouseCapture",
    "ReplayRecord", "RuntimeMenu", "SwapControllerPorts", "AnalogMode", "QuickSave",    "QuickLoad",
};

// config.ini: each action named is one the map knows, and it holds every key given (an unknown
// key name is dropped, so it shows as a missing binding).
void check_keymap(const psx_test::DocBlock& b, const fs::path& dir) {
    psx_test::write_file(dir / "config.ini", b.text);
    host_keymap_load((dir / "config.ini").c_str());
    std::istringstream in(b.text);
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        if (line.empty() || line[0] == '[' || eq == std::string::npos) continue;
        const std::string action = line.substr(0, line.find_last_not_of(' ', eq - 1) + 1);
        int index = -1;
        for (int a = 0; a < HOST_KEY_ACTION_COUNT; ++a)
            if (action == kKeymapActions[a]) index = a;
        ASSERT_GE(index, 0) << "no such action: " << action;
        int keys = 0;
        std::istringstream items(line.substr(eq + 1));
        for (std::string item; std::getline(items, item, ',');)
            if (item.find_first_not_of(' ') != std::string::npos && item.find("None") == std::string::npos) ++keys;
        EXPECT_EQ(host_keymap_binding_count(index), keys) << line;
    }
    host_keymap_reset();
}

// mods/state.toml with the doc's packages beside it: the store reads both, and every feature the
// file enables is enabled.
void check_mod_selection(const psx_test::DocFile& doc, const psx_test::DocBlock& state, const fs::path& dir) {
    for (const psx_test::DocBlock& b : doc.blocks)
        if (b.tag == "toml" && file_name(b.target) == "manifest.toml") {
            fs::create_directories((dir / b.target).parent_path());
            psx_test::write_file(dir / b.target, b.text);
        }
    fs::create_directories((dir / state.target).parent_path());
    psx_test::write_file(dir / state.target, state.text);
    AmbertideV4::ModPackageManager store((dir / state.target).parent_path());
    std::string error;
    ASSERT_TRUE(store.scan(&error)) << error;
    EXPECT_EQ(store.ignored, std::vector<std::string>{});
    ASSERT_TRUE(store.load_state(&error)) << error;
    const toml::value root = toml::parse((dir / state.target).string());
    for (const toml::value& f : toml::find<toml::array>(root, "feature")) {
        const std::string package = toml::find<std::string>(f, "package_id"), id = toml::find<std::string>(f, "id");
        if (toml::find_or<bool>(f, "enabled", false)) {
            EXPECT_TRUE(store.feature_enabled(package, id)) << id;
        }
    }
}

// GitHub's anchor for a heading: lower case, punctuation dropped, spaces as hyphens.
std::string anchor_of(const std::string& heading) {
    std::string out;
    for (char c : heading) {
        if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (c == ' ' || c == '-') out += '-';
        else if (c == '_') out += '_';
    }
    return out;
}

std::set<std::string> anchors(const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind('#', 0) == 0) {
            const std::string title = line.substr(line.find_first_not_of('#'));
            out.insert(anchor_of(title.substr(title.find_first_not_of(' '))));
        }
    return out;
}

TEST(DocExamples, EveryCodeBlockIsAnExampleATestRuns) {
    for (const std::string& rel : psx_test::doc_files()) {
        const psx_test::DocFile doc = psx_test::read_doc(rel);
        EXPECT_EQ(doc.faults, std::vector<std::string>{});
        EXPECT_FALSE(doc.blocks.empty()) << rel << " shows no example";
    }
    // The reader itself refuses what a test could not run.
    psx_test::TempDir dir;
    const struct {
        const char* text;
        const char* fault;
    } cases[] = {
        {"Run it:\n\n    build/host/app/Gale_Harbor\n", "an indented code block"},
        {"```\nls\n```\n", "a code block without a tag"},
        {"```bash\nls\n```\n", "tagged \"bash\""},
        {"```toml\n[video]\n```\n", "names no file"},
        {"```sh\nls\n", "never closed"},
    };
    for (const auto& c : cases) {
        psx_test::write_file(dir / "case.md", c.text);
        const psx_test::DocFile doc = psx_test::read_doc((dir / "case.md").string());
        ASSERT_EQ(doc.faults.size(), 1u) << c.text;
        EXPECT_NE(doc.faults[0].find(c.fault), std::string::npos) << doc.faults[0];
    }
}

TEST(DocExamples, TomlAndIniExamplesAreTakenByTheProductsReaders) {
    int checked = 0;
    for (const std::string& rel : psx_test::doc_files()) {
        const psx_test::DocFile doc = psx_test::read_doc(rel);
        for (const psx_test::DocBlock& b : doc.blocks) {
            if (b.tag != "toml" && b.tag != "ini") continue;
            SCOPED_TRACE(b.doc + ":" + std::to_string(b.line) + " " + b.target);
            psx_test::TempDir dir;
            const std::string name = file_name(b.target);
            if (name == "settings.toml") check_settings(b, dir.path());
            else if (name == "game.toml") check_game(b, dir.path());
            else if (name == "manifest.toml") check_manifest(b, dir.path());
            else if (name == "state.toml") check_mod_selection(doc, b, dir.path());
            else if (name == "config.ini") check_keymap(b, dir.path());
            else ADD_FAILURE() << "no reader checks " << name << " examples";
            ++checked;
        }
    }
    EXPECT_GE(checked, 6);
}

TEST(DocExamples, LinksReachTheirFilesAndHeadings) {
    const std::regex link(R"(\]\(([^)#\s]*)(#[^)\s]+)?\))");
    for (const std::string& rel : psx_test::doc_files()) {
        const psx_test::DocFile doc = psx_test::read_doc(rel);
        for (auto it = std::sregex_iterator(doc.text.begin(), doc.text.end(), link); it != std::sregex_iterator(); ++it) {
            const std::string path = (*it)[1], anchor = (*it)[2];
            if (path.rfind("http", 0) == 0) continue;
            const fs::path target = path.empty() ? psx_test::source_dir() / rel
                                                 : (psx_test::source_dir() / rel).parent_path() / path;
            ASSERT_TRUE(fs::exists(target)) << rel << " links to " << path;
            if (!anchor.empty()) {
                EXPECT_TRUE(anchors(psx_test::read_file(target)).count(anchor.substr(1))) << rel << " links to " << path << anchor;
            }
        }
    }
}

// The README's test command is the one CI runs.
TEST(DocExamples, CiRunsTheReadmesTestCommand) {
    bool shown = false;
    for (const psx_test::DocBlock& b : psx_test::read_doc("README.md").blocks)
        shown = shown || (b.tag == "sh" && b.text == "bash scripts/test.sh\n");
    EXPECT_TRUE(shown);
    EXPECT_NE(psx_test::read_file(psx_test::source_dir() / ".ci/run").find("\nbash scripts/test.sh\n"), std::string::npos);
}

// Every PSX_, AMBERTIDE_ or VANTOR_ name in `text`.
std::set<std::string> switch_names(const std::string& text) {
    std::set<std::string> out;
    for (const char* prefix : {"PSX_", "AMBERTIDE_", "VANTOR_"})
        for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
            size_t end = at;
            while (end < text.size() && (std::isupper(static_cast<unsigned char>(text[end])) ||
                                         std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '_'))
                ++end;
            while (end > at && text[end - 1] == '_') --end;  // "PSX_CD_..." names a family
            out.insert(text.substr(at, end - at));
        }
    return out;
}

// A switch the docs name is one the product or the build reads: its name is in the executable's
// bytes (every switch is read by a literal name), in the scripts or in the CMake options.
TEST(DocExamples, EverySwitchNamedIsOneTheProductOrTheBuildReads) {
    const std::string exe = psx_test::read_file(psx_test::binary_dir() / "host/app/Gale_Harbor");
    ASSERT_FALSE(exe.empty()) << "the product is not built";
    std::string build = psx_test::read_file(psx_test::source_dir() / "CMakeLists.txt");
    for (const fs::directory_entry& e : fs::directory_iterator(psx_test::source_dir() / "scripts"))
        if (e.path().extension() == ".sh") build += psx_test::read_file(e.path());
    std::set<std::string> read = switch_names(exe);
    read.merge(switch_names(build));
    size_t named = 0;
    for (const std::string& rel : psx_test::doc_files())
        for (const std::string& name : switch_names(psx_test::read_doc(rel).text)) {
            ++named;
            const auto it = read.lower_bound(name);
            EXPECT_TRUE(it != read.end() && it->rfind(name, 0) == 0) << rel << " names " << name;
        }
    EXPECT_GT(named, 100u);
}

}  // namespace

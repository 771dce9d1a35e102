// game.toml's unknown-key warnings and the one list of known keys behind them: misplaced and
// mistyped keys are named with the table they belong in, every game.toml the tree ships or uses
// in tests reads without a warning, and the readers ask for no key the list lacks.
#include "config/config_read.h"
#include "config_test_util.h"
#include "tests/support/doc_examples.h"

#include <map>
#include <set>
#include <sstream>

namespace {

using config_test::GameProject;
namespace fs = std::filesystem;

// The text of `root`'s tables as game.toml names them, by address, to tell which table a
// reader asked; array elements take the array's name.
void name_tables(const toml::value& v, const std::string& name, std::map<const toml::value*, std::string>& out) {
    if (v.is_table()) {
        out[&v] = name;
        for (const auto& [key, child] : v.as_table()) name_tables(child, name.empty() ? key : name + "." + key, out);
    } else if (v.is_array()) {
        for (const toml::value& el : v.as_array()) name_tables(el, name, out);
    }
}

// Records every (table, key) the readers ask for while it lives.
struct Probe {
    static inline std::map<const toml::value*, std::string>* names = nullptr;
    static inline std::set<std::string>* asked = nullptr;
    std::map<const toml::value*, std::string> table_names;
    std::set<std::string> keys;
    explicit Probe(const toml::value& root) {
        name_tables(root, "", table_names);
        names = &table_names;
        asked = &keys;
        AmbertideV4::cfg::key_probe = [](const toml::value& t, const char* key) {
            const auto it = names->find(&t);
            asked->insert((it == names->end() ? std::string("?") : it->second) + "|" + key);
        };
    }
    ~Probe() { AmbertideV4::cfg::key_probe = nullptr; }
};

bool known(const std::string& table, const std::string& key) {
    for (const AmbertideV4::ConfigTableKeys& t : AmbertideV4::game_toml_keys()) {
        const std::string name = t.table;
        if (name == (table.empty() ? key : table + "." + key)) return true;
        if (name != table) continue;
        for (const char* k : t.keys)
            if (key == k) return true;
    }
    return false;
}

// The modding guide's game.toml example, the one a reader saves beside the executable.
std::string doc_game_toml() { return psx_test::doc_block_text("docs/modding.md", "toml", "build/host/app/game.toml"); }

const fs::path kCorpus = psx_test::source_dir() / "tests/config/fuzz/corpus";
const char* const kCorpusGameFiles[] = {"full.toml", "runtime.toml", "video.toml", "widescreen.toml", "set_form.toml"};
// The set form reads a stand-in for its absent [recompiler], a table the probe cannot name.
const char* const kProbedCorpusFiles[] = {"full.toml", "runtime.toml", "video.toml", "widescreen.toml"};

TEST(GameTomlKeys, NamesEachUnknownOrMisplacedKeyAndReadsTheRest) {
    struct Case {
        const char* tables;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"[video]\nfov_scale = 1.5\naspect_ratio = \"16:9\"\n", {}},
        {"[video]\nfov_scal = 1.5\n", {"unknown key \"fov_scal\" in [video] ignored"}},
        {"[runtime]\naspect_ratio = \"16:9\"\n",
         {"key \"aspect_ratio\" in [runtime] ignored: it belongs in [video]"}},
        {"fov_scale = 1.5\n", {"key \"fov_scale\" in [recompiler] ignored: it belongs in [video]"}},
        {"[widescreen.cull]\nnative_wide = true\n",
         {"key \"native_wide\" in [widescreen.cull] ignored: it belongs in [widescreen]"}},
        {"[[recompiler.patch]]\nid = \"a\"\naddress = \"80010000\"\nexpected = \"0\"\nreplacement = \"0\"\nnotes = \"x\"\n",
         {"unknown key \"notes\" in [[recompiler.patch]] ignored"}},
        {"[timing.guest_cycle_scale_gate]\naddr = 256\nvalue = 1\nmsk = 3\n",
         {"unknown key \"msk\" in [timing.guest_cycle_scale_gate] ignored"}},
        {"[[timing.guest_cycle_scale_gate]]\naddr = 256\nvalue = 1\n[[timing.guest_cycle_scale_gate]]\naddr = 260\nvalue = 2\nsz = 4\n",
         {"unknown key \"sz\" in [[timing.guest_cycle_scale_gate]] ignored"}},
        {"[sound]\nvolume = 3\n", {"unknown key \"volume\" in [sound] ignored"}},
        {"[load_accel]\nvsync_query = 1\n",
         {"\"vsync_query\" in [load_accel] ignored: it must be a table, [load_accel.vsync_query]"}},
        {"[controller]\ndeadzone = 100\ndead_zone = 100\n[audio]\nspu_hq = true\nrenderer = \"opengl\"\n",
         {"key \"renderer\" in [audio] ignored: it belongs in [video]",
          "unknown key \"dead_zone\" in [controller] ignored"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tables);
        GameProject project;
        const AmbertideV4::GameConfig gc = project.load_unchecked(c.tables);
        EXPECT_EQ(gc.warnings, c.warnings);
        EXPECT_EQ(gc.name, "Test");  // the read went on
    }
    // What the warned file says beside its faults still counts.
    GameProject project;
    const AmbertideV4::GameConfig gc = project.load_unchecked("[controller]\ndead_zone = 1\ndeadzone = 200\n");
    EXPECT_EQ(gc.runtime.deadzone, 200u);
    EXPECT_EQ(gc.warnings.size(), 1u);
}

TEST(GameTomlKeys, EveryShippedGameTomlReadsWithoutAWarning) {
    const std::string doc = doc_game_toml();
    ASSERT_NE(doc.find("[recompiler]"), std::string::npos) << "the modding guide's game.toml example not found";
    psx_test::TempDir tmp;
    fs::create_directories(tmp.path() / ".git");
    psx_test::write_file(tmp / "game.toml", doc);
    EXPECT_EQ(AmbertideV4::load_game_config(tmp / "game.toml").warnings, std::vector<std::string>{}) << "docs/modding.md";
    for (const char* name : kCorpusGameFiles) {
        SCOPED_TRACE(name);
        fs::copy_file(kCorpus / name, tmp / name);
        EXPECT_EQ(AmbertideV4::load_game_config(tmp / name).warnings, std::vector<std::string>{});
    }
}

TEST(GameTomlKeys, TheReadersAskForNoKeyOutsideTheList) {
    psx_test::TempDir tmp;
    fs::create_directories(tmp.path() / ".git");
    std::set<std::string> asked;
    auto read = [&](const fs::path& file) {
        SCOPED_TRACE(file.string());
        const toml::value root = AmbertideV4::parse_toml_file(file);
        Probe probe(root);
        AmbertideV4::GameConfig gc;
        gc.config_path = file;
        gc.project_root = tmp.path();
        AmbertideV4::read_game_config(root, gc);
        (void)AmbertideV4::read_projection_scale(root);
        asked.insert(probe.keys.begin(), probe.keys.end());
    };
    for (const char* name : kProbedCorpusFiles) {
        fs::copy_file(kCorpus / name, tmp / name);
        read(tmp / name);
    }
    // Every table the list names, present and empty where the readers allow it, so that each
    // reader runs and asks for its keys.
    psx_test::write_file(tmp / "tables.toml", config_test::kBaseGame + R"(
[netplay]
[data_shards]
[load_accel.vsync_query]
[widescreen]
[widescreen.bg2d]
[widescreen.backdrop]
[widescreen.dome]
[widescreen.cull]
[localization]
[runtime]
[quivet_timing]
[timing]
[video]
fov_scale = 1.0
[launcher]
[audio]
[controller]
)");
    read(tmp / "tables.toml");
    // [program] for [game], its name from [set], the EXE named by rom; and one site of each
    // cull record kind the corpus lacks (SLTU, SLTI, SLT, ADDIU words).
    psx_test::write_file(tmp / "program.toml", R"([program]
rom = "game.exe"
load_address = "80010000"
text_size = "1000"
[set]
title = "Set"
[recompiler]
seeds = "seeds.toml"
[[widescreen.cull.packed_x]]
address = "80012000"
expected = "0022182B"
[[widescreen.cull.keep]]
address = "80012004"
expected = "28820010"
result = 1
[[widescreen.cull.scale]]
address = "80012008"
expected = "0022182A"
operand = "rs"
half_extent = 160
[[widescreen.cull.angle]]
address = "8001200C"
expected = "24020064"
)");
    read(tmp / "program.toml");
    // rom for exe, and the one-table forms of a warm CD route and a cycle-scale gate.
    psx_test::write_file(tmp / "rom.toml", R"([game]
name = "Rom"
rom = "game.exe"
load_address = "80010000"
text_size = "1000"
[recompiler]
seeds = "seeds.toml"
[runtime.warm_cd_route]
arm_lba = 16
lbas = [17]
instant_max_per_frame = 4
[timing.guest_cycle_scale_gate]
addr = 256
value = 1
)");
    read(tmp / "rom.toml");
    std::vector<std::string> outside;
    for (const std::string& entry : asked) {
        const size_t bar = entry.find('|');
        if (!known(entry.substr(0, bar), entry.substr(bar + 1))) outside.push_back(entry);
    }
    EXPECT_EQ(outside, std::vector<std::string>{}) << "table|key asked by a reader but missing from game_toml_keys()";
    // And no listed key is stale: each is asked for by a reader, or names a table one opens.
    std::vector<std::string> unasked;
    for (const AmbertideV4::ConfigTableKeys& t : AmbertideV4::game_toml_keys()) {
        for (const char* k : t.keys)
            if (!asked.count(std::string(t.table) + "|" + k)) unasked.push_back(std::string(t.table) + "|" + k);
    }
    std::string unasked_text;
    for (const std::string& e : unasked) unasked_text += e + " ";
    EXPECT_EQ(unasked_text, "") << "listed in game_toml_keys() but asked by no reader";
    // The probe saw the readers at work: a key of each kind of table.
    for (const char* e : {"game|name", "video|fov_scale", "widescreen.cull|guard_pixels", "runtime|idle_skip",
                          "controller|deadzone", "recompiler.patch|id"})
        EXPECT_TRUE(asked.count(e)) << e;
}

}  // namespace

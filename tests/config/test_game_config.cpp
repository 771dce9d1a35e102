// game.toml reader: one row per rule over small fixture files, each giving either the record
// fields it is about or the exact message ("{path}" stands for the file's absolute path).
#include "config/config_loader.h"
#include "tests/support/config_fixtures.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>
#include <toml.hpp>  // the reader lets toml11's type error through

#include <functional>

namespace fs = std::filesystem;
using AmbertideV4::GameConfig;
using AmbertideV4::load_game_config;

namespace {

// proj/.git marks the project root; the file lives two folders below it.
struct Project {
    // The three members must stay in this order, because each initialiser uses the one before it
    // and members are initialised in order of declaration.
    psx_test::TempDir tmp;
    fs::path root = tmp.path() / "proj";
    fs::path file = root / "games" / "x" / "game.toml";
    // Only folders are made here. Tests that need an EXE write it under root themselves, and the
    // config file appears with the first load.
    Project() {
        fs::create_directories(root / ".git");
        fs::create_directories(file.parent_path());
    }
    // Overwrites the same file on each call, so one Project can load several texts in turn.
    // Exceptions from the reader pass through to the caller.
    GameConfig load(const std::string& text) {
        psx_test::write_file(file, text);
        return load_game_config(file);
    }
    // Turns a thrown message into a value that can be compared. The text for success is not empty,
    // so a load that works cannot be confused with an exception whose message is empty.
    std::string error_of(const std::string& text) {
        try {
            load(text);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(no error)";
    }
};

// The text ends inside the [game] table with a newline, so a key appended to it, such as discs,
// becomes a [game] key. It gives load address, entry, text size and stack, which lets it load
// without an EXE on disk.
const std::string kGame = R"([game]
name = "Test"
exe = "SLUS_000.01"
load_address = "80010000"
entry_pc = "80010000"
text_size = "1000"
stack_base = "801FFFF0"
)";
// seeds is the one key this table must have. Keys appended after this text belong to [recompiler].
const std::string kRecompiler = "[recompiler]\nseeds = \"seeds\"\n";
// The smallest text in this file that loads in the plain [game] form. Since it ends in
// [recompiler], a row can add a bare key such as discovery straight after it, while other tables
// need their own header.
const std::string kBase = kGame + kRecompiler;

// The search resumes after the inserted text, so a replacement that contains the searched string
// is not expanded again. from must not be empty: an empty string is found at every position and
// the loop would not end.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// what only labels the row in a failure report. message is the full expected text, with {path}
// standing where the reader prints the file's location.
struct ErrorCase {
    const char* what;
    std::string text;
    std::string message;
};

// Many rows carry more than one fault on purpose, so the table also fixes the order of the checks.
// Moving a check in the reader can change which message a row gets.
TEST(GameConfig, FaultsAndTheirMessages) {
    // Dropping one character gives 63 valid digits for the length row. Adding a g to those gives
    // 64 characters again, so the other row can fail only on the character itself.
    const std::string h64 = std::string(64, 'a');
    // The pattern "80010000"\nentry matches load_address alone, since entry_pc has the same value
    // but is followed by text_size. 100000000 is 2^32, the first value too large. In "first fault
    // wins" both text_size and program_discs are bad and text_size is reported. The empty patch id
    // is reported although its address is misaligned too, and the repeated id comes before the
    // repeated address. A000_0000 aliases are compared physically: 0xA0010000 and 0x80010000 both
    // give 0x00010000. 0x80800000 is physical 0x00800000, the first address past 8 MiB.
    const ErrorCase cases[] = {
        {"no game table", kRecompiler, "{path}: missing [game] (or [program]) block"},
        {"no game table in set form", "[set]\ntitle = \"T\"\n", "{path}: missing [game] (or [program]) block"},
        {"no exe", "[game]\nname = \"T\"\n" + kRecompiler, "{path}: [game] missing 'exe' or 'rom' field"},
        {"no load address, no header", "[game]\nname=\"T\"\nexe=\"none.exe\"\ntext_size=\"1000\"\n" + kRecompiler,
         "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header"},
        {"exe names a folder", "[game]\nname=\"T\"\nexe=\"games\"\ntext_size=\"1000\"\n" + kRecompiler,
         "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header"},
        {"no text size, no header", "[game]\nname=\"T\"\nexe=\"none.exe\"\nload_address=\"80010000\"\n" + kRecompiler,
         "game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header"},
        {"hex without digits", replace_all(kBase, "\"80010000\"\nentry", "\"zz\"\nentry"),
         "config field 'game.load_address': expected hex string, got 'zz' (stoul)"},
        {"hex above 32 bits", replace_all(kBase, "\"80010000\"\nentry", "\"100000000\"\nentry"),
         "config field 'game.load_address': expected hex string, got '100000000' (stoul)"},
        {"program disc beyond the list", kGame + "discs = [\"a.cue\", \"b.cue\"]\nprogram_discs = [1, 3]\n" + kRecompiler,
         "[game] program_discs must list distinct 1-based positions in [game] discs; got 3 with 2 disc(s)"},
        {"program disc twice", kGame + "discs = [\"a.cue\", \"b.cue\"]\nprogram_discs = [1, 1]\n" + kRecompiler,
         "[game] program_discs must list distinct 1-based positions in [game] discs; got 1 with 2 disc(s)"},
        {"program disc zero", kGame + "discs = [\"a.cue\"]\nprogram_discs = [0]\n" + kRecompiler,
         "[game] program_discs must list distinct 1-based positions in [game] discs; got 0 with 1 disc(s)"},
        {"empty digest list", kGame + "required_disc_sha256 = []\n" + kRecompiler,
         "game.required_disc_sha256 must not be empty"},
        {"short digest", kGame + "required_disc_fps = [\"" + h64.substr(1) + "\"]\n" + kRecompiler,
         "game.required_disc_fps requires 64 hexadecimal characters per hash"},
        {"non-hex digest", kGame + "required_disc_sha256 = [\"" + h64.substr(1) + "g\"]\n" + kRecompiler,
         "game.required_disc_sha256 requires 64 hexadecimal characters per hash"},
        {"first fault wins", replace_all(kGame, "\"1000\"", "\"\"") + "program_discs = [5]\n" + kRecompiler,
         "config field 'game.text_size': expected hex string, got '' (stoul)"},
        {"syntax", kBase + "[broken\n", "TOML syntax error in {path}: "},
        // [recompiler]
        {"no recompiler", kGame, "{path}: missing [recompiler] block"},
        {"no seeds", kGame + "[recompiler]\n", "{path}: [recompiler] missing 'seeds' field"},
        {"discovery case", kBase + "discovery = \"Reachable\"\n",
         "{path}: [recompiler].discovery must be 'whole-image' or 'reachable'"},
        {"patch id empty", kBase + "[[recompiler.patch]]\nid=\"\"\naddress=\"80010006\"\nexpected=\"0\"\nreplacement=\"0\"\n",
         "recompiler.patch.id must not be empty"},
        {"patch misaligned", kBase + "[[recompiler.patch]]\nid=\"a\"\naddress=\"80010006\"\nexpected=\"0\"\nreplacement=\"0\"\n",
         "{path}: recompiler patch 'a' address 0x80010006 is not instruction-aligned"},
        {"patch id twice", kBase + "[[recompiler.patch]]\nid=\"a\"\naddress=\"80010000\"\nexpected=\"0\"\nreplacement=\"0\"\n"
                                   "[[recompiler.patch]]\nid=\"a\"\naddress=\"80010000\"\nexpected=\"0\"\nreplacement=\"0\"\n",
         "{path}: duplicate [[recompiler.patch]] id 'a'"},
        {"patch alias", kBase + "[[recompiler.patch]]\nid=\"a\"\naddress=\"80010000\"\nexpected=\"0\"\nreplacement=\"0\"\n"
                                "[[recompiler.patch]]\nid=\"b\"\naddress=\"A0010000\"\nexpected=\"0\"\nreplacement=\"0\"\n",
         "{path}: duplicate [[recompiler.patch]] physical address 0x00010000 (KUSEG/KSEG aliases are one site)"},
        {"patch bad hex", kBase + "[[recompiler.patch]]\nid=\"a\"\naddress=\"80010000\"\nexpected=\"q\"\nreplacement=\"0\"\n",
         "config field 'recompiler.patch.expected': expected hex string, got 'q' (stoul)"},
        {"mod site at 8 MiB", kBase + "mod_instruction_sites = [\"80800000\"]\n", "mod instruction site must be aligned main RAM"},
        {"mod site scratchpad", kBase + "mod_instruction_sites = [\"1F800000\"]\n", "mod instruction site must be aligned main RAM"},
        {"mod site KSEG2", kBase + "mod_instruction_sites = [\"C0000000\"]\n", "mod instruction site must be aligned main RAM"},
        {"mod site unaligned", kBase + "mod_instruction_sites = [\"80010002\"]\n", "mod instruction site must be aligned main RAM"},
        {"hot func bad hex", kBase + "hot_funcs = [\"80010000\", \"x\"]\n",
         "config field 'recompiler.hot_funcs': expected hex string, got 'x' (stoul)"},
        // [netplay]
        {"viewport", kBase + "[netplay]\nlocal_viewport = \"Horizontal\"\n",
         "[netplay] local_viewport must be \"vertical_split\", got 'horizontal'"},
        {"aspect value", kBase + "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_aspect = \"4:3\"\n",
         "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", \"fixed\", or \"adaptive\", got '4:3'"},
        {"aspect alone", kBase + "[netplay]\nlocal_viewport_aspect = \"16:9\"\n", "[netplay] local_viewport_aspect requires local_viewport"},
        {"renderer empty", kBase + "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"\"\n",
         "[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got ''"},
        {"renderer alone", kBase + "[netplay]\nlocal_viewport_renderer = \"projection\"\n",
         "[netplay] local_viewport_renderer requires local_viewport"},
        {"width sites need projection", kBase + "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_width_sites = [\"80010000\"]\n",
         "[netplay] local_viewport_width_sites requires projection renderer"},
        {"seventeen width sites", kBase + "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"projection\"\n"
                                          "local_viewport_width_sites = [" + [] {
             std::string s;
             // Each of the 17 entries is also a duplicate, unaligned and outside main RAM, so this
             // row passes only while the count is checked before the addresses. The trailing comma
             // is valid in a TOML array.
             for (int i = 0; i < 17; i++) s += "\"1F800001\",";
             return s;
         }() + "]\n",
         "[netplay] local_viewport_width_sites supports at most 16 sites"},
        {"width site alias", kBase + "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"projection\"\n"
                                     "local_viewport_width_sites = [\"80010000\", \"00010000\"]\n",
         "[netplay] duplicate local_viewport_width_sites address"},
        {"width site unaligned", kBase + "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"projection\"\n"
                                         "local_viewport_width_sites = [\"80010002\"]\n",
         "[netplay] local_viewport_width_sites requires aligned main RAM addresses"},
        {"state addr alone", kBase + "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_state_addr = \"80010000\"\n",
         "[netplay] local_viewport_state_addr and local_viewport_state_values must be set together"},
        {"state without split", kBase + "[netplay]\nlocal_viewport_state_addr = \"80010000\"\nlocal_viewport_state_values = [\"1\"]\n",
         "[netplay] local_viewport_state_addr requires local_viewport"},
        {"state values empty", kBase + "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_state_addr = \"80010000\"\nlocal_viewport_state_values = []\n",
         "[netplay] local_viewport_state_values must not be empty"},
        // [load_accel.vsync_query], [quality]
        {"vsync query partial", kBase + "[load_accel.vsync_query]\nfunc = \"80010000\"\ncounter_addr = \"80020000\"\n",
         "{path}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and timer1_cache_addr must be set together"},
        {"quality", kBase + "[quality.high]\nx = 1\n",
         "{path}: [quality.*] graphics presets are no longer supported; delete the [quality] tables (the title's [video] keys are its only look, and players adjust it through the built-in CRT Filter and Image Filtering mods, docs/config_schema.md)"},
        {"runtime fault before quality", kBase + "[quality.high]\nx = 1\n[audio]\nbuffer_ms = 10\n",
         "[audio] buffer_ms out of range (30..500): 10"},
    };
    // In the [netplay] rows the text is lowercased before it is compared, which is why
    // "Horizontal" comes back as 'horizontal'. discovery is matched as written, so "Reachable" is
    // refused.
    for (const ErrorCase& c : cases) {
        // A new project per row keeps one row's file from reaching the next, and gives each its
        // own path.
        Project p;
        // The path is known only once the temporary folder exists, so it is filled in here rather
        // than in the table.
        const std::string expect = replace_all(c.message, "{path}", p.file.string());
        const std::string got = p.error_of(c.text);
        // rfind with position 0 is a starts-with test. After this prefix comes text from the TOML
        // parser, so only the part the table gives is compared; the other messages must match in
        // full.
        if (c.message.rfind("TOML syntax error", 0) == 0)
            EXPECT_EQ(got.substr(0, expect.size()), expect) << c.what;
        else
            EXPECT_EQ(got, expect) << c.what;
    }
}

TEST(GameConfig, MissingFileAndLibraryErrorsPassThrough) {
    Project p;
    // This is the baseline for the fault table: kBase loads by itself, so a row that appends to it
    // fails because of what it adds.
    EXPECT_EQ(p.error_of(kBase), "(no error)");
    fs::remove(p.file);
    try {
        // Called directly, because Project::load would write the file again before reading it.
        load_game_config(p.file);
        // FAIL records a fatal failure and returns, so a load that does not throw cannot pass
        // unnoticed.
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "game config not found: " + p.file.string());
    }
    // The file is valid TOML, but name holds an integer where a string is wanted. The library's
    // own exception type must come out, not one rewrapped as a config message.
    psx_test::write_file(p.file, replace_all(kBase, "name = \"Test\"", "name = 5"));
    EXPECT_THROW(load_game_config(p.file), toml::type_error);
}

TEST(GameConfig, HexValuesReadLikeStrtoul) {
    // Parsing stops at the first character that is not a digit, so "80010000zz" keeps its leading
    // number and "0xg" yields the 0 before the x. Blanks and a 0x prefix in either case are
    // skipped. "-1" wraps to all ones; where unsigned long has 64 bits that is above 32 bits
    // before narrowing, yet it must be accepted while "100000000" is refused.
    const std::pair<const char*, uint32_t> cases[] = {
        {"80010000", 0x80010000u}, {"0x80010000", 0x80010000u}, {"80010000zz", 0x80010000u},
        {"  0X1f", 0x1F},          {"-1", 0xFFFFFFFFu},         {"0xg", 0},
        {"FFFFFFFF", 0xFFFFFFFFu},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(AmbertideV4::parse_hex(text, "f"), value) << text;
    // Trailing junk is tolerated, but there must be at least one digit at the start: neither an
    // empty string nor "x1" has one.
    EXPECT_THROW(AmbertideV4::parse_hex("", "f"), std::runtime_error);
    EXPECT_THROW(AmbertideV4::parse_hex("x1", "f"), std::runtime_error);
}

TEST(GameConfig, GameTableFields) {
    Project p;
    // Uses rom in place of exe and leaves out entry_pc and stack_base to reach their defaults. The
    // digest is spliced in between two raw strings as 64 capital A's, so the test also sees the
    // change of case.
    GameConfig gc = p.load(R"([game]
name = "Test"
id = "SLUS-00001"
players = 2
rom = "boot/GAME.EXE"
load_address = "80010000zz"
text_size = "2000"
discs = ["discs/a.cue", "/abs/b.cue"]
disc = "ignored.cue"
disc_serials = ["SLUS-00001", ""]
program_discs = [2, 1]
disc_crc = "DEADBEEF"
disc_sha1 = "ABCDEF"
required_disc_sha256 = [")" + std::string(64, 'A') + R"("]
[recompiler]
seeds = "seeds"
hot_funcs = ["80010000", "80020000"]
load_charge_batch = true
[video]
offer_vulkan = true
)");
    EXPECT_EQ(gc.config_path, p.file);
    // The root is the folder that holds .git, two levels above the file's own folder. Relative
    // paths below are resolved against it.
    EXPECT_EQ(gc.project_root, p.root);
    EXPECT_EQ(gc.name, "Test");
    EXPECT_EQ(gc.id, "SLUS-00001");
    EXPECT_EQ(gc.players, 2);
    EXPECT_EQ(gc.exe, p.root / "boot/GAME.EXE") << "relative to the project root, not the file";
    EXPECT_EQ(gc.load_address, 0x80010000u);
    EXPECT_EQ(gc.entry_pc, 0x80010000u) << "entry falls back on the load address";
    EXPECT_EQ(gc.text_size, 0x2000u);
    // No file exists at boot/GAME.EXE, so neither the entry nor the stack can come from a header.
    // Both have fallbacks, so the absent EXE is a fault only when load_address or text_size is
    // missing too.
    EXPECT_EQ(gc.stack_base, 0x801FFFF0u);
    // Exactly two entries: once discs is present, the single disc key adds nothing. An absolute
    // path in the list is kept as it stands.
    ASSERT_EQ(gc.discs.size(), 2u);
    EXPECT_EQ(gc.discs[0], p.root / "discs/a.cue");
    EXPECT_EQ(gc.discs[1], fs::path("/abs/b.cue"));
    // The empty serial is kept, so the list stays as long as discs and its positions still line
    // up.
    EXPECT_EQ(gc.disc_serials, (std::vector<std::string>{"SLUS-00001", ""}));
    // Positions count from 1 and stay in the order written.
    EXPECT_EQ(gc.program_discs, (std::vector<int32_t>{2, 1}));
    EXPECT_TRUE(gc.has_disc_crc);
    EXPECT_EQ(gc.disc_crc, 0xDEADBEEFu);
    // Digests are stored in lower case, both this one and the required list below, so the case
    // used in the file does not matter to a later comparison.
    EXPECT_EQ(gc.disc_sha1, "abcdef");
    EXPECT_EQ(gc.required_disc_sha256, std::vector<std::string>{std::string(64, 'a')});
    // Without an out_stem key the name comes from the rom path: boot/GAME.EXE loses its folder and
    // extension.
    EXPECT_EQ(gc.out_stem, "GAME");
    EXPECT_EQ(gc.out_dir, p.root / "generated");
    EXPECT_EQ(gc.seeds, p.root / "seeds");
    EXPECT_TRUE(gc.strict);
    EXPECT_EQ(gc.discovery, "whole-image");
    // load_charge_batch is on but has no function list of its own, so it takes over hot_funcs.
    EXPECT_EQ(gc.load_charge_batch_funcs, gc.hot_funcs);
    // The one [video] key is visible in two places, on the config itself and in its runtime part,
    // and both must agree.
    EXPECT_TRUE(gc.offer_vulkan);
    EXPECT_TRUE(gc.runtime.offer_vulkan);
}

TEST(GameConfig, LoadValuesFromTheExeHeader) {
    Project p;
    psx_test::ExeSpec s;
    s.entry_pc = 0x80010100u;
    s.load_address = 0x80010000u;
    // One byte past 0x1800, so rounding has something to do: 0x1801 + 0xFFF = 0x2800, and clearing
    // the low 12 bits leaves 0x2000. Rounding down would give 0x1000.
    s.text_size = 0x1801;
    s.stack_base = 0x801FFF00u;
    // Written at the project root because the exe key is relative to it, not to the folder of
    // game.toml.
    psx_test::write_bytes(p.root / "game.exe", psx_test::make_ps_exe(s));

    const std::string only_exe = "[game]\nname = \"T\"\nexe = \"game.exe\"\n" + kRecompiler;
    GameConfig gc = p.load(only_exe);
    EXPECT_EQ(gc.load_address, 0x80010000u);
    EXPECT_EQ(gc.entry_pc, 0x80010100u);
    EXPECT_EQ(gc.text_size, 0x2000u) << "rounded up to a page";
    EXPECT_EQ(gc.stack_base, 0x801FFF00u);

    // A zero stack in the header counts as not given, so the default 0x801FFFF0 applies. The EXE
    // has to be written again, since its bytes were built from the earlier value of s.
    s.stack_base = 0;
    psx_test::write_bytes(p.root / "game.exe", psx_test::make_ps_exe(s));
    EXPECT_EQ(p.load(only_exe).stack_base, 0x801FFFF0u);

    // All four keys given: the EXE is not opened, so a missing one is no fault.
    fs::remove(p.root / "game.exe");
    gc = p.load(kBase);
    EXPECT_EQ(gc.text_size, 0x1000u);
}

TEST(GameConfig, SetFormAndProgramAlias) {
    Project p;
    // A [set] table relaxes the rules: exe, text_size and [recompiler] may all be absent, though
    // each is required otherwise. The [game] header must still be there even if empty, as the
    // fault table shows for a set without one.
    GameConfig gc = p.load("[set]\ntitle = \"Collection\"\n[game]\n");
    EXPECT_EQ(gc.name, "Collection");
    // Stays an empty path. Joining it to the root would name the root folder itself and hide that
    // no EXE was given; seeds below follows the same rule.
    EXPECT_EQ(gc.exe, fs::path());
    EXPECT_EQ(gc.load_address, 0x80010000u);
    EXPECT_EQ(gc.entry_pc, 0x80010000u);
    EXPECT_EQ(gc.text_size, 0u);
    EXPECT_EQ(gc.stack_base, 0x801FFFF0u);
    EXPECT_EQ(gc.seeds, fs::path());
    EXPECT_EQ(gc.out_dir, p.root / "generated");
    EXPECT_TRUE(gc.strict);
    EXPECT_EQ(gc.discovery, "whole-image");

    // [program] is accepted as another name for [game]. The header occurs once in kBase, so
    // nothing else in the text changes.
    gc = p.load(replace_all(kBase, "[game]", "[program]"));
    EXPECT_EQ(gc.name, "Test");
    EXPECT_EQ(gc.text_size, 0x1000u);
}

TEST(GameConfig, RecompilerTable) {
    Project p;
    GameConfig gc = p.load(kGame + R"([recompiler]
seeds = "/abs/seeds"
bios_thunks = "bios/thunks.toml"
out_dir = "out"
strict = false
discovery = "reachable"
out_stem = "custom"
mod_instruction_sites = ["80200000", "00010000", "00010000"]
load_charge_batch = true
load_charge_batch_funcs = []
hot_funcs = ["1"]
[[recompiler.patch]]
id = "a"
address = "80010000"
expected = "0"
replacement = "24020001"
note = "n"
[[recompiler.patch]]
id = "b"
address = "80010004"
expected = "1"
replacement = "2"
)");
    EXPECT_EQ(gc.seeds, fs::path("/abs/seeds"));
    EXPECT_EQ(gc.bios_thunks, p.root / "bios/thunks.toml");
    EXPECT_EQ(gc.out_dir, p.root / "out");
    EXPECT_FALSE(gc.strict);
    EXPECT_EQ(gc.discovery, "reachable");
    EXPECT_EQ(gc.out_stem, "custom");
    // The list is kept as written, unsorted and with its repeat. 0x80200000 lies at physical 2 MiB
    // and is accepted, since the limit is 8 MiB.
    EXPECT_EQ(gc.mod_instruction_sites, (std::vector<uint32_t>{0x80200000u, 0x10000u, 0x10000u}));
    // The value 1 is unaligned, so hot_funcs is parsed as hex but not held to the alignment rule
    // of mod_instruction_sites.
    EXPECT_EQ(gc.load_charge_batch_funcs, std::vector<uint32_t>{1}) << "an empty list copies hot_funcs";
    ASSERT_EQ(gc.patches.size(), 2u);
    EXPECT_EQ(gc.patches[0].replacement, 0x24020001u);
    EXPECT_EQ(gc.patches[0].note, "n");
    EXPECT_EQ(gc.patches[1].address, 0x80010004u);

    // Single quotes make a TOML literal string, so the backslash reaches the reader as a
    // character. Where the platform's paths split only on a slash, a filesystem stem would be
    // boot\SLUS_000, so the name has to be cut from the text.
    gc = p.load(replace_all(kBase, "exe = \"SLUS_000.01\"", "exe = 'boot\\SLUS_000.EXE'"));
    EXPECT_EQ(gc.out_stem, "SLUS_000") << "the stem of the text as written, either separator";
}

TEST(GameConfig, NetplayAndLoadAccelTables) {
    Project p;
    GameConfig gc = p.load(kBase + R"([netplay]
content_negotiation = true
required_leadout_lba = 0
required_disc_fp = "ABC"
required_disc_fps = ["AA", ""]
local_viewport = "Vertical_Split"
local_viewport_aspect = ""
local_viewport_renderer = "Projection"
local_viewport_width_sites = ["80010000", "80010004"]
local_viewport_state_addr = "800F0000"
local_viewport_state_values = ["1", "2"]
[data_shards]
funcs = ["80030000"]
[load_accel.vsync_query]
func = "1"
counter_addr = "2"
gpustat_ptr_addr = "3"
timer1_ptr_addr = "4"
timer1_cache_addr = "5"
event_horizon_sites = ["80010000", "0", "80010000"]
)");
    EXPECT_TRUE(gc.content_negotiation);
    // Zero is a real value for this key, so presence needs its own flag; the last check of this
    // test shows the flag off when the key is absent.
    EXPECT_TRUE(gc.has_required_leadout_lba);
    EXPECT_EQ(gc.required_leadout_lba, 0);
    // These digests are lowercased but not measured: three digits, two digits and an empty entry
    // all load here, unlike the [game] lists, which demand 64.
    EXPECT_EQ(gc.required_disc_fp, "abc");
    EXPECT_EQ(gc.netplay_required_disc_fps, (std::vector<std::string>{"aa", ""}));
    // Matched without regard to case and stored in lower case. The empty aspect in the same table
    // loads as well, whereas an empty renderer is a fault.
    EXPECT_EQ(gc.local_viewport, "vertical_split");
    EXPECT_EQ(gc.local_viewport_renderer, "projection");
    EXPECT_EQ(gc.local_viewport_width_sites.size(), 2u);
    EXPECT_EQ(gc.local_viewport_state_values, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(gc.data_shard_funcs, std::vector<uint32_t>{0x80030000u});
    EXPECT_EQ(gc.vsync_query_timer1_cache_addr, 5u);
    // Zero and repeated addresses are kept, as these sites are not checked for range or
    // uniqueness.
    EXPECT_EQ(gc.event_horizon_sites, (std::vector<uint32_t>{0x80010000u, 0, 0x80010000u}));
    EXPECT_FALSE(gc.event_horizon_any);

    // With none of the five query addresses set, the event horizon keys are dropped without a
    // fault, even event_horizon_any = true. A partly filled set of addresses is an error instead.
    // A [data_shards] table without funcs gives an empty list.
    gc = p.load(kBase + "[load_accel.vsync_query]\nevent_horizon_sites = [\"1\"]\nevent_horizon_any = true\n"
                        "[data_shards]\nother = 1\n");
    EXPECT_TRUE(gc.event_horizon_sites.empty());
    EXPECT_FALSE(gc.event_horizon_any);
    EXPECT_TRUE(gc.data_shard_funcs.empty());
    EXPECT_FALSE(p.load(kBase).has_required_leadout_lba);
}

}  // namespace

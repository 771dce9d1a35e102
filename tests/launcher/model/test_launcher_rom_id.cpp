// Cartridge game files are identified by their digests: what the build declares decides the
// state, the known dumps name what a file is, and the messages and the copied report say what
// the build needs instead.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "launcher/model/launcher_model.h"
#include "tests/support/test_paths.h"

namespace {

// Digests of "abc".
constexpr const char* kSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr const char* kSha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
constexpr const char* kCrc = "352441C2";
// The same checksum as kCrc in numeric form: the game record declares its CRC as a number, while a
// known dump and the model's report text carry it as hex digits.
constexpr uint32_t kCrcValue = 0x352441C2u;
// One digest whose remaining 29 bytes are zero-filled. It cannot equal the digest of "abc", so
// declaring it always makes that file a mismatch.
const uint8_t kOtherSha256[1][32] = {{1, 2, 3}};

// The baseline record declares no digest, no known dump and no callback, because everything is
// zeroed first. Each test then sets only the fields its case is about.
VantorLauncherCGameInfo cart_game() {
    VantorLauncherCGameInfo g;
    std::memset(&g, 0, sizeof g);
    g.title = "Tidewater";
    g.system_name = "SUPER NINTENDO";
    g.media_noun = "ROM";
    return g;
}

// Initialises a model with the caller's record, then selects the file, which is when state,
// message and digests get filled in. The record goes in by reference and its address is handed on,
// so callers keep it alive for as long as they use the model.
std::unique_ptr<LauncherModel> pick(const VantorLauncherCGameInfo& g, const std::string& path) {
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &g, nullptr);
    launcher_model_set_rom(m.get(), path.c_str());
    return m;
}

// Stands in for a host's description callback. Its sentence takes the place of the general guess
// about revisions and hacks in the mismatch message. The size test keeps it from reading the first
// byte of an empty file.
int describe(void*, const uint8_t* data, size_t size, char* out, size_t out_size) {
    std::snprintf(out, out_size, "It looks like a %zu-byte file starting with '%c'.", size, size ? data[0] : '?');
    return 1;
}

TEST(LauncherRomId, TheDeclaredDigestsAndKnownDumpsDecideTheState) {
    psx_test::TempDir dir;
    psx_test::write_file(dir / "abc.sfc", "abc");
    psx_test::write_file(dir / "game.zip", std::string("PK\x03\x04rest", 8));
    psx_test::write_file(dir / "empty.sfc", "");
    // Upper-case digits against the lower-case kSha1: the case using this list expects a match, so
    // digests must compare without regard to letter case.
    const char* upper_sha1[] = {"A9993E364706816ABA3E25717850C26C9CD0D89D"};
    const char* other_sha1[] = {"0000000000000000000000000000000000000000"};
    // The first entry matches "abc" by SHA-1 but is marked 0, not accepted. The second does not
    // match; it is the accepted one, so its name and CRC become what the message says the game
    // needs.
    const VantorLauncherCKnownDump beta_and_retail[] = {
        {"the Beta", "", kSha1, "", 0, "Use the retail cartridge."},
        {"Retail v1.1", nullptr, nullptr, "DEADBEEF", 1, nullptr},
    };
    // Both entries match "abc", the first by SHA-256 and the second by a lower-case CRC, but only
    // the second is accepted. A search that stopped at the first match would refuse the file.
    const VantorLauncherCKnownDump retail_abc[] = {
        {"Retail v1.0", kSha256, nullptr, nullptr, 0, nullptr},
        {"Retail v1.0 (good)", nullptr, nullptr, "352441c2", 1, nullptr},
    };
    // The text form of kOtherSha256: bytes 1, 2, 3 print as 010203, and the 29 zero bytes add 58
    // more digits to make 64.
    const std::string need_sha256 =
        "the ROM it was built from (SHA-256 0102030000000000000000000000000000000000000000000000000000000000)";
    struct Case {
        const char* name;
        const char* file;
        void (*setup)(VantorLauncherCGameInfo&);
        // As the cases below use them: 1 verified, 2 nothing declared to check against, 3 a known
        // dump the build refuses, 4 no match, 5 an archive, 6 empty or unreadable.
        int state;
        std::string message;
        const char* identified;
    };
    // The setups are plain function pointers, so their lambdas cannot capture. They can still name
    // static variables, which is how the local tables reach them.
    static const char* const* s_upper = upper_sha1;
    static const char* const* s_other = other_sha1;
    static const VantorLauncherCKnownDump* s_beta = beta_and_retail;
    static const VantorLauncherCKnownDump* s_retail = retail_abc;
    const Case cases[] = {
        {"no fingerprint", "abc.sfc", [](VantorLauncherCGameInfo&) {}, 2, "", ""},
        {"crc matches", "abc.sfc", [](VantorLauncherCGameInfo& g) { g.rom_crc32 = kCrcValue, g.rom_has_crc32 = 1; }, 1,
         "", ""},
        {"sha1 in another case", "abc.sfc",
         [](VantorLauncherCGameInfo& g) { g.rom_sha1_list = s_upper, g.rom_sha1_count = 1; }, 1, "", ""},
        // Every declared kind must match: a right CRC with a wrong SHA-256 is no verified file.
        {"one kind wrong", "abc.sfc",
         [](VantorLauncherCGameInfo& g) {
             g.rom_crc32 = kCrcValue, g.rom_has_crc32 = 1, g.rom_sha256_list = kOtherSha256, g.rom_sha256_count = 1;
             g.rom_note = "Headered copies work too.";
         },
         4,
         "This file matches no known dump: it may be another revision or region, a hack, a translation or a bad "
         "dump. Tidewater needs " +
             need_sha256 + ". Headered copies work too.",
         ""},
        {"described", "abc.sfc",
         [](VantorLauncherCGameInfo& g) {
             g.rom_sha1_list = s_other, g.rom_sha1_count = 1, g.rom_describe = describe;
         },
         4,
         "This file matches no known dump. It looks like a 3-byte file starting with 'a'. Tidewater needs the ROM "
         "it was built from (SHA-1 0000000000000000000000000000000000000000).",
         ""},
        {"a dump the build refuses", "abc.sfc",
         [](VantorLauncherCGameInfo& g) { g.known_dumps = s_beta, g.known_dump_count = 2; }, 3,
         "This is the Beta. Tidewater needs Retail v1.1 (CRC32 DEADBEEF). Use the retail cartridge.", "the Beta"},
        // A later valid match wins over an earlier invalid one.
        {"a valid dump after an invalid one", "abc.sfc",
         [](VantorLauncherCGameInfo& g) { g.known_dumps = s_retail, g.known_dump_count = 2; }, 1, "",
         "Retail v1.0 (good)"},
        {"archive", "game.zip", [](VantorLauncherCGameInfo& g) { g.rom_crc32 = 1, g.rom_has_crc32 = 1; }, 5,
         "This is a ZIP archive, not a ROM. Extract it first, then select the ROM file that was inside.", ""},
        {"empty", "empty.sfc", [](VantorLauncherCGameInfo&) {}, 6, "This file is empty.", ""},
        {"missing", "gone.sfc", [](VantorLauncherCGameInfo&) {}, 6,
         "This file could not be opened. It may have been moved or deleted.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VantorLauncherCGameInfo g = cart_game();
        c.setup(g);
        auto m = pick(g, (dir / c.file).string());
        EXPECT_EQ(m->rom_state, c.state);
        EXPECT_EQ(std::string(m->rom_message), c.message);
        EXPECT_STREQ(m->rom_identified_as, c.identified);
        // Digests are reported whatever the verdict, so a refused or unmatched "abc" shows them as
        // well. The file name check leaves out the archive, whose contents differ.
        if (c.state <= 5 && std::strcmp(c.file, "abc.sfc") == 0) {
            EXPECT_STREQ(m->rom_sha256, kSha256);
            EXPECT_STREQ(m->rom_sha1, kSha1);
            EXPECT_STREQ(m->rom_crc32_text, kCrc);
        }
    }
}

// Copier headers and iNES headers are left out of the digests, so a headered copy of a known
// cartridge is still that cartridge; a file of another size keeps its first bytes.
TEST(LauncherRomId, HeadersAreLeftOutOfTheDigests) {
    psx_test::TempDir dir;
    const std::string body(1024, 'x');
    psx_test::write_file(dir / "plain.sfc", body);
    // 512 + 1024 = 1536 bytes, the size of a dump with a copier header in front.
    psx_test::write_file(dir / "copier.sfc", std::string(512, '\0') + body);
    // An iNES header is 16 bytes: the four-byte signature and 12 more.
    psx_test::write_file(dir / "ines.nes", std::string("NES\x1A", 4) + std::string(12, '\0') + body);
    // 100 extra bytes fit neither header, so they stay in the digest and it must differ from the
    // plain one.
    psx_test::write_file(dir / "odd.sfc", std::string(100, '\0') + body);
    const VantorLauncherCGameInfo g = cart_game();
    // Copied into a string because the model returned by pick is destroyed at the end of this
    // statement.
    const std::string plain = pick(g, (dir / "plain.sfc").string())->rom_sha256;
    EXPECT_EQ(std::string(pick(g, (dir / "copier.sfc").string())->rom_sha256), plain);
    EXPECT_EQ(std::string(pick(g, (dir / "ines.nes").string())->rom_sha256), plain);
    EXPECT_NE(std::string(pick(g, (dir / "odd.sfc").string())->rom_sha256), plain);
}

TEST(LauncherRomId, TheReportNamesTheFileWhatItIsAndWhatIsNeeded) {
    psx_test::TempDir dir;
    psx_test::write_file(dir / "abc.sfc", "abc");
    // The accepted entry has no name, so the report falls back to "the supported ROM". Its "ffff"
    // matches nothing and is printed as declared.
    const VantorLauncherCKnownDump refused[] = {{"the Beta", nullptr, kSha1, nullptr, 0, nullptr},
                                                {nullptr, nullptr, "ffff", nullptr, 1, nullptr}};
    VantorLauncherCGameInfo g = cart_game();
    g.known_dumps = refused;
    g.known_dump_count = 2;
    const std::string path = (dir / "abc.sfc").string();
    auto m = pick(g, path);
    char report[2048];
    const int n = launcher_model_rom_report(m.get(), report, sizeof report);
    const std::string want = std::string("Tidewater: Wrong ROM\nFile: ") + path + "\nSHA-256: " + kSha256 +
                             "\nSHA-1: " + kSha1 + "\nCRC32: " + kCrc +
                             "\nIdentified as: the Beta\nRequired: the supported ROM (SHA-1 ffff)\n"
                             "This is the Beta. Tidewater needs the supported ROM (SHA-1 ffff).\n";
    EXPECT_EQ(std::string(report), want);
    // The return value counts the characters written, without the terminator.
    EXPECT_EQ(n, static_cast<int>(want.size()));
    // A small buffer holds what fits, terminated.
    char small[12];
    // Twelve bytes leave room for eleven characters and the terminator, which is exactly
    // "Tidewater: ".
    launcher_model_rom_report(m.get(), small, sizeof small);
    EXPECT_STREQ(small, "Tidewater: ");
    // Nothing chosen: the title, the headline and the file line only.
    launcher_model_set_rom(m.get(), nullptr);
    // The same model held a refused file a moment ago, so clearing the choice must also drop its
    // digests, identification and message.
    launcher_model_rom_report(m.get(), report, sizeof report);
    EXPECT_STREQ(report, "Tidewater: No ROM loaded\nFile: (none)\nRequired: the supported ROM (SHA-1 ffff)\n");
}

TEST(LauncherRomId, AFingerprintIsADeclaredDigestOrAValidDump) {
    const VantorLauncherCKnownDump invalid[] = {{"beta", nullptr, kSha1, nullptr, 0, nullptr}};
    const VantorLauncherCKnownDump valid[] = {{"retail", nullptr, kSha1, nullptr, 1, nullptr}};
    const char* sha1[] = {kSha1};
    struct Case {
        int crc;
        uint64_t sha256_count, sha1_count;
        const VantorLauncherCKnownDump* dumps;
        bool want;
    } cases[] = {{0, 0, 0, nullptr, false}, {1, 0, 0, nullptr, true},  {0, 1, 0, nullptr, true},
                 {0, 0, 1, nullptr, true},  {0, 0, 0, invalid, false}, {0, 0, 0, valid, true}};
    for (const Case& c : cases) {
        VantorLauncherCGameInfo g = cart_game();
        g.rom_has_crc32 = c.crc;
        // The lists are set in every case, so the count alone decides whether a digest is
        // declared.
        g.rom_sha256_list = kOtherSha256, g.rom_sha256_count = c.sha256_count;
        g.rom_sha1_list = sha1, g.rom_sha1_count = c.sha1_count;
        g.known_dumps = c.dumps, g.known_dump_count = c.dumps ? 1 : 0;
        // No file is selected here: the answer depends on the record alone.
        auto m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), nullptr, &g, nullptr);
        EXPECT_EQ(launcher_model_rom_has_fingerprint(m.get()), c.want) << c.crc << c.sha256_count << c.sha1_count;
    }
}

// The path is written only for a verified file or when nothing was declared to check it against,
// and then both in the working folder and beside the executable.
TEST(LauncherRomId, CommitRemembersACartridgeFileOnlyWhenItIsWorthRemembering) {
    namespace fs = std::filesystem;
    psx_test::TempDir dir;
    psx_test::write_file(dir / "abc.sfc", "abc");
    // A name of its own: the executable's folder is shared with every other test of this binary.
    const std::string sidecar = "tidewater-" + std::to_string(getpid()) + ".cfg";
    const fs::path exe_side = fs::read_symlink("/proc/self/exe").parent_path() / sidecar;
    // Changes the working folder for this test and restores it on every exit. The old path is
    // saved before the constructor body runs, and being declared after dir, this object is
    // destroyed first, so the process has left the temporary folder before dir is destroyed.
    struct Cwd {
        fs::path was = fs::current_path();
        explicit Cwd(const fs::path& to) { fs::current_path(to); }
        ~Cwd() { fs::current_path(was); }
    } in_dir(dir.path());
    static const char* const kWrongSha1[] = {"0000000000000000000000000000000000000000"};
    struct Case {
        const char* name;
        const char* file;
        void (*setup)(VantorLauncherCGameInfo&);
        bool written;
    } cases[] = {
        {"no fingerprint declared", "abc.sfc", [](VantorLauncherCGameInfo&) {}, true},
        {"verified", "abc.sfc", [](VantorLauncherCGameInfo& g) { g.rom_crc32 = kCrcValue, g.rom_has_crc32 = 1; }, true},
        {"wrong file", "abc.sfc",
         [](VantorLauncherCGameInfo& g) { g.rom_sha1_list = kWrongSha1, g.rom_sha1_count = 1; }, false},
        {"setup back end", "abc.sfc", [](VantorLauncherCGameInfo& g) { g.setup_host_attached = 1; }, false},
        {"disc console", "abc.sfc",
         [](VantorLauncherCGameInfo& g) { g.system_name = "PLAYSTATION", g.media_noun = "Disc"; }, false},
        {"missing file", "gone.sfc", [](VantorLauncherCGameInfo&) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VantorLauncherCGameInfo g = cart_game();
        g.rom_cache_name = sidecar.c_str();
        c.setup(g);
        // A relative choice is remembered as a full path: the next start may run from elsewhere.
        auto m = pick(g, c.file);
        VantorLauncherCSettings back{};
        launcher_model_commit(m.get(), &back);
        for (const fs::path& where : {dir / sidecar, exe_side}) {
            std::ifstream in(where);
            std::string line;
            std::getline(in, line);
            // A failed getline on an absent file leaves is_open false, so this tests only whether
            // the file exists and opens.
            EXPECT_EQ(in.is_open(), c.written) << where;
            if (c.written) {
                EXPECT_EQ(line, (dir / "abc.sfc").string()) << where;
            }
        }
        // Both copies go after each case, or one left by a case that writes would fail the next
        // case that expects none. The error code keeps a failed removal from throwing.
        std::error_code ec;
        fs::remove(dir / sidecar, ec);
        fs::remove(exe_side, ec);
    }
}

}  // namespace

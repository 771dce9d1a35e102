// Mods that change the game's disc, on the real product. The guest program cd_file_sum reads
// DATA.BIN of our test disc through the CD-ROM drive's ports and prints its size and checksum. Our
// package "sample-disc" replaces the file with its own bytes and keeps it in a resident pack (the
// first run builds and caches it, the next reuses the cache, as the debug server's resident status
// shows); a declarative package patches bytes of the file in place, each write guarded by the stock
// bytes. The player's image stays byte for byte as it was.
#include "tests/support/debug_client.h"
#include "tests/support/mod_fixtures.h"
#include "tests/support/product_harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace psx_test;

namespace {

// The sample-disc package whose "replacement" resource has the given verified format and identity
// (a file resource defaults to the package's new.bin; donor media is the player's to name).
std::string manifest(size_t size, const std::string& sha256, const std::string& format = "file") {
    return R"(format_version = 10
id = "sample-disc"
version = "1.0.0"
name = "Sample disc"

[[target]]
game_id = "CDSUM"

[[feature]]
id = "swap"
name = "New data file"

[[option]]
feature = "swap"
id = "file"
label = "File"
type = "choice"
default = "DATA.BIN"
choice = [{ value = "DATA.BIN", label = "DATA.BIN" }]

[[option]]
feature = "swap"
id = "resident"
label = "Keep it resident"
type = "boolean"
default = "true"

[[resource]]
feature = "swap"
id = "replacement"
label = "Replacement"
format = ")" + format + R"("
size = )" + std::to_string(size) + R"(
sha256 = ")" + sha256 + "\"\n" + (format == "file" ? "default = \"new.bin\"\n" : "") + R"(
[[plugin]]
feature = "swap"
id = "sample-disc"
)";
}

// FNV-1a over the bytes, as the guest program sums them, in its upper-case hex form.
std::string fnv(const std::string& bytes) {
    uint32_t h = 2166136261u;
    for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
    char out[9];
    std::snprintf(out, sizeof out, "%08X", h);
    return out;
}

std::string sha256_of(const fs::path& file) {
    int rc = -1;
    const std::string out = run_capture("sha256sum '" + file.string() + "'", &rc);
    return rc == 0 ? out.substr(0, 64) : std::string();
}

fs::path guest_program() { return binary_dir() / "guest" / "cd_file_sum" / "cd_file_sum.exe"; }

// DATA.BIN of the test disc: 3000 bytes, so the file spans two sectors.
std::string stock_data() {
    std::string data(3000, '\0');
    for (size_t i = 0; i < data.size(); i++) data[i] = char(i * 7);
    return data;
}

// Our test disc as dir/sum.iso (the guest boots from it) with game.toml beside it; its SHA-256.
std::string make_sum_disc(ProductRun& run) {
    const fs::path dir = run.dir();
    fs::create_directories(dir / "iso");
    fs::copy_file(guest_program(), dir / "iso" / "CDSUM.EXE");
    write_file(dir / "iso" / "SYSTEM.CNF", "BOOT = cdrom:\\CDSUM.EXE;1\r\n");
    write_file(dir / "iso" / "DATA.BIN", stock_data());
    write_file(dir / "game.toml", guest_game_toml("CD file sum", "CDSUM", "CDSUM.EXE"));
    return run.make_iso("iso", "sum.iso") ? sha256_of(dir / "sum.iso") : std::string();
}

std::vector<std::string> run_args(const fs::path& dir) {
    return {"--headless", "--no-launcher", "--disc", (dir / "sum.iso").string()};
}

TEST(ProductDiscMods, AModReplacesADiscFileTheGameReadsAndTheImageStaysAsItWas) {
    const fs::path plugin = binary_dir() / "mods" / "sample_plugin" / "sample-disc.so";
    if (!fs::exists(guest_program())) GTEST_SKIP() << "cd_file_sum not built (needs the mipsel cross compiler)";
    ProductRun run;
    const fs::path dir = run.dir();
    const std::string image_sha = make_sum_disc(run);
    ASSERT_FALSE(image_sha.empty()) << "genisoimage is needed";
    std::string new_data(5000, '\0');
    for (size_t i = 0; i < new_data.size(); i++) new_data[i] = char(i * 11 + 3);

    const fs::path package = dir / "mods/installed/sample-disc/1.0.0";
    fs::create_directories(package / "plugins");
    fs::copy_file(plugin, package / "plugins" / "sample-disc.so");
    write_file(package / "new.bin", new_data);
    write_file(package / "manifest.toml", manifest(new_data.size(), sha256_of(package / "new.bin")));
    write_file(dir / "mods/state.toml", feature_state_toml("sample-disc", "swap"));

    const std::vector<std::string> args = run_args(dir);
    const std::vector<std::string> env = {"PSX_RESIDENT_CACHE=" + (dir / "cache").string()};
    const std::string seen = "tty: cd_file_sum: DATA.BIN 5000 bytes fnv " + fnv(new_data);
    for (const char* state : {"prepared", "verified"}) {
        const int port = run.start_debug(args, env);
        ASSERT_NE(port, 0) << run.log();
        ASSERT_TRUE(run.wait_log(seen, kStartLimit)) << "the guest did not read the mod's file\n" << run.log();
        EXPECT_NE(run.log().find("sample-disc: DATA.BIN replaced by 5000 bytes at LBA "), std::string::npos);
        EXPECT_NE(run.log().find("sample-disc: resident DATA.BIN, 5000 bytes at LBA "), std::string::npos);
        const std::string status = debug_ask(port, "{\"cmd\":\"resident_status\",\"id\":1}\n");
        EXPECT_NE(status.find("\"title\":\"Sample disc\",\"format\":\"sample-files\",\"state\":\"" +
                              std::string(state) + "\",\"error\":\"\""),
                  std::string::npos)
            << status;
        EXPECT_NE(status.find("\"files\":1,\"modified\":1"), std::string::npos) << status;
        EXPECT_EQ(debug_ask(port, "{\"cmd\":\"quit\",\"id\":2}\n"), "{\"id\":2,\"ok\":true}\n");
        EXPECT_EQ(run.wait_exit(kReactLimit), 0) << run.log();
    }
    EXPECT_EQ(sha256_of(dir / "sum.iso"), image_sha) << "the player's disc image changed";
    EXPECT_EQ(run.files_ending(".pack").size(), 1u);
    if (HasFailure()) std::fprintf(stderr, "--- product log ---\n%s\n", run.log().c_str());
}

// "aa bb ..." of `n` bytes of `bytes` from `at`, as a manifest writes guard and replacement bytes.
std::string hex_of(const std::string& bytes, size_t at, size_t n) {
    std::string out;
    char b[4];
    for (size_t i = 0; i < n; i++) {
        std::snprintf(b, sizeof b, "%s%02x", i ? " " : "", static_cast<unsigned char>(bytes[at + i]));
        out += b;
    }
    return out;
}

TEST(ProductDiscMods, GuardedDiscPatchesReachTheGameAndAFailedGuardRefusesOnlyItsWrite) {
    if (!fs::exists(guest_program())) GTEST_SKIP() << "cd_file_sum not built (needs the mipsel cross compiler)";
    ProductRun run;
    const fs::path dir = run.dir();
    const std::string image_sha = make_sum_disc(run);
    ASSERT_FALSE(image_sha.empty()) << "genisoimage is needed";
    // DATA.BIN's first sector on the disc, found by its bytes (genisoimage starts files on
    // sectors).
    const std::string image = read_file(dir / "sum.iso"), data = stock_data();
    size_t lba = 0;
    while ((lba + 2) * 2048 <= image.size() && image.compare(lba * 2048, data.size(), data) != 0) lba++;
    ASSERT_LT((lba + 2) * 2048, image.size()) << "DATA.BIN not found in the image";
    // One write in each of the file's two sectors: the first guarded by the stock bytes, the second
    // by bytes the disc does not hold.
    const uint64_t first = lba * 2048 + 100, second = lba * 2048 + 2048 + 10;
    std::string wrong = hex_of(data, 2058, 2);
    wrong[0] = wrong[0] == 'f' ? '0' : 'f';
    const fs::path package = dir / "mods/installed/disc-patch/1.0.0";
    fs::create_directories(package);
    write_file(package / "manifest.toml", R"(format_version = 10
id = "disc-patch"
version = "1.0.0"
name = "Disc patch"

[[target]]
game_id = "CDSUM"
disc_sha256 = ")" + image_sha + R"("

[[feature]]
id = "patch"
name = "Patched data"

[[patch]]
feature = "patch"
target = "disc_user"
offset = )" + std::to_string(first) + R"(
expected = ")" + hex_of(data, 100, 4) + R"("
replace = "de ad be ef"

[[patch]]
feature = "patch"
target = "disc_user"
offset = )" + std::to_string(second) + R"(
expected = ")" + wrong + R"("
replace = "00 00"
)");
    write_file(dir / "mods/state.toml", feature_state_toml("disc-patch", "patch"));
    std::string seen = data;
    seen.replace(100, 4, "\xde\xad\xbe\xef");

    const int port = run.start_debug(run_args(dir));
    ASSERT_NE(port, 0) << run.log();
    ASSERT_TRUE(run.wait_log("tty: cd_file_sum: DATA.BIN 3000 bytes fnv " + fnv(seen), kStartLimit))
        << "the guest did not read the patched file\n"
        << run.log();
    EXPECT_EQ(debug_ask(port, "{\"cmd\":\"quit\",\"id\":1}\n"), "{\"id\":1,\"ok\":true}\n");
    EXPECT_EQ(run.wait_exit(kReactLimit), 0) << run.log();
    const std::string refusal = ": write at LBA " + std::to_string(lba + 1) +
                                "+10 refused (expected-byte guard failed; the other disc changes stay)";
    const std::string log = run.log();
    const size_t at = log.find(refusal);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(refusal, at + 1), std::string::npos) << "reported more than once\n" << log;
    EXPECT_EQ(sha256_of(dir / "sum.iso"), image_sha) << "the player's disc image changed";
}

// A donor disc the player supplies from their own copy (our genisoimage image, outside the mods
// folder, named in the player's selection) is loaded only when it is byte for byte the author's: a
// changed copy refuses the start with the reason; the right one gives the plug-in its user data,
// which it puts on the game's disc as DATA.BIN. Two product runs; the second reads the whole donor
// image (about 180 sectors at double speed) through the drive, so the test takes several seconds.
TEST(ProductDiscMods, ADonorDiscIsVerifiedBeforeTheModUsesIt) {
    const fs::path plugin = binary_dir() / "mods" / "sample_plugin" / "sample-disc.so";
    if (!fs::exists(guest_program())) GTEST_SKIP() << "cd_file_sum not built (needs the mipsel cross compiler)";
    ProductRun run;
    const fs::path dir = run.dir();
    ASSERT_FALSE(make_sum_disc(run).empty()) << "genisoimage is needed";
    fs::create_directories(dir / "donor");
    std::string art(6000, '\0');
    for (size_t i = 0; i < art.size(); i++) art[i] = char(i * 5 + 1);
    write_file(dir / "donor" / "ART.BIN", art);
    fs::create_directories(dir / "my discs");
    ASSERT_TRUE(run.make_iso("donor", "my discs/donor.iso"));
    const fs::path donor = dir / "my discs" / "donor.iso";
    const std::string donor_bytes = read_file(donor);
    const fs::path package = dir / "mods/installed/sample-disc/1.0.0";
    fs::create_directories(package / "plugins");
    fs::copy_file(plugin, package / "plugins" / "sample-disc.so");
    write_file(package / "manifest.toml", manifest(donor_bytes.size(), sha256_of(donor), "psx-disc"));
    write_file(dir / "mods/state.toml", feature_state_toml("sample-disc", "swap") +
                                            "[feature.resources]\nreplacement = \"" + donor.string() + "\"\n");
    const std::vector<std::string> env = {"PSX_RESIDENT_CACHE=" + (dir / "cache").string()};

    // One byte of the donor's file changed: the start is refused and says why.
    std::string changed = donor_bytes;
    const size_t at = changed.find(art);
    ASSERT_NE(at, std::string::npos);
    changed[at + 10] ^= 1;
    write_file(donor, changed);
    ASSERT_TRUE(run.start(run_args(dir), env));
    EXPECT_NE(run.wait_exit(kStartLimit), 0) << run.log();
    EXPECT_NE(run.log().find("ambertide: cannot launch with selected mods: "), std::string::npos) << run.log();
    EXPECT_NE(run.log().find("donor SHA-256 does not match"), std::string::npos) << run.log();
    EXPECT_EQ(run.log().find("tty: cd_file_sum:"), std::string::npos) << run.log();

    write_file(donor, donor_bytes);
    const int port = run.start_debug(run_args(dir), env);
    ASSERT_NE(port, 0) << run.log();
    ASSERT_TRUE(run.wait_log(
        "tty: cd_file_sum: DATA.BIN " + std::to_string(donor_bytes.size()) + " bytes fnv " + fnv(donor_bytes), kStartLimit))
        << "the guest did not read the donor's bytes\n"
        << run.log();
    EXPECT_EQ(debug_ask(port, "{\"cmd\":\"quit\",\"id\":1}\n"), "{\"id\":1,\"ok\":true}\n");
    EXPECT_EQ(run.wait_exit(kReactLimit), 0) << run.log();
    EXPECT_EQ(read_file(donor), donor_bytes) << "the player's donor disc changed";
}

}  // namespace

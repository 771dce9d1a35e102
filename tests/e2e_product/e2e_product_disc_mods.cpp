// A mod that changes a file on the game's disc, on the real product: our package "sample-disc"
// replaces DATA.BIN of our test disc with its own bytes, and the guest program cd_file_sum, which
// reads the file through the CD-ROM drive's ports, prints the new size and checksum. The player's
// image stays byte for byte as it was. The plug-in also keeps the file in a resident pack: the
// first run builds and caches it, the next reuses the cache, as the debug server's resident
// status shows.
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

constexpr Millis kRun{60000};

std::string manifest(size_t size, const std::string& sha256) {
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
format = "file"
size = )" + std::to_string(size) +
           R"(
sha256 = ")" +
           sha256 + R"("
default = "new.bin"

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

TEST(ProductDiscMods, AModReplacesADiscFileTheGameReadsAndTheImageStaysAsItWas) {
    const fs::path guest = binary_dir() / "guest" / "cd_file_sum" / "cd_file_sum.exe";
    const fs::path plugin = binary_dir() / "mods" / "sample_plugin" / "sample-disc.so";
    if (!fs::exists(guest)) GTEST_SKIP() << "cd_file_sum not built (needs the mipsel cross compiler)";
    ProductRun run;
    const fs::path dir = run.dir();
    fs::create_directories(dir / "iso");
    fs::copy_file(guest, dir / "iso" / "CDSUM.EXE");
    write_file(dir / "iso" / "SYSTEM.CNF", "BOOT = cdrom:\\CDSUM.EXE;1\r\n");
    std::string stock_data(3000, '\0'), new_data(5000, '\0');
    for (size_t i = 0; i < stock_data.size(); i++) stock_data[i] = char(i * 7);
    for (size_t i = 0; i < new_data.size(); i++) new_data[i] = char(i * 11 + 3);
    write_file(dir / "iso" / "DATA.BIN", stock_data);
    ASSERT_TRUE(run.make_iso("iso", "sum.iso")) << "genisoimage is needed";
    const std::string image_sha = sha256_of(dir / "sum.iso");
    ASSERT_FALSE(image_sha.empty());

    const fs::path package = dir / "mods/installed/sample-disc/1.0.0";
    fs::create_directories(package / "plugins");
    fs::copy_file(plugin, package / "plugins" / "sample-disc.so");
    write_file(package / "new.bin", new_data);
    write_file(package / "manifest.toml", manifest(new_data.size(), sha256_of(package / "new.bin")));
    write_file(dir / "game.toml", guest_game_toml("CD file sum", "CDSUM", "CDSUM.EXE"));
    write_file(dir / "mods/state.toml", feature_state_toml("sample-disc", "swap"));

    const std::vector<std::string> args = {"--headless", "--no-launcher", "--disc", (dir / "sum.iso").string()};
    const std::vector<std::string> env = {"PSX_RESIDENT_CACHE=" + (dir / "cache").string()};
    const std::string seen = "tty: cd_file_sum: DATA.BIN 5000 bytes fnv " + fnv(new_data);
    for (const char* state : {"prepared", "verified"}) {
        const int port = run.start_debug(args, env);
        ASSERT_NE(port, 0) << run.log();
        ASSERT_TRUE(run.wait_log(seen, kRun)) << "the guest did not read the mod's file\n" << run.log();
        EXPECT_NE(run.log().find("sample-disc: DATA.BIN replaced by 5000 bytes at LBA "), std::string::npos);
        EXPECT_NE(run.log().find("sample-disc: resident DATA.BIN, 5000 bytes at LBA "), std::string::npos);
        const std::string status = debug_ask(port, "{\"cmd\":\"resident_status\",\"id\":1}\n");
        EXPECT_NE(status.find("\"title\":\"Sample disc\",\"format\":\"sample-files\",\"state\":\"" +
                              std::string(state) + "\",\"error\":\"\""),
                  std::string::npos)
            << status;
        EXPECT_NE(status.find("\"files\":1,\"modified\":1"), std::string::npos) << status;
        EXPECT_EQ(debug_ask(port, "{\"cmd\":\"quit\",\"id\":2}\n"), "{\"id\":2,\"ok\":true}\n");
        EXPECT_EQ(run.wait_exit(kRun), 0) << run.log();
    }
    EXPECT_EQ(sha256_of(dir / "sum.iso"), image_sha) << "the player's disc image changed";
    EXPECT_EQ(run.files_ending(".pack").size(), 1u);
    if (HasFailure()) std::fprintf(stderr, "--- product log ---\n%s\n", run.log().c_str());
}

}  // namespace

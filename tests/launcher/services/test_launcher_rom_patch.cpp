// The launcher model's ROM patch over game files and IPS patches of our own: choosing, switching
// and clearing it, and the patched image that Play prepares in the cache, or the reason it cannot.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <sys/stat.h>

#include "core/crc32.h"
#include "launcher/model/launcher_digest.h"
#include "launcher/services/launcher_rom_patch.h"
#include "tests/support/test_paths.h"

namespace {

// Runs a model through choosing a patch and preparing it, using a 16-byte ROM, a one-record patch
// and a cache folder in a temporary directory. The fixture marks the ROM as verified by hand, then
// each test sets the patch, calls prepare and looks at the returned flag, the status text, the
// prepared path and the cache folder. The model keeps reading the game profile after init, so
// tests change its fields directly to alter later calls. This helper gives the lower-case SHA-1
// text used to work out expected cache names and stored hashes.
std::string sha1(const std::string& s) {
    uint8_t d[20];
    char hex[41];
    vantorui_sha1_compute(s.data(), s.size(), d);
    vantorui_sha1_hex(d, hex);
    return hex;
}

// The profile holds raw pointers into strings such as cache, so those must outlive the calls that
// use them. The patch text needs its explicit length of 15 (5 header, 3 offset, 2 size, 2 data, 3
// end marker), because its zero bytes would otherwise end the string early.
struct RomPatch : ::testing::Test {
    psx_test::TempDir dir;
    std::string rom = (dir / "game.sfc").string();
    std::string patch = (dir / "fix.ips").string();
    std::string cache = (dir / "cache").string();
    const std::string rom_bytes = "ABCDEFGHIJKLMNOP";
    // Writes "xy" at offset 2.
    const std::string ips = std::string("PATCH\x00\x00\x02\x00\x02xyEOF", 15);
    VantorLauncherCGameInfo game{};
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
    // One test also calls this directly between its cases, so it has to work on a directory that
    // is already populated: it rewrites both files, points the cache back at the real folder and
    // initialises the model again.
    void SetUp() override {
        std::filesystem::create_directories(cache);
        psx_test::write_file(rom, rom_bytes);
        psx_test::write_file(patch, ips);
        game.system_name = "SUPER NINTENDO";
        game.max_players = 2;
        game.offers_rom_patch = 1;
        game.rom_patch_cache_dir = cache.c_str();
        launcher_model_init(model.get(), nullptr, &game, nullptr);
        model->rom_selected = 1;
        model->rom_state = 1;  // verified
        std::snprintf(model->rom_path, sizeof model->rom_path, "%s", rom.c_str());
    }
};

// The steps build on one another: switching on without a patch is refused with a message, choosing
// a patch switches it on and clears that message, and switching off drops the prepared path while
// the choice itself stays until it is cleared.
TEST_F(RomPatch, ChooseSwitchAndClear) {
    LauncherModel& m = *model;
    launcher_model_toggle_rom_patch(&m);
    EXPECT_EQ(m.settings.rom_patch_enabled, 0);
    EXPECT_STREQ(m.rom_patch_status, "Select a patch file first.");
    launcher_model_set_rom_patch(&m, patch.c_str());
    EXPECT_EQ(m.settings.rom_patch_enabled, 1);
    EXPECT_STREQ(m.rom_patch_status, "");
    ASSERT_TRUE(launcher_model_prepare_rom_patch(&m));
    EXPECT_STRNE(m.rom_patch_prepared, "");
    launcher_model_toggle_rom_patch(&m);
    EXPECT_EQ(m.settings.rom_patch_enabled, 0);
    EXPECT_STREQ(m.rom_patch_prepared, "") << "a switch change forgets the prepared image";
    launcher_model_clear_rom_patch(&m);
    EXPECT_STREQ(m.settings.rom_patch_path, "");
    EXPECT_STREQ(m.settings.rom_patch_sha1, "");

    game.offers_rom_patch = 0;  // a profile without patches: set does nothing, Play goes ahead
    launcher_model_set_rom_patch(&m, patch.c_str());
    EXPECT_STREQ(m.settings.rom_patch_path, "");
    EXPECT_TRUE(launcher_model_prepare_rom_patch(&m));
    // With patches not offered, prepare still succeeds and names the original ROM as the image to
    // run.
    EXPECT_EQ(m.settings.rom_patch_output, rom);
}

TEST_F(RomPatch, PlayPreparesTheCachedImage) {
    launcher_model_set_rom_patch(model.get(), patch.c_str());
    ASSERT_TRUE(launcher_model_prepare_rom_patch(model.get())) << model->rom_patch_status;
    const std::string want = "ABxyEFGHIJKLMNOP";
    // The cache name joins the hashes of both inputs and keeps the ROM's extension, so a different
    // ROM or a different patch gets its own file and cannot pick up a stale image.
    const std::string path = cache + "/" + sha1(rom_bytes) + "-" + sha1(ips) + ".sfc";
    EXPECT_EQ(model->rom_patch_prepared, path);
    EXPECT_EQ(psx_test::read_file(path), want);
    // This field holds the hash of the patched result, not of the patch file. In the same way
    // rom_patch_kind below holds the result's CRC-32 as eight hex digits.
    EXPECT_EQ(model->settings.rom_patch_sha1, sha1(want));
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", crc32_compute(want.data(), want.size()));
    EXPECT_STREQ(model->settings.rom_patch_kind, crc);
    EXPECT_STREQ(model->rom_patch_status, "Patch prepared and checksum-verified.");
    // Exactly one entry means that no temporary file was left beside the finished image.
    EXPECT_EQ(psx_test::count_entries(cache), 1u);

    // A folder ending in a separator gets none added; a long extension becomes ".rom".
    const std::string slash = cache + "/";
    game.rom_patch_cache_dir = slash.c_str();
    const std::string odd = (dir / "game.extension-long").string();
    psx_test::write_file(odd, rom_bytes);
    // Writing the path directly leaves the verified state and the chosen patch as they were, so
    // prepare can run again without another set call.
    std::snprintf(model->rom_path, sizeof model->rom_path, "%s", odd.c_str());
    ASSERT_TRUE(launcher_model_prepare_rom_patch(model.get()));
    EXPECT_EQ(model->rom_patch_prepared, cache + "/" + sha1(rom_bytes) + "-" + sha1(ips) + ".rom");
}

// Each case spoils one condition and expects the status text for that condition, so the order of
// checks inside prepare matters wherever two conditions could fail together. The lambdas capture
// nothing, which lets them convert to the plain function pointer in Case.
TEST_F(RomPatch, PlayRefusesWithTheReason) {
    struct Case {
        const char* name;
        void (*arrange)(RomPatch&);
        const char* status;
    } cases[] = {
        {"unverified", [](RomPatch& t) { t.model->rom_state = 2; }, "The source ROM must verify before applying a patch."},
        {"no cache", [](RomPatch& t) { t.game.rom_patch_cache_dir = ""; }, "Patch file or cache directory is unavailable."},
        {"patch gone", [](RomPatch& t) { std::filesystem::remove(t.patch); }, "Could not read the source ROM or patch file."},
        // Read the ordinary way, a FIFO would stall the launcher until a writer came.
        {"patch is a FIFO",
         [](RomPatch& t) {
             // mkfifo fails when the path already exists, so the regular patch file has to go
             // first.
             std::filesystem::remove(t.patch);
             ASSERT_EQ(::mkfifo(t.patch.c_str(), 0600), 0);
         },
         "Could not read the source ROM or patch file."},
        {"not a patch", [](RomPatch& t) { psx_test::write_file(t.patch, "PATCH\x00"); },
         "Patch rejected: wrong source, invalid data, or checksum failure."},
        {"other release", [](RomPatch& t) { t.game.rom_patch_expected_sha1 = "0000000000000000000000000000000000000000"; },
         "This executable was built for a different patch release."},
        {"cache path too long",
         [](RomPatch& t) {
             // Static because the profile keeps only the pointer, and prepare reads it after this
             // lambda has returned; a local string would be gone by then.
             static std::string deep;
             deep = t.cache + "/" + std::string(440, 'd');
             t.game.rom_patch_cache_dir = deep.c_str();
         },
         "The patched-ROM cache path is too long."},
        {"cache folder missing",
         [](RomPatch& t) {
             // The folder is deliberately not created. The count of 0 in the loop then also shows
             // that prepare does not create a missing cache folder itself.
             static std::string gone;
             gone = t.cache + "/gone";
             t.game.rom_patch_cache_dir = gone.c_str();
         },
         "Could not write the patched-ROM cache."},
    };
    for (const Case& c : cases) {
        SetUp();
        // The patch is chosen while everything is still in order, and only then does arrange break
        // something, so the refusal comes from prepare and not from the choice.
        launcher_model_set_rom_patch(model.get(), patch.c_str());
        c.arrange(*this);
        EXPECT_FALSE(launcher_model_prepare_rom_patch(model.get())) << c.name;
        EXPECT_STREQ(model->rom_patch_status, c.status) << c.name;
        EXPECT_STREQ(model->rom_patch_prepared, "") << c.name;
        EXPECT_EQ(psx_test::count_entries(cache), 0u) << c.name;
        // SetUp does not touch this field, so the value from the "other release" case would carry
        // over into the cases after it.
        game.rom_patch_expected_sha1 = nullptr;
        // In the "patch gone" case the file is already missing; remove then just returns false and
        // does not throw.
        std::filesystem::remove(patch);  // the next SetUp writes it afresh, never into a FIFO
    }
}

}  // namespace

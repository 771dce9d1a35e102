// BIOS choice with a test registry holding synthetic 512 KiB images: exact images activate,
// others are refused with their size and CRC-32, and the launcher's verdicts and texts.
#include "config/bios_rom_path.h"
#include "config/runtime_paths.h"
#include "core/crc32.h"
#include "exec/interp_bios_backend.h"
#include "host/disc/bios_select.h"
#include "host/launcher/launcher_bios_verify.h"
#include "host/launcher/launcher_disc_verify.h"
#include "host/disc/start_refusal.h"
#include "host/startup/startup_launcher_window.h"
#include "host/startup/startup_session.h"
#include "host/video/live_video.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Tests start from an empty registry: no built-in backend is seeded.
const PsxBiosBackend* const kNoBuiltins[1] = {nullptr};

// Builds repeatable bytes from the seed and the position, cut to eight bits. With seed 1 the image
// starts 1, 8, 15, and byte 512 is 1 + 3584 + 1 = 3586, which is stored as 2. The shift term moves
// the pattern on every 512 bytes. Two different seeds give different bytes at each position, so
// images of one size can be told apart only by content.
std::vector<uint8_t> image_bytes(uint8_t seed, size_t size = 524288) {
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 9));
    return v;
}

// Gives each test a folder laid out like an installation, with a retail and a built-in image under
// bios/, and descriptors that match those files. SetUp registers neither backend: with an empty
// registry the code under test behaves as the setup host, and a test becomes a product build by
// registering what it needs. The registry hands back the address of a registered backend, so the
// backends and the images they point to must live as long as they are registered.
struct BiosChoice : ::testing::Test {
    psx_test::TempDir dir;
    std::string argv0;
    PsxBiosImage retail{}, openbios{};
    PsxBiosBackend retail_backend{}, openbios_backend{};
    fs::path retail_file;

    void SetUp() override {
        disc_start_refusal_reset_for_tests();
        disc_bios_select_reset_for_tests();
        launcher_disc_verify_reset_for_tests();
        psx_bios_registry_reset_for_tests(kNoBuiltins, 0);
        // Headless, so a refusal is recorded as a message that the test can read and no dialog
        // waits for a person.
        runtime_paths_set_headless(1);
        launcher_set_can_regen(false);
        // No file is created under this name. The tests need its folder, which stands for the
        // place the program was started from.
        argv0 = (dir.path() / "game").string();
        runtime_paths_set_module_path(argv0);
        launcher_disc_set_argv0(argv0.c_str());

        const auto bytes = image_bytes(1);
        retail_file = dir.path() / "bios" / "SCPH1001.BIN";
        fs::create_directories(retail_file.parent_path());
        psx_test::write_bytes(retail_file, bytes);
        retail.size = 524288;
        // Computed from the same bytes that were just written, so the file matches its descriptor
        // exactly. A test that wants a mismatch writes a file from another seed.
        retail.crc32 = crc32_compute(bytes.data(), bytes.size());
        retail.image_id = "SCPH-TEST";
        retail_backend.image = &retail;

        // Same size as the retail image but another seed, so the size alone cannot tell the two
        // apart.
        const auto ob = image_bytes(2);
        psx_test::write_bytes(dir.path() / "bios" / "openbios.bin", ob);
        openbios.size = 524288;
        openbios.crc32 = crc32_compute(ob.data(), ob.size());
        openbios.image_id = "OpenBIOS";
        // Marks the image as the build's own. The tests below rely on this mark for the fallback
        // start, for refusing retail files and for leaving the image out of retail adoption.
        openbios.bundled = 1;
        openbios_backend.image = &openbios;
    }
    void TearDown() override {
        // Empties the registry before the fixture's backends are destroyed, so it is not left with
        // addresses of dead objects.
        psx_bios_registry_reset_for_tests(kNoBuiltins, 0);
        runtime_paths_reset();
        runtime_paths_set_headless(0);
    }
};

TEST_F(BiosChoice, ExactImageActivates) {
    ASSERT_EQ(psx_bios_register(&retail_backend), 1);
    EXPECT_TRUE(validate_bios_for_launch(retail_file));
    EXPECT_EQ(psx_bios_active_backend(), &retail_backend);
    EXPECT_EQ((*bios_image_selected()).crc32, retail.crc32);
    // Drops the backend that validation activated. Without this the last check would pass even if
    // resolving the path activated nothing.
    psx_bios_backend_reset();
    EXPECT_EQ(disc_resolve_bios_for_runtime(retail_file.c_str(), argv0.c_str(), true), retail_file);
    EXPECT_EQ(psx_bios_active_backend(), &retail_backend);
}

TEST_F(BiosChoice, UnknownImageIsAMismatchWithSizeAndCrc) {
    psx_bios_register(&retail_backend);
    // The right size with unknown content, so the refusal has to come from the CRC.
    const auto other = image_bytes(9);
    const fs::path f = dir.path() / "other.bin";
    psx_test::write_bytes(f, other);
    // Taken before the failing check. refuse_start gets it further down and can tell from it that
    // a player message was issued since, whose title then replaces the general one passed in.
    const uint32_t seq = disc_player_message_seq();
    EXPECT_FALSE(validate_bios_for_launch(f));
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08X", crc32_compute(other.data(), other.size()));
    EXPECT_EQ(disc_player_message_title(), "BIOS Mismatch");
    EXPECT_EQ(disc_player_message_text(), std::string("That BIOS (524288 bytes, CRC32 ") + crc +
                                         ") is not an image this build was compiled from.\n\nThis build accepts: "
                                         "SCPH-TEST (512 KB)\n\nThe compiled-in code would execute against mismatched "
                                         "data and crash.");
    // An empty path means there is no BIOS to start with. The same call further down returns the
    // built-in file, once that backend is registered.
    EXPECT_TRUE(disc_resolve_bios_for_runtime(f.c_str(), argv0.c_str(), true).empty());
    refuse_start("bios_mismatch", "PlayStation BIOS could not be used", "x", seq);
    EXPECT_STREQ(psx_start_refusal_title(), "BIOS Mismatch");  // the warning the player saw

    // With the built-in image allowed, a rejected explicit BIOS starts on the built-in one.
    psx_bios_register(&openbios_backend);
    EXPECT_EQ(disc_resolve_bios_for_runtime(f.c_str(), argv0.c_str(), true), dir.path() / "bios" / "openbios.bin");
    EXPECT_EQ(psx_bios_active_backend(), &openbios_backend);
}

TEST_F(BiosChoice, SizesAreComparedBeforeReading) {
    psx_bios_register(&retail_backend);
    const fs::path big = dir.path() / "big.bin";
    // 3 << 20 is 3145728 bytes, a size that no registered image has.
    psx_test::write_bytes(big, image_bytes(3, 3 << 20));
    // A marker value: if it is still there after the call, no CRC was computed for the file. The
    // size is reported even though the file is refused.
    uint32_t crc = 0xDEADBEEF;
    uint64_t size = 0;
    EXPECT_EQ(bios_backend_for_file(big, &crc, &size), nullptr);
    EXPECT_EQ(size, uint64_t(3) << 20);
    EXPECT_EQ(crc, 0xDEADBEEFu);  // never read
    // The same variables again, now with a file of the right size: this time the marker is
    // overwritten by the real CRC.
    EXPECT_EQ(bios_backend_for_file(retail_file, &crc, &size), &retail_backend);
    EXPECT_EQ(crc, retail.crc32);
    EXPECT_EQ(bios_backend_for_file(dir.path() / "none.bin", &crc, &size), nullptr);
}

TEST_F(BiosChoice, RequestedFileRescueAndTokens) {
    // The token is the part after the hyphen, or the whole stem when there is no hyphen. A request
    // for scph-1001.bin can therefore be met by another file name that carries 1001.
    EXPECT_EQ(AmbertideV4::bios_model_token("scph-1001.bin"), "1001");
    EXPECT_EQ(AmbertideV4::bios_model_token("SCPH1001.BIN"), "SCPH1001");
    // Two candidates carry the token 1001, but the .txt file must not be taken for a ROM. The
    // SCPH1001.BIN from SetUp is in the folder too, and PS-1001.ROM is still the expected answer.
    psx_test::write_file(dir.path() / "bios" / "PS-1001.ROM", "x");
    psx_test::write_file(dir.path() / "bios" / "x-1001.txt", "x");
    EXPECT_EQ(AmbertideV4::resolve_bios_rom(dir.path() / "bios" / "scph-1001.bin"), dir.path() / "bios" / "PS-1001.ROM");
    // The requested folder holds no such file, so the answer comes from the bios folder below it.
    EXPECT_EQ(AmbertideV4::resolve_bios_rom(dir.path() / "scph-1001.bin"), dir.path() / "bios" / "PS-1001.ROM");
    // A path that leads nowhere comes back as it was given, so the caller still has a name to
    // report. The empty result belongs to the empty request.
    EXPECT_EQ(disc_resolve_bios_path("/nonexistent/none.bin", argv0.c_str()), fs::path("/nonexistent/none.bin"));
    EXPECT_EQ(disc_resolve_bios_path("bios/SCPH1001.BIN", argv0.c_str()), dir.path() / "bios" / "SCPH1001.BIN");
    EXPECT_TRUE(disc_resolve_bios_path("", argv0.c_str()).empty());
    // A name is looked for beside the executable, never in the folders above it.
    psx_test::write_file(dir.path() / "app" / "game", "");
    psx_test::write_file(dir.path() / "planted_bios.bin", "x");
    runtime_paths_set_module_path((dir.path() / "app" / "game").string());
    // Getting the bare name back means it was not found: the file lies one folder above the
    // executable.
    EXPECT_EQ(disc_resolve_bios_path("planted_bios.bin", argv0.c_str()), fs::path("planted_bios.bin"));
    // With the module path back in the upper folder the same name resolves. The argv0 argument was
    // the same in both calls, so it is the module path that decides where to look.
    runtime_paths_set_module_path(argv0);
    EXPECT_EQ(disc_resolve_bios_path("planted_bios.bin", argv0.c_str()), dir.path() / "planted_bios.bin");
    EXPECT_EQ(disc_bios_accepted_images(), "(this build ships its own BIOS)");
}

// Follows the launcher's verdict through three states: setup host with an empty registry, product
// build with one backend, and product build that can also regenerate. The order matters, because
// the registration and the regenerate switch stay in force for the checks after them.
TEST_F(BiosChoice, SetupHostAndLauncherVerdicts) {
    EXPECT_TRUE(disc_resolve_bios_for_runtime("", argv0.c_str(), false).empty());
    EXPECT_EQ(disc_player_message_title(), "Setup host \xE2\x80\x94 finish Generate & rebuild");

    VantorLauncherCBiosVerify v;
    // The return value says whether a verdict was written, and v.ok says whether the BIOS is
    // acceptable. A refused file therefore still returns 1, while the call without a place for the
    // verdict returns 0.
    ASSERT_EQ(ae_bios_verify("", &v), 1);
    EXPECT_EQ(v.ok, 1);
    EXPECT_STREQ(v.text, "OpenBIOS will be emitted on Generate & rebuild (optional: pick SCPH1001.BIN). Play uses "
                           "build-release/ after rebuild.");
    const fs::path odd = dir.path() / "odd.bin";
    // One byte over the required 524288, to show that the size must match exactly and not merely
    // be large enough.
    psx_test::write_bytes(odd, image_bytes(4, 524289));
    ASSERT_EQ(ae_bios_verify(odd.c_str(), &v), 1);
    EXPECT_EQ(v.ok, 0);
    EXPECT_STREQ(v.text, "BIOS must be exactly 524288 bytes (got 524289). Use SCPH1001.BIN.");
    // The last verdict can also be read back as the launcher's "bios" row, with the same text.
    EXPECT_STREQ(psx_start_launcher_row("bios"), v.text);
    ASSERT_EQ(ae_bios_verify(retail_file.c_str(), &v), 1);
    EXPECT_EQ(v.ok, 1);  // the setup host compiles whatever the player picks
    EXPECT_EQ(v.warning, 1);
    char text[160];
    // The synthetic image cannot have the CRC that the text names as expected, so the verdict is a
    // warning that shows both values, not a refusal.
    std::snprintf(text, sizeof text, "CRC32 %08X (this build expects SCPH-1001, CRC32 37157331).", retail.crc32);
    EXPECT_STREQ(v.text, text);
    // Zeros: the start runs the built-in kernel in its place, and the verdict says so beforehand.
    const fs::path zeros = dir.path() / "zeros.bin";
    psx_test::write_file(zeros, std::string(524288, '\0'));
    ASSERT_EQ(ae_bios_verify(zeros.c_str(), &v), 1);
    EXPECT_EQ(v.ok, 1);
    EXPECT_EQ(v.warning, 1);
    EXPECT_STREQ(v.text, "This BIOS image holds no code (its first instruction is zero): games start on the built-in "
                         "minimal kernel instead.");
    // Erased flash: the start would refuse it, so the check refuses it too, with the start's reason.
    const fs::path erased = dir.path() / "erased.bin";
    psx_test::write_file(erased, std::string(524288, '\xFF'));
    ASSERT_EQ(ae_bios_verify(erased.c_str(), &v), 1);
    EXPECT_EQ(v.ok, 0);
    EXPECT_EQ(v.needs_prepare, 0);
    EXPECT_STREQ(v.text, "This file is not a PlayStation BIOS: its code at the reset address cannot run (unsupported "
                         "instruction FFFFFFFF at BFC00000).");
    EXPECT_EQ(ae_bios_verify("x", nullptr), 0);

    // From here on the build has a compiled-in image, so a file is measured against the registry
    // and the setup host's leniency ends.
    psx_bios_register(&retail_backend);
    ASSERT_EQ(ae_bios_verify(retail_file.c_str(), &v), 1);
    EXPECT_EQ(v.ok, 1);
    const fs::path other = dir.path() / "other.bin";
    // Right size, but content that is not registered. The file is refused both times below; the
    // regenerate switch changes needs_prepare from 0 to 1 and the advice in the text.
    psx_test::write_bytes(other, image_bytes(5));
    ASSERT_EQ(ae_bios_verify(other.c_str(), &v), 1);
    EXPECT_EQ(v.ok, 0);
    EXPECT_EQ(v.needs_prepare, 0);
    EXPECT_STREQ(v.text, "This BIOS is not compiled into this build and cannot be added to it. Use one this build "
                         "accepts, or clear the field for OpenBIOS.");
    launcher_set_can_regen(true);
    ASSERT_EQ(ae_bios_verify(other.c_str(), &v), 1);
    EXPECT_EQ(v.needs_prepare, 1);
    EXPECT_STREQ(v.text, "This BIOS is not compiled into the current build. Generate & rebuild to switch (or use OpenBIOS).");
    ASSERT_EQ(ae_bios_verify(dir.path().string().append("/missing.bin").c_str(), &v), 1);
    EXPECT_STREQ(v.text, "BIOS file not found.");
}

// A build whose only backend is its bundled OpenBIOS takes no file: the verdict says how to play.
TEST_F(BiosChoice, AnOpenBiosOnlyBuildRefusesEveryFile) {
    // The retail file is intact and has the right size. It is refused because the one registered
    // backend is bundled, and needs_prepare stays 0 because a rebuild is not offered.
    ASSERT_EQ(psx_bios_register(&openbios_backend), 1);
    VantorLauncherCBiosVerify v;
    ASSERT_EQ(ae_bios_verify(retail_file.c_str(), &v), 1);
    EXPECT_EQ(v.ok, 0);
    EXPECT_EQ(v.needs_prepare, 0);
    EXPECT_STREQ(v.text, "This build runs its bundled OpenBIOS only; a retail BIOS cannot be selected. Clear the BIOS "
                         "field to play.");
    ASSERT_EQ(ae_bios_verify("", &v), 1);
    EXPECT_EQ(v.ok, 1);
    EXPECT_STREQ(v.text, "Using bundled OpenBIOS.");
}

TEST_F(BiosChoice, PreparationReportsTheBuildersReason) {
    // Starts with old text, so the first check also proves that a failed call replaces what the
    // buffer held.
    char err[64] = "stale";
    EXPECT_EQ(ae_bios_prepare("", err, sizeof err, nullptr, nullptr), 0);
    EXPECT_STREQ(err, "No BIOS selected.");
    // The setup host has no product code to build a module against; a product knows only the
    // images it has a profile for.
    EXPECT_EQ(ae_bios_prepare(retail_file.c_str(), err, sizeof err, nullptr, nullptr), 0);
    EXPECT_STREQ(err, "no bundled backend (setup host)");
    psx_bios_register(&openbios_backend);
    EXPECT_EQ(ae_bios_prepare(retail_file.c_str(), err, sizeof err, nullptr, nullptr), 0);
    EXPECT_STREQ(err, "no shipped profile matches this image (size/CRC)");

    struct Seen {
        float fraction = -1;
        std::string stage;
    } seen;
    // Captures nothing, so it converts to a plain function pointer. Its results travel through the
    // user pointer, which must point to a Seen.
    auto fn = [](void* user, float f, const char* stage) {
        static_cast<Seen*>(user)->fraction = f;
        static_cast<Seen*>(user)->stage = stage;
    };
    // Passed on as an untyped pointer, so nothing checks its layout at compile time: the function
    // comes first and the user pointer second, in the order ae_bios_prepare_progress reads them.
    struct {
        VantorLauncherProgressFn fn;
        void* user;
    } ctx{fn, &seen};
    ae_bios_prepare_progress(&ctx, 0.5f, "Compiling");
    EXPECT_EQ(seen.fraction, 0.5f);
    EXPECT_EQ(seen.stage, "Compiling");
    // A null context is ignored. The recorded fraction stays at 0.5 and does not become 0.7.
    ae_bios_prepare_progress(nullptr, 0.7f, "x");
    EXPECT_EQ(seen.fraction, 0.5f);
}

}  // namespace

namespace {

TEST_F(BiosChoice, RetailImageNearTheExecutableIsAdopted) {
    EXPECT_TRUE(disc_discover_retail_bios_near(argv0.c_str()).empty());  // setup host: CRC is not SCPH-1001's
    psx_bios_register(&openbios_backend);
    // Both backends are registered and both files lie in bios/, yet the search must return the
    // retail one.
    psx_bios_register(&retail_backend);
    EXPECT_EQ(disc_discover_retail_bios_near(argv0.c_str()), retail_file);
    // The built-in image is never adopted as a retail BIOS.
    psx_bios_registry_reset_for_tests(kNoBuiltins, 0);
    psx_bios_register(&openbios_backend);
    // Overwrites the retail file with seed 2, the exact bytes of the built-in image. The file now
    // matches a registered backend under a retail name, and it must still be passed over.
    psx_test::write_bytes(retail_file, image_bytes(2));
    EXPECT_TRUE(disc_discover_retail_bios_near(argv0.c_str()).empty());
}

// The launcher's first run adopts a retail image found near the executable into bios.cfg; once
// bios.cfg exists, or the player named a BIOS, nothing is searched.
TEST_F(BiosChoice, TheLaunchersFirstRunAdoptsANearbyRetailImageOnce) {
    psx_bios_register(&openbios_backend);
    psx_bios_register(&retail_backend);
    video_player_settings_set_path((dir.path() / "settings.toml").string());
    StartupSession s;
    s.argv0 = argv0.c_str();
    const fs::path cfg = dir.path() / "bios.cfg";

    // mine.bin is not created. That the player named a BIOS is enough to stop the search, whether
    // or not the file exists.
    s.cli.bios_chosen = true;
    s.cli.bios_path = (dir.path() / "mine.bin").string();
    startup_launcher_adopt_bios(s);
    EXPECT_FALSE(fs::exists(cfg)) << "the player named a BIOS";

    // Clears the player's choice, so the next call is a true first run: no BIOS named and no
    // bios.cfg yet.
    s.cli = StartupCli{};
    testing::internal::CaptureStderr();
    startup_launcher_adopt_bios(s);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_cached_path_in(dir.path(), "bios.cfg"), retail_file);
    EXPECT_EQ(err, "ambertide: setup adopted retail BIOS " + retail_file.string() + "\n");
    EXPECT_EQ(startup_launcher_view(s, 2).bios, retail_file.string()) << "the launcher shows it";

    // Leaves bios.cfg in place with an empty path. The second call must go by the file's
    // existence, not its content, or it would adopt the same image again against the player's
    // wish.
    write_cached_path_in(dir.path(), "bios.cfg", "");  // the player cleared it
    startup_launcher_adopt_bios(s);
    EXPECT_EQ(read_cached_path_in(dir.path(), "bios.cfg"), fs::path());
    // The settings path belongs to the whole process and TearDown does not reset it, so the test
    // clears it here.
    video_player_settings_set_path("");
}

}  // namespace

namespace {

// The reset address's first words, each little-endian, then zeros (NOPs) to the end of the ROM.
std::vector<uint8_t> rom_starting(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> rom(524288, 0);
    size_t at = 0;
    for (uint32_t w : words) {
        // Lowest byte first, as the processor reads them: 0x3C080013 is stored as 13 00 08 3C. The
        // list must fit the ROM, at most 131072 words, since the index is not checked.
        for (int b = 0; b < 4; ++b) rom[at + b] = uint8_t(w >> (8 * b));
        at += 4;
    }
    return rom;
}

}  // namespace

// The start and the launcher's check share this test; a word the interpreter stops on must fail
// it (with the address the run would stop at), and a real reset sequence must pass.
TEST(BiosImageRuns, TheResetRunUpToItsFirstJumpMustDecode) {
    struct Case {
        const char* what;
        std::vector<uint8_t> rom;
        const char* why;  // null: runs
    };
    // The address in a reason is BFC00000 plus four for each word before the bad one, so the third
    // word is reported at BFC00008. A jump's delay slot runs before the jump takes effect, so that
    // word must decode too and may not be another jump. The word after the slot is not looked at.
    const Case cases[] = {
        {"erased flash", std::vector<uint8_t>(524288, 0xFF), "unsupported instruction FFFFFFFF at BFC00000"},
        {"text", rom_starting({0x44434241}), "unsupported instruction 44434241 at BFC00000"},
        {"zeros: the built-in kernel serves", std::vector<uint8_t>(524288, 0), nullptr},
        // lui t0; ori t0; lui at; sw t0; j; nop
        {"a reset sequence", rom_starting({0x3C080013, 0x3508243F, 0x3C011F80, 0xAC281010, 0x0BF00054, 0}), nullptr},
        {"rfe and a GTE command", rom_starting({0x42000010, 0x4A180001, 0x0BF00054, 0}), nullptr},
        {"an unknown COP0 operation", rom_starting({0x3C080013, 0x42000001}),
         "unsupported instruction 42000001 at BFC00004"},
        {"a jump in a delay slot", rom_starting({0x3C080013, 0x0BF00054, 0x0BF00060}),
         "unsupported instruction 0BF00060 at BFC00008"},
        {"garbage after the first jump is not reached", rom_starting({0x0BF00054, 0, 0xFFFFFFFF}), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Filled beforehand, so a passing image must clear the reason to an empty string and
        // cannot just leave the buffer alone.
        char why[96] = "x";
        EXPECT_EQ(psx_interp_bios_image_runs(c.rom.data(), c.rom.size(), why, sizeof why), c.why ? 0 : 1);
        EXPECT_STREQ(why, c.why ? c.why : "");
    }
}

// Session start of the process entry: the disc, BIOS, lock and required-disc steps in their
// order, with a test registry of image-specific backends and with the interpreter alone, and
// the overlay worker's exception slot becoming the "overlay_cache" refusal.
#include "config/runtime_paths.h"
#include "core/crc32.h"
#include "exec/interp_bios_backend.h"
#include "exec/psx_bios_backend.h"
#include "host/disc/bios_select.h"
#include "host/disc/disc_roster.h"
#include "host/disc/disc_select.h"
#include "launcher/model/overlay_toolchain.h"
#include "host/disc/program_set_lock.h"
#include "host/disc/required_disc.h"
#include "host/disc/start_refusal.h"
#include "host/startup/startup_overlay_worker.h"
#include "host/startup/startup_session_start.h"
#include "tests/support/discsel_fixtures.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs the session start against real files in a temporary folder and checks its code, -1 to go on
// or 1 to stop, together with the refusal record it leaves. Each fixture test first fills the BIOS
// registry, then builds a session from a BIOS path and a disc path and starts it. Refusal, disc
// choice, registry and required digests are process-wide, so they are reset between starts where
// an earlier one could colour the next. The last test drives the overlay worker alone, from start
// to join.
const PsxBiosBackend* const kNoBuiltins[1] = {nullptr};
const PsxBiosBackend* const kInterpOnly[1] = {&psx_interp_bios_backend};

// Builds a 512 KiB image whose content depends on the seed. i * 7 repeats every 256 bytes, and i
// >> 9 adds one per 512-byte block: with seed 1, byte 0 is 1 and byte 512 is 2. Seeds 1 and 5
// differ in every byte.
std::vector<uint8_t> image_bytes(uint8_t seed) {
    std::vector<uint8_t> v(524288);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 9));
    return v;
}

// backend points at the image member and the registry is handed the address of backend, so both
// must stay in place until TearDown empties the registry.
struct SessionStart : ::testing::Test {
    psx_test::TempDir dir;
    std::string argv0;
    PsxBiosImage image{};
    PsxBiosBackend backend{};
    fs::path exact, other, disc;

    void SetUp() override {
        disc_start_refusal_reset_for_tests();
        disc_bios_select_reset_for_tests();
        disc_select_reset_for_tests();
        disc_roster_reset_for_tests();
        disc_program_set_lock_reset_for_tests();
        AmbertideV4::required_disc_sha256().clear();
        AmbertideV4::required_disc_fps().clear();
        runtime_paths_set_headless(1);
        argv0 = (dir.path() / "game").string();
        // Makes the temporary folder the program's own folder, which is where the lock test
        // expects the lock file.
        runtime_paths_set_module_path(argv0);
        const auto bytes = image_bytes(1);
        exact = dir.path() / "exact.bin";
        psx_test::write_bytes(exact, bytes);
        psx_test::write_bytes(other = dir.path() / "other.bin", image_bytes(5));
        image.size = 524288;
        // Computed from the same bytes that went into exact.bin. other.bin has the right size but
        // other content, so size alone cannot tell the two apart.
        image.crc32 = crc32_compute(bytes.data(), bytes.size());
        image.image_id = "SCPH-TEST";
        backend.image = &image;
        disc = psx_test::make_ps1_disc(dir.path(), "game.iso", "SLUS_000.01");
        // A fatal failure in SetUp skips the test body, so no test runs with an empty disc path;
        // TearDown still runs.
        ASSERT_FALSE(disc.empty()) << "genisoimage is needed";
    }
    void TearDown() override {
        psx_bios_registry_reset_for_tests(nullptr, 0);
        disc_program_set_lock_reset_for_tests();
        AmbertideV4::required_disc_sha256().clear();
        runtime_paths_reset();
        runtime_paths_set_headless(0);
    }

    // An empty argument leaves its flag unset, as if the option had not been given. The session
    // keeps a bare pointer into the argv0 member, which must not change while the session is in
    // use.
    StartupSession session(const std::string& bios, const std::string& disc_arg) {
        StartupSession s;
        s.argv0 = argv0.c_str();
        s.memcard_dir = dir.path();
        if (!bios.empty()) {
            s.cli.bios_path = bios;
            s.cli.bios_chosen = true;
        }
        if (!disc_arg.empty()) {
            s.cli.disc_path = disc_arg;
            s.cli.has_disc = true;
        }
        return s;
    }
    // Turns the null of "no refusal" into an empty string, so that tables can write "" and no
    // std::string is built from null.
    std::string kind() const { return psx_start_refusal_kind() ? psx_start_refusal_kind() : ""; }
};

}  // namespace

TEST_F(SessionStart, BiosChoiceWithImageSpecificBackends) {
    struct Case {
        const char* name;
        std::string bios, disc;
        bool setup_host;
        int code;
        const char* kind;
        const char* title;  // what the record carries: the warning the player saw, when one was shown
    } cases[] = {
        {"exact image", exact.string(), "", false, -1, "", ""},
        // Resolution fails on it: the mismatch warning is what the record keeps.
        {"unknown image", other.string(), "", false, 1, "no_bios", "BIOS Mismatch"},
        {"named file missing", (dir.path() / "none.bin").string(), disc.string(), false, 1, "no_bios",
         "No PlayStation BIOS selected"},
        {"setup host", exact.string(), "", true, 1, "setup_program",
         "Setup host \xE2\x80\x94 finish Generate & rebuild"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        disc_start_refusal_reset_for_tests();
        disc_select_reset_for_tests();
        // With count 0 no array entry is used; the null element is there because C++ has no
        // zero-length arrays. The test backend is then the sole one registered.
        psx_bios_registry_reset_for_tests(kNoBuiltins, 0);
        ASSERT_EQ(psx_bios_register(&backend), 1);
        StartupSession s = session(c.bios, c.disc);
        // This case names the exact image, so the refusal comes from the flag and not from the
        // BIOS.
        s.setup_host = c.setup_host;
        EXPECT_EQ(startup_session_start(s), c.code);
        EXPECT_EQ(kind(), c.kind);
        EXPECT_STREQ(psx_start_refusal_title(), c.title);
        if (c.code == -1) {
            EXPECT_EQ(psx_bios_active_backend(), &backend);
            EXPECT_EQ(s.cli.bios_path, c.bios);
        }
    }
}

// The image refused as unknown in the test above is accepted here. With no BIOS named, a disc is
// enough to go on and bios_path stays empty; a named but missing file is refused even with a disc.
TEST_F(SessionStart, InterpreterServesAnyImageAndTheMinimalKernelNeedsADisc) {
    struct Case {
        const char* name;
        std::string bios, disc;
        int code;
        const char* kind;
        std::string bios_used;
    } cases[] = {
        {"any 512 KiB image", other.string(), "", -1, "", other.string()},
        {"no BIOS named, a disc", "", disc.string(), -1, "", ""},
        {"no BIOS named, no disc", "", "", 1, "no_bios", ""},
        // Refused by its name: "none selected" would be false.
        {"a named BIOS is missing", (dir.path() / "none.bin").string(), disc.string(), 1, "bios_unusable", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        disc_start_refusal_reset_for_tests();
        disc_select_reset_for_tests();
        psx_bios_registry_reset_for_tests(kInterpOnly, 1);
        StartupSession s = session(c.bios, c.disc);
        EXPECT_EQ(startup_session_start(s), c.code);
        EXPECT_EQ(kind(), c.kind);
        if (c.code == -1) {
            EXPECT_EQ(psx_bios_active_backend(), &psx_interp_bios_backend);
            EXPECT_EQ(s.cli.bios_path, c.bios_used);
            EXPECT_EQ(s.disc_path, c.disc);
        }
    }
}

TEST_F(SessionStart, DiscRefusalsAndTheRequiredOriginal) {
    psx_bios_registry_reset_for_tests(kInterpOnly, 1);
    // Another serial than the game's: the check's sentence becomes the refusal.
    StartupSession s = session(exact.string(), disc.string());
    s.game.emplace();
    s.game->id = "SLUS_000.02";
    // Only the path is set; no file is written there.
    s.game_toml = dir.path() / "game.toml";
    EXPECT_EQ(startup_session_start(s), 1);
    EXPECT_EQ(kind(), "wrong_disc");
    EXPECT_NE(std::string(psx_start_refusal_message()).find("This disc is SLUS-00001. This build needs SLUS-00002."),
              std::string::npos)
        << psx_start_refusal_message();

    // A game configuration and no disc anywhere (headless: no picker).
    disc_start_refusal_reset_for_tests();
    disc_select_reset_for_tests();
    StartupSession none = session(exact.string(), "");
    // This path is what makes the disc necessary: the same BIOS without a disc goes on in the
    // first test, where game_toml is empty.
    none.game_toml = dir.path() / "game.toml";
    EXPECT_EQ(startup_session_start(none), 1);
    EXPECT_EQ(kind(), "no_disc");

    // A digest list the disc is not on: refused as a wrong disc with the reason, before the BIOS.
    disc_start_refusal_reset_for_tests();
    disc_select_reset_for_tests();
    AmbertideV4::required_disc_sha256() = {std::string(64, '0')};
    // No game id is set here, so the serial check cannot be what refuses the disc.
    StartupSession req = session(exact.string(), disc.string());
    EXPECT_EQ(startup_session_start(req), 1);
    EXPECT_EQ(kind(), "wrong_disc");
    // Same disc, now on the list: the start has to go on, which ties the refusal above to the
    // digest.
    AmbertideV4::required_disc_sha256() = {psx_test::sha256sum_of(disc)};
    disc_start_refusal_reset_for_tests();
    disc_select_reset_for_tests();
    StartupSession ok = session(exact.string(), disc.string());
    EXPECT_EQ(startup_session_start(ok), -1);
}

TEST_F(SessionStart, ProgramSetLockHeldElsewhereIsRefusedWithOneWarning) {
    psx_bios_registry_reset_for_tests(kInterpOnly, 1);
    disc_roster_set_program_discs({1});
    const std::string lock = (dir.path() / ".program-set.lock").string();
    // flock belongs to the open file description, so a second open in this same process conflicts
    // just as another process would. fd has to stay open until the start below has been refused.
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    StartupSession s = session(exact.string(), "");
    EXPECT_EQ(startup_session_start(s), 1);
    EXPECT_EQ(kind(), "already_running");
    EXPECT_STREQ(psx_start_refusal_title(), "Already running");
    EXPECT_NE(std::string(psx_start_refusal_message()).find("share the same memory cards"), std::string::npos);
    ::close(fd);
    // A single-program game never takes the lock.
    disc_start_refusal_reset_for_tests();
    disc_roster_set_program_discs({});
    const int again = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    // This succeeds only if the refused start left no lock of its own behind. Holding it again
    // shows that the next start goes on regardless of the lock.
    ASSERT_EQ(::flock(again, LOCK_EX | LOCK_NB), 0);
    StartupSession single = session(exact.string(), "");
    EXPECT_EQ(startup_session_start(single), -1);
    ::close(again);
}

TEST(EntryOverlayWorker, AnExceptionBecomesTheOverlayCacheRefusal) {
    disc_start_refusal_reset_for_tests();
    StartupSession s;
    s.game.emplace();
    // Without this flag the worker is not started at all, as the last part of the test shows.
    s.game->runtime.overlay_cache = true;
    startup_overlay_worker_start(s, [](const OverlayWorkerValues&) { throw std::runtime_error("compiler missing"); });
    // The lambda may already have thrown by now, so "running" has to mean started and not yet
    // joined. The exception waits in its slot until the join turns it into a refusal.
    EXPECT_TRUE(startup_overlay_worker_running());
    EXPECT_EQ(startup_overlay_worker_join_or_refuse(), 1);
    EXPECT_FALSE(startup_overlay_worker_running());
    EXPECT_STREQ(psx_start_refusal_kind(), "overlay_cache");
    EXPECT_STREQ(psx_start_refusal_message(),
                 "The cache of compiled game code could not be prepared, so the game cannot start.\n\ncompiler missing");
    // A clean worker, and a game without the cache, both go on.
    disc_start_refusal_reset_for_tests();
    startup_overlay_worker_start(s, [](const OverlayWorkerValues&) {});
    EXPECT_EQ(startup_overlay_worker_join_or_refuse(), -1);
    s.game->runtime.overlay_cache = false;
    // Would throw if it were called, so a worker started by mistake would show up as a refusal at
    // the join.
    startup_overlay_worker_start(s, [](const OverlayWorkerValues&) { throw std::runtime_error("never"); });
    EXPECT_FALSE(startup_overlay_worker_running());
    EXPECT_EQ(startup_overlay_worker_join_or_refuse(), -1);
    EXPECT_EQ(psx_start_refusal_kind(), nullptr);
}

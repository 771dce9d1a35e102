// The check section of slot files: a damaged byte in any section is refused by the section's
// name with the machine untouched, a state loads only on the disc it was taken on (one byte of
// SYSTEM.CNF or of the program tells discs apart), and an earlier build's file without the
// section still loads, unchecked and said so.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <set>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "tests/state/state_fixture.h"
#include "tests/support/disc_fixtures.h"
#include "tests/support/test_paths.h"

using namespace state_test;

namespace {

std::vector<uint8_t> bytes_of(const std::filesystem::path& p) { return psx_test::read_bytes(p); }

struct Checks : ::testing::Test {
    psx_test::TempDir dir;
    Machine m;
    void TearDown() override {
        cdrom_init("/nonexistent/none.cue");
        savestate_reset();
    }
    std::filesystem::path save(const char* name) {
        std::string why;
        const std::filesystem::path p = dir / name;
        EXPECT_TRUE(boot_state_save_file(&m.cpu, kBios, kEntry, p.c_str(), 0x5A5A5A5Au, &why)) << why;
        return p;
    }
    int load(const std::filesystem::path& p) { return boot_state_load(p.c_str(), kBios, kEntry, &m.cpu); }
};

TEST_F(Checks, EveryDamagedSectionIsRefusedByNameAndChangesNothing) {
    const std::filesystem::path file = save("slot.pst");
    const std::vector<uint8_t> good = bytes_of(file);
    const auto secs = sections(good);
    ASSERT_EQ(secs.back().id, 33u) << "the check section travels last";
    const std::vector<uint8_t> before = m.image(true);
    std::set<uint32_t> refused;
    for (const SectionAt& s : secs) {
        if (s.id == 33) continue;
        SCOPED_TRACE(s.id);
        std::vector<uint8_t> bad = good;
        bad[s.header + 16 + s.stored / 2] ^= 0x01;
        psx_test::write_bytes(dir / "bad.pst", bad);
        EXPECT_FALSE(load(dir / "bad.pst"));
        const std::string why = boot_state_last_error();
        EXPECT_EQ(why.rfind("the state is damaged: its ", 0), 0u) << why;
        EXPECT_NE(why.find("(" + std::to_string(s.id) + ")"), std::string::npos) << why;
        EXPECT_EQ(m.image(true), before);
        refused.insert(s.id);
    }
    // The three that loaded as good before: interrupts, timers, dirty-RAM bitmap.
    for (uint32_t id : {4u, 5u, 14u}) EXPECT_TRUE(refused.count(id)) << id;
    std::vector<uint8_t> check = good, more = good, fewer = good, longer = good, cut = good;
    check[secs.back().header + 16 + 20] ^= 0x01;
    set32(more, 28, le32(good, 28) + 1);
    set32(fewer, 28, le32(good, 28) - 1);
    longer.insert(longer.end(), {0, 0, 0});
    cut.resize(cut.size() - 3);
    const struct {
        const char* what;
        const std::vector<uint8_t>& bytes;
        const char* reason;
    } whole[] = {
        {"check section", check, "the state's check section is damaged"},
        {"section count too high", more, "the state file is cut short or its sections are damaged"},
        {"section count too low", fewer, "the state file's section count is damaged"},
        {"bytes added at the end", longer, "the state file is too long: 3 bytes follow its last section"},
        {"bytes cut from the end", cut, "the state file is cut short or its sections are damaged"},
    };
    for (const auto& c : whole) {
        const std::vector<uint8_t>& bad = c.bytes;
        psx_test::write_bytes(dir / "bad.pst", bad);
        EXPECT_FALSE(load(dir / "bad.pst")) << c.what;
        EXPECT_STREQ(boot_state_last_error(), c.reason) << c.what;
    }
    ASSERT_TRUE(load(file));
    EXPECT_TRUE(boot_state_last_load_checked());
    uint32_t crc = 0;
    ASSERT_TRUE(boot_state_file_thumb_crc(file.c_str(), &crc));
    EXPECT_EQ(crc, 0x5A5A5A5Au);
}

TEST_F(Checks, AnEarlierBuildsFileLoadsUnchecked) {
    const std::vector<uint8_t> old = m.image(false);  // the image as earlier builds wrote it
    psx_test::write_bytes(dir / "old.pst", old);
    ASSERT_TRUE(load(dir / "old.pst")) << boot_state_last_error();
    EXPECT_FALSE(boot_state_last_load_checked());
    uint32_t crc = 1;
    EXPECT_FALSE(boot_state_file_thumb_crc((dir / "old.pst").c_str(), &crc));
}

TEST_F(Checks, AStateLoadsOnlyOnTheDiscItWasTakenOn) {
    const std::string cnf = "BOOT = cdrom:\\MAIN.EXE;1\r\n", exe(8192, 'e');
    std::string cnf2 = cnf, exe2 = exe;
    cnf2[7] = 'C';  // "cdrom" -> "Cdrom": the same boot file, one byte apart
    exe2[5000] = 'f';
    const auto iso = [&](const char* name, const std::string& c, const std::string& e) {
        return psx_test::make_iso(dir.path(), name, {{"SYSTEM.CNF", c}, {"MAIN.EXE", e}}, "GAME");
    };
    const std::filesystem::path a = iso("a.iso", cnf, exe), other_cnf = iso("cnf.iso", cnf2, exe),
                                other_exe = iso("exe.iso", cnf, exe2), copy = dir / "copy.iso";
    ASSERT_FALSE(a.empty()) << "genisoimage is needed for this test";
    // A byte-for-byte copy, not a second image: the volume descriptor holds the time an image was
    // made, so two images made a second apart are two discs.
    std::filesystem::copy_file(a, copy);
    cdrom_init(a.c_str());
    ASSERT_TRUE(cdrom_has_disc());
    const std::filesystem::path file = save("slot.pst");
    const struct {
        std::filesystem::path disc;
        bool loads;
        const char* reason;
    } cases[] = {
        {copy, true, ""},
        {other_cnf, false, "the state was taken on another disc (its SYSTEM.CNF or program differs from this one's)"},
        {other_exe, false, "the state was taken on another disc (its SYSTEM.CNF or program differs from this one's)"},
        {"/nonexistent/none.cue", false, "the state was taken with a disc in the drive, and none is in it now"},
        {a, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.disc);
        cdrom_init(c.disc.c_str());
        EXPECT_EQ(load(file), c.loads ? 1 : 0);
        EXPECT_STREQ(boot_state_last_error(), c.reason);
    }
    // And the other way round: a state taken without a disc.
    cdrom_init("/nonexistent/none.cue");
    const std::filesystem::path bare = save("bare.pst");
    cdrom_init(a.c_str());
    EXPECT_FALSE(load(bare));
    EXPECT_STREQ(boot_state_last_error(), "the state was taken without a disc in the drive");
}

}  // namespace

namespace {

std::string slot_file(int slot, const char* ext) { return savestate_slot_file(slot, -1, ext); }

// Every kind of file that cannot be a state gets its own reason, when a start stages the slot
// and when the load itself refuses it (the machine goes on untouched).
TEST_F(Checks, EachUnloadableSlotFileHasItsOwnReason) {
    savestate_configure(dir.path().c_str(), kBios, kEntry, "t", 0);
    namespace fs = std::filesystem;
    const struct {
        const char* what;
        std::function<void(const fs::path&)> plant;
        std::string reason;
    } cases[] = {
        {"no file", [](const fs::path&) {}, "the slot is empty"},
        {"empty file", [](const fs::path& p) { psx_test::write_file(p, ""); }, "the file is empty"},
        {"10 bytes", [](const fs::path& p) { psx_test::write_file(p, "0123456789"); },
         "the file is too short to be a save state (10 bytes)"},
        {"sparse", [](const fs::path& p) { psx_test::write_file(p, ""), fs::resize_file(p, 1 << 20); },
         "the file is not a save state"},
        {"random", [](const fs::path& p) {
             std::string r(4096, 0);
             for (size_t i = 0; i < r.size(); ++i) r[i] = char(i * 131 + 7);
             psx_test::write_file(p, r);
         }, "the file is not a save state"},
        {"too large", [](const fs::path& p) { psx_test::write_file(p, ""), fs::resize_file(p, 65u << 20); },
         "the file is too large to be a save state (68157440 bytes)"},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, "the file is a folder"},
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         "the file is not a regular file (a FIFO, device or socket)"},
        {"/dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         "the file is not a regular file (a FIFO, device or socket)"},
        {"dangling link", [&](const fs::path& p) { fs::create_symlink(dir / "gone.pst", p); },
         "the file is a link to something that does not exist"},
    };
    const std::vector<uint8_t> before = m.image(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path p = slot_file(4, "pst");
        fs::remove_all(p);
        c.plant(p);
        const std::string staged = c.reason == "the slot is empty" ? "is empty" : "cannot be used: " + c.reason;
        EXPECT_EQ(savestate_slot_problem(4), staged);
        char why[96];
        EXPECT_EQ(savestate_slot_compatible(4, why, sizeof why), 0);
        EXPECT_STRNE(why, "not_configured");
        ASSERT_TRUE(savestate_request_load(4));
        savestate_poll(&m.cpu, kEntry);  // refused, so it returns
        EXPECT_TRUE(savestate_take_load_failed());
        EXPECT_EQ(savestate_last_failure(), c.reason);
        EXPECT_EQ(m.image(true), before);
        fs::remove_all(p);
    }
    // The menu reads each slot's thumbnail: a FIFO there is passed over, not waited on.
    ASSERT_EQ(::mkfifo(slot_file(4, "thumb").c_str(), 0644), 0);
    std::vector<uint32_t> px(SAVESTATE_THUMB_W * SAVESTATE_THUMB_H);
    EXPECT_EQ(savestate_read_thumb(4, px.data(), SAVESTATE_THUMB_W, SAVESTATE_THUMB_H), 0);
    fs::remove(slot_file(4, "thumb"));
    // A good one stages.
    ASSERT_TRUE(savestate_request_save(4));
    savestate_poll(&m.cpu, kEntry);
    EXPECT_EQ(savestate_slot_problem(4), "");
}

// A state file refused before its image is looked at says so on standard error: a name that
// does not open is "missing", a length no image has is a "bad size"; either way nothing loads.
TEST_F(Checks, ARefusedStateFileIsLoggedByKind) {
    namespace fs = std::filesystem;
    const fs::path p = dir / "refused.pst";
    const struct {
        const char* what;
        std::function<void()> plant;
        std::string line;
    } cases[] = {
        {"no file", [] {}, "boot_state: reject \u2014 missing " + p.string() + "\n"},
        {"folder", [&] { fs::create_directory(p); }, "boot_state: reject \u2014 missing " + p.string() + "\n"},
        {"empty", [&] { psx_test::write_file(p, ""); }, "boot_state: reject \u2014 bad size 0 for " + p.string() + "\n"},
        {"35 bytes", [&] { psx_test::write_file(p, std::string(35, 'x')); },
         "boot_state: reject \u2014 bad size 35 for " + p.string() + "\n"},
        {"too large", [&] { psx_test::write_file(p, ""), fs::resize_file(p, 65u << 20); },
         "boot_state: reject \u2014 bad size 68157440 for " + p.string() + "\n"},
        {"not a state", [&] { psx_test::write_file(p, std::string(64, 'x')); },
         "boot_state: reject \u2014 " + p.string() + ": the file is not a save state\n"},
    };
    const std::vector<uint8_t> before = m.image(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(p);
        c.plant();
        ::testing::internal::CaptureStderr();
        const int loaded = load(p);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(loaded, 0);
        EXPECT_EQ(m.image(true), before);
    }
    // A slot's file is read the same way.
    savestate_configure(dir.path().c_str(), kBios, kEntry, "t", 0);
    const fs::path slot = slot_file(2, "pst");
    psx_test::write_file(slot, "");
    ASSERT_TRUE(savestate_request_load(2));
    ::testing::internal::CaptureStderr();
    savestate_poll(&m.cpu, kEntry);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("boot_state: reject \u2014 bad size 0 for " + slot.string() + "\n"), std::string::npos) << err;
    EXPECT_TRUE(savestate_take_load_failed());
    EXPECT_EQ(m.image(true), before);
}

// A save that cannot be written says why: a full disk, a read-only folder. Needs a small file
// system of its own (skipped where it cannot be mounted).
TEST_F(Checks, AFailedSaveSaysWhy) {
    const struct {
        bool read_only;
        const char* reason;
    } cases[] = {{false, "No space left on device"}, {true, "Read-only file system"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        psx_test::SmallFileSystem disk(16 * 1024);
        if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
        savestate_configure(disk.path().c_str(), kBios, kEntry, "t", 0);
        if (c.read_only) {
            ASSERT_TRUE(disk.make_read_only());
        }
        ASSERT_TRUE(savestate_request_save(2));
        savestate_poll(&m.cpu, kEntry);
        EXPECT_TRUE(savestate_take_save_failed());
        EXPECT_STREQ(savestate_last_failure(), c.reason);
        EXPECT_FALSE(savestate_slot_exists(2));
        savestate_reset();
    }
}

// The thumbnail beside a state is that state's: an old picture left by a save killed between the
// two files is not shown, and the next save removes what the killed one left behind.
TEST_F(Checks, StateAndThumbnailStayAPair) {
    namespace fs = std::filesystem;
    savestate_configure(dir.path().c_str(), kBios, kEntry, "t", 0);
    std::vector<uint32_t> px(SAVESTATE_THUMB_W * SAVESTATE_THUMB_H);
    ASSERT_TRUE(savestate_request_save(2));
    savestate_poll(&m.cpu, kEntry);
    ASSERT_TRUE(savestate_slot_exists(2));
    EXPECT_TRUE(savestate_read_thumb(2, px.data(), SAVESTATE_THUMB_W, SAVESTATE_THUMB_H));
    // Killed after the state's rename, before the thumbnail's: the new state, the old picture and
    // the picture's temporary file.
    std::string why;
    ASSERT_TRUE(boot_state_save_file(&m.cpu, kBios, kEntry, slot_file(2, "pst").c_str(), 0x12345678u, &why)) << why;
    const std::string pid = std::to_string(psx_test::ended_process_id());
    const fs::path left_thumb = slot_file(2, "thumb") + "." + pid + ".k3x.tmp";
    const fs::path left_state = slot_file(2, "pst") + "." + pid + ".tmp";
    psx_test::write_file(left_thumb, "half a picture");
    psx_test::write_file(left_state, "half a state");
    EXPECT_FALSE(savestate_read_thumb(2, px.data(), SAVESTATE_THUMB_W, SAVESTATE_THUMB_H));
    ASSERT_TRUE(savestate_request_save(2));
    savestate_poll(&m.cpu, kEntry);
    EXPECT_TRUE(savestate_read_thumb(2, px.data(), SAVESTATE_THUMB_W, SAVESTATE_THUMB_H));
    EXPECT_FALSE(fs::exists(left_thumb));
    EXPECT_FALSE(fs::exists(left_state));
    for (const auto& e : fs::directory_iterator(dir / "t")) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

// A save killed mid-write leaves temporaries of slots the player may never save again: the next
// start removes those of processes that no longer run, and leaves a live writer's alone.
TEST_F(Checks, StartRemovesTemporariesOfKilledSaves) {
    namespace fs = std::filesystem;
    savestate_configure(dir.path().c_str(), kBios, kEntry, "t", 0);
    const std::string dead = std::to_string(psx_test::ended_process_id()), live = std::to_string(::getppid());
    const fs::path left[] = {slot_file(5, "thumb") + "." + dead + ".k3x.tmp", slot_file(6, "pst") + "." + dead + ".tmp"};
    const fs::path kept = slot_file(7, "thumb") + "." + live + ".a1.tmp";
    for (const fs::path& p : left) psx_test::write_file(p, "half");
    psx_test::write_file(kept, "being written");
    savestate_reset();
    savestate_configure(dir.path().c_str(), kBios, kEntry, "t", 0);
    for (const fs::path& p : left) EXPECT_FALSE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::exists(kept));
}

// Slot files live under a card folder of any depth.
TEST_F(Checks, SlotsSaveUnderADeepFolder) {
    std::string deep = dir.path().string();
    while (deep.size() < 900) deep += "/a-rather-long-folder-name";
    savestate_configure(deep.c_str(), kBios, kEntry, "bios_0123abcd", 0);
    ASSERT_TRUE(savestate_request_save(7));
    savestate_poll(&m.cpu, kEntry);
    EXPECT_FALSE(savestate_take_save_failed()) << savestate_last_failure();
    EXPECT_TRUE(savestate_slot_exists(7));
    EXPECT_EQ(savestate_slot_file(7, -1, "pst").rfind(deep + "/bios_0123abcd/state_80010000_slot07.pst", 0), 0u);
}

}  // namespace

namespace {

// The host's answers to a load that needs another disc, scripted: the disc it is asked for, the
// image it then puts in the drive (none: it refuses with `refusal`), and what it was told.
struct MountScript {
    std::filesystem::path image;
    std::string refusal;
    std::vector<int> asked, results;
    std::vector<std::string> refused;
    std::vector<int> notified_ok;
};
MountScript* s_mount = nullptr;

const SavestateFrontendHooks kMountHooks = {
    [](int, int, const char* text) { s_mount->refused.push_back(text ? text : ""); },
    [](int is_load, int, int ok) {
        if (is_load) s_mount->notified_ok.push_back(ok);
    },
    nullptr,
    [](int disc, char* reason, size_t size) {
        s_mount->asked.push_back(disc);
        if (s_mount->image.empty()) return std::snprintf(reason, size, "%s", s_mount->refusal.c_str()), 0;
        return cdrom_restore_mount_begin(s_mount->image.c_str(), nullptr);
    },
    [](int disc, int ok) {
        s_mount->results.push_back(disc * 10 + ok);
        cdrom_restore_mount_end(ok);
    },
    nullptr,
    nullptr,
};

// A slot saved on disc 1 of a two-disc set, loaded with disc 2 in the drive: the slot is found
// under disc 1 and counts as loadable (its disc is checked once it is in), the host is asked to
// mount disc 1, and when it cannot, or mounts an image that is not the state's disc, the load
// fails with the reason, the drive keeps disc 2 and the machine is as it was.
TEST_F(Checks, AStateOfAnotherDiscAsksForThatDiscAndFailsWithoutIt) {
    const auto iso = [&](const char* name, const char* exe) {
        return psx_test::make_iso(dir.path(), name,
                                  {{"SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\n"}, {"MAIN.EXE", std::string(4096, *exe)}},
                                  "GAME");
    };
    const std::filesystem::path disc1 = iso("one.iso", "1"), disc2 = iso("two.iso", "2"), stranger = iso("x.iso", "x");
    ASSERT_FALSE(disc1.empty()) << "genisoimage is needed for this test";
    const int set[2] = {1, 2};
    savestate_set_disc_roster(set, 2);
    savestate_set_disc_scope(1);
    savestate_configure(dir.path().c_str(), kBios, kEntry, "t", 0);
    cdrom_init(disc1.c_str());
    ASSERT_TRUE(savestate_request_save(3));
    savestate_poll(&m.cpu, kEntry);
    ASSERT_FALSE(savestate_take_save_failed()) << savestate_last_failure();
    ASSERT_TRUE(std::filesystem::exists(dir / "t" / "state_80010000_disc1_slot03.pst"));

    cdrom_init(disc2.c_str());
    savestate_note_disc_mounted(2);
    EXPECT_EQ(savestate_slot_disc(3), 1);
    EXPECT_EQ(savestate_slot_problem(3), "");
    const std::vector<uint8_t> before = m.image(true);
    const uint32_t sectors = cdrom_mounted_sector_count();
    const struct {
        const char* what;
        std::filesystem::path image;
        const char* refusal;
        std::vector<std::string> refused;
        std::vector<int> results, notified_ok;
        std::string failure;
    } cases[] = {
        {"the host cannot mount it", {}, "its image was not found", {"Slot 4 needs disc 1: its image was not found"},
         {}, {}, "Slot 4 needs disc 1: its image was not found"},
        {"the host has no reason", {}, "", {"Slot 4 needs disc 1: this state cannot be loaded by this build"}, {}, {},
         "Slot 4 needs disc 1: this state cannot be loaded by this build"},
        {"the image mounted is another disc", stranger, "", {}, {10}, {0},
         "the state was taken on another disc (its SYSTEM.CNF or program differs from this one's)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MountScript script;
        script.image = c.image, script.refusal = c.refusal;
        s_mount = &script;
        savestate_set_frontend_hooks(&kMountHooks);
        ASSERT_TRUE(savestate_request_load(3));
        savestate_poll(&m.cpu, kEntry);  // fails, so it returns
        savestate_set_frontend_hooks(nullptr);
        s_mount = nullptr;
        EXPECT_EQ(script.asked, std::vector<int>{1});
        EXPECT_EQ(script.refused, c.refused);
        EXPECT_EQ(script.results, c.results);
        EXPECT_EQ(script.notified_ok, c.notified_ok);
        EXPECT_TRUE(savestate_take_load_failed());
        EXPECT_EQ(savestate_last_failure(), c.failure);
        EXPECT_EQ(savestate_disc_scope(), 2);
        EXPECT_EQ(cdrom_mounted_sector_count(), sectors) << "the drive no longer holds disc 2";
        EXPECT_EQ(m.image(true), before);
    }
}

}  // namespace

namespace {

std::vector<std::string> s_refused;
int s_netplay_allows = 1;
const SavestateFrontendHooks kNetplayHooks = {
    [](int, int, const char* text) { s_refused.push_back(text ? text : ""); }, nullptr, nullptr, nullptr, nullptr,
    [] { return s_netplay_allows; },
    nullptr,
};

// A title netplay profile that allows no save states refuses saves and loads while its match runs.
TEST_F(Checks, ANetplayModeWithoutSaveStatesRefusesSavesAndLoads) {
    savestate_configure(dir.path().c_str(), kBios, kEntry, "t", 0);
    savestate_set_frontend_hooks(&kNetplayHooks);
    s_refused.clear();
    s_netplay_allows = 0;
    EXPECT_FALSE(savestate_request_save(2));
    EXPECT_FALSE(savestate_request_load(2));
    EXPECT_EQ(s_refused, (std::vector<std::string>{"Save states are unavailable in this netplay mode",
                                                   "Save states are unavailable in this netplay mode"}));
    s_netplay_allows = 1;
    EXPECT_TRUE(savestate_request_save(2));
    savestate_poll(&m.cpu, kEntry);
    savestate_set_frontend_hooks(nullptr);
    EXPECT_FALSE(savestate_take_save_failed()) << savestate_last_failure();
    EXPECT_EQ(s_refused.size(), 2u);
}

}  // namespace

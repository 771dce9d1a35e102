// The check section of slot files: a damaged byte in any section is refused by the section's
// name with the machine untouched, a state loads only on the disc it was taken on (one byte of
// SYSTEM.CNF or of the program tells discs apart), and an earlier build's file without the
// section still loads, unchecked and said so.
#include <gtest/gtest.h>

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
    void TearDown() override { cdrom_init("/nonexistent/none.cue"); }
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
    const struct {
        const char* what;
        size_t at;
        const char* reason;
    } whole[] = {
        {"check section", secs.back().header + 16 + 20, "the state's check section is damaged"},
        {"section count", 28, "the state file is cut short or its sections are damaged"},
    };
    for (const auto& c : whole) {
        std::vector<uint8_t> bad = good;
        bad[c.at] ^= 0x01;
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
    const std::filesystem::path a = iso("a.iso", cnf, exe), copy = iso("copy.iso", cnf, exe),
                                other_cnf = iso("cnf.iso", cnf2, exe), other_exe = iso("exe.iso", cnf, exe2);
    ASSERT_FALSE(a.empty()) << "genisoimage is needed for this test";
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

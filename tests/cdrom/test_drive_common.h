// Shared fixture of the drive suites: a generated Mode 2 disc (data track of patterned sectors,
// optional audio tracks) mounted on a freshly started drive.
#pragma once
#include <gtest/gtest.h>
#include "cdrom/cdrom.h"
#include "tests/support/cdrom_drive.h"
#include "tests/support/test_paths.h"
#include "tools/disc_image/disc_sectors.h"

namespace cdrom_test {

// The console's drive raises GetStat's answer on the line some 46,000 cycles after the command's
// write (its timing log: 24,024 to 137,104 over 100 runs, 45,993 on average); ours at the average.
constexpr uint64_t kGetStatAnswer = 45993;

inline uint8_t pattern_byte(uint32_t lba, uint32_t i) { return (uint8_t)(lba * 7 + i * 13 + (i >> 8)); }

inline std::vector<uint8_t> pattern_sectors(uint32_t count) {
    std::vector<uint8_t> out(2352 * (size_t)count);
    uint8_t user[2048];
    for (uint32_t l = 0; l < count; ++l) {
        for (uint32_t i = 0; i < 2048; ++i) user[i] = pattern_byte(l, i);
        disc_image::make_mode2_form1_sector(l, user, out.data() + 2352 * (size_t)l);
    }
    return out;
}

class DriveTest : public ::testing::Test {
protected:
    psx_test::TempDir dir;
    std::filesystem::path cue;
    void mount(uint32_t data_sectors = 5000, std::vector<std::vector<uint8_t>> audio = {}) {
        cue = write_disc(dir.path(), "disc", pattern_sectors(data_sectors), audio);
        reset(cue);
    }
    // Sends a command, expects its first interrupt, returns the response bytes and acks.
    std::vector<uint8_t> first(uint8_t cmd, const std::vector<uint8_t>& params = {}, uint8_t type = 3) {
        command(cmd, params);
        EXPECT_NE(run_until_irq(100000), UINT64_MAX);
        EXPECT_EQ(irq_type(), type) << "command 0x" << std::hex << (int)cmd;
        auto r = responses();
        ack();
        return r;
    }
    // Reads from `lba` until its first sector has come, then pauses until the Pause completes.
    void read_one_sector_and_pause(uint32_t lba) {
        setloc(lba);
        first(0x06);
        ASSERT_NE(run_until_irq(), UINT64_MAX);
        ASSERT_EQ(irq_type(), 1);
        ack();
        first(0x09);
        ASSERT_NE(run_until_irq(), UINT64_MAX);
        ASSERT_EQ(irq_type(), 2);
        ack();
    }
    void setloc(uint32_t lba) {
        uint32_t a = lba + 150;
        auto bcd = [](uint32_t v) { return (uint8_t)((v / 10) << 4 | (v % 10)); };
        first(0x02, {bcd(a / 4500), bcd((a / 75) % 60), bcd(a % 75)});
    }
};

} // namespace cdrom_test

// The memory-card formatter: the card it writes byte by byte, that the runtime's card reader and
// the launcher's own reader accept it as an empty formatted card, and that it never writes over
// an existing file nor leaves a partial one when the write fails.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "host/cards/memcard.h"
#include "launcher/services/launcher_memcard.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

TEST(MemcardFormat, WritesTheBlankCardLayout) {
    psx_test::TempDir dir;
    const fs::path card = dir / "new.mcd";
    ASSERT_EQ(vantorui_memcard_format_file(card.c_str()), 0);
    const std::vector<uint8_t> b = psx_test::read_bytes(card);
    ASSERT_EQ(b.size(), 131072u);
    struct Byte {
        size_t at;
        uint8_t value;
    } bytes[] = {{0, 'M'},     {1, 'C'},     {127, 0x0E},  {128, 0xA0},  {136, 0xFF},  {137, 0xFF},
                 {255, 0xA0},  {1920, 0xA0}, {2047, 0xA0}, {2048, 0xFF}, {2051, 0xFF}, {2052, 0x00},
                 {2175, 0x00}, {4479, 0x00}, {4480, 0xFF}, {4608, 0x00}, {8192, 0xFF}, {131071, 0xFF}};
    for (const Byte& x : bytes) EXPECT_EQ(b[x.at], x.value) << "byte " << x.at;
    EXPECT_TRUE(std::equal(b.begin(), b.begin() + 128, b.begin() + 8064)) << "frame 63 copies frame 0";
    // Every frame of block 0 that carries data has its XOR checksum in byte 127.
    for (int f = 0; f < 36; ++f) {
        uint8_t x = 0;
        for (int i = 0; i < 127; ++i) x ^= b[f * 128 + i];
        EXPECT_EQ(b[f * 128 + 127], x) << "frame " << f;
    }

    MemcardSummary s{};
    ASSERT_EQ(memcard_summary_path(card.c_str(), &s), 0);
    EXPECT_TRUE(s.exists && s.formatted);
    EXPECT_EQ(s.used_blocks, 0u);
    // The runtime's card port loads it and reads its header sector back.
    memcard_reset();
    ASSERT_EQ(memcard_rebind_path(0, card.c_str()), 0);
    memcard_reload_bound();
    EXPECT_EQ(memcard_is_present(0), 1);
    uint8_t sector[128] = {};
    memcard_read_sector(0, 0, sector);
    EXPECT_EQ(sector[0], 'M');
    EXPECT_EQ(sector[1], 'C');
    memcard_reset();
    VantorLauncherCMemcard mine{};
    ASSERT_EQ(launcher_memcard_read(card.c_str(), &mine), 1);
    EXPECT_TRUE(mine.formatted);
    EXPECT_EQ(mine.used_blocks, 0);
}

TEST(MemcardFormat, RefusesAndLeavesNothingBehind) {
    psx_test::TempDir dir;
    const fs::path held = dir / "saves.mcd";
    psx_test::write_file(held, "the player's saves");
    std::string why;
    EXPECT_EQ(vantorui_memcard_format_file(held.c_str(), &why), -1);
    EXPECT_EQ(psx_test::read_file(held), "the player's saves");
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(vantorui_memcard_format_file("", &why), -1);
    EXPECT_EQ(vantorui_memcard_format_file(nullptr), -1);

    // A folder the card cannot be written into: the failure is reported and no file, partial or
    // whole, remains there.
    const fs::path locked = dir / "locked";
    fs::create_directory(locked);
    ::chmod(locked.c_str(), 0500);
    const bool writable_anyway = ::access(locked.c_str(), W_OK) == 0;  // running as root
    if (!writable_anyway) {
        EXPECT_EQ(vantorui_memcard_format_file((locked / "card.mcd").c_str(), &why), -1);
        EXPECT_FALSE(why.empty());
        EXPECT_TRUE(fs::is_empty(locked));
    }
    ::chmod(locked.c_str(), 0700);
    // A path below a regular file can never be created, whoever runs the test.
    EXPECT_EQ(vantorui_memcard_format_file((held / "card.mcd").c_str(), &why), -1);
    EXPECT_EQ(psx_test::read_file(held), "the player's saves");
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_TRUE(e.path() == held || e.path() == locked) << e.path();
}

}  // namespace

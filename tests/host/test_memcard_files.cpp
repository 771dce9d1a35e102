// Memory-card files: create on first use, payload kept through flushes, crash-safe publish
// (no temporary left, stale names skipped), unreadable cards never formatted over, rebinding
// never replacing a card already in the new folder, replay cards and the launcher summary.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "host/memcard.h"
#include "tests/support/sio_unprivileged.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

std::string formatted() {
    std::string img(MEMCARD_SIZE, '\0');
    memcard_format(reinterpret_cast<uint8_t*>(img.data()));
    return img;
}

std::vector<std::string> names_in(const fs::path& d) {
    std::vector<std::string> v;
    for (auto& e : fs::directory_iterator(d)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

class MemcardFiles : public ::testing::Test {
protected:
    void SetUp() override { memcard_reset(); }
    void TearDown() override { memcard_reset(); }
    psx_test::TempDir dir;
    uint8_t sector[128];
    void fill(uint8_t v) { memset(sector, v, 128); }
};

TEST_F(MemcardFiles, FormatLayout) {
    std::string img = formatted();
    auto at = [&](int s, int b) { return uint8_t(img[size_t(s) * 128 + size_t(b)]); };
    EXPECT_EQ(at(0, 0), 'M');
    EXPECT_EQ(at(0, 1), 'C');
    EXPECT_EQ(at(0, 127), 0x0E);
    uint8_t x = 0;
    for (int b = 0; b < 127; ++b) x ^= at(0, b);
    EXPECT_EQ(x, at(0, 127));
    for (int s = 1; s <= 15; ++s) {
        EXPECT_EQ(at(s, 0), 0xA0);
        EXPECT_EQ(at(s, 8), 0xFF);
        EXPECT_EQ(at(s, 9), 0xFF);
        EXPECT_EQ(at(s, 10), 0x00);
        EXPECT_EQ(at(s, 127), 0xA0);
    }
    for (int s = 16; s <= 35; ++s) {
        EXPECT_EQ(at(s, 3), 0xFF);
        EXPECT_EQ(at(s, 4), 0x00);
        EXPECT_EQ(at(s, 9), 0xFF);
        EXPECT_EQ(at(s, 127), 0x00);
    }
    EXPECT_EQ(at(40, 0), 0);
    EXPECT_EQ(img.substr(63 * 128, 128), img.substr(0, 128));
    EXPECT_EQ(at(64, 0), 0xFF);
    EXPECT_EQ(at(1023, 127), 0xFF);
}

TEST_F(MemcardFiles, MissingFilesAreCreatedFormatted) {
    fs::path sub = dir / "a/b";
    memcard_init(sub.c_str());
    EXPECT_EQ(psx_test::read_file(sub / "card1.mcd"), formatted());
    EXPECT_EQ(psx_test::read_file(sub / "card2.mcd"), formatted());
    EXPECT_TRUE(memcard_is_present(0));
    EXPECT_TRUE(memcard_is_present(1));
    EXPECT_FALSE(memcard_is_present(2));
}

// The reset clears only the card pages a session touched; a used card must still vanish whole.
TEST_F(MemcardFiles, ResetForgetsBothCardsAfterUse) {
    memcard_init(dir.path().c_str());
    fill(0x77);
    ASSERT_EQ(memcard_write_sector(0, 0, sector), 0);
    ASSERT_EQ(memcard_write_sector(1, 1023, sector), 0);
    memcard_reset();
    for (int slot = 0; slot < 2; ++slot) {
        const char* path = nullptr;
        uint8_t first[2] = {1, 1};
        int present = 1, dirty = 1;
        ASSERT_EQ(memcard_debug_info(slot, &path, first, &present, &dirty), 0);
        EXPECT_STREQ(path, "") << slot;
        EXPECT_EQ(first[0] | first[1], 0) << slot;
        EXPECT_EQ(present, 0) << slot;
        EXPECT_EQ(dirty, 0) << slot;
    }
}

TEST_F(MemcardFiles, ShortFileLeavesSlotEmptyAndUntouched) {
    psx_test::write_file(dir / "card1.mcd", "short");
    memcard_init(dir.path().c_str());
    EXPECT_FALSE(memcard_is_present(0));
    EXPECT_EQ(psx_test::read_file(dir / "card1.mcd"), "short");
}

TEST_F(MemcardFiles, UnreadableExistingCardIsNeverFormattedOver) {
    std::string saves = formatted();
    saves[64 * 128] = 'S';  // a save the player would lose
    psx_test::write_file(dir / "card1.mcd", saves);
    // Writable but not readable by the player: a loader that formats on any open failure
    // would truncate it.
    if (geteuid() == 0) {
        ASSERT_EQ(chown((dir / "card1.mcd").c_str(), 65534, 65534), 0);
    }
    chmod((dir / "card1.mcd").c_str(), 0200);
    chmod(dir.path().c_str(), 0777);
    bool ok = sio_test::run_unprivileged([&] {
        memcard_init(dir.path().c_str());
        return !memcard_is_present(0) && memcard_is_present(1);
    });
    chmod((dir / "card1.mcd").c_str(), 0644);
    EXPECT_TRUE(ok);
    EXPECT_EQ(psx_test::read_file(dir / "card1.mcd"), saves);
}

TEST_F(MemcardFiles, PayloadSurvivesFlushAndNoTemporaryRemains) {
    std::string img = formatted();
    psx_test::write_file(dir / "card1.mcd", img + "Z");
    memcard_init(dir.path().c_str());
    ASSERT_TRUE(memcard_is_present(0));
    fill(0x42);
    ASSERT_EQ(memcard_write_sector(0, 100, sector), 0);
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), 0);
    std::string now = psx_test::read_file(dir / "card1.mcd");
    ASSERT_EQ(now.size(), size_t(MEMCARD_SIZE) + 1);
    EXPECT_EQ(now.back(), 'Z');
    EXPECT_EQ(now[100 * 128], 0x42);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"card1.mcd", "card2.mcd"}));
}

TEST_F(MemcardFiles, OversizedPayloadIsNeverWrittenBack) {
    std::string big = formatted() + std::string(MEMCARD_SIZE + 1, 'p');
    psx_test::write_file(dir / "card1.mcd", big);
    memcard_init(dir.path().c_str());
    ASSERT_TRUE(memcard_is_present(0));
    uint8_t out[128];
    EXPECT_EQ(memcard_read_sector(0, 0, out), 0);
    EXPECT_EQ(out[0], 'M');
    fill(1);
    memcard_write_sector(0, 70, sector);
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), -2);
    EXPECT_EQ(psx_test::read_file(dir / "card1.mcd"), big);
}

TEST_F(MemcardFiles, StaleTemporaryNameIsSkipped) {
    memcard_init(dir.path().c_str());
    memcard_reset();  // restart the name counter, keep the files
    memcard_init(dir.path().c_str());
    std::string stale = (dir / "card1.mcd").string() + ".tmp." + std::to_string(getpid()) + ".1";
    psx_test::write_file(stale, "stale");
    fill(9);
    memcard_write_sector(0, 50, sector);
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), 0);
    EXPECT_EQ(psx_test::read_file(stale), "stale");
    EXPECT_EQ(psx_test::read_file(dir / "card1.mcd")[50 * 128], 9);
    EXPECT_EQ(names_in(dir.path()).size(), 3u);  // both cards and the stale file only
}

TEST_F(MemcardFiles, RebindDirWritesBothCardsIntoNewFolder) {
    memcard_init((dir / "old").c_str());
    fill(3);
    memcard_write_sector(1, 80, sector);
    EXPECT_EQ(memcard_rebind_dir((dir / "new").c_str()), 0);
    EXPECT_EQ(psx_test::read_file(dir / "new/card1.mcd"), formatted());
    EXPECT_EQ(psx_test::read_file(dir / "new/card2.mcd")[80 * 128], 3);
    const char* path = nullptr;
    memcard_debug_info(1, &path, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::string(path), (dir / "new/card2.mcd").string());
}

TEST_F(MemcardFiles, RebindDirNeverOverwritesExistingCard) {
    memcard_init((dir / "old").c_str());
    fs::create_directories(dir / "new");
    std::string theirs = formatted();
    theirs[64 * 128] = 'Q';
    psx_test::write_file(dir / "new/card2.mcd", theirs);
    EXPECT_EQ(memcard_rebind_dir((dir / "new").c_str()), -1);
    EXPECT_EQ(psx_test::read_file(dir / "new/card2.mcd"), theirs);
    EXPECT_FALSE(fs::exists(dir / "new/card1.mcd"));
    const char* path = nullptr;
    memcard_debug_info(0, &path, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::string(path), (dir / "old/card1.mcd").string());
}

TEST_F(MemcardFiles, ReplayCardsReplaceAndRestorePlayerCards) {
    memcard_init(dir.path().c_str());
    std::vector<uint8_t> images(2 * MEMCARD_SIZE, 0x11);
    ASSERT_EQ(memcard_replay_begin(images.data(), 1), 0);
    EXPECT_TRUE(memcard_is_present(0));
    EXPECT_FALSE(memcard_is_present(1));
    fill(0x66);
    memcard_write_sector(0, 0, sector);
    memcard_flush_all();  // replay cards are never written back
    EXPECT_EQ(psx_test::read_file(dir / "card1.mcd"), formatted());
    memcard_replay_end();
    uint8_t out[128];
    memcard_read_sector(0, 0, out);
    EXPECT_EQ(out[0], 'M');
    EXPECT_TRUE(memcard_is_present(1));
}

TEST_F(MemcardFiles, ReplayBeginRefusedWhenDirtyCardCannotBeWritten) {
    memcard_init((dir / "gone").c_str());
    fill(5);
    memcard_write_sector(0, 90, sector);
    fs::remove_all(dir / "gone");
    std::vector<uint8_t> images(2 * MEMCARD_SIZE, 0);
    EXPECT_EQ(memcard_replay_begin(images.data(), 3), -1);
    uint8_t out[128];
    memcard_read_sector(0, 90, out);
    EXPECT_EQ(out[0], 5);  // the player's card stayed in place
}

TEST_F(MemcardFiles, SummaryCountsUsedBlocks) {
    std::string img = formatted();
    img[2 * 128] = char(0x51);
    img[7 * 128] = char(0x52);
    psx_test::write_file(dir / "c.mcd", img);
    MemcardSummary s;
    ASSERT_EQ(memcard_summary_path((dir / "c.mcd").c_str(), &s), 0);
    EXPECT_EQ(s.exists, 1u);
    EXPECT_EQ(s.formatted, 1u);
    EXPECT_EQ(s.used_blocks, 2u);
    EXPECT_EQ(s.total_blocks, 15u);
    EXPECT_EQ(s.used[1], 1);
    EXPECT_EQ(s.used[6], 1);
    EXPECT_EQ(s.size, uint64_t(MEMCARD_SIZE));
    ASSERT_EQ(memcard_summary_path((dir / "none.mcd").c_str(), &s), 0);
    EXPECT_EQ(s.exists, 0u);
    EXPECT_EQ(memcard_summary_path("x", nullptr), -1);
}

TEST_F(MemcardFiles, CodecSeesPayloadAndWritesNewOne) {
    psx_test::write_file(dir / "card1.mcd", formatted() + "old");
    static std::string seen;
    auto load = [](int slot, const uint8_t*, const uint8_t* p, uint32_t n) {
        if (slot == 0) seen.assign(reinterpret_cast<const char*>(p ? p : (const uint8_t*)""), n);
        return 0;
    };
    auto save = [](int, const uint8_t*, uint8_t* out, uint32_t) -> uint32_t {
        memcpy(out, "new!", 4);
        return 4;
    };
    memcard_set_extension_codec(load, save);
    memcard_init(dir.path().c_str());
    EXPECT_EQ(seen, "old");
    fill(2);
    memcard_write_sector(0, 70, sector);
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), 0);
    EXPECT_EQ(psx_test::read_file(dir / "card1.mcd").substr(MEMCARD_SIZE), "new!");
    EXPECT_EQ(memcard_replay_supported(), 0);
}

}  // namespace

// Memory-card files: create on first use, payload kept through flushes, crash-safe publish
// (no temporary left, stale names skipped, stale ones of dead runs removed, a kill leaving a
// whole card), links written through, read-only cards kept, paths of any length, one message
// per failing card, the port's writes published off the emulation thread and coalesced,
// unreadable cards never formatted over, rebinding never replacing a card already in the new
// folder, replay cards and the launcher summary.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "host/cards/memcard.h"
#include "tests/support/sio_bus.h"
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
    // A FIFO or a folder is no card, and the FIFO is not waited on.
    ASSERT_EQ(::mkfifo((dir / "pipe.mcd").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.mcd");
    for (const char* name : {"pipe.mcd", "folder.mcd"}) {
        ASSERT_EQ(memcard_summary_path((dir / name).c_str(), &s), 0);
        EXPECT_EQ(s.exists, 0u) << name;
    }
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

// Messages on standard error while `act` runs.
std::string stderr_of(const std::function<void()>& act) {
    ::testing::internal::CaptureStderr();
    act();
    return ::testing::internal::GetCapturedStderr();
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(MemcardFiles, LinkedCardIsWrittenThroughToItsTarget) {
    struct Case {
        const char* what;
        std::string target;  // as written in the link
        bool exists;         // the target holds a card before the run
    } cases[] = {
        {"absolute link", (dir / "saves/real1.mcd").string(), true},
        {"relative link", "saves/real1.mcd", true},
        {"dangling link", "saves/real1.mcd", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        memcard_reset();
        fs::remove_all(dir / "saves");
        fs::remove(dir / "card1.mcd");
        fs::create_directories(dir / "saves");
        if (c.exists) psx_test::write_file(dir / "saves/real1.mcd", formatted());
        fs::create_symlink(c.target, dir / "card1.mcd");
        memcard_init(dir.path().c_str());
        ASSERT_TRUE(memcard_is_present(0));
        fill(0x3C);
        memcard_write_sector(0, 77, sector);
        memcard_flush(0);
        EXPECT_EQ(memcard_last_flush_result(0), 0);
        EXPECT_TRUE(fs::is_symlink(dir / "card1.mcd"));
        std::string real = psx_test::read_file(dir / "saves/real1.mcd");
        ASSERT_EQ(real.size(), size_t(MEMCARD_SIZE));
        EXPECT_EQ(real[77 * 128], 0x3C);
        EXPECT_EQ(names_in(dir / "saves"), (std::vector<std::string>{"real1.mcd"}));
    }
}

TEST_F(MemcardFiles, ReadOnlyCardIsKeptAndThePlayerToldOnce) {
    const std::string saves = formatted();
    psx_test::write_file(dir / "card1.mcd", saves);
    chmod((dir / "card1.mcd").c_str(), 0444);
    std::string err = stderr_of([&] {
        memcard_init(dir.path().c_str());
        ASSERT_TRUE(memcard_is_present(0));
        for (int i = 0; i < 3; ++i) {
            fill(uint8_t(i + 1));
            memcard_write_sector(0, 64 + i, sector);
            memcard_flush(0);
            EXPECT_EQ(memcard_last_flush_result(0), -2);
        }
        uint8_t out[128];
        memcard_read_sector(0, 64, out);
        EXPECT_EQ(out[0], 1);  // the game still sees its save for this run
    });
    EXPECT_EQ(count_of(err, "card1.mcd is read-only"), 1u) << err;
    EXPECT_EQ(psx_test::read_file(dir / "card1.mcd"), saves);
    struct stat st;
    ASSERT_EQ(stat((dir / "card1.mcd").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    // A writable card keeps its own mode through a publish rather than taking the temporary's.
    chmod((dir / "card2.mcd").c_str(), 0640);
    memcard_write_sector(1, 64, sector);
    memcard_flush(1);
    ASSERT_EQ(stat((dir / "card2.mcd").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(MemcardFiles, LongCardPathsStayApart) {
    // Past the old 511-character cut the two paths differ only in their last characters.
    fs::path deep = dir.path();
    for (int i = 0; i < 3; ++i) deep /= std::string(200, char('a' + i));
    fs::create_directories(deep);
    const std::string one = (deep / "slot-one.mcd").string(), two = (deep / "slot-two.mcd").string();
    ASSERT_GT(one.size(), 600u);
    MemcardSlotSetting slots[2] = {{one.c_str(), 1}, {two.c_str(), 1}};
    memcard_init_slots(nullptr, slots);
    fill(1);
    memcard_write_sector(0, 64, sector);
    fill(2);
    memcard_write_sector(1, 64, sector);
    memcard_flush_all();
    EXPECT_EQ(psx_test::read_file(one)[64 * 128], 1);
    EXPECT_EQ(psx_test::read_file(two)[64 * 128], 2);
    const char* path = nullptr;
    memcard_debug_info(1, &path, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::string(path), two);
}

TEST_F(MemcardFiles, EachFailingCardIsReportedOnce) {
    // Card 1 carries more trailing data than can be kept; card 2 sits in a folder that turns
    // read-only, so its writes fail on the writer thread.
    fs::create_directories(dir / "ro");
    psx_test::write_file(dir / "big.mcd", formatted() + std::string(MEMCARD_SIZE + 1, 'p'));
    if (geteuid() == 0) {
        // The checker owns both: it may chmod the folder and write the card.
        ASSERT_EQ(chown((dir / "ro").c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown((dir / "big.mcd").c_str(), 65534, 65534), 0);
    }
    chmod(dir.path().c_str(), 0755);
    chmod((dir / "ro").c_str(), 0777);
    const std::string big = (dir / "big.mcd").string(), ro = (dir / "ro/card2.mcd").string();
    bool ok = sio_test::run_unprivileged([&] {
        bool good = true;
        std::string err = stderr_of([&] {
            sio_bus::reset();
            MemcardSlotSetting slots[2] = {{big.c_str(), 1}, {ro.c_str(), 1}};
            memcard_init_slots(nullptr, slots);
            chmod((dir / "ro").c_str(), 0555);
            for (int i = 0; i < 4; ++i) {
                fill(uint8_t(i));
                for (int port = 0; port < 2; ++port) {
                    sio_bus::transfer(port, sio_bus::write_frame(uint16_t(64 + i), sector));
                    memcard_wait_writes();
                }
            }
            memcard_flush_all();
            good = memcard_last_flush_result(0) == -2 && memcard_last_flush_result(1) == -1;
        });
        return good && count_of(err, "big.mcd has more data after its card image") == 1 &&
               count_of(err, "card2.mcd could not be saved") == 1 &&
               count_of(err, "memory card") == 2;
    });
    chmod((dir / "ro").c_str(), 0755);
    EXPECT_TRUE(ok);
}

TEST_F(MemcardFiles, StaleTemporariesOfEndedRunsAreRemovedAtStart) {
    memcard_init(dir.path().c_str());
    memcard_reset();
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    const std::string c1 = (dir / "card1.mcd").string(), c2 = (dir / "card2.mcd").string();
    const std::string dead = c1 + ".tmp." + std::to_string(gone) + ".3";
    const std::string mine = c2 + ".tmp." + std::to_string(getpid()) + ".9";
    const std::string live = c1 + ".tmp.1.4";  // process 1 runs: it may be mid-publish
    const std::string other = c1 + ".tmp.notes";
    for (const std::string& f : {dead, mine, live, other}) psx_test::write_file(f, "x");
    memcard_init(dir.path().c_str());
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_FALSE(fs::exists(mine));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(memcard_is_present(0) && memcard_is_present(1));
}

// The writer thread is held inside its first publish, as a slow disk would hold it: the game's
// further writes all return at once, none of them reaches the disk meanwhile, and once the
// disk is free they land together in one more publish.
struct HeldDisk {
    std::mutex mu;
    std::condition_variable cv;
    bool inside = false, released = false;
    int publishes = 0;
    bool on_game_thread = false;
    std::thread::id game;
};
HeldDisk* held;

TEST_F(MemcardFiles, PortWritesNeverWaitForTheDiskAndAreCoalesced) {
    HeldDisk h;
    h.game = std::this_thread::get_id();
    held = &h;
    sio_bus::reset();
    memcard_init(dir.path().c_str());
    memcard_set_write_gate([](int) {
        std::unique_lock<std::mutex> lock(held->mu);
        ++held->publishes;
        held->on_game_thread |= std::this_thread::get_id() == held->game;
        held->inside = true;
        held->cv.notify_all();
        held->cv.wait(lock, [] { return held->released; });
    });
    auto frame = [&](int i) {
        fill(uint8_t(0x80 + i));
        return sio_bus::transfer(0, sio_bus::write_frame(uint16_t(64 + i), sector)).back().rx;
    };
    EXPECT_EQ(frame(0), 'G');
    {
        std::unique_lock<std::mutex> lock(h.mu);
        h.cv.wait(lock, [&] { return h.inside; });
    }
    for (int i = 1; i < 48; ++i) EXPECT_EQ(frame(i), 'G') << i;
    EXPECT_EQ(psx_test::read_file(dir / "card1.mcd"), formatted());  // nothing written yet
    {
        std::lock_guard<std::mutex> lock(h.mu);
        h.released = true;
    }
    h.cv.notify_all();
    memcard_wait_writes();
    memcard_set_write_gate(nullptr);
    const std::string file = psx_test::read_file(dir / "card1.mcd");
    ASSERT_EQ(file.size(), size_t(MEMCARD_SIZE));
    for (int i = 0; i < 48; ++i) EXPECT_EQ(uint8_t(file[(64 + i) * 128]), 0x80 + i) << i;
    EXPECT_EQ(h.publishes, 2);
    EXPECT_FALSE(h.on_game_thread);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"card1.mcd", "card2.mcd"}));
}

// A run killed while its writer publishes leaves a card that is one of the images the game
// made, never a torn mix; the next start removes what the kill left behind.
TEST_F(MemcardFiles, KillWhileSavingLeavesAWholeCard) {
    memcard_init(dir.path().c_str());
    memcard_reset();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        ::alarm(10);
        sio_bus::reset();
        memcard_init(dir.path().c_str());
        uint8_t data[128];
        // Write k puts generation k / 64 into sector 64 + k % 64: every whole image reads as
        // generation g + 1 up to some sector and g after it.
        for (int k = 0; k < 1000000; ++k) {
            memset(data, (k / 64) & 0xFF, 128);
            sio_bus::transfer(0, sio_bus::write_frame(uint16_t(64 + k % 64), data));
            if (k == 300) (void)!write(ready[1], "r", 1);
        }
        _exit(0);
    }
    close(ready[1]);  // a child that dies early then ends the read instead of hanging it
    char r;
    const ssize_t got = read(ready[0], &r, 1);
    close(ready[0]);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ASSERT_EQ(got, 1) << "the saving child ended before it was killed";
    const std::string file = psx_test::read_file(dir / "card1.mcd");
    ASSERT_EQ(file.size(), size_t(MEMCARD_SIZE));
    EXPECT_EQ(file.substr(0, 2), "MC");
    const uint8_t first = uint8_t(file[64 * 128]);
    int i = 0;
    while (i < 64 && uint8_t(file[(64 + i) * 128]) == first) ++i;
    for (; i < 64; ++i) ASSERT_EQ(uint8_t(file[(64 + i) * 128]), uint8_t(first - 1)) << i;
    for (int s = 64; s < 128; ++s)
        ASSERT_EQ(file.substr(size_t(s) * 128, 128), std::string(128, file[size_t(s) * 128])) << s;
    memcard_init(dir.path().c_str());
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"card1.mcd", "card2.mcd"}));
}

// While it lives, no file of this process may grow past `bytes` (a full disk, as far as a new
// card file is concerned); a write past it fails with EFBIG instead of raising SIGXFSZ.
struct FileSizeLimit {
    rlimit saved{};
    struct sigaction old_action {};
    explicit FileSizeLimit(rlim_t bytes) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &old_action);
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit low = saved;
        low.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &low);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved);
        sigaction(SIGXFSZ, &old_action, nullptr);
    }
};

// Each way a card file refuses a save, beside a card that takes it: the port answers the write
// 'N' at once, not only after the writer has failed (a save of one sector would otherwise be
// told it was kept), the file and its folder stay as they were, and the player is told why.
// Every case holds as root too: the mode bits, a file in a folder's place and the file-size
// limit stop root as well.
TEST_F(MemcardFiles, WritesThatCannotReachTheCardFileAreAnsweredN) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& folder)> before_load, after_load;
        rlim_t size_limit;  // 0: none
        uint8_t status;
        std::string told;
    } cases[] = {
        {"writable card", nullptr, nullptr, 0, 'G', ""},
        {"read-only when loaded", [](const fs::path& f) { chmod((f / "card1.mcd").c_str(), 0444); }, nullptr, 0, 'N',
         "card1.mcd is read-only"},
        {"made read-only while the game runs", nullptr,
         [](const fs::path& f) { chmod((f / "card1.mcd").c_str(), 0444); }, 0, 'N', "card1.mcd is read-only"},
        {"its folder replaced by a file while the game runs", nullptr,
         [](const fs::path& f) {
             fs::rename(f, f.string() + ".moved");
             psx_test::write_file(f, "not a folder");
         },
         0, 'N', "could not be saved (Not a directory)"},
        {"no room for a new card file", nullptr, nullptr, 64 * 1024, 'N',
         "could not be saved (File too large): the game in slot 1 was told the save failed, and the card file keeps what it held"},
    };
    fill(0x5A);
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        memcard_reset();
        sio_bus::reset();
        const fs::path folder = dir / ("case" + std::to_string(i++));
        fs::create_directories(folder);
        psx_test::write_file(folder / "card1.mcd", formatted());
        if (c.before_load) c.before_load(folder);
        const std::string card = (folder / "card1.mcd").string();
        const MemcardSlotSetting slots[2] = {{card.c_str(), 1}, {nullptr, 0}};
        std::string err = stderr_of([&] {
            memcard_init_slots(nullptr, slots);
            ASSERT_TRUE(memcard_is_present(0));
            if (c.after_load) c.after_load(folder);
            std::unique_ptr<FileSizeLimit> limit;
            if (c.size_limit) limit = std::make_unique<FileSizeLimit>(c.size_limit);
            for (uint16_t sector : {64, 65})
                EXPECT_EQ(sio_bus::transfer(0, sio_bus::write_frame(sector, this->sector)).back().rx, c.status)
                    << "sector " << sector;
            limit.reset();
            memcard_wait_writes();
        });
        const fs::path kept = fs::is_directory(folder) ? folder : fs::path(folder.string() + ".moved");
        const std::string file = psx_test::read_file(kept / "card1.mcd");
        EXPECT_EQ(names_in(kept), (std::vector<std::string>{"card1.mcd"})) << "no temporary left behind";
        if (c.status == 'G') {
            EXPECT_TRUE(file.substr(64 * 128, 128) == std::string(128, '\x5A')) << "the save did not reach the file";
            EXPECT_EQ(err, "");
            continue;
        }
        EXPECT_TRUE(file == formatted()) << "the card file changed";
        EXPECT_LT(memcard_last_flush_result(0), 0);
        EXPECT_EQ(count_of(err, c.told), 1u) << err;
        uint8_t out[128];
        ASSERT_EQ(memcard_read_sector(0, 64, out), 0);
        EXPECT_EQ(out[0], 0x5A);  // the game still reads its save for this run
    }
}

}  // namespace

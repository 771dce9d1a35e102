// The drive's replica timing switches (PSX_CD_...): their accepted values, dependencies and
// refusals; the replica models this build has (firmware answer, cold status, XA end-of-file
// rule, the seek, TOC and read-start models' command handlers); and that a switch selecting a
// model it lacks stops the run instead of running with other timing.
#include <stdlib.h>

#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "cdrom/cdrom_internal.h"
#include "tests/cdrom/test_drive_common.h"

using namespace cdrom_test;

namespace {

std::map<std::string, std::string> g_env;
const char* from_table(const char* name) {
    auto it = g_env.find(name);
    return it == g_env.end() ? nullptr : it->second.c_str();
}

// A clock tape of `words` words, valid or with a broken magic.
std::string write_tape(const std::filesystem::path& dir, const char* name, uint32_t words, bool valid = true) {
    const std::filesystem::path p = dir / name;
    std::ofstream f(p, std::ios::binary);
    const char magic[16] = {'P', 'S', 'X', '-', 'C', 'D', '-', 'R', 'N', 'G', valid ? '1' : '2', 0, 0, 0, 0, 0};
    f.write(magic, 16);
    for (int i = 0; i < 4; ++i) f.put(char(words >> (8 * i)));
    for (uint32_t w = 0; w < words; ++w)
        for (int i = 0; i < 4; ++i) f.put(char((w * 2654435761u) >> (8 * i)));
    return p.string();
}

// A clock tape holding `words` as they are, with `extra` stray bytes after them.
std::string write_words(const std::filesystem::path& dir, const char* name, const std::vector<uint32_t>& words,
                        uint32_t count, int extra = 0) {
    const std::filesystem::path p = dir / name;
    std::ofstream f(p, std::ios::binary);
    const char magic[16] = {'P', 'S', 'X', '-', 'C', 'D', '-', 'R', 'N', 'G', '1', 0, 0, 0, 0, 0};
    f.write(magic, 16);
    for (int i = 0; i < 4; ++i) f.put(char(count >> (8 * i)));
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) f.put(char(w >> (8 * i)));
    for (int i = 0; i < extra; ++i) f.put(0);
    return p.string();
}

}  // namespace

TEST(DriveReplicaSwitches, AcceptedValuesDependenciesAndRefusals) {
    psx_test::TempDir dir;
    const std::string tape = write_tape(dir.path(), "t.tape", 8), bad_tape = write_tape(dir.path(), "b.tape", 8, false);
    const std::string longer = write_tape(dir.path(), "l.tape", 12);
    const std::map<std::string, std::string> clock = {{"PSX_CD_EXPLICIT_SEEK_MODEL", "quartzline-2.2.2"},
                                                      {"PSX_CD_TOC_SEEK_MODEL", "quartzline-2.2.2"},
                                                      {"PSX_CD_READ_START_MODEL", "quartzline-2.2.2-pipeline"},
                                                      {"PSX_CD_SOURCE_CLOCK_TAPE", tape}};
    auto with = [&](std::map<std::string, std::string> base, std::map<std::string, std::string> more) {
        for (auto& kv : more) base[kv.first] = kv.second;
        return base;
    };
    struct Case {
        std::map<std::string, std::string> env;
        std::string message;  // empty: accepted
        uint32_t flags;
    } cases[] = {
        {{}, "", 0},
        {{{"PSX_CD_FIRMWARE_MODEL", ""}, {"PSX_CD_XA_EOF_MODEL", "default"}}, "", 0},
        {{{"PSX_CD_FIRMWARE_MODEL", "quartzline-2.2.2"}, {"PSX_CD_COLD_STATUS_MODEL", "quartzline-2.2.2"},
          {"PSX_CD_XA_EOF_MODEL", "quartzline-2.2.2"}},
         "",
         (1u << 0) | (1u << 1) | (1u << 9)},
        {{{"PSX_CD_FIRMWARE_MODEL", "quartzline-9"}}, "[CDROM] Unsupported PSX_CD_FIRMWARE_MODEL=quartzline-9\n", 0},
        {{{"PSX_CD_COLD_STATUS_MODEL", "Default"}}, "[CDROM] Unsupported PSX_CD_COLD_STATUS_MODEL=Default\n", 0},
        // Values outside the lists of the off-by-default switches just leave them off.
        {{{"PSX_CD_READ_START_MODEL", "pipeline"}, {"PSX_CD_DMA_MODEL", "x"}, {"PSX_CD_TRAY_MODEL", "quartzline-2.10"}}, "", 0},
        {{{"PSX_CD_SOURCE_CLOCK_TAPE", tape}},
         "[CDROM] Source clock needs a valid tape, source seek models and source pipeline\n", 0},
        {with(clock, {{"PSX_CD_SOURCE_CLOCK_TAPE", bad_tape}}),
         "[CDROM] Source clock needs a valid tape, source seek models and source pipeline\n", 0},
        {with(clock, {{"PSX_CD_SOURCE_CLOCK_TAPE_EXTENSION", tape}}),
         "[CDROM] Source clock extension must preserve the entire original tape prefix\n", 0},
        {{{"PSX_CD_DRIVE_MODEL", "nimbusline-1.29.0"}}, "[CDROM] PSX_CD_DRIVE_MODEL needs the source clock tape\n", 0},
        {{{"PSX_CD_DRIVE_MODEL", "quartzline-2.8"}}, "[CDROM] Unsupported PSX_CD_DRIVE_MODEL=quartzline-2.8\n", 0},
        {{{"PSX_CD_INIT_DRAW_ORDER", "jitter-first"}}, "[CDROM] PSX_CD_INIT_DRAW_ORDER needs PSX_CD_DRIVE_MODEL\n", 0},
        {with(clock, {{"PSX_CD_DRIVE_MODEL", "quartzline-2.7"}, {"PSX_CD_INIT_DRAW_ORDER", "sideways"}}),
         "[CDROM] Unsupported PSX_CD_INIT_DRAW_ORDER=sideways\n", 0},
        {{{"PSX_CD_CDDA_MODEL", "quartzline-2.3"}}, "[CDROM] Invalid source CDDA model or missing clock\n", 0},
        {{{"PSX_CD_TOC_SEEK_MODEL", "quartzline-2.2.2"}, {"PSX_CD_EXPLICIT_SEEK_MODEL", "quartzline-2.2.2"},
          {"PSX_CD_READ_START_MODEL", "quartzline-2.2.2-pipeline"}},
         "",
         (1u << 2) | (1u << 3) | (1u << 4)},
        {with(clock, {{"PSX_CD_SOURCE_CLOCK_TAPE_EXTENSION", longer}}), "", (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5)},
        // Valid selections of models this build lacks: the run stops, naming the first one.
        {with(clock, {{"PSX_CD_DRIVE_MODEL", "nimbusline-1.29.0"}}), "", 0x3Cu | (1u << 6)},
        {with(clock, {{"PSX_CD_DRIVE_MODEL", "nimbusline-1.32.1"}, {"PSX_CD_INIT_DRAW_ORDER", "jitter-first"}}), "",
         0x3Cu | (1u << 6) | (1u << 8)},
        {with(clock, {{"PSX_CD_DRIVE_MODEL", "quartzline-2.6.2"}}), "", 0x3Cu | (1u << 6) | (1u << 8) | (1u << 11)},
        {with(clock, {{"PSX_CD_DRIVE_MODEL", "quartzline-2.7"}, {"PSX_CD_INIT_DRAW_ORDER", "floor-first"}}), "",
         0x3Cu | (1u << 6) | (1u << 13)},
        {with(clock, {{"PSX_CD_DRIVE_MODEL", "quartzline-2.7"}, {"PSX_CD_TRAY_MODEL", "quartzline-2.10"}}), "",
         0x3Cu | (1u << 6) | (1u << 8) | (1u << 13) | (1u << 14)},
        {with(clock, {{"PSX_CD_CDDA_MODEL", "quartzline-2.3"}}), "", 0x3Cu | (1u << 7)},
        {{{"PSX_CD_DMA_MODEL", "quartzline-2.2.2"}}, "", 1u << 10},
    };
    for (const Case& c : cases) {
        g_env = c.env;
        uint32_t flags = 0xFFFFFFFFu;
        std::string message;
        const char* got = cdrom_detail::cdrom_replica_switches_check(from_table, &flags, &message);
        std::string what;
        for (auto& kv : c.env) what += kv.first + "=" + kv.second + " ";
        EXPECT_EQ(got ? std::string(got) : "", c.message) << what;
        if (c.message.empty()) {
            EXPECT_EQ(flags, c.flags) << what;
        }
    }
    g_env.clear();
}

TEST(DriveReplicaSwitches, InitStopsTheRunWithCodeTwo) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char *name, *value, *message;
    } cases[] = {
        {"PSX_CD_FIRMWARE_MODEL", "quartzline-9", "^\\[CDROM\\] Unsupported PSX_CD_FIRMWARE_MODEL=quartzline-9\n$"},
        {"PSX_CD_DRIVE_MODEL", "nimbusline-1.29.0", "^\\[CDROM\\] PSX_CD_DRIVE_MODEL needs the source clock tape\n$"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                setenv(c.name, c.value, 1);
                reset({});
            },
            ::testing::ExitedWithCode(2), c.message)
            << c.name;
    }
}

class DriveReplica : public DriveTest {
protected:
    void TearDown() override {
        for (const char* v : {"PSX_CD_FIRMWARE_MODEL", "PSX_CD_COLD_STATUS_MODEL", "PSX_CD_TOC_SEEK_MODEL", "PSX_CD_CDDA_MODEL",
                              "PSX_CD_EXPLICIT_SEEK_MODEL", "PSX_CD_READ_START_MODEL", "PSX_CD_TRAY_MODEL",
                              "PSX_CD_DMA_MODEL"})
            unsetenv(v);
        reset({});
    }
};

// The reference FIFO alone changes no seek: a read after a Pause pays only its travel, as
// without any model (the paused drive's spin-up belongs to the reference seek models).
TEST_F(DriveReplica, TheReferenceFifoAloneLeavesAReadAfterPauseItsOwnSeek) {
    setenv("PSX_CD_DMA_MODEL", "quartzline-2.2.2", 1);
    mount(300);
    first(0x0E, {0x80});
    ASSERT_NO_FATAL_FAILURE(read_one_sector_and_pause(16));
    setloc(32);
    const uint64_t t0 = cdrom_test::now();
    command(0x06);
    run_until_irq();
    ack();
    ASSERT_NE(run_until_irq(), UINT64_MAX);
    EXPECT_EQ(irq_type(), 1);
    // Its short travel runs in the first sector's wait on the turning disc (the console's log).
    EXPECT_EQ(cdrom_test::now() - t0, 903168u);
}

TEST_F(DriveReplica, FirmwareAndColdStatusAnswerAsTheReferenceDrive) {
    mount(300);
    EXPECT_EQ(source_snapshot_flags(), 0u);
    EXPECT_EQ(first(0x19, {0x20}), (std::vector<uint8_t>{0x94, 0x09, 0x19, 0xC0})) << "without a switch";
    setenv("PSX_CD_FIRMWARE_MODEL", "quartzline-2.2.2", 1);
    setenv("PSX_CD_COLD_STATUS_MODEL", "quartzline-2.2.2", 1);
    mount(300);
    EXPECT_EQ(source_snapshot_flags(), 3u);
    EXPECT_EQ(first(0x19, {0x20}), (std::vector<uint8_t>{0x97, 0x01, 0x10, 0xC2}));
    EXPECT_EQ(first(0x19, {0x05}), (std::vector<uint8_t>{0x00, 0x00}));
    EXPECT_EQ(first(0x19, {0x04}), (std::vector<uint8_t>{0x12})) << "any other sub-function: the status";
    // The cold drive reports its shell once, then the plain spinning status.
    EXPECT_EQ(first(0x01), (std::vector<uint8_t>{0x12}));
    EXPECT_EQ(first(0x01), (std::vector<uint8_t>{0x02}));
}

namespace {

// The drive with the seek, TOC and (optionally) pipeline read-start models on.
void select_seek_models(bool pipeline) {
    setenv("PSX_CD_TOC_SEEK_MODEL", "quartzline-2.2.2", 1);
    setenv("PSX_CD_EXPLICIT_SEEK_MODEL", "quartzline-2.2.2", 1);
    if (pipeline) setenv("PSX_CD_READ_START_MODEL", "quartzline-2.2.2-pipeline", 1);
    else unsetenv("PSX_CD_READ_START_MODEL");
}

uint8_t bcd(uint32_t v) { return (uint8_t)((v / 10) << 4 | (v % 10)); }

}  // namespace

// Cycles from the command write to its second response, for the replica seek and TOC handlers.
TEST_F(DriveReplica, SecondResponsesComeAfterTheReferenceSeekTimes) {
    // Acknowledges the first response and waits for the second; cycles since the write.
    auto second_after = [&](uint8_t cmd, const std::vector<uint8_t>& params = {}) {
        const uint64_t t0 = cdrom_test::now();
        EXPECT_EQ(first(cmd, params).size(), 1u) << "command 0x" << std::hex << int(cmd);
        EXPECT_NE(run_until_irq(200000000ull), UINT64_MAX);
        EXPECT_EQ(irq_type(), 2);
        ack();
        return cdrom_test::now() - t0;
    };
    auto seek_to = [&](uint8_t cmd, uint32_t lba) {
        setloc(lba);
        return second_after(cmd);
    };
    auto motor_off = [&] { second_after(0x08); };
    struct Case {
        const char* what;
        std::function<void()> before;
        std::function<uint64_t()> timed;
        uint64_t cycles;
    } cases[] = {
        {"SeekL over 100 sectors, spinning, not paused: travel + one sector period", [&] { seek_to(0x16, 0); },
         [&] { return seek_to(0x15, 100); }, 20000 + 451584},
        {"SeekP over 100 sectors", [&] { seek_to(0x16, 0); }, [&] { return seek_to(0x16, 100); }, 20000},
        {"SeekP from the paused drive of a fresh start", [] {}, [&] { return seek_to(0x16, 100); }, 20000 + 2475904},
        {"SeekP over 3000 sectors: long travel and settle", [&] { seek_to(0x16, 0); }, [&] { return seek_to(0x16, 3000); },
         3000 * 1568 / 15 + 10160640},
        {"SeekP to 1000 with the motor off", [&] { seek_to(0x16, 0), motor_off(); }, [&] { return seek_to(0x16, 1000); },
         33973333},
        {"the same from a paused position",
         [&] { seek_to(0x16, 0), second_after(0x09), motor_off(); }, [&] { return seek_to(0x16, 1000); },
         33973333 + 2475904},
        {"ReadTOC with the motor off", [&] { motor_off(); }, [&] { return second_after(0x1E); }, 63888800},
        {"ReadTOC idle and spinning", [&] { seek_to(0x16, 0); }, [&] { return second_after(0x1E); },
         20000 + 2475904 + 30000000},
    };
    for (const Case& c : cases) {
        select_seek_models(false);
        mount(300);  // seeks read no sector: a small disc serves every target
        c.before();
        EXPECT_EQ(c.timed(), c.cycles) << c.what;
    }
}

TEST_F(DriveReplica, GetlocAnswersOfTheSeekAndReadModels) {
    select_seek_models(false);
    mount(5000);
    setloc(1000);
    first(0x15);
    ASSERT_NE(run_until_irq(), UINT64_MAX);
    ack();
    // No sector has been read since the seek: the reference drive refuses GetlocL.
    EXPECT_EQ(first(0x10, {}, 5), (std::vector<uint8_t>{0x03, 0x80}));

    select_seek_models(true);
    mount(5000);
    setloc(1000);
    first(0x06);
    ASSERT_NE(run_until_irq(), UINT64_MAX);
    ASSERT_EQ(irq_type(), 1);
    ack();
    ASSERT_EQ(status_reg() & 0x60, 0x20) << "reading, the seek done";
    // The default drive reports the read position; the pipeline model the sector after it.
    auto p = first(0x11);
    ASSERT_EQ(p.size(), 8u);
    EXPECT_EQ(p[0], 0x01);
    EXPECT_EQ(p[1], 0x01);
    const uint32_t abs = 1001 + 1 + 150;
    EXPECT_EQ((std::vector<uint8_t>(p.begin() + 5, p.end())),
              (std::vector<uint8_t>{bcd(abs / 4500), bcd(abs / 75 % 60), bcd(abs % 75)}));
}

TEST_F(DriveReplica, ReadStartsAfterTheModelsFirstSectorDelay) {
    struct Case {
        bool pipeline;
        uint64_t first_sector;
    } cases[] = {{false, 2 * 451584}, {true, 3 * 451584}};
    for (const Case& c : cases) {
        select_seek_models(c.pipeline);
        mount(5000);
        const uint64_t t0 = cdrom_test::now();
        EXPECT_EQ(first(0x06), (std::vector<uint8_t>{0x02})) << "the status before the read starts";
        ASSERT_NE(run_until_irq(), UINT64_MAX);
        EXPECT_EQ(irq_type(), 1);
        EXPECT_EQ(cdrom_test::now() - t0, c.first_sector) << "pipeline " << c.pipeline;
    }
}

TEST_F(DriveReplica, WithoutASwitchEveryCommandGoesToTheDefaultEngine) {
    mount(300);
    for (int cmd = 0; cmd < 0x20; ++cmd) EXPECT_EQ(cdrom_detail::source_exec_command(uint8_t(cmd)), 0) << cmd;
}

// The replica data FIFO (PSX_CD_DMA_MODEL): a request loads the sector that arrived, a second
// one with the FIFO drained loads that sector again padded with zeros to 4,096 bytes, bit 6 alone
// skips a word, neither bit empties the FIFO; save states carry it.
TEST_F(DriveReplica, DataFifoOfTheReferenceDrive) {
    setenv("PSX_CD_DMA_MODEL", "quartzline-2.2.2", 1);
    mount(300);
    unsetenv("PSX_CD_DMA_MODEL");
    ASSERT_EQ(source_snapshot_flags(), 1u << 10);
    setloc(40);
    first(0x06);
    ASSERT_NE(run_until_irq(), UINT64_MAX);
    ASSERT_EQ(irq_type(), 1);
    set_request(0x80);
    ASSERT_TRUE(cdrom_dma_ready());
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(cdrom_read(0x1F801802u), pattern_byte(40, i)) << i;
    set_request(0x40);  // skip one word
    EXPECT_EQ(cdrom_dma_read(), uint32_t(pattern_byte(40, 12)) | uint32_t(pattern_byte(40, 13)) << 8 |
                                    uint32_t(pattern_byte(40, 14)) << 16 | uint32_t(pattern_byte(40, 15)) << 24);
    std::vector<uint8_t> b(cdrom_snapshot_bytes());
    EXPECT_EQ(b.size(), 23770u + 61u + 6448u);
    cdrom_snapshot_write(b.data());
    for (uint32_t i = 16; i < 2048; ++i) ASSERT_EQ(cdrom_read(0x1F801802u), pattern_byte(40, i)) << i;
    EXPECT_FALSE(cdrom_dma_ready());
    EXPECT_EQ(cdrom_dma_read(), 0u);
    // Drained: the same sector again, padded.
    set_request(0x80);
    uint32_t words = 0;
    while (cdrom_dma_ready()) {
        const uint32_t w = cdrom_dma_read();
        if (words == 0) {
            EXPECT_EQ(w & 0xFF, pattern_byte(40, 0));
        }
        if (words >= 2340 / 4) {
            ASSERT_EQ(w, 0u) << words;
        }
        ++words;
    }
    EXPECT_EQ(words, 1024u);
    set_request(0x00);
    EXPECT_FALSE(status_reg() & 0x40);
    // The saved FIFO comes back where it stood; one reading past its bytes is refused.
    ASSERT_EQ(cdrom_snapshot_read(b.data(), b.size()), 1);
    EXPECT_EQ(cdrom_read(0x1F801802u), pattern_byte(40, 16));
    std::vector<uint8_t> bad = b;
    const size_t rd = 23770u + 61u + 4096u;
    bad[rd + 1] = 0x20;  // read position 0x2000 + low byte, past the end
    EXPECT_EQ(cdrom_snapshot_validate(bad.data(), bad.size()), 0);
}

TEST(ClockTape, FilesAreTakenOnlyWhenExact) {
    psx_test::TempDir dir;
    struct Case {
        const char* what;
        std::string path;
        int loads;
    } cases[] = {
        {"two words", write_words(dir.path(), "a", {7, 9}, 2), 1},
        {"one stray byte after the words", write_words(dir.path(), "b", {7, 9}, 2, 1), 0},
        {"a word short", write_words(dir.path(), "c", {7}, 2), 0},
        {"no words", write_words(dir.path(), "d", {}, 0), 0},
        {"more words than a tape may hold", write_words(dir.path(), "e", {}, 1048577), 0},
        {"another magic", write_tape(dir.path(), "f", 2, false), 0},
        {"no file", (dir.path() / "missing").string(), 0},
    };
    for (const Case& c : cases) {
        cdrom_detail::ClockTape t;
        t.words = {1, 2, 3};
        t.position = 2;
        EXPECT_EQ(cdrom_detail::cd_tape_load(&t, c.path.c_str()), c.loads) << c.what;
        if (c.loads) {
            EXPECT_EQ(t.words, (std::vector<uint32_t>{7, 9}));
            EXPECT_EQ(t.position, 0u);
        } else {
            EXPECT_EQ(t.words, (std::vector<uint32_t>{1, 2, 3})) << c.what << ": a refused file leaves the tape";
            EXPECT_EQ(t.position, 2u);
        }
    }
}

TEST(ClockTape, DrawsSkipWordsAboveTheLimitAndStatesMatchTapePrefixes) {
    psx_test::TempDir dir;
    cdrom_detail::ClockTape& t = cdrom_detail::g_cdrom_tape;
    ASSERT_EQ(cdrom_detail::cd_tape_load(&t, write_words(dir.path(), "t", {0xFFFF, 0x1234, 0x00017FFF, 5}, 4).c_str()), 1);
    cdrom_detail::g_cdrom.source_clock_calls = 0;
    // Limit 25,000 masks with 0x7FFF: 0xFFFF masks to 32,767 (over the limit) and is skipped.
    EXPECT_EQ(cdrom_detail::source_clock_random(25000), 0x1234u);
    EXPECT_EQ(t.position, 2u);
    EXPECT_EQ(cdrom_detail::g_cdrom.source_clock_calls, 1u);
    EXPECT_EQ(cdrom_detail::source_clock_random(0x7FFF), 0x7FFFu) << "the limit itself fits";
    EXPECT_EQ(cdrom_detail::source_clock_random(3), 1u) << "5 masked with 3";

    cdrom_detail::ClockTape shorter, longer, other;
    ASSERT_EQ(cdrom_detail::cd_tape_load(&shorter, write_words(dir.path(), "s", {0xFFFF, 0x1234}, 2).c_str()), 1);
    ASSERT_EQ(cdrom_detail::cd_tape_load(&longer, write_words(dir.path(), "l", {0xFFFF, 0x1234, 1, 2, 3}, 5).c_str()), 1);
    ASSERT_EQ(cdrom_detail::cd_tape_load(&other, write_words(dir.path(), "o", {0xFFFF, 0x1235, 1, 2, 3}, 5).c_str()), 1);
    struct Case {
        const char* what;
        const cdrom_detail::ClockTape* tape;
        uint32_t count, position;
        int matches;
    } cases[] = {
        {"the same tape", &shorter, 2, 2, 1},
        {"a longer tape with the same first words", &longer, 2, 1, 1},
        {"a longer tape whose second word differs", &other, 2, 1, 0},
        {"a position past the saved count", &longer, 2, 3, 0},
        {"a saved count past the tape", &shorter, 3, 0, 0},
        {"no words", &shorter, 0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cdrom_detail::cd_tape_identity_matches(*c.tape, shorter.identity, c.count, c.position), c.matches) << c.what;
}

TEST(ClockTapeDeath, AnExhaustedTapeEndsTheRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            cdrom_detail::g_cdrom_tape.words.assign(2, 0xFFFFFFFFu);
            cdrom_detail::g_cdrom_tape.position = 0;
            cdrom_detail::source_clock_random(10);
        },
        ::testing::ExitedWithCode(2), "^\\[CDROM\\] Source clock random tape exhausted at word 2\n$");
}

// The drive under the source clock, every tape word 100: each draw answers 100.
class DriveClock : public DriveReplica {
protected:
    void start(uint32_t data_sectors = 5000, std::vector<std::vector<uint8_t>> audio = {}) {
        select_seek_models(true);
        setenv("PSX_CD_SOURCE_CLOCK_TAPE", write_words(dir.path(), "tape", std::vector<uint32_t>(64, 100), 64).c_str(), 1);
        mount(data_sectors, audio);
    }
    void TearDown() override {
        unsetenv("PSX_CD_SOURCE_CLOCK_TAPE");
        DriveReplica::TearDown();
    }
    // Cycles from the command write to its first interrupt (acknowledged).
    uint64_t accepted_after(uint8_t cmd, const std::vector<uint8_t>& params = {}) {
        const uint64_t t0 = cdrom_test::now();
        command(cmd, params);
        EXPECT_NE(run_until_irq(1000000), UINT64_MAX);
        EXPECT_EQ(irq_type(), 3);
        ack();
        return cdrom_test::now() - t0;
    }
    // Cycles from the first interrupt to the second, with its type.
    uint64_t second_after(uint8_t cmd, const std::vector<uint8_t>& params = {}, uint8_t type = 2) {
        accepted_after(cmd, params);
        const uint64_t t0 = cdrom_test::now();
        EXPECT_NE(run_until_irq(), UINT64_MAX);
        EXPECT_EQ(irq_type(), type) << "command 0x" << std::hex << int(cmd);
        ack();
        return cdrom_test::now() - t0;
    }
};

TEST_F(DriveClock, CommandsAreTakenAtTheClocksPaceAndSeeksCarryTheTapesJitter) {
    start();
    EXPECT_EQ(source_snapshot_flags(), 0x3Cu);
    // Command byte 12,315 + a draw, each parameter 1,815, execution 8,500.
    EXPECT_EQ(accepted_after(0x02, {0x00, 0x03, 0x25}), 12315u + 100 + 3 * 1815 + 8500);
    EXPECT_EQ(accepted_after(0x01), 12315u + 100 + 8500) << "no parameter, and the ready time passed";
    // The fresh drive is paused: SeekP over 100 sectors pays the spin-up; the next one not.
    EXPECT_EQ(second_after(0x16), 20000u + 2475904 + 100);
    setloc(200);
    EXPECT_EQ(second_after(0x15), 20000u + 451584 + 100);
    // Pause while idle with a sector read before: the settle time from that sector.
    cdrom_detail::g_cdrom.stat_reg |= 0x20;
    cdrom_detail::g_cdrom.last_sector_lba = 4500;
    EXPECT_EQ(second_after(0x09), 2334360u);
    // Init: the mechanical reset ends with INT2 and the reference's mode.
    EXPECT_EQ(second_after(0x0A), 1136000u);
    EXPECT_EQ(cdrom_detail::g_cdrom.mode_reg, 0x20);
}

TEST_F(DriveClock, ReadStartsFromTheSetlocAndPaysTheTapesSeekJitter) {
    start();
    setloc(1000);
    const uint64_t t0 = cdrom_test::now();
    EXPECT_EQ(accepted_after(0x06), 12315u + 100 + 8500);
    ASSERT_NE(run_until_irq(), UINT64_MAX);
    EXPECT_EQ(irq_type(), 1);
    // Seek from LBA 0 to 1000, paused drive, then the pipeline's three sector periods.
    const uint64_t seek = 1000 * 1568 / 15 + 2475904 + 100;
    EXPECT_EQ(cdrom_test::now() - t0, 12315u + 100 + 8500 + seek + 3 * 451584);
    EXPECT_EQ(cdrom_detail::g_cdrom.source_read_start_lba, 1000);
}

TEST_F(DriveClock, ATrayChangeLeavesThePausedPositionThatTheNextSeekPays) {
    start();
    setloc(100);
    EXPECT_EQ(second_after(0x16), 20000u + 2475904 + 100) << "the fresh drive is paused";
    setloc(200);
    EXPECT_EQ(second_after(0x16), 20000u + 100);
    debug_force_cd_reinsert();
    ASSERT_EQ(irq_type(), 5) << "the lid-open interrupt";
    ack();
    run(2 * 33868800 + 1000);  // the lid closes after two seconds
    setloc(300);
    EXPECT_EQ(second_after(0x16), 20000u + 2475904 + 100) << "paused again by the tray change";
}

TEST_F(DriveClock, UnqualifiedCommandPortUseEndsTheRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    start(300);
    EXPECT_EXIT(command(0x03), ::testing::ExitedWithCode(2), "^\\[CDROM\\] Source clock CDDA Play seek is not qualified\n$");
    EXPECT_EXIT(
        {
            command(0x01);
            cdrom_write(0x1F801800u, 0);
            cdrom_write(0x1F801802u, 0);
        },
        ::testing::ExitedWithCode(2), "^\\[CDROM\\] Source argument after command write is unqualified\n$");
    EXPECT_EXIT(command(0x02, std::vector<uint8_t>(17, 0)), ::testing::ExitedWithCode(2),
                "^\\[CDROM\\] Invalid source clock argument count\n$");
    EXPECT_EXIT(
        {
            accepted_after(0x0A);
            command(0x15);
            run(100000);
        },
        ::testing::ExitedWithCode(2), "^\\[CDROM\\] Source command during drive reset is unqualified\n$");
}

TEST_F(DriveClock, SaveStatesCarryTheClockAndRefuseAnotherConfiguration) {
    auto snapshot = [] {
        std::vector<uint8_t> b(cdrom_snapshot_bytes());
        cdrom_snapshot_write(b.data());
        return b;
    };
    mount(300);
    const std::vector<uint8_t> plain = snapshot();
    start(300);
    EXPECT_EQ(cdrom_snapshot_validate(plain.data(), plain.size()), 0) << "saved without the replica switches";
    setloc(10);
    command(0x01);  // queued under the clock: its acceptance is due, one draw taken
    const std::vector<uint8_t> saved = snapshot();
    EXPECT_EQ(saved.size(), 23770u + 137u);
    const uint64_t due = cdrom_detail::g_cdrom.source_command_due;
    const uint32_t position = cdrom_detail::g_cdrom_tape.position;
    ASSERT_EQ(run_until_irq(), 12315u + 100 + 8500) << "the queued GetStat";
    ack();
    command(0x01);
    EXPECT_EQ(cdrom_detail::g_cdrom_tape.position, position + 1);
    ASSERT_EQ(cdrom_snapshot_read(saved.data(), saved.size()), 1);
    EXPECT_EQ(cdrom_detail::g_cdrom.source_command_due, due) << "absolute cycles";
    EXPECT_EQ(cdrom_detail::g_cdrom_tape.position, position);
    EXPECT_EQ(snapshot(), saved);

    struct Damage {
        const char* what;
        size_t offset;
        uint8_t value;
    } damage[] = {
        {"the replica flags of the tail", 23770 - 5, 0x3D},
        {"the replica flags of the section", 23770 + 4, 0x3D},
        {"a seek-paused byte unlike the tail's", 23770 + 8, 2},
        {"a command phase outside -1..1", 23770 + 127, 2},
        {"a tape identity of another tape", 23770 + 83, 0x5A},
        {"a lid notice this drive does not model", 23770 + 135, 1},
    };
    for (const Damage& d : damage) {
        std::vector<uint8_t> b = saved;
        b[d.offset] = d.value;
        EXPECT_EQ(cdrom_snapshot_validate(b.data(), b.size()), 0) << d.what;
    }
    std::vector<uint8_t> longer = saved;
    longer.push_back(0);
    EXPECT_EQ(cdrom_snapshot_validate(longer.data(), longer.size()), 0);
}

// The drive-head model (a nimbusline drive) under the source clock, every tape word 100.
class DriveHead : public DriveClock {
protected:
    void start_head() {
        setenv("PSX_CD_DRIVE_MODEL", "nimbusline-1.29.0", 1);
        start();
    }
    void TearDown() override {
        unsetenv("PSX_CD_DRIVE_MODEL");
        DriveClock::TearDown();
    }
    static constexpr uint64_t kPeriod = 451584;
};

TEST_F(DriveHead, ALandedSeekLHoldsTheHeadAroundItsTarget) {
    start_head();
    setloc(1000);
    // SeekL under the head model: two extra sector periods, then the head lands 6 sectors short.
    EXPECT_EQ(second_after(0x15), 1000 * 1568 / 15 + 2475904 + 2 * kPeriod + 100);
    const uint64_t landing = cdrom_test::now();
    struct Step {
        uint64_t periods;
        int32_t head, passed;
    } steps[] = {{0, 994, -1}, {1, 995, 994}, {6, 1000, 999}, {7, 1001, 1000}, {8, 993, 1001}, {9, 994, 993}};
    for (const Step& s : steps) {
        run(landing + s.periods * kPeriod - cdrom_test::now());
        cdrom_detail::head_catch_up();
        EXPECT_EQ(cdrom_detail::g_cdrom.source_drive_head_lba, s.head) << s.periods << " periods after the landing";
        if (s.passed >= 0) {
            EXPECT_EQ(cdrom_detail::g_cdrom.source_drive_subq_lba, s.passed) << s.periods;
        }
    }
    // GetlocP while idle reports the sector whose subchannel the head passed last.
    auto p = first(0x11);
    ASSERT_EQ(p.size(), 8u);
    const uint32_t abs = (uint32_t)cdrom_detail::g_cdrom.source_drive_subq_lba + 150;
    EXPECT_EQ((std::vector<uint8_t>(p.begin() + 5, p.end())),
              (std::vector<uint8_t>{bcd(abs / 4500), bcd(abs / 75 % 60), bcd(abs % 75)}));
}

TEST_F(DriveHead, InitsMechanicalResetStepsTheHeadHome) {
    start_head();
    // From the fresh paused drive at LBA 0: the reset ends 20,000 + 2,475,904 + the jitter
    // later; Init's second response waits 4,100,000 cycles.
    EXPECT_EQ(second_after(0x0A), 4100000u);
    EXPECT_EQ(cdrom_detail::g_cdrom.mode_reg, 0x20);
    EXPECT_EQ(cdrom_detail::g_cdrom.source_reset_due, 0u);
    EXPECT_EQ(cdrom_detail::g_cdrom.source_reset_phase, 0);
    EXPECT_EQ(cdrom_detail::g_cdrom.source_drive_head_valid, 1);

    // A reset holding the head (as after a read) steps it to 0, 1 and 2 a period apart, then
    // rests it at -6; without the hold it rests at -8 at once.
    struct Case {
        int32_t hold;
        std::vector<int32_t> heads;  // at the reset's due cycle and each period after
        uint64_t rest_due;           // the resting head's next step, periods after the due cycle
    } cases[] = {{1, {0, 1, -6}, 4}, {0, {-8}, 2}};
    for (const Case& c : cases) {
        auto& d = cdrom_detail::g_cdrom;
        d.source_drive_hold_logical = c.hold;
        d.source_reset_phase = 1;
        d.source_drive_head_due = ~0ull;
        const uint64_t due = cdrom_test::now() + 10;
        d.source_reset_due = due;
        for (size_t i = 0; i < c.heads.size(); ++i) {
            run(due + i * kPeriod - cdrom_test::now());
            EXPECT_EQ(d.source_drive_head_lba, c.heads[i]) << "hold " << c.hold << ", step " << i;
        }
        EXPECT_EQ(d.source_reset_due, 0u) << "hold " << c.hold;
        EXPECT_EQ(d.source_drive_head_due, due + c.rest_due * kPeriod) << "hold " << c.hold;
    }
}

TEST_F(DriveHead, GetStatLeavesTheMotorBitToTheDrive) {
    start_head();
    second_after(0x08);  // Stop: the motor winds down
    const std::vector<uint8_t> stat = first(0x01);
    ASSERT_EQ(stat.size(), 1u);
    EXPECT_EQ(stat[0] & 0x02, 0) << "the default drive's GetStat would set it";
}

TEST_F(DriveHead, SaveStatesCarryTheHead) {
    start_head();
    setloc(1000);
    second_after(0x15);
    std::vector<uint8_t> b(cdrom_snapshot_bytes());
    EXPECT_EQ(b.size(), 23770u + 137u + 32u);
    cdrom_snapshot_write(b.data());
    const int32_t head = cdrom_detail::g_cdrom.source_drive_head_lba;
    run(3 * kPeriod);
    cdrom_detail::head_catch_up();
    ASSERT_NE(cdrom_detail::g_cdrom.source_drive_head_lba, head);
    ASSERT_EQ(cdrom_snapshot_read(b.data(), b.size()), 1);
    EXPECT_EQ(cdrom_detail::g_cdrom.source_drive_head_lba, head);
    // A valid head needs its next step's cycle.
    std::vector<uint8_t> bad = b;
    for (int i = 0; i < 8; ++i) bad[23770 + 135 + 12 + i] = 0;
    EXPECT_EQ(cdrom_snapshot_validate(bad.data(), bad.size()), 0);
}

// The lid models of the three quartzline drive releases: the lid-open answer, the second of
// spin-up after the lid closes and what each refuses meanwhile.
TEST_F(DriveHead, LidModelsOfTheReferenceDriveReleases) {
    struct Case {
        const char* model;
        std::vector<uint8_t> open_irq;  // empty: no interrupt for the opened tray
        bool seek_refused_while_spinning;
    } cases[] = {
        {"quartzline-2.7", {}, true},
        {"quartzline-2.4.2", {0x16, 0x08}, true},
        {"quartzline-2.6.2", {0x16, 0x08}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        setenv("PSX_CD_DRIVE_MODEL", c.model, 1);
        start();
        ASSERT_EQ(cdrom_route_tray_open(), 1);
        if (c.open_irq.empty()) {
            run(100000);
            EXPECT_EQ(irq_type(), 0);
            EXPECT_EQ(cdrom_detail::g_cdrom.stat_reg, 0x10);
        } else {
            ASSERT_NE(run_until_irq(100000), UINT64_MAX);
            EXPECT_EQ(irq_type(), 5);
            EXPECT_EQ(responses(), c.open_irq) << "the motor was on";
            ack();
        }
        ASSERT_EQ(cdrom_route_tray_close(), 1);
        EXPECT_EQ(cdrom_detail::g_cdrom.stat_reg, 0x10) << "spinning up";
        // Stop is refused by all three while the disc spins up; a seek only by 2.7 and 2.4.2.
        EXPECT_EQ(first(0x08, {}, 5), (std::vector<uint8_t>{0x11, 0x80}));
        setloc(100);
        const std::vector<uint8_t> seek = first(0x16, {}, c.seek_refused_while_spinning ? 5 : 3);
        EXPECT_EQ(seek.size(), c.seek_refused_while_spinning ? 2u : 1u);
        if (!c.seek_refused_while_spinning) {
            ASSERT_NE(run_until_irq(), UINT64_MAX);
            ack();
        }
        run(33868800);
        EXPECT_EQ(cdrom_detail::g_cdrom.lid.timer, 0u) << "spun up";
        EXPECT_NE(cdrom_detail::g_cdrom.stat_reg & 0x02, 0);
        EXPECT_EQ(first(0x16).size(), 1u) << "seeks are taken again";
    }
}

TEST_F(DriveHead, GetStatOfTheLidReportingRelease) {
    setenv("PSX_CD_DRIVE_MODEL", "quartzline-2.6.2", 1);
    start();
    // After a tray cycle the latched shell-open bit is reported once; the spun-up disc, not
    // GetStat, sets the motor bit.
    ASSERT_EQ(cdrom_route_tray_open(), 1);
    ASSERT_NE(run_until_irq(100000), UINT64_MAX);
    ack();
    EXPECT_EQ(first(0x01), (std::vector<uint8_t>{0x16})) << "lid open";
    ASSERT_EQ(cdrom_route_tray_close(), 1);
    run(33868800 + 1000);
    EXPECT_EQ(first(0x01), (std::vector<uint8_t>{0x12})) << "the latch, once";
    EXPECT_EQ(first(0x01), (std::vector<uint8_t>{0x02}));
}

// The quartzline-2.10 tray: an opened tray is noticed at the drive's next ready time, and only a
// drive that was busy or owed a second response reports it.
TEST_F(DriveHead, TrayNoticeReportsAnOpenedTrayOnlyToABusyDrive) {
    setenv("PSX_CD_DRIVE_MODEL", "quartzline-2.7", 1);
    setenv("PSX_CD_TRAY_MODEL", "quartzline-2.10", 1);
    struct Case {
        const char* what;
        bool reading;
        std::vector<uint8_t> notice;  // empty: no interrupt
    } cases[] = {{"reading", true, {0x16, 0x08}}, {"idle after a seek", false, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        setloc(100);
        second_after(0x16);
        if (c.reading) {
            first(0x06);
            ASSERT_NE(run_until_irq(), UINT64_MAX);
            ack();
        }
        ASSERT_EQ(cdrom_route_tray_open(), 1);
        run(5000);
        EXPECT_EQ(cdrom_detail::g_cdrom.stat_reg, 0x10) << "the notice was taken";
        EXPECT_EQ(cdrom_detail::g_cdrom.reading, 0);
        if (c.notice.empty()) {
            EXPECT_EQ(irq_type(), 0);
        } else {
            EXPECT_EQ(irq_type(), 5);
            EXPECT_EQ(responses(), c.notice);
            ack();
        }
    }
}

// The replica CD-audio player: the seek before the first sector, the reports, the audio two
// sectors behind, the end at the lead-out.
TEST_F(DriveClock, ReplicaCdAudioPlaysTwoSectorsBehindAndEndsAtTheLeadOut) {
    setenv("PSX_CD_CDDA_MODEL", "quartzline-2.3", 1);
    const std::vector<uint8_t> track2 = disc_image::audio_sectors(90, 2), track3 = disc_image::audio_sectors(20, 3);
    start(150, {track2, track3});
    first(0x0E, {0x04});  // reports on
    EXPECT_EQ(first(0x03, {0x03}), (std::vector<uint8_t>{0x02})) << "the status before the seek";
    // From LBA 0 of the paused drive to track 3 at LBA 240: travel, spin-up, the tape's jitter.
    EXPECT_EQ(cdrom_detail::g_cdrom.cdda_delay, 240 * 1568 / 15 + 2475904 + 100);
    auto pcm = [&](uint32_t i) {
        std::vector<int16_t> out(588 * 2);
        for (size_t k = 0; k < out.size(); ++k) out[k] = (int16_t)(track3[2352 * i + 2 * k] | track3[2352 * i + 2 * k + 1] << 8);
        return out;
    };
    const uint32_t before = cd_input_frames();
    ASSERT_NE(run_until_irq(), UINT64_MAX);
    ASSERT_EQ(irq_type(), 1) << "the first sector's report";
    const std::vector<uint8_t> report = responses();
    ASSERT_EQ(report.size(), 8u);
    // Frame 15 of 00:05: its tens digit is odd, so the report carries the relative time 00:00:00.
    EXPECT_EQ((std::vector<uint8_t>(report.begin(), report.begin() + 6)),
              (std::vector<uint8_t>{0x82, 0x03, 0x01, 0x00, 0x80, 0x00}));
    ack();
    EXPECT_EQ(first(0x11), (std::vector<uint8_t>{0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x05, 0x15}))
        << "GetlocP answers the subchannel's position";
    run(451584);
    EXPECT_EQ(cd_input_frames(), before) << "two sectors are only buffered";
    run(451584);
    EXPECT_EQ(cd_input_frames(), before + 588);
    EXPECT_EQ(cd_input_tail(588), pcm(0)) << "the third sector plays the first";
    // A save state in mid-play carries the player, its two buffered sectors included.
    std::vector<uint8_t> saved(cdrom_snapshot_bytes());
    EXPECT_EQ(saved.size(), 23770u + 61 + 76 + 4748);
    cdrom_snapshot_write(saved.data());
    const uint32_t lba = cdrom_detail::g_cdrom.cdda_lba;
    run(2 * 451584);
    ASSERT_EQ(cdrom_snapshot_read(saved.data(), saved.size()), 1);
    EXPECT_EQ(cdrom_detail::g_cdrom.cdda_lba, lba);
    std::vector<uint8_t> again(saved.size());
    cdrom_snapshot_write(again.data());
    EXPECT_EQ(again, saved);
    // The lead-out after the twentieth sector ends the play with INT4, the playing bit cleared.
    bool ended = false;
    for (int i = 0; i < 40 && !ended; ++i) {
        run(451584);
        if (irq_type() == 4) ended = true;
        else if (irq_type()) ack();
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(responses(), (std::vector<uint8_t>{0x02}));
    EXPECT_EQ(cdrom_detail::g_cdrom.cdda_playing, 0);
    EXPECT_EQ(cdrom_detail::g_cdrom.source_seek_paused, 1);
    // A landed SeekP keeps the subchannel of the sector before its target.
    ack();
    cdrom_detail::g_cdrom.last_valid_subq_available = 0;
    setloc(200);
    second_after(0x16);
    EXPECT_EQ(cdrom_detail::g_cdrom.last_valid_subq_available, 1);
    EXPECT_EQ(cdrom_detail::g_cdrom.last_valid_subq[9], 0x49) << "LBA 199 is at 00:04:49";
}

TEST_F(DriveClock, ReplicaCdAudioRefusesWhatTheReferenceNeverQualified) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("PSX_CD_CDDA_MODEL", "quartzline-2.3", 1);
    start(150, {disc_image::audio_sectors(90, 2)});
    EXPECT_EXIT(command(0x04), ::testing::ExitedWithCode(2), "^\\[CDROM\\] Source CDDA scan commands unqualified\n$");
    EXPECT_EXIT(
        {
            first(0x03, {0x02});
            first(0x0E, {0x80});
        },
        ::testing::ExitedWithCode(2), "^\\[CDROM\\] Source CDDA double speed unqualified\n$");
    EXPECT_EXIT(
        {
            first(0x06);
            first(0x03, {0x02});
        },
        ::testing::ExitedWithCode(2), "^\\[CDROM\\] Source CDDA Play during a read or at double speed is unqualified\n$");
}

// The drive's replica timing switches (PSX_CD_...): their accepted values, dependencies and
// refusals; the replica pieces this build has (firmware answer, cold status, XA end-of-file
// rule); and that a switch selecting a piece it lacks stops the run instead of running with
// other timing.
#include <stdlib.h>

#include <fstream>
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
    const std::string not_built = " selects a replica drive model this build does not have\n";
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
        // Valid selections of pieces this build lacks: the run stops, naming the first one.
        {{{"PSX_CD_TOC_SEEK_MODEL", "quartzline-2.2.2"}}, "[CDROM] PSX_CD_TOC_SEEK_MODEL=quartzline-2.2.2" + not_built, 1u << 2},
        {with(clock, {{"PSX_CD_SOURCE_CLOCK_TAPE_EXTENSION", longer}}),
         "[CDROM] PSX_CD_TOC_SEEK_MODEL=quartzline-2.2.2" + not_built, (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5)},
        {{{"PSX_CD_DMA_MODEL", "quartzline-2.2.2"}}, "[CDROM] PSX_CD_DMA_MODEL=quartzline-2.2.2" + not_built, 1u << 10},
    };
    for (const Case& c : cases) {
        g_env = c.env;
        uint32_t flags = 0xFFFFFFFFu;
        std::string message;
        const char* got = cdrom_detail::cdrom_replica_switches_check(from_table, &flags, &message);
        std::string what;
        for (auto& kv : c.env) what += kv.first + "=" + kv.second + " ";
        EXPECT_EQ(got ? std::string(got) : "", c.message) << what;
        if (c.message.empty() || c.message.find(not_built) != std::string::npos) {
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
        for (const char* v : {"PSX_CD_FIRMWARE_MODEL", "PSX_CD_COLD_STATUS_MODEL"}) unsetenv(v);
        reset({});
    }
};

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

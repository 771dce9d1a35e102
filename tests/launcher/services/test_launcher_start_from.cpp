// The start-from scan over a save-state root of our own files (names, headers, thumbnails,
// replay containers, the identity filter, the 24-entry caps, build matches) and the hand-over
// through PSX_LOAD_SLOT and PSX_REPLAY_FILE.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/model/launcher_launch.h"
#include "launcher/services/psx_start_from.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

void le32(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }

struct StartFrom : ::testing::Test {
    psx_test::TempDir dir;
    fs::path saves = dir / "saves";

    fs::path state(const std::string& bios, const std::string& name, int64_t time, uint32_t hash = 0xC0DE) {
        fs::create_directories(saves / bios);
        Bytes b;
        le32(b, 0x50535842u);
        for (int i = 1; i < 9; ++i) le32(b, i == 4 ? hash : 0);
        const fs::path p = saves / bios / name;
        psx_test::write_bytes(p, b);
        touch(p, time);
        return p;
    }
    static void touch(const fs::path& p, int64_t time) {
        struct utimbuf t = {(time_t)time, (time_t)time};
        ::utime(p.c_str(), &t);
    }
    // A PSXRTI3 container with the given entries {tag, payload}.
    fs::path replay(const fs::path& p, uint32_t version, uint32_t frames, const std::vector<std::pair<uint32_t, Bytes>>& entries,
                    int payload_fix = 0) {
        fs::create_directories(p.parent_path());
        Bytes body;
        for (const auto& [tag, data] : entries) {
            le32(body, tag);
            le32(body, (uint32_t)data.size());
            body.insert(body.end(), data.begin(), data.end());
            while (body.size() % 4) body.push_back(0);
        }
        Bytes b(8, 0);
        std::memcpy(b.data(), "PSXRTI3", 7);
        le32(b, version), le32(b, 0), le32(b, frames), le32(b, 0), le32(b, (uint32_t)body.size() + payload_fix);
        b.insert(b.end(), body.begin(), body.end());
        psx_test::write_bytes(p, b);
        return p;
    }
    std::vector<LauncherStartEntry> scan(uint32_t summary[4]) {
        std::vector<LauncherStartEntry> out(48);
        out.resize(psx_start_scan(saves.c_str(), dir.path().c_str(), out.data(), 48, summary));
        return out;
    }
};

TEST_F(StartFrom, StateNamesHeadersAndIdentity) {
    state("scph1001", "state_1A2B3C4D_slot03.pst", 1000);
    state("scph1001", "state_1A2B3C4D_disc2_slot05.pst", 900);
    state("scph1001", "state_1A2B3C4D_slot12.pst", 800);          // slot out of range
    state("scph1001", "state_1A2B3C4D_disc0_slot04.pst", 800);    // disc 0 in the disc form
    state("scph1001", "state_1A2B3C4D_mods_x_slot06.pst", 800);   // another part in the name
    state("scph1001", "state_99999999_slot01.pst", 700);          // another game: hidden
    state("openbios", "state_1A2B3C4D_slot02.pst", 600);          // another BIOS: hidden
    psx_test::write_file(saves / "scph1001" / "state_1A2B3C4D_slot07.pst", "not a state at all here, no magic......");
    // A FIFO under a slot's name is passed over; read the ordinary way it would stall the scan.
    ASSERT_EQ(::mkfifo((saves / "scph1001" / "state_1A2B3C4D_slot08.pst").c_str(), 0600), 0);
    uint32_t summary[4] = {9, 9, 9, 9};
    const auto e = scan(summary);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_STREQ(e[0].label, "Slot 4");
    EXPECT_EQ(e[0].slot, 3);
    EXPECT_EQ(e[1].disc_number, 2);
    EXPECT_STREQ(e[1].label, "Slot 6");
    EXPECT_EQ(summary[0], 0u);  // no build hash beside the executable
    EXPECT_EQ(summary[1], 2u);
    EXPECT_EQ(e[0].build_match, 0);
}

// A player who named their own image finds its states under the image's checksum folder; a
// folder that only looks like one is not read.
TEST_F(StartFrom, StatesOfANamedImageAreOffered) {
    state("bios_1f2e3d4c", "state_1A2B3C4D_slot01.pst", 900);
    state("bios_nothex00", "state_1A2B3C4D_slot02.pst", 950);
    state("bios_1f2e3d4c0", "state_1A2B3C4D_slot03.pst", 950);
    uint32_t summary[4] = {};
    const auto e = scan(summary);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_STREQ(e[0].label, "Slot 2");
    EXPECT_NE(std::string(e[0].path).find("/bios_1f2e3d4c/"), std::string::npos);
}

TEST_F(StartFrom, CapsOrderThumbnailsAndBuildMatch) {
    for (int i = 0; i < 30; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "state_1A2B3C4D_disc%d_slot%02d.pst", 1 + i / 12, i % 12);
        state("scph1001", name, 5000 + (i < 2 ? 0 : i), i == 0 ? 0xAAAA : 0xC0DE);
    }
    psx_test::write_file(dir / "overlay_codegen_hash.h", "#define PSX_OVERLAY_CODEGEN_HASH 0xC0DE\n");
    // Thumbnails: 128 x 96 needs 49,164 bytes; one byte short, or 513 wide, is refused.
    auto thumb = [&](const char* name, uint32_t w, uint32_t h, size_t size) {
        Bytes b = {'P', 'S', 'T', 'H'};
        le32(b, w), le32(b, h);
        b.resize(size);
        psx_test::write_bytes(saves / "scph1001" / name, b);
    };
    thumb("state_1A2B3C4D_disc1_slot00.thumb", 128, 96, 49164);
    thumb("state_1A2B3C4D_disc1_slot01.thumb", 128, 96, 49163);
    thumb("state_1A2B3C4D_disc1_slot02.thumb", 513, 1, 513 * 4 + 12);
    uint32_t summary[4] = {};
    const auto e = scan(summary);
    ASSERT_EQ(e.size(), 24u);
    EXPECT_EQ(summary[0], 1u);
    EXPECT_EQ(summary[2], 6u);
    for (size_t i = 1; i < e.size(); ++i) EXPECT_GE(e[i - 1].time, e[i].time);
    // The two oldest (equal times) were dropped; check order by path on a smaller set below.
    const auto* slot00 = &e.back();
    EXPECT_EQ(slot00->build_match, 1);
    uint32_t s2[4] = {};
    fs::remove_all(saves);
    state("scph1001", "state_1A2B3C4D_disc1_slot01.pst", 7000);
    state("scph1001", "state_1A2B3C4D_disc1_slot00.pst", 7000, 0xAAAA);
    thumb("state_1A2B3C4D_disc1_slot00.thumb", 128, 96, 49164);
    thumb("state_1A2B3C4D_disc1_slot01.thumb", 128, 96, 49163);
    const auto f = scan(s2);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_STREQ(f[0].label, "Slot 1");  // equal times: path order
    EXPECT_EQ(f[0].build_match, 2);
    EXPECT_EQ(f[0].thumb_width, 128u);
    EXPECT_EQ(f[0].thumb_offset, 12u);
    EXPECT_EQ(f[1].thumb_path[0], '\0');
}

TEST_F(StartFrom, ReplaysAreReadFromTheirContainer) {
    state("scph1001", "state_1A2B3C4D_slot00.pst", 100);
    const Bytes label = {'M', 'y', '\n', 'r', 'u', 'n'};
    const Bytes product = {'x', '=', '1', '\n', 'c', 'o', 'd', 'e', 'g', 'e', 'n', '=', 'c', '0', 'd', 'e'};
    Bytes thumb = {2, 0, 1, 0};
    thumb.resize(4 + 2 * 1 * 4, 0x55);
    // A power-on start, then the END marker (kind 3) at the last frame.
    const Bytes power_on = {0, 0, 0, 0}, end = {60, 0, 0, 0, 3, 0, 0, 0};
    replay(saves / "replays" / "run.psxrpl", 3, 60,
           {{0x80000305, label}, {0x80000308, product}, {0x80000304, thumb}, {0x306, power_on}, {0x80000110, end}});
    replay(saves / "replays" / "cut.partial.psxrpl", 3, 10, {});
    replay(saves / "replays" / "v2.psxrpl", 2, 10, {});
    replay(saves / "replays" / "zero.psxrpl", 3, 0, {});
    replay(saves / "replays" / "odd.psxrpl", 3, 10, {{0x80000305, label}}, 6 - 12);  // payload length 6
    replay(saves / "replays" / "long.psxrpl", 3, 10, {{0x80000305, Bytes(4000, 'a')}}, -8);  // runs past the end
    replay(saves / "scph1001" / "replay_1A2B3C4D_slot01.psxrpl", 3, 5, {});
    replay(saves / "scph1001" / "replay_77777777_slot02.psxrpl", 3, 5, {});  // another identity
    psx_test::write_file(dir / "overlay_codegen_hash.h", "PSX_OVERLAY_CODEGEN_HASH x\n#define PSX_OVERLAY_CODEGEN_HASH\t0xc0de\n");
    uint32_t summary[4] = {};
    const auto e = scan(summary);
    std::vector<std::string> labels;
    for (const auto& x : e) labels.push_back(x.label);
    ASSERT_EQ(e.size(), 4u) << ::testing::PrintToString(labels);
    const LauncherStartEntry* run = nullptr;
    for (const auto& x : e)
        if (std::string(x.path).find("run.psxrpl") != std::string::npos) run = &x;
    ASSERT_NE(run, nullptr);
    EXPECT_STREQ(run->label, "My run");
    EXPECT_EQ(run->frames, 60u);
    EXPECT_EQ(run->finished, 1);
    EXPECT_EQ(run->from_power_on, 1);
    EXPECT_EQ(run->build_match, 1);
    EXPECT_EQ(run->thumb_width, 2u);
    EXPECT_EQ(run->thumb_offset, 28u + 8 + 8 + 8 + 16 + 12);
    for (const auto& x : e) {
        if (std::string(x.path).find("cut.partial") != std::string::npos) {
            EXPECT_EQ(x.partial, 1);
            EXPECT_EQ(x.finished, 0);
            EXPECT_EQ(x.from_power_on, 0);
            EXPECT_STREQ(x.label, "cut.partial");
            EXPECT_EQ(x.build_match, 0);
        }
        if (std::string(x.path).find("replay_1A2B3C4D_slot01") != std::string::npos) {
            EXPECT_STREQ(x.label, "Replay 1");
            EXPECT_EQ(x.slot, 0);
        }
    }
}

TEST_F(StartFrom, HandoverExportsAndClearsOnlyWhatItSet) {
    state("scph1001", "state_1A2B3C4D_slot03.pst", 200);
    const fs::path slot_replay = replay(saves / "scph1001" / "replay_1A2B3C4D_slot02.psxrpl", 3, 5, {});
    touch(slot_replay, 100);
    auto* m = static_cast<LauncherModel*>(std::calloc(1, sizeof(LauncherModel)));
    LauncherSystemProfile psx{};
    psx.id = "psx";
    m->profile = &psx;
    psx_start_from_load(m, dir.path().c_str(), saves.c_str());
    ASSERT_EQ(launcher_model_start_count(m), 2);
    ::unsetenv("PSX_LOAD_SLOT");
    ::setenv("PSX_REPLAY_FILE", "given-by-the-user.psxrpl", 1);

    launcher_model_select_start(m, 0);  // the state of slot index 3: the player's slot 4
    psx_start_from_apply(m, 0);
    EXPECT_STREQ(std::getenv("PSX_LOAD_SLOT"), "4");
    EXPECT_STREQ(std::getenv("PSX_REPLAY_FILE"), "given-by-the-user.psxrpl");

    launcher_model_select_start(m, 1);  // a slot replay goes by its path, not a slot
    psx_start_from_apply(m, 0);
    EXPECT_EQ(std::getenv("PSX_LOAD_SLOT"), nullptr);
    EXPECT_STREQ(std::getenv("PSX_REPLAY_FILE"), slot_replay.c_str());

    launcher_model_select_start(m, -1);  // power-on removes what the launcher set
    psx_start_from_apply(m, 0);
    EXPECT_EQ(std::getenv("PSX_LOAD_SLOT"), nullptr);
    EXPECT_EQ(std::getenv("PSX_REPLAY_FILE"), nullptr);
    std::free(m);
}

}  // namespace

// Replay session against a toy machine whose program reads the pad: every frame it folds the
// pad word into RAM and advances its cycle counter by an amount that depends on the buttons, so a
// replay that feeds different input diverges. Covers recording, playback in sync, divergence,
// takeover, identity refusals, settings range checks and the container reader's refusals.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "state/replay_file.h"
#include "state/replay_session.h"
#include "state/replay_settings.h"
#include "tests/support/test_paths.h"

namespace {

using namespace psx;

constexpr size_t kRam = 2u * 1024 * 1024;

struct Toy {
    std::vector<uint8_t> ram = std::vector<uint8_t>(kRam, 0);
    uint64_t cycle = 1000;
    std::vector<uint8_t> pending_anchor;
    bool anchor_requested = false;
    int load_result = 0;
    ReplayIdentity identity;
    std::string settings = "cd_speed=2\nturbo_load_wall=0\nmods=none\n";
    std::string applied;
    bool restored = false;
    std::string dir, osd;
    std::string export_dir, serial = "SLUS_000.01";
    // The non-core digest parts, and the digest scheme the session asked for last.
    uint32_t av = 1, aux = 2, ext = 3, scheme = 0;
    // The guest program: one frame of work on the pad word.
    void frame(uint16_t buttons) {
        const uint32_t at = (uint32_t)(cycle % (kRam - 4));
        ram[at] ^= (uint8_t)buttons, ram[at + 1] ^= (uint8_t)(buttons >> 8);
        cycle += 33868 + (buttons != 0xFFFF ? 17 : 0);
    }
};
Toy* toy = nullptr;

ReplayIdentity base_identity() {
    ReplayIdentity id;
    id.present = true;
    id.revision = std::string(40, 'a');
    id.serial = "SLUS_000.01";
    id.bios_stem = "SCPH1001";
    id.boot_mode = "hle";
    id.digest_kind = 2;
    std::memset(id.digest, 0x5A, 32);
    return id;
}

std::vector<uint8_t> snapshot() {
    std::vector<uint8_t> v = toy->ram;
    for (int i = 0; i < 8; ++i) v.push_back((uint8_t)(toy->cycle >> (8 * i)));
    return v;
}

const ReplayHost kToyHost = {
    [](const char* t, int) { toy->osd = t; },
    [](std::string*) { return 1; },
    [](ReplayIdentity* out, std::string*) { *out = toy->identity; return 1; },
    [] { toy->anchor_requested = true; return 1; },
    [](uint8_t** img, size_t* n) {
        if (!toy->anchor_requested) return -1;
        const std::vector<uint8_t> v = snapshot();
        *img = (uint8_t*)std::malloc(v.size());
        std::memcpy(*img, v.data(), v.size());
        *n = v.size();
        toy->anchor_requested = false;
        return 1;
    },
    [](const uint8_t* img, size_t n) {
        if (n != kRam + 8) return 0;
        std::memcpy(toy->ram.data(), img, kRam);
        toy->cycle = 0;
        for (int i = 0; i < 8; ++i) toy->cycle |= (uint64_t)img[kRam + i] << (8 * i);
        toy->load_result = 1;
        return 1;
    },
    [] { const int r = toy->load_result; toy->load_result = 0; return r; },
    [] { return (const uint8_t*)toy->ram.data(); },
    [] { return toy->cycle; },
    [](ReplayStateDigest* d) {
        d->core = crc32_compute(toy->ram.data(), kRam) ^ (uint32_t)toy->cycle;
        d->av = toy->av, d->aux = toy->aux, d->ext = toy->ext;
        // Like replay_state_digest: no digest of a kind this build does not know.
        toy->scheme = replay_session_digest_scheme();
        return toy->scheme == kReplayDigestLegacy || toy->scheme == kReplayDigestScheme ? 1 : 0;
    },
    nullptr,
    [] { return "Toy Game"; },
    [] { return 60; },
    [] { return 0; },
    nullptr, nullptr, nullptr, nullptr,
    [](std::string* out) { *out = toy->settings; },
    [](const std::string& text, std::string*) { toy->applied = text; },
    [] { toy->restored = true; },
    [](std::string* out) { *out = "exe_sha256=" + std::string(64, 'b') + "\nplatform=linux-x64\n"; },
    [](std::string* dir, std::string* base) { *dir = toy->dir, *base = "replay_toy"; return 1; },
    [](std::string* out) { *out = toy->export_dir; return out->empty() ? 0 : 1; },
    [](std::string* out) { *out = toy->serial; },
};

// Presses a button on some frames, nothing on others: a scripted pad.
uint16_t script(uint32_t frame) { return (frame / 7) % 3 == 1 ? (uint16_t)~(1u << (4 + frame % 4)) : 0xFFFF; }

class ReplaySession : public ::testing::Test {
protected:
    psx_test::TempDir tmp;
    Toy machine;
    std::string path = (tmp.path() / "run.psxrpl").string();
    void SetUp() override {
        toy = &machine;
        machine.identity = base_identity();
        machine.dir = tmp.path().string();
        for (size_t i = 0; i < kRam; i += 4099) machine.ram[i] = (uint8_t)i;
        replay_session_set_host(&kToyHost);
    }
    void TearDown() override {
        replay_session_set_host(nullptr);
        toy = nullptr;
    }
    // One presented frame: the boundary picks the input, then the guest runs on it.
    uint16_t step(uint16_t live) {
        uint16_t b = live;
        uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80}, out[4];
        uint16_t ob = 0;
        if (replay_session_boundary(live, sticks, &ob, out)) b = ob;
        machine.frame(b);
        return b;
    }
    // Records `frames` frames of the script into the first free slot through the record toggle.
    void record_slot(uint32_t frames) {
        ASSERT_EQ(replay_session_toggle_record(), 1);
        for (uint32_t f = 0; f < frames; ++f) step(script(f));
        replay_session_toggle_record();
        step(0xFFFF);
        ASSERT_EQ(replay_session_state(), 0);
    }
    // Records `frames` frames of the script, then stops; returns the digest of each frame.
    std::vector<uint32_t> record(uint32_t frames) {
        EXPECT_EQ(replay_session_record_to(path.c_str()), 1);
        std::vector<uint32_t> digests;
        for (uint32_t f = 0; f < frames; ++f) {
            step(script(f));
            digests.push_back(crc32_compute(machine.ram.data(), kRam));
        }
        replay_session_toggle_record();
        step(0xFFFF);  // the boundary that sees the stop request
        EXPECT_EQ(replay_session_state(), 0);
        return digests;
    }
    // Plays the file back with a neutral live pad; returns the digest of each played frame.
    // `after` runs after the n-th played frame (from 1), before its digest.
    std::vector<uint32_t> play(const std::string& file, const std::function<void(uint32_t n)>& after = {}) {
        std::vector<uint32_t> digests;
        EXPECT_EQ(replay_session_play_file(file.c_str()), 1) << file;
        if (replay_session_state() == 0) return digests;
        for (uint32_t n = 1; n <= 100000 && replay_session_state() != 0; ++n) {
            uint16_t b = 0xFFFF;
            uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80}, out[4];
            const int fed = replay_session_boundary(0xFFFF, sticks, &b, out);
            if (!fed) break;
            machine.frame(b);
            if (after) after(n);
            digests.push_back(crc32_compute(machine.ram.data(), kRam));
        }
        return digests;
    }
};

TEST_F(ReplaySession, RecordedRunPlaysBackWithTheSameStateEveryFrame) {
    const std::vector<uint32_t> recorded = record(150);
    ReplayData d;
    ASSERT_EQ(replay_read_file(path, &d), nullptr);
    EXPECT_EQ(d.frames.size(), 150u);
    ASSERT_EQ(d.digests.size(), 3u);  // frames 0, 60 and 120
    EXPECT_EQ(d.digests[2].frame, 120u);
    EXPECT_EQ(d.end_markers, std::vector<uint32_t>{150});
    EXPECT_EQ(d.settings, machine.settings);
    EXPECT_NE(d.name.find("Toy Game \xC2\xB7 0:02 \xC2\xB7 "), std::string::npos);

    for (size_t i = 0; i < kRam; i += 977) machine.ram[i] ^= 0xFF;  // the player's machine has moved on
    machine.cycle += 12345;
    const std::string verdict = (tmp.path() / "verdict.json").string();
    replay_session_set_verdict_path(verdict.c_str());
    const std::vector<uint32_t> played = play(path);
    EXPECT_EQ(played, recorded) << "state digests differ between recording and playback";
    EXPECT_EQ(replay_session_last_result(), kReplayInSync) << replay_session_last_message();
    EXPECT_EQ(replay_session_digests_checked(), 3u);
    EXPECT_EQ(machine.applied, machine.settings);
    EXPECT_TRUE(machine.restored);
    const std::string v = psx_test::read_file(verdict);
    EXPECT_NE(v.find("\"result\": \"in_sync\""), std::string::npos) << v;
    EXPECT_NE(v.find("\"frames_played\": 150,"), std::string::npos) << v;
}

TEST_F(ReplaySession, AFrameThatPlaysDifferentlyIsReportedAsADivergence) {
    record(130);
    // Playing on a machine that does extra work between frames 59 and 60 of the run.
    play(path, [&](uint32_t n) {
        if (n == 60) machine.ram[5] ^= 1;
    });
    uint32_t frame = 0, parts = 0;
    ASSERT_TRUE(replay_session_first_divergence(&frame, &parts));
    EXPECT_EQ(frame, 60u);
    EXPECT_EQ(replay_parts_text(parts), "core");
    EXPECT_EQ(replay_session_last_result(), kReplayDiverged);
    EXPECT_NE(replay_session_last_message().find("out of sync: 1 RAM pages"), std::string::npos);
}

// Only av (the renderer's pixels) may differ in a playback that ends in sync, at every digest and
// not only at the first one that differs.
TEST_F(ReplaySession, OnlyAvMayDifferAtAnyDigestOfAnInSyncPlayback) {
    struct Case {
        const char* name;
        uint32_t Toy::*first;   // differs from frame 0 on (null: none)
        uint32_t Toy::*later;   // differs from frame 60 on (null: none)
        int result;
    } const cases[] = {
        {"av from the start", &Toy::av, nullptr, kReplayInSync},
        {"av, then aux as well", &Toy::av, &Toy::aux, kReplayDiverged},
        {"av, then ext as well", &Toy::av, &Toy::ext, kReplayDiverged},
        {"ext later", nullptr, &Toy::ext, kReplayDiverged},
    };
    record(130);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine.av = 1, machine.aux = 2, machine.ext = 3;
        if (c.first) machine.*c.first += 100;
        play(path, [&](uint32_t n) {
            if (n == 60 && c.later) machine.*c.later += 100;
        });
        EXPECT_EQ(replay_session_last_result(), c.result) << replay_session_last_message();
        EXPECT_EQ(replay_session_digests_checked(), 3u);
        uint32_t frame = 0, parts = 0;
        ASSERT_TRUE(replay_session_first_divergence(&frame, &parts));
        EXPECT_EQ(frame, c.first ? 0u : 60u);
    }
}

// What the digests cover travels with the file: a recording states this build's scheme, a file
// without one is played with the legacy scheme, and one of an unknown scheme is checked by its RAM
// and cycles alone.
TEST_F(ReplaySession, PlaybackDigestsFollowTheSchemeTheFileStates) {
    record(130);
    ReplayData d;
    ASSERT_EQ(replay_read_file(path, &d), nullptr);
    EXPECT_EQ(d.digest_scheme, kReplayDigestScheme);
    struct Case {
        const char* name;
        uint32_t stated, used, checked;
    } const cases[] = {
        {"this build's", kReplayDigestScheme, kReplayDigestScheme, 3},
        {"none (an older file)", 0, kReplayDigestLegacy, 3},
        {"a newer one", kReplayDigestScheme + 5, kReplayDigestScheme + 5, 0},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReplayData e = d;
        e.digest_scheme = c.stated;
        const std::string file = (tmp.path() / ("scheme" + std::to_string(k++) + ".psxrpl")).string();
        ASSERT_EQ(write_recording(file, e), nullptr);
        ReplayData back;
        ASSERT_EQ(replay_read_file(file, &back), nullptr);
        EXPECT_EQ(back.digest_scheme, c.stated);
        machine.scheme = 0;
        play(file);
        EXPECT_EQ(machine.scheme, c.used);
        EXPECT_EQ(replay_session_digests_checked(), c.checked);
        EXPECT_EQ(replay_session_last_result(), kReplayInSync) << replay_session_last_message();
    }
    EXPECT_EQ(replay_session_digest_scheme(), kReplayDigestScheme);  // idle: this build's
}

TEST_F(ReplaySession, PressingAfterReleasingTakesOverPlayback) {
    record(40);
    ASSERT_EQ(replay_session_play_file(path.c_str()), 1);
    uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80}, out[4];
    uint16_t b = 0;
    EXPECT_EQ(replay_session_boundary(0xFFBF, sticks, &b, out), 1);  // held from before: not a takeover
    EXPECT_EQ(replay_session_boundary(0xFFBF, sticks, &b, out), 1);
    EXPECT_EQ(replay_session_boundary(0xFFFF, sticks, &b, out), 1);  // released: armed
    EXPECT_EQ(replay_session_boundary(0xFFBF, sticks, &b, out), 0);
    EXPECT_EQ(replay_session_last_result(), kReplayStopped);
    EXPECT_EQ(replay_session_state(), 0);
}

TEST_F(ReplaySession, AReplayOfAnotherGameBuildOrSettingIsRefusedWithItsReason) {
    record(30);
    struct Case {
        const char* what;
        void (*change)(ReplayIdentity&);
        const char* reason;
    };
    const Case cases[] = {
        {"another executable image", [](ReplayIdentity& i) { i.digest[0] ^= 1; }, "recorded on a different game or disc image"},
        {"another serial", [](ReplayIdentity& i) { i.serial = "SLES_000.02"; }, "recorded on a different game or disc image"},
        {"another BIOS", [](ReplayIdentity& i) { i.bios_stem = "SCPH7502"; }, "recorded with a different BIOS"},
        {"another boot mode", [](ReplayIdentity& i) { i.boot_mode = "lle"; }, "recorded with a different boot mode"},
    };
    const ReplayIdentity good = machine.identity;
    for (const Case& c : cases) {
        machine.identity = good;
        c.change(machine.identity);
        EXPECT_EQ(replay_session_play_file(path.c_str()), 0) << c.what;
        EXPECT_EQ(replay_session_state(), 0) << c.what;
        EXPECT_EQ(replay_session_last_result(), kReplayFailed) << c.what;
        EXPECT_NE(replay_session_last_message().find(c.reason), std::string::npos) << c.what << ": " << replay_session_last_message();
        EXPECT_EQ(replay_session_last_message().rfind("Replay not played: ", 0), 0u);
        EXPECT_TRUE(machine.applied.empty()) << c.what << ": settings switched before the refusal";
    }
    // A different build revision only warns.
    machine.identity = good;
    machine.identity.revision = std::string(40, 'c');
    EXPECT_EQ(replay_session_play_file(path.c_str()), 1);
    EXPECT_EQ(machine.osd, "Replay from a different build: it may go out of sync");
}

TEST_F(ReplaySession, OutOfRangeSettingsInTheFileAreRefusedBeforeAnythingIsApplied) {
    struct Case {
        const char* settings;
        const char* reason;  // empty: admitted
    };
    const Case cases[] = {
        {"cd_speed=0\n", "cd_speed=0 is outside 1..64"},
        {"turbo_load_wall=2147483647\n", "turbo_load_wall=2147483647 is outside 0..16"},
        {"turbo_load_wall=99999999999999999999\n", "is outside 0..16"},
        {"cd_instant_rate=-1\n", "cd_instant_rate=-1 is outside 0..4096"},
        {"p1_connected=yes\n", "p1_connected=yes is outside 0..1"},
        {"cd_speed=\n", "cd_speed= is outside 1..64"},
        {"cd_speed=4\nturbo_load_wall=8\nunknown_key=7\nmods=none\n", ""},
    };
    for (const Case& c : cases) {
        const std::string why = replay_settings_check(c.settings);
        if (!*c.reason) {
            EXPECT_EQ(why, "") << c.settings;
            continue;
        }
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.settings << " gave: " << why;
    }
    // Through a file: the refusal names the value and nothing is applied.
    machine.settings = "cd_speed=0\n";
    record(5);
    EXPECT_EQ(replay_session_play_file(path.c_str()), 0);
    EXPECT_NE(replay_session_last_message().find("its settings are invalid: cd_speed=0"), std::string::npos)
        << replay_session_last_message();
    EXPECT_TRUE(machine.applied.empty());
}

// Under a folder deeper than any fixed buffer, slots are recorded and played all the same.
TEST_F(ReplaySession, SlotsUnderADeepFolderRecordAndPlay) {
    std::filesystem::path deep = tmp.path();
    while (deep.string().size() < 2000) deep /= std::string(120, 'd');
    std::filesystem::create_directories(deep);
    machine.dir = deep.string();
    ASSERT_EQ(replay_session_toggle_record(), 1);
    for (uint32_t f = 0; f < 10; ++f) step(script(f));
    replay_session_toggle_record();
    step(0xFFFF);
    EXPECT_EQ(replay_session_last_message(), "Replay saved: slot 1");
    EXPECT_TRUE(std::filesystem::is_regular_file(deep / "replay_toy_slot01.psxrpl"));
    EXPECT_EQ(replay_session_play_slot(0), 1);
    while (replay_session_state() != 0) step(0xFFFF);
    EXPECT_EQ(replay_session_last_result(), kReplayInSync) << replay_session_last_message();
}

TEST_F(ReplaySession, RecordToggleUsesTheFirstFreeSlotAndPlaysItBack) {
    std::string p0, p2;
    ASSERT_TRUE(replay_session_slot_path(0, &p0));
    ASSERT_TRUE(replay_session_slot_path(2, &p2));
    EXPECT_EQ(std::filesystem::path(p0).filename(), "replay_toy_slot01.psxrpl");
    psx_test::write_file(p0, "x");
    psx_test::write_file(p2, "x");
    EXPECT_EQ(replay_session_next_free_slot(), 1);
    ASSERT_EQ(replay_session_toggle_record(), 1);
    for (uint32_t f = 0; f < 10; ++f) step(script(f));
    replay_session_toggle_record();
    step(0xFFFF);
    EXPECT_EQ(replay_session_last_message(), "Replay saved: slot 2");
    EXPECT_EQ(replay_session_next_free_slot(), 3);
    // A FIFO under a slot's name holds the slot and is never opened (that would wait for a writer).
    std::string p3;
    ASSERT_TRUE(replay_session_slot_path(3, &p3));
    ASSERT_EQ(::mkfifo(p3.c_str(), 0600), 0);
    EXPECT_EQ(replay_session_next_free_slot(), 4);
    EXPECT_EQ(replay_session_play_slot(1), 1);
    while (replay_session_state() != 0) step(0xFFFF);
    EXPECT_EQ(replay_session_last_result(), kReplayInSync) << replay_session_last_message();
    EXPECT_TRUE(replay_session_delete_slot(1));
    EXPECT_EQ(replay_session_play_slot(1), 0);
    EXPECT_NE(replay_session_last_message().find("that slot is empty"), std::string::npos);
}

TEST_F(ReplaySession, StopsBeforeAnyFrameSaveNothing) {
    ASSERT_EQ(replay_session_record_to(path.c_str()), 1);
    replay_session_toggle_record();
    step(0xFFFF);  // the anchor arrives after the stop
    EXPECT_EQ(replay_session_last_message(), "Replay cancelled");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(replay_session_record_to(path.c_str()), 1);
    step(0xFFFF);
    step(0xFFFF);
    EXPECT_EQ(replay_session_state(), 2);
    EXPECT_EQ(replay_session_record_to(path.c_str()), 0) << "a second recording while one runs";
    replay_session_shutdown();
    EXPECT_EQ(replay_session_state(), 0);
    EXPECT_TRUE(std::filesystem::exists(path)) << "shutdown saves a recording that has frames";
    EXPECT_EQ(replay_session_record_to(path.c_str()), 0) << "an existing file is never overwritten";
}

// The container reader refuses every fault with its own message.
uint32_t le32_at(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

// Where the whole-file checksum's value sits, or 0 when the file has none.
size_t file_crc_at(const std::vector<uint8_t>& b) {
    if (b.size() < 28) return 0;
    const size_t end = 28 + le32_at(b, 24);
    for (size_t at = 28; at + 8 <= end && end <= b.size();) {
        const uint32_t len = le32_at(b, at + 4);
        if (b[at] == 0x0A && b[at + 1] == 0x03 && b[at + 2] == 0 && b[at + 3] == 0x80) return at + 8;
        at += 8 + ((len + 3u) & ~3u);
    }
    return 0;
}

// A hand-altered file with its whole-file checksum made right again, so that a case reaches the
// check it is about.
std::vector<uint8_t> resealed(std::vector<uint8_t> b) {
    const size_t at = file_crc_at(b);
    if (!at) return b;
    for (int k = 0; k < 4; ++k) b[at + k] = 0;
    const uint32_t crc = crc32_compute(b.data(), b.size());
    for (int k = 0; k < 4; ++k) b[at + k] = uint8_t(crc >> (8 * k));
    return b;
}

// Three frames of input, a small anchor and settings, an end marker and one checkpoint at frame 3.
ReplayData three_frame_replay() {
    ReplayData d;
    d.identity = base_identity();
    for (uint32_t f = 0; f < 3; ++f) d.frames.push_back(ReplayInput{(uint16_t)(0xFFFF - f), {1, 2, 3, 4}});
    d.anchor = {1, 2, 3};
    d.settings = "cd_speed=1\n";
    d.end_markers = {3};
    d.checkpoints.resize(1);
    std::vector<uint8_t> ram(kRam, 7);
    replay_checkpoint_fill(&d.checkpoints[0], 3, 99, ram.data());
    return d;
}

TEST(ReplayFile, ReaderRefusesDamagedContainers) {
    ReplayData d = three_frame_replay();
    d.digests = {{0, 1, 2, 3, 4}, {3, 5, 6, 7, 8}};  // frame count + 1 entries is admitted
    const char* err = nullptr;
    const std::vector<uint8_t> good = replay_encode(d, &err);
    ASSERT_EQ(err, nullptr);
    ReplayData back;
    ASSERT_EQ(replay_decode(good.data(), good.size(), &back), nullptr);
    EXPECT_EQ(back.frames.size(), 3u);
    EXPECT_EQ(back.steps, 3u);
    EXPECT_TRUE(back.frames[1] == d.frames[1]);
    EXPECT_EQ(back.checkpoints[0].cycle, 99u);

    // Inserting an entry right after the header: the extension size grows with it.
    auto with_entry = [&](std::vector<uint8_t> entry) {
        std::vector<uint8_t> b = good;
        const uint32_t ext = b[24] | b[25] << 8 | b[26] << 16 | (uint32_t)b[27] << 24;
        const uint32_t grown = ext + (uint32_t)entry.size();
        for (int i = 0; i < 4; ++i) b[24 + i] = (uint8_t)(grown >> (8 * i));
        b.insert(b.begin() + 28, entry.begin(), entry.end());
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    std::vector<uint8_t> bad_seq = good;
    bad_seq[good.size() - 12] = 9;
    std::vector<uint8_t> digital = good;
    digital[12] = 8;
    const Case cases[] = {
        {"trailing byte", trailing, "file size"},
        {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 20), "short header"},
        {"record sequence", bad_seq, "record sequence/button/reserved"},
        {"8-byte records", digital, "digital records not admitted"},
        {"unknown mandatory entry", with_entry({0x99, 0x03, 0, 0, 0, 0, 0, 0}), "unsupported mandatory extension tag"},
        {"unknown identity tag", with_entry({0x06, 0x01, 0, 0x80, 0, 0, 0, 0}), "unsupported identity/marker tag"},
        {"second serial", with_entry({0x02, 0x01, 0, 0x80, 1, 0, 0, 0, 'X', 0, 0, 0}), "duplicate identity tag"},
        {"bad padding", with_entry({0x09, 0x04, 0, 0x80, 1, 0, 0, 0, 'X', 1, 0, 0}), "extension padding"},
        {"digest scheme of 2 bytes", with_entry({0x09, 0x03, 0, 0x80, 2, 0, 0, 0, 2, 0, 0, 0}), "replay digest scheme length"},
        {"digest scheme 0", with_entry({0x09, 0x03, 0, 0x80, 4, 0, 0, 0, 0, 0, 0, 0}), "replay digest scheme"},
        {"second digest scheme",
         with_entry({0x09, 0x03, 0, 0x80, 4, 0, 0, 0, 2, 0, 0, 0, 0x09, 0x03, 0, 0x80, 4, 0, 0, 0, 2, 0, 0, 0}),
         "duplicate replay digest scheme"},
    };
    for (const Case& c : cases) {
        ReplayData out;
        const std::vector<uint8_t> bytes = resealed(c.bytes);
        const char* e = replay_decode(bytes.data(), bytes.size(), &out);
        ASSERT_NE(e, nullptr) << c.what;
        EXPECT_STREQ(e, c.error) << c.what;
        EXPECT_TRUE(out.frames.empty()) << c.what << ": partial results left";
    }
    const std::vector<uint8_t> skipped = resealed(with_entry({0x09, 0x04, 0, 0x80, 1, 0, 0, 0, 'X', 0, 0, 0}));
    EXPECT_EQ(replay_decode(skipped.data(), skipped.size(), &back), nullptr) << "an optional unknown entry is skipped";
}

// The writer names what failed and leaves no file behind: a name already taken, a folder that
// is not there, a write that stops short (the process's file-size limit, as a full disk would).
TEST(ReplayFile, AFailedWriteSaysWhichStepAndLeavesNoFile) {
    ReplayData d;
    d.identity = base_identity();
    for (uint32_t f = 0; f < 3; ++f) d.frames.push_back(ReplayInput{(uint16_t)(0xFFFF - f), {1, 2, 3, 4}});
    d.anchor.assign(64 * 1024, 5);
    d.end_markers = {3};
    d.checkpoints.resize(1);
    std::vector<uint8_t> ram(kRam, 7);
    replay_checkpoint_fill(&d.checkpoints[0], 3, 99, ram.data());
    psx_test::TempDir tmp;
    const std::filesystem::path taken = tmp.path() / "taken.psxrpl";
    psx_test::write_file(taken, "mine");
    struct Case {
        const char* what;
        std::filesystem::path path;
        rlim_t size_limit;  // RLIM_INFINITY: none
        const char* error;
    } const cases[] = {
        {"name taken", taken, RLIM_INFINITY, "the file already exists or cannot be created"},
        {"no folder", tmp.path() / "gone" / "r.psxrpl", RLIM_INFINITY, "the file already exists or cannot be created"},
        {"write stops short", tmp.path() / "short.psxrpl", 4096, "write error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rlimit was{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
        void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG
        rlimit lowered = was;
        lowered.rlim_cur = c.size_limit;
        if (c.size_limit != RLIM_INFINITY) {
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
        }
        const char* err = write_recording(c.path.string(), d);
        ::setrlimit(RLIMIT_FSIZE, &was);
        std::signal(SIGXFSZ, old_handler);
        EXPECT_STREQ(err, c.error);
        if (c.path != taken) {
            EXPECT_FALSE(std::filesystem::exists(c.path));
        }
    }
    EXPECT_EQ(psx_test::read_file(taken), "mine") << "a taken name keeps its file";
    size_t left = 0;
    for (const auto& e : std::filesystem::directory_iterator(tmp.path())) left += e.path() != taken;
    EXPECT_EQ(left, 0u) << "a temporary file was left";
    EXPECT_EQ(write_recording((tmp.path() / "ok.psxrpl").string(), d), nullptr);
}

// Every single byte changed anywhere in the file is caught, where the structural checks alone let
// some through to play "in sync". That includes the checksum entry's own tag, which damaged reads
// as an unknown optional entry: the notice at the front says a checksum is due. A file written
// before either existed still reads.
TEST(ReplayFile, AnyChangedByteIsRefusedAndOlderFilesStillRead) {
    ReplayData d = three_frame_replay();
    const char* err = nullptr;
    const std::vector<uint8_t> good = replay_encode(d, &err);
    ASSERT_EQ(err, nullptr);
    const size_t crc_at = file_crc_at(good);
    ASSERT_NE(crc_at, 0u);
    // The notice opens the extension: tag 0x8000030B, no payload.
    ASSERT_EQ(std::vector<uint8_t>(good.begin() + 28, good.begin() + 36),
              (std::vector<uint8_t>{0x0B, 0x03, 0, 0x80, 0, 0, 0, 0}));
    for (size_t i = 0; i < good.size(); ++i)
        for (uint8_t mask : {0x01, 0x02, 0x10, 0x80, 0xFF}) {
            std::vector<uint8_t> b = good;
            b[i] ^= mask;
            ReplayData out;
            EXPECT_NE(replay_decode(b.data(), b.size(), &out), nullptr) << "byte " << i << " ^ " << int(mask);
        }
    // The checksum renamed to an optional tag nobody knows, with the sum made right for it.
    std::vector<uint8_t> renamed = good;
    renamed[crc_at - 8] = 0x0C;
    for (int k = 0; k < 4; ++k) renamed[crc_at + k] = 0;
    const uint32_t crc = crc32_compute(renamed.data(), renamed.size());
    for (int k = 0; k < 4; ++k) renamed[crc_at + k] = uint8_t(crc >> (8 * k));
    ReplayData out;
    EXPECT_STREQ(replay_decode(renamed.data(), renamed.size(), &out), "file checksum missing (the file is damaged)");

    // Older files: without either entry, and with the checksum but no notice.
    auto without = [](std::vector<uint8_t> b, size_t at, size_t n) {
        b.erase(b.begin() + long(at), b.begin() + long(at + n));
        const uint32_t ext = le32_at(b, 24) - uint32_t(n);
        for (int k = 0; k < 4; ++k) b[24 + k] = uint8_t(ext >> (8 * k));
        return b;
    };
    const std::vector<uint8_t> checksummed = resealed(without(good, 28, 8));
    const std::vector<uint8_t> oldest = without(without(good, crc_at - 8, 12), 28, 8);
    for (const auto* old : {&checksummed, &oldest}) {
        ReplayData back;
        EXPECT_EQ(replay_decode(old->data(), old->size(), &back), nullptr);
        EXPECT_EQ(back.frames.size(), 3u);
    }
}

}  // namespace

namespace {

// The toy's memory card: slot 1 holds one, slot 2 is empty. Its program reads a card byte into
// RAM every frame and writes the pad into the card, so the run depends on the card's contents.
std::vector<uint8_t> g_card, g_player_card;
uint32_t g_installed_mask = 99;

void card_frame(uint16_t buttons, uint32_t f) {
    toy->ram[0x1000 + f % 512] ^= g_card[(f * 37) % kReplayCardBytes];
    g_card[(f * 11) % kReplayCardBytes] ^= (uint8_t)buttons;
    toy->frame(buttons);
}

TEST_F(ReplaySession, PowerOnRecordingWithCardsPlaysBackIdentically) {
    ReplayHost host = kToyHost;
    host.at_power_on = [] { return 1; };
    host.power_on_begin = [] { toy->ram.assign(kRam, 0), toy->cycle = 1000; };
    host.cards_capture = [](uint8_t* dst, uint32_t* absent) {
        std::memcpy(dst, g_card.data(), kReplayCardBytes);
        *absent = 2;
        return 1;
    };
    host.cards_install = [](const uint8_t* images, uint32_t mask) {
        g_installed_mask = mask, g_player_card = g_card;
        g_card.assign(images, images + kReplayCardBytes);
        return 1;
    };
    host.cards_restore = [] { g_card = g_player_card; };
    replay_session_set_host(&host);
    g_card.assign(kReplayCardBytes, 0);
    for (size_t i = 0; i < g_card.size(); ++i) g_card[i] = (uint8_t)(i * 13 + 1);
    const std::vector<uint8_t> card_at_boot = g_card;

    // Past 1,800 frames, so a partial copy is kept beside the recording while it runs.
    constexpr uint32_t kFrames = 1850;
    std::string partial;
    ASSERT_EQ(replay_session_partial_path(path, &partial), 1);
    EXPECT_EQ(partial, (tmp.path() / "run.partial.psxrpl").string());
    ASSERT_EQ(replay_session_record_power_on(path.c_str()), 1);
    std::vector<uint32_t> recorded;
    for (uint32_t f = 0; f < kFrames; ++f) {
        uint16_t b = script(f);
        uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80}, out[4];
        uint16_t ob = 0;
        if (replay_session_boundary(b, sticks, &ob, out)) b = ob;
        card_frame(b, f);
        recorded.push_back(crc32_compute(machine.ram.data(), kRam));
        if (f == 1801) {
            ReplayData part;
            ASSERT_EQ(replay_read_file(partial, &part), nullptr) << "the partial copy is a complete replay";
            EXPECT_EQ(part.frames.size(), 1800u);
            EXPECT_TRUE(part.power_on);
            EXPECT_EQ(part.card_mask, 1u);
        }
    }
    replay_session_toggle_record();
    step(0xFFFF);
    EXPECT_FALSE(std::filesystem::exists(partial)) << "the saved replay replaces its partial copy";
    ReplayData d;
    ASSERT_EQ(replay_read_file(path, &d), nullptr);
    EXPECT_EQ(d.card_mask, 1u);
    EXPECT_TRUE(d.cards == card_at_boot) << "the cards as they were at power-on";

    // The player's own card has other saves by now; the replay plays on the recorded one.
    for (auto& b : g_card) b ^= 0x5A;
    const std::vector<uint8_t> players = g_card;
    ASSERT_EQ(replay_session_play_file(path.c_str()), 1) << replay_session_last_message();
    EXPECT_EQ(g_installed_mask, 1u);
    std::vector<uint32_t> played;
    for (uint32_t f = 0; replay_session_state() != 0 && f < kFrames + 2; ++f) {
        uint16_t b = 0xFFFF;
        uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80}, out[4];
        if (!replay_session_boundary(0xFFFF, sticks, &b, out)) break;
        card_frame(b, f);
        played.push_back(crc32_compute(machine.ram.data(), kRam));
    }
    EXPECT_EQ(replay_session_last_result(), kReplayInSync) << replay_session_last_message();
    EXPECT_TRUE(played == recorded);
    EXPECT_TRUE(g_card == players) << "the player's card is back after the replay";
}

std::vector<std::filesystem::path> files_in(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

// Exports copy the slot file byte for byte into the export folder under its display name made
// file-safe; a taken name moves on to -1, -2; a typed name never leads out of the folder.
TEST_F(ReplaySession, ExportsNameTheirCopyAfterTheReplayAndNeverReplaceOne) {
    const std::filesystem::path out = tmp.path() / "replays";
    machine.export_dir = out.string();
    record_slot(10);
    std::string slot;
    ASSERT_TRUE(replay_session_slot_path(0, &slot));
    char path[1024];
    ASSERT_EQ(replay_session_export_slot(0, path, sizeof path), 1) << "the folder is made on the first export";
    const std::string stem = std::filesystem::path(path).stem().string();
    EXPECT_EQ(std::filesystem::path(path).parent_path(), out);
    EXPECT_EQ(stem.rfind("Toy Game - 0_00 - ", 0), 0u) << stem;  // middle dots and colons replaced
    EXPECT_EQ(psx_test::read_file(path), psx_test::read_file(slot));
    ASSERT_EQ(replay_session_export_slot(0, path, sizeof path), 1);
    EXPECT_EQ(std::filesystem::path(path).stem().string(), stem + "-1");

    struct Case {
        const char* name;
        const char* file;  // null: the disc serial and the local time
    } cases[] = {
        {"../../evil", ".._.._evil.psxrpl"},
        {"a/b\\c:d*e?f<g>h|i\"j", "a_b_c_d_e_f_g_h_i_j.psxrpl"},
        {"..", nullptr},
        {"Run \xC3\xA9\xF0\x9F\x98\x80 x. .", "Run __ x.psxrpl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(replay_session_rename_slot(0, c.name), 1);
        ASSERT_EQ(replay_session_export_slot(0, path, sizeof path), 1);
        EXPECT_EQ(std::filesystem::path(path).parent_path(), out);
        const std::string file = std::filesystem::path(path).filename().string();
        if (c.file) EXPECT_EQ(file, c.file);
        else EXPECT_EQ(file.rfind("SLUS_000.01-", 0), 0u) << file;
    }
    EXPECT_EQ(files_in(out).size(), 6u) << "six exports, nothing else in the folder";
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "evil.psxrpl"));
    EXPECT_FALSE(std::filesystem::exists(tmp.path().parent_path() / "evil.psxrpl"));
}

// Export, slot information, rename and delete each refuse what they cannot do, and leave the
// files as they were.
TEST_F(ReplaySession, SlotServicesRefuseMissingUnreadableAndTakenTargets) {
    const std::filesystem::path out = tmp.path() / "replays";
    machine.export_dir = out.string();
    record_slot(10);
    std::string p0, p1, p2;
    ASSERT_TRUE(replay_session_slot_path(0, &p0));
    ASSERT_TRUE(replay_session_slot_path(1, &p1));
    ASSERT_TRUE(replay_session_slot_path(2, &p2));
    std::filesystem::create_directory(p1);                    // slot 2: a folder under its name
    psx_test::write_file(p2, "not a replay at all");          // slot 3: damaged
    const std::string before = psx_test::read_file(p0);
    char path[1024] = "", name[97] = "x";

    EXPECT_EQ(replay_session_export_slot(5, path, sizeof path), 0) << "an empty slot";
    EXPECT_EQ(replay_session_export_slot(1, path, sizeof path), 0) << "a folder is not a replay";
    EXPECT_EQ(replay_session_export_slot(12, path, sizeof path), 0);
    EXPECT_EQ(replay_session_export_slot(-1, path, sizeof path), 0);
    EXPECT_EQ(replay_session_export_slot(0, path, 8), 0) << "a path the buffer cannot hold";
    EXPECT_TRUE(files_in(out).empty()) << "no refused export leaves a file";
    psx_test::write_file(tmp.path() / "file", "x");
    machine.export_dir = (tmp.path() / "file").string();
    EXPECT_EQ(replay_session_export_slot(0, path, sizeof path), 0) << "the export folder is a file";
    machine.export_dir.clear();
    EXPECT_EQ(replay_session_export_slot(0, path, sizeof path), 0) << "no export folder";

    EXPECT_EQ(replay_session_slot_info(5, name, sizeof name, nullptr), 0);
    EXPECT_EQ(replay_session_slot_info(1, name, sizeof name, nullptr), 0);
    EXPECT_EQ(replay_session_slot_info(2, name, sizeof name, nullptr), 0);

    const std::string too_long(97, 'n');
    for (const char* bad : {"", "tab\there", "del\x7f", too_long.c_str()}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(replay_session_rename_slot(0, bad), 0);
    }
    EXPECT_EQ(replay_session_rename_slot(0, nullptr), 0);
    EXPECT_EQ(replay_session_rename_slot(2, "fine"), 0) << "a damaged replay";
    EXPECT_EQ(replay_session_rename_slot(5, "fine"), 0) << "an empty slot";
    ASSERT_EQ(replay_session_play_slot(0), 1);
    EXPECT_EQ(replay_session_rename_slot(0, "fine"), 0) << "while a replay plays";
    replay_session_shutdown();
    EXPECT_EQ(psx_test::read_file(p0), before);
    EXPECT_EQ(psx_test::read_file(p2), "not a replay at all");

    EXPECT_EQ(replay_session_delete_slot(5), 0) << "nothing to delete";
    EXPECT_EQ(replay_session_delete_slot(12), 0);
    EXPECT_EQ(replay_session_delete_slot(0), 1);
    EXPECT_FALSE(std::filesystem::exists(p0));
}

// A renamed replay keeps everything else and still plays in sync; its card shows the new name
// and the recorded thumbnail.
TEST_F(ReplaySession, RenameReplacesOnlyTheNameAndInfoReadsNameAndThumbnail) {
    record_slot(70);
    std::string p0, p1;
    ASSERT_TRUE(replay_session_slot_path(0, &p0));
    ASSERT_TRUE(replay_session_slot_path(1, &p1));
    ReplayData d;
    ASSERT_EQ(replay_read_file(p0, &d), nullptr);
    const size_t size_before = psx_test::read_file(p0).size();
    const std::string name96(96, 'r');
    for (const std::string& n : {std::string("Boss \xC2\xB7 first try"), name96, std::string("z")}) {
        ASSERT_EQ(replay_session_rename_slot(0, n.c_str()), 1) << n;
        char got[97] = "";
        ASSERT_EQ(replay_session_slot_info(0, got, sizeof got, nullptr), 1);
        EXPECT_EQ(std::string(got), n);
    }
    ReplayData after;
    ASSERT_EQ(replay_read_file(p0, &after), nullptr) << "the file checksum was made right again";
    EXPECT_EQ(after.frames.size(), d.frames.size());
    EXPECT_EQ(after.anchor, d.anchor);
    EXPECT_EQ(after.digests.size(), d.digests.size());
    EXPECT_EQ(psx_test::read_file(p0).size(), size_before - ((d.name.size() + 3) & ~size_t(3)) + 4)
        << "one name entry, the old one gone";
    ASSERT_EQ(replay_session_play_slot(0), 1);
    while (replay_session_state() != 0) step(0xFFFF);
    EXPECT_EQ(replay_session_last_result(), kReplayInSync) << replay_session_last_message();

    // The toy renders no thumbnail: one is put into a copy of the replay by hand.
    d.thumb.assign(128 * 96, 0);
    for (size_t i = 0; i < d.thumb.size(); ++i) d.thumb[i] = 0xFF000000u | (uint32_t)i;
    d.thumb_width = 128, d.thumb_height = 96;
    ASSERT_EQ(write_recording(p1, d), nullptr);
    std::vector<uint32_t> thumb(128 * 96, 0);
    char name[8];
    ASSERT_EQ(replay_session_slot_info(1, name, sizeof name, thumb.data()), 1);
    EXPECT_EQ(std::string(name), d.name.substr(0, 7)) << "cut to the buffer";
    EXPECT_EQ(thumb, d.thumb);
    d.thumb.assign(64 * 48, 0xFFFFFFFFu), d.thumb_width = 64, d.thumb_height = 48;
    std::filesystem::remove(p1);
    ASSERT_EQ(write_recording(p1, d), nullptr);
    std::vector<uint32_t> untouched(128 * 96, 7);
    ASSERT_EQ(replay_session_slot_info(1, nullptr, 0, untouched.data()), 1);
    EXPECT_EQ(untouched, std::vector<uint32_t>(128 * 96, 7)) << "a thumbnail of another size is not taken";
}

// Boot names: the stem keeps letters, digits, '-' and inner dots; taken names (as replays or
// partial copies) move on to -2, -3.
TEST(ReplayFiles, BootNamesSkipTakenOnes) {
    psx_test::TempDir tmp;
    const std::string dir = tmp.path().string();
    const time_t when = 86400 * 365;  // 1971-01-01
    std::string name;
    ASSERT_EQ(replay_session_boot_path(dir, ".Toy: Game!", when, &name), 1);
    EXPECT_EQ(name, dir + "/Toy_Game-boot-19710101T000000Z.psxrpl");
    std::ofstream(name) << "x";
    std::ofstream(dir + "/Toy_Game-boot-19710101T000000Z-2.partial.psxrpl") << "x";
    ASSERT_EQ(replay_session_boot_path(dir, ".Toy: Game!", when, &name), 1);
    EXPECT_EQ(name, dir + "/Toy_Game-boot-19710101T000000Z-3.psxrpl");
    EXPECT_EQ(replay_session_boot_path("", "x", when, &name), 0);
}

}  // namespace

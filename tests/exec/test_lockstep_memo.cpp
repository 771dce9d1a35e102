// The access trace shared by the comparisons (record, replay, mismatch kinds) and memoised guest
// calls (inputs, outputs, the stack pointer in the key, persisted records read back safely).
#include <fstream>

#include "exec/data_shards.h"
#include "exec/lockstep.h"
#include "tests/exec/interp_fixture.h"
#include "tests/support/test_paths.h"

using namespace mips;

namespace {

class LockstepTrace : public InterpTest {
protected:
    void SetUp() override {
        InterpTest::SetUp();
        // The trace state is global, so it is cleared before and after each test.
        ls_reset();
    }
    void TearDown() override {
        ls_reset();
        InterpTest::TearDown();
    }
    // Leaves a finished trace of three accesses: word write, word read, halfword write. The poke
    // comes before recording begins and is not part of it, as n == 3 confirms. A failed ASSERT
    // here returns from this helper only, not from the calling test.
    void record() {
        poke(kData, 7);
        ASSERT_EQ(ls_shadow_record_begin(), 1);
        psx_write_word(kData + 4, 9);
        (void)psx_read_word(kData);
        psx_write_half(kData + 8, 3);
        int n = 0, saw = 1;
        ASSERT_EQ(ls_shadow_record_end(&n, &saw), 1);
        ASSERT_EQ(n, 3);
        ASSERT_EQ(saw, 0);
    }
};

struct ReplayCase {
    const char* what;
    int write_value;       // value of the first write
    bool read_half;        // the read replayed with another width
    bool extra_read;       // one more read than recorded
    // `kind` does not tell success by itself: both a full match and a read past the end of the
    // trace give 0, so `ok` has to be checked with it.
    int ok, kind;
};

TEST_F(LockstepTrace, ReplayMismatchKinds) {
    const ReplayCase cases[] = {
        {"identical", 9, false, false, 1, 0},
        {"another value written", 5, false, false, 0, 3},
        {"read of another width", 9, true, false, 0, 1},
        {"read past the trace", 9, false, true, 0, 0},
    };
    for (const ReplayCase& c : cases) {
        // Each row records afresh, which also puts 7 and 9 back in memory before its replay.
        record();
        ASSERT_EQ(ls_shadow_replay_begin(), 1) << c.what;
        psx_write_word(kData + 4, uint32_t(c.write_value));
        const uint32_t v = c.read_half ? psx_read_half(kData) : psx_read_word(kData);
        psx_write_half(kData + 8, 3);
        // Starts nonzero so that the 0 expected below must come from the read past the trace.
        uint32_t extra = 1;
        if (c.extra_read) extra = psx_read_word(kData + 12);
        int replayed = 0, kind = -1;
        uint32_t pc, addr, exp, act;
        EXPECT_EQ(ls_shadow_replay_end(&replayed, &kind, &pc, &addr, &exp, &act), c.ok) << c.what;
        EXPECT_EQ(kind, c.kind) << c.what;
        if (!c.read_half) {
            EXPECT_EQ(v, 7u) << "reads are answered from the record: " << c.what;
        }
        if (c.extra_read) {
            EXPECT_EQ(extra, 0u);
        }
        if (c.kind == 3) {
            // `exp` receives the value written during the replay and `act` the recorded one.
            EXPECT_EQ(exp, 5u);
            EXPECT_EQ(act, 9u);
        }
        // The row that writes 5 is the telling one: had its write been stored, this read would
        // give 5 instead of the 9 left by record().
        EXPECT_EQ(psx_read_word(kData + 4), 9u) << "replayed writes are not stored: " << c.what;
    }
}

TEST_F(LockstepTrace, RecordingRefusedWhileBusyAndSuppressionFloorsAtZero) {
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    EXPECT_EQ(ls_shadow_record_begin(), 0);
    ls_shadow_abort();
    // An end without a matching begin must leave the count at 0, not take it below.
    ls_suppress_end();
    EXPECT_EQ(memory_ls_suppressed(), 0);
    char buf[512];
    ASSERT_GT(ls_get_diverge_json(buf, sizeof buf), 0);
    // rfind with position 0 tests for a prefix: after the abort, no divergence is reported.
    EXPECT_EQ(std::string(buf).rfind("{\"found\":0,\"kind\":\"none\"", 0), 0u) << buf;
}

class Memo : public InterpTest {
protected:
    psx_test::TempDir dir;
    static constexpr uint32_t kKey = 0x80120000u;
    void SetUp() override {
        InterpTest::SetUp();
        // The reset comes first so that no record of an earlier test is left when the store is
        // opened on this test's own folder.
        ds_reset();
        ds_init(dir.path().c_str(), "GAME");
        ds_set_enabled(1);
    }
    void TearDown() override {
        ds_reset();
        InterpTest::TearDown();
    }
    // The "function": reads in[0], writes it doubled to out, returns it in v0.
    void call(uint32_t a0, uint32_t sp = 0x801FFF00u) {
        cpu.gpr[4] = a0, cpu.gpr[29] = sp, cpu.gpr[31] = 0x80100000u;
        // A nonzero result means that the call was replayed: results are in place and pc is at the
        // return address, so the body and the closing psx_datashard_ret are skipped. On 0 the body
        // runs, and psx_datashard_ret has to end the recording.
        if (psx_datashard_enter(&cpu, kKey)) return;
        const uint32_t v = psx_read_word(kData);
        psx_write_word(kData + 0x100, v * 2);
        // With 21 at kData and a0 = 1 this gives 22, and the output word becomes 42.
        cpu.gpr[2] = v + a0;
        psx_datashard_ret(&cpu);
    }
    std::string stats() {
        char b[1024];
        ds_stats_json(b, sizeof b);
        return b;
    }
};

TEST_F(Memo, ReplaysOnlyWhenKeyArgumentsStackAndInputsMatch) {
    poke(kData, 21);
    call(1);
    EXPECT_NE(stats().find("\"captures_ok\":1"), std::string::npos) << stats();
    // Output word and v0 are cleared, since leftovers of the first call would satisfy the checks
    // below.
    poke(kData + 0x100, 0);
    cpu.gpr[2] = 0;
    call(1);
    EXPECT_NE(stats().find("\"replays\":1"), std::string::npos) << stats();
    EXPECT_EQ(cpu.gpr[2], 22u);
    EXPECT_EQ(peek(kData + 0x100), 42u) << "the recorded output was written back";
    // The body in call() never sets pc, so the return address here comes from the replay.
    EXPECT_EQ(cpu.pc, 0x80100000u);

    call(2);  // another a0 records anew
    call(1, 0x801FFE00u);  // another stack pointer: not replayed
    // The count is still 1: neither the new argument nor the new stack pointer was answered from a
    // record.
    EXPECT_NE(stats().find("\"replays\":1"), std::string::npos) << stats();
    poke(kData, 5);  // another input
    call(1);
    EXPECT_NE(stats().find("\"replays\":1"), std::string::npos) << stats();
    // The body ran again on the new input: 5 + 1.
    EXPECT_EQ(cpu.gpr[2], 6u);
}

TEST_F(Memo, AnIoAccessPoisonsTheRecording) {
    cpu.gpr[4] = 1, cpu.gpr[29] = 0x801FFF00u, cpu.gpr[31] = 0x80100000u;
    ASSERT_EQ(psx_datashard_enter(&cpu, kKey), 0);
    // 0x1F801070 is a hardware register, whose value a later call cannot rely on; a single such
    // read discards the whole recording, so no shard is kept.
    ds_note_read(0x1F801070u, 4);
    psx_datashard_ret(&cpu);
    EXPECT_NE(stats().find("\"captures_poisoned\":1"), std::string::npos) << stats();
    EXPECT_NE(stats().find("\"poison_mmio\":1"), std::string::npos) << stats();
    EXPECT_NE(stats().find("\"shards\":0"), std::string::npos);
}

TEST_F(Memo, PersistedRecordsLoadAndDamagedFilesAreSkipped) {
    poke(kData, 21);
    call(1);
    const std::filesystem::path folder = dir / "GAME/datashards";
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(folder)) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    // A copy whose run count claims more than the file holds, and one cut short.
    std::string bytes;
    {
        std::ifstream in(files[0], std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::string huge = bytes;
    // Bytes 16-19 become 0x7FFFFFFF in little-endian order, a count far beyond the file's size.
    huge[16] = '\xFF', huge[17] = '\xFF', huge[18] = '\xFF', huge[19] = '\x7F';
    // Both damaged files carry the key in their names like a real record. The streams are
    // temporaries, closed at the end of each statement, so the data is on disk before the store is
    // opened again.
    std::ofstream(folder / "80120000_00000001.dss", std::ios::binary) << huge;
    std::ofstream(folder / "80120000_00000002.dss", std::ios::binary) << bytes.substr(0, bytes.size() - 3);

    // Without the reset, the record still in memory could answer the call; after it, a replay has
    // to come from the folder.
    ds_reset();
    ds_init(dir.path().c_str(), "GAME");
    ds_set_enabled(1);
    poke(kData + 0x100, 0);
    call(1);
    EXPECT_NE(stats().find("\"shards\":1"), std::string::npos) << "only the sound file was taken: " << stats();
    EXPECT_NE(stats().find("\"replays\":1"), std::string::npos) << stats();
    EXPECT_EQ(peek(kData + 0x100), 42u);
}

}  // namespace

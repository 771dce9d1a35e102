// SPU invariants: what the SPU itself guarantees whatever the guest writes (voices fetch whole
// blocks and never run past one, the capture position stays in its buffers, the output and
// CD-audio rings keep their bounds, a chunk's deferred events fit their list), checked as it runs;
// a breach planted in its records stops the run with what broke. The state loader refuses the
// same breaches (tests/state).
#include <gtest/gtest.h>

#include <functional>

#include "spu/spu_internal.h"
#include "tests/support/invariant_halt.h"
#include "tests/support/spu_harness.h"

using namespace spu_test;

namespace {

class SpuInvariants : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
};

// A voice keyed on at `addr` with its block position `index`, the SPU enabled.
void voice0_at(uint32_t addr, uint32_t index) {
    wr(0x1AA, 0x8000);
    wv(0, 2, 0x1000);
    g_spu.spu_voices[0].on = 1;
    g_spu.spu_voices[0].cur_addr = addr;
    g_spu.spu_voices[0].sample_index = index;
}

// Loops of every length through sound RAM's end at the fastest pitch keep the rules.
TEST_F(SpuInvariants, GuestWritesKeepVoicesOnWholeBlocks) {
    wr(0x1AA, 0x8000);
    for (int v = 0; v < SPU_GUEST_VOICES; v++) {
        wv(v, 2, 0x3FFF + (uint16_t)v);
        wv(v, 3, (uint16_t)(0xFFF0u - 37u * (uint32_t)v));  // odd start registers, near the top
        wv(v, 7, (uint16_t)(0x1231u * (uint32_t)v));
    }
    wr(0x188, 0xFFFF), wr(0x18A, 0x00FF);
    run_samples(5000);
    for (int v = 0; v < SPU_GUEST_VOICES; v++) {
        EXPECT_EQ(g_spu.spu_voices[v].cur_addr & 15u, 0u) << v;
        EXPECT_LE(g_spu.spu_voices[v].sample_index, 31u) << v;
    }
}

TEST_F(SpuInvariants, BrokenRecordsHaltTheRun) {
    psx_test::InvariantHalt halt;
    static const int16_t kFrame[2] = {1, -1};
    struct Case {
        std::function<void()> breach;
        const char* message;
        const char* condition;
    } const cases[] = {
        {[] {
             voice0_at(0x1008, 28);
             run_samples(1);
         },
         "voice 0 fetches a block at 0x1008 with its position at sample 0", "(a & 15u) == 0"},
        {[] {
             voice0_at(0x1000, 60);
             run_samples(1);
         },
         "voice 0 fetches a block at 0x1000 with its position at sample 32", "(a & 15u) == 0"},
        {[] {
             g_spu.capture_pos = 0x400;
             run_samples(1);
         },
         "capture position 0x400", "g_spu.capture_pos < 0x400u"},
        {[] {
             g_spu_output.s_out_head = SPU_OUT_FRAMES;
             run_samples(1);
         },
         "output ring holds 1 frames from slot 16384", "g_spu_output.s_out_count <= SPU_OUT_FRAMES"},
        {[] {
             g_spu_cd.cd_write_pos = 5;
             spu_cd_audio_push(kFrame, 1);
         },
         "CD-audio ring holds 1 frames read at 0 and written at 6", "n <= SPU_CD_RING_FRAMES"},
        {[] {
             g_spu_scratch.deferring = true;
             g_spu_scratch.deferred_n = SPU_DEFERRED_CAPACITY;
             spu_event_record(4, 1, 0);
         },
         "deferred SPU events full at 16384", "!g_spu_scratch.deferring"},
        {[] { spu_event_record(1, 60, 0); }, "SPU event 1 of voice 60", "(voice >= 0"},
    };
    for (const Case& c : cases) PSX_EXPECT_INVARIANT_HALT(halt, c.breach(), c.message, c.condition);
}

}  // namespace

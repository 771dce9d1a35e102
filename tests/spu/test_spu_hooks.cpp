// The SPU's hook table: register writes and mix chunks reach the trace entries, the shadow mix is
// asked per chunk and may rewrite the chunk before it reaches the output ring, spu_init resets
// the shadow, and an empty table leaves the output untouched.
#include <gtest/gtest.h>

#include <vector>

#include "spu/spu.h"
#include "tests/support/spu_harness.h"

using namespace spu_test;

namespace {

struct Seen {
    std::vector<uint32_t> events;  // type << 24 | value low bits
    int pcm_frames[4];
    int shadow_asks, shadow_resets, shadow_chunks;
    int shadow_on;
};
Seen seen;

SpuHooks recording_table() {
    SpuHooks h{};
    h.trace_pcm = [](int tap, const int16_t*, int count) {
        if (tap >= 0 && tap < 4) seen.pcm_frames[tap] += count;
    };
    h.trace_event = [](int type, uint32_t value, uint32_t) {
        seen.events.push_back(uint32_t(type) << 24 | (value & 0xFFFFFFu));
    };
    h.shadow_enabled = [] {
        seen.shadow_asks++;
        return seen.shadow_on;
    };
    h.shadow_reset = [] { seen.shadow_resets++; };
    h.shadow_process = [](int16_t* frames, int count) {
        seen.shadow_chunks++;
        for (int i = 0; i < 2 * count; ++i) frames[i] = 0x1234;  // visible in the output ring
    };
    return h;
}

class SpuHookTable : public ::testing::Test {
protected:
    void SetUp() override {
        seen = Seen{};
        reset();
    }
    void TearDown() override { spu_set_hooks(nullptr); }
};

TEST_F(SpuHookTable, RegisterWritesAndChunksReachTheTrace) {
    const SpuHooks h = recording_table();
    spu_set_hooks(&h);
    wr(0x1AA, 0x8000);
    ASSERT_FALSE(seen.events.empty());
    EXPECT_EQ(seen.events.back(), (1u << 24) | (0x1F801DAAu & 0xFFFFFFu));
    run_samples(100);
    EXPECT_EQ(seen.pcm_frames[0], 100);  // the mix
    EXPECT_EQ(seen.pcm_frames[3], 100);  // the voice sum, while SPUCNT enables the SPU
    const int16_t cd[4] = {1, 2, 3, 4};
    spu_cd_audio_push(cd, 2);
    EXPECT_EQ(seen.pcm_frames[1], 2);
    EXPECT_EQ(seen.events.back() >> 24, 7u);
}

TEST_F(SpuHookTable, ShadowMixIsAskedPerChunkAndRewritesTheOutput) {
    const SpuHooks h = recording_table();
    spu_set_hooks(&h);
    spu_init();
    EXPECT_EQ(seen.shadow_resets, 1);
    wr(0x1AA, 0x8000);
    run_samples(50);
    EXPECT_GE(seen.shadow_asks, 1);
    EXPECT_EQ(seen.shadow_chunks, seen.shadow_asks);
    std::vector<int16_t> out = drain();
    ASSERT_EQ(out.size(), 100u);
    for (int16_t v : out) ASSERT_EQ(v, 0x1234);
}

TEST_F(SpuHookTable, EmptyTableTracesNothingAndKeepsTheMix) {
    const SpuHooks h = recording_table();
    spu_set_hooks(&h);
    spu_set_hooks(nullptr);
    wr(0x1AA, 0x8000);
    run_samples(50);
    EXPECT_TRUE(seen.events.empty());
    EXPECT_EQ(seen.pcm_frames[0], 0);
    EXPECT_EQ(seen.shadow_chunks, 0);
    std::vector<int16_t> out = drain();
    ASSERT_EQ(out.size(), 100u);
    for (int16_t v : out) ASSERT_EQ(v, 0);  // silence: no voice keyed on
}

}  // namespace

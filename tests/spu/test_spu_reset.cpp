// SPU reset against its record list: whatever a run leaves in the SPU (sound, a full output ring,
// CD audio, mod voices, events), spu_init brings every record but the settings back to the bytes
// of a fresh reset, and the settings (output gate, overlay, hooks) stay as they were wired.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "spu/spu.h"
#include "tests/support/spu_harness.h"

using namespace spu_test;

namespace {

struct Snapshot {
    std::string name;
    PsxStateKind kind;
    std::vector<uint8_t> bytes;
};

std::vector<Snapshot> take_records() {
    size_t n = 0;
    const PsxStateRecord* r = spu_state_records(&n);
    std::vector<Snapshot> out;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = static_cast<const uint8_t*>(r[i].record);
        out.push_back({r[i].name, r[i].kind, std::vector<uint8_t>(p, p + r[i].size)});
    }
    return out;
}

// Index of the first differing byte, or the size when equal.
size_t first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
}

int g_suppress = 0;
int gate() { return g_suppress; }
void overlay_none(int16_t*, int) {}

std::vector<uint8_t> looped_block() {
    int nib[28];
    for (int i = 0; i < 28; ++i) nib[i] = (i % 7) - 3;
    return adpcm_block(4, 1, 0x07, nib);  // loop start, end and repeat: plays forever
}

}  // namespace

TEST(SpuReset, EveryRecordButTheSettingsComesBackFresh) {
    reset();
    spu_set_output_gate(gate);
    spu_set_pcm_overlay(overlay_none);
    const std::vector<Snapshot> fresh = take_records();
    ASSERT_FALSE(fresh.empty());

    const struct {
        const char* what;
        std::function<void()> run;
    } cases[] = {
        {"a tone overflowing the output ring",
         [] {
             start_tone();
             run_samples(SPU_OUT_FRAMES + 5000);
             ASSERT_GT(spu_output_overflow_drops(), 0u);
         }},
        {"CD audio beyond the ring and heard",
         [] {
             std::vector<int16_t> frames(2 * (SPU_CD_RING_FRAMES + 100), 1234);
             spu_cd_audio_push(frames.data(), (int)(frames.size() / 2));
             wr(0x1AA, 0x8001);  // SPU on, CD audio on
             wr(0x1B0, 0x7FFF);
             wr(0x1B2, 0x7FFF);
             run_samples(3000);
         }},
        {"a mod's bank playing on a private voice",
         [] {
             const std::vector<uint8_t> bank = looped_block();
             ASSERT_EQ(spu_register_sample_bank(7, bank.data(), (uint32_t)bank.size()), 1);
             const SpuPrivateVoiceRegs regs = {0x3FFF, 0x3FFF, 0x1000, 0, 0x000F, 0x1FC0, 0, 0};
             ASSERT_EQ(spu_private_voice_play(2, 7, &regs, 3), 1);
             wr(0x1AA, 0xC080);  // on, reverb writes
             run_samples(5000);
             ASSERT_NE(spu_private_voice_active(), 0u);
         }},
        {"loop events recorded voice by voice",
         [] {
             spu_event_set_mix_recording(1);
             start_tone();
             run_samples(4000);
             ASSERT_GT(spu_event_total(), 1u);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.run();
        reset();
        const std::vector<Snapshot> now = take_records();
        ASSERT_EQ(now.size(), fresh.size());
        for (size_t i = 0; i < now.size(); ++i) {
            const size_t at = first_difference(now[i].bytes, fresh[i].bytes);
            EXPECT_EQ(at, fresh[i].bytes.size()) << now[i].name << ": first difference at byte " << at;
        }
        EXPECT_EQ(spu_output_overflow_drops(), 0u);
        EXPECT_EQ(spu_output_available(), 0u);
        EXPECT_EQ(spu_event_total(), 0u);
    }

    // The gate is still the host's: closing it keeps the ring empty.
    g_suppress = 1;
    start_tone();
    run_samples(100);
    EXPECT_EQ(spu_output_available(), 0u);
    g_suppress = 0;
    spu_set_output_gate(nullptr);
    spu_set_pcm_overlay(nullptr);
}

// The spu_tone guest program run end to end on the machine: it uploads an ADPCM sine by DMA
// channel 4 and plays it on two voices. The SPU output ring is drained once per video field from
// the machine's mid-frame audio pump (as the host's audio pump does), and the captured stream's
// frequency and level are measured on each side.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/psx_cycles.h"
#include "core/psx_video_timing.h"
#include "spu/spu.h"
#include "tests/support/input_audio_analysis.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

std::vector<int16_t>* s_captured = nullptr;
uint32_t s_pumps = 0;
uint32_t s_most_waiting = 0;

void drain_output() {
    std::vector<int16_t> buf(2 * SPU_OUT_FRAMES);
    uint32_t waiting = spu_output_available();
    if (waiting > s_most_waiting) s_most_waiting = waiting;
    uint32_t n = spu_output_pop(buf.data(), SPU_OUT_FRAMES);
    s_captured->insert(s_captured->end(), buf.begin(), buf.begin() + 2 * n);
}

// The mid-frame pump: catch the SPU up to the guest clock, then take everything it produced.
void field_pump() {
    ++s_pumps;
    spu_catch_up();
    drain_output();
}

std::vector<double> channel(const std::vector<int16_t>& stereo, size_t first, int side) {
    std::vector<double> out;
    for (size_t i = first; 2 * i + 1 < stereo.size(); i++) out.push_back(stereo[2 * i + side]);
    return out;
}

// One run of the program shared by the cases below.
class SpuToneProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        run = new psx_test::SpineRun();
        out = new std::vector<int16_t>();
        const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/spu_tone/spu_tone.exe");
        if (exe.empty()) {
            run->stop = "guest spu_tone not built";
            return;
        }
        psx_test::TestCpu cpu{};
        psx_test::spine_machine_reset(cpu);
        s_captured = out;
        s_pumps = 0;
        s_most_waiting = 0;
        psx_set_midframe_audio_pump(field_pump);
        const uint64_t start = psx_get_cycle_count();
        // The program plays for 30 fields; 40 is a generous bound.
        *run = psx_test::spine_run(cpu, exe, 40ull * PSX_NTSC_VBLANK_CYCLES);
        psx_set_midframe_audio_pump(nullptr);
        spu_catch_up();
        drain_output();
        elapsed_cycles = psx_get_cycle_count() - start;
        s_captured = nullptr;
    }
    static void TearDownTestSuite() {
        delete run;
        delete out;
        run = nullptr;
        out = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(run->exited) << run->stop << "\n" << run->tty;
        ASSERT_EQ(run->exit_code, 0u);
    }
    // First frame after the key-on (the first non-silent one) plus `skip`.
    static size_t sound_start(size_t skip) {
        size_t i = 0;
        while (2 * i + 1 < out->size() && (*out)[2 * i] == 0 && (*out)[2 * i + 1] == 0) i++;
        return i + skip;
    }
    static psx_test::SpineRun* run;
    static std::vector<int16_t>* out;
    static uint64_t elapsed_cycles;
};
psx_test::SpineRun* SpuToneProgram::run = nullptr;
std::vector<int16_t>* SpuToneProgram::out = nullptr;
uint64_t SpuToneProgram::elapsed_cycles = 0;

TEST_F(SpuToneProgram, GuestChecksPass) {
    EXPECT_EQ(run->tty.rfind("spu tone\n", 0), 0u) << run->tty;
    EXPECT_NE(run->tty.find("readback ok\n"), std::string::npos) << run->tty;
    // Both voices looped (their end blocks set ENDX); the envelope held near the top.
    EXPECT_NE(run->tty.find("endx: 00000003\n"), std::string::npos) << run->tty;
    size_t e = run->tty.find("envelope: ");
    ASSERT_NE(e, std::string::npos) << run->tty;
    unsigned long env = std::stoul(run->tty.substr(e + 10, 8), nullptr, 16);
    EXPECT_GE(env, 0x7F00u) << run->tty;
    EXPECT_LE(env, 0x7FFFu) << run->tty;
    EXPECT_NE(run->tty.find("done\n"), std::string::npos) << run->tty;
}

// Every whole sample of the run's guest time reached the ring and was drained, none dropped, and
// the pump kept the ring well short of full.
TEST_F(SpuToneProgram, OutputCoversTheRunWithoutLoss) {
    EXPECT_EQ(out->size() / 2, elapsed_cycles / SPU_CYCLES_PER_SAMPLE);
    EXPECT_EQ(spu_output_overflow_drops(), 0u);
    EXPECT_GE(s_pumps, 30u);
    EXPECT_LT(s_most_waiting, SPU_OUT_FRAMES / 4);
}

TEST_F(SpuToneProgram, EachSidePlaysItsVoiceAtPitchAndLevel) {
    const size_t first = sound_start(64);  // past the attack
    ASSERT_GT(out->size() / 2, first + 16384) << "too little sound captured";
    struct Side {
        int index;
        double hz;       // pitch 1000h plays the 100-sample period at 441 Hz, 2000h at twice that
        double rms;      // the sine's RMS at the voice's volume
    } sides[] = {{0, 441.0, 14000.0 / std::sqrt(2.0)}, {1, 882.0, 0.5 * 14000.0 / std::sqrt(2.0)}};
    for (const Side& s : sides) {
        input_test::ToneReport rep = input_test::analyse_tone(channel(*out, first, s.index), 44100.0);
        EXPECT_NEAR(rep.frequency_hz, s.hz, s.hz * 0.005) << "side " << s.index;
        EXPECT_NEAR(rep.rms, s.rms, s.rms * 0.04) << "side " << s.index;
        // A 4-bit quantised sine: harmonics well below the tone, nothing of the other voice.
        EXPECT_LT(rep.thdn_db, -15.0) << "side " << s.index;
    }
}

}  // namespace

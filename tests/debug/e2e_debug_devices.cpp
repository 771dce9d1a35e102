// The debug server's SPU, profiling and interrupt commands on a run of spu_tone, our guest program
// that uploads a sine to sound RAM and plays it on two voices while it waits for VBlank: asked
// between frames, the voice replies match the voices the SPU holds, sound RAM reads back the
// uploaded bytes, the VBlank deliveries are counted, and the guest cycle profile's weights add up
// to the cycles the run took.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/psx_cycles.h"
#include "core/psx_video_timing.h"
#include "debug/debug_server.h"
#include "diag/guest_cycle_profile.h"
#include "exec/scheduler.h"
#include "gpu/gpu.h"
#include "platform/env_switch.h"
#include "spu/spu.h"
#include "tests/diag/json_check.h"
#include "tests/debug/debug_fixture.h"
#include "tests/support/debug_client.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

constexpr uint32_t kAsk = 10, kFrames = 24, kPeriod = 2000;

struct ToneRun {
    int port = 0;
    uint32_t frame = 0;
    std::string voices, ram, exc, profile;
    std::string want_voice[2];
    std::string want_ram;
    uint64_t cycle_at_install = 0, cycle_at_profile = 0;
    uint32_t period = 0;
};
ToneRun* r = nullptr;

std::string ask(const std::string& line) { return psx_test::debug_ask_polling(r->port, line + "\n"); }

// The voice object the reply should hold, written from the SPU's own record.
std::string voice_text(int v) {
    SpuVoiceState s{};
    spu_get_voice_state(v, &s);
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "{\"v\":%d,\"active\":%u,\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\",\"pitch\":\"0x%04X\",\"start\":\"0x%05X\","
                  "\"loop\":\"0x%05X\",\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"cur_addr\":\"0x%05X\"",
                  v, s.on ? 1u : 0u, s.vol_l, s.vol_r, s.pitch, s.start * 8u, s.repeat * 8u, s.adsr1, s.adsr2, s.cur_addr & 0xFFFFFu);
    return buf;
}

int frame_cb() {
    ToneRun& run = *r;
    const uint32_t f = run.frame++;
    psx_video_timing_set_frame_count(f);
    if (f == 0) {
        // Installed once the program runs, so the profile covers exactly the cycles from here.
        guest_cycle_profile_reset();
        ::setenv("PSX_GCP_PERIOD", std::to_string(kPeriod).c_str(), 1);
        psx_env_reset_cache();
        run.period = guest_cycle_profile_install();
        ::unsetenv("PSX_GCP_PERIOD");
        psx_env_reset_cache();
        run.cycle_at_install = psx_get_cycle_count();
    }
    if (f == kAsk) {
        run.voices = ask(R"({"cmd":"spu_voices","id":1})");
        for (int v = 0; v < 2; ++v) run.want_voice[v] = voice_text(v);
        run.ram = ask(R"({"cmd":"spu_ram","id":2,"addr":"0x1000","len":32})");
        uint8_t bytes[32];
        spu_ram_peek(0x1000, bytes, 32);
        char hex[3];
        for (uint8_t b : bytes) std::snprintf(hex, sizeof hex, "%02X", b), run.want_ram += hex;
    }
    if (f == kAsk + 4) {
        run.exc = ask(R"({"cmd":"irq_exc_stats","id":3})");
        run.profile = ask(R"({"cmd":"gcp_ring","id":4,"key":"fn","top":4})");
        run.cycle_at_profile = psx_get_cycle_count();
    }
    if (f >= kFrames) psx_request_return_to_lobby();
    return 0;
}

uint64_t number(const std::string& text, const std::string& key) {
    const size_t at = text.find("\"" + key + "\":");
    return at == std::string::npos ? ~0ull : std::strtoull(text.c_str() + at + key.size() + 3, nullptr, 10);
}

TEST(DebugToneRun, VoiceRamIrqAndProfileRepliesMatchTheRun) {
    const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/spu_tone/spu_tone.exe");
    if (exe.empty()) GTEST_SKIP() << "spu_tone.exe not built (needs the mipsel cross compiler)";
    static psx_test::TestCpu cpu;
    psx_test::TempDir dir;
    debug_server_shutdown();
    psx_test::spine_machine_reset(cpu);
    debug_server_set_cpu(&cpu);
    ASSERT_EQ(psx_test::debug_test_server_start(dir.path()), 1);
    ToneRun run;
    run.port = debug_server_bound_port();
    r = &run;
    gpu_set_vblank_callback(frame_cb);
    const psx_test::SpineRun done = psx_test::spine_run(cpu, exe);  // the frame callback ends the run
    gpu_set_vblank_callback(nullptr);
    r = nullptr;
    debug_server_shutdown();
    // The profiler stays installed for nothing else: the next test starts from its own reset.
    guest_cycle_profile_install();
    guest_cycle_profile_reset();
    ASSERT_GT(run.frame, kAsk + 4) << done.tty;
    EXPECT_NE(done.tty.find("readback ok"), std::string::npos) << done.tty;

    ASSERT_TRUE(diag_test::json_valid(run.voices)) << run.voices;
    for (int v = 0; v < 2; ++v) EXPECT_NE(run.voices.find(run.want_voice[v]), std::string::npos) << run.want_voice[v] << "\n" << run.voices;
    EXPECT_NE(run.voices.find("{\"v\":0,\"active\":1,\"vol_l\":\"0x3FFF\",\"vol_r\":\"0x0000\",\"pitch\":\"0x1000\",\"start\":\"0x01000\""),
              std::string::npos)
        << "voice 0 plays what the program set: " << run.voices;
    EXPECT_EQ(run.ram, "{\"id\":2,\"ok\":true,\"addr\":\"0x01000\",\"len\":32,\"hex\":\"" + run.want_ram + "\"}\n");
    EXPECT_NE(run.want_ram, std::string(64, '0')) << "the sine was uploaded";

    // VBlank is the only interrupt the program waits on, and it polls I_STAT with interrupts off.
    ASSERT_TRUE(diag_test::json_valid(run.exc)) << run.exc;
    EXPECT_NE(run.exc.find("\"src\":{\"vblank\":{\"n\":"), std::string::npos) << run.exc;

    // Every sample stands for `weight` periods: together they cover the guest cycles run since the
    // profiler was installed, less the part of a period not yet sampled. The clock starts counting
    // periods at its first device service after the install, up to one more period later: that is
    // the second period of the upper bound.
    ASSERT_EQ(run.period, kPeriod);
    ASSERT_TRUE(diag_test::json_valid(run.profile)) << run.profile;
    EXPECT_EQ(number(run.profile, "period"), kPeriod) << run.profile;
    const uint64_t weight = number(run.profile, "weight"), ran = run.cycle_at_profile - run.cycle_at_install;
    ASSERT_NE(weight, ~0ull) << run.profile;
    EXPECT_GT(weight, 100u) << run.profile;
    EXPECT_LE(weight * kPeriod, ran) << run.profile;
    EXPECT_GT((weight + 2) * kPeriod, ran) << run.profile;
    EXPECT_EQ(number(run.profile, "rows"), number(run.profile, "total")) << "every held sample is in frames 0 and up";
    EXPECT_EQ(number(run.profile, "drops"), 0u);
}

}  // namespace

// A replay on the running demo disc: frames 10..130 are recorded from a real anchor state with a
// scripted pad fed to port 1, then played back from that anchor. The full state digest (CPU, RAM,
// VRAM, SPU RAM and the whole machine image) of every played frame equals the recorded frame's,
// and the session's own verdict is "in sync".
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/psx_cycles.h"
#include "exec/irq_service_hooks.h"
#include "exec/scheduler.h"
#include "gpu/gpu.h"
#include "host/startup/startup_devices.h"
#include "host/startup/startup_session.h"
#include "host/video/video_startup.h"
#include "sio/sio.h"
#include "spu/spu.h"
#include "state/replay_digest.h"
#include "state/replay_session.h"
#include "state/rewind.h"
#include "state/savestate.h"
#include "tests/state/state_fixture.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

using namespace psx;

// State shared between the test body and the per-frame callback. It lives on the host side, so
// loading the anchor rewinds the machine but not frame, phase or the digest lists.
struct DemoRun {
    psx_test::TestCpu* cpu = nullptr;
    std::string path;
    int frame = 0;
    int phase = 0;  // 0 before, 1 recording, 2 playing, 3 done
    std::vector<ReplayStateDigest> recorded, played;
};
// Global because the VBlank callback and the captureless host functions have no context argument.
// It must point at a live run for as long as either can be called.
DemoRun* r = nullptr;

bool same(const ReplayStateDigest& a, const ReplayStateDigest& b) {
    return a.core == b.core && a.av == b.av && a.aux == b.aux && a.ext == b.ext;
}

// Pad bits are active low. Five frames in every twenty hold one button, cycling through bits 4 to
// 7: frame 10 gives 10 / 5 = 2, so bit 4 + 10 % 4 = 6 is cleared (0xFFBF), while frame 15 gives 3
// and releases everything.
uint16_t script(int f) { return (f / 5) % 4 == 2 ? (uint16_t)~(1u << (4 + f % 4)) : 0xFFFF; }

// Runs at each VBlank and drives the whole test. Recording starts at frame 10, playback starts
// once the recording has closed, and the run ends when playback returns the session to state 0.
int frame_cb() {
    ++r->frame;
    // Static: a state load or the run's end leaves this callback without returning.
    static int16_t sink[2 * SPU_OUT_FRAMES];
    // No audio device consumes the samples here, so they are drained and discarded each frame.
    spu_catch_up();
    spu_output_pop(sink, SPU_OUT_FRAMES);
    if (r->phase == 0 && r->frame == 10) {
        EXPECT_EQ(replay_session_record_to(r->path.c_str()), 1);
        r->phase = 1;
    }
    if (r->phase == 1 && replay_session_state() == 2 && r->recorded.size() == 120) replay_session_toggle_record();
    const uint8_t centred[4] = {0x80, 0x80, 0x80, 0x80};
    uint8_t sticks[4];
    uint16_t b = 0xFFFF;
    // Playback gets a released pad as live input, so any button seen then can only come from the
    // recording.
    const uint16_t live = r->phase == 1 ? script(r->frame) : 0xFFFF;
    // Read before the boundary call, which may change the state: the digest belongs to the state
    // the frame began in, and the checks below need to see the move from nonzero to 0.
    const int before = replay_session_state();
    if (replay_session_boundary(live, centred, &b, sticks)) {
        ReplayStateDigest d;
        // Taken before the new pad value is applied, at the same point in both passes, so the
        // digests are comparable by index.
        EXPECT_TRUE(replay_state_digest(r->cpu, &d));
        (before == 4 || before == 3 ? r->played : r->recorded).push_back(d);
        sio_set_pad_state_slot(0, b);
    }
    if (r->phase == 1 && before != 0 && replay_session_state() == 0) {
        EXPECT_EQ(replay_session_play_file(r->path.c_str()), 1) << replay_session_last_message();
        r->phase = 2;
    } else if (r->phase == 2 && replay_session_state() == 0) {
        r->phase = 3;
        // The request below does not return through the caller, so the in-service mark is cleared
        // here.
        psx_cycles_set_in_device_service(0);
        psx_request_return_to_lobby();
    }
    return 0;
}

// Initialised by position, so the entries must keep the order of the ReplayHost fields. The load
// poll answers 1 for completed, -1 for failed and 0 for still pending.
const ReplayHost kMachineHost = {
    nullptr,
    [](std::string*) { return 1; },
    [](ReplayIdentity* id, std::string*) {
        id->present = true, id->revision = std::string(40, '0'), id->serial = "DEMO_000.01", id->bios_stem = "openbios";
        id->boot_mode = "hle", id->digest_kind = 2;
        return 1;
    },
    [] { return savestate_request_anchor(); },
    [](uint8_t** img, size_t* n) { return savestate_take_anchor(img, n); },
    [](const uint8_t* img, size_t n) { return savestate_request_load_blob_quiet(img, n); },
    [] { return savestate_take_load_completed() ? 1 : savestate_take_load_failed() ? -1 : 0; },
    [] { return (const uint8_t*)memory_get_ram_ptr(); },
    [] { return psx_cycles_count(); },
    [](ReplayStateDigest* d) { return replay_state_digest(r->cpu, d) ? 1 : 0; },
    // No thumbnail, title, rate, power-on start, cards, settings, product, slot or export folder.
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
};

TEST(ReplayOnTheDemo, PlaybackMatchesTheRecordedStateDigestEveryFrame) {
    const std::string disc = std::string(PSX_BINARY_DIR) + "/guest/demo/demo.iso";
    if (psx_test::read_file(disc).empty()) GTEST_SKIP() << disc << " not built (needs the mipsel cross compiler)";
    psx_test::TempDir dir;
    static psx_test::TestCpu cpu;
    psx_test::spine_machine_reset(cpu, nullptr, disc.c_str());
    savestate_reset();
    psx_rewind_reset();
    cancel_pending_states();
    savestate_configure(dir.path().string().c_str(), state_test::kBios, state_test::kEntry, "test", 0);
    // Copied by value, because installing the save-state hooks changes the live set; the copy is
    // put back after the run.
    const IrqServiceHooks saved_hooks = *irq_service_hooks_get();
    savestate_install_hooks();
    DemoRun run;
    run.cpu = &cpu, run.path = (dir.path() / "demo.psxrpl").string();
    r = &run;
    replay_session_set_host(&kMachineHost);
    spu_output_flush();
    gpu_set_vblank_callback(frame_cb);
    video_startup_reset();
    StartupSession s;
    s.disc_path = disc;
    ASSERT_EQ(startup_boot_program(s, &cpu), -1);
    psx_scheduler_run(&cpu);
    // The callback is removed before r is cleared, since it dereferences r on every frame.
    gpu_set_vblank_callback(nullptr);
    irq_service_set_hooks(&saved_hooks);
    r = nullptr;
    // The verdict is read out while the host is still attached, and the message is copied into its
    // own string.
    const int result = replay_session_last_result();
    const std::string message = replay_session_last_message();
    const uint32_t checked = replay_session_digests_checked();
    replay_session_set_host(nullptr);

    // Phase and sizes are asserted first, so a short run is reported as such and the loop never
    // indexes past the played list.
    ASSERT_EQ(run.phase, 3) << "the run ended before playback finished";
    ASSERT_EQ(run.recorded.size(), 120u);
    ASSERT_EQ(run.played.size(), run.recorded.size());
    for (size_t i = 0; i < run.recorded.size(); ++i)
        EXPECT_TRUE(same(run.recorded[i], run.played[i])) << "frame " << i << " differs";
    EXPECT_EQ(result, kReplayInSync) << message;
    EXPECT_EQ(checked, 3u);  // frames 0, 60 and 120
}

}  // namespace

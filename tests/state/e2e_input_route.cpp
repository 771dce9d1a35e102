// An input route on the running demo disc: a first run from power-on feeds a scripted pad to
// port 1 for 150 frames and takes the state digest of every frame and a RAM checkpoint at three
// markers; the route written from it then plays on a fresh power-on of the same disc. Every
// played frame has the recorded state digest and every marker matches its checkpoint.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/psx_cycles.h"
#include "exec/scheduler.h"
#include "gpu/gpu.h"
#include "host/startup/startup_devices.h"
#include "host/startup/startup_session.h"
#include "host/video/video_startup.h"
#include "sio/sio.h"
#include "spu/spu.h"
#include "state/input_route_session.h"
#include "state/replay_digest.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

using namespace psx;

constexpr int kFrames = 150;

// State shared between one run and its vblank callback; the same struct serves recording and
// playback, with `playing` choosing the branch. `end` stays -1 until the session reports an end
// code, so a playback that never ends can't pass for a clean 0.
struct RouteRun {
    psx_test::TestCpu* cpu = nullptr;
    bool playing = false;
    int frame = 0, end = -1;
    std::vector<RouteRecord> records;
    RouteData meta;
    std::vector<ReplayStateDigest> digests;
};
// Set only while `run_demo` has the callback installed, because the callback takes no argument to
// carry the run.
RouteRun* r = nullptr;

// Pad words are active low: 0xFFFF is nothing held. One button is down for 6 of every 24 frames,
// changing each frame: f = 12 gives 12 / 6 = 2 and bit 4, so 0xFFEF; f = 13 gives bit 5, so
// 0xFFDF; f = 18 is neutral again.
uint16_t script(int f) { return (f / 6) % 4 == 2 ? (uint16_t)~(1u << (4 + f % 4)) : 0xFFFF; }

int frame_cb() {
    // Static: a state load or the run's end leaves this callback without returning.
    static int16_t sink[2 * SPU_OUT_FRAMES];
    spu_catch_up();
    spu_output_pop(sink, SPU_OUT_FRAMES);
    const int f = r->frame++;
    // Leaves before recording or digesting, so a full run holds exactly frames 0 to 149.
    if (f >= kFrames) {
        psx_request_return_to_lobby();
        return 0;
    }
    if (r->playing) {
        // The boundary comes before the override is read and the port written, the same point at
        // which recording fills its checkpoints.
        const int end = input_route_session_boundary();
        if (end >= 0) r->end = end;
        const int word = input_route_session_release_override();
        // A negative word means the route supplies nothing for this frame, so the port gets a
        // neutral pad.
        sio_set_pad_state_slot(0, (uint16_t)(word < 0 ? 0xFFFF : word));
    } else {
        // True at frames 10, 60 and 110. The checkpoint is filled before this frame's word reaches
        // the port.
        if (f % 50 == 10) {
            r->meta.extras.markers.push_back({(uint32_t)f, 2});
            RouteCheckpoint cp;
            replay_checkpoint_fill(&cp, (uint32_t)f, psx_cycles_count(), memory_get_ram_ptr());
            r->meta.checkpoints.push_back(cp);
        }
        RouteRecord rec;
        rec.word = script(f);
        r->records.push_back(rec);
        sio_set_pad_state_slot(0, rec.word);
    }
    // Taken after the pad write in both modes, so digests with the same index describe the same
    // moment.
    ReplayStateDigest d;
    EXPECT_TRUE(replay_state_digest(r->cpu, &d));
    r->digests.push_back(d);
    return 0;
}

void run_demo(const std::string& disc, RouteRun* run) {
    // Static, so both runs share one CPU object and depend on the reset below to start alike.
    static psx_test::TestCpu cpu;
    psx_test::spine_machine_reset(cpu, nullptr, disc.c_str());
    run->cpu = &cpu;
    r = run;
    spu_output_flush();
    gpu_set_vblank_callback(frame_cb);
    video_startup_reset();
    StartupSession s;
    s.disc_path = disc;
    ASSERT_EQ(startup_boot_program(s, &cpu), -1);
    psx_scheduler_run(&cpu);
    gpu_set_vblank_callback(nullptr);
    r = nullptr;
}

const RouteHost kMachineHost = {
    {[] { return (const uint8_t*)memory_get_ram_ptr(); }, [] { return psx_cycles_count(); }, nullptr, nullptr, nullptr, nullptr},
    nullptr,
    nullptr,
    nullptr,
};

TEST(InputRouteOnTheDemo, PlaybackMatchesTheRecordedStateDigestEveryFrame) {
    const std::string disc = std::string(PSX_BINARY_DIR) + "/guest/demo/demo.iso";
    if (psx_test::read_file(disc).empty()) GTEST_SKIP() << disc << " not built (needs the mipsel cross compiler)";
    psx_test::TempDir dir;
    RouteRun recorded;
    run_demo(disc, &recorded);
    ASSERT_EQ(recorded.records.size(), (size_t)kFrames);
    const char* err = nullptr;
    const std::vector<uint8_t> bytes = route_encode(RouteLayout::kDigital, recorded.records, recorded.meta, &err);
    ASSERT_EQ(err, nullptr);
    const std::string path = (dir.path() / "demo.route").string();
    // The temporary stream closes at the end of this statement, so the file is complete before
    // admission reads it.
    std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());

    input_route_session_reset(&kMachineHost);
    // Set only around admission, so the variable doesn't carry over into playback or later tests.
    setenv("PSX_INPUT_ROUTE_EXIT_AFTER_MARKERS", "1", 1);
    const int admitted = input_route_session_admit(path.c_str());
    unsetenv("PSX_INPUT_ROUTE_EXIT_AFTER_MARKERS");
    ASSERT_EQ(admitted, 1) << input_route_session_last_refusal();
    RouteRun played;
    played.playing = true;
    run_demo(disc, &played);
    input_route_session_reset(nullptr);

    // Must be fatal: the loop below indexes both vectors by the recorded size.
    ASSERT_EQ(played.digests.size(), recorded.digests.size());
    for (size_t i = 0; i < recorded.digests.size(); ++i) {
        const ReplayStateDigest &a = recorded.digests[i], &b = played.digests[i];
        EXPECT_TRUE(a.core == b.core && a.av == b.av && a.aux == b.aux && a.ext == b.ext) << "frame " << i << " differs";
    }
    EXPECT_EQ(played.end, 0) << "every marker's RAM and cycle match its checkpoint";
}

}  // namespace

// An anchored replay on pad_read (our guest program that polls the controller ports every frame
// and folds what they answer into RAM), with the ports fed as the host feeds them: the live pad
// unless the replay owns player 1. A button is held across the anchor while recording; playback
// runs with another button held on the live pad. The anchor's load lands mid-frame, so the
// guest reads the port between the load and the first played frame: every played frame's state
// digest must still equal the recorded one.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_video_timing.h"
#include "exec/irq_service_hooks.h"
#include "exec/scheduler.h"
#include "gpu/gpu.h"
#include "host/input/pad_sampling.h"
#include "host/replay/replay_host.h"
#include "sio/sio.h"
#include "state/replay_digest.h"
#include "state/replay_session.h"
#include "state/rewind.h"
#include "state/savestate.h"
#include "tests/state/state_fixture.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

using namespace psx;

constexpr uint32_t kRecordAt = 6, kFrames = 30;
constexpr uint16_t kCross = (uint16_t)~(1u << 14), kTriangle = (uint16_t)~(1u << 12);

struct PadReplayRun {
    psx_test::TestCpu* cpu = nullptr;
    std::string path;
    uint16_t playing_pad = 0xFFFF;  // the live pad while the replay plays
    uint32_t frame = 0;
    int phase = 0;  // 0 before, 1 recording, 2 playing, 3 done
    std::vector<ReplayStateDigest> recorded, played;
};
PadReplayRun* r = nullptr;

bool same(const ReplayStateDigest& a, const ReplayStateDigest& b) {
    return a.core == b.core && a.av == b.av && a.aux == b.aux && a.ext == b.ext;
}

// Cross is held from well before the anchor until well after it, then the script varies.
uint16_t recording_pad(uint32_t f) {
    if (f < kRecordAt + 12) return kCross;
    return (f / 4) % 3 == 1 ? (uint16_t)~(1u << (4 + f % 8)) : 0xFFFF;
}

int frame_cb() {
    PadReplayRun& run = *r;
    const uint32_t f = run.frame++;
    if (f == 0)
        for (int port = 0; port < 2; ++port) sio_set_pad_connected(port, 1), sio_set_pad_config_capable(port, 0);
    if (run.phase == 0 && f == kRecordAt) {
        EXPECT_EQ(replay_session_record_to(run.path.c_str()), 1);
        run.phase = 1;
    }
    if (run.phase == 1 && replay_session_state() == 2 && run.recorded.size() == kFrames) replay_session_toggle_record();
    // As the host does: playback starts at a boundary, before that boundary's pad reaches the port.
    if (run.phase == 1 && replay_session_state() == 0) {
        EXPECT_EQ(replay_session_play_file(run.path.c_str()), 1) << replay_session_last_message();
        run.phase = 2;
    }
    // Held unchanged while playing, so the player never takes over.
    const uint16_t live = run.phase == 2 ? run.playing_pad : recording_pad(f);
    const uint8_t centred[4] = {0x80, 0x80, 0x80, 0x80};
    const int before = replay_session_state();
    if (replay_host_feed_p1(live, centred)) {
        ReplayStateDigest d;
        EXPECT_TRUE(replay_state_digest(run.cpu, &d));
        (before == 4 || before == 3 ? run.played : run.recorded).push_back(d);
    }
    apply_input_override_to_sio(live);
    if (run.phase == 2 && replay_session_state() == 0) {
        run.phase = 3;
        psx_request_return_to_lobby();
    }
    return 0;
}

ReplayHost machine_host() {
    ReplayHost h{};
    h.can_record = [](std::string*) { return 1; };
    h.identity = [](ReplayIdentity* id, std::string*) {
        id->present = true, id->revision = std::string(40, '0'), id->serial = "PAD_000.01", id->bios_stem = "openbios";
        id->boot_mode = "hle", id->digest_kind = 2;
        return 1;
    };
    h.request_anchor = [] { return savestate_request_anchor(); };
    h.take_anchor = [](uint8_t** img, size_t* n) { return savestate_take_anchor(img, n); };
    h.load_anchor = [](const uint8_t* img, size_t n) { return savestate_request_load_blob_quiet(img, n); };
    h.take_load_result = [] { return savestate_take_load_completed() ? 1 : savestate_take_load_failed() ? -1 : 0; };
    h.ram = [] { return (const uint8_t*)memory_get_ram_ptr(); };
    h.cycle = [] { return psx_cycles_count(); };
    h.state_digest = [](ReplayStateDigest* d) { return replay_state_digest(r->cpu, d) ? 1 : 0; };
    return h;
}

struct Outcome {
    bool finished = false;
    int result = kReplayIncomplete;
    std::string message;
    std::vector<ReplayStateDigest> recorded, played;
};

Outcome record_and_play(const std::string& exe, const std::filesystem::path& dir, uint16_t playing_pad) {
    static psx_test::TestCpu cpu;
    psx_test::spine_machine_reset(cpu);
    input_pad_sampling_reset();
    savestate_reset();
    psx_rewind_reset();
    cancel_pending_states();
    savestate_configure(dir.string().c_str(), state_test::kBios, state_test::kEntry, "test", 0);
    const IrqServiceHooks saved_hooks = *irq_service_hooks_get();
    savestate_install_hooks();
    PadReplayRun run;
    run.cpu = &cpu, run.playing_pad = playing_pad;
    run.path = (dir / ("pad-" + std::to_string(playing_pad) + ".psxrpl")).string();
    r = &run;
    const ReplayHost host = machine_host();
    replay_session_set_host(&host);
    gpu_set_vblank_callback(frame_cb);
    psx_test::spine_run(cpu, exe, (uint64_t)(kRecordAt + 2 * kFrames + 40) * PSX_NTSC_VBLANK_CYCLES);
    gpu_set_vblank_callback(nullptr);
    irq_service_set_hooks(&saved_hooks);
    r = nullptr;
    Outcome o;
    o.finished = run.phase == 3;
    o.result = replay_session_last_result();
    o.message = replay_session_last_message();
    o.recorded = std::move(run.recorded), o.played = std::move(run.played);
    replay_session_set_host(nullptr);
    input_pad_sampling_reset();
    return o;
}

// The player holds nothing, or another button than the recording held at the anchor.
TEST(AnchoredReplayOnPadRead, AButtonHeldAcrossTheAnchorPlaysBackInSyncWhateverTheLivePad) {
    const std::string exe = psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/pad_read/pad_read.exe");
    if (exe.empty()) GTEST_SKIP() << "pad_read.exe not built (needs the mipsel cross compiler)";
    psx_test::TempDir dir;
    const struct {
        const char* name;
        uint16_t pad;
    } cases[] = {{"neutral live pad", 0xFFFF}, {"triangle held on the live pad", kTriangle}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = record_and_play(exe, dir.path(), c.pad);
        ASSERT_TRUE(o.finished) << "the run ended before playback finished";
        ASSERT_EQ(o.recorded.size(), kFrames);
        ASSERT_EQ(o.played.size(), o.recorded.size());
        for (size_t i = 0; i < o.recorded.size(); ++i)
            EXPECT_TRUE(same(o.recorded[i], o.played[i])) << "frame " << i << " differs";
        EXPECT_EQ(o.result, kReplayInSync) << o.message;
    }
}

}  // namespace

// Input routes on pad_read, our guest program that polls both controller ports every frame and
// folds what they answer into RAM. A run fed a scripted pad is recorded (the state digest of every
// frame), written as a route and played back under observation with every stream asked for: each
// frame's state digest equals the recorded one, the audit ends complete, and the streams hold
// one row per boundary. A run resumed from a state saved mid-route reaches the same digests as
// the unbroken run from that frame on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_video_timing.h"
#include "exec/irq_service_hooks.h"
#include "exec/scheduler.h"
#include "gpu/gpu.h"
#include "host/input/input_route.h"
#include "host/input/pad_sampling.h"
#include "sio/sio.h"
#include "state/input_route_session.h"
#include "state/replay_digest.h"
#include "state/rewind.h"
#include "state/savestate.h"
#include "state/source_stateio_identity.h"
#include "tests/state/state_fixture.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

using namespace psx;

constexpr uint32_t kFrames = 60;

std::string exe_path() { return std::string(PSX_GUEST_BIN_DIR) + "/pad_read/pad_read.exe"; }

RouteRecord script(uint32_t f, RouteLayout layout) {
    RouteRecord r;
    r.word = (f / 4) % 3 == 1 ? (uint16_t)~(1u << (4 + f % 8)) : 0xFFFF;
    if (layout == RouteLayout::kTwoDigital) r.port2 = (f / 7) % 2 ? (uint16_t)~(1u << (f % 12)) : 0xFFFF;
    if (layout == RouteLayout::kDualShock) r.axes[0] = (uint8_t)(0x80 + (f % 5) * 17), r.axes[3] = (uint8_t)(f * 29);
    return r;
}

struct PadRun {
    psx_test::TestCpu* cpu = nullptr;
    RouteLayout layout = RouteLayout::kDigital;
    int mode = 0;  // 0 record the script, 1 play the admitted route, 2 the host's route driver
    uint32_t frame = 0;
    int ended = -1;
    std::string origin;
    std::vector<ReplayStateDigest> digests;
    std::map<uint32_t, ReplayStateDigest> by_position;  // mode 2: the digest at each route record
};
PadRun* r = nullptr;

// Ports as a route that owns them leaves them: pads connected, digital, without configuration.
void prepare_ports() {
    for (int port = 0; port < 2; ++port) sio_set_pad_connected(port, 1), sio_set_pad_config_capable(port, 0);
    if (r->layout == RouteLayout::kDualShock) sio_set_pad_config_capable(0, 1);
}

int frame_cb() {
    PadRun& run = *r;
    const uint32_t f = run.frame++;
    if (run.ended >= 0 || f > kFrames + 4) {
        psx_request_return_to_lobby();
        return 0;
    }
    if (f == 0) prepare_ports();
    ReplayStateDigest d;
    EXPECT_TRUE(replay_state_digest(run.cpu, &d));
    if (run.mode == 0) {
        if (f >= kFrames) return psx_request_return_to_lobby(), 0;
        run.digests.push_back(d);
        const RouteRecord rec = script(f, run.layout);
        sio_set_pad_state_slot(0, rec.word);
        if (run.layout == RouteLayout::kDualShock) {
            sio_set_pad_sticks(0, route_axis_scale(rec.axes[1]), route_axis_scale(rec.axes[0]), route_axis_scale(rec.axes[3]),
                               route_axis_scale(rec.axes[2]));
            sio_set_pad_mode_button(0, 0);
        } else {
            sio_set_pad_type(0, 0, 0x80, 0x80, 0x80, 0x80);
            sio_set_pad_state_slot(1, rec.port2);
            sio_set_pad_type(1, 0, 0x80, 0x80, 0x80, 0x80);
        }
        return 0;
    }
    if (run.mode == 1) {
        if (f < kFrames) run.digests.push_back(d);
        input_route_session_boundary();
        const int word = input_route_session_release_override();
        if (word >= 0) apply_input_override_to_sio((uint16_t)word);
        return 0;
    }
    const uint32_t pos = input_route_session_position();
    const int word = input_route_host_frame();
    if (word >= 0) {
        if (pos < kFrames) run.by_position[pos] = d;
        apply_input_override_to_sio((uint16_t)word);
    }
    return 0;
}

const RouteHost kHost = {
    {[] { return (const uint8_t*)memory_get_ram_ptr(); }, [] { return psx_cycles_count(); }, nullptr, nullptr, nullptr,
     [] { return (const CPUState*)r->cpu; }},
    [](int code, const char* origin) { r->ended = code, r->origin = origin; },
    nullptr,
    nullptr,
};

void run_program(PadRun* run, const std::string& exe, const std::filesystem::path& states) {
    static psx_test::TestCpu cpu;
    psx_test::spine_machine_reset(cpu);
    savestate_reset();
    psx_rewind_reset();
    cancel_pending_states();
    savestate_configure(states.string().c_str(), state_test::kBios, state_test::kEntry, "test", 0);
    const IrqServiceHooks saved = *irq_service_hooks_get();
    savestate_install_hooks();
    run->cpu = &cpu;
    r = run;
    gpu_set_vblank_callback(frame_cb);
    psx_test::spine_run(cpu, exe, (uint64_t)(kFrames + 8) * PSX_NTSC_VBLANK_CYCLES);
    gpu_set_vblank_callback(nullptr);
    irq_service_set_hooks(&saved);
    r = nullptr;
}

bool same(const ReplayStateDigest& a, const ReplayStateDigest& b) {
    return a.core == b.core && a.av == b.av && a.aux == b.aux && a.ext == b.ext;
}

std::vector<std::string> lines_of(const std::filesystem::path& p) {
    std::vector<std::string> out;
    std::ifstream f(p);
    for (std::string line; std::getline(f, line);) out.push_back(line);
    return out;
}

std::string member(const std::string& json, const std::string& key) {
    const size_t at = json.find("\"" + key + "\":");
    if (at == std::string::npos) return {};
    size_t from = at + key.size() + 3;
    if (json[from] == '"') ++from;
    return json.substr(from, json.find_first_of(",}\"", from) - from);
}

class PadRoute : public ::testing::Test {
protected:
    psx_test::TempDir tmp;
    std::string exe;
    const char* vars[9] = {"PSX_INPUT_ROUTE_CAPTURE_DIR", "PSX_INPUT_ROUTE_CPU_STATE",  "PSX_INPUT_ROUTE_VIDEO_STATE",
                           "PSX_INPUT_ROUTE_TRACE",       "PSX_INPUT_ROUTE_WATCH_U16", "PSX_INPUT_ROUTE_NEUTRAL_TAIL",
                           "PSX_INPUT_ROUTE_FILE",        "PSX_TAS_SAVE_STATE_AT",     "PSX_TAS_SAVE_STATE_PATH"};
    void SetUp() override {
        exe = psx_test::read_file(exe_path());
        if (exe.empty()) GTEST_SKIP() << exe_path() << " not built (needs the mipsel cross compiler)";
        clear_env();
    }
    void TearDown() override {
        clear_env();
        unsetenv("PSX_TAS_RESUME_STATE");
        input_route_session_reset(nullptr);
    }
    void clear_env() {
        for (const char* v : vars) unsetenv(v);
    }
    std::string write_route(RouteLayout layout, const std::string& name) {
        std::vector<RouteRecord> records;
        for (uint32_t f = 0; f < kFrames; ++f) records.push_back(script(f, layout));
        const char* err = nullptr;
        const std::vector<uint8_t> bytes = route_encode(layout, records, RouteData(), &err);
        EXPECT_EQ(err, nullptr);
        const std::string path = (tmp / name).string();
        std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
        return path;
    }
};

// Each single-pad layout and every stream: the observed playback is the recorded run, frame for
// frame. (The controller port models no pad on port 2, so two-pad observation is shown on the
// observer itself in test_input_route.)
TEST_F(PadRoute, ObservedPlaybackWithEveryStreamMatchesTheRecordedRun) {
    const struct {
        const char* name;
        RouteLayout layout;
    } layouts[] = {{"digital pad", RouteLayout::kDigital}, {"DualShock", RouteLayout::kDualShock}};
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.name);
        PadRun recorded;
        recorded.layout = l.layout;
        run_program(&recorded, exe, tmp.path());
        ASSERT_EQ(recorded.digests.size(), kFrames);
        const std::string route = write_route(l.layout, std::string(l.name) + ".route");

        const std::filesystem::path dir = tmp / (std::string(l.name) + " capture");
        std::filesystem::create_directory(dir);
        setenv("PSX_INPUT_ROUTE_CAPTURE_DIR", dir.c_str(), 1);
        setenv("PSX_INPUT_ROUTE_CPU_STATE", "1", 1);
        setenv("PSX_INPUT_ROUTE_VIDEO_STATE", "1", 1);
        setenv("PSX_INPUT_ROUTE_TRACE", "1", 1);
        setenv("PSX_INPUT_ROUTE_WATCH_U16", "0xF0000,0xF0004", 1);
        setenv("PSX_INPUT_ROUTE_NEUTRAL_TAIL", "2", 1);
        input_route_session_reset(&kHost);
        ASSERT_EQ(input_route_session_admit(route.c_str()), 1) << input_route_session_last_refusal();
        PadRun played;
        played.layout = l.layout, played.mode = 1;
        run_program(&played, exe, tmp.path());
        input_route_session_reset(nullptr);
        clear_env();

        EXPECT_EQ(played.ended, 0);
        EXPECT_EQ(played.origin, "input_route_capture_complete");
        ASSERT_EQ(played.digests.size(), recorded.digests.size());
        for (uint32_t f = 0; f < kFrames; ++f) EXPECT_TRUE(same(played.digests[f], recorded.digests[f])) << "frame " << f;

        const std::vector<std::string> complete = lines_of(dir / "complete.json");
        ASSERT_EQ(complete.size(), 1u);
        // What reached the port is what was supplied (for DualShock: with the sticks rescaled).
        const std::vector<std::string> rows = lines_of(dir / "checkpoints.jsonl");
        ASSERT_FALSE(rows.empty());
        if (l.layout == RouteLayout::kDualShock)
            EXPECT_EQ(member(complete[0], "applied_controller_sha256"), member(complete[0], "expected_protocol_sha256"));
        else
            EXPECT_EQ(member(rows.back(), "applied_words_sha256"), member(rows.back(), "supplied_words_sha256"));
        // Boundaries 0..frames+tail, one row each; the byte trace names only those boundaries.
        for (const char* stream : {"cpu-state.jsonl", "video-state.jsonl", "ram-u16.jsonl"}) {
            const std::vector<std::string> rows = lines_of(dir / stream);
            ASSERT_EQ(rows.size(), kFrames + 3) << stream;
            EXPECT_EQ(member(rows.back(), "frame"), std::to_string(kFrames + 2)) << stream;
        }
        const std::vector<std::string> bytes = lines_of(dir / "sio-bytes.jsonl");
        ASSERT_FALSE(bytes.empty());
        EXPECT_LE(std::stoul(member(bytes.back(), "boundary")), kFrames + 2);
        // The guest counts its frames at 0xF0000: the watched word changes at every boundary.
        EXPECT_GE(lines_of(dir / "ram-writes.jsonl").size(), (size_t)kFrames);
        for (const char* history : {"cd-commands.jsonl", "cd-sectors.jsonl", "cd-bursts.jsonl", "cd-dma.jsonl",
                                    "cd-timing.jsonl", "device-events.json", "cd-registers.jsonl"})
            EXPECT_TRUE(std::filesystem::exists(dir / history)) << history;
    }
}

// A state saved at route frame 30 (its first safe point) of one run, resumed in a fresh run, plays the rest of the
// route into exactly the states the unbroken run had.
TEST_F(PadRoute, ResumedFromAStateTheRouteReachesTheUnbrokenRunsDigests) {
    const std::string route = write_route(RouteLayout::kTwoDigital, "two.route");
    const std::string state = (tmp / "at30.tas").string();
    setenv("PSX_INPUT_ROUTE_FILE", route.c_str(), 1);
    setenv("PSX_TAS_SAVE_STATE_AT", "30", 1);
    setenv("PSX_TAS_SAVE_STATE_PATH", state.c_str(), 1);
    source_stateio_identity_reset();
    PadRun unbroken;
    unbroken.layout = RouteLayout::kTwoDigital, unbroken.mode = 2;
    {
        static psx_test::TestCpu probe;
        psx_test::spine_machine_reset(probe);
    }
    savestate_configure(tmp.path().string().c_str(), state_test::kBios, state_test::kEntry, "test", 0);
    ASSERT_EQ(input_route_host_start("", "", "", nullptr), -1);
    run_program(&unbroken, exe, tmp.path());
    input_route_session_reset(nullptr);
    ASSERT_TRUE(std::filesystem::exists(state)) << "the resume state was not written";
    ASSERT_EQ(unbroken.by_position.size(), kFrames);

    unsetenv("PSX_TAS_SAVE_STATE_AT");
    unsetenv("PSX_TAS_SAVE_STATE_PATH");
    setenv("PSX_TAS_RESUME_STATE", state.c_str(), 1);
    source_stateio_identity_reset();
    savestate_configure(tmp.path().string().c_str(), state_test::kBios, state_test::kEntry, "test", 0);
    ASSERT_EQ(input_route_host_start("", "", "", nullptr), -1);
    const uint32_t at = input_route_session_position();
    EXPECT_GE(at, 30u) << "the first safe point at or after route frame 30";
    EXPECT_LT(at, 40u);
    PadRun resumed;
    resumed.layout = RouteLayout::kTwoDigital, resumed.mode = 2;
    run_program(&resumed, exe, tmp.path());
    ASSERT_FALSE(resumed.by_position.empty());
    EXPECT_EQ(resumed.by_position.begin()->first, at);
    EXPECT_EQ(resumed.by_position.rbegin()->first, kFrames - 1);
    for (const auto& [pos, d] : resumed.by_position) {
        const ReplayStateDigest& u = unbroken.by_position[pos];
        EXPECT_TRUE(same(d, u)) << "route frame " << pos << std::hex << " core " << d.core << "/" << u.core << " av " << d.av << "/" << u.av << " aux " << d.aux << "/" << u.aux << " ext " << d.ext << "/" << u.ext;
    }

    // The same state on another route is refused before anything moves.
    input_route_session_reset(nullptr);
    const std::string other = write_route(RouteLayout::kDigital, "other.route");
    setenv("PSX_INPUT_ROUTE_FILE", other.c_str(), 1);
    source_stateio_identity_reset();
    EXPECT_EQ(input_route_host_start("", "", "", nullptr), 2);
}

}  // namespace

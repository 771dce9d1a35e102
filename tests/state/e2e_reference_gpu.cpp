// Guest programs on the in-process machine under the reference GPU service model: the gpu_queue
// program's command stalls against the figures of the model's cost and budget rules (and none
// without the model), and a TAS state save taken at a frame return mid-run that loads back to the
// same state digest and model snapshot, with its manifest beside it; and the slice switches'
// interrupt hand-off, which takes the irq_vblank program's interrupts at the very boundary they
// become deliverable; and the run's end at the input-route observer's terminal frame, which the
// model takes only at the frame return the route's last frame belongs to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "exec/dirty_ram_interp.h"
#include "exec/irq_delivery.h"
#include "exec/precise_slice.h"
#include "gpu/source_gpu_runtime.h"
#include "core/memory.h"
#include "state/boot_state.h"
#include "state/input_route_observer.h"
#include "state/replay_digest.h"
#include "state/savestate.h"
#include "state/source_capture_probes.h"
#include "state/source_cpu_boundary.h"
#include "state/source_cpu_boundary_internal.h"
#include "state/tas_stateio.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

std::string guest(const char* name) {
    return psx_test::read_file(std::string(PSX_GUEST_BIN_DIR) + "/" + name + "/" + name + ".exe");
}

using Env = psx_test::ScopedEnv;

void select_model(Env& env, const fs::path& dir) {
    env.set("PSX_GPU_DMA_MODEL", "quartzline-2.2.2-bounded-quad");
    env.set("PSX_INPUT_ROUTE_FIELD_MODEL", "quartzline-2.2.2-ntsc-raster");
    env.set("PSX_INPUT_ROUTE_FILE", (dir / "route.psxrti").string());
}

class ReferenceGpuRun : public ::testing::Test {
protected:
    void SetUp() override {
        tas_stateio_reset();
        source_capture_probes_reset();
    }
    void TearDown() override {
        // The next test's machine starts without the model.
        source_gpu_runtime_reset();
        source_gpu_runtime_set_boundary_hook(nullptr);
        psx_test::TestCpu cpu{};
        psx_test::spine_machine_reset(cpu);
    }
    psx_test::TempDir dir;
};

// Each line "fill WxH stall N" of the program's TTY, in order.
std::vector<long> stalls(const std::string& tty) {
    std::vector<long> out;
    const std::regex line("fill (\\d+)x(\\d+) stall (\\d+)");
    for (std::sregex_iterator it(tty.begin(), tty.end(), line), end; it != end; ++it) out.push_back(std::stol((*it)[3]));
    return out;
}

// A fill costs 48 + h x (2 x ceil(w / 16) + 9) ticks and the budget stands at 256 after the idle
// spell: 16 x 16 (224) leaves it positive; 32 x 32 (464) needs 104 cycles of growth at two ticks
// a cycle, 64 x 64 (1,136) 440. The model grows the budget only at its service events, at most
// 128 cycles apart, and the program polls GPUSTAT in a loop of a few dozen cycles: a stall is the
// figure up to 128 + 64 cycles late, and up to 16 early (the fill is taken a few stores before
// the counter starts).
TEST_F(ReferenceGpuRun, QueueStallsFollowTheModelsCostAndBudget) {
    const std::string exe = guest("gpu_queue");
    if (exe.empty()) GTEST_SKIP() << "guest program gpu_queue not built (needs the mipsel cross compiler)";
    {
        psx_test::TestCpu cpu{};
        psx_test::spine_machine_reset(cpu);
        const psx_test::SpineRun r = psx_test::spine_run(cpu, exe, 50'000'000);
        ASSERT_NE(r.tty.find("DONE gpu_queue"), std::string::npos) << r.tty;
        // The default GPU takes each fill's drawing time as the console's does (its bandwidth log
        // has fills take time, 15/13 of the model's cost), with no budget: the whole of it at two
        // ticks a cycle (129, 268 and 655 cycles), up to 64 cycles late for the polling loop, 16
        // early as above.
        const std::vector<long> native = stalls(r.tty);
        ASSERT_EQ(native.size(), 3u) << r.tty;
        const long cost_cycles[3] = {224 * 15 / 13 / 2, 464 * 15 / 13 / 2, 1136 * 15 / 13 / 2};
        for (int i = 0; i < 3; i++) {
            EXPECT_GE(native[i], cost_cycles[i] - 16) << r.tty;
            EXPECT_LE(native[i], cost_cycles[i] + 64) << r.tty;
        }
    }
    Env env;
    select_model(env, dir.path());
    source_cpu_boundary_register();
    psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu);
    ASSERT_EQ(source_gpu_runtime_active(), 1);
    const psx_test::SpineRun r = psx_test::spine_run(cpu, exe, 50'000'000);
    ASSERT_NE(r.tty.find("DONE gpu_queue"), std::string::npos) << r.stop << "\n" << r.tty;
    const std::vector<long> got = stalls(r.tty);
    ASSERT_EQ(got.size(), 3u) << r.tty;
    EXPECT_LT(got[0], 64) << r.tty;
    for (int i = 1; i < 3; i++) {
        const long figure = i == 1 ? 104 : 440;
        EXPECT_GE(got[i], figure - 16) << r.tty;
        EXPECT_LE(got[i], figure + 128 + 64) << r.tty;
    }
}

struct Seen {
    bool taken = false;
    uint64_t last_boundary = 0;
    uint32_t returns_at_their_boundary = 0, returns_late = 0;
    psx::ReplayStateDigest digest;
    std::vector<uint8_t> model;
};
Seen s_seen;

// The model's boundary, then the machine as the TAS save at the second frame return left it.
void watching_boundary(CPUState* cpu, uint32_t pc, uint64_t cycle) {
    const uint32_t before = source_gpu_clock()->service_frame_returns;
    const bool pending = source_gpu_clock()->return_pending != 0;
    const uint64_t requested = source_gpu_clock()->frame_request;
    cpu_boundary(cpu, pc, cycle);
    // A return is taken at the first boundary at or after the cycle it was requested at.
    if (pending && source_gpu_clock()->service_frame_returns == before + 1)
        (s_seen.last_boundary < requested && requested <= cycle ? s_seen.returns_at_their_boundary : s_seen.returns_late)++;
    s_seen.last_boundary = cycle;
    if (s_seen.taken || before == source_gpu_clock()->service_frame_returns ||
        source_gpu_clock()->service_frame_returns != 2)
        return;
    s_seen.taken = true;
    ASSERT_TRUE(psx::replay_state_digest(cpu, &s_seen.digest));
    s_seen.model.resize(source_gpu_runtime_snapshot_bytes());
    source_gpu_runtime_snapshot_write(s_seen.model.data());
}

TEST_F(ReferenceGpuRun, TasSaveAtAFrameReturnReloadsToTheSameState) {
    const std::string exe = guest("busy_wait");
    if (exe.empty()) GTEST_SKIP() << "guest program busy_wait not built (needs the mipsel cross compiler)";
    Env env;
    select_model(env, dir.path());
    psx_test::write_file(dir.path() / "route.psxrti", "route");
    env.set("PSX_INPUT_ROUTE_CAPTURE_DIR", dir.path().string());
    env.set("PSX_TAS_SAVE_STATE_AT", "2,9");
    env.set("PSX_SOURCE_RAM_PAGE_PROBE", "1");
    s_seen = Seen();
    source_gpu_runtime_set_boundary_hook(watching_boundary);
    static psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu);
    ASSERT_EQ(source_gpu_runtime_active(), 1);
    // Three frame returns: the first ends the second field (1,117,175 cycles), then one a field.
    psx_test::spine_run(cpu, exe, 2'300'000);
    ASSERT_TRUE(s_seen.taken) << "no second frame return";
    EXPECT_EQ(s_seen.returns_at_their_boundary, 3u);
    EXPECT_EQ(s_seen.returns_late, 0u);
    const fs::path state = dir.path() / "tas-state-000002.pst";
    ASSERT_TRUE(fs::exists(state));
    EXPECT_FALSE(fs::exists(dir.path() / "tas-state-000009.pst"));
    const std::string manifest = psx_test::read_file((state.string() + ".json"));
    EXPECT_NE(manifest.find("\"schema\": \"psx-tas-stateio-v3\""), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("\"frame\": 2,\n  \"requested_frame\": 2,"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("\"card1_sha256\": \"none\""), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("\"input_observer_sha256\": \"none\""), std::string::npos) << manifest;
    const std::string pages = psx_test::read_file(dir.path() / "ram-pages.tsv");
    EXPECT_EQ(pages.rfind("# psx-ram-pages-v1 page_bytes=4096 ram_bytes=2097152 hash=fnv1a64\nframe\tcycle\t000000", 0), 0u);
    EXPECT_NE(pages.find("\n2\t"), std::string::npos);

    // A fresh machine under the model, the state loaded: the same digest and the same model.
    source_gpu_runtime_set_boundary_hook(nullptr);
    source_cpu_boundary_register();
    psx_test::spine_machine_reset(cpu);
    uint32_t bios = 0, entry = 0;
    savestate_get_integrity(&bios, &entry);
    ASSERT_EQ(boot_state_load(state.string().c_str(), bios, entry, &cpu), 1);
    psx::ReplayStateDigest loaded;
    ASSERT_TRUE(psx::replay_state_digest(&cpu, &loaded));
    EXPECT_EQ(loaded.core, s_seen.digest.core);
    EXPECT_EQ(loaded.av, s_seen.digest.av);
    EXPECT_EQ(loaded.aux, s_seen.digest.aux);
    EXPECT_EQ(loaded.ext, s_seen.digest.ext);
    std::vector<uint8_t> model(source_gpu_runtime_snapshot_bytes());
    source_gpu_runtime_snapshot_write(model.data());
    EXPECT_EQ(model, s_seen.model);
    EXPECT_EQ(source_gpu_clock()->service_frame_returns, 2u);
}

// The slice switches as the first slice decision under the model reads them.
TEST_F(ReferenceGpuRun, HandoffSwitchesReadAtTheFirstSliceDecision) {
    const struct {
        const char *handoff, *deadline, *slot;
        int want_handoff, want_slot;
    } cases[] = {
        {"1", nullptr, nullptr, 1, 0},  {nullptr, "phase", "1", 1, 1}, {"0", "phase", "1x", 0, 1},
        {"", "phase", nullptr, 0, 0},   {nullptr, "phasex", nullptr, 0, 0}, {nullptr, nullptr, "0", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.handoff ? c.handoff : "unset") + " / " + (c.deadline ? c.deadline : "unset"));
        Env env;
        select_model(env, dir.path());
        env.set("PSX_PRECISE_SLICE", "1");
        for (auto [name, v] : {std::pair{"PSX_SLICE_IRQ_HANDOFF", c.handoff}, std::pair{"PSX_SLICE_GPU_DEADLINE", c.deadline},
                               std::pair{"PSX_SLICE_SLOT_TAKE", c.slot}})
            if (v) env.set(name, v);
        psx_test::TestCpu cpu{};
        psx_test::spine_machine_reset(cpu);
        ASSERT_EQ(source_gpu_runtime_active(), 1);
        psx_precise_slice_init_from_env();
        EXPECT_EQ(psx_slice_irq_handoff(), 0) << "nothing is read before a decision";
        EXPECT_EQ(psx_slice_block_impl(&cpu, cpu.pc, 1, 0), 0);
        EXPECT_EQ(psx_slice_irq_handoff(), c.want_handoff);
        EXPECT_EQ(psx_slice_slot_take(), c.want_slot);
        // The budget is the model's horizon: its next event, or its raster segment end.
        const int64_t horizon = c.deadline && std::string(c.deadline) == "phase" ? source_gpu_runtime_cycles_to_slice_deadline()
                                                                                 : source_gpu_runtime_cycles_to_event();
        EXPECT_EQ(int64_t(precise_slice_counts()->g_slice_probe_deadline), horizon);
    }
    psx_precise_slice_init_from_env();  // PSX_PRECISE_SLICE is unset again
}

struct Deliveries {
    uint64_t count_seen = 0;
    uint32_t at_their_boundary = 0, late = 0;
    bool pending = false;
};
Deliveries s_deliveries;

// Each delivery, and whether an interrupt was left deliverable when a boundary let its
// instruction run: a delivery after that is late.
void delivery_watch(CPUState* cpu, uint32_t pc, uint64_t cycle) {
    cpu_boundary(cpu, pc, cycle);
    if (irq_delivery_counts().g_irq_deliver_count != s_deliveries.count_seen) {
        s_deliveries.count_seen = irq_delivery_counts().g_irq_deliver_count;
        (s_deliveries.pending ? s_deliveries.late : s_deliveries.at_their_boundary)++;
        s_deliveries.pending = false;
    }
    if (!irq_delivering() && psx_precise_irq_before_public(cpu, pc)) s_deliveries.pending = true;
}

// The program spins on a counter its VBlank handler raises. With the hand-off each interrupt is
// taken at the boundary it becomes deliverable, in a branch delay slot too when slots may be
// taken; without slots, one that falls into a slot is left to the interpreter's own check; without
// the hand-off every delivery comes later.
TEST_F(ReferenceGpuRun, HandoffTakesEachInterruptAtTheBoundaryItBecomesDeliverable) {
    const std::string exe = guest("irq_vblank");
    if (exe.empty()) GTEST_SKIP() << "guest program irq_vblank not built (needs the mipsel cross compiler)";
    const struct {
        const char *handoff, *slot;
    } cases[] = {{"1", "1"}, {"1", "0"}, {"0", "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("hand-off ") + c.handoff + ", slot take " + c.slot);
        Env env;
        select_model(env, dir.path());
        psx_test::write_file(dir.path() / "route.psxrti", "route");
        env.set("PSX_PRECISE_SLICE", "1");
        env.set("PSX_SLICE_IRQ_HANDOFF", c.handoff);
        env.set("PSX_SLICE_SLOT_TAKE", c.slot);
        source_gpu_runtime_set_boundary_hook(delivery_watch);
        static psx_test::TestCpu cpu{};
        psx_test::spine_machine_reset(cpu);
        ASSERT_EQ(source_gpu_runtime_active(), 1);
        psx_precise_slice_init_from_env();
        psx_slice_block_impl(&cpu, cpu.pc, 1, 0);
        g_source_handoff = SourceHandoffCounts{};
        s_deliveries = Deliveries();
        s_deliveries.count_seen = irq_delivery_counts().g_irq_deliver_count;
        const psx_test::SpineRun r = psx_test::spine_run(cpu, exe, 6'000'000);
        ASSERT_NE(r.tty.find("PASS vblank handler ran "), std::string::npos) << r.stop << "\n" << r.tty;
        const SourceHandoffCounts& h = g_source_handoff;
        const uint32_t all = s_deliveries.at_their_boundary + s_deliveries.late;
        EXPECT_GE(all, 3u);
        if (c.handoff[0] == '0') {
            EXPECT_EQ(h.taken + h.slot_taken + h.slot_skipped, 0u);
            EXPECT_EQ(s_deliveries.late, all) << "the interpreter checks only at its own points";
        } else if (c.slot[0] == '1') {
            EXPECT_EQ(s_deliveries.late, 0u);
            EXPECT_EQ(h.taken + h.slot_taken, all);
            EXPECT_GE(h.slot_taken, 1u) << "the program's first VBlank falls into its loop's delay slot";
            EXPECT_EQ(h.slot_skipped, 0u);
        } else {
            EXPECT_EQ(h.slot_taken, 0u);
            EXPECT_GE(h.slot_skipped, 1u);
            EXPECT_EQ(h.taken, s_deliveries.at_their_boundary);
            EXPECT_LE(s_deliveries.late, h.slot_skipped);
        }
    }
    psx_precise_slice_init_from_env();  // PSX_PRECISE_SLICE is unset again
}

// An observed neutral route of kTerminalFrames frames whose frames the frame returns run (as the
// product's route layer does), shifted by `lead` frames; with `between` the last frame runs at a
// boundary between two returns instead.
using namespace psx;

constexpr uint32_t kTerminalFrames = 3;
struct RouteAtReturns {
    uint32_t next = 0;
    int lead = 0;
    bool between = false;
};
RouteAtReturns s_route;

void observed_frame() {
    input_route_observer_boundary(s_route.next, s_route.next);
    if (input_route_observer_terminal_frame()) return;
    input_route_observer_input(0xFFFF);
    input_route_observer_applied(0xFFFF, 1, 0);
    s_route.next++;
}

void route_frames_to(uint32_t returns) {
    while (!input_route_observer_terminal_frame() && int64_t(s_route.next) <= int64_t(returns) + s_route.lead) {
        if (s_route.between && s_route.next == kTerminalFrames) return;
        observed_frame();
    }
}

void route_between_returns(CPUState* cpu, uint32_t pc, uint64_t cycle) {
    cpu_boundary(cpu, pc, cycle);
    if (s_route.next == kTerminalFrames && !source_gpu_clock()->return_pending) observed_frame();
}

[[noreturn]] void run_observed_route(const fs::path& dir, int lead, bool between) {
    Env env;
    select_model(env, dir);
    psx_test::write_file(dir / "route.psxrti", "route");
    env.set("PSX_INPUT_ROUTE_CAPTURE_DIR", dir.string());
    env.set("PSX_SOURCE_TERMINAL_RETURN", "1");
    static const RouteObserverHost host = {[] { return (const uint8_t*)memory_get_ram_ptr(); }, psx_get_cycle_count,
                                           nullptr, nullptr, [](int code) { std::exit(code); }, nullptr};
    input_route_observer_reset();
    route_observer_set_host(&host);
    if (input_route_observer_init(kTerminalFrames) != 1) std::exit(9);
    s_route = RouteAtReturns{0, lead, between};
    source_cpu_boundary_register(route_frames_to);
    if (between) source_gpu_runtime_set_boundary_hook(route_between_returns);
    static psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu);
    // Return 3 ends the fourth field, at about 2.25 million cycles.
    psx_test::spine_run(cpu, guest("busy_wait"), 4'000'000);
    std::exit(8);  // the run outlived its terminal frame
}

TEST_F(ReferenceGpuRun, TerminalFrameEndsTheRunOnlyAtItsOwnFrameReturn) {
    if (guest("busy_wait").empty()) GTEST_SKIP() << "guest program busy_wait not built (needs the mipsel cross compiler)";
    // Forked: the completion record is looked for in this test's own folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(run_observed_route(dir.path(), 0, false), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(fs::exists(dir.path() / "complete.json"));
    const struct {
        const char* name;
        int lead;
        bool between;
        const char* line;
    } faults[] = {
        {"a frame ahead of the returns", 1, false,
         "\\[source-gpu-service\\] terminal observer return does not match declared input endpoint"},
        {"a frame behind the returns", -1, false,
         "\\[source-gpu-service\\] terminal observer return does not match declared input endpoint"},
        {"last frame between two returns", 0, true, "\\[source-gpu-service\\] terminal observer missed its source CPU boundary"},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.name);
        const fs::path sub = dir.path() / (std::to_string(f.lead) + (f.between ? "b" : ""));
        fs::create_directory(sub);
        EXPECT_EXIT(run_observed_route(sub, f.lead, f.between), ::testing::ExitedWithCode(2), f.line);
    }
}

}  // namespace

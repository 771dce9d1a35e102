// The render-pass transaction on a real machine: guest code run inside a pass writes RAM, the
// scratchpad and the interrupt mask, and tries a timer register; afterwards the machine is exactly
// as before (every device's state in the digest), the refused store is counted by class, a device
// read bails the pass out, a pass past the watchdog is cut off, eight faults disable passes, and
// the gate and argument checks refuse before anything runs. A small scripted renderer stands in
// for the OpenGL one (its own side is tested under a display).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/dma.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/memory_arenas.h"
#include "core/psx_cycles.h"
#include "core/netplay_probe.h"
#include "core/timers.h"
#include "enhance/render_pass.h"
#include "enhance/render_pass_plan.h"
#include "enhance/render_pass_internal.h"
#include "enhance/widescreen_mode.h"
#include "core/psx_video_timing.h"
#include "gpu/gpu.h"
#include "exec/dirty_ram_interp.h"
#include "exec/overlay_loader.h"
#include "tests/exec/interp_fixture.h"
#include "tests/support/spine_machine.h"

namespace {

using namespace mips;

constexpr uint32_t kCode = 0x80100000u;

struct Script {
    int available = 0;  // the renderer's availability code for every kind
    int begins = 0, ends = 0, kept = 0;
    uint64_t leaks = 0;
    int discard = 0;  // the renderer cannot take a kept frame picture
} g_script;

int avail() { return g_script.available; }
int begin7(int, int, int, int, int, uint32_t, int) { return ++g_script.begins, 1; }
int begin5(int, int, int, int, int) { return ++g_script.begins, 1; }
int pass_end(uint32_t, int keep) { return g_script.ends++, g_script.kept += keep != 0, !g_script.discard; }
int stereo_end(int, int keep) { return g_script.ends++, g_script.kept += keep != 0, 1; }
uint64_t leaks() { return g_script.leaks; }
int publish(uint64_t, uint64_t, const int32_t*) { return 1; }
// The renderer's plan: three in-between phases whatever is asked.
uint32_t plan3(uint32_t, uint32_t, uint32_t* phases, uint32_t capacity, uint32_t* candidates) {
    const uint32_t want[3] = {16384, 32768, 49152};
    uint32_t n = 0;
    for (; n < 3 && n < capacity; n++) phases[n] = want[n];
    if (candidates) *candidates = 3;
    return n;
}
int set_flip(int f) { return f; }

RenderPassRenderer scripted() {
    RenderPassRenderer r{};
    r.pass_unavailable = r.stereo_unavailable = r.local_pair_unavailable = avail;
    r.pass_begin = begin7;
    r.pass_end = pass_end;
    r.stereo_begin = r.local_pair_begin = begin5;
    r.stereo_end = stereo_end;
    r.leaks = leaks;
    r.stereo_publish = publish;
    r.plan = plan3;
    r.set_flip_shown = set_flip;
    return r;
}

// A digest of what a pass may change: the CPU record, RAM, scratchpad, interrupt and timer state,
// DMA, and every device the checkpoint's state hash covers.
struct Machine {
    CPUState cpu;
    std::vector<uint8_t> ram, pad;
    uint32_t i_stat, i_mask;
    uint64_t hash;
    // What differs from o, empty when nothing does.
    std::string diff(const Machine& o) const {
        std::string out;
        const uint8_t *a = reinterpret_cast<const uint8_t*>(&cpu), *b = reinterpret_cast<const uint8_t*>(&o.cpu);
        for (size_t i = 0; i < sizeof cpu; i++)
            if (a[i] != b[i]) {
                out += "cpu byte " + std::to_string(i) + "; ";
                break;
            }
        for (size_t i = 0; i < ram.size() && i < o.ram.size(); i++)
            if (ram[i] != o.ram[i]) {
                out += "ram at " + std::to_string(i) + "; ";
                break;
            }
        if (pad != o.pad) out += "scratchpad; ";
        if (i_stat != o.i_stat || i_mask != o.i_mask) out += "interrupts; ";
        if (hash != o.hash) out += "state hash; ";
        return out;
    }
};

class RenderPassTest : public ::testing::Test {
protected:
    psx_test::TestCpu cpu{};
    void SetUp() override {
        psx_test::spine_machine_reset(cpu);
        cpu.pc = kCode;
        cpu.gpr[29] = 0x801FFF00u;
        g_script = Script{};
        const RenderPassRenderer r = scripted();
        render_pass_set_renderer(&r);
        render_pass_set_session_probes(nullptr);
        render_pass_install_hooks();
        render_pass_reset_session();
        g_rp.shed.enabled = 0;  // pairs are judged here by what they do, never by their wall-clock cost
    }
    void TearDown() override {
        render_pass_set_renderer(nullptr);
        render_pass_reset_session();
    }
    void code(std::initializer_list<uint32_t> words, uint32_t at = kCode) {
        for (uint32_t w : words) psx_host_write_word(at, w), at += 4;
    }
    Machine machine() {
        Machine m{cpu, {}, {}, interrupts_stat(), interrupts_mask(), state_hash(&cpu)};
        m.ram.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + psx_ram_size());
        m.pad.assign(memory_get_scratchpad_ptr(), memory_get_scratchpad_ptr() + 1024);
        return m;
    }
    RenderPassStats stats() {
        RenderPassStats s{};
        render_pass_get_stats(&s);
        return s;
    }
};

const RenderPassRequest kFrame{16, 0x8000, 0, 0, 320, 240};

struct Span {
    uint32_t start, end;
    int keep;
};
uint32_t g_timer0_mode_in_pass = 0;  // root counter 0's mode as the pass left it
int run_span(CPUState* c, void* user, uint32_t) {
    const Span* s = static_cast<const Span*>(user);
    psx_mod_run_guest_span(c, s->start, s->end);
    g_timer0_mode_in_pass = psx_read_word(0x1F801104u);
    return s->keep;
}

TEST_F(RenderPassTest, APassThatWritesTheMachineLeavesItExactlyAsBefore) {
    // RAM, scratchpad, the interrupt mask (allowed), a root counter (refused) and two registers.
    code({I(0x0F, 0, 8, 0x8003), I(0x0D, 0, 9, 0x1234), SW(9, 0, 8), I(0x0F, 0, 10, 0x1F80), SW(9, 0x10, 10),
          SW(9, 0x1104, 10), SW(9, 0x1074, 10), ADDIU(16, 16, 1), NOP});
    const uint32_t timer0_mode_before = psx_read_word(0x1F801104u);  // a mode read clears its flags
    const Machine before = machine();
    Span span{kCode, kCode + 32, 1};
    ASSERT_EQ(psx_mod_render_pass(&cpu, &kFrame, run_span, &span), 1);
    EXPECT_EQ(machine().diff(before), "") << "the rollback left a difference";
    const RenderPassStats s = stats();
    EXPECT_EQ(s.committed, 1u);
    EXPECT_EQ(s.guest_spans_run, 1u) << "the guest code ran to its end";
    EXPECT_EQ(s.dropped_stores[RENDER_PASS_CLASS_TIMERS], 1u) << "the root-counter store was refused";
    EXPECT_EQ(g_timer0_mode_in_pass & 0x3FFu, timer0_mode_before & 0x3FFu) << "the refused store was dropped";
    EXPECT_EQ(g_script.begins, 1);
    EXPECT_EQ(g_script.kept, 1);

    // A declined pass is counted as such, rolled back the same, and is no fault.
    span.keep = 0;
    EXPECT_EQ(psx_mod_render_pass(&cpu, &kFrame, run_span, &span), 0);
    EXPECT_EQ(machine().diff(before), "");
    EXPECT_EQ(stats().declined, 1u);
    EXPECT_EQ(stats().faults_noted, 0u);

    // A kept pass whose picture the renderer could not take is reported as discarded, not kept.
    span.keep = 1;
    g_script.discard = 1;
    EXPECT_EQ(psx_mod_render_pass(&cpu, &kFrame, run_span, &span), 0);
    EXPECT_EQ(machine().diff(before), "");
    EXPECT_EQ(stats().pictures_discarded, 1u);
    EXPECT_EQ(stats().committed, 1u) << "only the first pass was kept";
    EXPECT_EQ(stats().faults_noted, 0u);
}

TEST_F(RenderPassTest, ADeviceReadOrTheWatchdogBailsThePassOutAndEightFaultsDisablePasses) {
    code({I(0x0F, 0, 10, 0x1F80), SW(0, 0x20, 10), LW(11, 0x1C00, 10), SW(0, 0x24, 10), NOP});
    const Machine before = machine();
    Span span{kCode, kCode + 20, 1};
    EXPECT_EQ(psx_mod_render_pass(&cpu, &kFrame, run_span, &span), 0);
    EXPECT_EQ(machine().diff(before), "");
    RenderPassStats s = stats();
    EXPECT_EQ(s.device_read_faults, 1u);
    EXPECT_EQ(s.last_device_read_address, 0x1F801C00u);
    EXPECT_EQ(s.last_device_read_width, 4u);
    EXPECT_EQ(s.faults_noted, 1u);
    EXPECT_STREQ(s.last_refusal.reason, "device_read");
    EXPECT_EQ(g_script.ends, 1) << "the renderer's pass was closed";

    auto spin = [](CPUState*, void*, uint32_t) {
        psx_advance_cycles(9000000);  // past the 8,000,000-cycle budget
        psx_devices_service_to_now();
        return 1;
    };
    EXPECT_EQ(psx_mod_render_pass(&cpu, &kFrame, spin, nullptr), 0);
    EXPECT_EQ(machine().diff(before), "") << "guest time and state are back";
    s = stats();
    EXPECT_EQ(s.watchdog_overruns, 1u);
    EXPECT_EQ(s.watchdog_fired, 0u) << "cleared before returning";

    for (int i = 0; i < 5; i++) EXPECT_EQ(psx_mod_render_pass(&cpu, &kFrame, run_span, &span), 0);
    EXPECT_EQ(psx_mod_render_pass_status(), RENDER_PASS_MAY_RUN) << "seven faults";
    g_script.leaks = 5;  // the renderer refuses a write during the next pass
    auto leak = [](CPUState*, void*, uint32_t) { return g_script.leaks++, 1; };
    EXPECT_EQ(psx_mod_render_pass(&cpu, &kFrame, leak, nullptr), 0);
    s = stats();
    EXPECT_EQ(s.out_of_rect_writes, 1u);
    EXPECT_EQ(s.disabled, 1u);
    EXPECT_EQ(psx_mod_render_pass_status(), RENDER_PASS_DISABLED);
    EXPECT_EQ(psx_mod_render_pass(&cpu, &kFrame, run_span, &span), 0);
    EXPECT_EQ(stats().status_refusals, 1u);
    render_pass_reset_session();
    EXPECT_EQ(psx_mod_render_pass_status(), RENDER_PASS_MAY_RUN) << "a new session enables passes again";
}

int never(CPUState*, void*, uint32_t) {
    ADD_FAILURE() << "a refused pass ran guest code";
    return 1;
}

TEST_F(RenderPassTest, ArgumentsAndTheGateRefuseBeforeAnythingRuns) {
    struct Case {
        RenderPassRequest r;
        int accepted;
    } cases[] = {
        {{15, 0x8000, 0, 0, 16, 16}, 0}, {{16, 0x8000, 0, 0, 0, 16}, 0}, {{16, 0, 0, 0, 16, 16}, 0},
        {{16, 65536, 0, 0, 16, 16}, 0},  {{20, 0x8000, 0, 0, 16, 16}, 1},
    };
    for (const Case& c : cases) {
        const uint64_t before = stats().argument_refusals;
        const RenderPassFn fn = c.accepted ? RenderPassFn([](CPUState*, void*, uint32_t) { return 1; }) : never;
        EXPECT_EQ(psx_mod_render_pass(&cpu, &c.r, fn, nullptr), c.accepted) << c.r.size << " " << c.r.phase;
        EXPECT_EQ(stats().argument_refusals - before, uint64_t(!c.accepted));
        if (!c.accepted) {
            EXPECT_STREQ(stats().last_refusal.reason, "arguments");
        }
    }
    g_script.available = RENDER_PASS_NOT_AVAILABLE;
    EXPECT_EQ(psx_mod_render_pass(&cpu, &kFrame, never, nullptr), 0);
    EXPECT_STREQ(stats().last_refusal.reason, "status");
    EXPECT_EQ(stats().last_refusal.status, RENDER_PASS_NOT_AVAILABLE);
    g_script.available = 0;

    psx_session_set_netplay_probe([] { return 1; });
    EXPECT_EQ(psx_mod_render_pass_status(), RENDER_PASS_NOT_NOW) << "netplay without permission";
    psx_mod_set_render_pass_netplay(1);
    EXPECT_EQ(psx_mod_render_pass_status(), RENDER_PASS_MAY_RUN);
    EXPECT_EQ(transaction_status(RENDER_PASS_KIND_LOCAL_PAIR), RENDER_PASS_NOT_NOW);
    psx_session_set_netplay_probe(nullptr);
    EXPECT_EQ(transaction_status(RENDER_PASS_KIND_LOCAL_VIEW), RENDER_PASS_NOT_NOW);
    static const RenderPassSessionProbes ff = {nullptr, nullptr, nullptr, [] { return 1; }, nullptr};
    render_pass_set_session_probes(&ff);
    EXPECT_EQ(psx_mod_render_pass_status(), RENDER_PASS_FAST_FORWARD);
    render_pass_set_session_probes(nullptr);
    EXPECT_EQ(psx_mod_render_pass_status(), RENDER_PASS_MAY_RUN);
}

struct Eyes {
    int seen[2] = {-1, -1};
    int calls = 0;
    int discard_right = 0;
};
int eye_fn(CPUState* c, void* user, uint32_t eye) {
    Eyes* e = static_cast<Eyes*>(user);
    e->seen[e->calls++ & 1] = int(eye);
    psx_mod_render_view_offset(eye ? 64 : -64, 0, 0);
    c->gpr[2] = 0xDEAD;
    return !(eye == 1 && e->discard_right);
}

TEST_F(RenderPassTest, AStereoPairRunsBothEyesOnOneCheckpointAndADiscardedEyeFailsThePair) {
    const Machine before = machine();
    const RenderPassRequest pair{16, 1, 0, 0, 320, 240};
    Eyes eyes;
    ASSERT_EQ(psx_mod_render_stereo(&cpu, &pair, eye_fn, &eyes), 1);
    EXPECT_EQ(eyes.seen[0], 0);
    EXPECT_EQ(eyes.seen[1], 1);
    EXPECT_EQ(machine().diff(before), "");
    RenderStereoStats st{};
    render_stereo_get_stats(&st);
    EXPECT_EQ(st.pairs_published, 1u);
    EXPECT_EQ(st.full_checkpoints, 1u);
    EXPECT_EQ(st.baseline_reuses, 1u) << "the second eye starts from the first eye's rollback";
    EXPECT_EQ(st.eye_render_views[0][0], -64);
    EXPECT_EQ(st.eye_render_views[1][0], 64);
    EXPECT_EQ(st.eye_start_cycles[0], st.eye_start_cycles[1]);

    eyes.discard_right = 1;
    EXPECT_EQ(psx_mod_render_stereo(&cpu, &pair, eye_fn, &eyes), 0);
    render_stereo_get_stats(&st);
    EXPECT_EQ(st.pairs_failed, 1u);
    EXPECT_EQ(st.failed_eye, 1);
    EXPECT_STREQ(st.last_failure_reason, "eye_refused_or_discarded");
    EXPECT_EQ(machine().diff(before), "");

    for (uint32_t period : {0u, 9u}) {
        const RenderPassRequest bad{16, period, 0, 0, 320, 240};
        EXPECT_EQ(psx_mod_render_stereo(&cpu, &bad, eye_fn, &eyes), 0);
    }
    render_stereo_get_stats(&st);
    EXPECT_EQ(st.pairs_refused, 2u);
    EXPECT_STREQ(st.last_reason, "arguments");
}

// What a pass's projections teach the widescreen layer (its 3-D activity stamps) goes back with
// the GPU's pass checkpoint, so the real frame after the pass decides as it would have.
TEST_F(RenderPassTest, TheWidescreenSceneRecordComesBackWithTheGpuCheckpoint) {
    ws_mode_attach();
    ws_mode_reset_runtime();
    psx_video_timing_set_frame_count(10);
    psx_ws_note_gte_project(100);
    psx_video_timing_set_frame_count(11);
    uint32_t tag0, verts0, sust0, tag1, verts1, sust1;
    ws_mode_activity(&tag0, &verts0, &sust0);
    ASSERT_EQ(gpu_pass_checkpoint_save(), 1);
    psx_ws_note_gte_project(100);  // the pass projects in the next frame
    ws_mode_activity(&tag1, &verts1, &sust1);
    ASSERT_NE(sust1, sust0) << "the pass changed the record";
    gpu_pass_checkpoint_restore();
    ws_mode_activity(&tag1, &verts1, &sust1);
    EXPECT_EQ(verts1, verts0);
    EXPECT_EQ(sust1, sust0);
    ws_mode_detach();
    ws_mode_reset_runtime();
}

// The frame loop's presentation setters as activation and the per-frame call drive them.
struct Rate {
    std::vector<std::string> calls;
    int source_ok = 1;
} g_rate;
RenderPassRateHooks rate_hooks() {
    RenderPassRateHooks h{};
    h.set_interpolation_source = [](int v) { return g_rate.calls.push_back("source " + std::to_string(v)), g_rate.source_ok; };
    h.set_interpolation_blend = [](int v) { return g_rate.calls.push_back("blend " + std::to_string(v)), 1; };
    h.set_interpolation_rate = [](uint32_t v) { return g_rate.calls.push_back("rate " + std::to_string(v)), 1; };
    return h;
}

int second_declined(CPUState*, void* user, uint32_t) { return ++*static_cast<int*>(user) != 2; }

TEST_F(RenderPassTest, FrameHooksRunOnePassAPhaseAndFallBackToTheCrossfadeWhenRefused) {
    g_rate = Rate{};
    const RenderPassRateHooks h = rate_hooks();
    render_pass_set_rate_hooks(&h);
    // Without an option the rate follows the display (0); a flip of 2 stops after the source.
    EXPECT_EQ(psx_mod_activate_render_pass_rate(nullptr, nullptr, nullptr, 0), 1);
    EXPECT_EQ(psx_mod_activate_render_pass_rate(nullptr, nullptr, nullptr, 2), 0);
    const std::vector<std::string> want = {"source 1", "blend 2", "rate 0", "source 1"};
    EXPECT_EQ(g_rate.calls, want);

    int calls = 0;
    const RenderPassFrameRequest frame{20, 1, 0, 0, 0, 320, 240};
    EXPECT_EQ(psx_mod_render_pass_frame(&cpu, &frame, second_declined, &calls), 2u) << "the second pass declined";
    EXPECT_EQ(calls, 3);
    for (const RenderPassFrameRequest& bad : {RenderPassFrameRequest{19, 1, 0, 0, 0, 320, 240},
                                              RenderPassFrameRequest{20, 0, 0, 0, 0, 320, 240}})
        EXPECT_EQ(psx_mod_render_pass_frame(&cpu, &bad, second_declined, &calls), 0u);
    EXPECT_EQ(calls, 3) << "no pass ran";

    // Passes refused by the renderer: the crossfade once, back to hold once they are available.
    g_rate.calls.clear();
    g_script.available = RENDER_PASS_REFUSED;
    for (int i = 0; i < 3; i++) EXPECT_EQ(psx_mod_render_pass_frame(&cpu, &frame, second_declined, &calls), 0u);
    g_script.available = 0;
    psx_mod_render_pass_frame(&cpu, &frame, second_declined, &calls);
    const std::vector<std::string> blends = {"blend 1", "blend 2"};
    EXPECT_EQ(g_rate.calls, blends);
    render_pass_set_rate_hooks(nullptr);
}

}  // namespace

// A pass entered from inside compiled code or between a load and its use leaves both as it found
// them: the native call in progress and the pending load-delay slot come back with the rollback.
TEST(RenderPassCheckpoint, RollbackRestoresNativeNestingAndThePendingLoad) {
    psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu);
    overlay_loader_set_native_nesting(2, 0x80100000u);
    const DirtyRamLdDelay pending{9, 0x1234u, 1, 1};
    dirty_ram_ld_delay_restore(&pending);
    const char* why = "";
    ASSERT_EQ(rp_checkpoint_take(&cpu, &why), 1) << why;
    overlay_loader_set_native_nesting(0, 0);  // what the pass's own run leaves
    dirty_ram_ld_delay_discard();
    checkpoint_restore(&cpu);
    int depth = -1;
    uint32_t entry = 0;
    overlay_loader_native_nesting(&depth, &entry);
    EXPECT_EQ(depth, 2);
    EXPECT_EQ(entry, 0x80100000u);
    DirtyRamLdDelay back{};
    dirty_ram_ld_delay_save(&back);
    EXPECT_EQ(back.reg, 9u);
    EXPECT_EQ(back.value, 0x1234u);
    EXPECT_EQ(back.age, 1u);
    EXPECT_EQ(back.armed, 1u);
    overlay_loader_set_native_nesting(0, 0);
    dirty_ram_ld_delay_discard();
}

// The checkpoint's restore puts all of RAM back behind the store path: the code notice hears it
// (decoded code from the pass's bytes must not outlive them).
TEST(RenderPassCheckpoint, RestoringRamTellsTheCodeNotice) {
    psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu);
    const char* why = "";
    ASSERT_EQ(rp_checkpoint_take(&cpu, &why), 1) << why;
    const uint32_t before = dirty_ram_page_write_gen(0x37);
    checkpoint_restore(&cpu);
    EXPECT_NE(dirty_ram_page_write_gen(0x37), before);
}

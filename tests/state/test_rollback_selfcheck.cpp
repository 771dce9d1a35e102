// Rollback self-check on a toy machine whose program reads the pad: deterministic runs pass every
// window, an injected reference fault shows up as one cold mismatch, and a test hook that
// perturbs one word of RAM during the last re-simulation is found as a warm divergence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/crc32.h"
#include "core/interrupts.h"
#include "exec/irq_delivery.h"
#include "gpu/gpu.h"
#include "state/rollback_selfcheck.h"
#include "tests/support/spine_fake_backend.h"
#include "tests/support/spine_machine.h"

namespace {

using namespace psx;

struct Toy {
    std::vector<uint8_t> ram = std::vector<uint8_t>(65536, 0);
    uint64_t cycle = 0;
    uint16_t port = 0xFFFF;
    bool snap_wanted = false;
    int load_result = 0;
    int perturb_on_pass = 0, passes_begun = 0;  // perturbs a word on that load's run
    bool frozen = false;  // compiled-code loading, as the check asked
    int freezes = 0, loads_unfrozen = 0;
    int perturb_bytes = 1;
    int skew_on_pass = 0;  // that load's run starts with r7 and the pc one step on
    void frame() {
        const uint32_t at = (uint32_t)(cycle % (ram.size() - 2));
        ram[at] ^= (uint8_t)port, ram[at + 1] += (uint8_t)(port >> 8);
        cycle += 1000 + (port != 0xFFFF ? 7 : 0);
        if (perturb_on_pass && passes_begun == perturb_on_pass)
            for (int i = 0; i < perturb_bytes; ++i) ram[40000 + i] ^= 0x5A;
    }
    // Registers made of RAM the perturbation reaches and of the clock.
    int machine(SelfCheckMachine* m) const {
        for (int r = 0; r < 32; ++r) m->gpr[r] = ram[40000 + r] * 0x01010101u;
        m->gpr[2] = (uint32_t)cycle;
        const bool skew = skew_on_pass && passes_begun == skew_on_pass;
        m->gpr[7] += skew;
        m->pc = 0x80010000u + (uint32_t)(cycle % 64) * 4 + (skew ? 4 : 0);
        m->core = crc32_compute(ram.data(), ram.size()) ^ (uint32_t)cycle;
        m->cycle = cycle, m->cycles_since_vblank = (uint32_t)(cycle % 1000), m->host_frame = cycle / 1000;
        m->frozen = frozen;
        return 1;
    }
    std::vector<uint8_t> image() const {
        std::vector<uint8_t> v = ram;
        for (int i = 0; i < 8; ++i) v.push_back((uint8_t)(cycle >> (8 * i)));
        v.push_back((uint8_t)port), v.push_back((uint8_t)(port >> 8));
        return v;
    }
};
Toy* toy = nullptr;

const SelfCheckHost kHost = {
    [] { toy->snap_wanted = true; return 1; },
    [](uint8_t** img, size_t* n) {
        if (!toy->snap_wanted) return 0;
        const std::vector<uint8_t> v = toy->image();
        *img = (uint8_t*)std::malloc(v.size());
        std::memcpy(*img, v.data(), v.size());
        *n = v.size();
        toy->snap_wanted = false;
        return 1;
    },
    [](const uint8_t* img, size_t n) {
        const size_t r = toy->ram.size();
        if (n != r + 10) return 0;
        std::memcpy(toy->ram.data(), img, r);
        toy->cycle = 0;
        for (int i = 0; i < 8; ++i) toy->cycle |= (uint64_t)img[r + i] << (8 * i);
        toy->port = (uint16_t)(img[r + 8] | img[r + 9] << 8);
        toy->load_result = 1;
        ++toy->passes_begun;
        toy->loads_unfrozen += !toy->frozen;
        return 1;
    },
    [] { const int r = toy->load_result; toy->load_result = 0; return r; },
    [](uint32_t parts[kSelfCheckParts]) {
        std::memset(parts, 0, sizeof(uint32_t) * kSelfCheckParts);
        parts[1] = (uint32_t)toy->cycle;
        parts[3] = crc32_compute(toy->ram.data(), toy->ram.size());
        parts[10] = toy->port;
    },
    [](int slot, const SelfCheckPad& pad) {
        if (slot == 0) toy->port = pad.buttons;
    },
    [] { return 1; },
    [] { return 0; },
    [] { return 0; },
    [] { return 0; },
    [](int on) { toy->freezes += on && !toy->frozen, toy->frozen = on != 0; },
    nullptr,
};

uint16_t script(uint32_t f) { return (f / 3) % 4 == 1 ? (uint16_t)~(0x10u << (f % 4)) : 0xFFFF; }

// Runs `frames` presented frames the way the host does: input into the port (unless the check
// replays its own), then the frame boundary, then the guest.
void run(Toy& m, uint32_t frames) {
    for (uint32_t f = 0; f < frames; ++f) {
        uint16_t w = 0xFFFF;
        if (!psx_selfcheck_replay_input()) {
            m.port = psx_selfcheck_mash_override(&w) ? w : script(f);
            psx_selfcheck_note_pad(0, m.port, 0x80, 0x80, 0x80, 0x80, 0);
        }
        psx_selfcheck_finish_frame(0);
        m.frame();
    }
}

TEST(RollbackSelfCheck, FindsADivergenceAndPassesOtherwise) {
    struct Case {
        const char* name;
        bool fault, mash;
        int perturb_pass;  // loads counted from 1: prime, then passes 1..3
        uint32_t passed, failed, cold;
    };
    // Interval 120, span 8, first window at 20: a window takes about 46 frames, so 420 hold three.
    const Case cases[] = {
        {"deterministic", false, false, 0, 3, 0, 0},
        {"deterministic with mashing", false, true, 0, 3, 0, 0},
        {"fault injected into the reference", true, false, 0, 3, 0, 3},
        {"a word perturbed in the last pass", false, false, 4, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Toy machine;
        toy = &machine;
        machine.perturb_on_pass = c.perturb_pass;
        SelfCheckSettings s;
        s.interval = 120, s.span = 8, s.prime = 1, s.fault = c.fault, s.mash = c.mash, s.first_window = 20;
        selfcheck_start(&kHost, s);
        run(machine, c.perturb_pass ? 80 : 420);
        const SelfCheckTotals t = selfcheck_totals();
        EXPECT_EQ(t.passed, c.passed) << t.last_verdict;
        EXPECT_EQ(t.failed, c.failed) << t.last_verdict;
        EXPECT_EQ(t.cold_mismatches, c.cold) << t.last_verdict;
        EXPECT_EQ(t.aborted, 0u);
        if (c.failed) { EXPECT_NE(t.last_verdict.find("FAIL warm-resim(#2vs#3) mismatched="), std::string::npos); }
        selfcheck_start(nullptr, s);
        EXPECT_EQ(psx_selfcheck_enabled(), 0);
    }
    toy = nullptr;
}

// Each window freezes the loading of compiled code from its snapshot to its verdict, so every
// pass runs the same code; a window that aborts lifts the freeze too.
TEST(RollbackSelfCheck, CompiledCodeLoadingIsFrozenForEachWindow) {
    Toy machine;
    toy = &machine;
    SelfCheckSettings s;
    s.interval = 120, s.span = 8, s.prime = 1, s.first_window = 20;
    selfcheck_start(&kHost, s);
    run(machine, 420);
    EXPECT_EQ(selfcheck_totals().passed, 3u);
    EXPECT_EQ(machine.freezes, 3);
    EXPECT_EQ(machine.loads_unfrozen, 0);
    EXPECT_FALSE(machine.frozen) << "lifted after the last verdict";

    SelfCheckHost failing = kHost;
    failing.take_snapshot = [](uint8_t**, size_t*) { return -1; };
    selfcheck_start(&failing, s);
    run(machine, 30);
    EXPECT_EQ(selfcheck_totals().aborted, 1u);
    EXPECT_FALSE(machine.frozen);
    selfcheck_start(nullptr, s);
    toy = nullptr;
}

TEST(RollbackSelfCheck, SettingsAreClamped) {
    struct Case {
        const char *span, *prime, *rate;
        uint32_t want_span, want_prime, want_rate;
    };
    const Case cases[] = {{"1", "9", "0", 4, 4, 1}, {"500", "0", "100", 120, 0, 100}, {"", "", "", 32, 1, 75}};
    for (const Case& c : cases) {
        setenv("PSX_RB_SELFCHECK_SPAN", c.span, 1);
        setenv("PSX_RB_SELFCHECK_PRIME", c.prime, 1);
        setenv("PSX_RB_SELFCHECK_MASH_RATE", c.rate, 1);
        const SelfCheckSettings s = selfcheck_settings_from_env();
        EXPECT_EQ(s.span, c.want_span);
        EXPECT_EQ(s.prime, c.want_prime);
        EXPECT_EQ(s.mash_rate, c.want_rate);
    }
    unsetenv("PSX_RB_SELFCHECK_SPAN"), unsetenv("PSX_RB_SELFCHECK_PRIME"), unsetenv("PSX_RB_SELFCHECK_MASH_RATE");
}

// The mash word holds within one boundary however often it is asked for; rate 100 never
// releases between presses.
TEST(RollbackSelfCheck, MashWordPerBoundary) {
    Toy machine;
    toy = &machine;
    SelfCheckSettings s;
    s.mash = true, s.mash_rate = 100, s.first_window = 100000;
    selfcheck_start(&kHost, s);
    for (int b = 0; b < 200; ++b) {
        uint16_t a = 0, again = 0;
        ASSERT_EQ(psx_selfcheck_mash_override(&a), 1);
        ASSERT_EQ(psx_selfcheck_mash_override(&again), 1);
        EXPECT_EQ(a, again);
        EXPECT_NE(a, 0xFFFF) << "boundary " << b;
        psx_selfcheck_finish_frame(0);
    }
    selfcheck_start(nullptr, s);
    toy = nullptr;
}

// Before each load the check prints the interrupt checks as they stand, so a pass that resumes
// differently can be told from the counters it resumed from. The toy's frames make check points
// on a real interrupt core: quiet ones, and one with the VBlank line pending and enabled.
TEST(RollbackSelfCheck, EachLoadPrintsTheInterruptChecksItResumesFrom) {
    psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu);
    psx_test::fake_backend_activate();
    psx_test::g_fake_dispatch = [](CPUState*, uint32_t) {};
    Toy machine;
    toy = &machine;
    struct Seen {
        unsigned long long chk_cycle, total;
        uint32_t pc, fast;
    };
    static std::vector<Seen> at_load;
    at_load.clear();
    SelfCheckHost host = kHost;
    host.load_snapshot = [](const uint8_t* img, size_t n) {
        at_load.push_back({(unsigned long long)psx_last_irq_check_cycle(), (unsigned long long)psx_interrupt_total_checks(),
                           psx_last_irq_check_pc(), psx_interrupt_fast_maintenance()});
        return kHost.load_snapshot(img, n);
    };
    SelfCheckSettings s;
    s.interval = 120, s.span = 8, s.prime = 1, s.first_window = 20;
    selfcheck_start(&host, s);
    testing::internal::CaptureStderr();
    for (uint32_t f = 0; f < 80; ++f) {
        psx_selfcheck_note_pad(0, 0xFFFF, 0x80, 0x80, 0x80, 0x80, 0);
        psx_selfcheck_finish_frame(0);
        machine.frame();
        cpu.cop0[PSX_COP0_SR] = 0x401;
        psx_check_interrupts_at(&cpu, 0x80010040u);
        if (f == 25) {
            interrupts_set_stat(1), interrupts_set_mask(1);
            psx_check_interrupts_at(&cpu, 0x80010080u);
            interrupts_set_stat(0);
        }
    }
    const std::string err = testing::internal::GetCapturedStderr();
    selfcheck_start(nullptr, s);
    toy = nullptr;
    ASSERT_EQ(at_load.size(), 4u) << "prime and three passes: " << err;
    EXPECT_GT(at_load.back().total, 0u) << "the pending VBlank was evaluated";
    EXPECT_GT(at_load.back().fast, 0u);
    size_t from = 0;
    for (size_t i = 0; i < at_load.size(); ++i) {
        const Seen& v = at_load[i];
        char want[200];
        std::snprintf(want, sizeof want, "ambertide: selfcheck win#1 load ambient pre pass=%d via=present ", i == 0 ? 0 : int(i));
        from = err.find(want, from);
        ASSERT_NE(from, std::string::npos) << i << "\n" << err;
        const std::string line = err.substr(from, err.find('\n', from) - from);
        std::snprintf(want, sizeof want, " irq_chk_pc=%08x irq_chk_cyc=%llu tot_chk=%llu fast_m=%u ", v.pc, v.chk_cycle,
                      v.total, v.fast);
        EXPECT_NE(line.find(want), std::string::npos) << line << "\nwanted" << want;
        ++from;
    }
}

// The lines name the machine of each pass and frame: where each pass begins against pass 1,
// how the first differing frame's clock, pc and registers compare, and a load without a CPU
// record aborts the window.
TEST(RollbackSelfCheck, ItsLinesNameTheMachineAtEachPassAndFirstDifference) {
    SelfCheckHost host = kHost;
    host.machine = [](SelfCheckMachine* m) { return toy->machine(m); };
    SelfCheckSettings s;
    s.interval = 120, s.span = 8, s.prime = 1, s.first_window = 20;
    auto window = [&](Toy& machine, const SelfCheckHost& h, SelfCheckSettings set) {
        toy = &machine;
        selfcheck_start(&h, set);
        testing::internal::CaptureStderr();
        run(machine, 80);
        const std::string err = testing::internal::GetCapturedStderr();
        selfcheck_start(nullptr, set);
        toy = nullptr;
        return err;
    };
    auto line_of = [](const std::string& err, const std::string& start) {
        const size_t at = err.find(start);
        return at == std::string::npos ? std::string() : err.substr(at, err.find('\n', at) - at);
    };
    auto has = [](const std::string& line, const char* piece) { return line.find(piece) != std::string::npos; };

    {  // 16 bytes perturbed in the last pass, which also starts one step on
        Toy machine;
        machine.perturb_on_pass = 4, machine.perturb_bytes = 16, machine.skew_on_pass = 4;
        const std::string err = window(machine, host, s);
        const std::string prime = line_of(err, "ambertide: selfcheck win#1 ambient-prime begin ");
        EXPECT_TRUE(has(prime, " span=8 via=present")) << err;
        const std::string first = line_of(err, "ambertide: selfcheck win#1 replay#1 begin ");
        EXPECT_TRUE(has(first, " span=8 post_load core=")) << err;
        EXPECT_TRUE(has(first, " ovl=0 freeze=1")) << first;
        const std::string second = line_of(err, "ambertide: selfcheck win#1 replay#2 begin ");
        EXPECT_TRUE(has(second, " post_load MATCH parts=- core=")) << err;
        EXPECT_EQ(line_of(err, "ambertide: selfcheck win#1 post_load_gpr gpr_diff"), "ambertide: selfcheck win#1 post_load_gpr gpr_diff n=1 r7=00000000/00000001")
            << "only the third pass starts skewed:\n" << err;
        const std::string pc = line_of(err, "ambertide: selfcheck win#1 post_load PC ");
        ASSERT_FALSE(pc.empty()) << err;
        unsigned a = 0, b = 0;
        ASSERT_EQ(std::sscanf(pc.c_str(), "ambertide: selfcheck win#1 post_load PC 0x%x vs 0x%x", &a, &b), 2) << pc;
        EXPECT_EQ(b, a + 4);
        const std::string diverge = line_of(err, "ambertide: selfcheck win#1 DIVERGE idx=0 parts=ram core=");
        ASSERT_FALSE(diverge.empty()) << err;
        unsigned long long c0 = 0, c1 = 0;
        long long d = -1;
        ASSERT_EQ(std::sscanf(diverge.substr(diverge.find(" cyc=")).c_str(), " cyc=%llu/%llu d_cyc=%lld", &c0, &c1, &d), 3);
        EXPECT_EQ(c0, c1) << "RAM alone differs";
        EXPECT_EQ(d, 0);
        EXPECT_TRUE(has(diverge, " raw_pc=")) << diverge;
        const std::string gpr = line_of(err, "ambertide: selfcheck win#1 idx=0 gpr_diff ");
        EXPECT_EQ(gpr.rfind("ambertide: selfcheck win#1 idx=0 gpr_diff n=15 r0=00000000/5a5a5a5a,r1=", 0), 0u) << gpr;
        EXPECT_EQ(gpr.substr(gpr.size() - 4), " ...") << "twelve listed of fifteen: " << gpr;
        EXPECT_EQ(std::count(gpr.begin(), gpr.end(), '/'), 12);
    }
    {  // a fault in the reference: the cold line, with registers that all match
        Toy machine;
        SelfCheckSettings f = s;
        f.fault = true;
        const std::string err = window(machine, host, f);
        const std::string cold = line_of(err, "ambertide: selfcheck win#1 COLD idx=4 parts=ram raw_pc=");
        ASSERT_FALSE(cold.empty()) << err;
        unsigned r = 0, n = 1;
        ASSERT_EQ(std::sscanf(cold.c_str(), "ambertide: selfcheck win#1 COLD idx=4 parts=ram raw_pc=%x/%x", &r, &n), 2);
        EXPECT_EQ(r, n);
        EXPECT_EQ(line_of(err, "ambertide: selfcheck win#1 cold idx=4 gpr_diff"),
                  "ambertide: selfcheck win#1 cold idx=4 gpr_diff n=0 (none)");
    }
    {  // no CPU record
        Toy machine;
        SelfCheckHost none = host;
        none.machine = [](SelfCheckMachine*) { return 0; };
        const std::string err = window(machine, none, s);
        EXPECT_TRUE(has(err, "ambertide: selfcheck win#1 aborted (load with null cpu)\n")) << err;
        EXPECT_FALSE(has(err, "replay#1 begin"));
    }
}

// A load may resume the guest by a long jump out of a deferred present, whose flush then never
// clears its guard: after the check's load, a present armed later still runs.
TEST(RollbackSelfCheck, ALoadInsideADeferredPresentLeavesLaterPresentsFree) {
    Toy machine;
    toy = &machine;
    static int presents, load_frame;
    static uint32_t frame;
    presents = 0, load_frame = -1, frame = 0;
    struct LongJump {};
    gpu_set_vblank_callback([] {
        ++presents;
        const int before = selfcheck_phase();
        psx_selfcheck_note_pad(0, 0xFFFF, 0x80, 0x80, 0x80, 0x80, 0);
        psx_selfcheck_finish_frame(0);
        toy->frame();
        ++frame;
        if (before == 4 && selfcheck_phase() == 5 && load_frame < 0) {
            load_frame = int(frame);
            throw LongJump{};  // the loaded guest resumes at its own pc
        }
        return 0;
    });
    SelfCheckSettings s;
    s.interval = 120, s.span = 8, s.prime = 1, s.first_window = 20;
    selfcheck_start(&kHost, s);
    for (int f = 0; f < 60; ++f) {
        gpu_vblank_arm_deferred_present();
        try {
            gpu_vblank_flush_present();
        } catch (const LongJump&) {
        }
        EXPECT_FALSE(gpu_vblank_present_pending()) << "frame " << f;
    }
    gpu_set_vblank_callback(nullptr);
    selfcheck_start(nullptr, s);
    toy = nullptr;
    ASSERT_GT(load_frame, 0) << "a load completed inside a present";
    EXPECT_EQ(presents, 60) << "every armed present ran after the load at frame " << load_frame;
}

}  // namespace

// Rollback self-check on a toy machine whose program reads the pad: deterministic runs pass every
// window, an injected reference fault shows up as one cold mismatch, and a test hook that
// perturbs one word of RAM during the last re-simulation is found as a warm divergence.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/crc32.h"
#include "state/rollback_selfcheck.h"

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
    void frame() {
        const uint32_t at = (uint32_t)(cycle % (ram.size() - 2));
        ram[at] ^= (uint8_t)port, ram[at + 1] += (uint8_t)(port >> 8);
        cycle += 1000 + (port != 0xFFFF ? 7 : 0);
        if (perturb_on_pass && passes_begun == perturb_on_pass) ram[40000] ^= 0x5A;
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

}  // namespace

// The interpreter's inline RAM-load timing against the core's load model: every sequence of RAM
// loads and plain instructions must charge the same cycles and leave the same interlock fields
// as the model's own step and timed load, instruction by instruction, with and without the extra
// cycles of every RAM load.
#include "core/load_accel.h"
#include "core/psx_icache.h"
#include "exec/interp_internal.h"
#include "platform/env_switch.h"
#include "tests/exec/interp_fixture.h"

#include <stdlib.h>

namespace {

using namespace mips;

// Steps the interpreter and a separate model CPU through the same words and compares their cycles
// and interlock fields after each instruction. Both charge the one global clock, so every step is
// measured as a difference and added to its own running total. The model goes first, with a copy
// of the interpreter's registers taken before the instruction runs, so both time the same address.
struct Interlock {
    uint64_t cycles;
    uint8_t ready[33];
    uint8_t wait, last, issue;
    uint32_t issue_cycles;
};

// The cycles are passed in because they are the caller's running total, not a field of the CPU
// state.
Interlock picture(const CPUState& c, uint64_t cycles) {
    Interlock p{};
    p.cycles = cycles;
    std::memcpy(p.ready, c.load_ready, sizeof p.ready);
    p.wait = c.load_wait_reg;
    p.last = c.load_last_reg;
    p.issue = c.load_issue_reg;
    p.issue_cycles = c.load_issue_cycles;
    return p;
}

// Gives an empty string when the two agree. Otherwise each differing field appears as
// first/second, which in this test means interpreter/model.
std::string differences(const Interlock& a, const Interlock& b) {
    std::string out;
    auto note = [&](const char* what, uint64_t x, uint64_t y) {
        if (x != y) out += std::string(" ") + what + " " + std::to_string(x) + "/" + std::to_string(y);
    };
    note("cycles", a.cycles, b.cycles);
    for (int r = 0; r < 33; ++r) note(("ready" + std::to_string(r)).c_str(), a.ready[r], b.ready[r]);
    note("wait", a.wait, b.wait);
    note("last", a.last, b.last);
    note("issue", a.issue, b.issue);
    note("issue_cycles", a.issue_cycles, b.issue_cycles);
    return out;
}

class InterpLoadTiming : public InterpTest {
protected:
    void SetUp() override {
        // The variable has to be set before the switch is reset, so that the next look at the
        // switch finds the new value.
        setenv("PSX_ICACHE", "0", 1);
        psx_icache_reset_switch();
        psx_icache_reset();
        InterpTest::SetUp();
        // No load is under way at the start. The model CPU is given the same two values, or the
        // pictures would differ from the first instruction on.
        cpu.load_issue_reg = PSX_LOAD_REG_NONE;
        cpu.load_last_reg = PSX_LOAD_REG_NONE;
    }
    void TearDown() override {
        // The variables go first and the cached switches after them, so later tests read the
        // environment without this test's settings.
        unsetenv("PSX_ICACHE");
        unsetenv("PSX_POLL_PROOF");
        psx_env_reset_cache();
        psx_load_accel_reset_switches();
        psx_icache_reset_switch();
        InterpTest::TearDown();
    }
    // The interpreter holds back cycles it has not yet added to the global count, so both parts
    // are needed to see what a step cost.
    uint64_t now() const { return psx_get_cycle_count() + g_interp.g_interp_pending_cycles; }
};

// The model's view of one instruction: a word load (dest, base) or a plain step (register mask).
void model_step(CPUState& m, uint32_t w, const uint32_t* gpr) {
    const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
    if (op == 0x23) {
        // The low 16 bits are a signed offset, so 0xFFFC means base - 4. A base of register 0
        // gives an empty mask.
        psx_cyc_load_word_slow(&m, gpr[rs] + uint32_t(int16_t(w)), rt, rs ? 1u << rs : 0);
        return;
    }
    uint32_t mask = 0;
    // Only ADDU is given registers here: ADDU(C, A, A) yields bits 8 and 10, 0x500. Any other word
    // that is not LW counts as touching none, so a case using a new instruction must be added here
    // first.
    if (op == 0 && (w & 63) == 0x21) mask = (1u << rs) | (1u << rt) | (1u << rd);
    // Register 0 is constant and can never wait for a load, so its bit is dropped.
    psx_cyc_step(&m, mask & ~1u);
}

TEST_F(InterpLoadTiming, RamLoadsChargeAndInterlockAsTheLoadModel) {
    constexpr uint32_t B = 29, A = 8, Bq = 9, C = 10;
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
    };
    const Case cases[] = {
        {"load then independent instructions", {LW(A, 0, B), NOP, NOP, NOP, NOP, NOP, NOP, NOP}},
        {"load after load", {LW(A, 0, B), LW(Bq, 4, B), NOP, NOP, NOP, NOP, NOP, NOP}},
        {"load after load into the same register", {LW(A, 0, B), LW(A, 4, B), NOP, NOP, NOP, NOP, NOP}},
        {"load, use, load", {LW(A, 0, B), ADDU(C, A, A), LW(Bq, 4, B), NOP, NOP, NOP, NOP, NOP}},
        {"load, nop, load", {LW(A, 0, B), NOP, LW(Bq, 4, B), NOP, NOP, NOP, NOP, NOP}},
        {"three loads", {LW(A, 0, B), LW(Bq, 4, B), LW(C, 8, B), NOP, NOP, NOP, NOP, NOP, NOP}},
        {"load through the previous load's target", {LW(A, 0, B), NOP, LW(Bq, 0, A), NOP, NOP, NOP, NOP}},
        {"load over a countdown still running", {LW(A, 0, B), NOP, NOP, LW(Bq, 4, B), ADDU(C, Bq, Bq), NOP}},
    };
    for (const char* proof : {"", "3"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(std::string("PSX_POLL_PROOF=") + proof);
            setenv("PSX_POLL_PROOF", proof, 1);
            // The environment cache is dropped before the load switches, which would otherwise be
            // set again from the old value.
            psx_env_reset_cache();
            psx_load_accel_reset_switches();
            SetUp();
            cpu.gpr[B] = kData;
            // The first word loaded is itself a valid RAM address, because one case uses it as the
            // base of its next load.
            poke(kData, kData + 0x100);
            uint32_t at = kCode;
            for (uint32_t w : c.words) {
                psx_host_write_word(at, w);
                at += 4;
            }
            CPUState model{};
            cpu_state_reset(&model);
            model.read_word = psx_read_word;
            model.load_issue_reg = PSX_LOAD_REG_NONE;
            model.load_last_reg = PSX_LOAD_REG_NONE;
            uint32_t model_gpr[32] = {};
            uint64_t interp_cycles = 0, model_cycles = 0;
            for (size_t i = 0; i < c.words.size(); ++i) {
                // The base is read from the interpreter's registers: the load delay is its own
                // business, the model only times the access.
                std::memcpy(model_gpr, cpu.gpr, sizeof model_gpr);
                uint64_t t = psx_get_cycle_count();
                model_step(model, c.words[i], model_gpr);
                model_cycles += psx_get_cycle_count() - t;
                // The mark is taken again after the model's step, since that step has moved the
                // same global clock.
                t = now();
                step();
                interp_cycles += now() - t;
                EXPECT_EQ(differences(picture(cpu, interp_cycles), picture(model, model_cycles)), "")
                    << "after instruction " << i;
            }
        }
    }
}

}  // namespace

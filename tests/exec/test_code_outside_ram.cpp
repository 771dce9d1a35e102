// Code run from outside main RAM by the two interpreters that can reach it: the precise run and
// the interpreter backend's step run, entered there or from interpreted RAM code. A fetch from the scratchpad raises an instruction bus
// error in every segment; an I/O register runs as the word it reads back.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "exec/interp_bios_backend.h"
#include "tests/exec/interp_fixture.h"

using namespace mips;

namespace {

constexpr uint32_t kVector = 0x80000080u, kReturn = 0x80001000u;
constexpr uint32_t kDpcr = 0xBF8010F0u, kDicr = 0xBF8010F4u;

class CodeOutsideRam : public InterpTest {
protected:
    struct Entry {
        const char* name;
        // Runs from `at`; true when the code came back to kReturn.
        std::function<bool(CPUState*, uint32_t)> run;
    };
    // The precise run ends at its first control transfer; the backend runs until the guest
    // returns to kReturn (the vector holds a return there), which it reports as PC 0.
    std::vector<Entry> entries() {
        return {
            {"precise run", [](CPUState* c, uint32_t at) { c->pc = at; psx_run_precise(c); return c->pc == kReturn; }},
            {"backend step run", [](CPUState* c, uint32_t at) { psx_interp_dispatch_call(c, at, kReturn); return c->pc == 0; }},
            // Interpreted RAM code jumps there: its run ends at the page that is no RAM code.
            {"jump from RAM code", [](CPUState* c, uint32_t at) {
                 psx_host_write_word(kCode, JR(8));
                 psx_host_write_word(kCode + 4, NOP);
                 dirty_ram_mark_executable_range(kCode & 0x1FFFFFu, 8);
                 c->gpr[8] = at;
                 psx_interp_dispatch_call(c, kCode, kReturn);
                 return c->pc == 0;
             }},
        };
    }
    void fresh(uint32_t sr) {
        SetUp();
        psx_interp_bios_reset();
        code({JR(31), NOP}, kVector);
        cpu.gpr[31] = kReturn;
        cpu.cop0[PSX_COP0_SR] = sr;
        cpu.cop0[PSX_COP0_CAUSE] = 0;
        cpu.cop0[PSX_COP0_EPC] = 0;
    }
};

TEST_F(CodeOutsideRam, AScratchpadFetchRaisesABusErrorInEverySegment) {
    const uint32_t targets[] = {0x1F800000u, 0x9F800000u, 0xBF800000u, 0x1F8003FCu};
    for (const Entry& e : entries()) {
        for (uint32_t at : targets) {
            SCOPED_TRACE(testing::Message() << e.name << " at " << std::hex << at);
            fresh(0x5u);  // IEc and IEp set: the entry pushes the mode stack
            // A word that would run cleanly, were it fetched: it must not be.
            psx_host_write_word(at, ADDIU(9, 0, 1));
            e.run(&cpu, at);
            EXPECT_EQ((cpu.cop0[PSX_COP0_CAUSE] >> 2) & 31u, 6u);
            EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & 0x80000000u, 0u) << "not in a delay slot";
            EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], at);
            EXPECT_EQ(cpu.gpr[9], 0u) << "the scratchpad's word ran";
            EXPECT_EQ(cpu.cop0[PSX_COP0_SR] & 0x3Fu, 0x14u) << "the status stack was pushed";
        }
    }
}

TEST_F(CodeOutsideRam, AnIoRegisterRunsAsTheWordItReadsBack) {
    for (const Entry& e : entries()) {
        SCOPED_TRACE(e.name);
        fresh(0);
        psx_write_word(kDicr, 0);
        psx_write_word(kDpcr, JR(31));
        EXPECT_TRUE(e.run(&cpu, kDpcr));
        EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0u) << "no exception";
        psx_write_word(kDpcr, 0x07654321u);
    }
}

}  // namespace

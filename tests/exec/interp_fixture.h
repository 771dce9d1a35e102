// Shared fixture of the interpreter unit tests: a clean machine, an assembler for the few
// encodings the tests need, and a single-step driver that follows the interpreter's result
// convention exactly as the dispatcher does.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "core/memory.h"
#include "core/psx_cycles.h"
#include "exec/dirty_ram_interp.h"
#include "exec/irq_delivery_internal.h"
#include "exec/psx_bios_backend_internal.h"
#include "exec/traps.h"
#include "core/dirty_ram.h"
#include "core/kernel_patch_ranges.h"
#include "core/psx_ram_geometry.h"
#include "core/fatal_stop.h"
#include "core/psx_video_timing.h"
#include "exec/exec_hooks.h"
#include "exec/psx_bios_backend.h"
#include "exec/scheduler_internal.h"
#include "tests/support/test_cpu.h"

namespace mips {
inline uint32_t R(uint32_t fn, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sh = 0) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sh << 6) | fn;
}
inline uint32_t I(uint32_t op, uint32_t rs, uint32_t rt, int32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (uint32_t(imm) & 0xFFFF);
}
inline uint32_t J(uint32_t op, uint32_t addr) { return (op << 26) | ((addr >> 2) & 0x03FFFFFF); }
constexpr uint32_t NOP = 0;
inline uint32_t ADDU(uint32_t d, uint32_t s, uint32_t t) { return R(0x21, s, t, d); }
inline uint32_t ADDIU(uint32_t t, uint32_t s, int32_t i) { return I(0x09, s, t, i); }
inline uint32_t LW(uint32_t t, int32_t off, uint32_t b) { return I(0x23, b, t, off); }
inline uint32_t SW(uint32_t t, int32_t off, uint32_t b) { return I(0x2B, b, t, off); }
inline uint32_t BEQ(uint32_t s, uint32_t t, int32_t off) { return I(0x04, s, t, off); }
inline uint32_t BNE(uint32_t s, uint32_t t, int32_t off) { return I(0x05, s, t, off); }
inline uint32_t MTC0(uint32_t t, uint32_t d) { return (0x10u << 26) | (4u << 21) | (t << 16) | (d << 11); }
inline uint32_t JR(uint32_t s) { return R(0x08, s, 0, 0); }
inline uint32_t SYSCALL() { return 0x0000000C; }
}  // namespace mips

struct FatalStop : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class InterpTest : public ::testing::Test {
protected:
    static constexpr uint32_t kCode = 0x80100000u;  // in the overlay region: always run-time code
    static constexpr uint32_t kData = 0x80180000u;
    psx_test::TestCpu cpu{};

    void SetUp() override {
        psx_test::cpu_reset_on_bus(cpu);
        std::memset(memory_get_ram_ptr(), 0, memory_get_ram_bytes());
        psx_cycles_reset_for_boot();
        // The frame clock starts its field with the guest clock: left where the last test's run
        // stepped it (which depends on which reads synced it), the next VBlank would come early.
        psx_video_timing_reset_clock();
        dirty_ram_interp_reset();
        irq_delivery_reset();
        dirty_ram_reset_for_boot();
        psx_fatal_set_halt_hook([](const char* reason) { throw FatalStop(reason); });
        g_irq_delivery.g_psx_check_interrupts_hook = nullptr;
        g_bios_backend.g_psx_dispatch_call_hook = nullptr;
        g_scheduler.g_psx_dispatch_depth = 0;
        g_scheduler.g_psx_call_bail = 0;
        cpu.pc = kCode;
    }
    void TearDown() override {
        psx_fatal_set_halt_hook(nullptr);
        g_irq_delivery.g_psx_check_interrupts_hook = nullptr;
        g_bios_backend.g_psx_dispatch_call_hook = nullptr;
    }
    void code(std::initializer_list<uint32_t> words, uint32_t at = kCode) {
        for (uint32_t w : words) {
            psx_host_write_word(at, w);
            at += 4;
        }
    }
    void poke(uint32_t addr, uint32_t v) { psx_host_write_word(addr, v); }
    uint32_t peek(uint32_t addr) { return psx_read_word(addr); }
    // One non-slot instruction at cpu.pc; returns the interpreter's result.
    int step() {
        uint32_t pc = cpu.pc, next = 0;
        int r = exec_one_fetched_context(&cpu, pc, psx_read_word(pc), &next, 0, 0, 0);
        if (!r) cpu.pc = next;
        return r;
    }
    void steps(int n) {
        for (int i = 0; i < n; ++i) step();
    }
};

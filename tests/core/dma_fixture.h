// Shared fixture of the DMA controller's tests: the channel registers' addresses, RAM words by
// offset, and a reset machine on the fake devices with every channel enabled and line 3 unmasked.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "core/dma.h"
#include "core/interrupts_internal.h"
#include "core/memory.h"
#include "core/memory_hooks.h"
#include "core/psx_cycles_internal.h"
#include "tests/support/timers_dma_fakes.h"
#include "tests/support/timers_reset.h"

namespace dma_test {

constexpr uint32_t kDpcr = 0x1F8010F0u, kDicr = 0x1F8010F4u;
constexpr uint32_t kAllEnabled = 0x0FEDCBA9u; // reset priorities with every enable bit set
constexpr uint32_t madr(int ch) { return 0x1F801080u + 16u * (uint32_t)ch; }
constexpr uint32_t bcr(int ch) { return madr(ch) + 4; }
constexpr uint32_t chcr(int ch) { return madr(ch) + 8; }

inline uint32_t ram(uint32_t a) {
    uint32_t v;
    memcpy(&v, memory_get_ram_ptr() + a, 4);
    return v;
}
inline void set_ram(uint32_t a, uint32_t v) { memcpy(memory_get_ram_ptr() + a, &v, 4); }

class Dma : public ::testing::Test {
protected:
    void SetUp() override {
        timers_test::reset_machine();
        fake = &dma_fake::install();
        g_interrupts.i_mask = 0x8;
        dma_write(kDpcr, kAllEnabled);
    }
    void TearDown() override {
        dma_fake::uninstall();
        g_cycles_scratch.g_psx_render_pass_active = 0;
        memory_store_modes_refresh();
        timers_test::reset_machine();
    }
    int line3_raises() {
        int n = (g_interrupts.i_stat & 8u) ? 1 : 0;
        g_interrupts.i_stat &= ~8u;
        return n;
    }
    dma_fake::State* fake = nullptr;
};

}  // namespace dma_test

// Scripted DMA devices (see the header).
#include "tests/support/timers_dma_fakes.h"

#include "core/dma.h"
#include "core/interrupts.h"
#include "core/psx_cycles.h"

namespace dma_fake {
namespace {

// Plays the devices behind the DMA controller from one shared State: words sent to a device are
// appended to vectors, and words read from one are popped off queues the test filled. The state
// has file scope so that the lambdas capture nothing and convert to plain function pointers.
// install() has to come first, because it clears the state and the changes made by gpu_rows.
State s;

// The initialisers are matched by position, so their order must follow the members of
// DmaDeviceOps.
const DmaDeviceOps k_ops = {
    [](uint32_t w) {
        s.gp0.push_back(w);
        s.gp0_cycle.push_back(psx_get_cycle_count());
        s.gp0_istat.push_back(interrupts_stat());
        // The word, its cycle and its interrupt status are stored before the hook runs, so the
        // hook can look them up by the index it gets.
        if (s.on_gp0) s.on_gp0(s.gp0.size() - 1);
    },
    [](uint32_t) {},
    []() -> uint32_t { return 0xAB00u + (uint32_t)s.gp0.size(); },
    []() { return s.gpu_space ? 1 : 0; },
    []() { return s.gpu_next_event; },
    []() -> uint32_t { return 0x5000u + (uint32_t)s.spu_written.size(); },
    [](uint32_t w) { s.spu_written.push_back(w); },
    []() { return s.mdec_in_ready ? 1 : 0; },
    []() { return s.mdec_out.empty() ? 0 : 1; },
    []() -> uint32_t {
        uint32_t w = s.mdec_out.front();
        s.mdec_out.pop_front();
        return w;
    },
    [](uint32_t w) { s.mdec_in.push_back(w); },
    [](const uint32_t* words, uint32_t n) -> uint32_t {
        for (uint32_t i = 0; i < n; ++i) s.mdec_in.push_back(words[i]);
        return n;
    },
    []() { return s.cd_words.empty() ? 0 : 1; },
    []() -> uint32_t {
        uint32_t w = s.cd_words.front();
        s.cd_words.pop_front();
        return w;
    },
    []() -> uint32_t { return 512; },
    []() -> int32_t { return s.cd_lba; },
    [](uint32_t addr, uint32_t) { s.ll_nodes.push_back(addr); },
    nullptr,  // the transfer notes are not watched here
    nullptr,
    []() { return s.mdec_source ? 1 : 0; },
    [](uint32_t cycles) { s.mdec_steps.push_back(cycles); },
    [](int32_t* offset) -> uint32_t {
        *offset = 0;
        if (s.mdec_out.empty()) return 0;
        const uint32_t w = s.mdec_out.front();
        s.mdec_out.pop_front();
        // Words beyond the queued offsets get offset 0: with two words and the single offset 3,
        // the first gets 3 and the second 0.
        if (!s.mdec_out_offsets.empty()) {
            *offset = s.mdec_out_offsets.front();
            s.mdec_out_offsets.pop_front();
        }
        return w;
    },
    []() -> uint32_t { return s.gpu_upload_words; },
    nullptr,  // gpu_rows
    nullptr,  // no reference GPU model
};

DmaDeviceOps g_ops;

} // namespace

State& install() {
    // Assigned in place, so a reference from an earlier install() stays valid but sees the fresh
    // values.
    s = State{};
    g_ops = k_ops;
    dma_set_device_ops(&g_ops);
    return s;
}

void gpu_rows(bool on) {
    g_ops = k_ops;
    if (on) g_ops.gpu_source_ll_ready = []() { return s.gpu_ll_ready; };
    dma_set_device_ops(&g_ops);
}

void uninstall() { dma_set_device_ops(nullptr); }

} // namespace dma_fake

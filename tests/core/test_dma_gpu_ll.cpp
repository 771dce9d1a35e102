// GPU linked-list walker on its own, with a scripted memory and GPU: step timing, partial
// advances, the largest node, and the node limit of a run to the end.
#include "core/dma_gpu_ll.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// A scripted memory and GPU for the linked-list walker: the callbacks in kOps read node words from
// mem and log what the walker sends, stamped with now. The walker keeps no clock here, so a test
// that checks timing must go through run, which moves now along with each advance.
struct Bus {
    std::map<uint32_t, uint32_t> mem;
    std::vector<std::pair<uint64_t, uint32_t>> emitted; // (cycle, word)
    uint64_t now = 0;
    int completes = 0;
    // Stays -1 until the completion callback runs, so 0 (a normal end) can't be mistaken for no
    // callback at all.
    int faulted = -1;
};

const DmaGpuLinkedListOps kOps = {
    nullptr,
    [](void* u, uint32_t a) { return static_cast<Bus*>(u)->mem[a]; },
    nullptr,
    nullptr,
    [](void* u, uint32_t, uint32_t w) {
        Bus* b = static_cast<Bus*>(u);
        b->emitted.push_back({b->now, w});
    },
    [](void* u, int f) {
        Bus* b = static_cast<Bus*>(u);
        ++b->completes;
        b->faulted = f;
    },
};

// Advances one cycle at a time, the way the DMA controller's time advance feeds it.
void run(DmaGpuLinkedList& ll, Bus& bus, int cycles) {
    // now steps before the advance, so a word is stamped with the cycle it arrives in; stopping
    // once the walk ends leaves now at the completion cycle.
    for (int i = 0; i < cycles && ll.active; ++i) {
        ++bus.now;
        dma_gpu_ll_advance(&ll, 1, &kOps, &bus);
    }
}

TEST(GpuLinkedList, ThreeWordNodeSendsAtCycles234) {
    Bus bus;
    // Header 0x03FFFFFF is a count of 3 over the end link 0xFFFFFF: read at cycle 1, its words
    // follow at 2, 3 and 4.
    bus.mem = {{0x100, 0x03FFFFFFu}, {0x104, 0xA}, {0x108, 0xB}, {0x10C, 0xC}};
    DmaGpuLinkedList ll;
    dma_gpu_ll_start(&ll, 0x100, 0x40000);
    run(ll, bus, 10);
    ASSERT_EQ(bus.emitted.size(), 3u);
    EXPECT_EQ(bus.emitted[0], (std::pair<uint64_t, uint32_t>{2, 0xA}));
    EXPECT_EQ(bus.emitted[2], (std::pair<uint64_t, uint32_t>{4, 0xC}));
    EXPECT_EQ(bus.completes, 1);
    EXPECT_EQ(bus.faulted, 0);
    EXPECT_EQ(bus.now, 4u) << "completes at the third word";
}

TEST(GpuLinkedList, ShortAdvanceOnlyShrinksTheWaitAndRunToEndFinishes) {
    Bus bus;
    bus.mem = {{0x0, 0x00000010u}, {0x10, 0x00000020u}, {0x20, 0xFFFFFFFFu}};
    for (uint32_t i = 1; i <= 255; ++i) bus.mem[0x20 + 4 * i] = i;
    DmaGpuLinkedList ll;
    dma_gpu_ll_start(&ll, 0x0, 0x40000);
    ll.wait = 5;
    // 3 of the 5 cycles pass, leaving 2, so no header is read yet.
    dma_gpu_ll_advance(&ll, 3, &kOps, &bus);
    EXPECT_EQ(ll.wait, 2u);
    EXPECT_EQ(ll.nodes_read, 0u);
    dma_gpu_ll_advance(&ll, DMA_GPU_LL_RUN_TO_END, &kOps, &bus);
    EXPECT_FALSE(ll.active);
    EXPECT_EQ(bus.emitted.size(), 255u) << "a count of 255 sends 255 words";
    EXPECT_EQ(ll.rank, 1) << "two empty nodes: ranks 0 and 1";
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&ll), 0xFFFFFFFFu);
}

TEST(GpuLinkedList, RunToEndOfACycleStopsAtTheNodeLimit) {
    Bus bus;
    // Two empty nodes link to each other, so only the limit of 1000 ends the walk.
    bus.mem = {{0x40, 0x00000080u}, {0x80, 0x00000040u}};
    DmaGpuLinkedList ll;
    dma_gpu_ll_start(&ll, 0x40, 1000);
    dma_gpu_ll_advance(&ll, DMA_GPU_LL_RUN_TO_END, &kOps, &bus);
    EXPECT_FALSE(ll.active);
    EXPECT_EQ(bus.faulted, 1);
    EXPECT_EQ(ll.nodes_read, 1000u);
}

TEST(GpuLinkedList, ImpossibleStateEndsFaulted) {
    Bus bus;
    DmaGpuLinkedList ll;
    dma_gpu_ll_start(&ll, 0, 0x40000);
    ll.state = 9;
    dma_gpu_ll_advance(&ll, 1, &kOps, &bus);
    EXPECT_EQ(bus.faulted, 1);
    EXPECT_FALSE(ll.active);
}

} // namespace

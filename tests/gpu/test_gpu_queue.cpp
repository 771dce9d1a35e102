// The reference GPU FIFO (PSX_GPU_DMA_MODEL): words wait while the draw-time budget is negative
// and drain in order with the addresses they came with; room, overflow, budget growth, the
// command cost model, GPUSTAT readiness, and the "GSQ1" section tail with its range checks.
#include <stdlib.h>

#include "core/psx_cycles.h"
#include "gpu/gpu_internal.h"
#include "tests/gpu/gpu_fixture.h"
#include "tests/support/invariant_halt.h"

using psx_test::gp0;
using Calls = std::vector<std::string>;

namespace {

class GpuQueueTest : public GpuTest {
protected:
    void SetUp() override {
        setenv("PSX_GPU_DMA_MODEL", "quartzline-2.2.2-vram-upload", 1);
        setenv("PSX_INPUT_ROUTE_FILE", "route.txt", 1);
        psx_cycles_set_count(1000);
        GpuTest::SetUp();
        g_gpu.gpu_queue.budget = 256;  // the fixture's set-up words spent some of it
    }
    void TearDown() override {
        unsetenv("PSX_GPU_DMA_MODEL");
        unsetenv("PSX_INPUT_ROUTE_FILE");
        GpuTest::TearDown();
        gpu_init();
    }
    // A fill of 64 rows costs far more than the budget can hold: the queue stalls behind it.
    static void stall() { gp0({0x02000000u, 0, 64u | (64u << 16)}); }
};

TEST_F(GpuQueueTest, WordsWaitForTheBudgetAndDrainInOrderWithTheirAddresses) {
    ASSERT_EQ(g_gpu_settings.source_gpu_queue_enabled, 1);
    stall();
    ASSERT_LT(g_gpu.gpu_queue.budget, 0);
    gpu_set_gp0_source(0x80002000u);
    gp0({0x20000000u, gpu_vtx(0, 0), gpu_vtx(4, 0), gpu_vtx(0, 4)});
    gpu_set_gp0_source(0x80003000u);
    gp0({0x40000000u, gpu_vtx(0, 0), gpu_vtx(9, 0)});
    gpu_set_gp0_source(0xFFFFFFFFu);
    EXPECT_EQ(g_gpu.gpu_queue.count, 7u);
    EXPECT_EQ(calls("fill flat_tri line"), Calls{"fill 0 0 64 64 0"});
    EXPECT_EQ(gpu_read_gpustat() & (1u << 26 | 1u << 28), 0u);

    psx_cycles_set_count(psx_cycles_count() + (100000));
    gpu_queue_grow_budget();
    gpu_queue_consume();
    EXPECT_EQ(g_gpu.gpu_queue.count, 0u);
    EXPECT_EQ(calls("fill flat_tri line"), (Calls{"fill 0 0 64 64 0", "flat_tri 0 0 4 0 0 4 0", "line 0 0 9 0 0"}));
    EXPECT_EQ(g_gpu.gp0_cmd_source_addr, 0x80003000u);  // the line's, not the address current at drain time
    EXPECT_EQ(g_gpu.gp0_next_source_addr, 0xFFFFFFFFu);
    EXPECT_EQ(gpu_read_gpustat() & (1u << 26 | 1u << 28), 1u << 26 | 1u << 28);
}

// A CPU that only polls GPUSTAT behind a dear command sees the GPU ready once the budget has
// grown back: nothing else serves the queue while no word arrives.
TEST_F(GpuQueueTest, PollingGpustatAloneSeesTheStallEnd) {
    stall();
    gp0({0xE1000000u});
    ASSERT_EQ(gpu_read_gpustat() & (1u << 26 | 1u << 28), 0u);
    psx_cycles_set_count(psx_cycles_count() + 100000);
    EXPECT_EQ(gpu_read_gpustat() & (1u << 26 | 1u << 28), 1u << 26 | 1u << 28);
    EXPECT_EQ(g_gpu.gpu_queue.count, 0u);
}

// Bit 26 while the FIFO is empty: set while the GPU waits for a command or for the rest of one
// (parameters, polyline vertices), clear while it takes a transfer's pixel words.
TEST_F(GpuQueueTest, ReadyForACommandWordWhileParametersAreStillExpected) {
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        uint32_t bit26, bit28;  // bit 28 (ready for a DMA block) as the FIFO gave it before
    } const cases[] = {
        {"idle", {}, 1, 1},
        {"a triangle's first word", {0x20FFFFFFu}, 1, 0},
        {"a textured quad's first two vertices", {0x2C808080u, gpu_vtx(0, 0), 0, gpu_vtx(8, 0), 0}, 1, 0},
        {"a flat polyline's vertices", {0x48FFFFFFu, gpu_vtx(0, 0), gpu_vtx(4, 0)}, 1, 0},
        {"a shaded polyline's second colour", {0x58FFFFFFu, gpu_vtx(0, 0), 0x00FF00u}, 1, 0},
        {"a CPU-to-VRAM transfer's pixels", {0xA0000000u, 0, 2u | (2u << 16)}, 0, 1},
    };
    for (const Case& c : cases) {
        gpu_write_gp1(0x01000000u);
        g_gpu.gpu_queue.budget = 256;
        for (uint32_t w : c.words) gpu_write_gp0(w);
        ASSERT_EQ(g_gpu.gpu_queue.count, 0u) << c.what;
        const uint32_t s = gpu_read_gpustat();
        EXPECT_EQ((s >> 26) & 1u, c.bit26) << c.what;
        EXPECT_EQ((s >> 28) & 1u, c.bit28) << c.what;
    }
}

// DMA asks for room at its steps; once time has passed the answer is the FIFO's after it drained,
// so a transfer behind a dear command goes on while the CPU only polls the DMA channel.
TEST_F(GpuQueueTest, RoomIsAskedOfTheFifoServedUpToNow) {
    stall();
    for (int i = 0; i < 16; i++) gp0({0xE1000000u});
    ASSERT_EQ(gpu_queue_has_space(), 0);
    psx_cycles_set_count(psx_cycles_count() + 100000);
    EXPECT_EQ(gpu_queue_has_space(), 1);
    EXPECT_EQ(g_gpu.gpu_queue.count, 0u);
}

TEST_F(GpuQueueTest, FullQueueHasNoRoomAndASeventeenthWordHalts) {
    stall();
    for (int i = 0; i < 15; i++) gp0({0xE1000000u});
    EXPECT_EQ(gpu_queue_has_space(), 1);
    gp0({0xE1000000u});
    EXPECT_EQ(g_gpu.gpu_queue.count, 16u);
    EXPECT_EQ(gpu_queue_has_space(), 0);
    GPU_EXPECT_HALT(gp0({0xE1000000u}), "source GPU FIFO overflow");
    gpu_write_gp1(0x01000000u);
    EXPECT_EQ(g_gpu.gpu_queue.count, 0u);
    EXPECT_EQ(gpu_queue_has_space(), 1);
}

// The queue never holds more than its 16 words nor a budget above 256 (pushes halt first, draws
// only spend, the loader refuses both): a queue planted past either stops the run.
TEST_F(GpuQueueTest, DepthOrBudgetPastTheirBoundsHaltTheRun) {
    psx_test::InvariantHalt halt;
    PSX_EXPECT_INVARIANT_HALT(
        halt,
        {
            g_gpu.gpu_queue.count = 17;
            gpu_queue_consume();
        },
        "GPU queue holds 17 words", "g_gpu.gpu_queue.count <= 16");
    PSX_EXPECT_INVARIANT_HALT(
        halt,
        {
            g_gpu.gpu_queue.budget = 300;
            gpu_queue_grow_budget();
        },
        "GPU queue budget 300", "g_gpu.gpu_queue.budget <= 256");
}

TEST_F(GpuQueueTest, BudgetGrowsTwoPerCycleUpTo256) {
    struct Case { int32_t budget; uint64_t cycles; int32_t want; } cases[] = {
        {250, 10, 256}, {256, 5, 256}, {200, 100, 256}, {-100, 20, -60}, {-3, 0, -3},
    };
    for (const Case& c : cases) {
        g_gpu.gpu_queue.budget = c.budget;
        g_gpu.gpu_queue.last_cycle = psx_cycles_count();
        psx_cycles_set_count(psx_cycles_count() + (c.cycles));
        gpu_queue_grow_budget();
        EXPECT_EQ(g_gpu.gpu_queue.budget, c.want) << c.budget << " + " << c.cycles;
        EXPECT_EQ(g_gpu.gpu_queue.last_cycle, psx_cycles_count());
    }
    g_gpu.gpu_queue.last_cycle = psx_cycles_count() + 1;
    GPU_EXPECT_HALT(gpu_queue_grow_budget(), "GPU queue clock moved backwards");
}

TEST_F(GpuQueueTest, CommandCosts) {
    const uint32_t tri[4] = {0x20000000u, gpu_vtx(0, 0), gpu_vtx(10, 0), gpu_vtx(0, 10)};
    struct Case { const char* name; std::vector<uint32_t> words; int32_t cost; } cases[] = {
        {"fill of height 0", {0x02000000u, 0, 64u}, 48},
        {"fill 16x2", {0x02000000u, 0, 16u | (2u << 16)}, 48 + 2 * (2 + 9)},
        {"rect outside the area", {0x78000000u, gpu_vtx(2000 - 2048, 0)}, 18},
        {"16x16 sprite inside", {0x78000000u, gpu_vtx(0, 0)}, 18 + 16 * 16},
        {"semi 16x16 sprite at x 0", {0x7A000000u, gpu_vtx(0, 0)}, 18 + 16 * 24},
        {"flat triangle", {tri[0], tri[1], tri[2], tri[3]}, 84 + 55},  // rows 10, 9, ..., 1 wide
        {"triangle 1024 wide", {0x20000000u, gpu_vtx(-512, 0), gpu_vtx(512, 0), gpu_vtx(0, 10)}, 84},
        {"copy 2x3", {0x80000000u, 0, 0, 2u | (3u << 16)}, 2 * 6 + 2},
        {"line 9 long", {0x40000000u, gpu_vtx(0, 0), gpu_vtx(9, 0)}, 18 + 18},
        {"draw offset", {0xE5000000u}, 0},
        {"texture page", {0xE1000000u}, 2},
    };
    for (const Case& c : cases) {
        memset(g_gpu.gp0_cmd_buf, 0, sizeof g_gpu.gp0_cmd_buf);
        for (size_t i = 0; i < c.words.size(); i++) g_gpu.gp0_cmd_buf[i] = c.words[i];
        EXPECT_EQ(gpu_queue_command_cost(), c.cost) << c.name;
    }
    // The same triangle as a quad's second half: its own base, and the quad remembers it.
    const uint32_t quad[5] = {0x28000000u, gpu_vtx(50, 50), tri[1], tri[2], tri[3]};
    memcpy(g_gpu.gp0_cmd_buf, quad, sizeof quad);
    const GpuCostContext ctx = gpu_queue_cost_context();
    EXPECT_EQ(source_gpu_command_polygon_cost(&ctx, g_gpu.gp0_cmd_buf, 1), 46 + 55);
    gpu_queue_command_cost();
    EXPECT_EQ(g_gpu.gpu_queue_quad_second, 46 + 55);
}

TEST_F(GpuQueueTest, SectionTailRoundTripAndDamagedTailsRefused) {
    stall();
    gpu_set_gp0_source(0x80004000u);
    gp0({0xE1000005u, 0xE2000007u});
    gpu_set_gp0_source(0xFFFFFFFFu);
    ASSERT_EQ(gpu_snapshot_bytes(), 296u + 236u);
    std::vector<uint8_t> section(gpu_snapshot_bytes());
    ASSERT_EQ(gpu_snapshot_write(section.data()), 1);
    const GpuQueue saved = g_gpu.gpu_queue;

    gpu_write_gp1(0x01000000u);
    ASSERT_EQ(g_gpu.gpu_queue.count, 0u);
    ASSERT_EQ(gpu_snapshot_read(section.data(), section.size()), 1);
    EXPECT_EQ(g_gpu.gpu_queue.count, 2u);
    EXPECT_EQ(memcmp(g_gpu.gpu_queue.words, saved.words, sizeof saved.words), 0);
    EXPECT_EQ(g_gpu.gpu_queue.src[1], 0x80004000u);
    EXPECT_EQ(g_gpu.gpu_queue.budget, saved.budget);
    EXPECT_EQ(g_gpu.gpu_queue.last_cycle, saved.last_cycle);

    struct Damage { const char* name; size_t offset; uint32_t value; } damages[] = {
        {"tag", 0, 0x32515347u},          {"configuration", 4, 2},   {"OT rank", 136 + 8, 0x10000},
        {"count 17", 200, 17},            {"budget 257", 204, 257},  {"quad pending 2", 216, 2},
        {"negative second half", 224, 0xFFFFFFFFu}, {"polyline vertices 3", 228, 3}, {"terminator 2", 232, 2},
    };
    gpu_write_gp1(0x01000000u);
    for (const Damage& d : damages) {
        std::vector<uint8_t> bad = section;
        for (int b = 0; b < 4; b++) bad[296 + d.offset + b] = (uint8_t)(d.value >> (8 * b));
        EXPECT_EQ(gpu_snapshot_validate(bad.data(), bad.size()), 0) << d.name;
        EXPECT_EQ(gpu_snapshot_read(bad.data(), bad.size()), 0) << d.name;
        EXPECT_EQ(g_gpu.gpu_queue.count, 0u) << d.name;
    }
    EXPECT_EQ(gpu_snapshot_validate(section.data(), section.size() - 236), 0);
}

}  // namespace

// The reference GPU service model: the GPU clock's exact tick/cycle conversions against hand
// computed figures, the raster's line lengths and the cycle of the first frame return, command
// stalls on the 128-cycle service grid, GPUSTAT readiness, the run-ending refusals, and the
// records' strict validation and snapshot round trip.
#include <stdlib.h>

#include <string>
#include <vector>

#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "gpu/gpu_internal.h"
#include "gpu/source_gpu_runtime.h"
#include "tests/gpu/gpu_fixture.h"

namespace {

struct Dispatched {
    uint32_t kind, first_word;
    uint64_t at;
};
std::vector<Dispatched> g_dispatched;

int32_t record_sink(const SourceGpuDispatch* r) {
    g_dispatched.push_back({r->kind, r->words[0], g_source_gpu.command_state.last_service_cycle});
    return 0;
}

#define MODEL_EXPECT_STOP(statement, regex) \
    EXPECT_EXIT({ statement; }, ::testing::ExitedWithCode(2), regex)

// The frame return brings every device up to date: here no other device runs, so the other
// suites' video timing and counters stay where they were.
void no_step(uint32_t) {}
void no_serve(void) {}
uint32_t no_event(void) { return 0xFFFFFFFFu; }
const PsxClockDeviceOps kNoDevices = {no_step, no_serve, no_event, no_event};

class SourceGpu : public ::testing::Test {
protected:
    void SetUp() override {
        psx_cycles_set_device_ops(&kNoDevices);
        saved_cycle_ = psx_cycles_count();
        source_gpu_runtime_reset();
        psx_cpu_set_step_boundary_hook(nullptr);
        psx_cycles_set_count(0);
        source_gpu_runtime_set_boundary_hook(nullptr);
        source_gpu_runtime_set_dispatch_sink(record_sink);
        source_gpu_runtime_init();
        g_dispatched.clear();
    }
    void TearDown() override {
        source_gpu_runtime_reset();
        source_gpu_runtime_set_dispatch_sink(gpu_source_dispatch);
        psx_cycles_set_count(saved_cycle_);  // the other suites' clock, as they left it
        psx_cycles_set_device_ops(nullptr);
    }
    uint64_t saved_cycle_ = 0;
    static void run_to(uint64_t t) {
        psx_cycles_set_count(t);
        source_gpu_runtime_advance();
    }
    static const SourceGpuRaster& raster() { return g_source_gpu.clock_state.raster; }
};

TEST(SourceGpuClock, TickAndCycleConversionsAreExact) {
    // 103,896 / 65,536 ticks per cycle; cycles round up: ceiling((ticks x 65,536 - fraction) / 103,896).
    struct Case { uint32_t cycles, fraction; uint64_t ticks; uint32_t new_fraction; } forward[] = {
        {1, 0, 1, 38360}, {128, 0, 202, 60416}, {1, 27176, 2, 0}, {0, 500, 0, 500},
    };
    for (const Case& c : forward) {
        uint32_t f = c.fraction;
        EXPECT_EQ(source_gpu_ticks_after(c.cycles, &f), c.ticks) << c.cycles << "+" << c.fraction;
        EXPECT_EQ(f, c.new_fraction) << c.cycles << "+" << c.fraction;
    }
    struct Back { uint64_t ticks; uint32_t fraction; uint64_t cycles; } back[] = {
        {1, 0, 1}, {1, 65535, 1}, {3212, 0, 2027}, {200, 12345, 127}, {3412, 0, 2153}, {103896, 0, 65536},
    };
    for (const Back& b : back)
        EXPECT_EQ(source_gpu_cycles_for_ticks(b.ticks, b.fraction), b.cycles) << b.ticks << "-" << b.fraction;
}

// Lines 0 and 1 last 3,412 ticks, then 3,413 and 3,412 alternate: each line begins at the first
// cycle whose tick count reaches its start tick.
TEST_F(SourceGpu, RasterLinesBeginAtTheirExactCycles) {
    const struct { uint32_t line; uint64_t first_cycle; } lines[] = {{1, 2153}, {2, 4305}, {3, 6458}};
    for (const auto& l : lines) {
        run_to(l.first_cycle - 1);
        EXPECT_EQ(raster().scanline, l.line - 1) << l.line;
        run_to(l.first_cycle);
        EXPECT_EQ(raster().scanline, l.line) << l.line;
    }
    EXPECT_EQ(raster().fraction, (uint32_t)((6458ull * 103896) & 0xFFFF));
}

// The field that begins at initialisation yields no frame return; the second field's begins at
// line 263 (tick 897,487) and requests one when its vertical blank begins at line 256, global
// line 519 (tick 1,771,087): cycle 1,117,175. The return is taken at the next boundary.
TEST_F(SourceGpu, FirstFrameReturnFallsInTheSecondField) {
    run_to(566121);
    EXPECT_EQ(raster().lines, 263u);
    EXPECT_EQ(g_source_gpu.clock_state.zero_line_seen, 0u);
    run_to(566122);
    EXPECT_EQ(raster().scanline, 0u);
    EXPECT_EQ(raster().vblank_count, 1u);  // the first field's blank at its line 256
    EXPECT_EQ(g_source_gpu.clock_state.return_pending, 0u);
    run_to(1117174);
    EXPECT_EQ(g_source_gpu.clock_state.return_pending, 0u);
    EXPECT_GT(source_gpu_runtime_cycles_to_event(), 0);
    run_to(1117180);
    EXPECT_EQ(g_source_gpu.clock_state.return_pending, 1u);
    EXPECT_EQ(g_source_gpu.clock_state.frame_request, 1117175u);
    EXPECT_EQ(raster().vblank_count, 2u);
    EXPECT_EQ(source_gpu_runtime_cycles_to_event(), 0);

    source_gpu_runtime_take_frame_return(1117180);
    SourceGpuClock k;
    source_gpu_runtime_copy_return(&k, nullptr);
    EXPECT_EQ(k.return_pending, 0u);
    EXPECT_EQ(k.service_frame_returns, 1u);
    EXPECT_EQ(k.service_cycle, 1117180u);
    EXPECT_EQ(source_gpu_runtime_cycles_to_event(), (int64_t)(std::min(k.gpu_due, k.dma_due) - 1117180));
}

// Interlaced (GP1 08 bit 5): fields alternate 263 and 262 lines, so the third field begins at
// global line 525 (tick 1,791,562, cycle 1,130,090). With start = end no vertical blank begins.
TEST_F(SourceGpu, InterlacedFieldsAlternateAndAnEmptyDisplayRangeNeverBlanks) {
    source_gpu_runtime_gp1(0x08000020u);
    run_to(566122);
    EXPECT_EQ(raster().scanline, 0u);
    EXPECT_EQ(raster().lines, 262u);
    EXPECT_EQ(raster().field, 1u);
    run_to(1130089);
    EXPECT_EQ(raster().scanline, 261u);
    run_to(1130090);
    EXPECT_EQ(raster().scanline, 0u);
    EXPECT_EQ(raster().lines, 263u);
    EXPECT_EQ(raster().field, 0u);

    const uint32_t blanks = raster().vblank_count;
    source_gpu_runtime_gp1(0x07000000u | 100u | 100u << 10);
    run_to(1130090 + 600000);
    EXPECT_EQ(raster().vblank_count, blanks);
    EXPECT_EQ(raster().blank, 0u);
}

// A 64 x 64 fill costs 48 + 64 x (2 x 4 + 9) = 1,136 ticks. Taken at once from a zero budget, it
// holds the next command until the budget is no longer negative: 568 cycles at 2 ticks a cycle,
// but the model looks only at its service events, 128 cycles apart, so the word goes at 640.
TEST_F(SourceGpu, CommandsStallOnTheServiceGrid) {
    source_gpu_runtime_gp0(0x02000000u);
    source_gpu_runtime_gp0(0);
    source_gpu_runtime_gp0(64u | 64u << 16);
    ASSERT_EQ(g_dispatched.size(), 1u);
    EXPECT_EQ(g_source_gpu.command_state.budget, -1136);
    EXPECT_EQ(source_gpu_runtime_status_bits() & (1u << 26), 0u);
    source_gpu_runtime_gp0(0xE1000005u);
    EXPECT_EQ(g_source_gpu.command_state.queued, 1u);
    EXPECT_EQ(source_gpu_runtime_status_bits() & (1u << 28 | 1u << 26), 1u << 28);  // one word queued
    run_to(639);
    EXPECT_EQ(g_dispatched.size(), 1u);
    run_to(640);
    ASSERT_EQ(g_dispatched.size(), 2u);
    EXPECT_EQ(g_dispatched[1].first_word, 0xE1000005u);
    EXPECT_EQ(g_dispatched[1].at, 640u);
    EXPECT_EQ(g_source_gpu.command_state.texpage, 5u);
    EXPECT_EQ(g_source_gpu.command_state.budget, -1136 + 1280 - 2);
    // Immediate words and E3 to E5 pass the stall.
    source_gpu_runtime_gp0(0x02000000u);
    source_gpu_runtime_gp0(0);
    source_gpu_runtime_gp0(64u | 64u << 16);
    source_gpu_runtime_gp0(0xE5000000u | 5u | (0x7FFu << 11));
    EXPECT_EQ(g_source_gpu.command_state.offset[0], 5);
    EXPECT_EQ(g_source_gpu.command_state.offset[1], -1);
}

TEST_F(SourceGpu, ReadinessAfterInitAndDuringAQuad) {
    EXPECT_EQ(source_gpu_runtime_status_bits(), 1u << 26 | 1u << 28);
    EXPECT_EQ(source_gpu_runtime_ready(), 1);
    // The next event (128) ahead, due now and overdue without a service yet.
    for (const auto& c : {std::pair<uint64_t, int64_t>{0, 128}, {127, 1}, {128, 1}, {300, 1}}) {
        psx_cycles_set_count(c.first);
        EXPECT_EQ(source_gpu_runtime_cycles_to_event(), c.second) << c.first;
    }
    psx_cycles_set_count(0);
    source_gpu_runtime_gp0(0xE4000000u | 1023u | 511u << 10);
    // A flat quad: the first half is taken, the model waits for the 4th vertex.
    for (uint32_t w : {0x28000000u, gpu_vtx(0, 0), gpu_vtx(10, 0), gpu_vtx(0, 10)}) source_gpu_runtime_gp0(w);
    EXPECT_EQ(g_source_gpu.command_state.phase, 2u);
    EXPECT_EQ(source_gpu_runtime_status_bits() & 0x1E000000u, 0u);
    EXPECT_EQ(source_gpu_runtime_ready(), 0);
    // 84 + the first triangle's rows; growing back before the second half is taken.
    EXPECT_EQ(g_source_gpu.command_state.budget, -(84 + 55));
    source_gpu_runtime_gp0(gpu_vtx(10, 10));
    run_to(128 * 3);
    EXPECT_EQ(g_source_gpu.command_state.phase, 0u);
    EXPECT_EQ(g_source_gpu.command_state.second_half_count, 1u);
    EXPECT_EQ(g_dispatched.back().kind, 3u);
    source_gpu_runtime_gp1(0x04000002u);
    EXPECT_EQ(source_gpu_runtime_status_bits() & (1u << 25), 1u << 25);
    source_gpu_runtime_reset();
    EXPECT_EQ(source_gpu_runtime_ready(), -2);
    EXPECT_EQ(source_gpu_runtime_cycles_to_event(), -1);
}

TEST_F(SourceGpu, PolylineTerminatorEmptiesTheWholeFifo) {
    source_gpu_runtime_gp0(0xE4000000u | 1023u | 511u << 10);
    // A long line makes the budget negative, so the polyline's vertices queue up behind it.
    for (uint32_t w : {0x48000000u, gpu_vtx(0, 0), gpu_vtx(500, 0)}) source_gpu_runtime_gp0(w);
    ASSERT_EQ(g_source_gpu.command_state.polyline_active, 1u);
    for (uint32_t w : {gpu_vtx(1, 1), gpu_vtx(2, 2), 0x55555555u, 0xE1000001u}) source_gpu_runtime_gp0(w);
    EXPECT_EQ(g_source_gpu.command_state.queued, 4u);
    run_to(100000);
    EXPECT_EQ(g_source_gpu.command_state.queued, 0u);
    EXPECT_EQ(g_source_gpu.command_state.polyline_active, 0u);
    EXPECT_EQ(g_source_gpu.command_state.texpage, 0u);  // the E1 behind the terminator went with it
}

TEST_F(SourceGpu, RunEndingRefusals) {
    MODEL_EXPECT_STOP(source_gpu_runtime_gp0(0x1F000000u), "rejected incoming GP0=1F000000 error=1");
    MODEL_EXPECT_STOP(source_gpu_runtime_gp0(0x1F000000u), "unsupported GP0 word at 0");
    MODEL_EXPECT_STOP(
        {
            for (uint32_t w : {0x48000000u, gpu_vtx(0, 0), gpu_vtx(1000, 0)}) source_gpu_runtime_gp0(w);
            for (int i = 0; i < 17; i++) source_gpu_runtime_gp0(gpu_vtx(i, i));
        },
        "rejected incoming GP0=00100010 error=2");
    MODEL_EXPECT_STOP(source_gpu_runtime_gp1(0x08000008u), "unsupported GP1 control at 0");
    MODEL_EXPECT_STOP(source_gpu_runtime_init(), "cold initialization/CPU owner required");
    MODEL_EXPECT_STOP(
        {
            run_to(1000);
            psx_cycles_set_count(999);
            source_gpu_runtime_advance();
        },
        "reversed device time at 999");
}

TEST(SourceGpuStart, InitialisingAfterTheFirstCycleIsRefused) {
    const uint64_t saved = psx_cycles_count();
    source_gpu_runtime_reset();
    psx_cpu_set_step_boundary_hook(nullptr);
    psx_cycles_set_count(1);
    EXPECT_EXIT(source_gpu_runtime_init(), ::testing::ExitedWithCode(2),
                "\\[source-gpu-service\\] cold initialization/CPU owner required at 1");
    psx_cycles_set_count(saved);
}

// ---- records ----

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (8 * i));
}
void put64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
    put32(b, at, (uint32_t)v);
    put32(b, at + 4, (uint32_t)(v >> 32));
}

TEST_F(SourceGpu, SnapshotRoundTripAndStrictValidation) {
    for (uint32_t w : {0x02000000u, 0u, 64u | 64u << 16, 0xE1000003u}) source_gpu_runtime_gp0(w);
    run_to(300);
    ASSERT_EQ(source_gpu_runtime_snapshot_bytes(), 552u);
    std::vector<uint8_t> snap(552);
    source_gpu_runtime_snapshot_write(snap.data());
    const uint64_t s = g_source_gpu.clock_state.service_cycle;

    run_to(5000);
    EXPECT_EQ(source_gpu_runtime_snapshot_read(snap.data(), snap.size(), 0), 1);
    EXPECT_EQ(g_source_gpu.clock_state.service_cycle, 5000u);  // validation alone changes nothing
    ASSERT_EQ(source_gpu_runtime_snapshot_read(snap.data(), snap.size(), 1), 1);
    std::vector<uint8_t> again(552);
    source_gpu_runtime_snapshot_write(again.data());
    EXPECT_EQ(again, snap);
    SourceGpuClock k;
    source_gpu_runtime_copy_return(&k, nullptr);
    EXPECT_EQ(k.service_cycle, s);

    // Service wire at 8, service raster at 392 (its fraction at +16, mode at +44), draw raster at 472.
    struct Damage { const char* name; size_t at; uint64_t value; bool wide; } damages[] = {
        {"gpu_due 129 ahead", 8 + 8, s + 129, true},
        {"phase 6", 8 + 52, 6, false},
        {"phase 4 without data words", 8 + 52, 4, false},
        {"error code", 8 + 252, 1, false},
        {"queued 33", 8 + 48, 33, false},
        {"draw raster fraction", 472 + 16, 1, false},
        {"PAL mode", 392 + 16 + 28, 8, false},
        {"version", 4, 2, false},
    };
    run_to(6000);
    for (const Damage& d : damages) {
        std::vector<uint8_t> bad = snap;
        d.wide ? put64(bad, d.at, d.value) : put32(bad, d.at, (uint32_t)d.value);
        EXPECT_EQ(source_gpu_runtime_snapshot_read(bad.data(), bad.size(), 1), 0) << d.name;
        EXPECT_EQ(g_source_gpu.clock_state.service_cycle, 6000u) << d.name;
    }
    // A raster a cycle ahead of the service, with its fraction consistent for that cycle.
    std::vector<uint8_t> ahead = snap;
    put64(ahead, 392, s + 1);
    put32(ahead, 392 + 16, (uint32_t)(((s + 1) * 103896) & 0xFFFF));
    EXPECT_EQ(source_gpu_runtime_snapshot_read(ahead.data(), ahead.size(), 0), 0);
    EXPECT_EQ(source_gpu_runtime_snapshot_read(snap.data(), 551, 1), 0);
    source_gpu_runtime_reset();
    EXPECT_EQ(source_gpu_runtime_snapshot_bytes(), 0u);
    EXPECT_EQ(source_gpu_runtime_snapshot_read(nullptr, 0, 1), 1);
    EXPECT_EQ(source_gpu_runtime_snapshot_read(snap.data(), snap.size(), 1), 0);
}

TEST_F(SourceGpu, RasterWireRefusesAnInconsistentFraction) {
    run_to(777);
    std::vector<uint8_t> wire(160);
    source_gpu_raster_wire_write(wire.data());
    EXPECT_EQ(source_gpu_raster_wire_read(wire.data(), wire.size()), 1);
    put32(wire, 16, (uint32_t)((777ull * 103896 + 1) & 0xFFFF));
    testing::internal::CaptureStderr();
    EXPECT_EQ(source_gpu_raster_wire_read(wire.data(), wire.size()), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[raster-wire] refusing raster state: fraction"), std::string::npos) << err;
    EXPECT_NE(err.find("inconsistent with cycle 777"), std::string::npos) << err;
    EXPECT_EQ(source_gpu_raster_wire_read(wire.data(), 159), 0);
}

TEST_F(SourceGpu, ServiceWireAndPerturbation) {
    run_to(200);
    std::vector<uint8_t> wire(384);
    source_gpu_service_wire_write(wire.data());
    EXPECT_EQ(source_gpu_service_wire_read(wire.data(), wire.size()), 1);
    std::vector<uint8_t> bad = wire;
    put64(bad, 8, 200 + 129);
    EXPECT_EQ(source_gpu_service_wire_read(bad.data(), bad.size()), 0);
    bad = wire;
    put32(bad, 52, 8);  // VRAM-to-CPU without data words left
    EXPECT_EQ(source_gpu_service_wire_read(bad.data(), bad.size()), 0);

    struct Case { int32_t budget; const char* name; int applied; int32_t after; } cases[] = {
        {-2146483649, "service_budget_debt", 0, -2146483649},
        {-2146483648, "service_budget_debt", 1, INT32_MIN},
        {INT32_MAX, "service_budget", 0, INT32_MAX},
        {7, "service_budget", 1, 8},
        {7, "budget", 0, 7},
        {7, "", 0, 7},
    };
    for (const Case& c : cases) {
        g_source_gpu.command_state.budget = c.budget;
        EXPECT_EQ(source_gpu_service_perturb(c.name), c.applied) << c.name << " " << c.budget;
        EXPECT_EQ(g_source_gpu.command_state.budget, c.after) << c.name << " " << c.budget;
    }
}

}  // namespace

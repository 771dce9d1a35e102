// Render-pass plan, cost and access policy: the phase planner over present times, the cost
// estimator's median and re-probe, the generation choices, and which guest stores a pass may make.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "enhance/render_pass_journal.h"
#include "enhance/render_pass_plan.h"

namespace {

// Checks the arithmetic and rules behind in-between passes on plain numbers, without a running
// machine. A pass cost is estimated from samples, the planner turns present times and a budget
// into phases of the guest frame, and the generation functions choose which finished picture to
// overwrite or show. The store policy decides which guest writes go through during a pass, and the
// journal saves VRAM about to be overwritten outside the pass rectangle so that it can be put
// back. Phases are fractions of a guest frame in 1/65536 steps.
std::vector<uint32_t> plan(double present, double pi, double fs, double fi, double cost, double budget, uint32_t limit,
                           uint32_t* candidates = nullptr) {
    const RenderPassPlanInput in{present, pi, fs, fi, cost, budget, limit};
    // Larger than the 16 phases a plan was seen to stop at, even when the limit passed in is 64.
    uint32_t out[64] = {};
    const uint32_t n = render_pass_plan_phases(&in, out, candidates);
    return std::vector<uint32_t>(out, out + n);
}

TEST(RenderPassPlan, PhasesFollowThePresentTimesInsideTheGuestFrame) {
    uint32_t cand = 0;
    // A frame of four present intervals with a present at its start: the start itself is no
    // in-between frame.
    EXPECT_EQ(plan(100, 10, 100, 40, 0, -1, 16, &cand), (std::vector<uint32_t>{16384, 32768, 49152}));
    EXPECT_EQ(cand, 3u);
    // A present long before the frame is moved forward by whole intervals: 5 becomes 105.
    EXPECT_EQ(plan(5, 10, 100, 40, 0, -1, 16), (std::vector<uint32_t>{8192, 24576, 40960, 57344}));
    // No cost yet: one pass while there is budget, none without.
    EXPECT_EQ(plan(100, 10, 100, 40, 0, 5, 16).size(), 1u);
    EXPECT_TRUE(plan(100, 10, 100, 40, 0, 0, 16).empty());
    // A measured cost limits the count to what the budget holds.
    EXPECT_EQ(plan(100, 10, 100, 40, 3, 7, 16).size(), 2u);
    // Seven candidates and room for three pick the evenly spread indices 1, 3 and 5.
    const std::vector<uint32_t> seven = plan(100, 10, 100, 80, 0, -1, 16);
    ASSERT_EQ(seven.size(), 7u);
    EXPECT_EQ(plan(100, 10, 100, 80, 0, -1, 3), (std::vector<uint32_t>{seven[1], seven[3], seven[5]}));
    // Presents a third of a frame apart: the third lands a rounding step short of the next guest
    // picture and is that picture, not an in-between frame.
    EXPECT_EQ(plan(100 + 10.0 / 3, 10.0 / 3, 100, 10, 0, -1, 16, &cand), (std::vector<uint32_t>{21845, 43691}));
    EXPECT_EQ(cand, 2u);
    // A negative budget sets no limit beyond 16.
    EXPECT_EQ(plan(100, 1, 100, 40, 0, -1, 64).size(), 16u);
    // Bad input plans nothing.
    EXPECT_TRUE(plan(100, 0, 100, 40, 0, -1, 16).empty());
    // The NaN has to be refused explicitly, since comparisons with it are false and a plain range
    // check can let it through.
    EXPECT_TRUE(plan(NAN, 10, 100, 40, 0, -1, 16).empty());
    EXPECT_TRUE(plan(100, 10, 100, 40, 0, -1, 0).empty());
}

TEST(RenderPassPlan, CostIsTheMedianOfThreeThenARunningAverageAndReprobes) {
    RenderPassCost c{};
    render_pass_cost_add(&c, 10, 0);
    render_pass_cost_add(&c, 30, 0);
    EXPECT_EQ(render_pass_cost_estimate(&c), 0.0) << "two samples are not yet an estimate";
    render_pass_cost_add(&c, 20, 0);
    EXPECT_EQ(render_pass_cost_estimate(&c), 20.0);
    render_pass_cost_add(&c, 40, 0);
    // After the median each sample moves the estimate by a quarter of the difference: 20 + (40 -
    // 20) / 4 = 25.
    EXPECT_EQ(render_pass_cost_estimate(&c), 25.0);
    // Negative and NaN samples are dropped, or a single NaN would spoil the running average from
    // then on.
    render_pass_cost_add(&c, -1, 0);
    render_pass_cost_add(&c, NAN, 0);
    render_pass_cost_add(&c, 1000, 1);  // a pass that made renderer objects is skipped
    EXPECT_EQ(render_pass_cost_estimate(&c), 25.0);
    for (int i = 0; i < 29; i++) EXPECT_EQ(render_pass_cost_note_plan(&c), 0);
    EXPECT_EQ(render_pass_cost_note_plan(&c), 1) << "the 30th plan re-probes";
    // A re-probe discards the estimate, so three new samples are needed before there is one again.
    EXPECT_EQ(render_pass_cost_estimate(&c), 0.0);
    for (double v : {24.0, 24.0, 24.0}) render_pass_cost_add(&c, v, 0);
    // The new median of 24 is not enough of a gain over 25 to count as cheaper, so the interval
    // goes from 30 to 60 plans.
    EXPECT_EQ(c.probe_interval, 60u) << "no cheaper after the re-probe: probe half as often";

    // The result fits (10 + 5) x 0.8 = 12. The third argument is a ceiling, which holds the next
    // case at 100 and makes the one after it 0.
    EXPECT_EQ(render_pass_budget(10, 5, 100, 0.8), 12.0);
    EXPECT_EQ(render_pass_budget(1000, 0, 100, 2.0), 100.0);
    EXPECT_EQ(render_pass_budget(10, 5, 0, 0.8), 0.0);
    // An average of 0 means no value yet and takes the first sample whole. After that a quarter of
    // the difference is added, 8 + (16 - 8) / 4 = 10, and a negative sample leaves it alone.
    EXPECT_EQ(render_pass_ema(0, 8), 8.0);
    EXPECT_EQ(render_pass_ema(8, 16), 10.0);
    EXPECT_EQ(render_pass_ema(8, -1), 8.0);
}

TEST(RenderPassPlan, GenerationChoicesAndSelection) {
    const uint64_t stamps[3] = {5, 2, 9};
    // Bit i of the mask says that index i holds a generation, and a smaller stamp is older. With
    // index 1 masked out, stamp 5 at index 0 beats stamp 9 at index 2.
    EXPECT_EQ(render_pass_generation_oldest(0b111, stamps, 3), 1);
    EXPECT_EQ(render_pass_generation_oldest(0b101, stamps, 3), 0);
    EXPECT_EQ(render_pass_generation_oldest(0, stamps, 3), -1);
    EXPECT_EQ(render_pass_generation_write(0, 0b001, stamps, 3), 1) << "the first free index";
    // Index 1 has the oldest stamp but is the current one and must not be overwritten, so the
    // choice falls on index 0.
    EXPECT_EQ(render_pass_generation_write(1, 0b111, stamps, 3), 0) << "else the oldest other than current";
    EXPECT_EQ(render_pass_generation_write(0, 0, stamps, 0), -1);
    EXPECT_EQ(render_pass_gen_flip_matches(0, 1, 2, 1, 640, 480, 1, 2, 1, 640, 480), 1);
    // With the first argument 1 the second value has to differ from its partner: 2 against 2 fails
    // and 2 against 3 passes, the other values being equal.
    EXPECT_EQ(render_pass_gen_flip_matches(1, 1, 2, 1, 640, 480, 1, 2, 1, 640, 480), 0);
    EXPECT_EQ(render_pass_gen_flip_matches(1, 1, 2, 1, 640, 480, 1, 3, 1, 640, 480), 1);
    EXPECT_EQ(render_pass_gen_flip_matches(0, 1, 2, 1, 640, 480, 1, 2, 0, 640, 480), 0);

    const uint32_t ph[3] = {0, 32768, 65535};
    struct Case {
        double x;
        int hold;
        int ok;
        uint32_t lo, hi;
        float blend;
    } cases[] = {
        {0.0, 0, 1, 0, 0, 0.0f},          {0.25, 0, 1, 0, 1, 0.5f},   {0.25, 1, 1, 0, 0, 0.0f},
        {0.5, 0, 1, 1, 1, 0.0f},          {0.5 + 1e-6, 0, 1, 1, 1, 0.0f}, {1.02, 0, 1, 2, 2, 0.0f},
        {4.5, 0, 0, 0, 0, 0.0f},          {NAN, 0, 0, 0, 0, 0.0f},
    };
    for (const Case& c : cases) {
        // Starting values that no case expects, so an output left unwritten fails the comparison.
        uint32_t lo = 99, hi = 99;
        float b = -1;
        ASSERT_EQ(render_pass_gen_select_mode(ph, 3, c.x, c.hold, &lo, &hi, &b), c.ok) << c.x;
        // After a refusal the outputs are not looked at, so nothing is promised about them.
        if (!c.ok) continue;
        EXPECT_EQ(lo, c.lo) << c.x;
        EXPECT_EQ(hi, c.hi) << c.x;
        EXPECT_FLOAT_EQ(b, c.blend) << c.x;
    }
    uint32_t lo = 0, hi = 0;
    float b = 0;
    EXPECT_EQ(render_pass_select(ph, 3, 4.5, &lo, &hi, &b), 1) << "the plain selection has no bound";
    EXPECT_EQ(render_pass_gen_select(nullptr, 3, 0.1, &lo, &hi, &b), 0);
}

struct Sink {
    uint32_t p = 0, v = 0;
    int w = 0, calls = 0;
} g_sink;
// Keeps the last device write and counts the calls; the old count is read before the record is
// replaced.
void sink_write(uint32_t p, uint32_t v, int w) { g_sink = {p, v, w, g_sink.calls + 1}; }

TEST(RenderPassPlan, StoresDuringAPassReachMemoryOrAreRefusedByClass) {
    std::vector<uint8_t> ram(2 * 1024 * 1024), pad(1024);
    const PsxRenderPassStoreCtx ctx{ram.data(), uint32_t(ram.size()), pad.data(), 1024, 0, sink_write};
    EXPECT_EQ(render_pass_store_to(&ctx, 0x80001234u, 0xAABBCCDDu, 4), RENDER_PASS_ALLOWED);
    EXPECT_EQ(ram[0x1234], 0xDD);
    EXPECT_EQ(ram[0x1237], 0xAA);
    // RAM repeats every 2 MB, so 0x00601000 lands at offset 0x1000.
    EXPECT_EQ(render_pass_store_to(&ctx, 0x00601000u, 0x11u, 1), RENDER_PASS_ALLOWED) << "a RAM mirror";
    EXPECT_EQ(ram[0x1000], 0x11);
    EXPECT_EQ(render_pass_store_to(&ctx, 0x1F800010u, 0x2233u, 2), RENDER_PASS_ALLOWED);
    EXPECT_EQ(pad[0x10], 0x33);
    struct Case {
        uint32_t address, value;
        int width, cls;
    } cases[] = {
        {0x1F801810u, 0x02000000u, 4, RENDER_PASS_ALLOWED}, {0x1F801810u, 0, 2, RENDER_PASS_CLASS_GPU},
        {0x1F801814u, 0x04000002u, 4, RENDER_PASS_ALLOWED}, {0x1F801814u, 0x10000007u, 4, RENDER_PASS_ALLOWED},
        {0x1F801814u, 0x01000000u, 4, RENDER_PASS_CLASS_GPU}, {0x1F801074u, 0xFFu, 4, RENDER_PASS_ALLOWED},
        {0x1F8010A8u, 0x01000401u, 4, RENDER_PASS_ALLOWED}, {0x1F8010F0u, 0x0800u, 4, RENDER_PASS_ALLOWED},
        {0x1F801088u, 0, 4, RENDER_PASS_CLASS_DMA},         {0x1F801C00u, 0, 2, RENDER_PASS_CLASS_SPU},
        {0x1F801801u, 0, 1, RENDER_PASS_CLASS_CDROM},       {0x1F801104u, 0, 2, RENDER_PASS_CLASS_TIMERS},
        {0x1F801040u, 0, 1, RENDER_PASS_CLASS_OTHER},       {0xFFFE0130u, 0, 4, RENDER_PASS_CLASS_OTHER},
        {0x1F000000u, 0, 4, RENDER_PASS_CLASS_OTHER},
    };
    for (const Case& c : cases) {
        g_sink = {};
        EXPECT_EQ(render_pass_store_to(&ctx, c.address, c.value, c.width), c.cls) << std::hex << c.address;
        // Only allowed device writes reach the callback; a refused one is dropped before it.
        EXPECT_EQ(g_sink.calls, c.cls == RENDER_PASS_ALLOWED ? 1 : 0) << std::hex << c.address;
    }
    PsxRenderPassStoreCtx isolated = ctx;
    isolated.isolated = 1;
    ram[0x40] = 0;
    // Still reported as allowed: the guest may store while its cache is isolated, the bytes just
    // don't go to RAM.
    EXPECT_EQ(render_pass_store_to(&isolated, 0x80000040u, 0x77u, 1), RENDER_PASS_ALLOWED);
    EXPECT_EQ(ram[0x40], 0) << "an isolated cache takes the store";

    // Registers whose state a pass can't roll back. The ones in the second list are covered, so
    // reading them does not end a pass.
    for (uint32_t a : {0x1F801040u, 0x1F80104Au, 0x1F801800u, 0x1F801820u, 0x1F801C00u, 0x1F801FFEu})
        EXPECT_EQ(render_pass_device_uncheckpointed(a), 1) << std::hex << a;
    for (uint32_t a : {0x1F801070u, 0x1F801810u, 0x1F801100u, 0x1F8010F0u})
        EXPECT_EQ(render_pass_device_uncheckpointed(a), 0) << std::hex << a;
    // The age limit is 24 periods and includes its end: with a period of 100 an age of 2400 passes
    // and 2401 fails. A time before the stamp is refused too.
    EXPECT_TRUE(render_pass_stereo_pair_fresh(1000, 1000 + 24 * 100, 100));
    EXPECT_FALSE(render_pass_stereo_pair_fresh(1000, 1000 + 24 * 100 + 1, 100));
    EXPECT_FALSE(render_pass_stereo_pair_fresh(1000, 999, 100));
}

// A 32 x 16 VRAM is enough to show every decision.
struct Vram {
    static constexpr int W = 32, H = 16;
    uint16_t px[W * H];
    Vram() {
        // Every pixel gets a different value, so a row or column restored to the wrong place shows
        // up in the comparison.
        for (int i = 0; i < W * H; i++) px[i] = uint16_t(i);
    }
};

TEST(RenderPassJournal, PolicyJournalsWritesOutsideThePassOnceAndRollsThemBack) {
    RenderPassJournal j{};
    // The policy rewrites the rectangle through its pointers, so the arguments are taken by value
    // and the result is handed out only on request. The pass rectangle covers x 8 to 15 and y 4 to
    // 11.
    auto decide = [&](int x, int y, int w, int h, int* out = nullptr) {
        const int d = render_pass_vram_policy(&j, 8, 4, 8, 8, Vram::W, Vram::H, 1, &x, &y, &w, &h);
        if (out) out[0] = x, out[1] = y, out[2] = w, out[3] = h;
        return d;
    };
    EXPECT_EQ(decide(9, 5, 4, 4), RENDER_PASS_WRITE_ALLOW) << "inside the pass rectangle";
    EXPECT_EQ(decide(0, 0, 0, 4), RENDER_PASS_WRITE_ALLOW) << "no area";
    int clipped[4];
    EXPECT_EQ(decide(-2, 0, 4, 2, clipped), RENDER_PASS_WRITE_JOURNAL);
    EXPECT_EQ(std::vector<int>(clipped, clipped + 4), (std::vector<int>{0, 0, 2, 2})) << "a negative x is clipped";
    // The same kind of write outside the pass is refused outright when journaling is turned off.
    int no_journal[4] = {0, 0, 4, 4};
    EXPECT_EQ(render_pass_vram_policy(&j, 8, 4, 8, 8, Vram::W, Vram::H, 0, &no_journal[0], &no_journal[1],
                                      &no_journal[2], &no_journal[3]),
              RENDER_PASS_WRITE_REFUSE);

    Vram v;
    const Vram before = v;
    ASSERT_EQ(render_pass_journal_add(&j, v.px, Vram::W, 0, 0, 6, 3), 0);
    EXPECT_EQ(decide(1, 1, 2, 2), RENDER_PASS_WRITE_ALLOW) << "already saved";
    for (int i = 0; i < 18; i++) v.px[(i / 6) * Vram::W + i % 6] = 0xAAAA;
    // Pixels (4,2) and (5,2) already hold 0xAAAA when this entry saves them, so the journal now
    // has two contents for them.
    ASSERT_EQ(render_pass_journal_add(&j, v.px, Vram::W, 4, 2, 6, 2), 1) << "overlaps the first entry";
    for (int y = 2; y < 4; y++)
        for (int x = 4; x < 10; x++) v.px[y * Vram::W + x] = 0xBBBB;
    // Entries have to be undone from the newest to the oldest. The other way round, the second
    // entry would put 0xAAAA back over the original pixels.
    render_pass_journal_rollback(&j, v.px, Vram::W);
    EXPECT_EQ(std::memcmp(v.px, before.px, sizeof v.px), 0) << "the oldest content wins where entries overlap";
    EXPECT_EQ(j.count, 0);

    // Past 63 entries the last one saves the whole VRAM; with 64 every further write needs nothing.
    for (int i = 0; i < 63; i++) ASSERT_EQ(render_pass_journal_add(&j, v.px, Vram::W, 0, 0, 1, 1), i);
    int whole[4];
    EXPECT_EQ(decide(20, 0, 2, 2, whole), RENDER_PASS_WRITE_JOURNAL);
    // The 2 x 2 request is widened to the full 32 x 16 area, and the caller must save the
    // rectangle it gets back, not the one it asked for.
    EXPECT_EQ(std::vector<int>(whole, whole + 4), (std::vector<int>{0, 0, Vram::W, Vram::H}));
    ASSERT_EQ(render_pass_journal_add(&j, v.px, Vram::W, whole[0], whole[1], whole[2], whole[3]), 63);
    EXPECT_EQ(decide(30, 14, 2, 2), RENDER_PASS_WRITE_ALLOW);
    EXPECT_EQ(render_pass_journal_add(&j, v.px, Vram::W, 0, 0, 1, 1), -1) << "full";
    render_pass_journal_free(&j);
    // Freeing also clears the pointers, so an entry's buffer can't be used or released again
    // through the journal.
    EXPECT_EQ(j.pixels[0], nullptr);
}

}  // namespace

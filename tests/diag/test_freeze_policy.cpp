// Wedge classification and the freeze-dump policy: pure decisions of the watchdog, driven here
// tick by tick.
#include "diag/freeze_dump_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// n samples, frames from `f0` in steps of `df`, everything else fixed unless `vary` is set.
std::vector<FreezeClassSample> window(int n, uint64_t f0, uint64_t df, bool vary = false, uint64_t re_step = 0) {
    // With `vary` set, only the last sample differs, in its fourth field, so the change shows when
    // the window's two ends are compared.
    std::vector<FreezeClassSample> w;
    for (int i = 0; i < n; ++i)
        w.push_back({f0 + df * uint64_t(i), re_step * uint64_t(i), 7, vary && i == n - 1 ? 0x80011000u : 0x80010000u,
                     0x80010088u});
    return w;
}

// Both stubs ignore their argument and give a fixed answer. With nullptr they make the three
// decoder states the table below needs: busy, idle and no test at all.
int mdec_busy(uint32_t) { return 1; }
int mdec_idle(uint32_t) { return 0; }

}  // namespace

TEST(FreezeClassify, WindowsAndTheirKinds) {
    struct Case {
        const char* name;
        std::vector<FreezeClassSample> w;
        // -1 stands for an unknown count, the same value freeze_window_fn_diversity returns when
        // it has no usable sample.
        int64_t diversity;
        FreezeMdecTest mdec;
        uint32_t kind;
    } cases[] = {
        {"one sample", window(1, 0, 0), -1, nullptr, FREEZE_HEALTHY},
        {"frames stopped, other fields moving", window(20, 5, 0, true), -1, nullptr, FREEZE_HARD},
        {"frames ran backwards", {{9, 0, 0, 1, 1}, {3, 0, 0, 1, 1}}, -1, nullptr, FREEZE_HARD},
        {"re-entry storm", window(20, 0, 1, false, 30000), -1, nullptr, FREEZE_REENTRY},
        {"nine frames in the window", {{0, 0, 0, 1, 1}, {9, 0, 0, 2, 1}}, -1, nullptr, FREEZE_SLOW},
        {"moving guest", window(20, 0, 1, true), -1, nullptr, FREEZE_HEALTHY},
        {"pinned, decoder idle", {{0, 0, 7, 1, 1}, {10, 0, 7, 1, 1}}, 3, mdec_idle, FREEZE_SPIN},
        {"pinned, decoder busy", {{0, 0, 7, 1, 1}, {10, 0, 7, 1, 1}}, 3, mdec_busy, FREEZE_HEALTHY},
        {"pinned, no decoder test", window(20, 0, 1), -1, nullptr, FREEZE_SPIN},
        {"pinned but nine functions seen", window(20, 0, 1), 9, mdec_idle, FREEZE_HEALTHY},
        {"progress count moved", {{0, 0, 7, 1, 1}, {10, 0, 8, 1, 1}}, -1, nullptr, FREEZE_HEALTHY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows pin the limits and the precedence. Frames 0 to 9 are slow, while 0 to 10 with
        // everything else still is a spin. Stopped frames are hard even if another field moved. A
        // spin is withdrawn by a busy decoder, a moved progress count or nine functions seen;
        // three functions with an idle decoder leave it standing.
        EXPECT_EQ(freeze_wedge_classify(c.w.data(), int(c.w.size()), c.diversity, c.mdec), c.kind);
    }
    EXPECT_EQ(freeze_wedge_classify(nullptr, 5, -1, nullptr), uint32_t(FREEZE_HEALTHY));
}

namespace {
// Profile samples: function = seq / 10, the in-exception flag on every seventh; none held below 5.
int profile(uint64_t seq, uint32_t* fn, uint32_t* flags) {
    // Returning 0 leaves both outputs unwritten, so a caller may read them only after a 1.
    if (seq < 5) return 0;
    *fn = uint32_t(seq / 10);
    *flags = seq % 7 == 0 ? 1 : 0;
    return 1;
}
}  // namespace

TEST(FreezeClassify, WindowDiversityCountsHeldSamplesOutsideExceptions) {
    EXPECT_EQ(freeze_window_fn_diversity(0, 5, 0, profile), -1);  // nothing held
    // The end is exclusive: sequences 10 to 29 give functions 1 and 2, and taking in 30 would have
    // added a third.
    EXPECT_EQ(freeze_window_fn_diversity(10, 30, 0, profile), 2);
    EXPECT_EQ(freeze_window_fn_diversity(0, 90, 5, profile), 9);   // a ninth function stops the count
    // Reading starts at 20, not 0, so sequences 20 to 79 give functions 2 to 7, which is six.
    // Without the bound, functions 0 and 1 would count too.
    EXPECT_EQ(freeze_window_fn_diversity(0, 80, 20, profile), 6);  // the oldest held sample bounds it
    EXPECT_EQ(freeze_window_fn_diversity(7, 8, 0, profile), -1);   // only an exception sample
    EXPECT_EQ(freeze_window_fn_diversity(0, 10, 0, nullptr), -1);
}

TEST(FreezePolicy, OneDumpPerEpisodeAndClass) {
    // Each step: the tick's kind, whether a dump is asked for, and the dump's outcome.
    struct Step {
        uint32_t kind;
        int dump;
        // Read only when `dump` is 1, since a tick that asks for nothing has no outcome to record.
        int ok;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        uint32_t dumps, failed, suppressed;
    } cases[] = {
        {"slow then hard escalates", {{FREEZE_SLOW, 1, 1}, {FREEZE_SLOW, 0, 0}, {FREEZE_HARD, 1, 1}, {FREEZE_HARD, 0, 0}}, 2, 0, 0},
        {"hard then slow does not", {{FREEZE_HARD, 1, 1}, {FREEZE_SLOW, 0, 0}, {FREEZE_REENTRY, 0, 0}}, 1, 0, 0},
        {"kinds 4 and 6 never dump", {{FREEZE_FATAL, 0, 0}, {FREEZE_REQUESTED, 0, 0}, {99, 0, 0}}, 0, 0, 0},
        {"failures retry until the third", {{FREEZE_SPIN, 1, 0}, {FREEZE_SPIN, 1, 0}, {FREEZE_SPIN, 1, 0}, {FREEZE_SPIN, 0, 0}}, 0, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A zeroed policy is the starting state. It is made anew for each case because its
        // counters and spent classes carry over from tick to tick.
        FreezeDumpPolicy p{};
        int i = 0;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(i++);
            // An assertion, because a wrong answer would put the recorded results out of step with
            // the ticks that follow.
            ASSERT_EQ(freeze_dump_policy_observe(&p, s.kind, 0), s.dump);
            // The outcome must be recorded before the next tick, as it decides whether the class
            // may ask again. In the last case three failures bring `failed` to 3, and the fourth
            // spin tick is refused and counted in `suppressed`.
            if (s.dump) freeze_dump_policy_record_result(&p, s.ok);
        }
        EXPECT_EQ(p.dumps, c.dumps);
        EXPECT_EQ(p.failed, c.failed);
        EXPECT_EQ(p.suppressed, c.suppressed);
    }
}

TEST(FreezePolicy, ASpentClassIsRefilledOnceAfterALongHealthyStretch) {
    FreezeDumpPolicy p{};
    // Runs n healthy ticks on the shared policy and checks that none of them asks for a dump.
    auto healthy = [&](int n) {
        for (int i = 0; i < n; ++i) EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_HEALTHY, 0), 0);
    };
    ASSERT_EQ(freeze_dump_policy_observe(&p, FREEZE_HARD, 0), 1);
    freeze_dump_policy_record_result(&p, 1);
    healthy(20);  // the episode ends
    // Refused because the class is spent, not because the old episode is still open; the
    // suppressed count of 1 records that.
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_HARD, 0), 0);
    EXPECT_EQ(p.suppressed, 1u);
    healthy(599);
    // The hard tick after the first 20 healthy ones restarted the stretch, so it stands at 599 and
    // not 619, one short of the 600 that refill the class.
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_HARD, 0), 0);  // the stretch was broken at 599
    healthy(600);
    ASSERT_EQ(freeze_dump_policy_observe(&p, FREEZE_HARD, 0), 1);
    freeze_dump_policy_record_result(&p, 1);
    healthy(700);
    // 700 healthy ticks would be long enough, but `refilled_a` is already 1 and the class stays
    // spent.
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_HARD, 0), 0);  // one refill a run
    EXPECT_EQ(p.dumps, 2u);
    EXPECT_EQ(p.refilled_a, 1u);
    // A fatal end already under way: the watchdog asks for nothing.
    FreezeDumpPolicy q{};
    EXPECT_EQ(freeze_dump_policy_observe(&q, FREEZE_SPIN, 1), 0);
    // The tick does not even open an episode, so the policy's state shows no trace of it.
    EXPECT_EQ(q.episode_active, 0u);
}

TEST(FreezePolicy, DumpNamesAndTheDistinctSet) {
    char buf[64];
    ASSERT_EQ(freeze_dump_format_path(buf, sizeof buf, "psx-runtime", 1700000000, 3), 1);
    EXPECT_STREQ(buf, "psx_freeze_dump_psx-runtime_1700000000_3.json");
    // The whole name takes 36 characters and a terminator, so 20 bytes are refused instead of
    // yielding a shortened file name.
    EXPECT_EQ(freeze_dump_format_path(buf, 20, "psx-runtime", 1, 0), 0);
    EXPECT_EQ(freeze_dump_format_path(buf, sizeof buf, nullptr, 1, 0), 0);
    uint32_t set[10] = {};
    for (uint32_t v = 1; v <= 8; ++v) EXPECT_EQ(freeze_distinct_add(set, v), 0);
    // A duplicate takes no place: eight values are still held, and the next new one is the ninth,
    // the first to return 1.
    EXPECT_EQ(freeze_distinct_add(set, 3), 0);
    EXPECT_EQ(freeze_distinct_add(set, 9), 1);
    EXPECT_EQ(freeze_distinct_add(set, 10), 1);
    // The tenth value was turned away without overwriting the array's last word.
    EXPECT_EQ(set[9], 9u);
    // A requested dump has no name of its own here and gets the same text as an unrecognised kind.
    EXPECT_STREQ(freeze_wedge_kind_name(FREEZE_REQUESTED), "unknown");
    EXPECT_STREQ(freeze_wedge_kind_name(FREEZE_SPIN), "spin_freeze");
}

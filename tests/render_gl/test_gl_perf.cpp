// Bookkeeping of timed passes without OpenGL: slots in flight, results that settle out of order,
// a full ledger that skips a pass instead of waiting, generated frames kept apart, and reset.
#include <gtest/gtest.h>

#include "render_gl/gl_perf.h"

TEST(GlPassLedger, SettlesRealAndGeneratedPassesApartAndResets) {
    GlPassLedger l;
    const int a = l.claim(0);
    l.close(a);
    const int b = l.claim(1);
    l.close(b);
    const int c = l.claim(0);
    l.close(c);
    // Results arrive out of order; each lands in its own group.
    l.settle(c, 1000, 4000);  // 3 us
    l.settle(a, 10'000, 11'000);  // 1 us
    l.settle(b, 0, 2000);  // 2 us, generated
    l.settle(a, 0, 1'000'000);  // already settled: ignored
    GlPassTotals t = l.totals(false);
    EXPECT_EQ(t.timed, 2u);
    EXPECT_DOUBLE_EQ(t.us_mean(), 2.0);
    EXPECT_EQ(t.gen_timed, 1u);
    EXPECT_DOUBLE_EQ(t.gen_us_mean(), 2.0);
    t = l.totals(true);
    EXPECT_EQ(t.timed, 2u);
    t = l.totals(false);
    EXPECT_EQ(t.timed + t.gen_timed, 0u);
    EXPECT_EQ(t.us_mean(), 0.0);
}

TEST(GlPassLedger, FullLedgerSkipsPassesUntilResultsArrive) {
    GlPassLedger l;
    int slots[GlPassLedger::kSlots];
    for (int& s : slots) {
        s = l.claim(0);
        ASSERT_GE(s, 0);
        l.close(s);
    }
    EXPECT_EQ(l.claim(0), -1) << "every slot waits: this pass goes untimed";
    EXPECT_EQ(l.open(), -1);
    l.settle(slots[3], 0, 5000);
    const int again = l.claim(0);
    EXPECT_EQ(again, slots[3]);
    l.close(again);
    l.settle(again, 0, 7000);
    EXPECT_EQ(l.totals(false).timed, 2u);
    EXPECT_DOUBLE_EQ(l.totals(false).us_mean(), 6.0);
}

TEST(GlPassLedger, UnclosedOrBackwardsPassesCarryNoTime) {
    GlPassLedger l;
    const int open = l.claim(0);
    l.settle(open, 0, 9000);  // never closed: no results to read
    EXPECT_EQ(l.totals(false).timed, 0u);
    const int next = l.claim(0);  // the unclosed pass is given back
    EXPECT_EQ(l.open(), next);
    l.close(next);
    l.settle(next, 9000, 1000);
    const GlPassTotals t = l.totals(false);
    EXPECT_EQ(t.timed, 1u);
    EXPECT_EQ(t.us, 0.0);
    for (int i = 0; i < GlPassLedger::kSlots; ++i) EXPECT_GE(l.claim(0), 0) << "abandoned slots are free again";
}

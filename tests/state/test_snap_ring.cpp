// The rewind snapshot ring: slot choice (replace, first free, evict the smallest tick), the
// spare-buffer exchange that keeps a full ring from allocating, and the trims.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "state/rbe_snap_ring.h"

namespace {

// A writer that fills the buffer with the tick and can be told to lie about the size.
struct Writer {
    size_t size = 64;
    size_t report = 0;  // 0: the true size
    int allocations = 0;
};
int write_tick(void* user, uint32_t tick, uint8_t** buf, size_t* cap, size_t* size) {
    Writer* w = static_cast<Writer*>(user);
    if (*cap < w->size) {
        *buf = static_cast<uint8_t*>(std::realloc(*buf, w->size));
        *cap = w->size;
        ++w->allocations;
    }
    std::memset(*buf, (int)(tick & 0xFF), w->size);
    *size = w->report ? w->report : w->size;
    return 1;
}

TEST(SnapRing, DepthIsClampedAtCreation) {
    struct Case { int asked, depth; } cases[] = {{0, 40}, {1000, 512}, {7, 7}, {512, 512}};
    for (const Case& c : cases) {
        RbeSnapRing* r = rbe_snap_ring_create(c.asked);
        EXPECT_EQ(rbe_snap_ring_depth(r), c.depth) << c.asked;
        rbe_snap_ring_destroy(r);
    }
}

TEST(SnapRing, SameTickIsReplacedAndAFullRingEvictsTheOldestReusingItsBuffer) {
    RbeSnapRing* r = rbe_snap_ring_create(3);
    Writer w;
    ASSERT_TRUE(rbe_snap_ring_capture(r, 7, write_tick, &w));
    ASSERT_TRUE(rbe_snap_ring_capture(r, 7, write_tick, &w));
    EXPECT_EQ(rbe_snap_ring_count(r), 1);
    rbe_snap_ring_clear(r);
    for (uint32_t t : {10u, 20u, 30u}) ASSERT_TRUE(rbe_snap_ring_capture(r, t, write_tick, &w));
    const uint8_t* oldest = rbe_snap_ring_peek(r, 10, nullptr);
    ASSERT_TRUE(rbe_snap_ring_capture(r, 40, write_tick, &w));  // evicts 10; its buffer becomes the spare
    const int before = w.allocations;
    ASSERT_TRUE(rbe_snap_ring_capture(r, 50, write_tick, &w));  // written into tick 10's old buffer
    ASSERT_TRUE(rbe_snap_ring_capture(r, 60, write_tick, &w));
    EXPECT_EQ(w.allocations, before);  // a full ring allocates nothing
    EXPECT_FALSE(rbe_snap_ring_has(r, 10));
    EXPECT_FALSE(rbe_snap_ring_has(r, 20));
    EXPECT_FALSE(rbe_snap_ring_has(r, 30));
    size_t n = 0;
    EXPECT_EQ(rbe_snap_ring_peek(r, 50, &n), oldest);
    EXPECT_EQ(n, 64u);
    EXPECT_EQ(rbe_snap_ring_peek(r, 50, nullptr)[0], 50);
    EXPECT_EQ(rbe_snap_ring_oldest_tick(r), 40u);
    EXPECT_EQ(rbe_snap_ring_newest_tick(r), 60u);
    rbe_snap_ring_destroy(r);
}

TEST(SnapRing, AWriterReportingMoreThanItsBufferStoresNothing) {
    RbeSnapRing* r = rbe_snap_ring_create(2);
    Writer w;
    w.report = 65;
    EXPECT_FALSE(rbe_snap_ring_capture(r, 1, write_tick, &w));
    EXPECT_EQ(rbe_snap_ring_count(r), 0);
    rbe_snap_ring_destroy(r);
}

TEST(SnapRing, DropAfterKeepsTheEarlierTicksAndEmptyRingAnswersZero) {
    RbeSnapRing* r = rbe_snap_ring_create(4);
    EXPECT_EQ(rbe_snap_ring_oldest_tick(r), 0u);
    EXPECT_EQ(rbe_snap_ring_newest_tick(r), 0u);
    Writer w;
    for (uint32_t t : {10u, 20u, 30u}) rbe_snap_ring_capture(r, t, write_tick, &w);
    EXPECT_EQ(rbe_snap_ring_drop_after(r, 20), 1);
    EXPECT_EQ(rbe_snap_ring_count(r), 2);
    EXPECT_TRUE(rbe_snap_ring_has(r, 10));
    EXPECT_TRUE(rbe_snap_ring_has(r, 20));
    EXPECT_TRUE(rbe_snap_ring_drop_tick(r, 10));
    EXPECT_EQ(rbe_snap_ring_count(r), 1);
    uint8_t* heap = static_cast<uint8_t*>(std::malloc(5));
    EXPECT_TRUE(rbe_snap_ring_store(r, 99, heap, 5));
    EXPECT_EQ(rbe_snap_ring_peek(r, 99, nullptr), heap);
    EXPECT_FALSE(rbe_snap_ring_store(nullptr, 1, heap, 5));  // refused without freeing
    rbe_snap_ring_destroy(r);
}

}  // namespace

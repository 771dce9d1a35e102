// Memory-card read summary and data-write watch.
#include "diag/card_trace.h"

#include <gtest/gtest.h>

TEST(CardTrace, ReadSummaryKeepsTheFirst32) {
    card_read_summary_reset();
    const uint8_t data[16] = {1, 2, 3};
    for (int i = 0; i < 33; ++i) card_read_summary_record(0, 'R', uint16_t(i), 0x5A, 128, i ? data : nullptr);
    card_read_summary_set_dest(0x80100000u);
    const CardReadEntry* e = nullptr;
    ASSERT_EQ(card_read_summary_get(&e), 32);
    EXPECT_EQ(e[0].data[0], 0);
    EXPECT_EQ(e[1].data[2], 3);
    EXPECT_EQ(e[31].sector, 31);
    EXPECT_EQ(e[31].dest, 0x80100000u);
    card_read_summary_reset();
    EXPECT_EQ(card_read_summary_get(nullptr), 0);
}

TEST(CardTrace, WatchRecordsOneMatchingStore) {
    card_data_writes_reset();
    EXPECT_EQ(card_data_writes_check(0x100, 0x41, 1), 0);  // not armed
    card_data_writes_arm(0x41, 3, 9, 1);
    EXPECT_EQ(card_data_writes_check(0x100, 0x42, 1), 0);
    EXPECT_EQ(card_data_writes_check(0x104, 0xDEAD0041u, 4), 1);  // the upper bytes do not matter
    EXPECT_EQ(card_data_writes_check(0x108, 0x41, 1), 0);          // disarmed after one
    const CardWriteEntry* ring = nullptr;
    uint64_t total = 0;
    ASSERT_EQ(card_data_writes_get(&ring, &total, nullptr), 1u);
    EXPECT_EQ(ring[0].size, 4);
    EXPECT_EQ(ring[0].address, 0x104u);
    EXPECT_EQ(ring[0].data_index, 9);
    card_data_writes_reset();
}

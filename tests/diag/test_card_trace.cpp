// Memory-card read summary and data-write watch.
#include "diag/card_trace.h"

#include <gtest/gtest.h>

#include "core/memory.h"
#include "core/memory_hooks.h"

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
    card_data_writes_set_enabled(1);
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
    card_data_writes_set_enabled(0);
}

// The switch decides whether card bytes arm the watch, and only an armed watch takes guest stores
// off the memory map's fast path; through the real store path the armed watch sees the store.
TEST(CardTrace, TheSwitchArmsTheWatchAndOnlyTheArmedWatchSlowsStores) {
    memory_init_with_image(nullptr, 0);
    const int parity_bit = memory_diag_ram_store_watch() & 1;
    struct Case {
        const char* name;
        int on;
        uint32_t value;  // stored at RAM 0x2000 after the card hands the guest 0x41
        bool recorded;
    } cases[] = {
        {"switch off: nothing arms", 0, 0x41, false},
        {"switch on, another byte", 1, 0x42, false},
        {"switch on, the byte", 1, 0x00000041u, true},
        {"switch on, the byte in a word's low byte", 1, 0x77665541u, true},
    };
    for (const Case& c : cases) {
        card_data_writes_reset();
        card_data_writes_set_enabled(c.on);
        card_data_writes_arm(0x41, 11, 3, 0);
        EXPECT_EQ(memory_diag_ram_store_watch() & 2, c.on ? 2 : 0) << c.name;
        psx_write_word(0x80002000u, c.value);
        uint64_t total = 0;
        const CardWriteEntry* ring = nullptr;
        EXPECT_EQ(card_data_writes_get(&ring, &total, nullptr), c.recorded ? 1u : 0u) << c.name;
        if (c.recorded) {
            EXPECT_EQ(ring[0].address, 0x2000u) << c.name;
            EXPECT_EQ(ring[0].value, c.value) << c.name;
            EXPECT_EQ(ring[0].card_state, 11) << c.name;
            EXPECT_EQ(memory_diag_ram_store_watch() & 2, 0) << c.name << ": disarmed, stores are fast again";
        }
        EXPECT_EQ(psx_read_word(0x80002000u), c.value) << c.name << ": the store itself lands";
    }
    card_data_writes_arm(0x41, 11, 3, 0);
    card_data_writes_set_enabled(0);
    EXPECT_EQ(memory_diag_ram_store_watch() & 2, 0) << "switching off disarms";
    EXPECT_EQ(memory_diag_ram_store_watch() & 1, parity_bit) << "the parity trace's bit is its own";
    card_data_writes_reset();
}

// PGXP entry points used by the projective draw and the store path: a memory word's projection
// record, the FIFO carried to memory under a word with other high bits, and the test hooks.
#include <gtest/gtest.h>

#include <stdint.h>

#include "cop/pgxp.h"

namespace {

// Drives the PGXP shadow state through its C entry points and checks what comes back, both for GTE
// screen coordinates and for the shadow of one RAM word. Each test plants a known coordinate, by a
// push or by seeding a slot, then stores or queries it and compares the result with the planted
// values. The state is global, so the fixture enables and empties it before each test, and the
// table loops empty it again before each case.
constexpr uint32_t kRam = 0x80020000u;
// Packed screen coordinate with y in the high half and x in the low half: y 145, x 210.
constexpr uint32_t kWord = (145u << 16) | 210u;
// The same point in 16.16 fixed point with a quarter pixel added, so 210.25 becomes 13778944. The
// fraction tells a precise result from one rebuilt out of the integer word.
constexpr int32_t kX = int32_t(210.25 * 65536), kY = int32_t(145.25 * 65536);

class PgxpEntry : public ::testing::Test {
protected:
    void SetUp() override {
        pgxp_set_enabled(1);
        pgxp_set_projection_tracking(0);
        pgxp_invalidate_all();
        ASSERT_EQ(pgxp_test_active(), 1);
    }
    void TearDown() override {
        pgxp_set_projection_tracking(0);
        pgxp_set_enabled(0);
    }
};

TEST_F(PgxpEntry, AMemoryWordReturnsItsProjectionOnlyWhileUnchanged) {
    const float record[4] = {210.25f, 145.25f, 600.0f, 1.5f};
    struct Case {
        const char* name;
        int tracking;
        uint32_t asked;
        int invalidate;
        int want;
    };
    const Case cases[] = {
        {"the stored word", 1, kWord, 0, 1},
        {"another word at the address", 1, kWord + 1, 0, 0},
        {"projection tracking off", 0, kWord, 0, 0},
        {"every shadow dropped since", 1, kWord, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pgxp_set_projection_tracking(c.tracking);
        // Without this, a shadow left at kRam by the previous case could satisfy a case that
        // expects a miss.
        pgxp_invalidate_all();
        pgxp_gte_push_sxy(kX, kY, 600, kWord);
        pgxp_gte_set_projection(record);
        pgxp_store_gte_reg(kRam, 14);
        if (c.invalidate) pgxp_invalidate_all();
        float out[4] = {-1, -1, -1, -1};
        EXPECT_EQ(pgxp_load_projection(kRam, c.asked, out), c.want);
        if (c.want) {
            for (int i = 0; i < 4; i++) EXPECT_EQ(out[i], record[i]);
        }
    }
}

// Runs each row through one flagged store, then looks the memory word up as a vertex. Rows that
// want 0 must also leave no usable shadow at kRam, including the row that stores to kRam + 2.
TEST_F(PgxpEntry, FlaggedStoreMovesTheFifoShadowByTheWordsHighBits) {
    struct Case {
        const char* name;
        uint32_t address, reg, seeded, gte_word, mem_word;
        uint16_t z;
        int current;
        int32_t seed_x;
        int want;
        int32_t want_x, want_y;
    };
    // Bit 11 of a half adds 2048 to that coordinate but lies outside its low 11 bits: 210 becomes
    // 2258, and 2258 & 0x7FF is 210 again. The shadow must therefore move by 2048 << 16.
    const uint32_t flag_x = kWord | 0x0800u, flag_y = kWord | 0x08000000u;
    const Case cases[] = {
        {"same word", kRam, 14, kWord, kWord, kWord, 600, 1, kX, 1, kX, kY},
        {"x bit 11 set in memory", kRam, 13, kWord, kWord, flag_x, 600, 1, kX, 1, kX + (2048 << 16), kY},
        {"y bits set in memory", kRam, 15, kWord, kWord, flag_y, 600, 1, kX, 1, kX, kY + (2048 << 16)},
        {"memory clears the GTE's high bit", kRam, 12, flag_x, flag_x, kWord, 600, 1, kX + (2048 << 16), 1, kX, kY},
        {"differs in the coordinates", kRam, 14, kWord, kWord, kWord + 1, 600, 1, kX, 0, 0, 0},
        {"unaligned address", kRam + 2, 14, kWord, kWord, kWord, 600, 1, kX, 0, 0, 0},
        {"not a FIFO register", kRam, 11, kWord, kWord, kWord, 600, 1, kX, 0, 0, 0},
        {"register holds another word", kRam, 14, kWord + 1, kWord, kWord, 600, 1, kX, 0, 0, 0},
        {"no depth", kRam, 14, kWord, kWord, kWord, 0, 1, kX, 0, 0, 0},
        {"stale register", kRam, 14, kWord, kWord, kWord, 600, 0, kX, 0, 0, 0},
        {"moved beyond 32 bits", kRam, 14, kWord, kWord, flag_x, 600, 1, 0x7FF00000, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pgxp_invalidate_all();
        // Registers 12 to 15 map to slots 0 to 3. Register 11 has no slot, so slot 2 is seeded
        // with good data and the refusal must come from the register number.
        const int slot = c.reg >= 12 && c.reg <= 15 ? int(c.reg) - 12 : 2;
        pgxp_test_seed_gte_sxy(slot, c.seeded, c.seed_x, kY, c.z, c.current);
        EXPECT_EQ(pgxp_store_flagged_gte_sxy(c.address, c.reg, c.gte_word, c.mem_word), c.want);
        int32_t x = 0, y = 0;
        uint16_t z = 0;
        const int r = pgxp_get_precise_vertex(kRam, c.mem_word, int16_t(c.mem_word & 0x7FF), int16_t((c.mem_word >> 16) & 0x7FF), &x, &y, &z);
        if (!c.want) {
            EXPECT_EQ(r, 0);
            continue;
        }
        // The GPU reads the 11-bit coordinates: the wrap adjustment brings the position back.
        EXPECT_EQ(r, 2);
        EXPECT_EQ(x, kX);
        EXPECT_EQ(y, kY);
        EXPECT_EQ(z, 600);
        int cur = 0;
        uint32_t word = 0, flags = 0, sz = 0;
        int32_t sx = 0, sy = 0;
        // Reads the shadow itself, before any wrap adjustment, so the 2048-pixel shift hidden by
        // the lookup above is visible here.
        ASSERT_EQ(pgxp_debug_shadow(0, kRam, &cur, &word, &flags, &sx, &sy, &sz), 1);
        EXPECT_EQ(word, c.mem_word);
        EXPECT_EQ(sx, c.want_x);
        EXPECT_EQ(sy, c.want_y);
    }
}

TEST_F(PgxpEntry, FlaggedStoreNeedsTrackingActive) {
    pgxp_test_seed_gte_sxy(2, kWord, kX, kY, 600, 1);
    ASSERT_EQ(pgxp_suppress_begin(), 1);
    EXPECT_EQ(pgxp_test_suppress_depth(), 1);
    EXPECT_EQ(pgxp_test_active(), 0);
    // Same arguments as the "same word" row, which succeeds while tracking is active, so
    // suppression alone accounts for the 0.
    EXPECT_EQ(pgxp_store_flagged_gte_sxy(kRam, 14, kWord, kWord), 0);
    pgxp_suppress_end();
    EXPECT_EQ(pgxp_test_suppress_depth(), 0);
    EXPECT_EQ(pgxp_test_active(), 1);
}

TEST_F(PgxpEntry, SeededSlotsFollowTheGeneration) {
    pgxp_test_seed_gte_sxy(1, kWord, kX, kY, 0, 1);
    uint32_t word = 0;
    int32_t x = 0, y = 0;
    // Starts at 1 so that the expected depth of 0 has to be written by the call.
    uint16_t z = 1;
    int valid = 0;
    ASSERT_EQ(pgxp_test_get_gte_sxy(1, &word, &x, &y, &z, &valid), 1);
    EXPECT_EQ(word, kWord);
    EXPECT_EQ(x, kX);
    EXPECT_EQ(y, kY);
    EXPECT_EQ(z, 0);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(pgxp_get_gte_sxy(1, &x, &y), 1);
    // Slots run from 0 to 3, so 4 is the first index out of range.
    EXPECT_EQ(pgxp_test_get_gte_sxy(4, &word, &x, &y, &z, &valid), 0);
    // Stepping the generation makes the slot stale; stepping back makes it current again.
    const uint32_t gen = pgxp_test_generation();
    pgxp_test_set_generation(gen + 1);
    pgxp_test_get_gte_sxy(1, nullptr, nullptr, nullptr, nullptr, &valid);
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(pgxp_get_gte_sxy(1, &x, &y), 0);
    pgxp_test_set_generation(gen);
    pgxp_test_get_gte_sxy(1, nullptr, nullptr, nullptr, nullptr, &valid);
    EXPECT_EQ(valid, 1);
    // Seeded as not current under the unchanged generation, so the slot must read as stale without
    // any step.
    pgxp_test_seed_gte_sxy(1, kWord, kX, kY, 600, 0);
    pgxp_test_get_gte_sxy(1, nullptr, nullptr, nullptr, nullptr, &valid);
    EXPECT_EQ(valid, 0);
}

}  // namespace

// Ordering-table hints: the accepted address window and the ranking by tag.
#include <gtest/gtest.h>

#include "cop/ordering_table_hints.h"

namespace {

TEST(OrderingTableHints, WindowAndTags) {
    psx_nd_ot_reset();
    psx_nd_note_wood_batch_ot(0x800F7FFC);
    EXPECT_EQ(psx_nd_wood_batch_ot(), 0x800F7FFCu);
    for (uint32_t bad : {0x800F8000u, 0x800EFFFCu, 0x800F0002u}) {
        psx_nd_note_wood_batch_ot(bad);
        psx_nd_note_sibling_ot_hint(bad);
    }
    EXPECT_EQ(psx_nd_wood_batch_ot(), 0x800F7FFCu);
    EXPECT_EQ(psx_nd_sibling_ot_hint(), 0u);
    psx_nd_note_wood_batch_ot_tagged(0x800F1000, 0x574F4C47);  // "GLOW"
    psx_nd_note_wood_batch_ot(0x800F2000);
    EXPECT_EQ(psx_nd_wood_batch_ot(), 0x800F1000u);
    psx_nd_note_wood_batch_ot_tagged(0x800F3000, 0x45444F43);  // "CODE" outranks "GLOW"
    EXPECT_EQ(psx_nd_wood_batch_ot(), 0x800F3000u);
}

}  // namespace

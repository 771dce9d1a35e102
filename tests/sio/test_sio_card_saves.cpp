// Saves of a memory-card image: which whole saves a card holds, and one save copied onto another
// card into whatever blocks are free there, the source never changed and a refused copy leaving
// the destination as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sio/card_image.h"
#include "tests/support/card_fixtures.h"

namespace {

using psx_test::card_block;
using psx_test::card_with_saves;

// The pointer aims into the string's own buffer, so writes through it change the card, and it
// holds only until the string is resized or replaced.
uint8_t* bytes(std::string& card) { return reinterpret_cast<uint8_t*>(card.data()); }

TEST(CardSaves, WholeSavesAreListedAndBrokenChainsLeftOut) {
    // The first save starts at block 3 and runs on through 1 and 7, so its chain steps back to a
    // lower block number.
    std::string card = card_with_saves({{"BASLUS-00001AAA", {3, 1, 7}, 0x11}, {"BASLUS-00002BBB", {2}, 0x22}});
    // A chain that points back at its own first block is no whole save.
    std::string looped = card_with_saves({{"BASLUS-00003LOOP", {4, 5}, 0x33}});
    // Block n is described by directory frame n, so this is the frame of block 5, the second block
    // of the looped save.
    uint8_t* f = bytes(looped) + 5 * SIO_CARD_FRAME;
    // The link in bytes 8 and 9 is low byte first and counts blocks from zero: 3 means block 4,
    // where this save begins.
    f[8] = 3;
    f[9] = 0;
    f[0] = 0x52;
    // Fifteen entries are enough for a full card, since it has fifteen save blocks and a save
    // takes at least one.
    SioCardSave saves[15];
    // The list runs by first block, not by the order the saves were given: block 2 comes before
    // block 3.
    ASSERT_EQ(sio_card_image_list_saves(bytes(card), card.size(), saves), 2);
    EXPECT_EQ(saves[0].first, 2);
    EXPECT_EQ(saves[0].blocks, 1);
    EXPECT_STREQ(saves[0].name, "BASLUS-00002BBB");
    EXPECT_EQ(saves[1].first, 3);
    EXPECT_EQ(saves[1].blocks, 3);
    EXPECT_EQ(saves[1].size, 3u * 8192);
    EXPECT_STREQ(saves[1].name, "BASLUS-00001AAA");
    EXPECT_EQ(sio_card_image_list_saves(bytes(looped), looped.size(), saves), 0);
    EXPECT_EQ(sio_card_image_list_saves(bytes(card), 100, saves), 0) << "a short image is no card";
}

TEST(CardSaves, ACopyFillsTheFreeBlocksInOrderAndKeepsTheSource) {
    struct Case {
        const char* what;
        std::vector<psx_test::CardSaveSpec> dest;
        // These are the lowest free blocks in rising order: with 1 and 3 taken, a three-block save
        // lands in 2, 4 and 5.
        std::vector<int> want_blocks;
    } cases[] = {
        {"empty card", {}, {1, 2, 3}},
        {"blocks 1 and 3 taken", {{"BASLUS-00009X", {1}, 1}, {"BASLUS-00009Y", {3}, 2}}, {2, 4, 5}},
    };
    // The chain is out of numeric order, so a copy that took the blocks by number instead of by
    // link would fail the data comparison below.
    const std::string source = card_with_saves({{"BASLUS-00001AAA", {9, 4, 12}, 0x5A}});
    for (const Case& c : cases) {
        std::string src = source, dst = card_with_saves(c.dest);
        const std::string dst_before = dst;
        ASSERT_EQ(sio_card_image_copy_save(bytes(src), 9, bytes(dst)), SIO_CARD_COPY_OK) << c.what;
        EXPECT_EQ(src, source) << c.what;
        SioCardSave saves[15];
        const int n = sio_card_image_list_saves(bytes(dst), dst.size(), saves);
        ASSERT_EQ(n, static_cast<int>(c.dest.size()) + 1) << c.what;
        const SioCardSave* copy = nullptr;
        for (int i = 0; i < n; ++i)
            if (std::strcmp(saves[i].name, "BASLUS-00001AAA") == 0) copy = &saves[i];
        ASSERT_NE(copy, nullptr) << c.what;
        EXPECT_EQ(copy->first, c.want_blocks[0]) << c.what;
        EXPECT_EQ(copy->blocks, 3) << c.what;
        EXPECT_EQ(copy->size, 3u * 8192) << c.what;
        // Chain order of the source: its i-th block must turn up in the i-th block chosen on the
        // destination.
        const int from[] = {9, 4, 12};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(card_block(dst, c.want_blocks[i]), card_block(source, from[i])) << c.what << " block " << i;
        // The saves that were there keep their frames and data.
        for (const auto& s : c.dest)
            for (int b : s.blocks) EXPECT_EQ(card_block(dst, b), card_block(dst_before, b)) << c.what;
        // Every frame written carries a checksum that matches its bytes.
        for (int b : c.want_blocks) {
            // The last byte of a 128-byte frame is the XOR of the 127 before it.
            const uint8_t* f = bytes(dst) + b * SIO_CARD_FRAME;
            uint8_t sum = 0;
            for (int k = 0; k < 127; ++k) sum ^= f[k];
            EXPECT_EQ(sum, f[127]) << c.what << " frame " << b;
        }
    }
}

TEST(CardSaves, ARefusedCopyLeavesTheDestinationAsItWas) {
    std::vector<psx_test::CardSaveSpec> full;
    static const char* names[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N"};
    // Blocks 1 to 14 each get a save of their own, which leaves only block 15 for a source save
    // that needs two.
    for (int b = 1; b <= 14; ++b) full.push_back({names[b - 1], {b}, static_cast<uint8_t>(b)});
    // The blank image has the full card size, so the refusal comes from its contents and not from
    // its length.
    std::string blank(SIO_CARD_IMAGE_SIZE, '\0');
    struct Case {
        const char* what;
        std::string dest;
        int first;
        int want;
    } cases[] = {
        {"one block free, two needed", card_with_saves(full), 1, SIO_CARD_COPY_NO_ROOM},
        {"same file name there", card_with_saves({{"BASLUS-00001AAA", {5}, 9}}), 1, SIO_CARD_COPY_NAME_TAKEN},
        {"a middle block is no save", card_with_saves({}), 2, SIO_CARD_COPY_NO_SAVE},
        {"a free block is no save", card_with_saves({}), 6, SIO_CARD_COPY_NO_SAVE},
        {"block out of range", card_with_saves({}), 16, SIO_CARD_COPY_NO_SAVE},
        {"unformatted destination", blank, 1, SIO_CARD_COPY_NOT_FORMATTED},
    };
    std::string src = card_with_saves({{"BASLUS-00001AAA", {1, 2}, 0x5A}});
    for (Case& c : cases) {
        // A byte-for-byte copy taken before the call also catches a refusal that comes after a
        // partial write.
        const std::string before = c.dest;
        EXPECT_EQ(sio_card_image_copy_save(bytes(src), c.first, bytes(c.dest)), c.want) << c.what;
        EXPECT_EQ(c.dest, before) << c.what;
    }
}

TEST(CardSaves, DeletedFramesAreReused) {
    std::string dst = card_with_saves({{"BASLUS-00007OLD", {1, 2}, 7}});
    // The player deleted the old save: its frames read 0xA1/0xA3 and their blocks are free again.
    bytes(dst)[1 * SIO_CARD_FRAME] = 0xA1;
    bytes(dst)[2 * SIO_CARD_FRAME] = 0xA3;
    std::string src = card_with_saves({{"BASLUS-00001AAA", {8}, 0x5A}});
    ASSERT_EQ(sio_card_image_copy_save(bytes(src), 8, bytes(dst)), SIO_CARD_COPY_OK);
    SioCardSave saves[15];
    ASSERT_EQ(sio_card_image_list_saves(bytes(dst), dst.size(), saves), 1);
    // The new save takes block 1, a deleted one, ahead of the never used blocks from 3 up, and the
    // old save is no longer listed.
    EXPECT_EQ(saves[0].first, 1);
}

}  // namespace

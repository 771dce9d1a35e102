// A save copied between two card files: the destination gains the save (a card is made when the
// slot's file does not exist yet, a linked card's target is written, a codec's payload after the
// image is kept), the source file is never written, and a copy that cannot be made leaves both
// files as they were and says why.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "launcher/services/launcher_memcard.h"
#include "tests/support/card_fixtures.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

const psx_test::CardSaveSpec kSave = {"BASLUS-00001AAA", {2, 3}, 0x5A};

// The saves of the card image `card` by file name and first block.
std::vector<std::pair<std::string, int>> saves_of(const fs::path& card) {
    SioCardSave saves[15];
    const int n = launcher_memcard_saves(card.c_str(), saves);
    std::vector<std::pair<std::string, int>> out;
    for (int i = 0; i < n; ++i) out.emplace_back(saves[i].name, saves[i].first);
    return out;
}

TEST(MemcardCopy, TheSaveLandsOnTheOtherCardAndTheSourceStays) {
    psx_test::TempDir dir;
    const std::string source = psx_test::card_with_saves({kSave});
    const std::string payload = "codec payload after the image";
    struct Case {
        const char* what;
        std::string dest;  // empty: no file yet
        bool link;         // the slot names a symbolic link to the card
        std::vector<std::pair<std::string, int>> want;
    } cases[] = {
        {"no file yet", "", false, {{"BASLUS-00001AAA", 1}}},
        {"card with a save", psx_test::card_with_saves({{"BASLUS-00002BBB", {1}, 1}}), false,
         {{"BASLUS-00002BBB", 1}, {"BASLUS-00001AAA", 2}}},
        {"card with a payload", psx_test::card_with_saves({}) + payload, false, {{"BASLUS-00001AAA", 1}}},
        {"linked card", psx_test::card_with_saves({}), true, {{"BASLUS-00001AAA", 1}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path from = dir / ("from" + std::to_string(n) + ".mcd");
        const fs::path real = dir / ("to" + std::to_string(n) + ".mcd");
        const fs::path to = c.link ? dir / ("link" + std::to_string(n) + ".mcd") : real;
        ++n;
        psx_test::write_file(from, source);
        if (!c.dest.empty()) psx_test::write_file(real, c.dest);
        if (c.link) fs::create_symlink(real, to);
        std::string why;
        ASSERT_EQ(launcher_memcard_copy_save(from.c_str(), 2, to.c_str(), &why), 0) << c.what << ": " << why;
        EXPECT_EQ(psx_test::read_file(from), source) << c.what;
        EXPECT_EQ(saves_of(real), c.want) << c.what;
        if (c.link) {
            EXPECT_TRUE(fs::is_symlink(to)) << "the link stays a link";
        }
        if (c.dest.size() > SIO_CARD_IMAGE_SIZE) {
            EXPECT_EQ(psx_test::read_file(real).substr(SIO_CARD_IMAGE_SIZE), payload) << c.what;
        }
    }
}

TEST(MemcardCopy, ACopyThatCannotBeMadeChangesNoFile) {
    psx_test::TempDir dir;
    const fs::path from = dir / "from.mcd";
    psx_test::write_file(from, psx_test::card_with_saves({kSave}));
    std::vector<psx_test::CardSaveSpec> crowded;
    for (int b = 2; b <= 15; ++b) crowded.push_back({"X", {b}, 1});
    crowded[0].name = "Y";
    struct Case {
        const char* what;
        std::string dest;
        int first;
        const char* why;
    } cases[] = {
        {"not a card", "some notes, not a memory card", 2, "The other card is not formatted."},
        {"no room", psx_test::card_with_saves(crowded), 2, "The other card has too few free blocks for this save."},
        {"same save there", psx_test::card_with_saves({{"BASLUS-00001AAA", {9}, 3}}), 2,
         "The other card already holds this save."},
        {"no save starts there", psx_test::card_with_saves({}), 3, "That save is no longer on the card."},
    };
    const std::string source = psx_test::read_file(from);
    for (const Case& c : cases) {
        const fs::path to = dir / "to.mcd";
        psx_test::write_file(to, c.dest);
        std::string why;
        EXPECT_EQ(launcher_memcard_copy_save(from.c_str(), c.first, to.c_str(), &why), -1) << c.what;
        EXPECT_EQ(why, c.why) << c.what;
        EXPECT_EQ(psx_test::read_file(to), c.dest) << c.what;
        EXPECT_EQ(psx_test::read_file(from), source) << c.what;
    }
    std::string why;
    EXPECT_EQ(launcher_memcard_copy_save(from.c_str(), 2, from.c_str(), &why), -1);
    EXPECT_EQ(why, "Both slots hold the same card file.");
    EXPECT_EQ(launcher_memcard_copy_save((dir / "none.mcd").c_str(), 2, (dir / "new.mcd").c_str(), &why), -1);
    EXPECT_FALSE(fs::exists(dir / "new.mcd")) << "nothing is made from a card that cannot be read";
    EXPECT_EQ(launcher_memcard_copy_save(from.c_str(), 2, "", &why), -1);
    EXPECT_EQ(psx_test::read_file(from), source);
}

}  // namespace

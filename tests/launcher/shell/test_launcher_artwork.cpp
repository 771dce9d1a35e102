// Artwork beside the game: which files of a serial's folder are listed, in which order, and the
// serials that never reach the file system.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/shell/launcher_artwork.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> names(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const fs::path& p : paths) out.push_back(p.filename().string());
    return out;
}

TEST(LauncherArtwork, RanksByWordsAnywhereInTheName) {
    const struct {
        const char* path;
        int rank;
    } cases[] = {{"a/Front.PNG", 0}, {"front_hi.png", 0}, {"Back.jpg", 1},   {"backdrop.png", 1},
                 {"disc.tga", 2},    {"discovery.jpg", 2}, {"extra.png", 3}, {"front/", 3},
                 {"disc-back.png", 1}};
    for (const auto& c : cases) EXPECT_EQ(launcher_artwork::rank(c.path), c.rank) << c.path;
}

TEST(LauncherArtwork, ListsOnlyImagesOfTheSerialInCoverOrder) {
    psx_test::TempDir dir;
    const fs::path folder = dir.path() / "artwork/SLUS-90417";
    fs::create_directories(folder / "front");
    for (const char* n : {"Back.jpg", "front_hi.png", "disc.tga", "extra.png", "Front.PNG", "cover.webp", "notes.txt"})
        psx_test::write_file(folder / n, "x");
    fs::create_symlink(folder / "extra.png", folder / "front.png");
    // A file over 32 MiB is not listed; one of exactly 32 MiB is.
    fs::resize_file(folder / "extra.png", 33554432);
    psx_test::write_file(folder / "big_back.png", "x");
    fs::resize_file(folder / "big_back.png", 33554433);
    EXPECT_EQ(names(launcher_artwork::scan(dir.path() / "artwork", "SLUS-90417")),
              (std::vector<std::string>{"Front.PNG", "front_hi.png", "Back.jpg", "disc.tga", "extra.png"}));
    // The listed paths are absolute and normalised, whatever form the root had.
    const auto listed = launcher_artwork::scan(dir.path() / "artwork/./x/..", "SLUS-90417");
    ASSERT_EQ(listed.size(), 5u);
    EXPECT_EQ(listed[0], (folder / "Front.PNG").lexically_normal());
}

TEST(LauncherArtwork, UnusableSerialsAndMissingFoldersGiveNothing) {
    psx_test::TempDir dir;
    // Each of these names a folder that does hold an image: the serial alone must refuse it.
    fs::create_directories(dir.path() / "artwork/sub");
    psx_test::write_file(dir.path() / "artwork/sub/front.png", "x");
    psx_test::write_file(dir.path() / "artwork/.hidden", "x");
    fs::create_directories(dir.path() / "artwork/.h");
    psx_test::write_file(dir.path() / "artwork/.h/front.png", "x");
    psx_test::write_file(dir.path() / "front.png", "x");
    const std::string long_serial(65, 'A');
    for (const char* serial : {"", ".h", "sub/", "../artwork/sub", "..", long_serial.c_str(), "SLUS 90417", static_cast<const char*>(nullptr)})
        EXPECT_TRUE(launcher_artwork::scan(dir.path() / "artwork", serial).empty()) << (serial ? serial : "(null)");
    EXPECT_TRUE(launcher_artwork::scan(dir.path() / "artwork", "SLUS-00001").empty());
    EXPECT_EQ(launcher_artwork::scan(dir.path() / "artwork", "sub").size(), 1u);
    fs::create_directories(dir.path() / "artwork" / std::string(64, 'A'));
    psx_test::write_file(dir.path() / "artwork" / std::string(64, 'A') / "a.jpeg", "x");
    EXPECT_EQ(launcher_artwork::scan(dir.path() / "artwork", std::string(64, 'A').c_str()).size(), 1u);
}

}  // namespace

// The retail BIOS search near the game that start-up and the setup host share: which file of a
// folder tree it finds first, how far it climbs, and the reference-image test the setup host
// accepts with.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "exec/psx_bios_backend.h"
#include "exec/psx_bios_search.h"
#include "tests/exec/bios_image_fixture.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// Lays out folder trees and checks which file the BIOS search returns, then checks by itself the
// content test it accepts files with. The first entry of the known-image table is the one accepted
// image; other entries serve as images that are known but wrong. It is built once and kept, since
// many cases write it. Each search case gets a new scratch folder, so files of one case cannot be
// found by another.
const std::vector<uint8_t>& reference_image() {
    static const std::vector<uint8_t> img = image_with_crc(psx_known_bios_images[0].crc32);
    return img;
}

TEST(BiosSearch, TheFirstReferenceImageInSearchOrderIsFound) {
    constexpr const char* kStart = "a/b/c/d/e/f/g";  // the first start folder, seven levels deep
    const struct {
        const char* why;
        std::vector<const char*> good, bad, folders;  // relative to the scratch folder
        // Counts the start folder itself: from a/b/c/d/e/f/g, 6 covers g, f, e, d, c and b, so a
        // file in a is missed. 0 sets no limit.
        int levels;
        const char* second_start;  // null: one start folder
        const char* want;          // null: nothing found
    } cases[] = {
        {"the bios sub-folder of the start", {"a/b/c/d/e/f/g/bios/SCPH1001.BIN"}, {}, {}, 6, nullptr,
         "a/b/c/d/e/f/g/bios/SCPH1001.BIN"},
        {"sub-folders before names: bios/ before the folder itself",
         {"a/b/c/d/e/f/g/SCPH1001.BIN", "a/b/c/d/e/f/g/bios/scph-1001.bin"}, {}, {}, 6, nullptr,
         "a/b/c/d/e/f/g/bios/scph-1001.bin"},
        {"the lower-case name and the model's name", {"a/b/c/d/e/f/g/firmware/scph-1001.bin"}, {}, {}, 6, nullptr,
         "a/b/c/d/e/f/g/firmware/scph-1001.bin"},
        {"a wrong image is passed over for one further up", {"a/b/c/d/e/ambertide/bios/scph1001.bin"},
         {"a/b/c/d/e/f/g/bios/SCPH1001.BIN"}, {}, 6, nullptr, "a/b/c/d/e/ambertide/bios/scph1001.bin"},
        {"a folder of the name is no file", {}, {}, {"a/b/c/d/e/f/g/bios/SCPH1001.BIN"}, 6, nullptr, nullptr},
        {"six folders from the start, no further", {"a/SCPH1001.BIN"}, {}, {}, 6, nullptr, nullptr},
        {"to the root without a limit", {"a/SCPH1001.BIN"}, {}, {}, 0, nullptr, "a/SCPH1001.BIN"},
        {"the second start folder", {"other/system/SCPH1001.BIN"}, {}, {}, 6, "other", "other/system/SCPH1001.BIN"},
        {"another name is not looked for", {"a/b/c/d/e/f/g/bios/scph5501.bin"}, {}, {}, 0, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        psx_test::TempDir dir;
        fs::create_directories(dir.path() / kStart);
        fs::create_directories(dir.path() / "other");
        for (const char* f : c.good) {
            fs::create_directories((dir.path() / f).parent_path());
            psx_test::write_bytes(dir.path() / f, reference_image());
        }
        for (const char* f : c.bad) {
            fs::create_directories((dir.path() / f).parent_path());
            // A known image under a name the search looks for, so only its content can rule it
            // out.
            psx_test::write_bytes(dir.path() / f, image_with_crc(psx_known_bios_images[1].crc32));
        }
        for (const char* f : c.folders) fs::create_directories(dir.path() / f);
        std::vector<fs::path> starts = {dir.path() / kStart};
        // With 6 levels the climb from the first start ends at a/b and never reaches "other", so a
        // file there can be found only through this second start.
        if (c.second_start) starts.push_back(dir.path() / c.second_start);
        // The search settles the order of candidates and the function passed in settles which is
        // accepted; a refused file does not end the search.
        const fs::path found = psx_bios_search_near(starts, c.levels, psx_bios_file_is_reference_retail);
        EXPECT_EQ(found, c.want ? dir.path() / c.want : fs::path());
    }
}

TEST(BiosSearch, OnlyTheReferenceImageItselfIsTheTranslatableOne) {
    psx_test::TempDir dir;
    // The reference image with one byte added: a matching beginning is not enough.
    std::vector<uint8_t> longer = reference_image();
    longer.push_back(0);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool want;
    } cases[] = {
        {"reference.bin", reference_image(), true},
        {"other.bin", image_with_crc(psx_known_bios_images[2].crc32), false},
        {"longer.bin", longer, false},
        {"empty.bin", {}, false},
    };
    for (const auto& c : cases) {
        psx_test::write_bytes(dir.path() / c.name, c.bytes);
        EXPECT_EQ(psx_bios_file_is_reference_retail(dir.path() / c.name), c.want) << c.name;
    }
    // A missing file and a folder both give a plain false, so a caller can pass any path without
    // checking it first.
    EXPECT_FALSE(psx_bios_file_is_reference_retail(dir.path() / "missing.bin"));
    EXPECT_FALSE(psx_bios_file_is_reference_retail(dir.path()));
}

}  // namespace

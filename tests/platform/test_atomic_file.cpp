// Atomic file write: each failure text, replacement, empty contents, and never a leftover
// temporary file beside the target.
#include "platform/atomic_file.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

size_t count_entries(const fs::path& dir) {
    size_t n = 0;
    for (auto& e : fs::directory_iterator(dir)) (void)e, n++;
    return n;
}

TEST(AtomicWrite, Cases) {
    psx_test::TempDir dir;
    fs::create_directory(dir / "occupied");
    psx_test::write_file(dir / "occupied" / "inside", "x");  // a non-empty folder can't be replaced
    psx_test::write_file(dir / "old.txt", "previous contents");

    struct Case {
        fs::path target;
        std::string contents;
        bool ok;
        const char* error;
        std::string expect_after;  // contents of the target afterwards ("" and !exists for none)
    } cases[] = {
        {fs::path(), "x", false, "destination has no filename", ""},
        {dir.path() / "", "x", false, "destination has no filename", ""},
        {dir / "missing" / "f.txt", "x", false, "temporary write failed", ""},
        {dir / "new.txt", "fresh", true, nullptr, "fresh"},
        {dir / "old.txt", "replaced", true, nullptr, "replaced"},
        {dir / "empty.txt", "", true, nullptr, ""},
        {dir / "occupied", "x", false, "atomic replace failed", ""},
        {dir / "binary.bin", std::string("\0\r\n\xff", 4), true, nullptr, std::string("\0\r\n\xff", 4)},
    };
    for (const auto& c : cases) {
        std::string error = "untouched";
        bool ok = psx::atomic_write_file(c.target, c.contents, &error);
        EXPECT_EQ(ok, c.ok) << c.target;
        if (c.ok) {
            EXPECT_EQ(error, "untouched") << "success leaves the error text alone";
            EXPECT_EQ(psx_test::read_file(c.target), c.expect_after) << c.target;
        } else {
            EXPECT_EQ(error, c.error) << c.target;
        }
    }
    EXPECT_TRUE(fs::is_directory(dir / "occupied"));
    EXPECT_FALSE(fs::exists(dir / "missing")) << "no folder is created";
    for (auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << "leftover " << e.path();
    // new.txt, old.txt, empty.txt, binary.bin, occupied
    EXPECT_EQ(count_entries(dir.path()), 5u);
}

// The no-replace form: a file already at the target is kept as it is.
TEST(AtomicCreate, WritesOnlyWhereNothingIsAndLeavesNoTemporaryFile) {
    psx_test::TempDir dir;
    psx_test::write_file(dir / "kept.png", "edited by hand");
    struct Case {
        fs::path target;
        bool ok, existed;
        const char* error;
        std::string after;
    } cases[] = {
        {dir / "new.png", true, false, nullptr, "written"},
        {dir / "kept.png", true, true, nullptr, "edited by hand"},
        {dir / "new.png", true, true, nullptr, "written"},  // the second writer finds the first's file
        {dir / "missing" / "f.png", false, false, "temporary create failed", ""},
        {fs::path(), false, false, "destination has no filename", ""},
    };
    for (const Case& c : cases) {
        std::string error = "untouched";
        bool existed = !c.existed;
        EXPECT_EQ(psx::atomic_create_file(c.target, "written", &error, &existed), c.ok) << c.target;
        EXPECT_EQ(existed, c.existed) << c.target;
        EXPECT_EQ(error, c.error ? c.error : "untouched") << c.target;
        if (c.ok) EXPECT_EQ(psx_test::read_file(c.target), c.after) << c.target;
    }
    for (auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().string().find(".partial-"), std::string::npos) << "leftover " << e.path();
    EXPECT_EQ(count_entries(dir.path()), 2u);
}

TEST(AtomicWrite, NullErrorPointerIsAllowed) {
    EXPECT_FALSE(psx::atomic_write_file(fs::path(), "x", nullptr));
}

}  // namespace

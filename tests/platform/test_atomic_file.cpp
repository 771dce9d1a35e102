// Atomic file write: each failure text, replacement, empty contents, never a leftover temporary
// file beside the target, the clean-up of a killed writer's files, and the two-step form.
#include "platform/atomic_file.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using psx_test::count_entries;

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
        {dir / "missing" / "f.txt", "x", false, "temporary write failed: No such file or directory", ""},
        {dir / "new.txt", "fresh", true, nullptr, "fresh"},
        {dir / "old.txt", "replaced", true, nullptr, "replaced"},
        {dir / "empty.txt", "", true, nullptr, ""},
        {dir / "occupied", "x", false, "atomic replace failed: Is a directory", ""},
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
        {dir / "missing" / "f.png", false, false, "temporary create failed: No such file or directory", ""},
        {fs::path(), false, false, "destination has no filename", ""},
    };
    for (const Case& c : cases) {
        std::string error = "untouched";
        bool existed = !c.existed;
        EXPECT_EQ(psx::atomic_create_file(c.target, "written", &error, &existed), c.ok) << c.target;
        EXPECT_EQ(existed, c.existed) << c.target;
        EXPECT_EQ(error, c.error ? c.error : "untouched") << c.target;
        if (c.ok) { EXPECT_EQ(psx_test::read_file(c.target), c.after) << c.target; }
    }
    for (auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << "leftover " << e.path();
    EXPECT_EQ(count_entries(dir.path()), 2u);
}

TEST(AtomicWrite, NullErrorPointerIsAllowed) {
    EXPECT_FALSE(psx::atomic_write_file(fs::path(), "x", nullptr));
}

}  // namespace

// A writer killed after creating its temporary file leaves it; the next write of the same target
// removes it, and keeps those of live writers and of other targets.
TEST(AtomicWrite, TemporaryFilesOfDeadWritersGoAtTheNextWrite) {
    psx_test::TempDir dir;
    const std::string dead = std::to_string(psx_test::ended_process_id()), live = std::to_string(::getppid());
    const fs::path stale_old = dir / ("keybinds.ini." + dead + ".tmp");
    const fs::path stale_new = dir / ("keybinds.ini." + dead + ".q81x.tmp");
    const fs::path running = dir / ("keybinds.ini." + live + ".a1.tmp");
    const fs::path other = dir / ("input.ini." + dead + ".tmp");
    for (const fs::path& p : {stale_old, stale_new, running, other}) psx_test::write_file(p, "half");
    ASSERT_TRUE(psx::atomic_write_file(dir / "keybinds.ini", "whole"));
    EXPECT_FALSE(fs::exists(stale_old));
    EXPECT_FALSE(fs::exists(stale_new));
    EXPECT_TRUE(fs::exists(running)) << "a live writer may still rename its file";
    EXPECT_TRUE(fs::exists(other)) << "another target's writer is not this write's business";
    EXPECT_EQ(psx_test::read_file(dir / "keybinds.ini"), "whole");
}

// Two files that must change together: nothing is in place before the commit, and a prepared
// file that is dropped leaves neither the target changed nor a temporary file.
TEST(AtomicWrite, PreparedFileTakesEffectOnlyWhenCommitted) {
    psx_test::TempDir dir;
    psx_test::write_file(dir / "a.thumb", "old");
    {
        psx::PreparedFile f;
        ASSERT_TRUE(psx::atomic_prepare_file(dir / "a.thumb", "new", f));
        EXPECT_TRUE(f.prepared());
        EXPECT_EQ(psx_test::read_file(dir / "a.thumb"), "old");
    }
    EXPECT_EQ(psx_test::read_file(dir / "a.thumb"), "old");
    EXPECT_EQ(count_entries(dir.path()), 1u);
    psx::PreparedFile f;
    std::string error;
    EXPECT_FALSE(psx::atomic_commit_file(f, &error)) << "nothing prepared";
    ASSERT_TRUE(psx::atomic_prepare_file(dir / "a.thumb", "new", f));
    ASSERT_TRUE(psx::atomic_commit_file(f));
    EXPECT_FALSE(f.prepared());
    EXPECT_EQ(psx_test::read_file(dir / "a.thumb"), "new");
    EXPECT_EQ(count_entries(dir.path()), 1u);
}

// A full disk and a read-only folder each give the system's own reason, and the old file stays.
// Needs a small file system of its own (mounting is a root privilege; skipped without it).
TEST(AtomicWrite, FullAndReadOnlyFileSystemsSayWhy) {
    struct Case {
        bool read_only;
        std::string contents;
        const char* error;
    } cases[] = {
        {false, std::string(256 * 1024, 'x'), "temporary write failed: No space left on device"},
        {true, "small", "temporary write failed: Read-only file system"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        psx_test::SmallFileSystem fs64k;
        if (!fs64k.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
        psx_test::write_file(fs64k / "settings.toml", "old");
        if (c.read_only) {
            ASSERT_TRUE(fs64k.make_read_only());
        }
        std::string error;
        EXPECT_FALSE(psx::atomic_write_file(fs64k / "settings.toml", c.contents, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(psx_test::read_file(fs64k / "settings.toml"), "old");
        EXPECT_EQ(count_entries(fs64k.path()), 1u);
    }
}

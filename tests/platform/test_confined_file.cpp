// Confined output files: a name the process made may be written again, any other file at the
// name is refused and kept, also one that took over the inode of a file made here and deleted.
#include "platform/confined_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

bool write_confined(const fs::path& dir, const char* name, const std::string& bytes) {
    const char* why = nullptr;
    const int fd = psx_open_confined(dir.c_str(), name, &why);
    if (fd < 0) return false;
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == (ssize_t)bytes.size();
    ::close(fd);
    return ok;
}

}  // namespace

TEST(ConfinedFile, OnlyFilesThisProcessMadeAreWrittenAgain) {
    psx_test::TempDir dir;
    ASSERT_TRUE(write_confined(dir.path(), "shot.png", "one"));
    EXPECT_TRUE(write_confined(dir.path(), "shot.png", "two"));
    EXPECT_EQ(psx_test::read_file(dir / "shot.png"), "two");

    psx_test::write_file(dir / "card1.mcd", "card");
    EXPECT_FALSE(write_confined(dir.path(), "card1.mcd", "picture"));
    EXPECT_EQ(psx_test::read_file(dir / "card1.mcd"), "card");

    // A file made here, deleted, and another file made at once: the file system often hands the
    // new one the old inode, which must not make it ours. Several rounds, as reuse is not promised.
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        const std::string name = "reused" + std::to_string(round) + ".bin";
        ASSERT_TRUE(write_confined(dir.path(), name.c_str(), "ours"));
        fs::remove(dir / name);
        psx_test::write_file(dir / name, "players");
        EXPECT_FALSE(write_confined(dir.path(), name.c_str(), "picture"));
        EXPECT_EQ(psx_test::read_file(dir / name), "players");
    }
}

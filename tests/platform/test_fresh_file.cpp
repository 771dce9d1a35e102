// Fresh report files: whatever already sits at the name (a planted link, a second hard link, a
// FIFO) is replaced, never written through; a folder is refused and kept.
#include "platform/fresh_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

TEST(FreshFile, WhateverSitsAtTheNameIsReplacedNotFollowed) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& name, const fs::path& victim)> plant;
        bool victim_exists_after;  // the victim is a file the planted entry pointed at
    } cases[] = {
        {"nothing", [](const fs::path&, const fs::path&) {}, false},
        {"old report", [](const fs::path& n, const fs::path&) { psx_test::write_file(n, "old"); }, false},
        {"link to a file", [](const fs::path& n, const fs::path& v) {
             psx_test::write_file(v, "precious");
             fs::create_symlink(v, n);
         }, true},
        {"dangling link", [](const fs::path& n, const fs::path& v) { fs::create_symlink(v, n); }, false},
        {"hard link", [](const fs::path& n, const fs::path& v) {
             psx_test::write_file(v, "precious");
             fs::create_hard_link(v, n);
         }, true},
        {"fifo with no reader", [](const fs::path& n, const fs::path&) {
             ASSERT_EQ(::mkfifo(n.c_str(), 0644), 0);
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        psx_test::TempDir dir;
        const fs::path name = dir / "psx_crash.txt", victim = dir / "victim.txt";
        c.plant(name, victim);
        const int fd = psx_open_fresh_file(name.c_str(), 0644);
        ASSERT_GE(fd, 0) << strerror(errno);
        ASSERT_EQ(::write(fd, "new\n", 4), 4);
        ::close(fd);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name)));
        EXPECT_EQ(psx_test::read_file(name), "new\n");
        EXPECT_EQ(fs::exists(victim), c.victim_exists_after);
        if (c.victim_exists_after) {
            EXPECT_EQ(psx_test::read_file(victim), "precious");
        }
    }
}

TEST(FreshFile, FolderAtTheNameIsKept) {
    psx_test::TempDir dir;
    fs::create_directory(dir / "psx_crash.txt");
    psx_test::write_file(dir / "psx_crash.txt" / "inside", "x");
    EXPECT_EQ(psx_open_fresh_file((dir / "psx_crash.txt").c_str(), 0644), -1);
    EXPECT_EQ(psx_test::read_file(dir / "psx_crash.txt" / "inside"), "x");
    EXPECT_EQ(psx_open_fresh_file("", 0644), -1);
}

// Fresh files: whatever already sits at the name (a planted link, a second hard link, a FIFO) is
// replaced, never written through; a folder is refused and kept; no temporary file survives; the
// names of temporary files are told apart from other files.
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

using psx_test::count_entries;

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
        ASSERT_EQ(psx_fresh_file_write(name.c_str(), "new\n", 4, 0644), 0) << strerror(errno);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name)));
        EXPECT_EQ(psx_test::read_file(name), "new\n");
        EXPECT_EQ(fs::exists(victim), c.victim_exists_after);
        if (c.victim_exists_after) {
            EXPECT_EQ(psx_test::read_file(victim), "precious");
        }
        EXPECT_EQ(count_entries(dir.path()), c.victim_exists_after ? 2u : 1u) << "a temporary file was left";
    }
}

TEST(FreshFile, FolderAtTheNameIsKept) {
    psx_test::TempDir dir;
    fs::create_directory(dir / "psx_crash.txt");
    psx_test::write_file(dir / "psx_crash.txt" / "inside", "x");
    EXPECT_EQ(psx_fresh_file_write((dir / "psx_crash.txt").c_str(), "y", 1, 0644), -1);
    EXPECT_EQ(psx_test::read_file(dir / "psx_crash.txt" / "inside"), "x");
    EXPECT_EQ(count_entries(dir.path()), 1u) << "the temporary file is removed";
    EXPECT_EQ(psx_fresh_file_write("", "y", 1, 0644), -1);
    EXPECT_EQ(psx_fresh_file_write((dir / "missing" / "f").c_str(), "y", 1, 0644), -1);
    EXPECT_EQ(errno, ENOENT);
}

// Two writers of one name never share a temporary file, and a cancelled one leaves nothing.
TEST(FreshFile, TemporaryNamesAreFreshAndCancelLeavesTheTargetAlone) {
    psx_test::TempDir dir;
    const fs::path name = dir / "report.json";
    psx_test::write_file(name, "old");
    PsxFreshFile a, b;
    ASSERT_GE(psx_fresh_file_begin(&a, name.c_str(), 0644), 0);
    ASSERT_GE(psx_fresh_file_begin(&b, name.c_str(), 0644), 0);
    EXPECT_STRNE(a.temp, b.temp);
    const std::string base = name.filename().string();
    EXPECT_EQ(psx_fresh_file_temp_owner(fs::path(a.temp).filename().c_str(), base.c_str()), (long)::getpid());
    ASSERT_EQ(::write(b.fd, "b", 1), 1);
    psx_fresh_file_cancel(&a);
    ASSERT_EQ(psx_fresh_file_commit(&b), 0);
    EXPECT_EQ(psx_test::read_file(name), "b");
    EXPECT_EQ(count_entries(dir.path()), 1u);
}

TEST(FreshFile, TemporaryOwnerOfANameAndOnlyOfItsOwnTarget) {
    struct Case {
        const char* name;
        long owner;
    } cases[] = {
        {"keybinds.ini.4242.tmp", 4242},         // the older form without a random part
        {"keybinds.ini.4242.t9zk1.tmp", 4242},   // the random part may begin with 't'
        {"keybinds.ini.17.abc123.tmp", 17},
        {"keybinds.ini", 0},
        {"keybinds.ini.tmp", 0},
        {"keybinds.ini.x42.tmp", 0},
        {"keybinds.ini.42.ABC.tmp", 0},          // only the characters this layer draws
        {"keybinds.ini.42.abc.tmp.old", 0},
        {"keybinds.ini.42..tmp", 0},
        {"keybinds.ini2.42.tmp", 0},              // another file's temporary
        {"input.ini.42.tmp", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(psx_fresh_file_temp_owner(c.name, "keybinds.ini"), c.owner) << c.name;
}

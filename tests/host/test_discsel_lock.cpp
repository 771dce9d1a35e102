// Single-instance lock between real processes: a holder program keeps the lock until its
// standard input closes, so the test decides when the first program ends without waiting on time.
#include "host/disc/program_set_lock.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Holder {
    FILE* in = nullptr;   // the holder's standard input
    FILE* out = nullptr;  // its standard output
    pid_t pid = -1;
};

// Starts the holder on `folder` and reads its "lock=N" line.
Holder start_holder(const std::string& folder, int* result) {
    int to_child[2], from_child[2];
    Holder h;
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) return h;
    h.pid = fork();
    if (h.pid == 0) {
        dup2(to_child[0], 0);
        dup2(from_child[1], 1);
        close(to_child[1]);
        close(from_child[0]);
        execl(DISCSEL_LOCK_HOLDER, DISCSEL_LOCK_HOLDER, folder.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    h.in = fdopen(to_child[1], "w");
    h.out = fdopen(from_child[0], "r");
    *result = -99;
    if (std::fscanf(h.out, "lock=%d", result) != 1) *result = -98;
    return h;
}

int finish(Holder& h) {
    std::fclose(h.in);
    std::fclose(h.out);
    int status = 0;
    waitpid(h.pid, &status, 0);
    return status;
}

TEST(ProgramSetLock, SecondProcessIsRefusedUntilTheFirstEnds) {
    psx_test::TempDir cards;
    int first = 0, second = 0, third = 0;
    Holder a = start_holder(cards.path().string(), &first);
    EXPECT_EQ(first, 1);
    Holder b = start_holder(cards.path().string() + "/", &second);
    EXPECT_EQ(second, 0);  // same lock path with a trailing slash
    finish(b);
    finish(a);
    Holder c = start_holder(cards.path().string(), &third);
    EXPECT_EQ(third, 1);  // a leftover file does not block a new start
    finish(c);
}

TEST(ProgramSetLock, LongFoldersAreStillProtected) {
    psx_test::TempDir root;
    std::string deep = root.path().string();
    while (deep.size() < 1300) {
        deep += "/" + std::string(60, 'd');
    }
    std::filesystem::create_directories(deep);
    int first = 0, second = 0;
    Holder a = start_holder(deep, &first);
    Holder b = start_holder(deep, &second);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    finish(b);
    finish(a);
}

TEST(ProgramSetLock, InProcessAnswers) {
    disc_program_set_lock_reset_for_tests();
    psx_test::TempDir cards;
    EXPECT_EQ(psx_program_set_lock_acquire(nullptr), -1);
    EXPECT_EQ(psx_program_set_lock_acquire(""), -1);
    EXPECT_EQ(psx_program_set_lock_acquire((cards.path() / "missing").string().c_str()), -1);
    EXPECT_EQ(psx_program_set_lock_acquire(cards.path().string().c_str()), 1);
    EXPECT_EQ(psx_program_set_lock_acquire("/elsewhere"), 1);  // already held by this process
    disc_program_set_lock_reset_for_tests();
}

}  // namespace

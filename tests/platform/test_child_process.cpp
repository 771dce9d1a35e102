// Child processes: argument vectors reach the child unchanged (no shell), output lines arrive in
// order with CR dropped, exit codes and signals are reported, and stopping the groups ends the
// child's own children too and refuses later starts until allowed again.
#include "platform/child_process.h"
#include "platform/temp_dir.h"
#include "tests/support/process_watch.h"
#include "tests/support/product_harness.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> run_lines(const std::vector<std::string>& argv, int* code) {
    psx::ChildSpawn job;
    job.argv = argv;
    job.capture_output = true;
    psx::ChildProcess child;
    std::vector<std::string> lines;
    if (!psx::child_spawn(job, &child)) {
        *code = -1;
        return lines;
    }
    psx::child_read_lines(child, [&](const std::string& l) { lines.push_back(l); });
    *code = psx::child_wait(child);
    return lines;
}

TEST(ChildProcess, ArgumentsOutputAndExitCodes) {
    int code = 0;
    // Quotes, blanks and a semicolon would be reinterpreted by a shell; here they arrive verbatim.
    auto lines = run_lines({"printf", "%s|\\r\\n%s\\n", "a \"b\"; c", "$HOME"}, &code);
    EXPECT_EQ(code, 0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "a \"b\"; c|");
    EXPECT_EQ(lines[1], "$HOME");

    struct Case {
        std::vector<std::string> argv;
        int code;
    } cases[] = {
        {{"sh", "-c", "exit 3"}, 3},
        {{"sh", "-c", "kill -TERM $$"}, 128 + SIGTERM},
        {{"no-such-program-for-this-test"}, -1},
    };
    for (const Case& c : cases) {
        psx::ChildSpawn job;
        job.argv = c.argv;
        job.quiet = true;
        EXPECT_EQ(psx::child_run_wait(job), c.code) << c.argv[0];
    }
    EXPECT_EQ(psx::child_live_group_count(), 0);

    // The child leads a group of its own, or stays in ours (and then is never listed).
    for (const bool own : {true, false}) {
        psx::ChildSpawn group;
        group.argv = {"cut", "-d", " ", "-f", "5", "/proc/self/stat"};
        group.capture_output = true;
        group.own_group = own;
        psx::ChildProcess child;
        ASSERT_TRUE(psx::child_spawn(group, &child));
        EXPECT_EQ(psx::child_live_group_count(), own ? 1 : 0);
        const pid_t pid = child.pid;
        std::string pgid;
        psx::child_read_lines(child, [&](const std::string& l) { pgid = l; });
        EXPECT_EQ(psx::child_wait(child), 0);
        EXPECT_EQ(pgid, std::to_string(own ? pid : getpgrp())) << own;
    }

    psx::TempDir dir("child-cwd-");
    ASSERT_TRUE(dir.ok());
    psx::ChildSpawn job;
    job.argv = {"pwd"};
    job.cwd = dir.path();
    std::string first;
    EXPECT_EQ(psx::child_run_first_line(job, &first), 0);
    EXPECT_EQ(fs::canonical(first), fs::canonical(dir.path()));
}

TEST(ChildProcess, StoppingEndsTheWholeGroupAndRefusesNewStarts) {
    psx::TempDir dir("child-group-");
    const fs::path pid_file = dir.path() / "grandchild.pid";
    psx::ChildSpawn job;
    // The child starts a grandchild, reports its id and waits on it.
    job.argv = {"sh", "-c", "sleep 600 & echo $! > \"$1\"; echo started; wait", "sh", pid_file.string()};
    job.capture_output = true;
    psx::ChildProcess child;
    ASSERT_TRUE(psx::child_spawn(job, &child));
    std::string first;
    char c;
    while (read(child.read_fd, &c, 1) == 1 && c != '\n') first.push_back(c);
    ASSERT_EQ(first, "started");
    pid_t grandchild = 0;
    std::ifstream(pid_file) >> grandchild;
    ASSERT_GT(grandchild, 0);
    // Watched from while it runs: its end is the kernel's notice, however long a loaded machine
    // takes to deliver the kill.
    const psx_test::ProcessWatch grandchild_end(grandchild);
    ASSERT_TRUE(grandchild_end.valid());

    EXPECT_EQ(psx::child_stop_all_groups(SIGKILL), 1);
    psx::ChildSpawn later;
    later.argv = {"true"};
    EXPECT_EQ(psx::child_run_wait(later), -1);  // refused while stopping
    EXPECT_EQ(psx::child_wait(child), 128 + SIGKILL);
    EXPECT_TRUE(grandchild_end.ended(int(psx_test::kReactLimit.count())));
    psx::child_allow_spawns();
    EXPECT_EQ(psx::child_run_wait(later), 0);
}

}  // namespace

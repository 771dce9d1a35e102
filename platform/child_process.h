// Child processes started from an argument vector through posix_spawn, never through a shell:
// each child leads its own process group, optionally with its standard output and error on one
// pipe that the caller reads line by line. Every live group is listed, so quitting can end them
// all (and an exit handler ends whatever is still running). Any thread may start, read and wait;
// the list has its own lock.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace psx {

struct ChildSpawn {
    std::vector<std::string> argv;  // argv[0] is searched on PATH when it has no '/'
    std::filesystem::path cwd;      // empty: this process's working folder
    bool capture_output = false;    // standard output and error into one pipe (read_fd)
    bool quiet = false;             // without capture: output and error go to /dev/null
    // With capture: only standard output is read, error goes to /dev/null, for a tool whose answer
    // is its output and whose libraries may warn on error at any moment (a dialog's GTK warnings).
    bool capture_stdout_only = false;
    bool null_stdin = false;        // standard input from /dev/null instead of this process's
    bool low_priority = false;      // the child's group runs at nice 10
    // False: the child stays in this process's group, so whoever ends that group ends it too (a
    // tool's own helper); such a child is not listed and never signalled by the calls below.
    bool own_group = true;
    // The child's whole environment ("NAME=value" each); without it the child inherits ours.
    // A block of its own, so nothing calls setenv while other threads run.
    bool own_environment = false;
    std::vector<std::string> environment;
};

struct ChildProcess {
    pid_t pid = -1;
    int read_fd = -1;
};

// Starts the child; false (with the system error in *err) when it cannot start, a program that
// is not found included.
bool child_spawn(const ChildSpawn& job, ChildProcess* out, int* err = nullptr);
// Reads the pipe to its end in 512-byte blocks; each line (CR dropped, at most `max_line` bytes
// kept) goes to `on_line`, a last line without a line feed too. Closes the pipe.
void child_read_lines(ChildProcess& child, const std::function<void(const std::string&)>& on_line,
                      size_t max_line = 16383);
// Waits without a limit and leaves the group list. The exit code, 128 + the signal for a child
// ended by one, -1 when the child cannot be waited for.
int child_wait(ChildProcess& child);
// Starts, drains (and drops) the output when captured, and waits: the exit code, or -1 when the
// child could not start.
int child_run_wait(const ChildSpawn& job);
// Starts with captured output and keeps the first line; the exit code or -1.
int child_run_first_line(const ChildSpawn& job, std::string* first_line);
// Sends `sig` to every listed process group; the number signalled. Groups whose leader was reaped
// are never signalled (their ids may already be reused).
int child_signal_all_groups(int sig);
// Sends `sig` to the child's process group while its leader is listed (not yet reaped); false
// otherwise, so a reused process id is never signalled.
bool child_signal_group(const ChildProcess& child, int sig);
// This process's environment sorted by name without regard to case, with the variables named in
// `drop` (compared without regard to case) left out and `add` put in: a block for `environment`.
std::vector<std::string> child_environment_with(const std::vector<std::string>& add, const std::vector<std::string>& drop);
// As child_signal_all_groups, and refuses every later start (ECANCELED) until
// child_allow_spawns: a stopping job cannot start a new child after the signal went out.
int child_stop_all_groups(int sig);
void child_allow_spawns();
int child_live_group_count();

}  // namespace psx

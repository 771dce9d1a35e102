// Child processes over posix_spawn (see the header). A group stays listed until its leader is
// reaped; child_wait looks at the exit with WNOWAIT first, leaves the list under the lock, and
// only then reaps, so a signal to a listed group can never reach a reused process id.
#include "platform/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

extern char** environ;

namespace psx {
namespace {

// One lock guards all the fields. Each listed pid is both a group leader and the id of its group,
// because child_spawn asks for a new group with setpgroup 0.
struct GroupList {
    std::mutex lock;
    std::vector<pid_t> pids;
    bool exit_handler = false;
    bool refused = false;
};

GroupList& groups() {
    static GroupList* g = new GroupList;  // outlives every static destructor for the exit handler
    return *g;
}

void end_groups_at_exit() { child_signal_all_groups(SIGTERM); }

// Caller holds the lock.
void list_add_locked(GroupList& g, pid_t pid) {
    // The exit handler is registered with the first group only, so it runs once however many
    // children are started.
    g.pids.push_back(pid);
    if (!g.exit_handler) {
        g.exit_handler = true;
        std::atexit(end_groups_at_exit);
    }
}

// Takes the lock itself, so it must not be called with the lock held: std::mutex is not recursive.
void list_remove(pid_t pid) {
    GroupList& g = groups();
    std::lock_guard<std::mutex> hold(g.lock);
    g.pids.erase(std::remove(g.pids.begin(), g.pids.end(), pid), g.pids.end());
}

}  // namespace

// Sets up the child's descriptors, group and signals as spawn attributes, then starts it. On
// failure *out is left untouched. After success the caller owes a child_wait, which closes read_fd
// if it is still open, unlists the group and reaps the child.
bool child_spawn(const ChildSpawn& job, ChildProcess* out, int* err) {
    if (err) *err = 0;
    if (!out || job.argv.empty()) {
        if (err) *err = EINVAL;
        return false;
    }
    int pipe_fd[2] = {-1, -1};
    // Close-on-exec keeps both ends out of other children started meanwhile; a stray copy of the
    // write end would hold back the reader's end of file. The dup2 copies made for the child do
    // not carry the flag.
    if (job.capture_output && pipe2(pipe_fd, O_CLOEXEC) != 0) {
        if (err) *err = errno;
        return false;
    }
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    if (job.capture_output) {
        posix_spawn_file_actions_adddup2(&fa, pipe_fd[1], 1);
        if (job.capture_stdout_only)
            posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        else
            posix_spawn_file_actions_adddup2(&fa, pipe_fd[1], 2);
    } else if (job.quiet) {
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    }
    if (job.null_stdin) posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // The folder changes in the child only, so other threads here keep their working folder.
    if (!job.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, job.cwd.c_str());
    // Its own group, so ending a job ends the tool and everything the tool started.
    if (job.own_group) posix_spawnattr_setpgroup(&attr, 0);
    // A blocked or ignored signal would stay so across exec. The empty mask and default actions
    // let SIGTERM end a child even if this process blocks or ignores it.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t dflt;
    sigemptyset(&dflt);
    sigaddset(&dflt, SIGPIPE);
    sigaddset(&dflt, SIGTERM);
    sigaddset(&dflt, SIGINT);
    posix_spawnattr_setsigdefault(&attr, &dflt);
    posix_spawnattr_setflags(&attr, (job.own_group ? POSIX_SPAWN_SETPGROUP : 0) | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // The pointers borrow the strings in job, which outlives the call, and the list must end with
    // a null pointer.
    std::vector<char*> args;
    args.reserve(job.argv.size() + 1);
    for (const std::string& a : job.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    if (job.own_environment) {
        env.reserve(job.environment.size() + 1);
        for (const std::string& e : job.environment) env.push_back(const_cast<char*>(e.c_str()));
        env.push_back(nullptr);
    }
    pid_t pid = -1;
    // Start and listing happen under the list's lock, so a stop racing a start either signals
    // the new group or refuses the start.
    GroupList& g = groups();
    // posix_spawnp returns its error number rather than setting errno, so rc goes straight to
    // *err.
    int rc;
    {
        std::lock_guard<std::mutex> hold(g.lock);
        // argv[0] is searched on this process's PATH even when the child gets its own block.
        rc = g.refused ? ECANCELED
                       : posix_spawnp(&pid, args[0], &fa, &attr, args.data(), job.own_environment ? env.data() : environ);
        if (rc == 0 && job.own_group) list_add_locked(g, pid);
        // posix_spawn has no priority attribute; the child may run a moment at ours before this.
        if (rc == 0 && job.low_priority && job.own_group) setpriority(PRIO_PGRP, static_cast<id_t>(pid), 10);
    }
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // The child has its own copies. If this end stayed open here, child_read_lines would never see
    // the end of the pipe.
    if (job.capture_output) close(pipe_fd[1]);
    if (rc != 0) {
        if (job.capture_output) close(pipe_fd[0]);
        if (err) *err = rc;
        return false;
    }
    out->pid = pid;
    out->read_fd = job.capture_output ? pipe_fd[0] : -1;
    return true;
}

// The partial line survives from one block to the next, so a line may span several reads. With
// max_line 3, "abcdef" arrives as "abc" and the rest is dropped up to the line feed. An empty
// on_line just drains the pipe.
void child_read_lines(ChildProcess& child, const std::function<void(const std::string&)>& on_line, size_t max_line) {
    if (child.read_fd < 0) return;
    std::string line;
    char block[512];
    for (;;) {
        const ssize_t n = read(child.read_fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            const char c = block[i];
            if (c == '\r') continue;
            if (c == '\n') {
                if (on_line) on_line(line);
                line.clear();
            } else if (line.size() < max_line) {
                line.push_back(c);
            }
        }
    }
    if (!line.empty() && on_line) on_line(line);
    close(child.read_fd);
    child.read_fd = -1;
}

// The read end is closed before waiting, so a child still writing gets SIGPIPE or EPIPE instead of
// blocking on a full pipe. pid ends as -1, so a second call returns -1.
int child_wait(ChildProcess& child) {
    if (child.read_fd >= 0) {
        close(child.read_fd);
        child.read_fd = -1;
    }
    if (child.pid <= 0) return -1;
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOWAIT) != 0) {
        // A child that cannot be waited for is unlisted too, or later signals would still go to
        // its id.
        if (errno != EINTR) {
            list_remove(child.pid);
            child.pid = -1;
            return -1;
        }
    }
    list_remove(child.pid);
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    child.pid = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child ended by SIGTERM, signal 15, gives 143.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

int child_run_wait(const ChildSpawn& job) {
    ChildProcess child;
    if (!child_spawn(job, &child)) return -1;
    // Draining comes before the wait: a child that fills the pipe would block, and the wait would
    // not return.
    if (job.capture_output) child_read_lines(child, nullptr);
    return child_wait(child);
}

int child_run_first_line(const ChildSpawn& job, std::string* first_line) {
    // Works on a copy, so capture can be forced on without changing the caller's job.
    ChildSpawn s = job;
    s.capture_output = true;
    ChildProcess child;
    if (!child_spawn(s, &child)) return -1;
    bool have = false;
    // Reading goes on after the first line so the child can finish its output. Without any line,
    // *first_line keeps its old value.
    child_read_lines(child, [&](const std::string& line) {
        if (!have && first_line) *first_line = line;
        have = true;
    });
    return child_wait(child);
}

int child_signal_all_groups(int sig) {
    GroupList& g = groups();
    std::lock_guard<std::mutex> hold(g.lock);
    int n = 0;
    // A negative pid addresses the whole group. Holding the lock keeps child_wait from unlisting,
    // and so from reaping, a leader during the loop.
    for (pid_t pid : g.pids)
        if (kill(-pid, sig) == 0) ++n;
    return n;
}

bool child_signal_group(const ChildProcess& child, int sig) {
    if (child.pid <= 0) return false;
    GroupList& g = groups();
    std::lock_guard<std::mutex> hold(g.lock);
    // Search and kill share one hold of the lock, so the leader cannot be reaped between them. A
    // child started without its own group is not listed and gives false.
    if (std::find(g.pids.begin(), g.pids.end(), child.pid) == g.pids.end()) return false;
    return kill(-child.pid, sig) == 0;
}

// Names in add replace only an exact match, while drop ignores case: adding "Home=x" keeps an
// inherited HOME, but dropping "home" removes it.
std::vector<std::string> child_environment_with(const std::vector<std::string>& add, const std::vector<std::string>& drop) {
    auto name_of = [](const std::string& e) { return e.substr(0, e.find('=')); };
    auto dropped = [&](const std::string& name) {
        for (const std::string& d : drop)
            if (strcasecmp(d.c_str(), name.c_str()) == 0) return true;
        for (const std::string& a : add)
            if (name_of(a) == name) return true;
        return false;
    };
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e)
        if (!dropped(name_of(*e))) out.emplace_back(*e);
    out.insert(out.end(), add.begin(), add.end());
    // Names that differ only in case compare equal, and the stable sort keeps inherited ones ahead
    // of added ones.
    std::stable_sort(out.begin(), out.end(), [&](const std::string& a, const std::string& b) {
        return strcasecmp(name_of(a).c_str(), name_of(b).c_str()) < 0;
    });
    return out;
}

int child_stop_all_groups(int sig) {
    GroupList& g = groups();
    std::lock_guard<std::mutex> hold(g.lock);
    // Set under the lock that child_spawn holds while starting, so each start is either already in
    // pids or refused.
    g.refused = true;
    int n = 0;
    for (pid_t pid : g.pids)
        if (kill(-pid, sig) == 0) ++n;
    return n;
}

void child_allow_spawns() {
    GroupList& g = groups();
    std::lock_guard<std::mutex> hold(g.lock);
    g.refused = false;
}

// Counts leaders that have exited but were not yet reaped, so the number falls only through
// child_wait.
int child_live_group_count() {
    GroupList& g = groups();
    std::lock_guard<std::mutex> hold(g.lock);
    return static_cast<int>(g.pids.size());
}

}  // namespace psx

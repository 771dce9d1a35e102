// Guest programs run end to end by the core suites, and the console figures they are held to:
// the program's PS-X EXE from the build run on the machine, its "label: value" lines, and the
// rows of the console's root-counter log.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/psx_video_timing.h"
#include "tests/core/console_timing.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace core_test {

// bin_dir/name/name.exe on a reset machine for at most `fields` video fields (about three suffice
// for most), with the disc image `disc` in the drive when given; `prepare` (may be null) sets the
// machine up after the reset. stop says so when it is not built.
inline psx_test::SpineRun run_guest_program(const std::string& bin_dir, const std::string& name, void (*prepare)(),
                                            const char* disc = nullptr, uint64_t fields = 20) {
    const std::string exe = psx_test::read_file(bin_dir + "/" + name + "/" + name + ".exe");
    psx_test::SpineRun run;
    if (exe.empty()) {
        run.stop = "guest " + name + " not built";
        return run;
    }
    psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu, nullptr, disc);
    if (prepare) prepare();
    return psx_test::spine_run(cpu, exe, fields * PSX_NTSC_VBLANK_CYCLES);
}

// `body` (returning a string) run in a forked child, the string sent back through a pipe, so
// that a model's fatal stop ends the child and not the suite. status: the child's exit status
// (128 + the signal that ended it).
struct ChildOutput {
    int status = -1;
    std::string out;
};
template <class Body>
ChildOutput run_forked(Body body) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string out = body();
        for (size_t done = 0; done < out.size();) {
            const ssize_t n = write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        close(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    ChildOutput c;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) c.out.append(buf, size_t(n));
    close(fds[0]);
    int ws = 0;
    waitpid(pid, &ws, 0);
    c.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    return c;
}

// The figure a timing program prints on its "cycles N" line; -1 when it printed none.
inline long printed_cycles(const std::string& tty) {
    const size_t at = tty.find("cycles ");
    return at == std::string::npos ? -1 : std::strtol(tty.c_str() + at + 7, nullptr, 10);
}

// A timing program's output less its "cycles N" line: what two timing models must agree on.
inline std::string without_cycles(const std::string& tty) {
    const size_t at = tty.find("cycles ");
    if (at == std::string::npos) return tty;
    return tty.substr(0, at) + tty.substr(tty.find('\n', at) + 1);
}

// The "label: value" lines of a program's output.
inline std::map<std::string, std::string> printed_lines(const std::string& tty) {
    std::map<std::string, std::string> out;
    std::stringstream ss(tty);
    std::string line;
    while (std::getline(ss, line)) {
        size_t colon = line.find(": ");
        if (colon != std::string::npos) out[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return out;
}

// The readings of one row of the console's root-counter log, sorted; empty when it is absent.
inline std::vector<int> console_log_row(const std::string& prefix) {
    std::ifstream in(psx_test::testdata_file("ps1-tests/timers/psx.log"));
    return timer_log_row(in, prefix);
}

}  // namespace core_test

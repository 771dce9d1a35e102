// The reference models a guest program can run under on the machine, as the timing tally and the
// survey switch them on (the GPU DMA model in its linked-list profile, which turns on the reference
// GPU FIFO; the ordering-table and CD-ROM DMA models; the MDEC model), and a guest program run in a
// child process under them or the default models, so that a model's exit cannot end the suite.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

#include "tests/core/guest_program.h"

namespace core_test {

// The route they ask for is only named: none of the programs reads input.
inline constexpr std::pair<const char*, const char*> kReferenceModels[] = {
    {"PSX_INPUT_ROUTE_FILE", "tally.route"},
    {"PSX_GPU_DMA_MODEL", "quartzline-2.2.2-bounded-linked-list"},
    {"PSX_INPUT_ROUTE_DMA_MODEL", "quartzline-2.2.2-otc"},
    {"PSX_CD_DMA_MODEL", "quartzline-2.2.2"},
    {"PSX_MDEC_SOURCE_MODEL", "quartzline-2.3"},
};

struct ChildRun {
    bool exited = false;     // the program returned
    bool bound_hit = false;  // it was still running at its bound
    uint32_t exit_code = 0;  // main's value
    int status = -1;         // the child's exit status (a model's stop ends it early)
    std::string stop, tty, diagnostics;
};

// bin_dir/name run as run_guest_program runs it, in a child, under the reference models when
// `reference`. The child's diagnostics (a model's notes or stop) are kept, the guest's echoed
// output left out.
inline ChildRun run_guest_in_child(const std::string& bin_dir, const std::string& name, void (*prepare)(),
                                   const char* disc, uint64_t fields, bool reference) {
    char err_path[] = "/tmp/guest_child_XXXXXX";
    const int err_fd = mkstemp(err_path);
    if (err_fd < 0) return {};
    const ChildOutput child = run_forked([&] {
        if (!std::freopen("/dev/null", "w", stdout) || dup2(err_fd, 2) < 0) _exit(3);
        if (reference)
            for (const auto& [var, value] : kReferenceModels) setenv(var, value, 1);
        const psx_test::SpineRun r = run_guest_program(bin_dir, name, prepare, disc, fields);
        return std::string(r.exited ? "1" : "0") + (r.cycle_bound_hit ? "1" : "0") + std::to_string(r.exit_code) + " " +
               r.stop + "\n" + r.tty;
    });
    ChildRun c;
    c.status = child.status;
    std::ifstream err_in(err_path);
    for (std::string line; std::getline(err_in, line);)
        if (line.rfind("tty: ", 0) != 0) c.diagnostics += line + "\n";
    close(err_fd);
    unlink(err_path);
    const std::string& out = child.out;
    const size_t nl = out.find('\n'), sp = out.find(' ');
    if (c.status != 0 || nl == std::string::npos || sp > nl || out.size() < 3) {
        c.stop = "child ended with status " + std::to_string(c.status);
        return c;
    }
    c.exited = out[0] == '1';
    c.bound_hit = out[1] == '1';
    c.exit_code = uint32_t(std::strtoul(out.c_str() + 2, nullptr, 10));
    c.stop = out.substr(sp + 1, nl - sp - 1);
    c.tty = out.substr(nl + 1);
    return c;
}

}  // namespace core_test

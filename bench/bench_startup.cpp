// The product's start-up and memory on the demo disc, headless. Each run launches
// build/host/app/Gale_Harbor as a player would (--no-launcher --headless --disc demo.iso) with
// PSX_EXIT_AFTER_MS set, on a pseudo-terminal so its output comes line by line: the timed-exit
// line it prints at its first host frame marks the first frame. Peak resident memory comes from
// the child's rusage. Targets: first frame under 100 ms on every run (median and slowest printed),
// resident memory on the demo under 28 MiB,
// and its growth over 30 s and 120 s sessions. The demo's run also reads how much of the product's
// own code is resident 1.8 s in (/proc/<pid>/smaps), which the link order of its functions decides.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_paths.h"

namespace {

struct ProductRun {
    bool ok = false;
    double first_frame_ms = 0;  // launch to the first host frame
    double exit_ms = 0;         // launch to the process's end
    double peak_rss_mib = 0;
    double code_rss_mib = -1;   // the product's executable code resident at the sample; -1 unread
};

// The resident size of the executable mappings of the process's own program file.
double code_resident_mib(pid_t pid) {
    std::error_code ec;
    const std::string self = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    if (ec || !smaps) return -1;
    std::string line;
    bool counted = false;
    double kib = 0;
    while (std::getline(smaps, line)) {
        if (line.rfind("Rss:", 0) == 0) {
            if (counted) kib += std::strtod(line.c_str() + 4, nullptr);
            continue;
        }
        // A mapping's header: "start-end perms offset dev inode path"; field lines start with a
        // capitalised name and a colon.
        std::istringstream head(line);
        std::string range, perms, offset, dev, inode, path;
        if (!(head >> range >> perms >> offset >> dev >> inode) || range.find('-') == std::string::npos) continue;
        std::getline(head >> std::ws, path);
        counted = perms.size() > 2 && perms[2] == 'x' && path == self;
    }
    return kib / 1024.0;
}

// Runs the product until PSX_EXIT_AFTER_MS ends it; its output is read and dropped.
// `sample_ms` > 0 reads the code resident that long after the launch.
ProductRun run_product(const std::string& product, const std::string& disc, const char* exit_after_ms,
                       double sample_ms = 0) {
    ProductRun r;
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return r;
    if (pid == 0) {
        setenv("PSX_EXIT_AFTER_MS", exit_after_ms, 1);
        execl(product.c_str(), product.c_str(), "--no-launcher", "--headless", "--disc", disc.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    const std::string marker = "will exit after";
    std::string seen;
    bool first = false;
    char buf[4096];
    bool sampled = sample_ms <= 0;
    for (;;) {
        if (!sampled) {
            const double left = sample_ms - std::chrono::duration<double, std::milli>(clock::now() - start).count();
            pollfd pfd{master, POLLIN, 0};
            if (left <= 0 || poll(&pfd, 1, int(left) + 1) == 0) {
                r.code_rss_mib = code_resident_mib(pid);
                sampled = true;
                continue;
            }
        }
        const ssize_t n = read(master, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // EIO once the child has closed the terminal
        if (first) continue;
        seen.append(buf, size_t(n));
        if (seen.find(marker) != std::string::npos) {
            first = true;
            r.first_frame_ms = std::chrono::duration<double, std::milli>(clock::now() - start).count();
        }
        if (seen.size() > 65536) seen.erase(0, seen.size() - marker.size());
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    r.exit_ms = std::chrono::duration<double, std::milli>(clock::now() - start).count();
    close(master);
    r.peak_rss_mib = double(usage.ru_maxrss) / 1024.0;  // KiB on Linux
    r.ok = first && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

// PSX_BENCH_PRODUCT names another build of the product to measure (a before/after comparison).
bool find_inputs(benchmark::State& state, std::string* product, std::string* disc) {
    const char* other = std::getenv("PSX_BENCH_PRODUCT");
    *product = other && *other ? other : bench_paths::product();
    *disc = bench_paths::demo_disc();
    if (product->empty() || disc->empty()) {
        state.SkipWithError("product or demo disc not built");
        return false;
    }
    return true;
}

// Launch to the first host frame; the process then ends at its next frame.
void BM_ProductStartupToFirstFrame(benchmark::State& state) {
    std::string product, disc;
    if (!find_inputs(state, &product, &disc)) return;
    double exit_sum = 0, rss_max = 0;
    std::vector<double> first;
    for (auto _ : state) {
        const ProductRun r = run_product(product, disc, "1");
        if (!r.ok) {
            state.SkipWithError("the product did not reach its first frame and exit cleanly");
            return;
        }
        state.SetIterationTime(r.first_frame_ms / 1000.0);
        first.push_back(r.first_frame_ms);
        exit_sum += r.exit_ms;
        if (r.peak_rss_mib > rss_max) rss_max = r.peak_rss_mib;
    }
    state.counters["to_exit_ms"] = exit_sum / double(state.iterations());
    state.counters["peak_rss_mib"] = rss_max;
    // The target holds for every run, so the slowest one is printed beside the median.
    std::sort(first.begin(), first.end());
    state.counters["median_ms"] = first[first.size() / 2];
    state.counters["max_ms"] = first.back();
}
BENCHMARK(BM_ProductStartupToFirstFrame)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// The peak resident memory of a session of the demo that lasts `ms`.
void measure_resident(benchmark::State& state, const std::string& ms, double code_sample_ms = 0) {
    std::string product, disc;
    if (!find_inputs(state, &product, &disc)) return;
    double rss_max = 0, code_max = -1;
    for (auto _ : state) {
        const ProductRun r = run_product(product, disc, ms.c_str(), code_sample_ms);
        if (!r.ok) {
            state.SkipWithError("the product did not run the demo and exit cleanly");
            return;
        }
        rss_max = std::max(rss_max, r.peak_rss_mib);
        code_max = std::max(code_max, r.code_rss_mib);
    }
    state.counters["peak_rss_mib"] = rss_max;
    if (code_sample_ms > 0) state.counters["code_rss_mib"] = code_max;
}

// Two seconds of the demo.
void BM_ProductResidentMemoryDemo(benchmark::State& state) { measure_resident(state, "2000", 1800); }
BENCHMARK(BM_ProductResidentMemoryDemo)->Iterations(1)->Unit(benchmark::kMillisecond);

// Longer sessions (argument: milliseconds): how far resident memory grows as the diagnostic rings
// fill. The figure should level off, not keep climbing with the session's length.
void BM_ProductResidentMemorySession(benchmark::State& state) { measure_resident(state, std::to_string(state.range(0))); }
BENCHMARK(BM_ProductResidentMemorySession)->Arg(30000)->Arg(120000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

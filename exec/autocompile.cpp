// Background compilation (see autocompile.h). Threads: the emulation thread requests, polls,
// commits, reports and shuts down; per run one watch thread (the child's output) and one
// preparation thread (maps announced modules). The output lock guards the output tail, the line
// parser, the failure classes, the result, the publication queues and counters, the stop and
// input-done flags and the child; its condition wakes the preparation thread and test waiters.
#include "exec/autocompile.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "exec/overlay_cache.h"
#include "exec/overlay_loader.h"
#include "exec/overlay_loader_diag.h"
#include "platform/child_process.h"
#include "platform/host_time.h"

namespace fs = std::filesystem;

namespace {

// The sizes are in characters. The tail keeps the newest 8192 of them, a line holds at most 1023,
// and each text stored for a failure class is cut at 239.
constexpr size_t kCommandMax = 8191, kTailMax = 8192, kLineMax = 1023, kClassText = 239;
constexpr int kClassesMax = 8;

// A publication waits in the raw queue with a null shard. Once it sits in the ready slot, its
// shard is prepared and must be either committed or handed back to the loader.
struct Publication {
    PublishedShard* shard = nullptr;
    std::string path;
};

// One kind of compile failure, keyed by the text between the brackets of the failure line. Only
// the first occurrence stores its line and the compiler error seen before it; later ones just
// raise the count.
struct FailureClass {
    std::string name, first, first_error;
    unsigned count = 0;
};

// Everything that belongs to a single run. A request replaces the whole struct before it starts a
// child, so the values of the last run stay readable until then.
struct RunValues {
    int exit_code = -1;
    bool result_seen = false;
    unsigned ok = 0, failed = 0, skipped = 0;
    unsigned prepared = 0, prepare_fail = 0, prepare_retry = 0, giveups = 0, load_fail = 0, parse_fail = 0, drops = 0,
             ready_high = 0;
    uint64_t prep_total_us = 0, prep_max_us = 0, prep_last_us = 0;
    std::string partial;
    bool overflow = false;
    std::string tail;
};

// Counts that carry over from run to run until autocompile_forget clears them. Unlike the run
// values, they also hold the back-off state: the failure streak and the earliest time of the next
// attempt.
struct Totals {
    unsigned runs = 0, failed_runs = 0, rescans = 0, with_result = 0, compiled = 0, units_failed = 0, units_skipped = 0,
             stopped_at_quit = 0, fail_lines = 0, fail_lines_unnamed = 0;
    std::atomic<unsigned> consecutive{0};
    std::atomic<uint64_t> retry_at{0};
    bool broken_reported = false, class_overflow_printed = false;
    std::vector<FailureClass> classes;
};

// The state goes 0 (idle) to 1 in autocompile_request, 1 to 2 when the preparation thread has
// nothing left to do, and 2 to 0 in autocompile_poll_main. A published path moves from the raw
// queue through preparation into the single ready slot, and the emulation thread commits it from
// there.
struct AutoCompile {
    std::vector<std::string> argv;
    std::string command_text, cwd, cache_dir, capture_file;
    std::string degraded;
    bool lock_made = false;
    std::mutex lock;
    std::condition_variable cv;
    uint64_t events = 0;
    std::atomic<int> state{0};
    RunValues run;
    Totals totals;
    std::deque<Publication> raw;
    Publication* ready = nullptr;
    // Counts the item that is in neither the raw queue nor the ready slot while its module is
    // being loaded. Without it, a poll or request could take the run's publications as finished
    // too early.
    unsigned preparing = 0;
    bool committing = false, stop = false, input_done = false, collecting = false;
    std::string pending_error;
    psx::ChildProcess child;
    std::thread watch, prep;
};

// Made on first use and never freed: run threads may outlive static destruction order.
std::atomic<AutoCompile*> s_job{nullptr};
AutoCompile& A() {
    if (AutoCompile* a = s_job.load(std::memory_order_acquire)) return *a;
    AutoCompile* made = new AutoCompile;
    AutoCompile* none = nullptr;
    // If two threads arrive here together, one exchange wins. The loser deletes its own object,
    // and both then load the winner's.
    if (!s_job.compare_exchange_strong(none, made, std::memory_order_acq_rel)) delete made;
    return *s_job.load(std::memory_order_acquire);
}
uint64_t (*s_now_ms)(void) = psx_host_mono_ms;

bool starts_with(const std::string& s, const char* p) { return s.compare(0, std::strlen(p), p) == 0; }

// Arguments with blanks or quotes, and empty ones, are put in double quotes, so a b becomes "a b".
// The child is started from the argument list, so this text serves the length check and the stored
// copy.
std::string joined(const std::vector<std::string>& argv) {
    std::string t;
    for (const std::string& a : argv) {
        if (!t.empty()) t += ' ';
        t += a.find_first_of(" \t\"'") == std::string::npos && !a.empty() ? a : "\"" + a + "\"";
    }
    return t;
}

// Where argv[0] lies: itself when it names a folder part, else the first hit on PATH.
std::string resolve_program(const std::string& name) {
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "";
    // Walks PATH one entry at a time and skips empty entries: "/a::/b" probes /a and then /b. With
    // no colon left, j becomes the length and the next i lies past it, which ends the loop.
    for (size_t i = 0; i <= p.size();) {
        size_t j = p.find(':', i);
        if (j == std::string::npos) j = p.size();
        const std::string dir = p.substr(i, j - i);
        if (!dir.empty()) {
            const std::string cand = dir + "/" + name;
            struct stat st;
            // The regular-file test matters because a folder usually carries the execute bit too
            // and would pass access() alone.
            if (stat(cand.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(cand.c_str(), X_OK) == 0) return cand;
        }
        i = j + 1;
    }
    return "";
}

// Checks the program and two path options when the command is stored. It reports problems but
// leaves the command in place, so a request will still try it. Since the degraded text keeps its
// first reason, a missing interpreter outranks a missing path there, while the console shows both.
void configuration_checks() {
    AutoCompile& a = A();
    const std::string found = resolve_program(a.argv[0]);
    if (found.empty()) {
        autocompile_set_degraded("overlay autocompile interpreter \"%s\" does not resolve on PATH; every compile run will fail and overlay "
                                 "execution will stay in the interpreter.",
                                 a.argv[0].c_str());
        std::printf("ambertide: overlay autocompile interpreter '%s' does not resolve on PATH — every compile run will fail.\n",
                    a.argv[0].c_str());
    } else {
        std::printf("ambertide: overlay autocompile interpreter: %s\n", found.c_str());
    }
    for (const char* flag : {"--recompiler", "--runtime-include"}) {
        std::string value;
        // Accepts both spellings, "--recompiler path" and "--recompiler=path". The search ends at
        // the first argument that begins with the flag, and an option with no value is passed over
        // without a warning.
        for (size_t i = 0; i < a.argv.size() && value.empty(); ++i) {
            const std::string& arg = a.argv[i];
            if (arg == flag && i + 1 < a.argv.size()) value = a.argv[i + 1];
            else if (starts_with(arg, flag) && arg.size() > std::strlen(flag) && arg[std::strlen(flag)] == '=')
                value = arg.substr(std::strlen(flag) + 1);
            if (!value.empty() || arg == flag || starts_with(arg, flag)) break;
        }
        if (value.empty()) continue;
        // The child runs in the configured folder, so a relative path is tested from there: with
        // the folder /w, bin/r is looked up as /w/bin/r.
        const std::string resolved = value[0] == '/' || a.cwd.empty() ? value : a.cwd + "/" + value;
        std::error_code ec;
        if (fs::exists(resolved, ec)) continue;
        autocompile_set_degraded("overlay autocompile cannot start: %s \"%s\" does not exist (resolved to \"%s\"). Every compile will fail "
                                 "and overlay execution will stay in the interpreter. Fix the path in [runtime] overlay_autocompile_cmd, "
                                 "or build the recompiler where it points.",
                                 flag, value.c_str(), resolved.c_str());
        std::printf("ambertide: WARNING: overlay autocompile %s \"%s\" does not exist (resolved to \"%s\").\n  Every overlay compile will "
                    "fail and execution will stay in the interpreter.\n  Query the debug server's autocompile_status "
                    "(\"degraded_reason\") to see this without a console.\n",
                    flag, value.c_str(), resolved.c_str());
    }
    std::fflush(stdout);
}

// The caller holds the lock. The count is what lets autocompile_wait_event tell a real event from
// a spurious wakeup, and every waiter is notified because the preparation thread shares this
// condition.
void note_event_locked() {
    ++A().events;
    A().cv.notify_all();
}

// Caller holds the lock.
void discard_publications_locked() {
    // Raw entries are plain paths and can simply be dropped. A ready entry owns a prepared shard,
    // which has to go back to the loader before the entry is deleted.
    AutoCompile& a = A();
    a.raw.clear();
    if (a.ready) {
        overlay_loader_discard_prepared(a.ready->shard);
        delete a.ready;
        a.ready = nullptr;
    }
}

// "PSX_SHARD_RESULT ok=%u failed=%u skipped=%u" then only name=digits fields.
bool parse_result(const std::string& line, RunValues& r) {
    unsigned ok, failed, skipped;
    int used = 0;
    // The %n conversion is not counted in sscanf's return value, so a full match gives 3. It
    // stores where the fixed part ended, and the scan of the extra fields starts there.
    if (std::sscanf(line.c_str(), "PSX_SHARD_RESULT ok=%u failed=%u skipped=%u%n", &ok, &failed, &skipped, &used) != 3) return false;
    const char* p = line.c_str() + used;
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
        if (!*p) break;
        const char* n = p;
        while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_') ++p;
        // With a rest of " time=12" the name, the equals sign and the digits all pass and the line
        // is accepted. " time=1.5" stops at the point and the line is refused.
        if (p == n || *p != '=') return false;
        ++p;
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
        while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
        if (*p && *p != ' ' && *p != '\t' && *p != '\r') return false;
    }
    // The run values are written after the whole line has passed, so a malformed line leaves an
    // earlier result untouched. A later valid line replaces it.
    r.ok = ok, r.failed = failed, r.skipped = skipped;
    r.result_seen = true;
    return true;
}

// One complete output line (caller holds the lock).
void interpret_line_locked(const std::string& line) {
    // Error texts come before the failure line they belong to, so they are held in pending_error
    // until that line arrives. Failure and error lines may be indented, whereas result and
    // published lines must start in the first column.
    AutoCompile& a = A();
    size_t k = 0;
    while (k < line.size() && (line[k] == ' ' || line[k] == '\t')) ++k;
    const std::string t = line.substr(k);
    if (starts_with(t, "SHARD FAIL [")) {
        // The prefix is 12 characters long, so the class name starts at index 12. In "SHARD FAIL
        // [link] x" the bracket closes at 16 and the name is the 4 characters "link"; an empty
        // name is ignored.
        const size_t close = t.find(']', 12);
        if (close != std::string::npos && close > 12) {
            ++a.totals.fail_lines;
            // Names are cut to 31 characters, so two longer names that agree in those 31 share a
            // class.
            const std::string cls = t.substr(12, std::min<size_t>(close - 12, 31));
            FailureClass* found = nullptr;
            for (FailureClass& c : a.totals.classes)
                if (c.name == cls) found = &c;
            if (found) {
                ++found->count;
            } else if (a.totals.classes.size() < kClassesMax) {
                a.totals.classes.push_back({cls, line.substr(0, kClassText), a.pending_error, 1});
                std::fprintf(stderr, "ambertide: overlay compile: a unit failed and runs interpreted: %s%s%s\n", line.c_str(),
                             a.pending_error.empty() ? "" : " | ", a.pending_error.c_str());
            } else {
                ++a.totals.fail_lines_unnamed;
                if (!a.totals.class_overflow_printed) {
                    a.totals.class_overflow_printed = true;
                    std::fprintf(stderr, "ambertide: overlay compile: more than %d failure classes; later classes are counted, not named\n",
                                 kClassesMax);
                }
            }
            // The held error has been used up. If it stayed, the next failing unit could be
            // recorded with this unit's message.
            a.pending_error.clear();
            a.collecting = false;
        }
    } else if (starts_with(t, "COMPILE ERROR") || starts_with(t, "TCC COMPILE ERROR")) {
        a.collecting = true;
        const size_t colon = t.find(':');
        if (colon != std::string::npos) {
            size_t b = colon + 1;
            while (b < t.size() && (t[b] == ' ' || t[b] == '\t')) ++b;
            // Text after the first colon becomes the error at once. When the heading stands alone,
            // the lines that follow supply it.
            if (b < t.size()) a.pending_error = t.substr(b, kClassText);
        }
    } else if (a.collecting && !t.empty()) {
        // The first non-blank line is taken as a stopgap, and the first later line containing
        // "error" replaces it. An "In file included from" line thus gives way to the actual error,
        // which then stays.
        if (a.pending_error.empty() ||
            (a.pending_error.find("error") == std::string::npos && t.find("error") != std::string::npos))
            a.pending_error = t.substr(0, kClassText);
    }
    if (parse_result(line, a.run)) return;
    // The prefix with its space is 20 characters, so the size test makes sure that a path follows.
    if (starts_with(line, "PSX_SHARD_PUBLISHED ") && line.size() > 20) {
        const std::string path = line.substr(20);
        // A path longer than 767 characters is not queued. It counts as a parse failure, which
        // makes autocompile_poll_main treat the whole run as failed.
        if (path.size() > 767) {
            ++a.run.parse_fail;
            return;
        }
        a.raw.push_back({nullptr, path});
        note_event_locked();
    }
}

// The caller holds the lock. Reads end at arbitrary points, so an unfinished line is kept in
// partial and continued by the next block. Carriage returns are dropped, which makes both
// line-ending styles parse alike, though the tail keeps them.
void take_output_locked(const char* data, size_t n) {
    AutoCompile& a = A();
    RunValues& r = a.run;
    r.tail.append(data, n);
    if (r.tail.size() > kTailMax) r.tail.erase(0, r.tail.size() - kTailMax);
    for (size_t i = 0; i < n; ++i) {
        const char c = data[i];
        if (c == '\r') continue;
        if (c == '\n') {
            // A line that outgrew the limit is counted and dropped whole; interpreting its first
            // 1023 characters could queue a shortened path.
            if (r.overflow) ++r.parse_fail;
            else interpret_line_locked(r.partial);
            r.partial.clear();
            r.overflow = false;
        } else if (r.partial.size() < kLineMax) {
            r.partial.push_back(c);
        } else {
            r.overflow = true;
        }
    }
}

void watch_thread(int fd) {
    AutoCompile& a = A();
    char block[1024];
    for (;;) {
        // The blocking read happens without the lock. It returns 0 when the last write end of the
        // pipe closes, so a process started by the child that still holds the pipe keeps this loop
        // going.
        const ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::lock_guard<std::mutex> hold(a.lock);
        take_output_locked(block, size_t(n));
        note_event_locked();
    }
    psx::ChildProcess child;
    {
        std::lock_guard<std::mutex> hold(a.lock);
        // autocompile_request stores the child before it starts this thread, so the copy is
        // complete. Waiting on a copy lets the lock go during a call that may block, and shutdown
        // needs that lock.
        child = a.child;
        child.read_fd = fd;
    }
    const int code = psx::child_wait(child);  // closes the read end
    std::lock_guard<std::mutex> hold(a.lock);
    a.run.exit_code = code;
    // A last line without a newline is not interpreted. It counts as a parse failure, so the run
    // ends as failed even with exit code 0.
    if (!a.run.partial.empty() || a.run.overflow) ++a.run.parse_fail;
    a.run.partial.clear();
    // The process has been waited for, so its id may be reused by the system. Clearing the handle
    // keeps a later shutdown from copying the old one.
    a.child = psx::ChildProcess{};
    // Set last, after the exit code is stored. It allows the preparation thread to finish the run
    // once the raw queue is empty.
    a.input_done = true;
    note_event_locked();
}

void prep_thread() {
    AutoCompile& a = A();
    std::unique_lock<std::mutex> lock(a.lock);
    for (;;) {
        // Work starts only with the ready slot empty and no commit under way. No commit can begin
        // during preparation either, because that takes a filled slot and this thread is the one
        // that fills it. Loader calls for preparing and committing therefore do not overlap.
        a.cv.wait(lock, [&] { return a.stop || ((!a.raw.empty() || a.input_done) && !a.ready && !a.committing); });
        if (a.stop) return;
        if (a.raw.empty()) {
            // Reached with the output ended, the queue empty, the slot free and no commit running,
            // so state 2 means that every publication of the run has been dealt with. Leaving
            // through the stop flag does not set it; whoever set the flag returns the state to 0.
            a.state.store(2);
            note_event_locked();
            return;
        }
        Publication item = a.raw.front();
        a.raw.pop_front();
        ++a.preparing;
        // Loading a module can take a while. With the lock released, the watch thread can keep
        // draining the pipe and the emulation thread can keep polling.
        lock.unlock();
        const auto t0 = std::chrono::steady_clock::now();
        PublishedShard* shard = nullptr;
        // Up to three attempts, with a wait of 100 ms after each failed one, the last included. A
        // given-up module thus adds 3 to the retry count and about 300 ms of waiting to the
        // measured time. The wait ends early when stop is set.
        for (int attempt = 0; attempt < 3 && !shard; ++attempt) {
            shard = overlay_loader_prepare_published(item.path.c_str());
            if (shard) break;
            std::unique_lock<std::mutex> wait(a.lock);
            ++a.run.prepare_retry;
            if (a.cv.wait_for(wait, std::chrono::milliseconds(100), [&] { return a.stop; })) break;
        }
        const uint64_t us = uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
        lock.lock();
        --a.preparing;
        a.run.prep_total_us += us;
        a.run.prep_max_us = std::max(a.run.prep_max_us, us);
        a.run.prep_last_us = us;
        if (!shard) {
            // The failure also goes into load_fail, which autocompile_poll_main checks, so a
            // single module that cannot be loaded makes the run count as failed.
            ++a.run.prepare_fail, ++a.run.giveups, ++a.run.load_fail;
            note_event_locked();
            continue;
        }
        ++a.run.prepared;
        a.cv.wait(lock, [&] { return a.stop || !a.ready; });
        if (a.stop) {
            // Nobody will poll this shard any more, and it is not yet in the ready slot where
            // discard_publications_locked would find it, so it is handed back here.
            overlay_loader_discard_prepared(shard);
            return;
        }
        a.ready = new Publication{shard, item.path};
        a.run.ready_high = std::max(a.run.ready_high, 1u);
        note_event_locked();
    }
}

// A result line anywhere in the tail (the watch reads only lines that start with it).
void result_from_tail_locked() {
    AutoCompile& a = A();
    // The last occurrence wins, and text before it on its line is skipped. This picks up a result
    // that the line parser missed because something was printed in front of it.
    const size_t k = a.run.tail.rfind("PSX_SHARD_RESULT");
    if (k == std::string::npos) return;
    size_t e = a.run.tail.find('\n', k);
    if (e == std::string::npos) e = a.run.tail.size();
    parse_result(a.run.tail.substr(k, std::min<size_t>(e - k, 255)), a.run);
}

void report_broken_once() {
    AutoCompile& a = A();
    Totals& t = a.totals;
    // The report waits for the third failure in a row. The flag is cleared by autocompile_forget
    // and not by a successful run, so the warning appears once per session even if the streak ends
    // and starts again.
    if (t.broken_reported || t.consecutive.load() <= 2) return;
    t.broken_reported = true;
    const unsigned n = t.consecutive.load();
    autocompile_set_degraded("overlay autocompile failed %u consecutive runs (last exit %d); nothing is being compiled to native code, so "
                             "overlay execution stays in the interpreter. Check [runtime] overlay_autocompile_cmd in game.toml: every path "
                             "in it must resolve from the process working directory.",
                             n, a.run.exit_code);
    const std::string& tail = a.run.tail;
    std::printf("ambertide: WARNING: overlay autocompile has failed %u consecutive runs (last exit %d).\n  Nothing is being compiled to "
                "native code, so overlay execution stays in the interpreter and\n  frame times will be far worse than this build is capable "
                "of.\n  Check [runtime] overlay_autocompile_cmd in game.toml: every path in it must resolve from the\n  process working "
                "directory, and the recompiler and tools/compile_overlays.py it names must exist.\n  Last compiler output:\n%s%s",
                n, a.run.exit_code, tail.empty() ? "    (no output captured)\n" : tail.substr(tail.size() > 8191 ? tail.size() - 8191 : 0).c_str(),
                !tail.empty() && tail.back() != '\n' ? "\n" : "");
    std::fflush(stdout);
}

// Records a failure and sets the back-off. It takes no lock, because autocompile_request calls it
// once while holding the non-recursive mutex, and the callers have no run threads left at that
// point.
void run_failed() {
    Totals& t = A().totals;
    ++t.failed_runs;
    const unsigned n = t.consecutive.load();
    uint64_t delay = 300000;
    // With n earlier failures the delay is 1000 ms shifted left by n: 1 s, 2 s, 4 s, up to 256 s
    // at n = 8, then the 300 s cap. The streak stops growing at 31, which keeps the shift well
    // inside 64 bits.
    if (n <= 30) {
        t.consecutive.store(n + 1);
        delay = std::min<uint64_t>(1000ull << n, 300000);
    }
    t.retry_at.store(s_now_ms() + delay);
    report_broken_once();
}

// Call this without the lock, since both threads need it to finish. Joining also has to come
// before new threads are assigned: assigning to a std::thread that is still joinable terminates
// the process.
void join_run_threads() {
    AutoCompile& a = A();
    if (a.prep.joinable()) a.prep.join();
    if (a.watch.joinable()) a.watch.join();
}

// The child's temporary folder holds only what a run left unfinished: cleared when a run ends.
void clear_tmp_folder() {
    AutoCompile& a = A();
    // With an empty cache folder the path below would become "/tmp", the system's own folder, and
    // its contents would be deleted.
    if (a.cache_dir.empty()) return;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(a.cache_dir + "/tmp", ec)) fs::remove_all(e.path(), ec);
}

const char* state_name(int s) { return s == 0 ? "idle" : s == 1 ? "running" : s == 2 ? "done" : "?"; }

void escape_into(std::string& o, const std::string& in, size_t room) {
    for (unsigned char c : in) {
        // The longest escape is 6 characters, so stopping 8 short of the room means that no escape
        // is cut in half.
        if (o.size() + 8 >= room) break;
        if (c == '"' || c == '\\') o += '\\', o += char(c);
        else if (c == '\n') o += "\\n";
        else if (c == '\t') o += "\\t";
        else if (c == '\r') continue;
        else if (c < 0x20 || c >= 0x80) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            o += b;
        } else o += char(c);
    }
}
std::string escaped(const std::string& in, size_t room = 1 << 20) {
    std::string o;
    escape_into(o, in, room);
    return o;
}
std::string last_bytes(const std::string& s, size_t n) { return s.size() > n ? s.substr(s.size() - n) : s; }

int cfg_configured() { return autocompile_configured(); }
int cfg_request() { return autocompile_request(); }
int cfg_busy() { return autocompile_busy(); }
void cfg_poll() { autocompile_poll_main(); }
// The built-in provider forwards to the public functions below. Its name is a fixed label; the
// program that runs is the one the configured command names.
const CodeProvider kGcc = {"gcc", cfg_configured, cfg_request, cfg_busy, cfg_poll};
const CodeProvider* s_override = nullptr;

}  // namespace

bool autocompile_split_command(const std::string& text, std::vector<std::string>* out) {
    out->clear();
    std::string cur;
    // Tells an empty argument from no argument. The quotes set it even when nothing stands between
    // them, so a "" b yields three arguments.
    bool have = false;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote == '\'') {
            if (c == '\'') quote = 0;
            else cur += c;
        } else if (c == '\\' && i + 1 < text.size() && (!quote || text[i + 1] == '"' || text[i + 1] == '\\')) {
            cur += text[++i];
            have = true;
        } else if (quote == '"') {
            if (c == '"') quote = 0;
            else cur += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            have = true;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (have) out->push_back(cur);
            cur.clear();
            have = false;
        } else {
            cur += c;
            have = true;
        }
    }
    if (quote) return false;
    if (have) out->push_back(cur);
    return true;
}

namespace {
void store_command(const std::vector<std::string>& argv, const std::string& text, const char* working_dir) {
    AutoCompile& a = A();
    // Set even if the command is refused below. Polling and shutdown return at once while it is
    // false.
    a.lock_made = true;
    a.cwd = std::string(working_dir ? working_dir : "").substr(0, 511);
    a.argv = argv;
    a.command_text = text;
    // An overlong command is refused as a whole, since a shortened one could still run with
    // arguments missing. The empty list is what makes autocompile_configured answer 0.
    if (text.size() > kCommandMax) {
        std::fprintf(stderr, "ambertide: overlay autocompile command is %zu chars, over the %zu-char limit; autocompile DISABLED. Shorten "
                             "the command (an @file for long --force-interior lists) instead of relying on truncation.\n",
                     text.size(), kCommandMax);
        a.argv.clear();
        a.command_text.clear();
    }
    if (!a.argv.empty()) configuration_checks();
}
}  // namespace

void autocompile_configure_args(const std::vector<std::string>& argv, const char* working_dir) {
    store_command(argv, joined(argv), working_dir);
}

extern "C" {

void autocompile_configure(const char* command, const char* working_dir) {
    const std::string text = command ? command : "";
    std::vector<std::string> argv;
    if (!autocompile_split_command(text, &argv)) {
        std::fprintf(stderr, "ambertide: overlay autocompile command has an unterminated quote; autocompile DISABLED.\n");
        argv.clear();
    }
    store_command(argv, text, working_dir);
}

void autocompile_set_cache_paths(const char* cache_dir, const char* capture_file) {
    AutoCompile& a = A();
    a.cache_dir = std::string(cache_dir ? cache_dir : "").substr(0, 511);
    a.capture_file = std::string(capture_file ? capture_file : "").substr(0, 511);
}

// Returns 0 only when a hash was read and differs from the expected one. A missing folder, file,
// name or number gives 1, because there is nothing to compare. The name must lie within the first
// 1023 bytes of the file.
int autocompile_check_toolchain_hash(const char* include_dir, uint32_t expected) {
    if (!include_dir || !*include_dir || !expected) return 1;
    const std::string path = std::string(include_dir) + "/overlay_codegen_hash.h";
    FILE* f = std::fopen(path.c_str(), "rbe");
    if (!f) return 1;
    char buf[1024];
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    const char* k = std::strstr(buf, "PSX_OVERLAY_CODEGEN_HASH");
    if (!k) return 1;
    k += std::strlen("PSX_OVERLAY_CODEGEN_HASH");
    char* end = nullptr;
    const unsigned long found = std::strtoul(k, &end, 0);
    if (end == k || found == expected) return 1;
    autocompile_set_degraded("stale overlay toolchain: %s names codegen hash 0x%08lx but this runtime was built with 0x%08x, so compiled "
                             "shards would land in a cache directory the runtime never reads and every overlay would stay interpreted. "
                             "Restage overlay_toolchain/ from the framework this runtime was built against (ambertide_cli.py rebuild, "
                             "or tools/release_stage.py).",
                             path.c_str(), found, expected);
    return 0;
}

int autocompile_toolchain_available(void) {
    // Worked out on the first call and kept for the life of the process, so a later change of PATH
    // has no effect on the answer.
    static const int answer = [] {
        for (const char* name : {"gcc", "cc", "clang"})
            if (!resolve_program(name).empty()) return 1;
        return 0;
    }();
    return answer;
}

// Starts one run and returns 1 once the child and both threads exist. It returns 0 without side
// effects when no command is set, a run is unfinished or the back-off time has not passed; a
// failed start also returns 0 but lengthens the back-off.
int autocompile_request(void) {
    AutoCompile& a = A();
    if (a.argv.empty() || a.state.load() != 0) return 0;
    const uint64_t retry = a.totals.retry_at.load();
    if (retry && s_now_ms() < retry) return 0;
    {
        std::lock_guard<std::mutex> hold(a.lock);
        if (!a.raw.empty() || a.ready || a.preparing || a.committing) return 0;
        discard_publications_locked();
        a.run = RunValues{};
        // The flags of the previous run must be cleared before the threads start. A leftover
        // input_done would let the new preparation thread see an empty queue and declare the run
        // done immediately.
        a.stop = a.input_done = a.collecting = false;
        a.pending_error.clear();
    }
    join_run_threads();
    std::vector<std::string> add = {"PSX_OVERLAY_LIVE_AUTOCOMPILE=1", "PSX_OVERLAY_FLAVOR=0",
                                    std::string("PSX_OVERLAY_ARCH_ABI=") + overlay_loader_arch_abi()};
    if (!a.cache_dir.empty()) add.push_back("PSX_OVERLAY_CACHE_DIR=" + a.cache_dir);
    if (!a.capture_file.empty()) add.push_back("PSX_OVERLAY_CAPTURES=" + a.capture_file);
    // Inherited values of these names are dropped even when no path is configured, so the child
    // does not pick up folders from the surrounding environment.
    std::vector<std::string> drop = {"PSX_OVERLAY_CACHE_DIR", "PSX_OVERLAY_CAPTURES"};
    if (!a.cache_dir.empty()) {
        const std::string tmp = a.cache_dir + "/tmp";
        std::error_code ec;
        fs::create_directories(tmp, ec);
        // The folder itself is tested instead of the creation result. A run that cannot have its
        // temporary folder counts as failed, though it is not added to the number of runs.
        if (!fs::is_directory(tmp, ec)) {
            run_failed();
            return 0;
        }
        // TMPDIR is where tools on this system look; TEMP and TMP are kept for the ones that ask.
        for (const char* v : {"TEMP", "TMP", "TMPDIR"}) add.push_back(std::string(v) + "=" + tmp), drop.push_back(v);
    }
    psx::ChildSpawn job;
    job.argv = a.argv;
    job.cwd = a.cwd;
    job.capture_output = true;
    job.null_stdin = true;
    job.low_priority = true;
    job.own_environment = true;
    job.environment = psx::child_environment_with(add, drop);
    psx::ChildProcess child;
    int err = 0;
    if (!psx::child_spawn(job, &child, &err)) {
        std::lock_guard<std::mutex> hold(a.lock);
        // There is no compiler output in this case, so the start error is put into the tail, where
        // the status and the broken-run warning will show it.
        a.run.tail = std::string("cannot start ") + a.argv[0] + ": " + std::strerror(err) + "\n";
        a.run.exit_code = -1;
        run_failed();
        return 0;
    }
    {
        std::lock_guard<std::mutex> hold(a.lock);
        a.child = child;
    }
    // The state must be 1 before the threads exist. A very short run may reach state 2 right away,
    // and a later store of 1 would overwrite it and leave the run unfinished for good.
    a.state.store(1);
    ++a.totals.runs;
    try {
        a.prep = std::thread(prep_thread);
        a.watch = std::thread(watch_thread, child.read_fd);
    } catch (...) {
        // The watch thread is created last, so it does not exist when this handler runs, and the
        // child has to be waited for here. A preparation thread that did start is asked to stop
        // and joined first.
        psx::child_signal_group(child, SIGKILL);
        {
            std::lock_guard<std::mutex> hold(a.lock);
            a.stop = true;
            a.cv.notify_all();
        }
        if (a.prep.joinable()) a.prep.join();
        psx::child_wait(child);
        a.state.store(0);
        run_failed();
        return 0;
    }
    return 1;
}

// Called regularly on the emulation thread. Each call commits at most one module, and the call
// that finds the run done closes it: joins the threads, adds up the result and sets or clears the
// back-off.
void autocompile_poll_main(void) {
    AutoCompile& a = A();
    if (!a.lock_made) return;
    Publication* item = nullptr;
    {
        std::lock_guard<std::mutex> hold(a.lock);
        if (a.ready) {
            item = a.ready;
            a.ready = nullptr;
            // Raised in the same locked section that empties the slot. Otherwise the preparation
            // thread could see no ready item and no commit, and end the run with this one still
            // open.
            a.committing = true;
        }
    }
    if (item) {
        const int r = overlay_loader_commit_published(item->shard);
        delete item;
        std::lock_guard<std::mutex> hold(a.lock);
        if (r <= 0) ++a.run.load_fail;
        a.committing = false;
        ++a.totals.rescans;
        note_event_locked();
    }
    if (a.state.load() != 2) return;
    {
        std::lock_guard<std::mutex> hold(a.lock);
        if (!a.raw.empty() || a.ready || a.preparing || a.committing) return;
    }
    join_run_threads();
    bool ok;
    {
        std::lock_guard<std::mutex> hold(a.lock);
        if (!a.run.result_seen) result_from_tail_locked();
        const RunValues& r = a.run;
        if (r.result_seen) {
            ++a.totals.with_result;
            a.totals.units_failed += r.failed;
            a.totals.compiled += r.ok;
            a.totals.units_skipped += r.skipped;
        }
        // Success needs a result line with no failed units, exit code 0, and every announced
        // module read and loaded. Skipped units do not count against the run.
        ok = r.result_seen && r.failed == 0 && !r.drops && !r.load_fail && !r.parse_fail && r.exit_code == 0;
    }
    a.state.store(0);
    clear_tmp_folder();
    overlay_loader_rescan();
    ++a.totals.rescans;
    if (ok) {
        a.totals.consecutive.store(0);
        a.totals.retry_at.store(0);
    } else {
        run_failed();
    }
}

// State 2 counts as busy too, so a run stays busy after its output has ended until a poll has
// closed it.
int autocompile_busy(void) { return A().state.load() != 0 ? 1 : 0; }
int autocompile_configured(void) { return A().argv.empty() ? 0 : 1; }
const char* autocompile_degraded_reason(void) { return A().degraded.empty() ? nullptr : A().degraded.c_str(); }

void autocompile_set_degraded(const char* fmt, ...) {
    AutoCompile& a = A();
    // The first reason is kept and later ones are ignored, including after a successful run, until
    // autocompile_forget clears it. Text past 599 characters is cut.
    if (!a.degraded.empty()) return;
    char buf[600];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    a.degraded = buf;
}

void autocompile_shutdown(void) {
    AutoCompile& a = A();
    if (!a.lock_made) return;
    psx::ChildProcess child;
    {
        std::lock_guard<std::mutex> hold(a.lock);
        // Stop ends the preparation thread, and the kill below closes the pipe that the watch
        // thread is reading. Both must come before the join, which would otherwise last as long as
        // the compile.
        a.stop = true;
        a.cv.notify_all();
        child = a.child;
    }
    // The whole group: the compile script and every compiler it started.
    psx::child_signal_group(child, SIGKILL);
    join_run_threads();
    const bool was_running = a.state.load() != 0;
    {
        std::lock_guard<std::mutex> hold(a.lock);
        discard_publications_locked();
        // A run cut off here is counted as stopped, not as failed. If its result line had already
        // been read, the units are still added. A second call finds state 0 and adds nothing.
        if (was_running) {
            ++a.totals.stopped_at_quit;
            if (a.run.result_seen) {
                a.totals.compiled += a.run.ok, a.totals.units_failed += a.run.failed, a.totals.units_skipped += a.run.skipped;
                ++a.totals.with_result;
            }
        }
    }
    if (was_running) clear_tmp_folder();
    a.state.store(0);
}

int autocompile_status_json(char* buf, int size) {
    AutoCompile& a = A();
    if (!buf || size <= 0) return 0;
    RunValues r;
    unsigned ready = 0, preparing = 0;
    {
        std::lock_guard<std::mutex> hold(a.lock);
        // The run values are copied under the lock, so the escaping and formatting below do not
        // hold up the run threads.
        r = a.run;
        ready = a.ready ? 1 : 0;
        preparing = a.preparing;
    }
    const uint64_t retry = a.totals.retry_at.load(), now = s_now_ms();
    // Returns what snprintf returns, the length of the full text. A value of size or more means
    // that the buffer holds a cut-off object.
    return std::snprintf(
        buf, size_t(size),
        "{\"degraded\":%d,\"degraded_reason\":\"%s\",\"configured\":%d,\"state\":\"%s\",\"runs\":%u,\"fails\":%u,\"rescans\":%u,"
        "\"last_exit\":%d,\"consecutive_fails\":%u,\"retry_ms\":%llu,\"shard_ok\":%u,\"shard_fail\":%u,\"shard_skipped\":%u,"
        "\"shard_fail_total\":%u,\"shard_result_seen\":%d,\"publish_ready\":%u,\"publish_ready_highwater\":%u,\"publish_preparing\":%u,"
        "\"publish_prepare_count\":%u,\"publish_prepare_fail\":%u,\"publish_prepare_retry\":%u,\"publish_prepare_giveup\":%u,"
        "\"publish_prepare_total_us\":%llu,\"publish_prepare_max_us\":%llu,\"publish_prepare_last_us\":%llu,\"output_tail\":\"%s\"}",
        a.degraded.empty() ? 0 : 1, escaped(a.degraded).c_str(), autocompile_configured(), state_name(a.state.load()), a.totals.runs,
        a.totals.failed_runs, a.totals.rescans, r.exit_code, a.totals.consecutive.load(),
        (unsigned long long)(retry > now ? retry - now : 0), r.ok, r.failed, r.skipped, a.totals.units_failed, r.result_seen ? 1 : 0,
        ready, r.ready_high, preparing, r.prepared, r.prepare_fail, r.prepare_retry, r.giveups, (unsigned long long)r.prep_total_us,
        (unsigned long long)r.prep_max_us, (unsigned long long)r.prep_last_us, escaped(last_bytes(r.tail, 900)).c_str());
}

int autocompile_report_json(char* buf, int size) {
    AutoCompile& a = A();
    if (!buf || size < 3) return 0;
    // Tries the lock and does not wait for it, so a report can be made while a thread holds it.
    // The "consistent" field is 0 in that case.
    std::unique_lock<std::mutex> hold(a.lock, std::try_to_lock);
    const bool consistent = hold.owns_lock() || !a.lock_made;
    const Totals& t = a.totals;
    unsigned compiled = t.compiled, failed = t.units_failed, skipped = t.units_skipped;
    // A run is added to the totals when it is closed, so the result of one still running is added
    // here. If the totals hold 10 compiled units and the run reported 3, the report shows 13.
    if (a.state.load() == 1 && a.run.result_seen) compiled += a.run.ok, failed += a.run.failed, skipped += a.run.skipped;
    char head[1024];
    std::snprintf(head, sizeof head,
                  "{\"configured\":%d,\"consistent\":%d,\"state\":\"%s\",\"runs\":%u,\"runs_failed\":%u,\"runs_with_result\":%u,"
                  "\"units_attempted\":%u,\"units_compiled\":%u,\"units_failed\":%u,\"units_skipped\":%u,\"fail_lines\":%u,"
                  "\"runs_stopped_at_quit\":%u,\"failure_classes_max\":%d,\"failure_text_max\":%d,\"fail_lines_in_unnamed_classes\":%u,"
                  "\"failure_classes\":[",
                  autocompile_configured(), consistent ? 1 : 0, state_name(a.state.load()), t.runs, t.failed_runs, t.with_result,
                  compiled + failed, compiled, failed, skipped, t.fail_lines, t.stopped_at_quit, kClassesMax, int(kClassText),
                  t.fail_lines_unnamed);
    std::string o = head;
    for (size_t i = 0; i < t.classes.size(); ++i) {
        const FailureClass& c = t.classes[i];
        o += (i ? "," : "") + std::string("{\"class\":\"") + escaped(c.name) + "\",\"count\":" + std::to_string(c.count) +
             ",\"first\":\"" + escaped(c.first) + "\",\"first_error\":\"" + escaped(c.first_error) + "\"}";
    }
    o += "],\"output_tail_max\":2000,\"output_tail\":\"" + escaped(last_bytes(a.run.tail, 2000)) + "\"}";
    // The text is delivered whole or replaced by "{}", which is why at least 3 bytes are required
    // above. The caller gets valid JSON either way.
    if (o.size() + 1 > size_t(size)) {
        std::snprintf(buf, size_t(size), "{}");
        return 2;
    }
    std::memcpy(buf, o.c_str(), o.size() + 1);
    return int(o.size());
}

void code_provider_init(const char* backend, int cc_available) { overlay_backend_resolve(backend, cc_available); }
const CodeProvider* code_provider_active(void) { return s_override ? s_override : &kGcc; }
// The pointer is stored, not copied, so the provider must outlive its use. Null brings back the
// built-in one.
void code_provider_set_override(const CodeProvider* provider) { s_override = provider; }

int autocompile_wait_event(int timeout_ms) {
    AutoCompile& a = A();
    std::unique_lock<std::mutex> lock(a.lock);
    // The count is sampled on entry, so an event raised before the call does not end the wait.
    // Returns 1 for a new event and 0 on timeout.
    const uint64_t seen = a.events;
    return a.cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return a.events != seen; }) ? 1 : 0;
}

void autocompile_set_clock(uint64_t (*now_ms)(void)) { s_now_ms = now_ms ? now_ms : psx_host_mono_ms; }

const PsxStateRecord* autocompile_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        // The background compile (its child, threads, command and history) is the session's: a
        // reset stops nothing it runs.
        PSX_STATE_RECORD("autocompile", s_job, PSX_STATE_SESSION),
        PSX_STATE_RECORD("autocompile.provider", s_override, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("autocompile.clock", s_now_ms, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

// Returns to the unconfigured state. Shutdown comes first so that no thread uses the fields
// cleared below. The provider override, the clock and the cached toolchain answer are kept.
void autocompile_forget(void) {
    autocompile_shutdown();
    AutoCompile& a = A();
    std::lock_guard<std::mutex> hold(a.lock);
    a.argv.clear();
    a.command_text.clear();
    a.cwd.clear();
    a.cache_dir.clear();
    a.capture_file.clear();
    a.degraded.clear();
    a.lock_made = false;
    a.run = RunValues{};
    a.totals.runs = a.totals.failed_runs = a.totals.rescans = a.totals.with_result = 0;
    a.totals.compiled = a.totals.units_failed = a.totals.units_skipped = a.totals.stopped_at_quit = 0;
    a.totals.fail_lines = a.totals.fail_lines_unnamed = 0;
    a.totals.consecutive.store(0);
    a.totals.retry_at.store(0);
    a.totals.broken_reported = a.totals.class_overflow_printed = false;
    a.totals.classes.clear();
    a.stop = a.input_done = a.collecting = a.committing = false;
    a.preparing = 0;
    a.pending_error.clear();
}

}  // extern "C"

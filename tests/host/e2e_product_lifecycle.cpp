// The run's life as a player meets it, through the real executable on the bundled demo in a
// window on an X server of the test's own: a healthy run leaves no freeze dump, and a signal, the
// window's close button or a timed run's end with the render and present threads on ends the run
// cleanly, with its exit code, its last-run report and no crash file.
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Polls `done` every 20 ms until it holds or `seconds` pass; a poll, not a wait for the outcome.
bool poll_until(double seconds, const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        ::usleep(20000);
    }
    return true;
}

// An X server for one test: Xvfb picks a free display and writes its number to our pipe.
struct XServer {
    pid_t pid = -1;
    std::string display;

    XServer() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        std::fflush(nullptr);
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            if (!std::freopen("/dev/null", "w", stderr)) ::_exit(91);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                     (char*)nullptr);
            ::_exit(92);
        }
        ::close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (::poll(&p, 1, 30000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) display = ":" + number;
    }
    ~XServer() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
};

// One run of a copy of the product in a scratch folder (settings and cards are found beside it).
struct ProductRun {
    psx_test::TempDir dir;
    pid_t pid = -1;
    int status = 0;
    bool ended = false;

    fs::path log() const { return dir / "out.txt"; }
    std::string text(const std::string& name) const {
        return fs::exists(dir / name) ? psx_test::read_file(dir / name) : std::string();
    }

    void start(const std::string& display, const std::vector<std::pair<std::string, std::string>>& env) {
        const fs::path built = psx_test::binary_dir() / "host" / "app" / "Gale_Harbor";
        const fs::path disc = psx_test::binary_dir() / "guest" / "demo" / "demo.iso";
        ASSERT_TRUE(fs::exists(built)) << built;
        ASSERT_TRUE(fs::exists(disc)) << disc;
        const fs::path exe = dir / "Gale_Harbor";
        fs::copy_file(built, exe);
        fs::permissions(exe, fs::perms::owner_all);
        const std::string out = log().string();
        std::fflush(nullptr);
        pid = ::fork();
        if (pid == 0) {
            if (::chdir(dir.path().c_str()) != 0) ::_exit(90);
            ::setenv("DISPLAY", display.c_str(), 1);
            for (const char* v : {"PSX_NO_LAUNCHER", "PSX_RENDER_THREAD", "PSX_PRESENT_THREAD", "PSX_FREEZE_TICK_MS",
                                  "PSX_EXIT_AFTER_MS", "SDL_VIDEODRIVER"})
                ::unsetenv(v);
            ::setenv("SDL_AUDIODRIVER", "dummy", 1);
            for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
            if (!std::freopen(out.c_str(), "w", stdout) || ::dup2(1, 2) < 0) ::_exit(91);
            ::execl(exe.c_str(), exe.c_str(), "--no-launcher", "--disc", disc.c_str(), (char*)nullptr);
            ::_exit(92);
        }
        ASSERT_GT(pid, 0);
    }

    bool exited() {
        if (!ended && pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) ended = true;
        return ended;
    }

    // The frame count the watchdog last wrote (its heartbeat file is replaced whole, by rename).
    long long heartbeat_frames() const {
        const std::string hb = text("psx_freeze_heartbeat.json");
        const size_t at = hb.find("\"frame_count\":");
        return at == std::string::npos ? -1 : std::atoll(hb.c_str() + at + 14);
    }

    int freeze_dumps() const {
        int n = 0;
        for (const auto& e : fs::directory_iterator(dir.path()))
            n += e.path().filename().string().rfind("psx_freeze_dump_", 0) == 0;
        return n;
    }

    // The game is on screen and frames are being made.
    ::testing::AssertionResult wait_running(long long frames) {
        if (poll_until(90, [&] { return exited() || heartbeat_frames() >= frames; }) && !exited())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no frames made:\n" << psx_test::read_file(log());
    }

    ~ProductRun() {
        if (pid > 0 && !exited()) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// The top-level window of a process, by the _NET_WM_PID that SDL sets on its windows.
Window window_of(Display* d, pid_t pid) {
    const Atom net_pid = XInternAtom(d, "_NET_WM_PID", True);
    if (net_pid == None) return 0;
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0, found = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, kids[i], net_pid, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
                Success &&
            data && items == 1 && pid_t(*reinterpret_cast<unsigned long*>(data)) == pid)
            found = unsigned(kids[i]);
        if (data) XFree(data);
    }
    if (kids) XFree(kids);
    return Window(found);
}

// What a window manager sends when the player clicks the close button.
bool close_window(const std::string& display, pid_t pid) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    const Window w = window_of(d, pid);
    if (w) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &ev);
        XFlush(d);
    }
    XCloseDisplay(d);
    return w != 0;
}

}  // namespace

// The watchdog judges freezes on the wall clock (20 samples 100 ms apart, a spin only after 4 s
// pinned), so this test needs real time: 30 s of a healthy run, the figure the false spin dumps
// were reported at (one came about 4 s into nearly every run).
TEST(ProductLifecycle, DemoRunsThirtySecondsInAWindowWithoutAFreezeDump) {
    XServer x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb is needed";
    ProductRun run;
    run.start(x.display, {});
    ASSERT_TRUE(run.wait_running(30));
    const long long first = run.heartbeat_frames();
    const auto until = Clock::now() + std::chrono::seconds(30);
    poll_until(40, [&] { return Clock::now() >= until || run.exited() || run.freeze_dumps() > 0; });
    EXPECT_FALSE(run.exited()) << psx_test::read_file(run.log());
    EXPECT_EQ(run.freeze_dumps(), 0) << run.text("psx_freeze_heartbeat.json").substr(0, 3000);
    // Frames went on being made all along: the run was healthy, not merely unjudged.
    EXPECT_GT(run.heartbeat_frames(), first + 100);
    const std::string hb = run.text("psx_freeze_heartbeat.json");
    EXPECT_TRUE(has(hb, "\"automatic_freeze_dumps\":0,")) << hb.substr(0, 3000);
    ::kill(run.pid, SIGTERM);
    ASSERT_TRUE(poll_until(30, [&] { return run.exited(); }));
    EXPECT_EQ(run.freeze_dumps(), 0);
}

// A signal, the close button or a timed run's end with drawing on a render thread and presents on
// a present thread: the threads are stopped and joined, the run ends with its code, its report
// names the exit and no crash file is left.
TEST(ProductLifecycle, EndsCleanlyWithTheRenderAndPresentThreadsOn) {
    struct Case {
        const char* name;
        int signal;  // 0: no signal
        bool close;  // the window's close button
        const char* exit_after_ms;  // a timed run (PSX_EXIT_AFTER_MS), ending by itself
        int code;
        const char* origin;
    } cases[] = {
        {"SIGTERM", SIGTERM, false, nullptr, 128 + SIGTERM, "signal_sigterm"},
        {"SIGINT", SIGINT, false, nullptr, 128 + SIGINT, "signal_sigint"},
        {"window closed", 0, true, nullptr, 0, "sdl_window_close"},
        {"timed run", 0, false, "5000", 0, "exit_after_ms"},
    };
    XServer x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb is needed";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProductRun run;
        std::vector<std::pair<std::string, std::string>> env{{"PSX_RENDER_THREAD", "1"}, {"PSX_PRESENT_THREAD", "1"}};
        if (c.exit_after_ms) env.emplace_back("PSX_EXIT_AFTER_MS", c.exit_after_ms);
        run.start(x.display, env);
        ASSERT_TRUE(run.wait_running(30));
        const std::string started = psx_test::read_file(run.log());
        ASSERT_TRUE(has(started, "ambertide: render thread on (OpenGL")) << started;
        ASSERT_FALSE(has(started, "present thread: start failed")) << started;
        if (c.signal) ::kill(run.pid, c.signal);
        if (c.close) {
            ASSERT_TRUE(poll_until(30, [&] { return close_window(x.display, run.pid); })) << "no window of the run";
        }
        ASSERT_TRUE(poll_until(30, [&] { return run.exited(); })) << psx_test::read_file(run.log());
        const std::string out = psx_test::read_file(run.log());
        ASSERT_TRUE(WIFEXITED(run.status)) << "status " << run.status << "\n" << out;
        EXPECT_EQ(WEXITSTATUS(run.status), c.code) << out;
        EXPECT_FALSE(has(out, "terminate called")) << out;
        EXPECT_FALSE(fs::exists(run.dir / "psx_crash.txt")) << run.text("psx_crash.txt");
        const std::string report = run.text("psx_last_run_report.json");
        EXPECT_TRUE(has(report, std::string("\"reason\": \"atexit\",\n  \"exit_origin\": \"") + c.origin + "\""))
            << report.substr(0, 300);
        EXPECT_TRUE(has(report, "\n}\n"));
    }
}

// Product harness (see product_harness.h): child processes are forked with a parent-death signal
// and their own process group, so a test that dies or times out takes its X server and product
// run with it. Xlib errors from windows that vanish while they are looked at are ignored.
#include "tests/support/product_harness.h"

#include "tests/diag/json_check.h"
#include "tests/support/debug_client.h"
#include "tests/support/gpu_png.h"

// GoogleTest before Xlib, whose macros (None, Bool, Status) would break its headers.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <unistd.h>

// Starts the X server, the product and shell scripts through one spawn helper, then lets a test
// observe and drive them. A run's output goes into a log file, and the waits poll that log, the
// child's state or the X window tree through poll_until. The fields for pid, ended flag, status
// and signal change together: whichever call first notices the end reaps the child and records the
// result for the later ones. Input and picture calls need an XServer that outlives the run and a
// window already found by wait_window or wait_picture.
extern char** environ;

namespace fs = std::filesystem;

namespace psx_test {
namespace {

using Clock = std::chrono::steady_clock;

// How often conditions are polled: often enough to catch a picture of each frame at 60 Hz.
constexpr Millis kPollStep{5};

// Xlib's default handler exits the process, so a window closing between XQueryTree and a property
// read would end the test. Xlib ignores the return value.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// argv[0] must be a path, because execve does not search PATH, and env is the child's whole
// environment rather than additions to the test's.
struct Spawn {
    std::vector<std::string> argv, env;
    fs::path cwd, log;       // empty: inherit, or /dev/null for output
    int pass_fd = -1;        // a descriptor handed to the child as fd 3
    uid_t uid = 0;           // non-zero: the child drops to this user and group, no others
    gid_t gid = 0;
};

// fork + exec with everything prepared before the fork, so the child calls only
// async-signal-safe functions. -1 when fork fails.
pid_t spawn(const Spawn& s) {
    // The pointers refer to strings owned by `s`, which the caller keeps alive across the fork;
    // both arrays end in the null pointer execve requires.
    std::vector<char*> argv, envp;
    for (const std::string& a : s.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : s.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const std::string cwd = s.cwd.string(), log = s.log.empty() ? "/dev/null" : s.log.string();
    const pid_t parent = getpid();
    const pid_t pid = fork();
    // The parent leaves here with the child's pid, or with -1 after a failed fork. Everything
    // below runs in the child alone and ends in execve or _exit.
    if (pid != 0) return pid;
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would ever come; a changed
    // parent id reveals that case. A setup step that is checked and fails exits with 127, as does
    // a failed exec, so callers see an ordinary exit code.
    if (getppid() != parent) _exit(127);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    // Done after 0 to 2 are in place, since `out` or `in` may itself be descriptor 3. A copy made
    // by dup2 lacks the close-on-exec flag, so it stays open although the pipe was created with
    // O_CLOEXEC.
    if (s.pass_fd >= 0) dup2(s.pass_fd, 3);
    // Groups go first, then the gid, then the uid: after setuid the process no longer has the
    // right to change its groups. The log is already open by now, so the new user needs no write
    // access to it, but chdir below runs with that user's rights.
    if (s.uid != 0 && (setgroups(0, nullptr) != 0 || setgid(s.gid) != 0 || setuid(s.uid) != 0)) _exit(127);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
}

// The test's environment less what a product run must not inherit.
std::vector<std::string> base_environment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string item = *e;
        // rfind(prefix, 0) == 0 means "starts with". The display names include their '=', so they
        // match exactly those variables, while the other entries drop whole families; a test that
        // wants such a variable passes it explicitly.
        if (item.rfind("PSX_", 0) == 0 || item.rfind("AMBERTIDE_", 0) == 0 || item.rfind("SDL_", 0) == 0 ||
            item.rfind("VIZ_", 0) == 0 || item.rfind("DISPLAY=", 0) == 0 || item.rfind("WAYLAND_DISPLAY=", 0) == 0)
            continue;
        env.push_back(item);
    }
    return env;
}

// Replaces a variable so that one entry per name remains. The compared name includes '=', so
// "DISPLAY=:5" removes "DISPLAY=:0" but not "DISPLAY_X=1". `item` must contain '=': otherwise npos
// + 1 wraps to 0, the name is empty and every entry matches.
void set_env(std::vector<std::string>& env, const std::string& item) {
    const std::string name = item.substr(0, item.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    env.push_back(item);
}

// Resolves a program as a shell would, in PATH order, with a fixed fallback when PATH is unset or
// empty. An empty result means it was not found.
std::string which(const char* program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path && *path ? path : "/usr/bin:/bin");
    for (std::string d; std::getline(dirs, d, ':');) {
        const fs::path p = fs::path(d) / program;
        if (access(p.c_str(), X_OK) == 0) return p.string();
    }
    return {};
}

// Whether `pid` still runs; once it has ended it is reaped and its exit code (or -1 when a signal
// ended it) and signal are kept in `status` and `sig`.
bool still_running(pid_t pid, bool& ended, int& status, int& sig) {
    int raw = 0;
    // waitpid gives 0 while the child runs, its pid once when it is reaped, and -1 if there is no
    // such child. An exit(3) yields status 3 and sig 0; a SIGSEGV yields status -1 and sig 11.
    // Callers test `ended` first, because a reaped pid may be reused.
    const pid_t r = waitpid(pid, &raw, WNOHANG);
    if (r == pid) {
        ended = true;
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        sig = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    }
    return r == 0;
}

void kill_and_reap(pid_t pid) {
    // Without this guard, pid 0 would signal the test's own process group and pid -1 would reach
    // every process the test may signal.
    if (pid <= 0) return;
    // The group kill takes the helpers as well. The child creates its group itself, so right after
    // the fork the group may not exist yet; the second kill covers that moment.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Waits up to `timeout` for `pid` to end (see still_running); then kills its group and reaps it,
// which counts as an end by SIGKILL. The exit code, or -1.
int wait_or_kill(pid_t pid, bool& ended, int& status, int& sig, Millis timeout) {
    if (pid <= 0) return -1;
    // `ended` is checked before waitpid, so a repeated call returns the stored status instead of
    // waiting for a child that was already reaped.
    if (poll_until([&] { return ended || !still_running(pid, ended, status, sig); }, timeout)) return status;
    kill_and_reap(pid);
    // kill_and_reap discards the wait status, so the outcome is recorded by hand; a child killed
    // here looks like one that ended by SIGKILL on its own.
    ended = true;
    status = -1;
    sig = SIGKILL;
    return -1;
}


long window_pid(Display* d, Window w) {
    const Atom atom = XInternAtom(d, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long n = 0, rest = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    // Xlib delivers format 32 properties as an array of long, even where long has 64 bits, hence
    // the unsigned long read below. A window without the property gives -1, which matches no run.
    if (XGetWindowProperty(d, w, atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &rest, &data) == Success &&
        data && n == 1 && format == 32)
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
}

// Depth-first through the whole tree, so a window inside another (a manager's frame) is found too.
Window find_window(Display* d, Window at, long pid) {
    XWindowAttributes a;
    // The root is skipped, and so are unmapped windows and those of 16 pixels or less in either
    // direction, which leaves out tiny helper windows of the same process.
    if (at != DefaultRootWindow(d) && window_pid(d, at) == pid && XGetWindowAttributes(d, at, &a) &&
        a.map_state == IsViewable && a.width > 16 && a.height > 16)
        return at;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    // A window that vanished during the walk fails here and counts as having no match; the search
    // goes on with its siblings.
    if (!XQueryTree(d, at, &root, &parent, &children, &n)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < n && !found; ++i) found = find_window(d, children[i], pid);
    if (children) XFree(children);
    return found;
}

// The largest difference among the three colour channels, not their sum: 0x102030 against 0x122A30
// differs by 2, 10 and 0, so the gap is 10. The top byte is not compared.
int channel_gap(uint32_t a, uint32_t b) {
    int gap = 0;
    for (int shift = 0; shift < 24; shift += 8)
        gap = std::max(gap, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return gap;
}

// Clamps both edges rather than the size: x = -5, w = 20 in a picture 100 wide becomes x = 0, w =
// 15. A rectangle wholly outside gets zero width or height, which callers must check before
// dividing.
Rect clip(Rect r, int width, int height) {
    const int x0 = std::clamp(r.x, 0, width), y0 = std::clamp(r.y, 0, height);
    const int x1 = std::clamp(r.x + r.w, 0, width), y1 = std::clamp(r.y + r.h, 0, height);
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

std::string neutral_route(uint32_t frames) {
    // The explicit length keeps the trailing zero byte, which a plain C string constructor would
    // drop. Four 32-bit header words follow, then two per frame, all lowest byte first, so two
    // frames make 8 + 16 + 16 = 40 bytes.
    std::string b("PSXRTI1\0", 8);
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(char(v >> (8 * i)));
    };
    put32(1), put32(8), put32(frames), put32(0);
    for (uint32_t k = 1; k <= frames; ++k) put32(k), put32(0xFFFF);
    return b;
}

// Joins with single spaces and no quoting, so an argument that contains a space cannot be told
// from two arguments.
std::string words(const std::vector<std::string>& args) {
    std::string out;
    for (const std::string& a : args) out += (out.empty() ? "" : " ") + a;
    return out;
}

bool poll_until(const std::function<bool()>& done, Millis timeout) {
    const auto end = Clock::now() + timeout;
    for (;;) {
        // Tested before the clock, so `done` runs at least once even with a zero timeout, and once
        // more after the last sleep. Time spent inside `done` is not cut short.
        if (done()) return true;
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(kPollStep);
    }
}

// ---- Picture

double Picture::share_near(uint32_t colour, int tolerance, Rect r) const {
    // The share is taken over the clipped area, so parts of the rectangle outside the picture do
    // not lower it; an empty area gives 0 instead of a division by zero.
    r = clip(r, width, height);
    if (r.w <= 0 || r.h <= 0) return 0;
    size_t hits = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) hits += channel_gap(at(x, y), colour) <= tolerance;
    return static_cast<double>(hits) / (static_cast<double>(r.w) * r.h);
}

double Picture::share(uint32_t colour, Rect r) const { return share_near(colour, 0, r); }

double Picture::share_repeated_rows(Rect r) const {
    r = clip(r, width, height);
    // Each row is compared with the one above, so at least two rows are needed. Four rows A A B B
    // hold three pairs, two of them equal, and give 2/3.
    if (r.w <= 0 || r.h <= 1) return 0;
    int repeats = 0;
    for (int y = r.y + 1; y < r.y + r.h; ++y) {
        const uint32_t* row = rgb.data() + static_cast<size_t>(y) * width + r.x;
        repeats += std::equal(row, row + r.w, row - width);
    }
    return static_cast<double>(repeats) / (r.h - 1);
}

// The hash depends on pixel order but does not include the size: a 2x3 and a 3x2 area of one
// colour give the same digest. Compare digests of equal rectangles.
uint64_t Picture::digest(Rect r) const {
    r = clip(r, width, height);
    uint64_t h = 1469598103934665603ull;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) h = (h ^ at(x, y)) * 1099511628211ull;
    return h;
}

void Picture::save_ppm(const fs::path& p) const {
    std::ofstream out(p, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    for (uint32_t v : rgb) {
        const char px[3] = {static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
        out.write(px, 3);
    }
}

Picture Picture::from_png(const fs::path& p) {
    Picture pic;
    std::vector<uint8_t> rgb;
    // Failure returns a fresh Picture, because the reader was given pointers to pic's own width
    // and height.
    if (!gpu_png_read(p, &rgb, &pic.width, &pic.height)) return Picture{};
    pic.rgb.resize(rgb.size() / 3);
    // Three bytes become one 0xRRGGBB value, the form grab() also produces: 0x12, 0x34, 0x56 give
    // 0x123456.
    for (size_t i = 0; i < pic.rgb.size(); i++)
        pic.rgb[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    return pic;
}

// ---- XServer

XServer::XServer() : XServer(Options{}) {}

// Does not throw for a missing or broken server: each failure returns early with a message in
// error_, and the destructor still ends an Xvfb that was started.
XServer::XServer(Options options) : options_(options) {
    XSetErrorHandler(ignore_x_error);
    const std::string xvfb = which("Xvfb");
    if (xvfb.empty()) {
        error_ = "Xvfb is not installed (package xvfb)";
        return;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return;
    }
    Spawn s;
    // With -displayfd the server picks a free display number itself, so tests running in parallel
    // do not compete for one. -noreset keeps it from resetting when its last client disconnects.
    s.argv = {xvfb, "-displayfd", "3", "-screen", "0",
              std::to_string(options.width) + "x" + std::to_string(options.height) + "x24", "-nolisten", "tcp",
              "-noreset"};
    s.env = base_environment();
    s.log = scratch_ / "xvfb.log";
    s.pass_fd = fds[1];
    server_ = spawn(s);
    // The parent's copy of the write end must go, or read() would never report end of file after
    // Xvfb dies early.
    close(fds[1]);
    // Xvfb writes the display number it chose once it accepts connections.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto end = Clock::now() + kStartLimit;
    // The number may arrive in pieces, such as "1" then "2\n", so only the newline proves it
    // complete. The 100 ms poll lets the loop recheck its deadline while nothing arrives.
    while (Clock::now() < end && number.find('\n') == std::string::npos) {
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[32];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        error_ = "Xvfb did not report a display: " + read_file(scratch_ / "xvfb.log");
        return;
    }
    name_ = ":" + number.substr(0, number.find('\n'));
    display_ = XOpenDisplay(name_.c_str());
    if (!display_) {
        error_ = "cannot connect to Xvfb at " + name_;
        return;
    }
    int event = 0, err = 0, major = 0, minor = 0;
    // press, key and nudge_pointer send their input through XTEST, so a server without it is
    // refused here rather than at the first key.
    if (!XTestQueryExtension(display_, &event, &err, &major, &minor)) {
        error_ = "the X server has no XTEST extension";
        XCloseDisplay(display_);
        display_ = nullptr;
        return;
    }
}

XServer::~XServer() {
    // The connection closes while the server still lives; after the kill, Xlib would treat the
    // broken connection as fatal and exit the test.
    if (display_) XCloseDisplay(display_);
    kill_and_reap(server_);
}

// Changes DISPLAY in the test process itself, for code that reads it there. had_ separates an
// unset variable from an empty one, so the destructor restores exactly what it found.
ScopedDisplay::ScopedDisplay(const XServer& server) {
    if (const char* d = std::getenv("DISPLAY")) had_ = true, outer_ = d;
    setenv("DISPLAY", server.name().c_str(), 1);
}

ScopedDisplay::~ScopedDisplay() {
    if (had_) setenv("DISPLAY", outer_.c_str(), 1);
    else unsetenv("DISPLAY");
}

// ---- ProductRun

ProductRun::ProductRun(const std::string& program) : program_(program) { install_as(program); }

ProductRun::~ProductRun() {
    if (pid_ > 0 && !ended_) kill_and_reap(pid_);
}

// program_ names the build's binary and `rel` the place of the copy inside the run's folder. exe_
// changes only after a successful copy, so a failed call leaves the next start() on the earlier
// one.
bool ProductRun::install_as(const fs::path& rel) {
    const fs::path built = binary_dir() / "host" / "app" / program_, copy = dir() / rel;
    std::error_code ec;
    fs::create_directories(copy.parent_path(), ec);
    fs::copy_file(built, copy, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        ADD_FAILURE() << "cannot copy " << built << ": " << ec.message();
        return false;
    }
    fs::permissions(copy, fs::perms::owner_all, ec);
    exe_ = copy;
    return true;
}

fs::path ProductRun::demo_disc() { return binary_dir() / "guest" / "demo" / "demo.iso"; }

fs::path ProductRun::demo_disc_for_any_user() const {
    const fs::path copy = dir() / "demo.iso";
    if (!fs::exists(copy)) fs::copy_file(demo_disc(), copy);
    fs::permissions(copy, fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
    return copy;
}

std::vector<std::string> ProductRun::demo_args() { return {"--no-launcher", "--disc", demo_disc().string()}; }

void ProductRun::write_settings(const std::string& toml) const { write_file(dir() / "settings.toml", toml); }

// Both names are relative to the run's folder and are put in single quotes for the shell, so
// neither may contain a single quote. genisoimage's exit code decides the result.
bool ProductRun::make_iso(const std::string& from, const std::string& name) const {
    int rc = -1;
    run_capture("genisoimage -quiet -o '" + (dir() / name).string() + "' '" + (dir() / from).string() + "' 2>&1", &rc);
    return rc == 0;
}

std::string ProductRun::make_exe_disc(const std::filesystem::path& exe, const std::string& name) const {
    std::filesystem::create_directories(dir() / "iso");
    std::filesystem::copy_file(exe, dir() / "iso" / name, std::filesystem::copy_options::overwrite_existing);
    // SYSTEM.CNF tells the console what to boot; for TEST.EXE the line is "BOOT =
    // cdrom:\TEST.EXE;1", where ";1" is the ISO 9660 file version. The iso folder is kept between
    // calls, so earlier executables stay on the disc while this file names the latest.
    write_file(dir() / "iso" / "SYSTEM.CNF", "BOOT = cdrom:\\" + name + ";1\r\n");
    return make_iso("iso", "disc.iso") ? (dir() / "disc.iso").string() : std::string();
}

std::string ProductRun::make_bios() const {
    // 512 * 1024 zero bytes, the size of a PlayStation BIOS ROM but with no code in it.
    write_file(dir() / "bios.bin", std::string(524288, '\0'));
    return (dir() / "bios.bin").string();
}

bool ProductRun::start(const std::vector<std::string>& args, const std::vector<std::string>& env,
                       const XServer* server) {
    Spawn s;
    s.argv = {exe_.string()};
    s.argv.insert(s.argv.end(), args.begin(), args.end());
    s.env = base_environment();
    set_env(s.env, "SDL_AUDIODRIVER=dummy");
    if (server) set_env(s.env, "DISPLAY=" + server->name());
    // Applied last, so a test can override the dummy audio driver and the display set above.
    for (const std::string& item : env) set_env(s.env, item);
    s.cwd = dir();
    s.log = dir() / "run.log";
    s.uid = uid_, s.gid = gid_;
    // Emptied before the fork: a wait for a line must never find the previous run's.
    write_file(s.log, "");
    if (pid_ > 0 && !ended_) kill_and_reap(pid_);
    // From here the object describes the new run. With window_ at 0, input calls return false
    // until a window is found again.
    server_ = server;
    window_ = 0;
    status_ = -1;
    end_signal_ = 0;
    ended_ = false;
    pid_ = spawn(s);
    // True means only that the fork worked; a program that cannot be executed shows up later as
    // exit code 127.
    return pid_ > 0;
}

int ProductRun::start_debug(std::vector<std::string> args, std::vector<std::string> env,
                            const XServer* server) {
    // The token debug_ask sends, unless the test fixes one of its own.
    bool has_token = false;
    for (const std::string& e : env) has_token = has_token || e.rfind("PSX_DEBUG_TOKEN=", 0) == 0;
    if (!has_token) env.push_back(std::string("PSX_DEBUG_TOKEN=") + kDebugTestToken);
    args.push_back("--debug-port");
    // A placeholder that each attempt fills through args.back(), so the port must stay the last
    // argument.
    args.push_back("");
    // Another process can take the port between debug_free_port and the product's bind. Only that
    // refusal is retried, with a new port; an early exit or a timeout returns 0 at once.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int port = debug_free_port();
        args.back() = std::to_string(port);
        if (!start(args, env, server)) return 0;
        const std::string listening = "debug server LISTENING on 127.0.0.1:" + std::to_string(port);
        const std::string refused = "debug server bind(" + std::to_string(port) + ") FAILED";
        poll_until([&] {
            const std::string text = log();
            return text.find(listening) != std::string::npos || text.find(refused) != std::string::npos || !running();
        }, kStartLimit);
        // Read again because the run may have written its last lines between the poll's look at
        // the log and the check that it had ended.
        const std::string text = log();
        if (text.find(listening) != std::string::npos) return port;
        if (text.find(refused) == std::string::npos) return 0;
        kill_and_reap(pid_);
        // kill_and_reap does not touch the flag; without this, the next start() or the destructor
        // would signal a pid that is no longer ours.
        ended_ = true;
    }
    return 0;
}

int ProductRun::start_demo_debug(std::vector<std::string> env) {
    std::vector<std::string> args = demo_args();
    args.insert(args.begin(), "--headless");
    const int port = start_debug(std::move(args), std::move(env));
    // An open port does not yet mean the guest program runs, so the port is returned only after
    // the demo's own line appears in the log.
    return port != 0 && wait_log("tty: demo: cube running", kStartLimit) ? port : 0;
}

ProductRunResult ProductRun::run(const std::vector<std::string>& args, const std::vector<std::string>& env,
                                 const XServer* server) {
    ProductRunResult r;
    if (start(args, env, server)) r.code = wait_exit(kRunBound);
    r.out = log();
    // Separates a run stopped by SIGKILL from a crash or an ordinary failure when the output is
    // printed in a test message.
    if (end_signal_ == SIGKILL && r.code < 0) r.out += "\n[killed: the run outlived its bound or was killed]\n";
    return r;
}

bool ProductRun::running() { return pid_ > 0 && !ended_ && still_running(pid_, ended_, status_, end_signal_); }

// Not a passive wait: a run still going at the timeout is killed with its group, and -1 is
// returned.
int ProductRun::wait_exit(Millis timeout) { return wait_or_kill(pid_, ended_, status_, end_signal_, timeout); }

void ProductRun::signal(int sig) const {
    // Reaches the product process alone, not its group, and not after reaping, when the pid could
    // belong to another process.
    if (pid_ > 0 && !ended_) kill(pid_, sig);
}

std::string ProductRun::log() const { return read_file(dir() / "run.log"); }

std::string ProductRun::text(const std::string& name) const { return read_file(dir() / name); }

bool ProductRun::wait_log(const std::string& text, Millis timeout) {
    // Searches everything logged since start(), so a line already written counts at once. The
    // run's end does not stop the wait; a missing line costs the whole timeout.
    return poll_until([&] { return log().find(text) != std::string::npos; }, timeout);
}

std::vector<fs::path> ProductRun::files_ending(const std::string& suffix) const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir(), ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (it->is_regular_file(ec) && name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(it->path());
    }
    // Directory order is unspecified; sorting gives callers the same list each time.
    std::sort(out.begin(), out.end());
    return out;
}

unsigned long ProductRun::wait_window(Millis timeout) {
    if (!server_ || !server_->ok()) return 0;
    Display* d = server_->x();
    poll_until(
        [&] {
            // Matches by the pid the window declares, so a window opened by a child process of the
            // run is not found.
            window_ = find_window(d, DefaultRootWindow(d), pid_);
            return window_ != 0 || !running();
        },
        timeout);
    return window_;
}

void ProductRun::window_size(int* w, int* h) const {
    *w = *h = 0;
    XWindowAttributes a;
    if (server_ && window_ && XGetWindowAttributes(server_->x(), window_, &a)) *w = a.width, *h = a.height;
}

Picture ProductRun::grab() const {
    Picture pic;
    int w = 0, h = 0;
    window_size(&w, &h);
    if (w <= 0 || h <= 0) return pic;
    // The X server refuses the image when the window is not viewable or lies partly off the
    // screen; the result is then an empty picture.
    XImage* im = XGetImage(server_->x(), window_, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes,
                           ZPixmap);
    if (!im) return pic;
    pic.width = w;
    pic.height = h;
    pic.rgb.resize(static_cast<size_t>(w) * h);
    // When the image already stores pixels as 0xRRGGBB words, whole rows are copied, one at a time
    // because bytes_per_line may include padding. The unused top byte is cleared so that exact
    // colour comparisons work.
    const bool plain = im->bits_per_pixel == 32 && im->red_mask == 0xFF0000 && im->green_mask == 0xFF00 &&
                       im->blue_mask == 0xFF && im->byte_order == LSBFirst;
    for (int y = 0; y < h; ++y) {
        uint32_t* row = pic.rgb.data() + static_cast<size_t>(y) * w;
        if (plain) {
            std::memcpy(row, im->data + static_cast<size_t>(y) * im->bytes_per_line, static_cast<size_t>(w) * 4);
            for (int x = 0; x < w; ++x) row[x] &= 0xFFFFFF;
        } else {
            for (int x = 0; x < w; ++x) row[x] = static_cast<uint32_t>(XGetPixel(im, x, y)) & 0xFFFFFF;
        }
    }
    XDestroyImage(im);
    return pic;
}

// Returns the last picture whether or not `test` accepted it, so after a timeout the caller can
// still inspect or save it and must check it again.
Picture ProductRun::wait_picture(const std::function<bool(const Picture&)>& test, Millis timeout) {
    Picture last;
    poll_until(
        [&] {
            last = grab();
            // A window that is gone or no longer shown (a renderer may replace the first window
            // it opened) gives no picture: look for the run's window again.
            if (last.empty() && server_ && server_->ok()) {
                if (const Window w = find_window(server_->x(), DefaultRootWindow(server_->x()), pid_)) window_ = w;
            }
            return !last.empty() && test(last);
        },
        timeout);
    return last;
}

std::vector<PresentedFrame> ProductRun::present_burst(int port, const std::string& name, std::string* why) {
    const auto ask = [&](const std::string& line) { return debug_ask(port, line + "\n"); };
    const std::string shot = ask(R"({"cmd":"present_shot","path":")" + name + R"(.png"})");
    // The sequence number before the burst is the baseline for the wait below. A negative one is
    // treated as a refusal and the whole reply goes to `why`, which must not be null.
    const long long before = diag_test::json_number(shot, "seq");
    if (before < 0) {
        *why = shot;
        return {};
    }
    // The burst is written once its last frame was presented.
    std::string seq;
    if (!poll_until([&] {
            seq = ask(R"({"cmd":"present_shot_seq"})");
            return diag_test::json_number(seq, "seq") > before || !running();
        }, kReactLimit) ||
        diag_test::json_number(seq, "wrote") != 1) {
        *why = "the burst was not written: " + seq;
        return {};
    }
    // Files <name>_<index>_<kind>_f<flips>.png, kind 'g' for a generated frame.
    std::vector<std::pair<long, PresentedFrame>> frames;
    for (const fs::path& f : files_ending(".png")) {
        const std::string file = f.filename().string();
        if (file.rfind(name + "_", 0) != 0) continue;
        char* end = nullptr;
        // For name "b" and file "b_12_g_f3.png", the number 12 is read, `end` stops at "_g" and
        // end[1] marks a generated frame. Without digits followed by '_', the file is skipped.
        const long index = std::strtol(file.c_str() + name.size() + 1, &end, 10);
        if (end == file.c_str() + name.size() + 1 || *end != '_') continue;
        frames.push_back({index, {Picture::from_png(f), end[1] == 'g'}});
    }
    // files_ending sorts by name, which puts b_10 before b_2; the numeric index restores the order
    // of presentation.
    std::sort(frames.begin(), frames.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<PresentedFrame> out;
    for (auto& f : frames) out.push_back(std::move(f.second));
    return out;
}

bool ProductRun::press(const std::string& chord) {
    if (!server_ || !server_->ok() || !window_) return false;
    Display* d = server_->x();
    std::vector<KeyCode> keys;
    std::stringstream parts(chord);
    std::vector<std::string> names;
    for (std::string part; std::getline(parts, part, '+');) names.push_back(part);
    for (size_t i = 0; i < names.size(); ++i) {
        std::string name = names[i];
        // Every part but the last is a modifier, and anything other than Ctrl or Alt becomes
        // Shift; the last part must be an X keysym name, as in "Ctrl+F5".
        if (i + 1 < names.size()) name = name == "Ctrl" ? "Control_L" : name == "Alt" ? "Alt_L" : "Shift_L";
        const KeySym sym = XStringToKeysym(name.c_str());
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
        // All keys are resolved before the first event goes out, so an unknown name sends nothing
        // and leaves no modifier held down.
        if (!code) return false;
        keys.push_back(code);
    }
    // XTEST key events go to whichever window has the focus, so it is set explicitly before they
    // are sent.
    XSetInputFocus(d, window_, RevertToParent, CurrentTime);
    for (KeyCode k : keys) XTestFakeKeyEvent(d, k, True, CurrentTime);
    // Released in reverse, as a hand would do it, so the modifiers are still down when the main
    // key comes up.
    for (auto k = keys.rbegin(); k != keys.rend(); ++k) XTestFakeKeyEvent(d, *k, False, CurrentTime);
    XSync(d, False);
    return true;
}

// Sends one half of a key stroke: after down = true the key stays held on the server until a call
// with false.
bool ProductRun::key(const std::string& name, bool down) {
    if (!server_ || !server_->ok() || !window_) return false;
    Display* d = server_->x();
    const KeySym sym = XStringToKeysym(name.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (!code) return false;
    XSetInputFocus(d, window_, RevertToParent, CurrentTime);
    XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime);
    XSync(d, False);
    return true;
}

bool ProductRun::nudge_pointer(int dx, int dy) {
    if (!server_ || !server_->ok() || !window_) return false;
    Display* d = server_->x();
    XSetInputFocus(d, window_, RevertToParent, CurrentTime);
    XTestFakeRelativeMotionEvent(d, dx, dy, CurrentTime);
    XSync(d, False);
    return true;
}

bool ProductRun::close_window() {
    if (!server_ || !server_->ok() || !window_) return false;
    Display* d = server_->x();
    XEvent ev{};
    // The message a window manager sends when its close button is used, so the product can shut
    // down in its own way. True means it was sent, not that the window closed; wait_exit tells
    // that.
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window_;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window_, False, NoEventMask, &ev);
    XSync(d, False);
    return true;
}

// ---- ShellRun

ShellRun::~ShellRun() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGKILL);  // what the script left running in the background, too
    if (!ended_) kill_and_reap(pid_);
}

bool ShellRun::start(const std::string& script, const fs::path& cwd, const fs::path& log,
                     const std::vector<std::string>& env, const XServer* server) {
    Spawn s;
    // -e stops the script at the first failing command and pipefail makes a pipeline fail with any
    // of its parts, so the exit code reflects failures inside it.
    s.argv = {"/bin/bash", "-e", "-o", "pipefail", "-c", script};
    s.env = base_environment();
    set_env(s.env, "SDL_AUDIODRIVER=dummy");
    if (server) set_env(s.env, "DISPLAY=" + server->name());
    for (const std::string& item : env) set_env(s.env, item);
    s.cwd = cwd;
    s.log = log_ = log;
    if (pid_ > 0 && !ended_) kill_and_reap(pid_);
    status_ = -1;
    end_signal_ = 0;
    ended_ = false;
    pid_ = spawn(s);
    return pid_ > 0;
}

bool ShellRun::running() { return pid_ > 0 && !ended_ && still_running(pid_, ended_, status_, end_signal_); }

int ShellRun::wait_exit(Millis timeout) { return wait_or_kill(pid_, ended_, status_, end_signal_, timeout); }

void ShellRun::signal(int sig) const {
    // Signals the whole group, so commands the script started get it too, even after bash itself
    // has ended.
    if (pid_ > 0) kill(-pid_, sig);
}

std::string ShellRun::log() const { return read_file(log_); }

}  // namespace psx_test

// Plays the real product executable as a player would: an X server of the test's own (Xvfb), a
// copy of Gale_Harbor in a scratch folder, key presses through XTest, the game window's picture
// through XGetImage, and the files and log the run leaves. The product-level suites
// (tests/e2e_product, e2e_host's entry runs) link psx_product_harness; everything here polls for
// a condition with a timeout and never sleeps a fixed time.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "tests/support/test_paths.h"

typedef struct _XDisplay Display;

namespace psx_test {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

// The slower build's factor (PSX_TEST_TIME_SCALE, which scripts/sanitize.sh sets: its instrumented
// product does the same work several times slower); 1 in every other build.
#ifndef PSX_TEST_TIME_SCALE
#define PSX_TEST_TIME_SCALE 1
#endif
inline constexpr int kTimeScale = PSX_TEST_TIME_SCALE;
static_assert(kTimeScale >= 1, "a time scale only lengthens the limits");

// The limits of every wait on the product, sized for it running at a quarter of its speed on a
// loaded two-core machine, times the build's factor. Each wait ends as soon as its event is seen,
// so a limit costs time only when the product really failed; none is a pace or a verdict on speed.
// From a start to the game running: its window, its first pictures, its start-up lines.
inline constexpr Millis kStartLimit{120000 * kTimeScale};
// From a key, a request or a signal to what it causes: a picture, a log line, a file, an exit.
inline constexpr Millis kReactLimit{60000 * kTimeScale};

// A digital input route of `frames` neutral records ("PSXRTI1": header, then sequence and pad word).
std::string neutral_route(uint32_t frames);
// The arguments of a run joined by spaces, for a failure's trace.
std::string words(const std::vector<std::string>& args);

// Polls `done` every few milliseconds until it holds or `timeout` passes; the last answer.
bool poll_until(const std::function<bool()>& done, Millis timeout);

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// A window's picture, one 0xRRGGBB word a pixel, rows top to bottom.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;

    bool empty() const { return rgb.empty(); }
    uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
    // Share of the pixels of `r` (clipped to the picture) that are exactly `colour`; 0 when empty.
    double share(uint32_t colour, Rect r) const;
    // Share of the pixels of `r` that are within `tolerance` of `colour` on each channel.
    double share_near(uint32_t colour, int tolerance, Rect r) const;
    // Share of the rows of `r` (after its first) that repeat the row above within `r`: a picture
    // drawn at a lower resolution than the window shows each drawn line on several window rows.
    double share_repeated_rows(Rect r) const;
    // A digest of the pixels of `r`, for comparing two pictures of the same size.
    uint64_t digest(Rect r) const;
    Rect whole() const { return {0, 0, width, height}; }
    // Writes a binary PPM, for looking at a failure by hand.
    void save_ppm(const std::filesystem::path& p) const;
    // A PNG file's picture; empty when it cannot be read.
    static Picture from_png(const std::filesystem::path& p);
};

// A frame of a screenshot burst: a picture the presenter gave the window, and whether frame
// generation made it.
struct PresentedFrame {
    Picture picture;
    bool generated = false;
};

// An Xvfb server started for one test with -displayfd (so parallel tests never share a display or
// the keyboard focus), killed when the object dies. There is no window manager: the product's
// windows keep the places and sizes it gives them.
class XServer {
public:
    struct Options {
        int width = 1280, height = 1024;
    };
    XServer();
    explicit XServer(Options options);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool ok() const { return display_ != nullptr; }
    const std::string& error() const { return error_; }
    const std::string& name() const { return name_; }  // ":N", the DISPLAY value
    Display* x() const { return display_; }
    int width() const { return options_.width; }
    int height() const { return options_.height; }

private:
    Options options_;
    std::string name_, error_;
    pid_t server_ = -1;
    Display* display_ = nullptr;
    TempDir scratch_;  // the server's log
};

// Points DISPLAY at `server` for the object's life, for code in this process that opens windows
// (SDL, Xlib); then back to what it was, or unset when it was.
class ScopedDisplay {
public:
    explicit ScopedDisplay(const XServer& server);
    ~ScopedDisplay();
    ScopedDisplay(const ScopedDisplay&) = delete;
    ScopedDisplay& operator=(const ScopedDisplay&) = delete;

private:
    bool had_ = false;
    std::string outer_;
};

// What a run that was left to end by itself printed and how it ended.
struct ProductRunResult {
    int code = -1;    // the exit code; -1 when a signal ended it or it outlived its bound
    std::string out;  // standard output and standard error together
};

// One run of a program of the build (Gale_Harbor unless named) from a private copy in a scratch
// folder (settings.toml, game.toml, keybinds and the memory-card folder are found beside the
// executable). Standard output and error go to a log file in that folder, started afresh by each
// start. The run's process group is killed when the object dies.
class ProductRun {
public:
    // A bound for a run that ends by itself: generous for a loaded machine, a wait and never a pace.
    static constexpr Millis kRunBound{180000 * kTimeScale};

    explicit ProductRun(const std::string& program = "Gale_Harbor");
    ~ProductRun();
    ProductRun(const ProductRun&) = delete;
    ProductRun& operator=(const ProductRun&) = delete;

    const std::filesystem::path& dir() const { return dir_.path(); }
    const std::filesystem::path& exe() const { return exe_; }
    // Copies the program once more to dir()/<rel> and starts that copy from now on.
    bool install_as(const std::filesystem::path& rel);
    static std::filesystem::path demo_disc();
    // A copy of the demo disc in dir(), readable by every user: a player without root may not be
    // able to enter the build tree (a clone in a private temporary folder).
    std::filesystem::path demo_disc_for_any_user() const;
    // The arguments of a player's run of the demo disc without the launcher.
    static std::vector<std::string> demo_args();
    void write_settings(const std::string& toml) const;
    // An ISO 9660 image of the folder dir()/<from>, written to dir()/<name>; false without genisoimage.
    bool make_iso(const std::string& from, const std::string& name) const;
    // A disc that boots the guest program `exe` as `name` (SYSTEM.CNF names it): dir()/iso holds
    // both, the image is dir()/disc.iso; its path, or empty without genisoimage.
    std::string make_exe_disc(const std::filesystem::path& exe, const std::string& name) const;
    // A BIOS-sized file of zeros (it holds no code) as dir()/bios.bin; its path.
    std::string make_bios() const;

    // Starts the executable with `args` from dir(). The environment is the test's own less every
    // PSX_, AMBERTIDE_, SDL_ and VIZ_ variable and the display, plus DISPLAY (when `server` is
    // given; else none), an audio driver that needs no device (SDL_AUDIODRIVER=dummy) unless
    // `env` names one, and `env` ("NAME=value" items). False when the process could not be started.
    bool start(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
               const XServer* server = nullptr);
    // start with "--debug-port N" added, N a loopback port that was free a moment before, and
    // PSX_DEBUG_TOKEN=kDebugTestToken unless `env` sets it. Another
    // process can take it in between (parallel suites open many sockets), so a run whose server could
    // not bind is started again on another port. The port the server listens on, or 0 (the log says why).
    int start_debug(std::vector<std::string> args, std::vector<std::string> env = {},
                    const XServer* server = nullptr);
    // start_debug on the demo disc, headless, then waits (up to kStartLimit) for its cube to run:
    // the port, or 0 when the server did not start or the cube never ran (the log says which).
    int start_demo_debug(std::vector<std::string> env = {});
    // start, then waits for the end (up to kRunBound, then the run is killed): the code and the log.
    ProductRunResult run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                         const XServer* server = nullptr);
    // From now on the runs are a player's without root, as `uid`:`gid` with no other groups (a
    // test run as root only; the folders the run needs must let that user in).
    void run_as(uid_t uid, gid_t gid) { uid_ = uid, gid_ = gid; }
    pid_t pid() const { return pid_; }
    bool running();
    // Once the process has ended: its exit code, or -1 when a signal ended it (end_signal() names
    // it); -1 while it runs. wait_exit waits up to `timeout`, then kills the run and returns -1.
    int exit_status() const { return status_; }
    int end_signal() const { return end_signal_; }
    int wait_exit(Millis timeout);
    void signal(int sig) const;

    std::string log() const;
    bool wait_log(const std::string& text, Millis timeout);
    // The text of dir()/<name>; empty when there is no such file.
    std::string text(const std::string& name) const;
    // The files under the run's folder whose names end with `suffix`, sorted.
    std::vector<std::filesystem::path> files_ending(const std::string& suffix) const;

    // The game window: the mapped top-level window whose _NET_WM_PID is this run's. 0 until found.
    unsigned long wait_window(Millis timeout);
    unsigned long window() const { return window_; }
    // The window's size as the X server has it (0 x 0 when there is no window).
    void window_size(int* w, int* h) const;
    Picture grab() const;
    // Grabs until `test` holds for a picture, up to `timeout`; that picture, or the last one.
    // Finds the run's window again when the one it had is gone.
    Picture wait_picture(const std::function<bool(const Picture&)>& test, Millis timeout);
    // The frames presented from now on, every one of them however fast the test looks: asks the
    // debug server at `port` for a screenshot burst named `name` (the run was started with
    // PSX_PRESENT_SHOT_BURST=N, the OpenGL presenter writes the next N frames) and waits until it
    // is written. The frames in the order presented; none when it failed, the reason in `why`.
    std::vector<PresentedFrame> present_burst(int port, const std::string& name, std::string* why);
    // Presses and releases a key through XTest with the window focused: "F10", "Shift+F5",
    // "Ctrl+L" (X keysym names, modifiers Ctrl, Alt, Shift). False for an unknown key name.
    bool press(const std::string& chord);
    // Holds down (or lets go of) one key, for input the game samples once a frame.
    bool key(const std::string& name, bool down);
    // Moves the pointer by (dx, dy) through XTest with the window focused, as a mouse moved by hand.
    bool nudge_pointer(int dx, int dy);
    // What a window manager sends when the player clicks the close button; false with no window.
    bool close_window();

private:
    TempDir dir_;
    std::string program_;
    std::filesystem::path exe_;
    pid_t pid_ = -1;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    int status_ = -1, end_signal_ = 0;
    bool ended_ = false;
    const XServer* server_ = nullptr;
    unsigned long window_ = 0;
};

// A bash script run as a reader types it at a terminal (`set -e` and pipefail), from `cwd`, with a
// product run's environment: the test's own less the same variables, DISPLAY of `server` when
// given, SDL's dummy audio driver unless `env` names another, and `env`. Output and errors go to
// `log`. The script's process group (it and every program it starts) is killed when the object
// dies, so a program it leaves running never outlives the test.
class ShellRun {
public:
    ShellRun() = default;
    ~ShellRun();
    ShellRun(const ShellRun&) = delete;
    ShellRun& operator=(const ShellRun&) = delete;

    bool start(const std::string& script, const std::filesystem::path& cwd, const std::filesystem::path& log,
               const std::vector<std::string>& env = {}, const XServer* server = nullptr);
    bool running();
    // Its exit code once it ended within `timeout`; else the group is killed and -1 returned, as
    // for an end by a signal.
    int wait_exit(Millis timeout);
    // To the whole process group.
    void signal(int sig) const;
    std::string log() const;

private:
    pid_t pid_ = -1;
    int status_ = -1, end_signal_ = 0;
    bool ended_ = false;
    std::filesystem::path log_;
};

}  // namespace psx_test

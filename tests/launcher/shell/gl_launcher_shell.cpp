// The launcher window driven by scripts under the X server of the test run: the script parser,
// and whole runs that pick the demo disc through a stand-in file dialog and press PLAY, change the
// Settings page, start the second disc of a set, navigate with a gamepad and refuse a netplay
// hand-over, and resume a running game, with a capture of each view compared against our
// references. The product's and the setup host's own launchers: the game's icon on the window, the
// typed path starting at the disc hint, and the setup back end attached to the setup host's launcher.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/select.h>
#include <unistd.h>

#include <chrono>
#include <ctime>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/entry/launcher_window.h"
#include "launcher/model/launcher_mod_provider.h"
#include "launcher/model/launcher_debug.h"
#include "platform/child_process.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/launcher/launcher_script.h"
#include "tests/launcher/launcher_shots.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include "tests/support/demo_disc_run.h"
#include "tests/support/gpu_png.h"
#include "tests/support/product_harness.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {


TEST(LauncherScript, CommandsSplitAtSemicolonsAndStopAtSixtyFour) {
    std::string seventy;
    for (int i = 0; i < 70; ++i) seventy += "wait:0;";
    const struct {
        const char* script;
        int commands;
        bool active;
    } cases[] = {
        {";; ;  ;view:settings;wait:3 ;shot:a.png", 3, true},
        {seventy.c_str(), 64, true},
        {";;; ; ", 0, false},
        {"", 0, false},
    };
    for (const auto& c : cases) {
        ScopedEnv env("VIZ_SCRIPT", c.script);
        if (!*c.script) ::unsetenv("VIZ_SCRIPT");
        launcher_debug_init();
        EXPECT_EQ(launcher_debug_command_count(), c.commands) << c.script;
        EXPECT_EQ(launcher_debug_active(), c.active) << c.script;
    }
    ::unsetenv("VIZ_SCRIPT");
    launcher_debug_init();
}

TEST(LauncherScript, WindowSizeValues) {
    const struct {
        const char* text;
        int value;
    } cases[] = {{"1100", 1100}, {"200", 200}, {"16384", 16384}, {"199", 0}, {"16385", 0},
                 {"12x", 0},     {"", 0},      {"-300", 0},      {" 640\n", 640}};
    for (const auto& c : cases) EXPECT_EQ(launcher_window_dimension(c.text), c.value) << c.text;
}

// A scratch folder holding a copy of the demo disc and a stand-in file dialog that answers it,
// entered as the working folder so that every capture shows the same short path.
struct ShellRun : ::testing::Test {
    psx_test::TempDir dir;
    fs::path cwd_before = fs::current_path();
    std::string path_before = std::getenv("PATH") ? std::getenv("PATH") : "";

    void SetUp() override {
        fs::copy_file(psx_test::demo_disc_path(), dir / "demo.iso");
        fs::create_directories(dir / "bin");
        psx_test::write_file(dir / "bin/zenity", "#!/bin/sh\necho \"$*\" >> zenity.calls\necho demo.iso\n");
        fs::permissions(dir / "bin/zenity", fs::perms::owner_all);
        ::setenv("PATH", ((dir / "bin").string() + ":" + path_before).c_str(), 1);
        fs::current_path(dir.path());
    }
    // A copy of the product in the scratch folder with the images it ships beside it, so that what a
    // run remembers beside the executable stays in the scratch folder.
    fs::path product_copy() {
        const fs::path built = psx_test::binary_dir() / "host/app";
        const fs::path exe = dir / "Gale_Harbor";
        fs::copy_file(built / "Gale_Harbor", exe);
        fs::permissions(exe, fs::perms::owner_all);
        fs::copy(built / "assets", dir / "assets", fs::copy_options::recursive);
        return exe;
    }
    void TearDown() override {
        fs::current_path(cwd_before);
        ::setenv("PATH", path_before.c_str(), 1);
        ::unsetenv("VIZ_SCRIPT");
    }
};

// Places in the 1100 x 880 window. The game card's picker: a game that names no console gets the
// cartridge layout; the PlayStation one the disc layout, before a disc is chosen (the product's
// card has one more row).
constexpr const char* kBrowseDisc = "click:224,664";
constexpr const char* kProductBrowse = "click:224,680";
// The Settings page's Display tab, its display card's Advanced section and the renderer combo with
// Software, first for a game that offers only the renderer, then for the product.
const std::string kDisplayTab = tab("148,104");
constexpr const char* kAdvanced = "click:124,322";
constexpr const char* kRendererCombo = "click:290,364";
constexpr const char* kSoftware = "click:272,397";
constexpr const char* kProductAdvanced = "click:124,448";
constexpr const char* kProductRendererCombo = "click:330,490";
constexpr const char* kProductSoftware = "click:272,523";
// The dashboard's memory-card slot 2 (its tab, then its Enabled switch), the footer's skip switch
// and its dialog's confirmation.
const std::string kCardSlot2 = tab("897,105") + "click:617,160";
constexpr const char* kSkipLauncher = "click:200,838";
constexpr const char* kSkipConfirm = "click:545,479";
// The "Disc to boot" chooser of a two-disc set and its second entry.
constexpr const char* kDiscCombo = "click:275,685";
constexpr const char* kDisc2 = "click:188,746";
// SDL game-controller buttons the scripts press.
constexpr const char* kPadA = "padbutton:0";
constexpr const char* kPadDown = "padbutton:12";

// The renderer choice the PlayStation host offers.
const char* const kRenderers[] = {"Software", "OpenGL"};
VantorLauncherCGameInfo host_like_game() {
    VantorLauncherCGameInfo game{};
    game.title = "Gale Harbor";
    game.system_id = "psx";
    game.system_name = "PlayStation";
    game.media_noun = "disc";
    game.offers_renderer = 1;
    game.renderer_labels = kRenderers;
    game.renderer_count = 2;
    return game;
}
VantorLauncherCSettings host_like_settings() {
    VantorLauncherCSettings s{};
    s.renderer_index = 1;
    s.memcard_enable[0] = s.memcard_enable[1] = 1;
    return s;
}

TEST_F(ShellRun, PicksTheDemoDiscAndPlays) {
    const std::string script = std::string("wait:4;shot:empty.png;") + kBrowseDisc + ";wait:4;shot:picked.png;" +
                               kSettingsAlone + ";wait:4;shot:settings.png;view:dashboard;wait:2;" + kPlay + ";wait:30";
    ScopedEnv env("VIZ_SCRIPT", script);
    VantorLauncherCGameInfo game{};
    game.title = "Gale Harbor";
    game.system_id = "psx";
    game.system_name = "PlayStation";
    game.media_noun = "disc";
    char out[1024] = "unchanged";
    const int r = vantor_launcher_run_window("Gale Harbor", nullptr, &game, nullptr, nullptr, out, sizeof out);
    EXPECT_EQ(r, 0) << "the run did not end with PLAY";
    EXPECT_STREQ(out, "demo.iso");
    EXPECT_NE(psx_test::read_file("zenity.calls").find("--file-selection"), std::string::npos);
    EXPECT_TRUE(looks_like("dashboard_empty", "empty.png"));
    EXPECT_TRUE(looks_like("dashboard_picked", "picked.png"));
    EXPECT_TRUE(looks_like("settings", "settings.png"));
}

TEST_F(ShellRun, PlayStaysShutUntilADiscIsChosenAndTheScriptEndQuits) {
    // PLAY pressed with no disc does nothing; the used-up script then closes the launcher.
    ScopedEnv env("VIZ_SCRIPT", std::string("wait:1;") + kPlay + ";wait:2");
    VantorLauncherCGameInfo game{};
    game.title = "Gale Harbor";
    char out[64] = "unchanged";
    EXPECT_EQ(vantor_launcher_run_window(nullptr, nullptr, &game, nullptr, nullptr, out, sizeof out), 1);
    EXPECT_STREQ(out, "unchanged");
}

// Only an empty folder on PATH: no dialog to start, so Browse (and the card's built-in button under
// its note) opens the built-in browser with its file field focused, starting at the disc the hint
// names; a typed name is taken as it is.
TEST_F(ShellRun, WithoutAFileDialogThePathIsTypedFromTheDiscHint) {
    fs::create_directories(dir / "nothing");
    ::setenv("PATH", (dir / "nothing").string().c_str(), 1);
    const struct {
        const char* hint;  // null: unset
        const char* typed;
        const char* button;
    } cases[] = {{nullptr, "text:demo.iso;wait:1;", "click:224,580"}, {"demo.iso", "", "click:224,651"}};
    for (const auto& c : cases) {
        if (c.hint) ::setenv("VANTOR_DISC_HINT", c.hint, 1);
        else ::unsetenv("VANTOR_DISC_HINT");
        ScopedEnv env("VIZ_SCRIPT", std::string("wait:1;") + c.button + ";wait:2;" + c.typed + kBrowserUse +
                                        ";wait:2;" + kPlay + ";wait:5");
        VantorLauncherCGameInfo game{};
        game.title = "Gale Harbor";
        game.system_id = "psx";
        game.system_name = "PlayStation";
        game.media_noun = "disc";
        char out[1024] = "unchanged";
        EXPECT_EQ(vantor_launcher_run_window("Gale Harbor", nullptr, &game, nullptr, nullptr, out, sizeof out), 0)
            << (c.hint ? c.hint : "no hint");
        EXPECT_STREQ(out, "demo.iso");
        ::unsetenv("VANTOR_DISC_HINT");
    }
}

TEST_F(ShellRun, LauncherControlsChangeTheSettingsRecord) {
    ScopedEnv env("VIZ_SCRIPT", std::string("wait:2;") + kSettingsAlone + ";wait:2;" + kDisplayTab + ";wait:2;" + kAdvanced +
                                    ";wait:2;" + kRendererCombo + ";wait:2;" + kSoftware + ";wait:2;" + kBack +
                                    ";wait:2;" + kCardSlot2 + ";wait:1;" + kSkipLauncher + ";wait:4;shot:asked.png;" +
                                    kSkipConfirm + ";wait:4;shot:changed.png");
    VantorLauncherCGameInfo game = host_like_game();
    VantorLauncherCSettings settings = host_like_settings();
    char out[64] = "";
    EXPECT_EQ(vantor_launcher_run_window("Gale Harbor", &settings, &game, nullptr, nullptr, out, sizeof out), 1);
    EXPECT_EQ(settings.renderer_index, 0);
    EXPECT_EQ(settings.memcard_enable[0], 1);
    EXPECT_EQ(settings.memcard_enable[1], 0);
    EXPECT_EQ(settings.skip_launcher, 1);
    EXPECT_TRUE(looks_like("settings_skip_asked", "asked.png"));
    EXPECT_TRUE(looks_like("settings_changed", "changed.png"));
}

TEST_F(ShellRun, TheRosterStartsTheSecondDiscOfATwoDiscSet) {
    fs::copy_file("demo.iso", "disc1.iso");
    fs::copy_file("demo.iso", "disc2.iso");
    const VantorLauncherCDiscRosterEntry roster[] = {{1, nullptr, "disc1.iso"}, {2, nullptr, "disc2.iso"}};
    VantorLauncherCGameInfo game = host_like_game();
    game.disc_roster = roster;
    game.disc_roster_count = 2;
    VantorLauncherCSettings settings = host_like_settings();
    settings.disc_selected = 1;
    ScopedEnv env("VIZ_SCRIPT",
                  std::string("wait:2;") + kDiscCombo + ";wait:2;" + kDisc2 + ";wait:4;shot:roster.png;" + kPlay + ";wait:5");
    char out[1024] = "";
    EXPECT_EQ(vantor_launcher_run_window("Gale Harbor", &settings, &game, nullptr, "disc1.iso", out, sizeof out), 0);
    EXPECT_STREQ(out, "disc2.iso");
    EXPECT_EQ(settings.disc_selected, 2);
    EXPECT_TRUE(looks_like("roster_disc2", "roster.png"));
}

TEST_F(ShellRun, AGamepadNavigatesToPlayAndTheArmingPressDoesNothing) {
    // The first pad press only arms navigation: the A that follows finds nothing focused, so the
    // view stays put. Then down walks the dashboard (the card tab, the card's switch and Browse,
    // the power-on row, the disc picker) to PLAY, and A presses it. The pointer first goes to an
    // empty spot, away from where an earlier run left it.
    std::string walk;
    for (int i = 0; i < 6; ++i) walk += std::string(kPadDown) + ";wait:1;";
    ScopedEnv env("VIZ_SCRIPT", std::string("wait:1;click:700,700;wait:2;") + kPadDown + ";wait:2;" + kPadA +
                                    ";wait:4;shot:armed.png;" + walk + "wait:4;shot:focused.png;" + kPadA + ";wait:5");
    VantorLauncherCGameInfo game = host_like_game();
    VantorLauncherCSettings settings = host_like_settings();
    char out[1024] = "";
    EXPECT_EQ(vantor_launcher_run_window("Gale Harbor", &settings, &game, nullptr, "demo.iso", out, sizeof out), 0);
    EXPECT_STREQ(out, "demo.iso");
    EXPECT_TRUE(looks_like("pad_armed", "armed.png"));
    EXPECT_TRUE(looks_like("pad_play_focused", "focused.png"));
}

TEST_F(ShellRun, ANetplayHandOverIsRefusedWithoutOpeningTheWindow) {
    psx_test::write_file(dir / "match.json", "{\"session\":7}");
    // A link planted at the reply's name is replaced, never written through.
    psx_test::write_file(dir / "victim.txt", "keep me");
    fs::create_symlink(dir / "victim.txt", dir / "match.json.status");
    ScopedEnv env("VANTOR_NETPLAY_LAUNCH", (dir / "match.json").string());
    VantorLauncherCGameInfo game = host_like_game();
    VantorLauncherCSettings settings = host_like_settings();
    settings.netplay_launch.active = 5;
    char out[64] = "unchanged";
    EXPECT_EQ(vantor_launcher_run_window("Gale Harbor", &settings, &game, nullptr, "demo.iso", out, sizeof out), 1);
    EXPECT_EQ(std::getenv("VANTOR_NETPLAY_LAUNCH"), nullptr);
    EXPECT_STREQ(out, "unchanged");
    EXPECT_EQ(settings.netplay_launch.active, 5);
    EXPECT_EQ(psx_test::read_file(dir / "match.json.status"),
              "{\"ok\":false,\"why\":\"this build of the game cannot start a match it did not negotiate itself; "
              "update the game\"}\n");
    EXPECT_FALSE(fs::is_symlink(dir / "match.json.status"));
    EXPECT_EQ(psx_test::read_file(dir / "victim.txt"), "keep me");
}

// A mod system that prepares on the launcher's worker, counting what it is asked.
struct CountingMods {
    VantorLauncherCModProvider table{};
    int commits = 0, prepares = 0;
    CountingMods() {
        table.user = this;
        table.async_prepare = 1;
        table.commit = [](void* u, const char*) { return ++static_cast<CountingMods*>(u)->commits, 1; };
        table.prepare = [](void* u, const char*) { return ++static_cast<CountingMods*>(u)->prepares, 0; };
        table.prepare_ticket = [](void*) -> uint64_t { return 1; };
    }
};

// The launcher opened over a running game: PLAY reads RESUME and resumes at once, with the mods
// committed on the spot (never prepared while the player looks); the window's close button also
// resumes, after the commit; QUIT GAME ends the game with nothing committed.
TEST_F(ShellRun, OverARunningGameResumeAndTheCloseButtonGoBackToItAndQuitGameEndsIt) {
    constexpr const char* kQuitGame = "click:769,839";
    const struct {
        const char* why;
        std::string script;
        int result, commits;
    } cases[] = {
        {"RESUME", std::string("wait:4;shot:resume.png;") + kPlay + ";wait:5", 0, 1},
        {"the close button", "wait:4;close;wait:5", 0, 1},
        {"QUIT GAME", std::string("wait:4;") + kQuitGame + ";wait:5", 1, 0},
    };
    for (const auto& c : cases) {
        ScopedEnv env("VIZ_SCRIPT", c.script);
        CountingMods mods;
        VantorLauncherCGameInfo game = host_like_game();
        game.resume_mode = 1;
        game.mod_provider = &mods.table;
        VantorLauncherCSettings settings = host_like_settings();
        char out[1024] = "";
        EXPECT_EQ(vantor_launcher_run_window("Gale Harbor", &settings, &game, nullptr, "demo.iso", out, sizeof out),
                  c.result)
            << c.why;
        EXPECT_EQ(mods.commits, c.commits) << c.why;
        EXPECT_EQ(mods.prepares, 0) << c.why;
    }
    EXPECT_TRUE(looks_like("resume_footer", "resume.png"));
}

// The product itself: its launcher opens, the demo disc is picked, PLAY is pressed and the game
// boots from that disc.
TEST_F(ShellRun, TheProductStartsTheGamePickedInItsLauncher) {
    const fs::path exe = product_copy();
    const std::string script = std::string("wait:2;") + kProductBrowse + ";wait:2;" + kPlay + ";wait:5";
    int code = -1;
    const std::string out = psx_test::run_capture(
        "env -u PSX_NO_LAUNCHER -u PSX_HEADLESS PSX_EXIT_AFTER_MS=600 VIZ_SCRIPT='" + script + "' '" + exe.string() +
            "' 2>&1",
        &code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("[dbg] script: 5 commands"), std::string::npos) << out;
    EXPECT_EQ(out.find("launcher closed"), std::string::npos) << out;
    EXPECT_NE(out.find("booting DEMO.EXE from the disc"), std::string::npos) << out;
    EXPECT_NE(out.find("tty: demo: cube running"), std::string::npos) << out;
}

}  // namespace

namespace {

// The product keeps settings.toml beside its executable: each run uses a copy in the scratch
// folder. The Software renderer chosen on its Settings page is saved there, taken by the session
// that starts, and read again by the next start.
TEST_F(ShellRun, TheProductSavesAndUsesTheRendererChosenInItsLauncher) {
    const fs::path exe = product_copy();
    const std::string script = std::string("wait:2;") + kSettings + ";wait:2;" + kDisplayTab + ";wait:2;" +
                               kProductAdvanced + ";wait:2;" + kProductRendererCombo + ";wait:2;" + kProductSoftware +
                               ";wait:2;" + kBack + ";wait:2;" + kProductBrowse + ";wait:2;" + kPlay + ";wait:5";
    int code = -1;
    std::string out = psx_test::run_capture("env -u PSX_NO_LAUNCHER -u PSX_HEADLESS PSX_VERBOSE=1 PSX_EXIT_AFTER_MS=100 VIZ_SCRIPT='" +
                                                script + "' '" + exe.string() + "' 2>&1",
                                            &code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("renderer backend requested: software"), std::string::npos) << out;
    const std::string saved = psx_test::read_file(dir / "settings.toml");
    EXPECT_NE(saved.find("\"software\""), std::string::npos) << saved;
    out = psx_test::run_capture("env -u PSX_HEADLESS PSX_VERBOSE=1 PSX_EXIT_AFTER_MS=100 '" + exe.string() +
                                    "' --no-launcher --disc demo.iso 2>&1",
                                &code);
    EXPECT_NE(out.find("renderer backend requested: software"), std::string::npos) << out;
}

}  // namespace

namespace {

// One 32-bit property of an X window (0 when it has none).
unsigned long window_cardinal(Display* d, Window w, Atom prop, unsigned long index, unsigned long* count) {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    *count = 0;
    if (XGetWindowProperty(d, w, prop, 0, 1 << 20, False, XA_CARDINAL, &type, &format, &n, &after, &data) != Success ||
        !data)
        return 0;
    const unsigned long v = format == 32 && index < n ? reinterpret_cast<unsigned long*>(data)[index] : 0;
    *count = format == 32 ? n : 0;
    XFree(data);
    return v;
}

// Other tests' windows on the same display may close while they are looked at.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// Waits for a top-level window of process `pid` to carry an icon and gives the icon's size. The
// root's and each candidate's events wake the wait; the limit only ends a run that went wrong.
bool wait_for_window_icon(pid_t pid, unsigned long* w, unsigned long* h) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    const XErrorHandler before = XSetErrorHandler(ignore_x_error);
    const Atom net_pid = XInternAtom(d, "_NET_WM_PID", False), net_icon = XInternAtom(d, "_NET_WM_ICON", False);
    const Window root = DefaultRootWindow(d);
    XSelectInput(d, root, SubstructureNotifyMask);
    const auto until = std::chrono::steady_clock::now() + psx_test::kStartLimit;
    bool found = false;
    while (!found && std::chrono::steady_clock::now() < until) {
        Window r = 0, parent = 0, *kids = nullptr;
        unsigned int n = 0;
        if (XQueryTree(d, root, &r, &parent, &kids, &n)) {
            for (unsigned int i = 0; i < n && !found; ++i) {
                unsigned long count = 0;
                if (window_cardinal(d, kids[i], net_pid, 0, &count) != static_cast<unsigned long>(pid)) continue;
                XSelectInput(d, kids[i], PropertyChangeMask);
                *w = window_cardinal(d, kids[i], net_icon, 0, &count);
                *h = window_cardinal(d, kids[i], net_icon, 1, &count);
                found = count >= 2 + *w * *h && *w > 0;
            }
            if (kids) XFree(kids);
        }
        if (found) break;
        XFlush(d);
        if (!XPending(d)) {
            fd_set fds;
            FD_ZERO(&fds);
            FD_SET(ConnectionNumber(d), &fds);
            timeval tv{1, 0};
            select(ConnectionNumber(d) + 1, &fds, nullptr, nullptr, &tv);
        }
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
        }
    }
    XCloseDisplay(d);
    XSetErrorHandler(before);
    return found;
}

// The product's launcher shows the game's own icon (the runtime's 64 x 64 picture) on its window.
TEST_F(ShellRun, TheProductsLauncherWindowCarriesTheGameIcon) {
    const fs::path built = psx_test::binary_dir() / "host/app/Gale_Harbor";
    ASSERT_TRUE(fs::exists(built)) << built;
    const fs::path exe = dir / "Gale_Harbor";
    fs::copy_file(built, exe);
    fs::create_directories(dir / "assets");
    fs::copy_file(psx_test::source_dir() / "host/assets/ambertide.png", dir / "assets/ambertide.png");
    psx::ChildSpawn job;
    job.argv = {"env", "-u", "PSX_NO_LAUNCHER", "-u", "PSX_HEADLESS", "VIZ_SCRIPT=wait:1000000", exe.string()};
    job.capture_output = true;
    psx::ChildProcess child;
    ASSERT_TRUE(psx::child_spawn(job, &child));
    unsigned long w = 0, h = 0;
    const bool icon = wait_for_window_icon(child.pid, &w, &h);
    ::kill(-child.pid, SIGKILL);
    psx::child_read_lines(child, [](const std::string&) {});
    psx::child_wait(child);
    ASSERT_TRUE(icon) << "no launcher window with an icon";
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 64u);
}

// The setup host's launcher carries the setup back end: with the generated sources still missing
// after a Generate a minute ago, installing the hooks warns that running Generate again would loop.
TEST(SetupHostLauncher, GetsTheSetupBackEndWhenItOpens) {
    launcher_test::Project project;
    psx_test::write_file(project.root() / ".ambertide_last_generate", std::to_string(std::time(nullptr) - 60) + "\n");
    // A copy, so that the sidecars written beside the executable stay in the scratch folder.
    const fs::path exe = project.dir() / "ambertide_codegen_host";
    fs::copy_file(psx_test::binary_dir() / "host/app/ambertide_codegen_host", exe);
    psx::ChildSpawn job;
    job.argv = {"env", "-u", "PSX_NO_LAUNCHER", "-u", "PSX_HEADLESS", "VIZ_SCRIPT=wait:2", exe.string()};
    job.capture_output = true;
    psx::ChildProcess child;
    ASSERT_TRUE(psx::child_spawn(job, &child));
    std::string out;
    psx::child_read_lines(child, [&](const std::string& l) { out += l + "\n"; });
    EXPECT_EQ(psx::child_wait(child), 0) << out;
    EXPECT_NE(out.find("[dbg] script: 1 commands"), std::string::npos) << out;
    EXPECT_NE(out.find("ambertide-codegen: A Generate completed here recently, yet the launcher still cannot find "
                       "generated/SLUS_904.17_dispatch.c and the BIOS backends"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("launcher closed"), std::string::npos) << out;
}

}  // namespace

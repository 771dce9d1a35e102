// What a player reads when starting the product executable: a common mistake is named for what it
// is together with what to do (and recorded as the run's refusal), --help prints the help alone,
// and a default run prints none of the start-up internals; PSX_VERBOSE=1 shows those, and then
// they say what really ran and how it ended.
#include "host/startup/startup_cli.h"
#include "tests/support/debug_client.h"
#include "tests/support/product_harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

struct ProductMessages : ::testing::Test, psx_test::ProductRun {
    // guest/hello's program booted from an ISO through SYSTEM.CNF: it prints one line and returns.
    std::string hello_disc() {
        const fs::path hello = psx_test::binary_dir() / "guest" / "hello" / "hello.exe";
        if (!fs::exists(hello)) return "";
        fs::create_directories(dir() / "iso");
        fs::copy_file(hello, dir() / "iso" / "HELLO.EXE", fs::copy_options::overwrite_existing);
        psx_test::write_file(dir() / "iso" / "SYSTEM.CNF", "BOOT = cdrom:\\HELLO.EXE;1\r\n");
        return make_iso("iso", "hello.iso") ? (dir() / "hello.iso").string() : "";
    }

    // A headless run without the launcher and with the start-up internals shown, on `args`.
    psx_test::ProductRunResult run_verbose(const Args& args) {
        Args all{"--headless", "--no-launcher"};
        all.insert(all.end(), args.begin(), args.end());
        return run(all, {"PSX_VERBOSE=1"});
    }

    // Our own ROM, padded to the size of a BIOS image.
    std::string test_rom() {
        const fs::path raw = psx_test::binary_dir() / "guest" / "test_rom" / "test_rom.bin";
        if (!fs::exists(raw)) return "";
        std::string rom = psx_test::read_file(raw);
        rom.resize(524288, '\0');
        psx_test::write_file(dir() / "rom.bin", rom);
        return (dir() / "rom.bin").string();
    }
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Start-up and end-of-run internals: none of them in a default run. `headless` marks the ones a
// headless run on a disc prints when PSX_VERBOSE is on.
struct Internal {
    const char* text;
    bool headless;
};
const Internal kInternals[] = {
    {"ambertide: main() entered", true},
    {"ambertide: execution=ENHANCED identity=", true},
    {"ambertide runtime: executing from PC=", true},
    {"ambertide: thread scheduler = ", true},
    {"ambertide runtime: [slice diag]", true},
    {"ambertide: bios_backend=", true},
    {"ambertide: bios phase: ", true},
    {"ambertide: headless frontend enabled", true},
    {"ambertide: renderer backend requested: ", true},
    {"ambertide: renderer = ", false},
    {"ambertide: OpenGL context created", false},
    {"ambertide: GL textured batching", false},
    {"ambertide: present cadence: ", false},
    {"ambertide: in-game menu ready", false},
};

void expect_no_internals(const std::string& out) {
    for (const Internal& i : kInternals) EXPECT_FALSE(has(out, i.text)) << i.text << "\n" << out;
}

}  // namespace

TEST_F(ProductMessages, MistakesAreNamedWithWhatToDoAndRecorded) {
    const std::string no_file = "Disc Image Not Found: There is no file at this path. Check its spelling, or "
                                "choose the disc image in the launcher or with --disc FILE";
    const std::string demo = demo_disc().string();
    struct Case {
        Args args;
        std::string kind, title;
        std::vector<std::string> lines;  // what the player reads
        std::string never;               // a complaint that would be false here
    } cases[] = {
        {{"--headless", "--disc", "demo.isx"}, "disc_unusable", "Disc Image Not Found",
         {no_file, "Selected path:\n" + (dir() / "demo.isx").string()}, "BIOS"},
        // A positional disc name, and a disc that is missing beside a BIOS that is missing too: the
        // disc is what is reported.
        {{"--headless", "dmeo.iso"}, "disc_unusable", "Disc Image Not Found",
         {no_file, "Selected path:\n" + (dir() / "dmeo.iso").string()}, "BIOS"},
        {{"--headless", "--disc", "missing.iso", "--bios", "missing.bin"}, "disc_unusable", "Disc Image Not Found", {no_file},
         "BIOS"},
        {{"--headless", "--bios", "missing.bin"}, "bios_unusable", "PlayStation BIOS cannot be used",
         // The settings key it names is the one the reader takes.
         {"ambertide: The BIOS file missing.bin does not exist, so the game cannot start. Name a 512 KiB "
          "PlayStation BIOS image with --bios (or path in the [bios] table of settings.toml)"},
         "no BIOS selected"},
        // A word that names nothing, alone or after the options: refused by its name.
        {{"--headless", "mistyped"}, "command_line", "Command line not understood",
         {"ambertide: unexpected argument mistyped: no such file (a BIOS image or a disc image was expected)"},
         "no BIOS selected"},
        {{"--headless", "--disc", demo, "extra.txt"}, "command_line", "Command line not understood",
         {"ambertide: unexpected argument extra.txt: no such file (a BIOS image or a disc image was expected)"},
         "no BIOS selected"},
        {{"--headless", "--renderer", "bogus", "--disc", demo}, "command_line", "Command line not understood",
         {"ambertide: --renderer bogus: not a renderer (software, opengl or vulkan)"}, "no BIOS selected"},
        {{"--headless", "--net-delay", "abc", "--disc", demo}, "command_line", "Command line not understood",
         {"ambertide: --net-delay abc: not a number of frames (0 or more)"}, "no BIOS selected"},
        {{"--headless"}, "no_bios", "No PlayStation BIOS selected",
         {"ambertide: no BIOS selected; exiting.\n", "ambertide: give a disc image (--disc FILE) to start it"},
         "does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(psx_test::words(c.args));
        fs::remove(dir() / "psx_last_run_report.json");
        const psx_test::ProductRunResult r = run(c.args);
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_TRUE(has(r.out, "ambertide: start refused (" + c.kind + ")\n")) << r.out;
        for (const std::string& line : c.lines) EXPECT_TRUE(has(r.out, line)) << line << "\n" << r.out;
        EXPECT_FALSE(has(r.out, c.never)) << r.out;
        expect_no_internals(r.out);
        const std::string report = psx_test::read_file(dir() / "psx_last_run_report.json");
        EXPECT_TRUE(has(report, "\"start_refused\": {\"kind\": \"" + c.kind + "\", \"title\": \"" + c.title + "\""))
            << report.substr(0, 1200);
    }
}

TEST_F(ProductMessages, HelpPrintsTheHelpAlone) {
    const psx_test::ProductRunResult r = run({"--help"});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out, startup_cli_usage("Gale_Harbor"));  // the executable's own name
}

TEST_F(ProductMessages, ADefaultRunPrintsNoInternalLines) {
    const std::string disc = hello_disc();
    ASSERT_FALSE(disc.empty()) << "guest/hello and genisoimage are needed";
    const Args args{"--headless", "--no-launcher", "--disc", disc};
    psx_test::ProductRunResult r = run(args);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has(r.out, "tty: Hello from the guest")) << r.out;
    EXPECT_TRUE(has(r.out, "ambertide runtime: execution completed")) << r.out;
    expect_no_internals(r.out);
    // The same run with the switch on prints them: the lines above are the real ones.
    r = run(args, {"PSX_VERBOSE=1"});
    EXPECT_EQ(r.code, 0) << r.out;
    for (const Internal& i : kInternals) {
        if (i.headless) {
            EXPECT_TRUE(has(r.out, i.text)) << i.text << "\n" << r.out;
        }
    }
}

// The boot-plan line names what serves the BIOS: the interpreter with its built-in minimal kernel
// when no image holds code, the interpreter running the ROM when one does; never a BIOS compiled
// into this build, which has none.
TEST_F(ProductMessages, TheBootLineSaysWhatRuns) {
    const std::string disc = hello_disc(), rom = test_rom();
    ASSERT_FALSE(disc.empty()) << "guest/hello and genisoimage are needed";
    ASSERT_FALSE(rom.empty()) << "guest/test_rom is needed";
    const std::string kernel = "bios_boot=none (no BIOS image; the program starts at once)";
    struct Case {
        Args args;
        std::string line;
    } cases[] = {
        {{"--disc", disc}, "ambertide: bios_backend=interpreter (built-in minimal kernel)  " + kernel + "  image=none\n"},
        {{"--disc", disc, "--bios", make_bios()},
         "ambertide: bios_backend=interpreter (built-in minimal kernel; the BIOS image holds no code)  " + kernel +
             "  image=bios.bin\n"},
        {{"--disc", disc, "--bios", rom},
         "ambertide: bios_backend=interpreter (BIOS image)  bios_boot=LLE (real intro)  image=rom.bin\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(psx_test::words(c.args));
        const psx_test::ProductRunResult r = run_verbose(c.args);
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_TRUE(has(r.out, "tty: Hello from the guest")) << r.out;
        EXPECT_TRUE(has(r.out, c.line)) << r.out;
        EXPECT_FALSE(has(r.out, "recompiled BIOS")) << r.out;
        EXPECT_FALSE(has(r.out, "image=?")) << r.out;
    }
}

// The off-screen OpenGL validation says that it came up, or which step stopped it; it never falls
// back to the software renderer.
TEST_F(ProductMessages, TheHiddenOpenGlValidationNamesItsOutcome) {
    const std::string disc = hello_disc();
    ASSERT_FALSE(disc.empty()) << "guest/hello and genisoimage are needed";
    struct Case {
        const char* what;
        std::vector<std::string> env;
        int code;
        std::string line, never;
    } cases[] = {
        {"up", {"PSX_VERBOSE=1"}, 0,
         "ambertide: hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 controllers=0)\n",
         "ambertide: headless frontend enabled"},
        {"no video", {"PSX_VERBOSE=1", "SDL_VIDEODRIVER=no-such-video-driver"}, 1,
         "ambertide: hidden OpenGL SDL init failed: ", "tty: Hello from the guest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const psx_test::ProductRunResult r = run({"--headless-opengl", "--no-launcher", "--disc", disc}, c.env);
        EXPECT_EQ(r.code, c.code) << r.out;
        EXPECT_TRUE(has(r.out, c.line)) << r.out;
        EXPECT_FALSE(has(r.out, c.never)) << r.out;
    }
}

// A fatal halt while the debug server listens stays for post-mortem queries and says where; a quit
// then ends the run with the halt's exit code (without the server the run ends at once with it).
TEST_F(ProductMessages, AFatalHaltStaysForPostMortemQueriesWhileTheDebugServerListens) {
    const std::string disc = hello_disc();
    ASSERT_FALSE(disc.empty()) << "guest/hello and genisoimage are needed";
    const int port = start_debug({"--headless", "--no-launcher", "--disc", disc}, {"PSX_EXIT_HALT=1"});
    ASSERT_NE(port, 0) << log();
    const std::string line = "FATAL: top-level dispatch returned PC=0 (abnormal boot exit \xE2\x80\x94 inspect live) "
                             "\xE2\x80\x94 emulation halted; TCP debug server stays live on port " +
                             std::to_string(port) + " for post-mortem ring queries.\n";
    ASSERT_TRUE(wait_log(line, psx_test::kReactLimit)) << log();
    EXPECT_GE(psx_test::debug_frame(port), 0) << log();
    EXPECT_EQ(psx_test::debug_ask(port, "{\"cmd\":\"quit\",\"id\":1}\n"), "{\"id\":1,\"ok\":true}\n");
    wait_exit(psx_test::kReactLimit);
    EXPECT_EQ(exit_status(), 1) << log();
}

// The rollback self-check needs the HLE scheduler's long jump and a run without idle skipping: it
// says when it stays off for want of the one, and when it turned the other off (a game description
// lets PSX_IDLE_SKIP decide).
TEST_F(ProductMessages, TheSelfCheckSaysWhatItNeedsOrChanged) {
    const std::string off = "ambertide: selfcheck disabled \xE2\x80\x94 requires the HLE scheduler (rewind longjmp)\n";
    const std::string forced = "ambertide: selfcheck \xE2\x80\x94 idle_skip forced off\n";
    struct Case {
        std::vector<std::string> env;
        bool disabled, forced_off;
    } cases[] = {
        {{"PSX_RB_SELFCHECK=1", "PSX_HLE_SCHEDULER=0", "PSX_IDLE_SKIP=1"}, true, false},
        {{"PSX_RB_SELFCHECK=1", "PSX_HLE_SCHEDULER=1", "PSX_IDLE_SKIP=1"}, false, true},
        {{"PSX_RB_SELFCHECK=1", "PSX_HLE_SCHEDULER=1", "PSX_IDLE_SKIP=0"}, false, false},
    };
    const std::string disc = hello_disc();
    ASSERT_FALSE(disc.empty()) << "guest/hello and genisoimage are needed";
    psx_test::write_file(dir() / "game.toml",
                         "[game]\nname = \"Hello\"\nid = \"HELLO\"\nexe = \"HELLO.EXE\"\nload_address = \"0x80010000\"\n"
                         "text_size = \"0x2000\"\n\n[recompiler]\nseeds = \"seeds.txt\"\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(psx_test::words(c.env));
        const psx_test::ProductRunResult r =
            run({"--headless", "--no-launcher", "--game", "game.toml", "--disc", disc}, c.env);
        EXPECT_EQ(has(r.out, off), c.disabled) << r.out;
        EXPECT_EQ(has(r.out, forced), c.forced_off) << r.out;
        EXPECT_EQ(has(r.out, "ambertide: selfcheck enabled "), !c.disabled) << r.out;
    }
}

// A program that was booted, ran and returned ends as a game that was entered; only a run whose
// program never started ends as one without a game entry.
TEST_F(ProductMessages, ANormalEndIsNotReportedAsAFault) {
    const std::string disc = hello_disc(), rom = test_rom();
    ASSERT_FALSE(disc.empty()) << "guest/hello and genisoimage are needed";
    ASSERT_FALSE(rom.empty()) << "guest/test_rom is needed";
    struct Case {
        Args args;
        std::string end;
    } cases[] = {
        {{"--disc", disc}, "game_entry"},
        {{"--disc", disc, "--bios", rom}, "game_entry"},
        {{"--bios", make_bios()}, "exit_no_game_entry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(psx_test::words(c.args));
        const psx_test::ProductRunResult r = run_verbose(c.args);
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_TRUE(has(r.out, "ambertide runtime: execution completed")) << r.out;
        const size_t at = r.out.find("ambertide: bios phase: end=");
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_EQ(r.out.compare(at + 27, c.end.size() + 1, c.end + " "), 0) << r.out.substr(at, 200);
        EXPECT_EQ(r.out.find("ambertide: bios phase: ", at + 1), std::string::npos) << "one line per run\n" << r.out;
    }
}

namespace {

// The card data-write watch is a tester's switch: a run with it says so once, a run without it
// (or with "0") says nothing of it, so its cost on every guest store is never paid unasked.
TEST_F(ProductMessages, TheCardWatchIsArmedOnlyByItsSwitch) {
    const std::string disc = hello_disc();
    ASSERT_FALSE(disc.empty()) << "guest/hello and genisoimage are needed";
    const Args args{"--headless", "--no-launcher", "--disc", disc};
    const struct {
        std::vector<std::string> env;
        bool armed;
    } cases[] = {{{}, false}, {{"PSX_CARD_DATA_WRITES=0"}, false}, {{"PSX_CARD_DATA_WRITES=1"}, true}};
    for (const auto& c : cases) {
        const psx_test::ProductRunResult r = run(args, c.env);
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(has(r.out, "ambertide: card data-write watch ARMED (PSX_CARD_DATA_WRITES)\n"), c.armed) << r.out;
    }
}

}  // namespace

// With the start-up timing switch on, the entry's marks come on standard error in the order the
// start takes its steps, the first host frame's last, each with its time since the previous mark
// and since the first; an empty
// PSX_LAUNCHER_BOOT_TIMING leaves the choice to VIZ_BOOT_TIMING, a set one decides alone.
TEST_F(ProductMessages, StartUpTimingMarksFollowTheRunOrder) {
    const std::string disc = hello_disc();
    ASSERT_FALSE(disc.empty()) << "guest/hello and genisoimage are needed";
    psx_test::write_file(dir() / "game.toml", "[game]\nname = \"Hello\"\nid = \"HELLO\"\nexe = \"HELLO.EXE\"\n"
                                              "load_address = \"0x80010000\"\ntext_size = \"0x1000\"\n\n[recompiler]\nseeds = \"seeds.txt\"\n");
    const char* const kMarks[] = {"host:main_enter",       "host:crash_handlers",  "host:game_config_done",
                                  "host:pre_overlay_worker", "host:overlay_worker_joined", "host:session_started",
                                  "host:devices_ready",     "host:program_booted",  "host:run_begin"};
    struct Case {
        std::vector<std::string> env;
        bool on;
    } cases[] = {
        {{"PSX_LAUNCHER_BOOT_TIMING=1"}, true},
        {{"VIZ_BOOT_TIMING=1"}, true},
        {{"PSX_LAUNCHER_BOOT_TIMING=", "VIZ_BOOT_TIMING=1"}, true},
        {{"PSX_LAUNCHER_BOOT_TIMING=0", "VIZ_BOOT_TIMING=1"}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(psx_test::words(c.env));
        const psx_test::ProductRunResult r = run({"--headless", "--no-launcher", "--disc", disc}, c.env);
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_TRUE(has(r.out, "tty: Hello from the guest")) << r.out;
        if (!c.on) {
            EXPECT_FALSE(has(r.out, "[boot-timing]")) << r.out;
            continue;
        }
        size_t at = 0;
        for (const char* mark : kMarks) {
            const size_t line = r.out.find(std::string("  ") + mark + "\n", at);
            ASSERT_NE(line, std::string::npos) << mark << " after offset " << at << "\n" << r.out;
            const size_t head = r.out.rfind("[boot-timing] +", line);
            ASSERT_NE(head, std::string::npos) << r.out;
            EXPECT_NE(r.out.find(" ms  total ", head), std::string::npos);
            at = line + 1;
        }
    }
    // The demo draws frames (the hello program ends before its first): its last mark is the first
    // host frame's.
    const std::string demo = demo_disc().string();
    ASSERT_FALSE(demo.empty());
    std::filesystem::remove(dir() / "game.toml");  // the hello program's
    const psx_test::ProductRunResult d =
        run({"--headless", "--no-launcher", "--disc", demo}, {"PSX_LAUNCHER_BOOT_TIMING=1", "PSX_EXIT_AFTER_MS=1"});
    EXPECT_EQ(d.code, 0) << d.out;
    const size_t begin = d.out.find("  host:run_begin\n"), first = d.out.find("  host:first_frame\n");
    ASSERT_NE(begin, std::string::npos) << d.out;
    ASSERT_NE(first, std::string::npos) << d.out;
    EXPECT_LT(begin, first) << d.out;
    EXPECT_EQ(d.out.find("  host:first_frame\n", first + 1), std::string::npos) << d.out;  // once
}

// Background compilation in the real product: our test program loads its overlay from the disc
// and runs its functions interpreted; periodic capture writes what ran, the compile command of
// game.toml (the test's compile stand-in, module_compiler) builds a module into the cache beside
// the executable, and the next start loads it and runs the functions natively with the same
// results. Quitting during a compile ends the compiler; a failing or missing compiler is named
// and the game goes on interpreted. A module in the cache is checked before its code is trusted.
#include "tests/support/debug_client.h"
#include "tests/support/process_watch.h"
#include "tests/support/product_harness.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using namespace psx_test;

namespace {

// A compile run is a capture write, a cc run and a module load on a loaded machine.
constexpr Millis kCompile{120000 * psx_test::kTimeScale};

std::string ask(int port, const std::string& line) { return debug_ask(port, line + "\n"); }

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t k = text.find(what); k != std::string::npos; k = text.find(what, k + 1)) ++n;
    return n;
}

// A whole-number field of the answer, or -1.
long long field(const std::string& json, const std::string& name) {
    const size_t k = json.find("\"" + name + "\":");
    return k == std::string::npos ? -1 : std::atoll(json.c_str() + k + name.size() + 3);
}

// The "round <n> <value>" lines of `text` into `out`, by round (a later line wins).
void add_rounds(std::string_view text, std::map<long, std::string>& out) {
    constexpr std::string_view kTag = "tty: round ";
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    for (size_t at = text.find(kTag); at != std::string_view::npos;) {
        const size_t eol = std::min(text.find('\n', at), text.size());
        const char* p = text.data() + at + kTag.size();
        const char* const end = text.data() + eol;
        at = text.find(kTag, eol);
        while (p < end && blank(*p)) ++p;
        if (p == end) continue;
        char* digits_end = nullptr;
        errno = 0;
        const long n = std::strtol(p, &digits_end, 10);
        if (digits_end == p || digits_end > end || errno == ERANGE) continue;
        p = digits_end;
        while (p < end && blank(*p)) ++p;
        const char* const value = p;
        while (p < end && !blank(*p)) ++p;
        if (p - value == 8) out[n] = std::string(value, p);
    }
}

// The program's rounds in `log`, valid until the next call. The tests poll this while the product
// runs beside them and the log grows to tens of thousands of lines, so the whole lines of the log
// seen last stay parsed and only what was added since is read.
const std::map<long, std::string>& rounds(const std::string& log) {
    static std::string seen;  // whole lines only
    static std::map<long, std::string> seen_rounds, with_tail;
    if (log.size() < seen.size() || log.compare(0, seen.size(), seen) != 0) {
        seen.clear();
        seen_rounds.clear();
    }
    const size_t whole = log.rfind('\n') + 1;  // 0 without a newline
    if (whole > seen.size()) {
        add_rounds(std::string_view(log).substr(seen.size(), whole - seen.size()), seen_rounds);
        seen.append(log, seen.size(), whole - seen.size());
    }
    const std::string_view tail = std::string_view(log).substr(seen.size());
    if (tail.find("tty: round ") == std::string_view::npos) return seen_rounds;
    with_tail = seen_rounds;
    add_rounds(tail, with_tail);
    return with_tail;
}

class ProductCompile : public ::testing::Test {
protected:
    ProductRun run;
    std::vector<std::string> args;

    void SetUp() override {
        const fs::path guest = binary_dir() / "guest" / "overlay_hot";
        if (!fs::exists(guest / "overlay_hot.exe")) GTEST_SKIP() << "the MIPS cross compiler builds the test program";
        fs::create_directories(run.dir() / "iso");
        fs::copy_file(guest / "overlay_hot.exe", run.dir() / "iso" / "MAIN.EXE");
        fs::copy_file(guest / "overlay_hot_code.bin", run.dir() / "iso" / "OVERLAY.BIN");
        write_file(run.dir() / "iso" / "SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\n");
        ASSERT_TRUE(run.make_iso("iso", "hot.iso"));
        args = {"--headless", "--no-launcher", "--disc", (run.dir() / "hot.iso").string()};
    }
    // game.toml beside the executable, and the player's compile command `command` (which a run
    // takes from the environment only).
    void game_toml(const std::string& command, const std::string& runtime_extra = "") {
        write_file(run.dir() / "game.toml", "[game]\nname = \"Overlay Hot\"\nid = \"MAIN\"\nexe = \"MAIN.EXE\"\n"
                                            "load_address = \"0x80010000\"\ntext_size = \"0x4000\"\n\n[recompiler]\nseeds = \"seeds.txt\"\n\n"
                                            "[runtime]\noverlay_cache = true\n" + runtime_extra);
        command_ = command;
    }
    int start(std::vector<std::string> env = {}) {
        if (!command_.empty()) env.push_back("PSX_OVERLAY_AUTOCOMPILE_CMD=" + command_);
        return run.start_debug(args, env);
    }
    std::string command_;
    std::string compiler(const std::string& extra = "") const {
        return (binary_dir() / "tests" / "module_compiler").string() + " --game-toml " + (run.dir() / "game.toml").string() + extra;
    }
    std::vector<fs::path> modules() const {
        std::vector<fs::path> out;
        for (const fs::path& p : run.files_ending(".so"))
            if (p.string().find("/cache/MAIN/gcc/") != std::string::npos) out.push_back(p);
        return out;
    }
    long long native_dispatches(int port) const { return field(ask(port, "{\"cmd\":\"overlay_loader_status\",\"id\":1}"), "dispatch_native"); }
    // Starts with `env`, lets the program print `more` rounds past the first one seen, and quits:
    // the rounds it printed.
    std::map<long, std::string> play(const std::vector<std::string>& env, size_t more, const std::function<void(int)>& check = {}) {
        const int port = start(env);
        EXPECT_NE(port, 0) << run.log();
        if (!port) return {};
        EXPECT_TRUE(poll_until([&] { return rounds(run.log()).size() > more || !run.running(); }, kStartLimit)) << run.log();
        if (check) check(port);
        quit(port);
        return rounds(run.log());
    }
    void quit(int port) {
        EXPECT_EQ(ask(port, "{\"cmd\":\"quit\",\"id\":9}"), "{\"id\":9,\"ok\":true}\n");
        EXPECT_EQ(run.wait_exit(kStartLimit), 0) << run.log();
    }
};

// First start: interpreted, captured, compiled. Next start: the module loads at start-up, the
// functions run natively, and every round prints what it printed interpreted.
TEST_F(ProductCompile, CapturedFunctionsAreCompiledAndTheNextStartRunsThemNatively) {
    game_toml(compiler());
    int port = start();
    ASSERT_NE(port, 0) << run.log();
    ASSERT_TRUE(run.wait_log("tty: overlay_hot: overlay loaded", kStartLimit)) << run.log();
    std::string st;
    ASSERT_TRUE(poll_until([&] {
        st = ask(port, "{\"cmd\":\"autocompile_status\",\"id\":2}");
        return field(st, "runs") >= 1 && st.find("\"state\":\"idle\"") != std::string::npos;
    }, kCompile))
        << st << run.log();
    EXPECT_EQ(field(st, "fails"), 0) << st;
    ASSERT_EQ(modules().size(), 1u) << run.log();
    EXPECT_TRUE(fs::exists(run.dir() / "overlay_captures.json"));
    quit(port);
    const std::map<long, std::string> interpreted = rounds(run.log());
    ASSERT_FALSE(interpreted.empty()) << run.log();

    port = start();
    ASSERT_NE(port, 0) << run.log();
    long long native = 0;
    ASSERT_TRUE(poll_until([&] { return (native = native_dispatches(port)) > 1000 || !run.running(); }, kStartLimit)) << run.log();
    // The start's phases are in the launch timing ring, the worker's among them.
    std::string timings;
    ASSERT_TRUE(poll_until([&] {  // a loaded machine may answer busy
        timings = ask(port, "{\"cmd\":\"host_launch_timings\",\"id\":3}");
        return timings.find("\"ok\":true") != std::string::npos || !run.running();
    }, kStartLimit)) << timings;
    for (const char* stage : {"overlay_worker", "overlay_join", "runtime_commit"})
        EXPECT_NE(timings.find(std::string("\"stage\":\"") + stage + "\""), std::string::npos) << stage << "\n" << timings;
    const long last = interpreted.rbegin()->first;
    ASSERT_TRUE(poll_until([&] { return rounds(run.log()).count(last) || !run.running(); }, kStartLimit)) << run.log();
    quit(port);
    const std::map<long, std::string> now = rounds(run.log());
    int compared = 0;
    for (const auto& [n, value] : interpreted)
        if (now.count(n)) {
            EXPECT_EQ(now.at(n), value) << "round " << n;
            ++compared;
        }
    EXPECT_GT(compared, 1);
    EXPECT_NE(run.log().find("overlay autocompile enabled (gcc)"), std::string::npos);
}

// Quitting while the compiler runs ends its process group and leaves no module behind.
TEST_F(ProductCompile, QuittingDuringACompileEndsTheCompiler) {
    const fs::path cc = run.dir() / "slow-cc";
    write_file(cc, "#!/bin/sh\necho $$ > \"" + (run.dir() / "cc.pid").string() + "\"\nexec sleep 300\n");
    fs::permissions(cc, fs::perms::owner_all);
    game_toml(compiler(" --gcc " + cc.string()));
    const int port = start();
    ASSERT_NE(port, 0) << run.log();
    ASSERT_TRUE(poll_until([&] { return !run.text("cc.pid").empty() || !run.running(); }, kCompile)) << run.log();
    const ProcessWatch compiler_end(pid_t(std::atoi(run.text("cc.pid").c_str())));
    ASSERT_TRUE(compiler_end.valid());
    quit(port);
    // The kill is delivered, not awaited: its end is waited for, and a compiler left running (its
    // sleep is 300 s) fails here.
    EXPECT_TRUE(compiler_end.ended(int(kReactLimit.count()))) << "the compiler still runs";
    EXPECT_TRUE(modules().empty());
    EXPECT_TRUE(run.files_ending(".so.c").empty()) << "its half-made files went with it";
}

// A compile command in game.toml arrives with the game: it never runs, and the run says so.
TEST_F(ProductCompile, AGameFileCannotStartAProgram) {
    const fs::path marker = run.dir() / "ran.txt";
    game_toml("", "overlay_autocompile_cmd = '/bin/sh -c \"id > " + marker.string() + "\"'\n");
    const int port = start();
    ASSERT_NE(port, 0) << run.log();
    ASSERT_TRUE(run.wait_log("[runtime] overlay_autocompile_cmd in game.toml is not run", kStartLimit)) << run.log();
    ASSERT_TRUE(run.wait_log("tty: overlay_hot: overlay loaded", kStartLimit)) << run.log();
    const size_t seen = rounds(run.log()).size();
    ASSERT_TRUE(poll_until([&] { return rounds(run.log()).size() > seen + 2 || !run.running(); }, kStartLimit)) << run.log();
    // Asked for by name, a compile still finds no command to run.
    EXPECT_NE(ask(port, "{\"cmd\":\"autocompile_run\",\"id\":3}").find("\"started\":0"), std::string::npos) << run.log();
    quit(port);
    EXPECT_FALSE(fs::exists(marker)) << run.log();
    EXPECT_EQ(run.log().find("overlay autocompile command:"), std::string::npos) << run.log();
}

// A compiler that fails, or a compile command that names nothing, is reported; the game keeps
// running interpreted.
TEST_F(ProductCompile, AFailingOrMissingCompilerIsNamedAndTheGameGoesOn) {
    struct Case {
        std::string command, message;
    } cases[] = {
        {compiler(" --gcc /bin/false"), "ambertide: overlay compile: a unit failed and runs interpreted: SHARD FAIL [compile]"},
        {"/nonexistent/compile-overlays --fast", "interpreter '/nonexistent/compile-overlays' does not resolve on PATH"},
    };
    for (const Case& c : cases) {
        game_toml(c.command);
        const int port = start();
        ASSERT_NE(port, 0) << run.log();
        ASSERT_TRUE(run.wait_log(c.message, kCompile)) << run.log();
        const size_t seen = rounds(run.log()).size();
        ASSERT_TRUE(poll_until([&] { return rounds(run.log()).size() > seen + 2 || !run.running(); }, kStartLimit)) << run.log();
        EXPECT_EQ(native_dispatches(port), 0);
        quit(port);
        EXPECT_TRUE(modules().empty());
    }
}

// A module's code is not trusted on its word. A compile makes a module whose code was altered (its
// last ADDU subtracts); with the shadow comparison on, the run that makes it live catches every
// call and keeps the interpreter's results. The next start without the comparison runs the
// altered code natively, and its rounds come out different: the module really is wrong. Damaged,
// its manifest or its file is refused with the reason, and the interpreter gives the first run's
// rounds again. Four starts of the product, the first with a compile: about a minute on a loaded
// machine.
TEST_F(ProductCompile, AModuleIsCheckedBeforeItsCodeIsTrusted) {
    game_toml(compiler(" --corrupt-addu"));
    int port = start({"PSX_OVERLAY_DIFF=1"});
    ASSERT_NE(port, 0) << run.log();
    std::string shadow;
    ASSERT_TRUE(poll_until([&] {
        shadow = ask(port, "{\"cmd\":\"overlay_shadow_dump\",\"id\":4}");
        return field(shadow, "divergences") > 0 || !run.running();
    }, kCompile))
        << shadow << run.log();
    ASSERT_EQ(modules().size(), 1u) << run.log();
    const size_t seen = rounds(run.log()).size();
    ASSERT_TRUE(poll_until([&] { return rounds(run.log()).size() > seen + 2 || !run.running(); }, kStartLimit)) << run.log();
    quit(port);
    const std::map<long, std::string> checked = rounds(run.log());

    const std::vector<std::string> no_compile = {"PSX_OVERLAY_AUTOCOMPILE_OFF=1"};
    const std::map<long, std::string> altered =
        play(no_compile, 3, [&](int p) { EXPECT_GT(native_dispatches(p), 0) << run.log(); });
    int differ = 0;
    for (const auto& [n, value] : altered) differ += checked.count(n) && checked.at(n) != value;
    EXPECT_GT(differ, 0) << "the altered module ran natively with the interpreter's results";

    const fs::path module = modules().front();
    const fs::path manifest = fs::path(module).replace_extension(".ranges");
    ASSERT_TRUE(fs::exists(manifest)) << manifest;
    struct Damage {
        fs::path file;
        std::string reason;
    } damages[] = {
        {manifest, ".ranges refused (no F record)"},
        {module, "dlopen("},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.file.filename().string());
        const std::string good = read_file(d.file);
        write_file(d.file, "damaged\n");
        std::string status;
        const std::map<long, std::string> interpreted = play(no_compile, 3, [&](int p) {
            status = ask(p, "{\"cmd\":\"overlay_loader_status\",\"id\":5}");
            EXPECT_EQ(field(status, "dispatch_native"), 0) << status;
        });
        EXPECT_NE(status.find(d.reason), std::string::npos) << status;
        int compared = 0;
        for (const auto& [n, value] : interpreted)
            if (checked.count(n)) {
                EXPECT_EQ(value, checked.at(n)) << "round " << n;
                ++compared;
            }
        EXPECT_GT(compared, 1);
        write_file(d.file, good);
    }
}

// A game that loads its overlay again over the code that ran: the outgoing code is kept as a
// capture of its own before the transfer overwrites it, and quitting says what became of it. A
// store that cannot be written (its history folder's name taken by a file) keeps the game
// running, and quitting names the snapshot it gave up.
TEST(ProductCapture, CodeAGameLoadsOverIsKeptOrNamedAsGivenUpAtQuit) {
    const fs::path guest = binary_dir() / "guest" / "overlay_hot";
    if (!fs::exists(guest / "overlay_reload.exe")) GTEST_SKIP() << "the MIPS cross compiler builds the test program";
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "writable store" : "history folder taken by a file");
        ProductRun run;
        fs::create_directories(run.dir() / "iso");
        fs::copy_file(guest / "overlay_reload.exe", run.dir() / "iso" / "MAIN.EXE");
        fs::copy_file(guest / "overlay_hot_code.bin", run.dir() / "iso" / "OVERLAY.BIN");
        write_file(run.dir() / "iso" / "SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\n");
        ASSERT_TRUE(run.make_iso("iso", "reload.iso"));
        // A game that ships compiled-code support captures its code; the history announces why.
        write_file(run.dir() / "game.toml", "[game]\nname = \"Overlay Reload\"\nid = \"MAIN\"\nexe = \"MAIN.EXE\"\n"
                                            "load_address = \"0x80010000\"\ntext_size = \"0x4000\"\n\n[recompiler]\nseeds = \"seeds.txt\"\n\n"
                                            "[runtime]\noverlay_cache = true\noverlay_capture_history = true\n");
        const fs::path history = run.dir() / "overlay_captures.json.d";
        if (!writable) write_file(history, "not a folder");
        const int port = run.start_debug({"--headless", "--no-launcher", "--disc", (run.dir() / "reload.iso").string()});
        ASSERT_NE(port, 0) << run.log();
        ASSERT_TRUE(run.wait_log("tty: overlay_hot: overlay reloaded", kStartLimit)) << run.log();
        ASSERT_TRUE(run.wait_log("tty: round 320 ", kStartLimit)) << "the game goes on after the reload\n" << run.log();
        EXPECT_EQ(ask(port, "{\"cmd\":\"quit\",\"id\":9}"), "{\"id\":9,\"ok\":true}\n");
        EXPECT_EQ(run.wait_exit(kStartLimit), 0) << run.log();
        const std::string log = run.log();
        const std::string given_up = "outgoing overlay snapshot could not be retained after shutdown retries";
        if (writable) {
            EXPECT_NE(log.find("ambertide: overlay capture: 1 outgoing snapshots queued (most at once 1, cap 64), 0 committed on "
                               "the emulation thread at the cap, 0 dropped and 0 given up at quit"),
                      std::string::npos)
                << log;
            EXPECT_EQ(log.find(given_up), std::string::npos) << log;
            // The outgoing capture holds the overlay alone; the one taken at quit holds the main
            // program too.
            int overlay_only = 0;
            for (const auto& e : fs::directory_iterator(history)) {
                const std::string t = read_file(e.path());
                overlay_only += t.find("\"load_addr\": \"0x80100000\"") != std::string::npos &&
                                t.find("\"load_addr\": \"0x80010000\"") == std::string::npos;
            }
            EXPECT_EQ(overlay_only, 1) << log;
            const std::string addendum = run.text("overlay_captures.addendum.jsonl");
            EXPECT_NE(addendum.find("\"reason\":\"preserve-outgoing\""), std::string::npos) << addendum;
        } else {
            EXPECT_NE(log.find("ambertide: ERROR: additive capture history write failed: "), std::string::npos) << log;
            EXPECT_EQ(count_of(log, given_up), 1u) << log;
            EXPECT_NE(log.find("1 outgoing snapshots queued (most at once 1, cap 64), 0 committed on the emulation thread at "
                               "the cap, 0 dropped and 1 given up at quit"),
                      std::string::npos)
                << log;
            EXPECT_EQ(read_file(history), "not a folder");
        }
    }
}

}  // namespace

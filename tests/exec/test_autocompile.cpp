// Background compilation with real child processes: the command's argument vector and its own
// environment, the output grammar, publication of a module made by the test generator, the
// failure back-off and broken report, and shutdown ending the compiler's whole process group.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <fstream>
#include <string>

#include "exec/autocompile.h"
#include "exec/overlay_loader.h"
#include "exec/overlay_loader_diag.h"
#include "tests/support/module_gen.h"
#include "tests/support/process_watch.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

uint64_t s_now = 5000000;
uint64_t clock_ms() { return s_now; }

std::string status() {
    char buf[16384];
    autocompile_status_json(buf, sizeof buf);
    return buf;
}
std::string report() {
    static char buf[65536];
    autocompile_report_json(buf, sizeof buf);
    return buf;
}

class AutoCompile : public ::testing::Test {
protected:
    psx_test::TempDir dir;

    void SetUp() override {
        autocompile_forget();
        overlay_loader_forget();
        autocompile_set_clock(clock_ms);
    }
    void TearDown() override {
        autocompile_forget();
        overlay_loader_forget();
        autocompile_set_clock(nullptr);
    }
    // A run of a shell script (the script is the test's program; the runtime starts "sh" with
    // arguments, never through a shell of its own), polled to its end.
    void configure_script(const std::string& script) {
        autocompile_configure_args({"/bin/sh", "-c", script}, dir.path().c_str());
    }
    void run_to_end() {
        ASSERT_EQ(autocompile_request(), 1) << status();
        for (int i = 0; i < 2000 && autocompile_busy(); ++i) {
            autocompile_poll_main();
            if (autocompile_busy()) autocompile_wait_event(50);
        }
        ASSERT_EQ(autocompile_busy(), 0) << status();
    }
};

// The child sees the cache and capture paths, the live and ABI switches and TEMP, TMP and TMPDIR
// in the cache's "tmp" folder, in a block of its own: this process's environment is unchanged.
TEST_F(AutoCompile, ChildGetsItsOwnEnvironmentBlock) {
    setenv("TEMP", "/elsewhere", 1);
    autocompile_set_cache_paths((dir / "cache").c_str(), (dir / "caps.json").c_str());
    configure_script("env | sort > env.txt; pwd > cwd.txt; echo 'PSX_SHARD_RESULT ok=0 failed=0 skipped=0'");
    run_to_end();
    std::ifstream in(dir / "env.txt");
    const std::string env((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string tmp = (dir / "cache" / "tmp").string();
    for (const std::string& want : {"TEMP=" + tmp, "TMP=" + tmp, "TMPDIR=" + tmp, "PSX_OVERLAY_CACHE_DIR=" + (dir / "cache").string(),
                                    "PSX_OVERLAY_CAPTURES=" + (dir / "caps.json").string(), std::string("PSX_OVERLAY_LIVE_AUTOCOMPILE=1"),
                                    std::string("PSX_OVERLAY_FLAVOR=0"), std::string("PSX_OVERLAY_ARCH_ABI=linux-x64")})
        EXPECT_NE(env.find(want + "\n"), std::string::npos) << want << "\n" << env;
    EXPECT_EQ(env.find("/elsewhere"), std::string::npos);
    EXPECT_STREQ(getenv("TEMP"), "/elsewhere");
    EXPECT_EQ(getenv("PSX_OVERLAY_LIVE_AUTOCOMPILE"), nullptr);
    std::ifstream cwd(dir / "cwd.txt");
    std::string line;
    std::getline(cwd, line);
    EXPECT_EQ(fs::canonical(line), fs::canonical(dir.path()));
    EXPECT_NE(status().find("\"state\":\"idle\",\"runs\":1,\"fails\":0"), std::string::npos) << status();
    unsetenv("TEMP");
}

// A module the child announces is prepared off this thread and made live by the poll; the run
// succeeds with its result line and the loader dispatches the function.
TEST_F(AutoCompile, PublishedModuleBecomesLive) {
    const uint32_t kFn = 0x80100000u;
    psx_test::ModuleRecipe r;
    r.functions = {{kFn, {0x03E00008u, 0x24020007u}}};  // jr ra; addiu v0, zero, 7
    const fs::path tier = psx_test::module_tier_dir(dir / "cache", "GAME", "gcc", 1);
    const char* name = "00100000_00001234.so";
    fs::create_directories(tier);
    overlay_loader_init((dir / "cache").c_str(), "GAME", 1);
    ASSERT_EQ(psx_test::module_build(r, dir / "stage" / name), "");
    configure_script("mv stage/*.ranges '" + tier.string() + "/' && mv stage/" + name + " '" + tier.string() +
                     "/' && echo PSX_SHARD_PUBLISHED '" + (tier / name).string() + "' && echo 'PSX_SHARD_RESULT ok=1 failed=0 skipped=2 units=3'");
    run_to_end();
    EXPECT_NE(status().find("\"fails\":0"), std::string::npos) << status();
    EXPECT_NE(status().find("\"publish_prepare_count\":1"), std::string::npos) << status();
    EXPECT_EQ(overlay_loader_is_candidate(kFn), 1) << overlay_loader_last_msg();
    EXPECT_NE(report().find("\"units_compiled\":1,\"units_failed\":0,\"units_skipped\":2"), std::string::npos) << report();
}

// The run fails without a result line, with a non-zero exit, a failed unit or an over-long line;
// failures back off 1, 2, 4 ... seconds and the third prints the broken report once.
TEST_F(AutoCompile, FailedRunsBackOffAndTheThirdReportsBroken) {
    struct Case {
        const char* script;
        bool fails;
    } cases[] = {
        {"echo 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0 extra=12'", false},
        {"echo 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0 extra=x'", true},  // trailing text: no result
        {"echo ' PSX_SHARD_RESULT ok=1 failed=0 skipped=0'", false},        // found in the tail at the end
        {"echo 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'; exit 3", true},
        {"echo 'COMPILE ERROR: x.c:1: error: bad'; echo 'SHARD FAIL [cc] x'; echo 'PSX_SHARD_RESULT ok=0 failed=1 skipped=0'", true},
        {"printf 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0\\n%01100d\\n' 0", true},
    };
    for (const Case& c : cases) {
        autocompile_forget();
        autocompile_set_clock(clock_ms);
        configure_script(c.script);
        run_to_end();
        EXPECT_EQ(status().find("\"consecutive_fails\":0") == std::string::npos, c.fails) << c.script << "\n" << status();
        if (std::strstr(c.script, "SHARD FAIL")) {
            EXPECT_NE(report().find("{\"class\":\"cc\",\"count\":1,\"first\":\"SHARD FAIL [cc] x\",\"first_error\":\"x.c:1: error: bad\"}"),
                      std::string::npos)
                << report();
        }
    }

    autocompile_forget();
    autocompile_set_clock(clock_ms);
    configure_script("exit 1");
    testing::internal::CaptureStdout();
    for (uint64_t n = 0; n < 4; ++n) {
        run_to_end();
        const uint64_t delay = 1000ull << n;
        EXPECT_EQ(autocompile_request(), 0) << "within the back-off";
        s_now += delay - 1;
        EXPECT_EQ(autocompile_request(), 0);
        s_now += 1;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const size_t k = out.find("overlay autocompile has failed 3 consecutive runs (last exit 1)");
    EXPECT_NE(k, std::string::npos) << out;
    EXPECT_EQ(out.find("consecutive runs (last exit", k + 40), std::string::npos) << "printed once";
    ASSERT_NE(autocompile_degraded_reason(), nullptr);
    EXPECT_NE(std::string(autocompile_degraded_reason()).find("failed 3 consecutive runs"), std::string::npos);
}

// Quitting during a compile ends the compiler's process group, grandchildren included, and counts
// the run as stopped at quit; its temporary folder is emptied.
TEST_F(AutoCompile, ShutdownEndsTheCompilersProcessGroup) {
    autocompile_set_cache_paths((dir / "cache").c_str(), nullptr);
    configure_script("sleep 300 & echo \"child $!\"; : > \"$TMPDIR/half.so\"; wait");
    ASSERT_EQ(autocompile_request(), 1);
    pid_t grandchild = 0;
    for (int i = 0; i < 400 && !grandchild; ++i) {
        autocompile_wait_event(50);
        const std::string s = status();
        const size_t k = s.find("child ");
        if (k != std::string::npos && s.find("\\n", k) != std::string::npos) grandchild = pid_t(std::atoi(s.c_str() + k + 6));
    }
    ASSERT_GT(grandchild, 0) << status();
    const psx_test::ProcessWatch watch(grandchild);
    ASSERT_TRUE(watch.valid());
    autocompile_shutdown();
    // A kill is delivered, not awaited: the grandchild may still be on its way out when shutdown
    // returns (it waits for the group's leader only). 10 s bounds a loaded machine; a sleep of 300 s
    // that was not killed fails here.
    EXPECT_TRUE(watch.ended(10000));
    EXPECT_EQ(autocompile_busy(), 0);
    EXPECT_NE(report().find("\"runs_stopped_at_quit\":1"), std::string::npos) << report();
    EXPECT_TRUE(fs::is_empty(dir / "cache" / "tmp"));
}

// Command texts are split into arguments, never run by a shell; a missing program is named.
TEST(AutoCompileCommand, TextIsSplitIntoArgumentsAndAMissingProgramIsNamed) {
    struct Case {
        const char* text;
        std::vector<std::string> argv;
        bool ok;
    } cases[] = {
        {"py -3 \"my dir/compile.py\" --out 'a b' x\\ y", {"py", "-3", "my dir/compile.py", "--out", "a b", "x y"}, true},
        {"cc; rm -rf x", {"cc;", "rm", "-rf", "x"}, true},
        {"\"a \\\"q\\\" b\"", {"a \"q\" b"}, true},
        {"unterminated \"quote", {}, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> out;
        EXPECT_EQ(autocompile_split_command(c.text, &out), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(out, c.argv) << c.text;
        }
    }
    autocompile_forget();
    testing::internal::CaptureStdout();
    autocompile_configure("/nonexistent/compile --recompiler rel/tool", "/tmp");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("interpreter '/nonexistent/compile' does not resolve on PATH"), std::string::npos) << out;
    EXPECT_NE(out.find("--recompiler \"rel/tool\" does not exist (resolved to \"/tmp/rel/tool\")"), std::string::npos) << out;
    EXPECT_EQ(autocompile_request(), 0) << "a program that cannot start fails the request";
    EXPECT_NE(status().find("cannot start /nonexistent/compile"), std::string::npos) << status();
    autocompile_configure(std::string(8192, 'x').c_str(), nullptr);
    EXPECT_EQ(autocompile_configured(), 0) << "over the limit";
    autocompile_configure(std::string(8191, 'x').c_str(), nullptr);
    EXPECT_EQ(autocompile_configured(), 1);
    autocompile_forget();
}

}  // namespace

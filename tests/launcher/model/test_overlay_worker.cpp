// The overlay toolchain worker and compiler discovery: where the capture store goes, what the
// worker configures (loader blocklist, background compilation and its command vector, the
// environment switches), and the pinned compiler store's verification.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "exec/autocompile.h"
#include "exec/overlay_capture.h"
#include "exec/overlay_loader.h"
#include "exec/overlay_loader_diag.h"
#include "launcher/model/overlay_toolchain.h"
#include "mods/mod_launch_timing.h"
#include "state/source_stateio_identity.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// Checks overlay worker set-up and compiler lookup through real files in temporary folders,
// environment variables, captured output and the getters of the modules involved. Those modules
// and the environment are process-wide, so this reset runs before and after each fixture test and
// between parts of one test; otherwise a command or switch left by one part would configure the
// next. It unsets the variables too, so a part sets its own after the call. The compiler store
// suite builds a store of files, manifest and pin, then spoils it in one way at a time.
void forget_all() {
    autocompile_forget();
    overlay_autocapture_forget();
    overlay_capture_forget();
    overlay_loader_forget();
    for (const char* v : {"PSX_OVERLAY_CAPTURES", "PSX_OVERLAY_CAPTURE_ROOT", "PSX_OVERLAY_AUTOCOMPILE_OFF", "PSX_OVERLAY_AUTOCOMPILE_CMD"})
        unsetenv(v);
}

class OverlayWorker : public ::testing::Test {
protected:
    // Must stay the first member: the two paths below are built from it, and members are
    // initialised in order of declaration.
    psx_test::TempDir top;
    fs::path project = top / "parent" / "project";
    fs::path exe_dir = top / "bin";
    OverlayWorkerValues v;

    void SetUp() override {
        forget_all();
        fs::create_directories(project);
        fs::create_directories(exe_dir);
        v.exe_path = (exe_dir / "Gale_Harbor").string();
        v.install_root = project.string();
        v.game_id = "GAME";
    }
    void TearDown() override { forget_all(); }
    // If the worker throws, the capture is still open when the exception leaves here. The caller
    // must then end it with GetCapturedStdout, since GoogleTest allows only one stdout capture at
    // a time.
    std::string run_worker() {
        testing::internal::CaptureStdout();
        overlay_toolchain_worker(v);
        return testing::internal::GetCapturedStdout();
    }
};

// Environment first, then the project folder's own ".env" files (never a folder above it), else
// beside the executable.
TEST_F(OverlayWorker, CaptureStoreLocation) {
    EXPECT_EQ(overlay_capture_store_path(v), exe_dir / "overlay_captures.json");
    std::ofstream(top / "parent" / ".env") << "PSX_OVERLAY_CAPTURES=/from/parent.json\n";
    EXPECT_EQ(overlay_capture_store_path(v), exe_dir / "overlay_captures.json") << "a parent folder's .env is not read";
    // The parser has to skip the comment line and strip the blanks and quotes. The relative path
    // that remains is resolved against the project folder.
    std::ofstream(project / ".env") << "# comment\n  PSX_OVERLAY_CAPTURES = 'caps/store.json'  \n";
    EXPECT_EQ(overlay_capture_store_path(v), project / "caps/store.json");
    // This file is read before ".env", so its root wins although ".env" still names a store. A
    // root is only a base folder: the game id and the file name are added to it.
    std::ofstream(project / ".ambertide.env") << "PSX_OVERLAY_CAPTURE_ROOT=\"roots\"\n";
    EXPECT_EQ(overlay_capture_store_path(v), project / "roots" / "GAME" / "overlay_captures.json") << "the first file that names one";
    // The environment beats both files. With an empty game id the folder for it is left out of the
    // path.
    setenv("PSX_OVERLAY_CAPTURE_ROOT", "/abs/root", 1);
    v.game_id.clear();
    EXPECT_EQ(overlay_capture_store_path(v), fs::path("/abs/root") / "overlay_captures.json");
    // With both variables set, the one naming the file wins over the root. Its relative path also
    // starts at the project folder, not at the current directory.
    setenv("PSX_OVERLAY_CAPTURES", "rel.json", 1);
    EXPECT_EQ(overlay_capture_store_path(v), project / "rel.json");
}

// The worker sets the store, the loader's blocklist and, with the player's command, background
// compilation and periodic capture; its run is timed as "overlay_worker". A game.toml's command
// is never taken.
TEST_F(OverlayWorker, ConfiguresCaptureLoaderAndCompilation) {
    v.has_gcc_cmd = true;
    v.gcc_cmd = "sh -c 'exit 0'";
    std::string out = run_worker();
    EXPECT_NE(out.find("[runtime] overlay_autocompile_cmd in game.toml is not run"), std::string::npos) << out;
    EXPECT_EQ(autocompile_configured(), 0);
    forget_all();
    v.has_gcc_cmd = false;
    v.native_block = {0x80100000u};
    setenv("PSX_OVERLAY_AUTOCOMPILE_CMD", "sh -c 'exit 0'", 1);
    uint64_t before = 0;
    // With no buffer this call only fetches the running count, so that the worker run below can be
    // shown to add exactly one record.
    host_launch_timing_snapshot(nullptr, 0, &before, nullptr);
    out = run_worker();
    // The command is split into words before it is printed, so the quotes around exit 0 are gone
    // from the log.
    EXPECT_NE(out.find("overlay autocompile command: sh -c exit 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("additive overlay capture store = " + (exe_dir / "overlay_captures.json").string()), std::string::npos) << out;
    EXPECT_NE(out.find("overlay native blocklist seeded with 1 entry\n"), std::string::npos) << out;
    EXPECT_NE(out.find("overlay autocompile enabled (gcc); cache=" + (exe_dir / "cache").string()), std::string::npos) << out;
    EXPECT_EQ(autocompile_configured(), 1);
    EXPECT_STREQ(overlay_capture_path(), (exe_dir / "overlay_captures.json").c_str());
    AmbertideV4::HostLaunchTimingEntry rec[1];
    uint64_t after = 0;
    ASSERT_EQ(host_launch_timing_snapshot(rec, 1, &after, nullptr), 1u);
    EXPECT_EQ(after, before + 1);
    EXPECT_STREQ(host_launch_timing_stage_name(rec[0].stage), "overlay_worker");
    EXPECT_EQ(rec[0].ok, 1u);

    // "0" does not count as switching compilation off; anything else does.
    forget_all();
    v.native_block = {1, 2, 3};
    setenv("PSX_OVERLAY_AUTOCOMPILE_CMD", "sh -c 'exit 0'", 1);
    setenv("PSX_OVERLAY_AUTOCOMPILE_OFF", "0", 1);
    out = run_worker();
    EXPECT_NE(out.find("seeded with 3 entries\n"), std::string::npos);
    EXPECT_EQ(autocompile_configured(), 1);
    forget_all();
    setenv("PSX_OVERLAY_AUTOCOMPILE_CMD", "sh -c 'exit 0'", 1);
    setenv("PSX_OVERLAY_AUTOCOMPILE_OFF", "yes", 1);
    out = run_worker();
    EXPECT_NE(out.find("overlay autocompile disabled by environment"), std::string::npos);
    EXPECT_EQ(autocompile_configured(), 0);
    // Without a toolchain or a command, nothing is configured.
    forget_all();
    run_worker();
    EXPECT_EQ(autocompile_configured(), 0);
}

// The toolchain's default command is an argument vector with every path as one argument.
TEST_F(OverlayWorker, DefaultCommandIsAnArgumentVector) {
    const fs::path tc = exe_dir / "overlay_toolchain";
    v.game_toml = "/games/my game/game.toml";
    // Both the capture path and the game path hold a blank. They must stay single elements, which
    // a command built as one string would not ensure without quoting.
    const std::vector<std::string> argv = overlay_compile_command(v, "/s p/caps.json", "gcc", "/opt/cc");
    const std::vector<std::string> want = {(tc / "python" / "python").string(), (tc / "compile_overlays.py").string(),
                                           "--captures", "/s p/caps.json", "--game-toml", "/games/my game/game.toml",
                                           "--recompiler", (tc / "ambertide-game").string(), "--runtime-include",
                                           (tc / "include").string(), "--project-root", tc.string(), "--out-dir",
                                           (exe_dir / "cache").string(), "--compiler", "gcc", "--gcc", "/opt/cc"};
    EXPECT_EQ(argv, want);
    // With no compiler path given, the last argument falls back to the tcc inside the toolchain
    // folder.
    EXPECT_EQ(overlay_compile_command(v, "c", "tcc", "").back(), (tc / "tcc" / "tcc").string());
}

// A relative compiler.txt line resolves against the toolchain; one that names nothing stops the
// worker, an absolute one that names nothing does not.
TEST_F(OverlayWorker, UnpinnedCompilerLine) {
    const fs::path tc = exe_dir / "overlay_toolchain";
    fs::create_directories(tc / "bin");
    std::ofstream(tc / "bin" / "cc") << "";
    EXPECT_EQ(resolve_overlay_compiler_path(tc, ""), fs::path());
    // Path comparison goes element by element, so this passes only if the "." has been removed
    // from the result.
    EXPECT_EQ(resolve_overlay_compiler_path(tc, "bin/./cc"), tc / "bin" / "cc");
    EXPECT_EQ(resolve_overlay_compiler_path(tc, "bin/none"), fs::path());
    // The blank and the carriage return must be trimmed: the message expected below ends right
    // after the path.
    std::ofstream(tc / "compiler.txt") << "bin/none \r\n";
    try {
        run_worker();
        ADD_FAILURE() << "a missing bundled compiler stops the worker";
    } catch (const std::runtime_error& e) {
        // Closes the capture that run_worker left open when it threw; the next run could not start
        // its own otherwise.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(std::string(e.what()), "bundled overlay compiler is missing: " + (tc / "bin/none").string());
    }
    forget_all();
    std::ofstream(tc / "compiler.txt") << "/nowhere/cc\n";
    EXPECT_NO_THROW(run_worker());
}

std::string sha(const fs::path& p) {
    char out[65];
    EXPECT_EQ(source_stateio_file_sha256(p.c_str(), out), 1);
    return out;
}

// A pinned shared store verifies whole: pin, compiler line, store name, manifest order and paths,
// every file's digest; each fault names what failed.
TEST(OverlayCompilerStore, PinnedStoreVerifiesEveryFile) {
    psx_test::TempDir top;
    const fs::path tc = top / "overlay_toolchain";
    fs::create_directories(tc);
    // The folder's name contains the digest of its own manifest, so the store is built in a
    // staging folder, hashed and then renamed. Each call also rewrites the pin, which undoes
    // whatever an earlier check did to it. At least one file is needed, as writing the files is
    // what creates the staging folder.
    auto make_store = [&](const std::vector<std::pair<std::string, std::string>>& files, const std::string& manifest_text) {
        const fs::path stage = top / "stage";
        fs::remove_all(stage);
        for (const auto& [rel, content] : files) {
            fs::create_directories((stage / rel).parent_path());
            std::ofstream(stage / rel) << content;
        }
        std::ofstream(stage / "SHA256SUMS.txt") << manifest_text;
        const std::string digest = sha(stage / "SHA256SUMS.txt");
        const fs::path store = top / ("overlay-clang-" + digest);
        fs::remove_all(store);
        fs::rename(stage, store);
        std::ofstream(tc / "compiler-store.sha256", std::ios::trunc) << digest << "\n";
        return store;
    };
    // Builds one manifest line: digest, two blanks, path, newline. The content is hashed from a
    // scratch file, so a line can describe content that the store doesn't hold.
    auto line = [&](const std::string& rel, const std::string& content) {
        const fs::path f = top / "tmpfile";
        std::ofstream(f, std::ios::trunc) << content;
        return sha(f) + "  " + rel + "\n";
    };
    const std::string good = line("bin/clang", "clang") + line("lib/x.so", "x");
    fs::path store = make_store({{"bin/clang", "clang"}, {"lib/x.so", "x"}}, good);
    const std::string compiler = (store / "bin" / "clang").string();
    EXPECT_EQ(resolve_overlay_compiler_path(tc, compiler), store / "bin" / "clang");

    auto fails_naming = [&](const std::string& compiler_line, const fs::path& named) {
        try {
            resolve_overlay_compiler_path(tc, compiler_line);
            return ::testing::AssertionFailure() << "accepted";
        } catch (const std::runtime_error& e) {
            const std::string want = "shared overlay compiler unavailable or corrupt: " + named.string() + ";";
            // The message must start with this text, and the semicolon makes sure that the path
            // ends there; what follows it is free.
            if (std::string(e.what()).rfind(want, 0) == 0) return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << e.what();
        }
    };
    // Once a pin exists, an empty or relative compiler line is an error. Without one, the empty
    // line merely gave an empty path.
    EXPECT_TRUE(fails_naming("", tc / "compiler.txt"));
    EXPECT_TRUE(fails_naming("bin/clang", tc / "compiler.txt"));
    const std::string pin_text = sha(store / "SHA256SUMS.txt");
    std::string upper = pin_text;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    // The pin must be lower-case hex, so the same digest in capitals is refused.
    std::ofstream(tc / "compiler-store.sha256", std::ios::trunc) << upper << "\n";
    EXPECT_TRUE(fails_naming(compiler, tc / "compiler-store.sha256"));
    // The accepted form is 64 digits and one newline, 65 bytes in all; a second newline is already
    // too much.
    std::ofstream(tc / "compiler-store.sha256", std::ios::trunc) << pin_text << "\n\n";
    EXPECT_TRUE(fails_naming(compiler, tc / "compiler-store.sha256")) << "66 bytes";

    struct Bad {
        std::string manifest;
        bool names_manifest;  // else names the changed file
    } bads[] = {
        {line("lib/x.so", "x") + line("bin/clang", "clang"), true},                          // out of order
        {line("bin/clang", "clang") + line("bin/clang", "clang"), true},                     // repeated
        {line("bin/clang", "clang") + line("lib/../x.so", "x"), true},                       // ".."
        {line("bin/clang", "clang") + line("lib\\x.so", "x"), true},                         // backslash
        {line("bin/clang", "clang") + line("c:/x.so", "x"), true},                           // drive
        {line("lib/x.so", "x"), true},                                                       // no compiler listed
        {line("bin/clang", "clang") + line("lib/x.so", "other content"), false},            // digest differs
    };
    // make_store pins and names the store after the spoiled manifest itself, so those two checks
    // pass and the fault has to be found in the manifest's lines or, in the last row, in a file's
    // digest.
    for (const Bad& b : bads) {
        store = make_store({{"bin/clang", "clang"}, {"lib/x.so", "x"}}, b.manifest);
        EXPECT_TRUE(fails_naming((store / "bin" / "clang").string(), b.names_manifest ? store / "SHA256SUMS.txt" : store / "lib/x.so"))
            << b.manifest;
    }
    store = make_store({{"bin/clang", "clang"}}, line("bin/clang", "clang"));
    // The content and the pin still match here; only the folder's name no longer carries the
    // pinned digest, so the error names the folder.
    fs::rename(store, top / "overlay-clang-0000");
    EXPECT_TRUE(fails_naming((top / "overlay-clang-0000" / "bin" / "clang").string(), top / "overlay-clang-0000"));
}

}  // namespace

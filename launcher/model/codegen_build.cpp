// The setup back end's generate and rebuild hooks (see codegen_host.h): the outside recompiler's
// tool run with its progress protocol, the project's CMake build, the profile-feedback rebuild
// and the bare compile of the generated C. They run on the launcher's prepare thread, one job
// at a time, with the state record the entry layer shares (codegen_host_state).
#include "launcher/model/codegen_host.h"
#include "launcher/model/codegen_host_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "launcher/model/codegen_toolchain.h"
#include "platform/child_process.h"

namespace fs = std::filesystem;
using namespace codegen_host;

namespace {

void report(VantorLauncherProgressFn progress, void* user, float f, const char* text) {
    if (progress) progress(user, f, text);
}

// Copies at most size - 1 bytes and then drops a character the cut left incomplete, so a 256-byte
// buffer holds up to 255 bytes of whole text plus the terminator. The false it returns becomes 0
// in the int hooks, their failure result, so callers can write return fail(...).
bool fail(char* err, size_t size, const std::string& text) {
    if (err && size) {
        std::string t = text.substr(0, size - 1);
        psx_text_drop_cut_character(&t);
        std::memcpy(err, t.c_str(), t.size() + 1);
    }
    return false;
}

// Runs before any tool starts, so an install that cannot take the generated files is refused with
// a message the player can act on. On false, *why holds that message; on true it is untouched.
bool host_preflight_project_root(std::string* why) {
    CodegenHostState& g = codegen_host_state();
    const char* tmp = getenv("TMPDIR");
    const std::string t = tmp && *tmp ? tmp : "/tmp";
    // A temporary folder at the file system's root would hold every project: it says nothing.
    if (fs::path(t).lexically_normal() != "/" && path_is_under_dir(g.project_root, t)) {
        *why = "This game is running from a temporary folder (" + g.project_root +
               "), usually because the downloaded ZIP was opened without extracting it. Extract the whole ZIP "
               "to a normal folder, then run the game from there.";
        return false;
    }
    // The real test of write access is to create a file, since permission bits alone would not
    // show a read-only mount. The inner block closes the stream before the probe is removed.
    const fs::path probe = fs::path(g.project_root) / ".ambertide_write_probe";
    {
        std::ofstream f(probe);
        if (!f) {
            *why = "The install folder is not writable: " + g.project_root +
                   ". Move the game folder somewhere writable (e.g. your user folder) or fix its permissions, then retry.";
            return false;
        }
    }
    // The error code overload keeps a failed removal from throwing; the probe has already shown
    // that the folder can be written.
    std::error_code ec;
    fs::remove(probe, ec);
    return true;
}

float json_pct(const std::string& line) {
    const size_t at = line.find("\"pct\":");
    if (at == std::string::npos) return -1.0f;
    // The key with its two quotes and the colon is 6 characters long, so p starts at the value or
    // the blanks before it.
    const char* p = line.c_str() + at + 6;
    while (*p == ' ' || *p == '\t') ++p;
    char* end = nullptr;
    const float v = std::strtof(p, &end);
    return end == p ? -1.0f : v;
}

}  // namespace

// Takes one output line of the tool. Lines that do not start with a brace are plain output and are
// skipped here; the caller still passes them to cli_tail_note for the failure message.
void handle_progress_line(const std::string& line, VantorLauncherProgressFn progress, void* user) {
    CodegenHostState& g = codegen_host_state();
    if (line.empty() || line[0] != '{') return;
    std::string event;
    json_get_string(line, "event", &event, 64);
    if (event == "result") {
        std::string bin;
        // A result event may name the toolchain's bin folder. It is taken only if the folder
        // exists, and its parent is exported for later lookups and child processes: /opt/tc/bin
        // sets AMBERTIDE_TOOLCHAIN_DIR to /opt/tc.
        if (json_get_string(line, "toolchain_bin", &bin, 1400) && is_dir(bin)) {
            g.cli_toolchain_bin = bin;
            setenv("AMBERTIDE_TOOLCHAIN_DIR", fs::path(bin).parent_path().c_str(), 1);
        }
    }
    // This test comes after the result event, because the toolchain folder must be recorded even
    // when nobody listens to the progress.
    if (!progress) return;
    std::string msg;
    if (event == "phase") {
        json_get_string(line, "message", &msg, 240);
        if (msg.empty()) json_get_string(line, "phase", &msg, 240);
        // A phase without a message falls back to its phase name, and with neither the callback
        // gets a null text. The position is -1 when the line has no percentage.
        progress(user, json_pct(line), msg.empty() ? nullptr : msg.c_str());
    } else if (event == "log" || event == "error") {
        if (json_get_string(line, "message", &msg, 240)) progress(user, -1.0f, msg.c_str());
    }
}

// Returns 1 on success and 0 with a message in err otherwise. The checks run from cheap to costly:
// state and disc first, then the folder, then Python, which may mean installing the toolchain, and
// the tool itself last.
int host_prepare_generate(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                          VantorLauncherProgressFn progress, void* user) {
    CodegenHostState& g = codegen_host_state();
    if (!g.ready) return fail(err, err_size, "Local codegen tools are not available.");
    if (!disc || !*disc) return fail(err, err_size, "No disc selected.");
    std::string why;
    if (!host_preflight_project_root(&why)) return fail(err, err_size, why);
    activate_toolchain_path();
    // A tool named by AMBERTIDE_CODEGEN_TOOL is run directly by tool_argv, so neither the Python
    // search nor the toolchain install applies to it.
    const bool custom_tool = !codegen_env("AMBERTIDE_CODEGEN_TOOL").empty();
    if (!custom_tool && !find_python()) {
        // The portable pack brings its own Python: install it, then look again.
        char tc_err[256] = {0};
        if (!host_ensure_toolchain_with_progress(1, nullptr, tc_err, sizeof tc_err, progress, user))
            return fail(err, err_size, tc_err);
        activate_toolchain_path();
    }
    // The second search is needed because the install above may succeed and still leave no
    // interpreter that find_python accepts.
    if (!custom_tool && !find_python())
        return fail(err, err_size,
                    "No usable Python. Install the portable toolchain step (includes CPython under python/), or set "
                    "SOLVANE_PYTHON.");
    report(progress, user, 0.02f, "Starting ambertide generate…");
    // With several discs chosen, the whole set is written into the game's config by a helper
    // script before generation reads that config. One empty slot or a missing script skips the
    // step, and a failed script is reported without stopping the run, as the boot disc is passed
    // on its own below.
    if (g.wizard_discs.size() > 1 && !custom_tool) {
        const fs::path script = fs::path(g.cli_path).parent_path() / "tools/new_project_layout/update_disc_set.py";
        bool all = true;
        for (const std::string& d : g.wizard_discs) all = all && !d.empty();
        if (is_file(script) && all) {
            report(progress, user, 0.03f, "Recording the disc set…");
            psx::ChildSpawn job;
            job.argv = {g.python, script.string(), "--game-toml", g.game_toml};
            for (const std::string& d : g.wizard_discs) job.argv.push_back(d);
            if (psx::child_run_wait(job) != 0)
                report(progress, user, 0.03f, "Could not record every disc — continuing with the boot disc.");
        }
    }
    // An empty result has two meanings, told apart by bios_err: with a message the staged image is
    // gone and the run stops; without one, generation goes on with no --bios argument.
    std::string bios_err;
    const std::string bios = choose_bios(&bios_err);
    if (!bios_err.empty()) return fail(err, err_size, bios_err);
    // The text passed for the BIOS is non-null even when it is empty, so host_persist_setup takes
    // it as an explicit choice. A later choose_bios then returns this result instead of searching
    // again.
    host_persist_setup(nullptr, disc, bios.c_str());
    console(std::string("generate disc=") + disc + " bios=" + (bios.empty() ? "(OpenBIOS)" : bios));
    std::vector<std::string> argv = tool_argv("generate");
    for (const std::string& a : {std::string("--project-root"), g.project_root, std::string("--config"), g.game_toml,
                                 std::string("--disc"), std::string(disc)})
        argv.push_back(a);
    if (!bios.empty()) {
        // The stem must agree with bios_backends_missing, which looks for SCPH1001_full.c and
        // SCPH1001_dispatch.c; under another stem the sources would still count as missing after a
        // good run.
        argv.insert(argv.end(), {"--bios", bios, "--bios-stem", "SCPH1001"});
    }
    // The marker is the bare file name: generated/SLUS_907.33_dispatch.c is passed as
    // SLUS_907.33_dispatch.c. The JSON switch asks for the lines that handle_progress_line reads.
    argv.insert(argv.end(), {"--gen-marker", fs::path(cfg_dispatch()).filename().string(), "--json-progress"});
    // Both results are reset before the start, so that a spawn failure leaves -1 and no refusal
    // behind instead of the outcome of an earlier run.
    g.cli_last_exit_code = -1;
    g.cli_refused_given_disc = false;
    psx::ChildSpawn job;
    job.argv = argv;
    job.cwd = g.project_root;
    job.capture_output = true;
    psx::ChildProcess child;
    if (!psx::child_spawn(job, &child)) return fail(err, err_size, "Failed to spawn ambertide generate.");
    CodegenCliTail tail;
    // The output is read before the wait: a child whose pipe is full blocks in its write, and
    // waiting first could then hang both sides.
    psx::child_read_lines(child, [&](const std::string& line) {
        handle_progress_line(line, progress, user);
        cli_tail_note(&tail, line);
    });
    const int code = psx::child_wait(child);
    g.cli_refused_given_disc = tail.refused_given_disc;
    g.cli_last_exit_code = code;
    if (code == 0) {
        // A good run lifts any earlier refusal. The stamp holds the time in seconds since the
        // epoch; host_loop_breaker_note reads it at the next start to notice a run that ended well
        // while the sources are still missing.
        g.refused_disc.clear();
        write_line_file(fs::path(g.project_root) / ".ambertide_last_generate", std::to_string(std::time(nullptr)));
        if (out && out_size) {
            std::snprintf(out, out_size, "%s", disc);
        }
        report(progress, user, 1.0f, "Generate complete");
        return 1;
    }
    // The last error the tool reported explains more than its last message, so the message serves
    // only when no error was seen.
    const std::string& e = !tail.last_error.empty() ? tail.last_error : tail.last_message;
    std::string msg;
    if (!e.empty())
        msg = code == 3 ? "Disc verification failed: " + e
                        : "ambertide generate failed (exit " + std::to_string(code) + "): " + e;
    else
        msg = code == 3 ? "Disc verification failed (wrong dump)."
                        : "ambertide generate failed (exit " + std::to_string(code) + ").";
    // Exit code 3 alone is not enough: the tool must also have refused the disc it was given.
    // host_disc_verify then marks this path as refused until another disc is checked or a run
    // succeeds.
    if (code == 3 && tail.refused_given_disc) g.refused_disc = disc;
    return fail(err, err_size, msg);
}

namespace {

// One CMake run from an argument list (the paths are the player's; no shell sees them). The build
// tool's progress lines move the bar from `from` to `to`.
bool run_cmake(const std::vector<std::string>& argv, float from, float to, const char* what,
               VantorLauncherProgressFn progress, void* user, std::string* why) {
    CodegenHostState& g = codegen_host_state();
    report(progress, user, from, what);
    psx::ChildSpawn job;
    job.argv = argv;
    job.cwd = g.project_root;
    job.capture_output = true;
    psx::ChildProcess child;
    if (!psx::child_spawn(job, &child)) {
        *why = "Failed to start " + argv[0] + ".";
        return false;
    }
    // What the player is shown of a failure: the first error line (a compiler's or CMake's), else
    // the step the build tool names as failed, else the last line.
    std::string first_error, failed_step, last;
    psx::child_read_lines(child, [&](const std::string& line) {
        if (line.empty()) return;
        last = line;
        // The search for "error" is case-sensitive and would miss a line such as "CMake Error at
        // ...", so that prefix has a test of its own; rfind with position 0 compares the start of
        // the line alone.
        if (first_error.empty() && (line.find("error") != std::string::npos || line.rfind("CMake Error", 0) == 0))
            first_error = line;
        if (failed_step.empty() && line.rfind("FAILED", 0) == 0) failed_step = line;
        // Ninja writes "[3/8] ...", Make "[ 37%] ...".
        unsigned done = 0, total = 0;
        // Both numbers must parse, and total must be above 0 because it divides. With a range of
        // 0.2 to 0.98, "[3/8]" gives 0.2 + 0.78 * 3 / 8 = 0.4925.
        if (line[0] == '[' && std::sscanf(line.c_str(), "[%u/%u]", &done, &total) == 2 && total > 0 && done <= total) {
            const std::string text = std::string(what) + " (" + std::to_string(done) + "/" + std::to_string(total) + ")";
            report(progress, user, from + (to - from) * static_cast<float>(done) / static_cast<float>(total), text.c_str());
        } else if (line[0] == '[' && std::sscanf(line.c_str(), "[%u%%]", &done) == 1 && done <= 100) {
            // In the percent form %u skips the blank in "[ 37%]", so with the same range the bar
            // stands at 0.2 + 0.78 * 0.37 = 0.4886.
            const std::string text = std::string(what) + " (" + std::to_string(done) + "%)";
            report(progress, user, from + (to - from) * static_cast<float>(done) / 100.0f, text.c_str());
        }
    });
    const int code = psx::child_wait(child);
    if (code == 0) return true;
    const std::string& shown = !first_error.empty() ? first_error : !failed_step.empty() ? failed_step : last;
    *why = std::string(what) + " failed (exit " + std::to_string(code) + ")" + (shown.empty() ? "." : ": " + shown);
    return false;
}

// The project's own CMake build of its target, configured first when the build folder is new or
// when `defines` change the configuration; then the relaunch starts this program again.
int cmake_build(const std::vector<std::string>& defines, const char* build_text, char* out, size_t out_size,
                char* err, size_t err_size, VantorLauncherProgressFn progress, void* user) {
    CodegenHostState& g = codegen_host_state();
    if (!find_cmake()) return fail(err, err_size, "CMake was not found; install it or the portable toolchain.");
    const std::string cmake = g.cmake;
    std::string why;
    // CMake writes CMakeCache.txt when it configures, so its absence marks a build folder that was
    // never configured, even if the folder itself exists.
    const bool fresh = !is_file(fs::path(g.build_dir) / "CMakeCache.txt");
    if (!defines.empty() || fresh) {
        std::vector<std::string> argv = {cmake, "-S", g.project_root, "-B", g.build_dir};
        // A new build folder gets the project's usual generator when it is there (its progress
        // lines count the steps); an existing one keeps its own.
        if (fresh && !codegen_find_on_path("ninja").empty()) argv.insert(argv.end(), {"-G", "Ninja"});
        // The defines go into the configure step, where CMake stores them in its cache; a later
        // call with no defines skips this step and builds with what the cache holds.
        argv.insert(argv.end(), defines.begin(), defines.end());
        if (!run_cmake(argv, 0.1f, 0.2f, "Configuring the build", progress, user, &why)) return fail(err, err_size, why);
    }
    std::vector<std::string> argv = {cmake, "--build", g.build_dir};
    // Without a known target the build tool makes the project's default target.
    if (!g.cmake_target.empty()) argv.insert(argv.end(), {"--target", g.cmake_target});
    if (!run_cmake(argv, 0.2f, 0.98f, build_text, progress, user, &why)) return fail(err, err_size, why);
    const fs::path self = self_exe();
    if (self.empty()) return fail(err, err_size, "The running program's path cannot be read for the relaunch.");
    // The caller gets the path of this running program, not of the product just built; the new
    // start then finds the product and forwards to it.
    if (out && out_size) std::snprintf(out, out_size, "%s", self.c_str());
    report(progress, user, 1.0f, "Build complete");
    return 1;
}

}  // namespace

int host_pgo_optimize(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                      VantorLauncherProgressFn progress, void* user) {
    CodegenHostState& g = codegen_host_state();
    g.relaunch_is_helper = false;
    if (!g.ready || g.build_dir.empty()) return fail(err, err_size, "CMake build environment is not available.");
    // sources_missing_now answers false when there is no project root, so that case is left to its
    // own check below, which has its own message.
    if (!g.cmake_target.empty() && !g.exe_basename.empty() && !g.project_root.empty() && sources_missing_now())
        return fail(err, err_size, "Generated game C is missing — finish Generate & rebuild in the setup wizard first.");
    // The disc only decides whether the run may start; cmake_build is not given its path.
    if (!disc || !*disc || !is_file(disc))
        return fail(err, err_size, "Select a playable disc image before optimizing FMV.");
    if (g.project_root.empty()) return fail(err, err_size, "Project root is not available.");
    if (!cmake_project()) return fail(err, err_size, "This project has no CMakeLists.txt to build with optimization.");
    char tc_err[256] = {0};
    // The toolchain step comes after the cheap checks, as it may have to install something. Its
    // message is written to a local buffer and copied out by fail. The define passed afterwards is
    // what makes cmake_build configure again even in a folder that is already set up.
    if (!host_ensure_toolchain_with_progress(1, nullptr, tc_err, sizeof tc_err, progress, user))
        return fail(err, err_size, tc_err);
    // The profile-feedback build trains on its own run and rebuilds the hot code with the counts.
    return cmake_build({"-DPSX_PGO=ON"}, "Training and rebuilding", out, out_size, err, err_size, progress, user);
}

// Has two ways to build: a project with a CMakeLists.txt goes through cmake_build, and any other
// has its generated C compiled file by file and linked into a shared module in the build folder.
// The disc argument is unused, since the sources are already on disk.
int host_rebuild_game(const char*, char* out, size_t out_size, char* err, size_t err_size,
                      VantorLauncherProgressFn progress, void* user) {
    CodegenHostState& g = codegen_host_state();
    g.relaunch_is_helper = false;
    if (!g.ready || g.build_dir.empty()) return fail(err, err_size, "Build environment is not available.");
    if (g.project_root.empty()) return fail(err, err_size, "Project root is not available.");
    char tc_err[256] = {0};
    if (!host_ensure_toolchain_with_progress(1, nullptr, tc_err, sizeof tc_err, progress, user))
        return fail(err, err_size, tc_err);
    // Linux does not lock a running executable (a rebuilt file replaces it by name), so the build
    // runs now, with its progress in the launcher, and no script waits for this process to end.
    if (cmake_project()) return cmake_build({}, "Building", out, out_size, err, err_size, progress, user);
    const std::string cc = toolchain_compiler();
    if (cc.empty()) return fail(err, err_size, "No C compiler was found for the rebuild.");
    // No CMake project: the generated C is compiled into the product's code module.
    const fs::path root = g.project_root;
    std::vector<fs::path> sources;
    std::error_code ec;
    // The game's sources and the BIOS sources lie in two folders. A folder that does not exist is
    // skipped, and the rebuild fails only if both together give no .c file.
    for (const fs::path& dir : {root / "generated", root / "ambertide/generated"}) {
        if (!is_dir(dir)) continue;
        for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
            if (e.path().extension() == ".c" && e.is_regular_file(ec)) sources.push_back(e.path());
    }
    // Directory order is unspecified, so sorting keeps the compile order, the progress texts and
    // the link order the same from run to run.
    std::sort(sources.begin(), sources.end());
    if (sources.empty()) return fail(err, err_size, "Generated game C is missing — finish Generate in the setup wizard first.");
    const fs::path obj_dir = fs::path(g.build_dir) / "generated-obj";
    // The result of the creation is judged by the is_dir test, which also accepts a folder left by
    // an earlier build.
    fs::create_directories(obj_dir, ec);
    if (!is_dir(obj_dir)) return fail(err, err_size, "Failed to create the build folder: " + obj_dir.string());
    std::vector<std::string> link = {cc, "-shared", "-o"};
    const fs::path module = fs::path(g.build_dir) / (g.exe_basename + "-game.so");
    link.push_back(module.string());
    for (size_t i = 0; i < sources.size(); ++i) {
        const fs::path obj = obj_dir / (sources[i].parent_path().filename().string() + "_" + sources[i].stem().string() + ".o");
        const std::string text = "Compiling " + sources[i].filename().string() + "…";
        // Compiling covers the range from 0.1 up to 0.9: with 4 sources, the third (i = 2) starts
        // at 0.1 + 0.8 * 2 / 4 = 0.5. Linking then reports 0.92.
        report(progress, user, 0.1f + 0.8f * static_cast<float>(i) / static_cast<float>(sources.size()), text.c_str());
        psx::ChildSpawn job;
        // Position-independent code is needed because the objects end up in a shared module.
        // Warnings are off, so what is searched for an error line below is mostly real failures.
        job.argv = {cc, "-c", "-O2", "-fPIC", "-w", "-o", obj.string(), sources[i].string()};
        job.cwd = root;
        job.capture_output = true;
        psx::ChildProcess child;
        if (!psx::child_spawn(job, &child)) return fail(err, err_size, "Failed to start the compiler " + cc + ".");
        std::string first_error;
        psx::child_read_lines(child, [&](const std::string& line) {
            if (first_error.empty() && line.find("error") != std::string::npos) first_error = line;
        });
        // The first file that fails ends the rebuild before the link, so the old module is not
        // replaced by one with parts missing.
        const int code = psx::child_wait(child);
        if (code != 0)
            return fail(err, err_size, "Compiling " + sources[i].filename().string() + " failed (exit " +
                                           std::to_string(code) + ")" + (first_error.empty() ? "." : ": " + first_error));
        link.push_back(obj.string());
    }
    report(progress, user, 0.92f, "Linking the game code…");
    psx::ChildSpawn job;
    job.argv = link;
    job.cwd = root;
    job.capture_output = true;
    const int code = psx::child_run_wait(job);
    if (code != 0) return fail(err, err_size, "Linking the game code failed (exit " + std::to_string(code) + ").");
    // What the launcher relaunches: this executable again, which forwards to the product once one
    // is built and otherwise opens the launcher with the sources now present.
    const fs::path self = self_exe();
    if (self.empty()) return fail(err, err_size, "The running program's path cannot be read for the relaunch.");
    if (out && out_size) std::snprintf(out, out_size, "%s", self.c_str());
    report(progress, user, 1.0f, "Build complete");
    return 1;
}

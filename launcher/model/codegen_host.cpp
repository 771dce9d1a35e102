// The setup back end's entry layer, project paths and persistence (see the header); the
// generate and rebuild hooks are in codegen_build.cpp. Children run through
// platform/child_process from argument vectors; files are handled through std::filesystem.
#include "launcher/model/codegen_host.h"
#include "launcher/model/codegen_host_internal.h"
#include "launcher/model/model_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "exec/psx_bios_backend.h"
#include "exec/psx_bios_search.h"
#include "launcher/model/codegen_toolchain.h"
#include "launcher/model/launcher_model.h"
#include "platform/child_process.h"
#include "platform/regular_file.h"
#include "platform/text_number.h"

namespace fs = std::filesystem;

namespace {

// The one state record for the whole back end. The hooks in the other source reach it through
// codegen_host_state, and reset and apply replace it as a whole, which also ends the life of any
// text pointer taken from it.
CodegenHostState g;

}  // namespace

// The entry layer's helpers; codegen_host_internal.h declares those the hooks share.
namespace codegen_host {

// Null and empty text are treated alike, so a config field set to "" takes its default just as an
// unset one does.
const char* text_or(const char* a, const char* b) { return a && *a ? a : b; }

// Writes to stderr, which keeps stdout free for the JSON that the self-check prints there.
void console(const std::string& line) {
    std::fprintf(stderr, "ambertide-codegen: %s\n", line.c_str());
    std::fflush(stderr);
}

// This test must pass before bind: bind assigns the target and the executable name to strings
// directly, and a null pointer there would be undefined behaviour.
bool config_linked(const CodegenHostConfig* cfg) {
    return cfg && cfg->cmake_target && *cfg->cmake_target && cfg->exe_basename && *cfg->exe_basename;
}

// Keeps the pointer itself beside the copied names, so the config must live as long as the state
// does.
void bind(const CodegenHostConfig* cfg) {
    g.cfg = cfg;
    g.display = text_or(cfg->display_name, "Game");
    g.cmake_target = cfg->cmake_target;
    g.exe_basename = cfg->exe_basename;
}

const char* cfg_cli() { return text_or(g.cfg ? g.cfg->cli_path : nullptr, "ambertide/ambertide_cli.py"); }
const char* cfg_dispatch() {
    return text_or(g.cfg ? g.cfg->game_dispatch : nullptr, "generated/SLUS_907.33_dispatch.c");
}

// The error code overload turns a missing or unreadable path into false instead of an exception.
// Links are followed, so a link to a regular file counts as a file.
bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}
bool is_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool cmake_project() { return !g.project_root.empty() && is_file(fs::path(g.project_root) / "CMakeLists.txt"); }

std::string read_first_line(const fs::path& p) {
    std::string line;
    // bios.cfg and the name files hold one short line; a FIFO there must not stall the setup.
    if (!psx_read_regular_file(p.c_str(), line, nullptr, 64 * 1024)) return {};
    // With no newline in the text, find gives npos and min keeps the full length; otherwise the
    // text is cut before the first newline. Trailing blanks and a carriage return then go as well.
    line.resize(std::min(line.size(), line.find('\n')));
    while (!line.empty() && std::strchr(" \t\r\n", line.back())) line.pop_back();
    return line;
}

void write_line_file(const fs::path& p, const std::string& text) { launcher_write_line_file(p.c_str(), text.c_str()); }


// The link in /proc names the running executable whatever argv[0] or the current folder says. A
// failed read gives an empty path, which callers must test.
fs::path self_exe() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : p;
}

// A folder counts as the project only if it has both the marker file and the generator. The
// generator's path goes to cli when that is not null.
bool looks_like_project_root(const fs::path& dir, std::string* cli) {
    const char* marker = text_or(g.cfg ? g.cfg->root_marker : nullptr, "game.toml");
    return is_file(dir / marker) && resolve_cli_path(dir, cli);
}

// Finds the project from inside a release folder. From /games/releases/v1 the parent is named
// releases, so /games/src/current is tried; from /games/releases itself the first test tries the
// same place. Looks at nine folders at most, the start included.
bool release_probe(fs::path dir) {
    for (int i = 0; i <= 8; ++i) {
        const fs::path parent = dir.parent_path();
        if (lps_streq_ci(dir.filename().c_str(), "releases") && looks_like_project_root(parent / "src/current", nullptr)) {
            g.project_root = (parent / "src/current").string();
            return true;
        }
        if (lps_streq_ci(parent.filename().c_str(), "releases") &&
            looks_like_project_root(parent.parent_path() / "src/current", nullptr)) {
            g.project_root = (parent.parent_path() / "src/current").string();
            return true;
        }
        // The root folder is its own parent, so equality means there is nothing further up.
        if (parent == dir) break;
        dir = parent;
    }
    return false;
}

// Tries the start folder and its parents, ten in all, and takes the nearest one that fits.
bool climb(fs::path dir) {
    for (int i = 0; i < 10 && !dir.empty(); ++i) {
        if (looks_like_project_root(dir, nullptr)) {
            g.project_root = dir.string();
            return true;
        }
        const fs::path parent = dir.parent_path();
        if (parent == dir) break;
        dir = parent;
    }
    return false;
}

// The full translation must exist and the dispatch source must name the backend symbol; a dispatch
// file without that name counts as missing. If the file cannot be opened, the first getline fails
// and the answer is also missing.
bool bios_backends_missing() {
    const fs::path dir = fs::path(g.project_root) / "ambertide/generated";
    if (!is_file(dir / "SCPH1001_full.c")) return true;
    std::ifstream f(dir / "SCPH1001_dispatch.c");
    std::string line;
    while (std::getline(f, line))
        if (line.find("SCPH1001_psx_bios_backend") != std::string::npos) return false;
    return true;
}

// False without a project root, so a caller must have found the root before it may read false as
// "the sources are there".
bool sources_missing_now() {
    if (g.project_root.empty()) return false;
    return !is_file(fs::path(g.project_root) / cfg_dispatch()) || bios_backends_missing();
}

bool diagnostic_requested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (argv[i] && std::strcmp(argv[i], "--diagnostic") == 0) return true;
    // The environment switch and a marker file in the project have the same effect as the command
    // line option. The marker is looked for only once the root is known.
    return codegen_env_on("AMBERTIDE_DIAGNOSTIC") ||
           (!g.project_root.empty() && is_file(fs::path(g.project_root) / "diagnostic-mode.txt"));
}

// A small line reader for one key, not a full TOML parser: table headers are ignored and the last
// assignment wins. It reads g.cfg directly, so bind must have run.
bool overlay_cache_configured() {
    std::ifstream f(fs::path(g.project_root) / text_or(g.cfg->config_name, "game.toml"));
    if (!f) return false;
    bool value = false;
    std::string line;
    while (std::getline(f, line)) {
        size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line.compare(i, 13, "overlay_cache") != 0) continue;
        // The next character after the 13 letters of the key and any blanks must be the equals
        // sign. This rejects longer keys: in overlay_cache_size = 4 the underscore follows and the
        // line is skipped.
        i = line.find_first_not_of(" \t", i + 13);
        if (i == std::string::npos || line[i] != '=') continue;
        i = line.find_first_not_of(" \t", i + 1);
        value = i != std::string::npos && line.compare(i, 4, "true") == 0;
    }
    return value;
}

// The build may leave the real file name in a small text file per target; without it the
// configured base name is used. The path is returned whether or not the file exists, so callers
// check it.
fs::path diagnostic_exe_path() {
    const fs::path dir = fs::path(g.project_root) / "build-diagnostic";
    std::string base = read_first_line(dir / ("ambertide_exe_name-" + g.cmake_target + ".txt"));
    if (base.empty()) base = g.exe_basename;
    return dir / base;
}

}  // namespace codegen_host

using namespace codegen_host;

void sync_project_settings_to_product(const fs::path& exe) {
    if (g.project_root.empty()) return;
    const fs::path src = fs::path(g.project_root) / "settings.toml";
    const fs::path dst = exe.parent_path() / "settings.toml";
    std::error_code ec;
    // symlink_status does not follow links, so even a dangling link at the destination counts as
    // existing settings and is left alone.
    if (!is_file(src) || fs::exists(fs::symlink_status(dst, ec)) || host_paths_same_file(src, dst)) return;
    std::string text;
    if (!psx_read_regular_file(src.c_str(), text, nullptr, 16 * 1024 * 1024)) return;
    // Written whole under a private name, then linked in: a copy cut short (a full disk) never
    // becomes the product's settings, and a file that appeared meanwhile is never replaced, since
    // the product's own settings always win.
    const fs::path tmp = dst.string() + ".setup.tmp";
    // O_EXCL makes the open fail when the private name is already taken, so two starts at once
    // cannot write into the same copy; the one that loses gives up without touching the
    // destination.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // A short write continues from where it stopped and an interrupted one is repeated.
        // Another failure ends the loop with done below the text's size, which the next test sees.
        if (n <= 0 && errno != EINTR) break;
        if (n > 0) done += static_cast<size_t>(n);
    }
    // The data is flushed to disk before the file gets its final name, so the name does not appear
    // with content that a crash could still lose.
    const bool whole = done == text.size() && ::fsync(fd) == 0;
    // link fails with EEXIST when the destination appeared in the meantime, which is the wanted
    // outcome. rename would replace such a file, so it runs only after another kind of link error
    // and a fresh look that finds nothing there. The private name is removed in every case; after
    // a successful link the data stays under the final name.
    if (::close(fd) == 0 && whole && ::link(tmp.c_str(), dst.c_str()) != 0 && errno != EEXIST &&
        !fs::exists(fs::symlink_status(dst, ec)))
        fs::rename(tmp, dst, ec);  // a file system without hard links
    ::unlink(tmp.c_str());
}

void sync_project_disc_cfg_to_product(const fs::path& exe) {
    if (g.project_root.empty()) return;
    const fs::path src = fs::path(g.project_root) / "disc.cfg";
    const fs::path dst = exe.parent_path() / "disc.cfg";
    if (host_paths_same_file(src, dst)) return;
    // Read without blocking: a FIFO at either name must not stall the setup.
    std::string text;
    // A product file whose first line has text wins, but unlike the settings an empty one is
    // filled. The source is read whole and not by its first line, because a multi-disc choice
    // stores one path per line.
    if (!read_first_line(dst).empty() || !psx_read_regular_file(src.c_str(), text, nullptr, 64 * 1024)) return;
    while (!text.empty() && std::strchr(" \t\r\n", text.back())) text.pop_back();
    if (text.empty()) return;
    write_line_file(dst, text);
}

namespace codegen_host {

// Starts `argv` in `cwd` with nothing captured; ends this process with 0 when it started.
bool start_and_end(const std::vector<std::string>& argv, const fs::path& cwd) {
    psx::ChildSpawn job;
    job.argv = argv;
    job.cwd = cwd;
    psx::ChildProcess child;
    int err = 0;
    // A return from this function therefore means that the start failed, and callers place their
    // error handling directly after the call.
    if (!psx::child_spawn(job, &child, &err)) return false;
    // The product outlives this process: it must not be ended by our exit handler.
    std::_Exit(0);
}

// Tries the path as given, then for a relative one the project root, then the product's folder.
// With the root /g, bios/a.bin found there becomes /g/bios/a.bin. A path that names no file
// anywhere gives an empty string.
std::string absolutize_existing_file(const std::string& path) {
    if (path.empty()) return {};
    std::error_code ec;
    fs::path p(path);
    if (!is_file(p) && p.is_relative()) {
        if (!g.project_root.empty() && is_file(fs::path(g.project_root) / p))
            p = fs::path(g.project_root) / p;
        else if (!g.exe_path.empty() && is_file(fs::path(g.exe_path).parent_path() / p))
            p = fs::path(g.exe_path).parent_path() / p;
    }
    if (!is_file(p)) return {};
    const fs::path abs = fs::absolute(p, ec);
    // The clean-up works on the text alone: dots are removed but links are not resolved, so the
    // stored path keeps the spelling the player knows.
    return ec ? p.string() : abs.lexically_normal().string();
}

// The folders that get bios.cfg and disc.cfg, so that a later start finds the choice from
// whichever one it looks in. A folder may appear twice, for instance when the program runs in the
// project root; the same text is then written again.
std::vector<fs::path> persist_places() {
    std::vector<fs::path> places;
    std::error_code ec;
    if (!g.project_root.empty()) places.push_back(g.project_root);
    places.push_back(fs::current_path(ec));
    if (!g.exe_path.empty()) places.push_back(fs::path(g.exe_path).parent_path());
    if (!g.build_dir.empty()) places.push_back(g.build_dir);
    return places;
}

// Reads the discs array of the [game] table line by line. With discs = ["a.cue", "b.cue"] the
// roster holds discs 1 and 2. Entries must be in double quotes, and escapes inside them are not
// decoded.
void load_game_toml_disc_roster() {
    g.disc_paths.clear();
    g.num_discs = 0;
    if (g.game_toml.empty()) return;
    std::ifstream f(g.game_toml);
    std::string line;
    bool in_game = false, in_array = false;
    // At most 8 discs are read, the same limit host_persist_setup_discs applies to the player's
    // choice.
    while (std::getline(f, line) && g.disc_paths.size() < 8) {
        size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos) continue;
        if (!in_array) {
            if (line[i] == '#') continue;
            if (line[i] == '[') {
                // Each table header switches the flag, so a discs key in another table is not
                // taken for the game's.
                in_game = line.compare(i, 6, "[game]") == 0;
                continue;
            }
            if (!in_game || line.compare(i, 5, "discs") != 0) continue;
            size_t j = line.find_first_not_of(" \t", i + 5);
            if (j == std::string::npos || line[j] != '=') continue;
            // The flag outlives the line, so an array spread over several lines goes on in the
            // next pass, where the header and key tests are skipped and scanning starts at the
            // first text of the line.
            in_array = true;
            i = j + 1;
        }
        for (; i < line.size(); ++i) {
            if (line[i] == ']') {
                in_array = false;
                // The closing bracket ends the whole read, since nothing after the array matters
                // here; a plain break would leave only the inner loop.
                goto done;
            }
            if (line[i] == '#') break;
            if (line[i] == '"') {
                // A quote without its partner ends the line. Otherwise i moves to the closing
                // quote, so that the loop does not take it for the start of another entry.
                const size_t end = line.find('"', i + 1);
                if (end == std::string::npos) break;
                if (g.disc_paths.size() < 8) g.disc_paths.push_back(line.substr(i + 1, end - i - 1));
                i = end;
            }
        }
    }
done:
    for (std::string& p : g.disc_paths)
        if (!p.empty() && fs::path(p).is_relative()) p = (fs::path(g.project_root) / p).string();
    // A single disc needs no roster, so num_discs stays 0 and apply does not offer the multi-disc
    // hook.
    if (g.disc_paths.size() >= 2) {
        // The entries point into the strings of disc_paths. The relative paths are completed
        // before this, because a later change to those strings would leave the pointers dangling.
        g.num_discs = static_cast<int>(g.disc_paths.size());
        for (int i = 0; i < g.num_discs; ++i)
            g.disc_roster[i] = VantorLauncherCDiscRosterEntry{i + 1, nullptr, g.disc_paths[i].c_str()};
    }
}

// Compares spelling only, with case ignored and both slashes equal: D:\Games\A.cue matches
// d:/games/a.cue. The file system is not asked, so two different routes to one file do not match.
bool same_path_ci(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] == '\\' ? '/' : a[i], y = b[i] == '\\' ? '/' : b[i];
        // tolower is undefined for negative values, and bytes from 0x80 up may be negative as
        // plain char, hence the casts.
        if (std::tolower(static_cast<unsigned char>(x)) != std::tolower(static_cast<unsigned char>(y))) return false;
    }
    return true;
}

bool find_python() {
    for (const char* var : {"SOLVANE_PYTHON", "PYTHON"}) {
        const std::string v = codegen_env(var);
        if (!v.empty() && is_file(v)) {
            g.python = v;
            return true;
        }
    }
    if (find_toolchain_python(&g.python)) return true;
    for (const char* n : {"python3", "python"}) {
        const std::string p = codegen_find_on_path(n);
        if (!p.empty()) {
            g.python = p;
            return true;
        }
    }
    return false;
}

// The tool's argument vector: $AMBERTIDE_CODEGEN_TOOL runs in place of the interpreter and tool.
std::vector<std::string> tool_argv(const char* command) {
    const std::string tool = codegen_env("AMBERTIDE_CODEGEN_TOOL");
    if (!tool.empty()) return {tool, command};
    return {g.python, g.cli_path, command};
}

// Gives the image path, or an empty string in two cases: with *err set the staged file has gone,
// and without it the run shall do without an image.
std::string choose_bios(std::string* err) {
    if (!g.wizard_bios.empty()) {
        const std::string p = absolutize_existing_file(g.wizard_bios);
        if (p.empty()) *err = "Staged BIOS not found: " + g.wizard_bios;
        return p;
    }
    // The player chose to have no image, so neither the sidecar files nor the search may bring one
    // in.
    if (g.wizard_bios_explicit) return {};
    std::error_code ec;
    std::vector<fs::path> places;
    if (!g.project_root.empty()) places.push_back(g.project_root);
    if (!g.exe_path.empty()) places.push_back(fs::path(g.exe_path).parent_path());
    places.push_back(fs::current_path(ec));
    bool any_sidecar = false;
    for (const fs::path& dir : places) {
        if (!is_file(dir / "bios.cfg")) continue;
        // The presence of any bios.cfg, even an empty one or one naming a lost file, rules out the
        // search below: a recorded choice stands, and the search is for folders where none was
        // recorded.
        any_sidecar = true;
        const std::string p = absolutize_existing_file(read_first_line(dir / "bios.cfg"));
        if (!p.empty()) return p;
    }
    if (any_sidecar) return {};
    // The retail search: the image the tool translates, at most six folders up from each place.
    const fs::path c = psx_bios_search_near(places, 6, psx_bios_file_is_reference_retail);
    if (c.empty()) return {};
    // The find is stored as the staged image, so the next call returns it by the first branch and
    // the search does not run again.
    g.wizard_bios = fs::absolute(c, ec).string();
    console("setup adopted retail BIOS " + g.wizard_bios);
    return g.wizard_bios;
}

}  // namespace codegen_host

// Tries the configured generator path and then the usual one, both under dir. Returns 0 and leaves
// out alone when neither is a file; out may be null when only the answer matters.
int resolve_cli_path(const fs::path& dir, std::string* out) {
    fs::path tool = dir / cfg_cli();
    if (!is_file(tool)) tool = dir / "ambertide/ambertide_cli.py";
    if (!is_file(tool)) return 0;
    if (out) *out = tool.string();
    return 1;
}

// Compares the files behind the paths and not their spelling, so links and different routes count
// as the same. If a path does not exist the answer is 0.
int host_paths_same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) ? 1 : 0;
}

// Compares normalised absolute text without resolving links. A folder counts as under itself.
int path_is_under_dir(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    std::string x = fs::absolute(a, ec).lexically_normal().string();
    std::string y = ec ? std::string() : fs::absolute(b, ec).lexically_normal().string();
    if (ec || y.empty()) return 0;
    while (x.size() > 1 && x.back() == '/') x.pop_back();
    while (y.size() > 1 && y.back() == '/') y.pop_back();
    if (x.compare(0, y.size(), y) != 0) return 0;
    // The character after the prefix must be a slash, or /tmpfoo would count as lying under /tmp.
    // The root needs its own case because its slash is already part of the prefix.
    return x.size() == y.size() || x[y.size()] == '/' || y == "/";
}

// A bare file name has no parent folder and is ignored; otherwise the sidecar would land in
// whatever folder is current.
void write_sidecar_near_exe(const fs::path& exe, const char* name, const std::string& value) {
    if (exe.empty() || !name || !*name || exe.parent_path().empty()) return;
    write_line_file(exe.parent_path() / name, value);
}

int host_clear_generate_stamp() {
    if (g.project_root.empty()) return 0;
    std::error_code ec;
    return fs::remove(fs::path(g.project_root) / ".ambertide_last_generate", ec) ? 1 : 0;
}

int python_exe_under_py_root(const fs::path& folder, std::string* out) {
    for (const char* n : {"bin/python3", "bin/python", "python3"})
        if (is_file(folder / n)) {
            *out = (folder / n).string();
            return 1;
        }
    return 0;
}

// The interpreter lies in a python folder beside the toolchain's bin folder: for /opt/tc/bin the
// search goes to /opt/tc/python. out is written only on success.
int find_toolchain_python(std::string* out) {
    std::string bin;
    return resolve_toolchain_bin(&bin) && python_exe_under_py_root(fs::path(bin).parent_path() / "python", out);
}

int find_cmake() {
    // Cleared first, so a path from an earlier call does not survive a search that finds nothing.
    // The CMAKE variable goes before the toolchain, and PATH comes last.
    g.cmake.clear();
    const std::string named = codegen_env("CMAKE");
    if (!named.empty() && is_file(named)) g.cmake = named;
    else if (!g.toolchain_bin.empty() && is_file(fs::path(g.toolchain_bin) / "cmake"))
        g.cmake = (fs::path(g.toolchain_bin) / "cmake").string();
    else g.cmake = codegen_find_on_path("cmake");
    return g.cmake.empty() ? 0 : 1;
}

CodegenHostState& codegen_host_state() { return g; }

// Drops everything at once, including the project root, the staged choices and the registered
// start note callback.
void ambertide_codegen_host_reset() { g = CodegenHostState{}; }

bool codegen_env_on(const char* name) {
    const char* v = getenv(name);
    // Only the first character is looked at: unset, empty and "0" are off, while any other text is
    // on, even "false".
    return v && *v && *v != '0';
}

std::string codegen_env(const char* name) {
    const char* v = getenv(name);
    return v ? v : "";
}

// Where a project is looked for, in the order discover_project_root tries.
static std::string missing_tool_note() {
    const fs::path self = self_exe().parent_path();
    const char* marker = text_or(g.cfg ? g.cfg->root_marker : nullptr, "game.toml");
    const char* env = text_or(g.cfg ? g.cfg->project_root_env : nullptr, "AMBERTIDE_PROJECT_ROOT");
    return std::string("The code generator was not found, so this game's code cannot be generated yet. Put the "
                       "game's project folder (its ") +
           marker + " and the generator " + cfg_cli() + ") in " + (self.empty() ? "this program's folder" : self.string()) +
           " or a folder above it, or name the folder with " + env +
           "=<folder>. Then start this program again.";
}

// A root already found is kept without looking again; to force a new search the caller clears it
// first. The environment goes first, then the current folder, then the folder of this program.
int discover_project_root() {
    if (!g.project_root.empty()) return 1;
    const std::string env = codegen_env(text_or(g.cfg ? g.cfg->project_root_env : nullptr, "AMBERTIDE_PROJECT_ROOT"));
    // A variable that names an unsuitable folder is not an error: the search simply goes on with
    // the current folder.
    if (!env.empty() && looks_like_project_root(env, nullptr)) {
        g.project_root = env;
        return 1;
    }
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (!ec && (climb(cwd) || release_probe(cwd))) return 1;
    const fs::path self = self_exe().parent_path();
    if (!self.empty() && (climb(self) || release_probe(self))) return 1;
    return 0;
}

// Works out where the build folder and the product are, not whether they exist; is_file on
// exe_path is left to the caller. The root must be known.
int resolve_build_paths() {
    if (g.project_root.empty()) return 0;
    const fs::path root = g.project_root;
    const std::string env = codegen_env(text_or(g.cfg ? g.cfg->build_dir_env : nullptr, "AMBERTIDE_BUILD_DIR"));
    const char* preferred = g.cfg ? g.cfg->build_dir_name : nullptr;
    // The folder from the environment is used as written, with no check that it exists.
    if (!env.empty()) {
        g.build_dir = env;
    } else {
        g.build_dir.clear();
        // The first existing folder wins. With no configured name an existing build comes before
        // build-release, yet when none exists the path chosen for a new folder is build-release.
        for (const char* name : {text_or(preferred, "build"), "build-release", "build", "build-ci"})
            if (is_dir(root / name)) {
                g.build_dir = (root / name).string();
                break;
            }
        if (g.build_dir.empty()) g.build_dir = (root / text_or(preferred, "build-release")).string();
    }
    std::string base = read_first_line(fs::path(g.build_dir) / ("ambertide_exe_name-" + g.cmake_target + ".txt"));
    if (base.empty()) base = g.exe_basename;
    g.exe_path = (fs::path(g.build_dir) / base).string();
    return 1;
}

// Returns 1 only when a project was found and its sources are missing. 0 also covers an unlinked
// config and a project that cannot be found.
int ambertide_codegen_host_sources_missing(const CodegenHostConfig* cfg) {
    if (!config_linked(cfg)) return 0;
    bind(cfg);
    if (!discover_project_root()) return 0;
    return sources_missing_now() ? 1 : 0;
}

std::string codegen_json_text(const std::string& text) {
    std::string out = "\"";
    // The unsigned type matters: as negative chars, bytes from 0x80 up would pass the test for
    // control characters. Here they are copied as they are, so UTF-8 text stays intact.
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// The result is the process's exit code: 0 when the sources are present, 2 when they are missing,
// and 1 when there is no config or project to examine. In each case *json is a complete object.
int ambertide_codegen_host_selfcheck(const CodegenHostConfig* cfg, int argc, char** argv, std::string* json) {
    if (!config_linked(cfg)) {
        *json = "{\"error\": \"no codegen host config linked\"}\n";
        return 1;
    }
    bind(cfg);
    if (!discover_project_root()) {
        *json = "{\"error\": \"project root not found\"}\n";
        return 1;
    }
    const fs::path root = g.project_root;
    const bool missing = sources_missing_now();
    resolve_build_paths();
    // Cleared before the toolchain is looked at, so the note printed below cannot be left over
    // from an earlier check.
    g.tc_repair_note.clear();
    activate_toolchain_path();
    const bool tc_ready = host_toolchain_is_ready() != 0;
    char crc[16];
    std::snprintf(crc, sizeof crc, "0x%08X", psx_known_bios_images[0].crc32);
    auto yes = [](bool b) { return b ? "true" : "false"; };
    std::ostringstream o;
    o << "{\n";
    o << "  \"display_name\": " << codegen_json_text(g.display) << ",\n";
    o << "  \"project_root\": " << codegen_json_text(g.project_root) << ",\n";
    o << "  \"expected_bios_stem\": \"SCPH1001\",\n";
    o << "  \"expected_bios_id\": \"SCPH-1001\",\n";
    o << "  \"expected_bios_crc32\": \"" << crc << "\",\n";
    o << "  \"game_dispatch\": " << codegen_json_text(cfg_dispatch()) << ",\n";
    o << "  \"game_dispatch_present\": " << yes(is_file(root / cfg_dispatch())) << ",\n";
    o << "  \"bios_backends_present\": " << yes(!bios_backends_missing()) << ",\n";
    o << "  \"sources_missing\": " << yes(missing) << ",\n";
    o << "  \"diagnostic_dir\": \"build-diagnostic\",\n";
    o << "  \"diagnostic_build_present\": " << yes(is_file(diagnostic_exe_path())) << ",\n";
    o << "  \"diagnostic_marker\": \"diagnostic-mode.txt\",\n";
    o << "  \"diagnostic_mode_requested\": " << yes(diagnostic_requested(argc, argv)) << ",\n";
    o << "  \"overlay_cache_configured\": " << yes(overlay_cache_configured()) << ",\n";
    o << "  \"toolchain_ready\": " << yes(tc_ready) << ",\n";
    o << "  \"toolchain_note\": " << codegen_json_text(g.tc_repair_note) << "\n";
    o << "}\n";
    *json = o.str();
    return missing ? 2 : 0;
}

// The diagnostic product, built the first time a start asks for it. Linux does not lock a running
// executable, so the tool's rebuild runs here and is waited for instead of in a helper console.
static bool first_request_diagnostic_build(std::string* why) {
    const fs::path root = g.project_root;
    // This runs from the forward step, before apply has filled in the tool and config paths, so
    // both are worked out here when still empty.
    if (g.cli_path.empty() && !resolve_cli_path(root, &g.cli_path)) {
        *why = "ambertide_cli.py not found under " + root.string();
        return false;
    }
    if (g.game_toml.empty()) g.game_toml = (root / text_or(g.cfg ? g.cfg->config_name : nullptr, "game.toml")).string();
    if (!is_file(g.game_toml)) {
        *why = "game.toml not found under " + root.string();
        return false;
    }
    g.ready = true;
    g.relaunch_is_helper = false;
    // The comma expression stores the message and then returns false.
    if (g.build_dir.empty()) return *why = "CMake build environment is not available.", false;
    if (root.empty()) return *why = "Project root is not available.", false;
    char tc_err[256] = {0};
    if (!host_ensure_toolchain_with_progress(1, nullptr, tc_err, sizeof tc_err, nullptr, nullptr)) {
        *why = tc_err;
        return false;
    }
    activate_toolchain_path();
    if (!find_python()) {
        *why = "No usable Python. Install the portable toolchain step (includes CPython under python/), or set "
               "SOLVANE_PYTHON.";
        return false;
    }
    // The rebuild command writes to build-diagnostic, apart from the normal build folder that is
    // also passed, so the normal product stays what the player gets without the diagnostic
    // request.
    psx::ChildSpawn job;
    job.argv = tool_argv("rebuild");
    job.argv.insert(job.argv.end(), {"--project-root", g.project_root, "--config", g.game_toml, "--build-dir",
                                     g.build_dir, "--target", g.cmake_target, "--exe-basename", g.exe_basename,
                                     "--diagnostic-only", "--diagnostic-dir", (root / "build-diagnostic").string()});
    job.cwd = root;
    job.null_stdin = true;
    console("building the diagnostic product (first request)...");
    const int rc = psx::child_run_wait(job);
    if (rc != 0) {
        *why = rc < 0 ? std::string("the rebuild could not start") : "the rebuild ended with code " + std::to_string(rc);
        return false;
    }
    // A zero exit code is not taken as proof: the product must be where the forward step will look
    // for it.
    if (!is_file(diagnostic_exe_path())) return *why = "the rebuild left no product in build-diagnostic/", false;
    return true;
}

// Decides at start-up whether this process hands over to the built product. A plain return means
// that the launcher should open here; on a successful hand-over the process ends inside
// start_and_end and does not come back.
void ambertide_codegen_host_forward_if_built(const CodegenHostConfig* cfg, int argc, char** argv) {
    bool selfcheck = false, diagnostics = false;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && std::strcmp(argv[i], "--setup-selfcheck") == 0) selfcheck = true;
        if (argv[i] && std::strcmp(argv[i], "--collect-diagnostics") == 0) diagnostics = true;
    }
    // The self-check is handled first, so it wins when both options are given, and it runs even
    // when forwarding is switched off.
    if (selfcheck) {
        std::string json;
        const int code = ambertide_codegen_host_selfcheck(cfg, argc, argv, &json);
        std::fputs(json.c_str(), stdout);
        std::fflush(stdout);
        std::exit(code);
    }
    if (diagnostics) {
        if (!config_linked(cfg)) {
            std::printf("ambertide-codegen: no codegen host config linked\n");
            std::fflush(stdout);
            std::exit(1);
        }
        bind(cfg);
        if (!discover_project_root()) {
            console("project root not found");
            std::exit(1);
        }
        activate_toolchain_path();
        // Python is not required when the environment names a tool to run in its place. The
        // message goes to the console because no launcher window is open in this mode.
        if (!find_python() && codegen_env("AMBERTIDE_CODEGEN_TOOL").empty()) {
            console("no usable Python; install Python 3 or the portable toolchain, then rerun --collect-diagnostics");
            std::exit(1);
        }
        g.cli_path = (fs::path(g.project_root) / cfg_cli()).string();
        std::vector<std::string> argv2 = tool_argv("diagnostics");
        argv2.push_back("--project-root");
        argv2.push_back(g.project_root);
        psx::ChildSpawn job;
        job.argv = argv2;
        // Any failure, a tool that did not start included, is reduced to exit code 1.
        std::exit(psx::child_run_wait(job) == 0 ? 0 : 1);
    }
    if (!config_linked(cfg) || codegen_env_on("AMBERTIDE_NO_FORWARD")) return;
    bind(cfg);
    if (codegen_env_on(text_or(cfg->force_setup_env, "AMBERTIDE_FORCE_SETUP"))) return;
    // Missing sources mean the player needs the setup wizard, so even an existing product is not
    // started.
    if (discover_project_root() && sources_missing_now()) return;
    // discover_project_root answers at once while a root is set, so clearing it makes the next
    // call search again.
    g.project_root.clear();
    if (!discover_project_root() || !resolve_build_paths()) return;
    // A diagnostic product only replaces the path to start. If it cannot be built, the reason is
    // logged and exe_path still names the normal product.
    if (diagnostic_requested(argc, argv)) {
        const fs::path diag = diagnostic_exe_path();
        if (is_file(diag)) {
            g.exe_path = diag.string();
            console("diagnostic mode requested (diagnostic-mode.txt / --diagnostic / AMBERTIDE_DIAGNOSTIC):");
            std::fprintf(stderr, "  reports land under build-diagnostic\n");
        } else {
            console("diagnostic mode requested but build-diagnostic/ has no product yet; building it now (the "
                    "diagnostic product is built on first request, not at setup).");
            std::string why;
            if (first_request_diagnostic_build(&why)) {
                g.exe_path = diagnostic_exe_path().string();
                console("diagnostic mode requested (diagnostic-mode.txt / --diagnostic / AMBERTIDE_DIAGNOSTIC):");
                std::fprintf(stderr, "  reports land under build-diagnostic\n");
            } else {
                console("diagnostic build failed (" + (why.empty() ? std::string("unknown error") : why) +
                        "); starting the normal build. Run the CLI rebuild with --diagnostic-only --diagnostic-dir "
                        "to create it by hand.");
            }
        }
    }
    if (!is_file(g.exe_path)) return;
    std::error_code ec;
    const fs::path self = self_exe();
    // When this program is itself the product, forwarding would start it again and again without
    // end.
    if (self.empty() || host_paths_same_file(self, g.exe_path)) return;
    console("setup host forwarding to product build:");
    std::fprintf(stderr, "  %s\n", g.exe_path.c_str());
    // The disc and settings files are copied before the start, because the product has to find
    // them beside itself when it comes up.
    sync_project_disc_cfg_to_product(g.exe_path);
    sync_project_settings_to_product(g.exe_path);
    std::vector<std::string> args = {g.exe_path};
    bool launcher = true;
    for (int i = 1; i < argc; ++i) {
        if (!argv[i]) continue;
        const std::string a = argv[i];
        // This option has done its work by choosing the executable and is not passed on.
        if (a == "--diagnostic") continue;
        // These options ask for a direct start, so no --launcher is added below; --replay counts
        // only with an argument after it. All of them are still passed on to the product.
        if (a == "--launcher" || a == "--no-launcher" || a == "--headless" || (a == "--replay" && i + 1 < argc))
            launcher = false;
        args.push_back(a);
    }
    // The two variables are read differently: PSX_NO_LAUNCHER counts as soon as it is set, even to
    // 0 or nothing, whereas PSX_HEADLESS follows the on and off rule of codegen_env_on.
    if (getenv("PSX_NO_LAUNCHER") || codegen_env_on("PSX_HEADLESS")) launcher = false;
    if (launcher) args.push_back("--launcher");
    const fs::path cwd = g.project_root.empty() ? fs::current_path(ec) : fs::path(g.project_root);
    if (!start_and_end(args, cwd)) console("failed to start product exe (error " + std::to_string(errno) + ")");
}

// Fills the launcher's record with the hooks and texts that this project allows. Each early return
// leaves the hooks assigned further down unset, so the launcher is offered only what has been
// found to be possible.
void ambertide_codegen_host_apply(VantorLauncherCGameInfo* info, const CodegenHostConfig* cfg) {
    if (!info || !config_linked(cfg)) return;
    // Starts from a clean state but carries the refused disc over, so a disc the generator turned
    // down stays refused. The start note callback is not carried over and has to be set again
    // after this call.
    const CodegenHostState keep_refusal = g;
    g = CodegenHostState{};
    g.refused_disc = keep_refusal.refused_disc;
    bind(cfg);
    info->setup_host_attached = 1;
    const bool forced = codegen_env_on(text_or(cfg->force_setup_env, "AMBERTIDE_FORCE_SETUP"));
    if (!discover_project_root()) {
        // Nothing can be generated, and this program has no game of its own to play: the wizard
        // opens on what is missing instead of PLAY failing later for want of a BIOS.
        info->setup_required = info->generate_required = 1;
        g.missing_tool_note = missing_tool_note();
        // The launcher gets a pointer into the state's own string, which is why the text is kept
        // in g and not in a local variable.
        info->setup_action_help = g.missing_tool_note.c_str();
        console("setup: " + g.missing_tool_note);
        return;
    }
    std::string cli;
    if (!looks_like_project_root(g.project_root, &cli)) {
        if (forced || sources_missing_now()) info->setup_required = info->generate_required = 1;
        return;
    }
    g.cli_path = cli;
    g.game_toml = (fs::path(g.project_root) / text_or(cfg->config_name, "game.toml")).string();
    if (!is_file(g.game_toml)) return;
    g.ready = true;
    activate_toolchain_path();
    // The result is not needed yet: host_prepare_generate looks again and can install the
    // toolchain if there is still no Python.
    find_python();
    info->persist_setup = host_persist_setup;
    info->persist_setup_user = nullptr;
    load_game_toml_disc_roster();
    if (g.num_discs >= 2) {
        info->disc_roster = g.disc_roster;
        info->disc_roster_count = g.num_discs;
        info->persist_setup_discs = host_persist_setup_discs;
    }
    // The launcher's own check is kept and called from inside ours. The comparison prevents
    // host_disc_verify from being stored as its own inner check, which would call itself without
    // end.
    if (info->disc_verify && info->disc_verify != host_disc_verify) {
        g.inner_disc_verify = info->disc_verify;
        info->disc_verify = host_disc_verify;
    }
    info->setup_available = 1;
    info->generate = host_prepare_generate;
    info->generate_title = "Generate BIOS + game C & rebuild";
    info->generate_progress_text = "Generating BIOS + game sources…";
    info->generate_done_text = "Sources ready — building…";
    if (resolve_build_paths()) {
        info->setup_action_label = "Generate & rebuild…";
        info->setup_action_help = text_or(cfg->desc_deferred_rebuild,
                                          "Uses your disc with the local ambertide SDK to regenerate generated/, "
                                          "then rebuilds the game code with the compiler.");
        info->rebuild_available = 1;
        info->rebuild = host_rebuild_game;
        info->generate_chains_rebuild = 1;
        info->build_restarts = 1;
        info->rebuild_progress_text = "Scheduling rebuild…";
        info->rebuild_exit_text = "Build complete — restarting…";
        // Optimising relies on a CMake define, so the action is offered only where
        // host_pgo_optimize would not turn it down for lack of a CMakeLists.txt.
        if (cmake_project()) {
            info->pgo_optimize = host_pgo_optimize;
            info->pgo_progress_text = "Scheduling FMV PGO optimize…";
        }
        info->toolchain_is_ready = host_toolchain_is_ready;
        info->ensure_toolchain = host_ensure_toolchain_with_progress;
        info->toolchain_update_available = host_toolchain_update_available;
        info->toolchain_repair_note = host_toolchain_repair_note;
    } else {
        info->setup_action_label = "Generate sources…";
        info->setup_action_help = text_or(cfg->desc_manual_rebuild,
                                          "Regenerates generated/ with the local ambertide SDK. Build dir could not "
                                          "be resolved — rebuild manually, then relaunch.");
        info->generate_done_text = "Sources generated. Rebuild manually, then relaunch.";
    }
    if (sources_missing_now()) {
        info->setup_required = info->generate_required = 1;
        // The loop note replaces the usual help only when the wizard opened by itself; a setup the
        // player forced is no sign of a loop.
        if (!forced && host_loop_breaker_note()) info->setup_action_help = g.loop_breaker_note.c_str();
        return;
    }
    if (!forced) {
        // The sources are present, so the last run did its work. Removing the stamp keeps it from
        // being blamed if the sources are deleted later.
        host_clear_generate_stamp();
        return;
    }
    info->setup_required = info->generate_required = 1;
}

// Does not return: it ends with the new process started or with exit code 1. The disc and BIOS
// choices must be on disk before that start, as the new process learns them from there.
void ambertide_codegen_host_relaunch_or_exit(const char* disc_path, const char* relaunch_exe) {
    if (!relaunch_exe || !*relaunch_exe) {
        console("relaunch requested but no path");
        std::exit(1);
    }
    // The sidecar files go beside the product when its path is known, although the program started
    // below is relaunch_exe.
    const fs::path target = g.exe_path.empty() ? fs::path(relaunch_exe) : fs::path(g.exe_path);
    std::error_code ec;
    if (disc_path && *disc_path) {
        write_sidecar_near_exe(target, "disc.cfg", disc_path);
        write_line_file(fs::current_path(ec) / "disc.cfg", disc_path);
        if (!g.project_root.empty()) write_line_file(fs::path(g.project_root) / "disc.cfg", disc_path);
    } else {
        sync_project_disc_cfg_to_product(target);
    }
    sync_project_settings_to_product(target);
    std::string bios = absolutize_existing_file(g.wizard_bios);
    // The recorded files are consulted only if the player made no explicit choice, so that a
    // deliberate "no image" is not undone by an old bios.cfg.
    if (bios.empty() && !g.wizard_bios_explicit) {
        bios = absolutize_existing_file(read_first_line(fs::current_path(ec) / "bios.cfg"));
        if (bios.empty() && !g.project_root.empty())
            bios = absolutize_existing_file(read_first_line(fs::path(g.project_root) / "bios.cfg"));
    }
    if (!bios.empty()) {
        g.wizard_bios = bios;
        write_sidecar_near_exe(target, "bios.cfg", bios);
        write_line_file(fs::current_path(ec) / "bios.cfg", bios);
        if (!g.project_root.empty()) write_line_file(fs::path(g.project_root) / "bios.cfg", bios);
    } else if (g.wizard_bios_explicit) {
        // An explicit choice of no image removes the files, since an old one left in any of these
        // folders could bring the image back. Without an explicit choice and without an image, the
        // files stay as they are.
        for (const fs::path& dir : {target.parent_path(), fs::current_path(ec), fs::path(g.project_root), fs::path(g.build_dir)})
            if (!dir.empty()) fs::remove(dir / "bios.cfg", ec);
    }
    console(std::string("relaunching ") + relaunch_exe);
    const fs::path cwd = g.project_root.empty() ? fs::current_path(ec) : fs::path(g.project_root);
    start_and_end({relaunch_exe, "--launcher"}, cwd);
    console("failed to start the relaunch target");
    std::exit(1);
}

// Returns 1 and fills the note when a recent good run still left sources missing, so the player is
// told why instead of being sent round again. Otherwise the note is empty.
int host_loop_breaker_note() {
    g.loop_breaker_note.clear();
    if (g.project_root.empty()) return 0;
    const fs::path root = g.project_root;
    // A missing or unreadable stamp gives an empty line, which atoll turns into 0, and the next
    // test treats that as no stamp.
    const long long stamp = std::atoll(read_first_line(root / ".ambertide_last_generate").substr(0, 63).c_str());
    const long long age = static_cast<long long>(std::time(nullptr)) - stamp;
    // 21600 seconds are 6 hours: a stamp made 2 hours ago (7200) still counts, and one from
    // yesterday does not.
    if (stamp <= 0 || age > 21600) return 0;
    const bool dispatch_missing = !is_file(root / cfg_dispatch());
    const bool bios_missing = bios_backends_missing();
    if (!dispatch_missing && !bios_missing) return 0;
    std::vector<std::string> names;
    std::error_code ec;
    // If the folder cannot be opened, the iterator starts at its end and the list stays empty,
    // which the note words as having no dispatch file at all.
    for (const fs::directory_entry& e : fs::directory_iterator(root / "generated", ec)) {
        const std::string n = e.path().filename().string();
        // The suffix is 11 characters long, and the name must be longer, so a file called just
        // _dispatch.c is left out.
        if (n.size() > 11 && n.compare(n.size() - 11, 11, "_dispatch.c") == 0) names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string& n : names) {
        // Keeps the list within 511 bytes by stopping before a name that would not fit; the 2
        // stands for the comma and the blank.
        if (list.size() + n.size() + 2 > 511) break;
        list += (list.empty() ? "" : ", ") + n;
    }
    g.loop_breaker_note = std::string("A Generate completed here recently, yet the launcher still cannot find ") +
                          (dispatch_missing ? cfg_dispatch() : "") + (dispatch_missing && bios_missing ? " and " : "") +
                          (bios_missing ? "the BIOS backends under ambertide/generated/" : "") +
                          ". generated/ contains: " + (list.empty() ? "no *_dispatch.c at all" : list) +
                          ". Running Generate again will very likely loop — " +
                          (dispatch_missing ? "please report this to the port maintainer: the project's boot-EXE names disagree"
                                            : "Generate produced the game code but no BIOS backend, which normally means it "
                                              "had no retail BIOS to work from. Select the PlayStation BIOS dump this port "
                                              "requires (named in the README; it must be exactly 512 KB) in the launcher, "
                                              "then run Generate again") +
                          ".";
    console(g.loop_breaker_note);
    return 1;
}

// For bios, null means leave the choice alone, while an empty string is a choice of no image and
// is recorded as such. A path that names no file is reduced to empty text too. An empty disc is
// ignored.
int host_persist_setup(void*, const char* disc, const char* bios) {
    if (bios) {
        g.wizard_bios_explicit = true;
        g.wizard_bios = absolutize_existing_file(bios);
        for (const fs::path& dir : persist_places()) write_line_file(dir / "bios.cfg", g.wizard_bios);
    }
    if (disc && *disc)
        for (const fs::path& dir : persist_places()) write_line_file(dir / "disc.cfg", disc);
    return 0;
}

int host_persist_setup_discs(void*, const char* const* discs, int count, const char* bios) {
    // The BIOS choice is stored first, so it is kept even when the disc list turns out empty or
    // too long.
    host_persist_setup(nullptr, nullptr, bios);
    if (!discs || count <= 0) return 0;
    const int n = count < 8 ? count : 8;
    g.wizard_discs.clear();
    std::string text;
    bool any = false;
    for (int i = 0; i < n; ++i) {
        const std::string d = discs[i] ? discs[i] : "";
        g.wizard_discs.push_back(d);
        any = any || !d.empty();
        // Each line stands for a slot, so an empty slot in the middle keeps its place: "a",
        // nothing, "c" is written as a, an empty line and c.
        text += d;
        if (i + 1 < n) text += '\n';
    }
    while (!g.wizard_discs.empty() && g.wizard_discs.back().empty()) g.wizard_discs.pop_back();
    // With no disc at all, or with a text of 8239 bytes or more, the disc files on disk stay as
    // they were. The choice in memory has been updated by then all the same.
    if (!any || text.size() >= 8239) return 0;
    for (const fs::path& dir : persist_places()) write_line_file(dir / "disc.cfg", text);
    return 0;
}

void ambertide_codegen_host_set_start_note(void (*note)(const char* row, const char* text)) { g.start_note = note; }

// Runs the launcher's own check first and then overrides its verdict for the disc the generator
// refused. Without an inner check, or when that check returns 0, the result passes through
// unchanged.
int host_disc_verify(const char* path, VantorLauncherCDiscVerify* result) {
    const int r = g.inner_disc_verify ? g.inner_disc_verify(path, result) : 0;
    if (!r || !path || !result || !*path || g.refused_disc.empty()) return r;
    if (same_path_ci(path, g.refused_disc)) {
        // The generator refused this very disc: the launcher must not offer it again as fine.
        result->verdict = 3;
        result->content_ok = 0;
        std::snprintf(result->detail, sizeof result->detail, "%s",
                      "The code generator refused this disc: it is not the dump this build needs.");
        if (g.start_note) {
            char note[320];
            // The serials and the track count come from the inner check, which has filled them in
            // before this point. snprintf cuts a longer note to fit the buffer.
            std::snprintf(note, sizeof note, "verdict=refused serial=%s expected=%s tracks=%d; setup refused the selected disc",
                          result->serial, result->expected_serials, result->track_count);
            g.start_note("disc", note);
        }
    } else {
        // The player chose another disc: the refusal was about the old one only.
        g.refused_disc.clear();
    }
    return r;
}

// The setup back end's session with the setup host.
const PsxStateRecord* codegen_host_state_records(size_t* count) {
    // The table is static because the caller receives a pointer to it. It registers the whole
    // state as one record.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("codegen_host", g, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

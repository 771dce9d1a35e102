// Executable folder and runtime file resolution (see runtime_paths.h). Called by the entry
// function, the disc and BIOS resolution, the configuration readers and the overlay worker; the
// only state is the test override of the module path, guarded by a mutex.
#include "config/runtime_paths.h"

#include "config/project_paths.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"

#include <fmt/format.h>

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program. `pick_runtime_file` passes it on so that the
// dialog process inherits the environment, including the display settings it needs.
extern char** environ;

namespace fs = std::filesystem;

namespace {
// Either switch being nonzero makes `pick_runtime_file` refuse to prompt.
int s_headless = 0;
int s_hidden_window = 0;
}  // namespace

int runtime_paths_headless() { return s_headless; }
int runtime_paths_hidden_window() { return s_hidden_window; }
void runtime_paths_set_headless(int on) { s_headless = on; }
void runtime_paths_set_hidden_window(int on) { s_hidden_window = on; }

namespace {

std::mutex s_module_mutex;
std::string s_module_override;

// The module path limits of the folder and file queries differ on purpose: a path too long for
// the folder's short buffer falls back to $APPIMAGE / argv0 while the file query still succeeds.
constexpr size_t kFolderBufferChars = 1040;
// With a module path of 2000 characters, `exe_file_from_argv` returns that path while
// `exe_dir_from_argv` goes on to its fallbacks.
constexpr size_t kFileBufferChars = 32768;

std::string module_file_name() {
    {
        // The copy is made under the lock, and the block ends before the system call. An empty
        // override means none is set, which is how `runtime_paths_reset` restores the real path.
        std::lock_guard<std::mutex> lock(s_module_mutex);
        if (!s_module_override.empty()) return s_module_override;
    }
    std::vector<char> buf(kFileBufferChars);
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    // readlink cuts a long target silently and adds no terminating NUL. A result that fills the
    // buffer is therefore treated as a failure, and the string is built from the returned length.
    if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return {};
    return std::string(buf.data(), static_cast<size_t>(n));
}

fs::path parent_of_absolute(const char* text) {
    std::error_code ec;
    fs::path abs = AmbertideV4::host_absolute(fs::path(text), ec);
    if (ec || abs.empty()) return {};
    return abs.parent_path();
}

bool entry_exists(const fs::path& p) {
    std::error_code ec;
    // The first test looks at the link itself, so a dangling symlink counts as an existing entry.
    return fs::exists(fs::symlink_status(p, ec)) || fs::exists(p, ec);
}

fs::path absolute_or_empty(const fs::path& p) {
    std::error_code ec;
    fs::path abs = AmbertideV4::host_absolute(p, ec);
    return ec ? fs::path() : abs;
}

// find_upward with a last folder: the walk stops after testing `stop` (or at the root).
fs::path find_upward_until(const fs::path& start, const std::string& name, const fs::path& stop) {
    // Returns the folder that holds `name`, not the entry itself, and an empty path when nothing
    // is found. From folder /opt/a/b with stop /opt it tests /opt/a/b, /opt/a and /opt, then gives
    // up.
    std::error_code ec;
    fs::path folder = AmbertideV4::host_absolute(start, ec);
    if (ec) folder = fs::current_path(ec);
    if (ec) return {};
    // A start that is a file, or does not exist, begins at its parent.
    if (!fs::is_directory(folder, ec)) folder = folder.parent_path();
    for (;;) {
        if (entry_exists(folder / name)) return folder;
        // Tested after the lookup so that `stop` itself is searched. The comparison is by path
        // text: a stop spelled differently from the ancestors does not match, and the walk goes on
        // to the root.
        if (!stop.empty() && folder == stop) return {};
        fs::path parent = folder.parent_path();
        // The root is its own parent, so without this test the loop would not end.
        if (parent.empty() || parent == folder) return {};
        folder = parent;
    }
}

}  // namespace

namespace AmbertideV4 {

bool host_path_is_absolute(const fs::path& p) { return p.is_absolute(); }

fs::path host_absolute(const fs::path& p, std::error_code& ec) {
    if (host_path_is_absolute(p)) {
        // Callers test `ec` afterwards, so an error left from an earlier call must not survive
        // this early return.
        ec.clear();
        return p;
    }
    fs::path abs = fs::absolute(p, ec);
    if (ec) return {};
    return abs;
}

// An absolute `path` ignores `base`. If both are relative, the result hangs on the current folder.
// ".." parts are not folded, and the `fs::absolute` overload used here throws on failure, unlike
// `host_absolute`.
fs::path host_resolve(const fs::path& base, const fs::path& path) {
    fs::path joined = host_path_is_absolute(path) ? path : base / path;
    if (host_path_is_absolute(joined)) return joined;
    return fs::absolute(joined);
}

}  // namespace AmbertideV4

void runtime_paths_set_module_path(const std::string& path) {
    std::lock_guard<std::mutex> lock(s_module_mutex);
    s_module_override = path;
}

void runtime_paths_reset() { runtime_paths_set_module_path(std::string()); }

// Tries the module path, then $APPIMAGE, then argv0, and returns an empty path when none helps.
// Callers must test for that, because joining onto an empty folder gives a path relative to the
// current one.
fs::path exe_dir_from_argv(const char* argv0) {
    std::string module = module_file_name();
    if (!module.empty() && module.size() < kFolderBufferChars) return fs::path(module).parent_path();
    const char* appimage = std::getenv("APPIMAGE");
    if (appimage && *appimage) {
        fs::path dir = parent_of_absolute(appimage);
        if (!dir.empty()) return dir;
    }
    if (argv0 && *argv0) return parent_of_absolute(argv0);
    return {};
}

fs::path exe_file_from_argv(const char* argv0) {
    std::string module = module_file_name();
    if (!module.empty() && module.size() < kFileBufferChars) return fs::path(module);
    if (argv0 && *argv0) return absolute_or_empty(fs::path(argv0));
    return {};
}

fs::path anchor_on_exe_dir(const char* argv0, const fs::path& path) {
    // Without this test an empty setting would resolve to the executable's folder itself.
    if (path.empty()) return {};
    return AmbertideV4::host_resolve(exe_dir_from_argv(argv0), path);
}

// An absolute path comes back exactly as written, while a relative one is anchored and normalized:
// "cards/../saves" next to /opt/app/game becomes /opt/app/saves.
fs::path anchor_card_path(const char* argv0, const fs::path& path) {
    if (path.empty()) return {};
    if (AmbertideV4::host_path_is_absolute(path)) return path;
    return anchor_on_exe_dir(argv0, path).lexically_normal();
}

fs::path find_upward(const fs::path& start, const std::string& name) {
    return find_upward_until(start, name, fs::path());
}

// Looks beside the executable first, then in its ancestors up to the project root. For an
// executable in /p/build/bin and project root /p, "bios/x.bin" is tried under /p/build/bin,
// /p/build and /p. An empty result means not found.
fs::path resolve_existing_runtime_path(const char* name, const char* argv0) {
    if (!name || !*name) return {};
    const fs::path rel(name);
    if (AmbertideV4::host_path_is_absolute(rel)) return entry_exists(rel) ? rel : fs::path();

    // Without a known executable folder the only other anchor would be the current folder,
    // which never names runtime files.
    const fs::path exe_dir = exe_dir_from_argv(argv0);
    if (exe_dir.empty()) return {};
    if (entry_exists(exe_dir / rel)) return absolute_or_empty(exe_dir / rel);

    // Starting from the executable's folder makes a failed root search end at the comparison
    // below, before any ancestor is tried.
    fs::path stop = exe_dir;
    try {
        stop = AmbertideV4::find_project_root(exe_dir / rel);
    } catch (const std::exception&) {
        // An unreadable ancestor only narrows the search to the executable's folder.
    }
    if (stop == exe_dir) return {};
    // Starts one level up because the executable's own folder was tested above.
    fs::path hit = find_upward_until(exe_dir.parent_path(), name, stop);
    return hit.empty() ? fs::path() : absolute_or_empty(hit / rel);
}

fs::path find_product_file(const char* argv0, const std::string& relative) {
    return find_product_file_in(exe_dir_from_argv(argv0), relative);
}

fs::path find_product_file_in(const fs::path& exe_dir, const std::string& relative) {
    if (exe_dir.empty() || relative.empty()) return {};
    // Order is priority: a file beside the executable hides one of the same name in the shared
    // folder. For /opt/app/bin the second entry is /opt/app/share/ambertide.
    std::vector<fs::path> folders = {exe_dir, (exe_dir / ".." / "share" / "ambertide").lexically_normal()};
#if defined(PSX_BUILD_EXE_DIR) && defined(PSX_SOURCE_TREE)
    std::error_code ec;
    // The source tree joins the search when the program runs from its build folder. If the
    // comparison fails, for instance because that folder does not exist, it yields false and the
    // list stays as it is.
    if (fs::equivalent(exe_dir, PSX_BUILD_EXE_DIR, ec)) folders.push_back(PSX_SOURCE_TREE);
#endif
    for (const fs::path& folder : folders) {
        std::error_code fec;
        if (fs::is_regular_file(folder / relative, fec)) return folder / relative;
    }
    return {};
}

fs::path exe_specific_game_config(const char* argv0) {
    std::string stem;
    std::string module = module_file_name();
    if (!module.empty() && module.size() < kFolderBufferChars) stem = fs::path(module).stem().string();
    if (stem.empty() && argv0) {
        if (!*argv0) return {};
        fs::path a(argv0);
        // For argv0 just an ".exe" ending is removed, so "tool-1.2" keeps its ".2" and looks for
        // tool-1.2.game.toml.
        stem = a.extension() == ".exe" ? a.stem().string() : a.filename().string();
    }
    if (stem.empty()) return {};
    fs::path candidate = exe_dir_from_argv(argv0) / (stem + ".game.toml");
    std::error_code ec;
    return fs::is_regular_file(candidate, ec) ? candidate : fs::path();
}

fs::path sidecar_cfg_path(const char* argv0, const char* name) {
    // A path cannot be built from a null pointer, so a null name becomes an empty one.
    return exe_dir_from_argv(argv0) / fs::path(name ? name : "");
}

namespace {

fs::path read_sidecar(const fs::path& folder, const fs::path& file) {
    // An unknown executable folder would make the sidecar a file of the current folder.
    if (folder.empty()) return {};
    std::string text, why;
    // A sidecar holds one path; anything that is no small regular file reads as no path.
    if (!psx_read_regular_file(file.c_str(), text, &why, 64 * 1024)) {
        std::error_code ec;
        // A missing sidecar is the normal first start and stays silent; the message is for a file
        // that exists but was refused.
        if (fs::exists(file, ec))
            std::fprintf(stderr, "ambertide: %s %s; it is not read\n", file.string().c_str(), why.c_str());
        return {};
    }
    // Just the first line counts. Without a newline `find` returns npos and the whole text is
    // taken; a carriage return from a CRLF file is removed next.
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty()) return {};
    // Relative text is resolved against the sidecar's folder, the same folder `write_sidecar` made
    // it relative to, so both functions must agree on it.
    return AmbertideV4::host_resolve(folder, fs::path(line));
}

void write_sidecar(const fs::path& folder, const fs::path& file, const fs::path& target) {
    if (folder.empty()) return;
    std::string text = AmbertideV4::relative_to_folder(target, folder, fs::path()).string();
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    // Ends the single line that `read_sidecar` cuts at.
    text += '\n';
    // A sidecar that cannot be written is skipped: the next start simply remembers nothing.
    psx::atomic_write_file(file, text);
}

}  // namespace

fs::path read_cached_path(const char* argv0, const char* name) {
    return read_sidecar(exe_dir_from_argv(argv0), sidecar_cfg_path(argv0, name));
}

fs::path read_cached_path_in(const fs::path& folder, const char* name) {
    return read_sidecar(folder, folder / fs::path(name ? name : ""));
}

void write_cached_path(const char* argv0, const char* name, const fs::path& target) {
    write_sidecar(exe_dir_from_argv(argv0), sidecar_cfg_path(argv0, name), target);
}

void write_cached_path_in(const fs::path& folder, const char* name, const fs::path& target) {
    write_sidecar(folder, folder / fs::path(name ? name : ""), target);
}

// Blocks until the dialog closes. `out` is written on success alone; refusal, cancellation and
// failure return false and leave it untouched.
bool pick_runtime_file(const char* title, const char* filter, fs::path& out,
                       const char* option_name) {
    const char* t = title ? title : "";
    if (s_headless || s_hidden_window) {
        fmt::print(stderr,
                   "ambertide: headless \xE2\x80\x94 cannot prompt for '{}'.\n  Supply it on the "
                   "command line:  {} <path>   (or set it in game.toml).\n",
                   t, option_name ? option_name : "");
        return false;
    }

    // zenity stands in for the system dialog; its arguments are an argv vector, never a shell.
    std::vector<std::string> args = {"zenity", "--file-selection", std::string("--title=") + t};
    // `filter` is a run of NUL-terminated pairs of description and pattern, closed by an extra
    // NUL. "Disc", "*.cue;*.bin" becomes the argument "--file-filter=Disc | *.cue *.bin". A
    // description without a pattern ends the list.
    if (filter) {
        const char* p = filter;
        while (*p) {
            std::string desc = p;
            p += desc.size() + 1;
            if (!*p) break;
            std::string pattern = p;
            p += pattern.size() + 1;
            for (char& c : pattern) {
                if (c == ';') c = ' ';
            }
            args.push_back("--file-filter=" + desc + " | " + pattern);
        }
    }
    // These pointers refer to the strings in `args`, so `args` must not grow or change from here
    // until the spawn. The final null ends the vector.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipefd[2];
    // With O_CLOEXEC both pipe ends close in the child at exec. The copy made on its standard
    // output does not inherit the flag and stays open.
    if (::pipe2(pipefd, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
    pid_t pid = 0;
    // Returns the error number directly instead of setting errno; a nonzero result means there is
    // no child to wait for.
    int rc = posix_spawnp(&pid, "zenity", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipefd[1]);
    if (rc != 0) {
        ::close(pipefd[0]);
        return false;
    }
    std::string chosen;
    char buf[4096];
    ssize_t n;
    // Reads until end of file, which arrives when the last write end is closed. That is why the
    // parent closes its own copy right after the spawn; otherwise this loop would hang.
    while ((n = ::read(pipefd[0], buf, sizeof buf)) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        chosen.append(buf, static_cast<size_t>(n));
    }
    ::close(pipefd[0]);
    int status = 0;
    // Waiting comes after the pipe is drained, since a child blocked on a full pipe would not
    // exit. The loop repeats when a signal interrupts the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // zenity exits with a nonzero status when the user cancels, so that case ends here as well.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    while (!chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r')) chosen.pop_back();
    std::error_code ec;
    if (chosen.empty() || !fs::is_regular_file(chosen, ec)) return false;
    out = fs::path(chosen);
    return true;
}

// The casts to unsigned char matter because isspace is undefined for negative values, which UTF-8
// bytes can be as plain char. For "  a b " the bounds end at 2 and 5, giving "a b"; blank text
// gives an empty string.
std::string trim_copy(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) b++;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) e--;
    return s.substr(b, e - b);
}

// Changes a to z alone, independent of the locale, so UTF-8 multi-byte characters pass through
// unaltered. The argument is a copy, so the caller's string stays as it was.
std::string uppercase_ascii(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

// Where the program finds what it reads and writes beside itself: the executable's folder
// (from /proc/self/exe, else $APPIMAGE, else argv0), runtime files looked up from that folder,
// the "<stem>.game.toml" file, the disc.cfg / bios.cfg sidecars and the open-file dialog.
// Stateless apart from a test override of the module path and the window mode the entry
// function sets; safe from any thread.
#pragma once
#include <filesystem>
#include <string>
#include <system_error>

// The process's window mode: the entry function sets it from --headless / --hidden-window and
// the environment before anything asks; no dialog or message box opens while either is set. A
// process that never sets them has a window.
int runtime_paths_headless();
int runtime_paths_hidden_window();
void runtime_paths_set_headless(int on);
void runtime_paths_set_hidden_window(int on);

namespace AmbertideV4 {

// Absolute in the POSIX sense (a leading '/'); "//server/share" is covered by the same test.
bool host_path_is_absolute(const std::filesystem::path& p);
// `p` unchanged when absolute (ec cleared), else made absolute against the current folder, or
// empty with `ec` set.
std::filesystem::path host_absolute(const std::filesystem::path& p, std::error_code& ec);
// `path` when absolute, else base/path, made absolute against the current folder when still
// relative; no lexical normalisation. Throws std::filesystem_error when the current folder is
// unreadable.
std::filesystem::path host_resolve(const std::filesystem::path& base,
                                   const std::filesystem::path& path);

}  // namespace AmbertideV4

// Test hook: the module file name the system would report (empty: read /proc/self/exe again).
void runtime_paths_set_module_path(const std::string& path);
void runtime_paths_reset();

std::filesystem::path exe_dir_from_argv(const char* argv0);
std::filesystem::path exe_file_from_argv(const char* argv0);
std::filesystem::path anchor_on_exe_dir(const char* argv0, const std::filesystem::path& path);
std::filesystem::path anchor_card_path(const char* argv0, const std::filesystem::path& path);

// The first folder from `start` upward (to the file-system root) holding `name`, or empty.
std::filesystem::path find_upward(const std::filesystem::path& start, const std::string& name);

// An existing entry named `name`: absolute names as they are; relative ones in the executable's
// folder, then in its ancestors up to the project root found from that folder (never beyond, so
// a file planted higher up the tree is not picked up). Empty when not found.
std::filesystem::path resolve_existing_runtime_path(const char* name, const char* argv0);

// A file the product ships and runs, such as "tools/prepare_disc.py", looked up only in the
// product's own folders: the executable's folder, its installed data folder
// (<exe>/../share/ambertide), and, for an executable in the build tree's own output folder, the
// source tree it was built from. Never a parent folder, where anyone may have planted the name.
// Empty when none holds it as a regular file.
std::filesystem::path find_product_file(const char* argv0, const std::string& relative);
// The same for an executable in `exe_dir`.
std::filesystem::path find_product_file_in(const std::filesystem::path& exe_dir, const std::string& relative);

// "<stem>.game.toml" beside the executable when it is a regular file, else empty.
std::filesystem::path exe_specific_game_config(const char* argv0);

// Sidecar files ("disc.cfg", "bios.cfg") in the executable's folder: one line holding a path,
// relative to that folder when the image lies inside it. Writes replace the file atomically.
std::filesystem::path sidecar_cfg_path(const char* argv0, const char* name);
std::filesystem::path read_cached_path(const char* argv0, const char* name);
void write_cached_path(const char* argv0, const char* name, const std::filesystem::path& target);
// The same for the sidecar `name` in `folder` (an empty folder reads nothing and writes nothing).
std::filesystem::path read_cached_path_in(const std::filesystem::path& folder, const char* name);
void write_cached_path_in(const std::filesystem::path& folder, const char* name, const std::filesystem::path& target);

// Asks the player for an existing file through zenity; `filter` is NUL-separated description /
// pattern pairs closed by an empty string. Refuses (with a hint on stderr) without a window.
bool pick_runtime_file(const char* title, const char* filter, std::filesystem::path& out,
                       const char* option_name);

std::string trim_copy(const std::string& s);
std::string uppercase_ascii(std::string s);

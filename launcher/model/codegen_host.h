// The setup back end: the setup host's entry layer (service options, forwarding every start to
// the built product, relaunch after a build), the hooks it installs into the launcher's game
// description (generate through the outside recompiler's tool, rebuild with the compiler, the
// toolchain hooks), the project root and build paths, and the sidecars that carry the player's
// disc and BIOS choices to the product. One process-wide state record shared with
// codegen_toolchain; entry functions run on the main thread, hooks on the launcher's prepare
// thread, one job at a time.
#pragma once
#include <stddef.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/model/launcher_records.h"

struct CodegenHostConfig {
    const char* display_name;
    const char* project_root_env;
    const char* build_dir_env;
    const char* force_setup_env;
    const char* cli_path;
    const char* root_marker;
    const char* config_name;
    const char* game_dispatch;
    const char* build_dir_name;
    const char* cmake_target;
    const char* exe_basename;
    const char* desc_deferred_rebuild;
    const char* desc_manual_rebuild;
};

// Entry layer. forward_if_built returns only when the setup host itself must run.
void ambertide_codegen_host_forward_if_built(const CodegenHostConfig* cfg, int argc, char** argv);
void ambertide_codegen_host_apply(VantorLauncherCGameInfo* info, const CodegenHostConfig* cfg);
// Where a refused disc's status line goes: the host's start notes sit above the launcher.
void ambertide_codegen_host_set_start_note(void (*note)(const char* row, const char* text));
// Never returns: ends the process with 0 after starting the target, else 1.
[[noreturn]] void ambertide_codegen_host_relaunch_or_exit(const char* disc_path, const char* relaunch_exe);
int ambertide_codegen_host_sources_missing(const CodegenHostConfig* cfg);

// The self-check object and its exit code (0 present, 2 sources missing, 1 no record or root),
// for the --setup-selfcheck option.
int ambertide_codegen_host_selfcheck(const CodegenHostConfig* cfg, int argc, char** argv, std::string* json);
// A JSON string literal of `text` (quotes, backslashes and control characters escaped).
std::string codegen_json_text(const std::string& text);

// Hooks installed by apply.
int host_prepare_generate(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                          VantorLauncherProgressFn progress, void* user);
int host_rebuild_game(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                      VantorLauncherProgressFn progress, void* user);
// The profile-feedback rebuild: configures the project's build with PSX_PGO on and builds it.
int host_pgo_optimize(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                      VantorLauncherProgressFn progress, void* user);
int host_persist_setup(void* user, const char* disc, const char* bios);
int host_persist_setup_discs(void* user, const char* const* discs, int count, const char* bios);
int host_disc_verify(const char* path, VantorLauncherCDiscVerify* result);
// The generate-loop warning: a Generate finished under six hours ago and the sources are still
// missing. 1 with the text in the state's loop_breaker_note.
int host_loop_breaker_note();

// The tool's output protocol.
struct CodegenCliTail {
    std::string last_message;
    std::string last_error;
    bool refused_given_disc = false;
};
int json_get_string(const std::string& json, const char* key, std::string* out, size_t size);
void handle_progress_line(const std::string& line, VantorLauncherProgressFn progress, void* user);
void cli_tail_note(CodegenCliTail* tail, const std::string& line);
void psx_text_drop_cut_character(std::string* text);

// Project root and build paths.
int discover_project_root();
int resolve_build_paths();
// The recompiler's tool in `dir` (the configured path, else the fixed one); 1 with its path.
int resolve_cli_path(const std::filesystem::path& dir, std::string* out);

// Paths and sidecars. Same file: one file under two names (a link, a relative form).
int host_paths_same_file(const std::filesystem::path& a, const std::filesystem::path& b);
// 1 when `a` is `b` or lies inside it, judged on whole components of the absolute forms.
int path_is_under_dir(const std::filesystem::path& a, const std::filesystem::path& b);
// `name` beside `exe`: the value and a line end, or the file removed for an empty value.
void write_sidecar_near_exe(const std::filesystem::path& exe, const char* name, const std::string& value);
// The project's settings.toml goes beside the product only where none is; the project's disc.cfg
// replaces one there only when that one is unset (empty, or beginning with an empty line).
void sync_project_settings_to_product(const std::filesystem::path& exe);
void sync_project_disc_cfg_to_product(const std::filesystem::path& exe);
// Removes the stamp of the last successful generate; 1 when there was one.
int host_clear_generate_stamp();

// The pack's own Python: the interpreter under a pack's python/ folder, and that of the active pack.
int python_exe_under_py_root(const std::filesystem::path& folder, std::string* out);
int find_toolchain_python(std::string* out);
// CMake for a rebuild into the state's cmake: $CMAKE naming a file, else the active pack's, else
// the one on PATH; 0 when there is none.
int find_cmake();
// Test support: forgets the whole module state.
void ambertide_codegen_host_reset();

// Module state shared with codegen_toolchain.
struct CodegenHostState {
    const CodegenHostConfig* cfg = nullptr;
    std::string project_root, cli_path, game_toml, python, build_dir, exe_path;
    std::string display = "Game", cmake_target, exe_basename;
    std::string toolchain_bin, cli_toolchain_bin, cmake;
    bool ready = false;
    bool relaunch_is_helper = false;
    int cli_last_exit_code = -1;
    bool cli_refused_given_disc = false;
    std::string refused_disc;
    int (*inner_disc_verify)(const char*, VantorLauncherCDiscVerify*) = nullptr;
    void (*start_note)(const char* row, const char* text) = nullptr;
    std::string wizard_bios;
    bool wizard_bios_explicit = false;
    std::vector<std::string> wizard_discs;
    std::vector<std::string> disc_paths;
    VantorLauncherCDiscRosterEntry disc_roster[8] = {};
    int num_discs = 0;
    std::string tc_repair_note, tc_check_step;
    std::vector<std::string> tc_rejected;
    std::string loop_breaker_note;
    std::string missing_tool_note;  // what the wizard's first page says when no project is found
};
CodegenHostState& codegen_host_state();

// An environment switch of the back end: on when set to a value neither empty nor starting '0'.
bool codegen_env_on(const char* name);
std::string codegen_env(const char* name);

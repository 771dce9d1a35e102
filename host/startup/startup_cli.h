// The process entry's command line: one pass over the arguments that only records values, the
// start-up environment switches applied after it, and the path-value rule that joins back an
// unquoted path with spaces. Main thread, once per process (tests call it repeatedly).
#pragma once
#include "host/input/netplay_stub.h"

#include <string>
#include <vector>

struct StartupCli {
    std::string bios_path = "bios/SCPH1001.BIN";
    bool bios_chosen = false;
    bool bios_positional = false;  // the BIOS path is a positional argument (it may have meant a disc)
    std::string disc_path, game_path, memcard_dir, window_title;
    bool has_disc = false, has_game = false, has_memcard_dir = false, has_window_title = false;
    int renderer = -1;  // -1 none, 0 software, 1 OpenGL, 2 Vulkan
    bool launcher_requested = false, no_launcher = false, launcher_disc_check = false;
    int game_mode = -1;
    std::string replay_path, replay_verdict;
    bool replay_fast = false;
    bool headless = false, headless_opengl = false, hidden_window = false;
    int debug_port = -1;  // -1: not given; 0: asked off (the debug server stays off either way)
    std::vector<std::string> warnings;  // lines printed on standard error, kept for tests
    // Why the command line cannot be used (an unknown option, a value option without its value,
    // a value that is not one of the option's, a positional argument that names no file or
    // comes after the BIOS and disc); empty when it can. The first fault wins.
    std::string refusal;
    bool help = false;
    std::string program = "Gale_Harbor";  // argv[0]'s file name, for the usage line
};

// The option pass over argv[1..]; `net` is the netplay record the options fill.
void startup_cli_parse(int argc, char** argv, StartupCli& cli, PsxNetplayConfig& net);

// The options the pass knows, one line each, for --help and a refusal, headed by the program's
// name as it was invoked.
std::string startup_cli_usage(const std::string& program);

// A positional argument that names a disc image rather than a BIOS: .cue, .iso, .img, .chd or
// .car, or an existing .bin that is not BIOS-sized (a BIOS image is exactly 512 KiB).
bool startup_cli_is_disc_image(const std::string& path);

// Ends the run for a refused command line (refusal text and usage on standard error) or --help
// (usage on standard output): the exit code, or -1 when the run goes on.
int startup_cli_finish(const StartupCli& cli);

// PSX_HEADLESS / PSX_HIDDEN_WINDOW after the pass (PSX_HIDDEN_WINDOW also makes the start
// non-interactive without switching the launcher off).
void startup_cli_apply_env(StartupCli& cli, bool& hidden_from_env);

// Whether refusals may show a message box; `skip_launcher` is the settings.toml value.
bool startup_cli_interactive(const StartupCli& cli, bool hidden_from_env, bool skip_launcher);

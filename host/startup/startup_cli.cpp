// Command-line option pass of the process entry. Options only record values; later start-up
// steps act on them. Path options take their value through the path-value rule so that a disc
// path with spaces, given unquoted, still names the file.
#include "host/startup/startup_cli.h"

#include <list>

#include "host/startup/path_options.h"

#include "cdrom/cue_sheet.h"
#include "host/disc/bios_select.h"
#include "host/disc/start_refusal.h"
#include "platform/env_switch.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {

// Turns the argument vector into the fields of a StartupCli and a PsxNetplayConfig. One table
// names the options and says which take a value; the parse checks each dash argument against it,
// and a chain of comparisons then stores the value. The first problem is kept as refusal text
// while the pass goes on, and startup_cli_finish later turns it into a refused start, prints the
// help, or returns -1 to let the run continue. Two further functions add the switches from the
// environment and decide whether the run is interactive.
struct CliOption {
    const char* name;
    const char* value;  // what the value is, or null for a switch
    const char* help;
};

// Every option the pass knows, in the order of the usage text. The last three are acted on
// before the pass (they end the run); the pass only has to let them through.
const CliOption kOptions[] = {
    {"--bios", "FILE", "PlayStation BIOS image (exactly 512 KiB)"},
    {"--disc", "FILE", "disc image: .cue, .iso, .bin, .img or .chd"},
    {"--game", "FILE", "game configuration (game.toml)"},
    {"--memcard-dir", "DIR", "folder of the memory-card files"},
    {"--renderer", "NAME", "software, opengl or vulkan"},
    {"--window-title", "TEXT", "title of the window"},
    {"--headless", nullptr, "no window, no launcher"},
    {"--headless-opengl", nullptr, "as --headless, with an off-screen OpenGL context"},
    {"--hidden-window", nullptr, "a window that is never shown, no launcher"},
    {"--launcher", nullptr, "open the launcher first"},
    {"--no-launcher", nullptr, "start the game without the launcher"},
    {"--launcher-disc-check", nullptr, "check the disc as the launcher would, then end"},
    {"--game-mode", nullptr, "fullscreen game mode"},
    {"--no-game-mode", nullptr, "never game mode"},
    {"--replay", "FILE", "play a recorded replay"},
    {"--replay-verdict", "FILE", "where the replay's verdict is written"},
    {"--replay-fast", nullptr, "play the replay unpaced"},
    {"--debug-port", "N", "start the debug server on 127.0.0.1:N"},
    {"--netplay-query", "ANY", "open the launcher"},
    {"--netplay", nullptr, "start a netplay match"},
    {"--net-slot", "N", "netplay slot"},
    {"--net-input-player", "N", "netplay input player"},
    {"--net-bind", "ADDR", "netplay address to listen on"},
    {"--net-peer", "ADDR", "netplay peer address"},
    {"--net-delay", "N", "netplay input delay in frames"},
    {"--net-session-id", "N", "netplay session id"},
    {"--help", nullptr, "print this text and end"},
    {"--audit-mod-plugins", nullptr, "check mod plugin manifests given after it, then end"},
    {"--setup-selfcheck", nullptr, "setup host self-check"},
    {"--collect-diagnostics", nullptr, "setup host diagnostics"},
};

// The whole argument has to match, so "--disc=x.cue" is an unknown option.
const CliOption* cli_option(const char* name) {
    for (const CliOption& o : kOptions)
        if (std::strcmp(o.name, name) == 0) return &o;
    return nullptr;
}

// The first refusal stays: the pass goes on after an error, and whatever it trips over next may
// only follow from that one.
void cli_refuse(StartupCli& cli, const std::string& why) {
    if (cli.refusal.empty()) cli.refusal = why;
}

// A whole decimal number in [lo, hi], optional sign, nothing else: "1x" or "abc" is no delay.
bool cli_number(const char* text, long long lo, long long hi, long long& out) {
    if (!text || !*text) return false;
    // strtoll sets errno on overflow but does not clear it on success, so a stale value would
    // refuse a good number. end == text means there were no digits, and a non-null *end means text
    // was left over. out is written only on success.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (errno || end == text || *end || v < lo || v > hi) return false;
    out = v;
    return true;
}

// Netplay addresses live in 64-byte records; a longer one would be cut into another address.
constexpr size_t kCliAddressMax = 63;

}  // namespace

std::string startup_cli_usage(const std::string& program) {
    static const std::string options = [] {
        std::string t;
        for (const CliOption& o : kOptions) {
            std::string left = std::string("  ") + o.name + (o.value ? std::string(" ") + o.value : "");
            // The 13 characters of "  --bios FILE" are padded to 28, which lines up the help
            // texts; a left part of 28 or more still gets one space.
            left.resize(std::max<size_t>(left.size() + 1, 28), ' ');
            t += left + o.help + "\n";
        }
        return t;
    }();
    return "usage: " + program + " [options] [BIOS image | disc image]\n" + options;
}

bool startup_cli_is_disc_image(const std::string& path) {
    for (const char* e : {".cue", ".iso", ".img", ".chd", ".car"})
        if (AmbertideV4::path_has_extension_ci(path, e)) return true;
    // A .bin file can be either kind, and its size decides: exactly 524288 bytes (512 KiB) is not
    // a disc, any other size is. A .bin that is missing or cannot be examined is no disc either,
    // while the extensions above count by name alone, even when no such file exists.
    if (!AmbertideV4::path_has_extension_ci(path, ".bin")) return false;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    const auto size = std::filesystem::file_size(path, ec);
    return !ec && size != 524288u;
}

int startup_cli_finish(const StartupCli& cli) {
    // A refusal outranks --help: with both, the usage text goes to stderr and the start is
    // refused.
    if (!cli.refusal.empty()) {
        std::fprintf(stderr, "ambertide: %s\n\n%s", cli.refusal.c_str(), startup_cli_usage(cli.program).c_str());
        return refuse_start("command_line", "Command line not understood",
                            "The command line cannot be used: " + cli.refusal + ".\n\nRun with --help for the options.",
                            disc_player_message_seq());
    }
    if (!cli.help) return -1;
    std::fputs(startup_cli_usage(cli.program).c_str(), stdout);
    std::fflush(stdout);
    return 0;
}

static bool cli_entry_exists(const std::string& path) {
    // The error_code form does not throw, so a path that cannot be examined counts as missing. A
    // folder counts as existing.
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// i walks the arguments, and a branch that takes a value leaves it on the last argument used, so
// the loop's own step lands on the next unread one. A repeated option overwrites the earlier
// value, while a second bare disc or BIOS image is refused.
void startup_cli_parse(int argc, char** argv, StartupCli& cli, PsxNetplayConfig& net) {
    if (argc > 0 && argv[0] && *argv[0]) {
        const std::string name = std::filesystem::path(argv[0]).filename().string();
        if (!name.empty()) cli.program = name;
    }
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const bool has_next = i + 1 < argc;
        if (a[0] == '-') {
            // A new option needs both a table row and a branch below: without the row it is
            // refused here, and without the branch it falls through to the empty case and is
            // ignored.
            const CliOption* o = cli_option(a);
            if (!o) {
                cli_refuse(cli, std::string("unknown option ") + a);
                continue;
            }
            // A following option is no value: "--renderer --headless" would eat the switch.
            if (o->value && (!has_next || std::strncmp(argv[i + 1], "--", 2) == 0)) {
                cli_refuse(cli, std::string("option ") + a + " needs a value (" + o->value + ")");
                continue;
            }
        }
        // A numeric option's value, refused by name when it is not a number in range.
        auto number = [&](long long lo, long long hi, const char* what) {
            long long v = 0;
            // The table check above makes sure that this argument exists, provided the option's
            // row names a value. A refused number comes back as 0, and the caller still stores it.
            const char* text = argv[++i];
            if (!cli_number(text, lo, hi, v))
                cli_refuse(cli, std::string(a) + " " + text + ": " + what);
            return v;
        };
        auto address = [&](char* dst) {
            const char* text = argv[++i];
            // 63 characters and the terminating null fill a 64-byte record. A longer address is
            // not copied at all, so dst keeps what it had.
            if (std::strlen(text) > kCliAddressMax)
                cli_refuse(cli, std::string(a) + " " + text + ": an address has at most " +
                                    std::to_string(kCliAddressMax) + " characters");
            else
                psx_netplay_copy_addr(dst, text);
        };
        auto is = [&](const char* name) { return std::strcmp(a, name) == 0; };
        auto take_path = [&](std::string& dst, bool& flag) {
            // path_option_value returns a pointer into held, so the text has to be copied into dst
            // before held goes away. For "--disc /g/My Game.cue --headless", with that file
            // present, i ends on "Game.cue".
            std::list<std::string> held;
            dst = path_option_value(argc, argv, i, held);
            flag = true;
        };
        // Replay paths take exactly one argument and skip the joining rule, so one with spaces has
        // to be quoted.
        if (is("--replay") && has_next) cli.replay_path = argv[++i];
        else if (is("--replay-verdict") && has_next) cli.replay_verdict = argv[++i];
        else if (is("--replay-fast")) cli.replay_fast = true;
        else if (is("--bios") && has_next) {
            // --bios replaces a BIOS image given earlier as a bare argument. The other way round,
            // the bare argument is refused, because bios_chosen is already set.
            take_path(cli.bios_path, cli.bios_chosen);
            cli.bios_positional = false;
        }
        else if (is("--game") && has_next) take_path(cli.game_path, cli.has_game);
        else if (is("--disc") && has_next) take_path(cli.disc_path, cli.has_disc);
        else if (is("--debug-port") && has_next)
            cli.debug_port = int(number(0, 65535, "not a port number (0-65535)"));
        else if (is("--memcard-dir") && has_next) take_path(cli.memcard_dir, cli.has_memcard_dir);
        else if (is("--renderer") && has_next) {
            const char* v = argv[++i];
            if (!std::strcmp(v, "software")) cli.renderer = 0;
            else if (!std::strcmp(v, "opengl")) cli.renderer = 1;
            else if (!std::strcmp(v, "vulkan")) cli.renderer = 2;
            else cli_refuse(cli, std::string("--renderer ") + v + ": not a renderer (software, opengl or vulkan)");
        } else if (is("--window-title") && has_next) {
            cli.window_title = argv[++i];
            cli.has_window_title = true;
        } else if (is("--netplay-query") && has_next) {
            // The value is passed over; only the request for the launcher is kept.
            ++i;
            cli.launcher_requested = true;
        } else if (is("--launcher-disc-check")) cli.launcher_disc_check = true;
        else if (is("--launcher")) {
            cli.launcher_requested = true;
            // The last argument makes this overwrite a value from the shell. It is process-wide,
            // so later reads of the environment and child processes see it.
            setenv("VANTOR_LAUNCHER_PREGAME", "1", 1);
        } else if (is("--no-launcher")) cli.no_launcher = true;
        else if (is("--game-mode")) cli.game_mode = 1;
        else if (is("--no-game-mode")) cli.game_mode = 0;
        else if (is("--headless-opengl")) {
            cli.headless = cli.headless_opengl = true;
            cli.no_launcher = true;
        } else if (is("--headless")) {
            cli.headless = true;
            cli.no_launcher = true;
        } else if (is("--hidden-window")) {
            cli.hidden_window = true;
            cli.no_launcher = true;
        } else if (is("--netplay")) net.enabled = 1;
        else if (is("--net-slot") && has_next) {
            // Each --net- option that takes a value turns netplay on by itself, without --netplay.
            net.enabled = 1;
            net.slot = (int32_t)number(INT32_MIN, INT32_MAX, "not a whole number");
        } else if (is("--net-input-player") && has_next) {
            net.enabled = 1;
            net.input_player = (int32_t)number(INT32_MIN, INT32_MAX, "not a whole number");
        } else if (is("--net-bind") && has_next) {
            net.enabled = 1;
            address(net.bind_addr);
        } else if (is("--net-peer") && has_next) {
            net.enabled = 1;
            address(net.peer_addr);
        } else if (is("--net-delay") && has_next) {
            net.enabled = 1;
            net.input_delay = (int32_t)number(0, INT32_MAX, "not a number of frames (0 or more)");
        } else if (is("--net-session-id") && has_next) {
            net.enabled = 1;
            net.session_id = (uint32_t)number(0, UINT32_MAX, "not a session id (0-4294967295)");
        } else if (is("--help")) cli.help = true;
        else if (a[0] == '-') {
            // Acted on before the pass.
        } else if (startup_cli_is_disc_image(a)) {
            // The disc test comes before the existence check, so a missing .cue is still recorded
            // as the disc.
            if (cli.has_disc)
                cli_refuse(cli, std::string("unexpected argument ") + a + ": a disc image (" + cli.disc_path +
                                    ") is already given");
            else {
                cli.disc_path = a;
                cli.has_disc = true;
            }
        } else if (!cli_entry_exists(a) && !cli_entry_exists(disc_resolve_bios_path(a, argv[0]).string())) {
            // A stray word would otherwise become the BIOS path and end the start as "no BIOS";
            // a BIOS name is looked for where the BIOS search looks (beside the executable too).
            cli_refuse(cli, std::string("unexpected argument ") + a +
                                ": no such file (a BIOS image or a disc image was expected)");
        } else if (!cli.bios_chosen) {
            cli.bios_path = a;
            cli.bios_chosen = true;
            cli.bios_positional = true;
        } else {
            cli_refuse(cli, std::string("unexpected argument ") + a + ": a BIOS image (" + cli.bios_path +
                                ") is already given");
        }
    }
}

void startup_cli_apply_env(StartupCli& cli, bool& hidden_from_env) {
    // The variables only switch things on and do not undo an option. Unlike --hidden-window,
    // PSX_HIDDEN_WINDOW leaves no_launcher alone.
    hidden_from_env = false;
    if (psx_env_on("PSX_HEADLESS")) {
        cli.headless = true;
        cli.no_launcher = true;
    }
    if (psx_env_on("PSX_HIDDEN_WINDOW")) {
        cli.hidden_window = true;
        hidden_from_env = true;
    }
}

bool startup_cli_interactive(const StartupCli& cli, bool hidden_from_env, bool skip_launcher) {
    // The command line's own flags count before they reach the run's globals.
    if (cli.headless || cli.hidden_window || hidden_from_env) return false;
    // Reached only when a window will be visible, so --launcher together with --hidden-window
    // still does not count as interactive.
    return start_is_interactive(cli.launcher_requested, cli.no_launcher, skip_launcher);
}

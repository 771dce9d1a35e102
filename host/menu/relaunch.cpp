// The argument vector is handed over as it is (execv), so no quoting rules apply and no
// argument can be split or reinterpreted on the way.
#include "host/menu/relaunch.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "state/option_persistence.h"
#include "core/state_contents.h"
#include "launcher/services/psx_start_from.h"

static int g_main_argc = 0;
static char** g_main_argv = nullptr;

void psx_relaunch_set_main_args(int argc, char** argv) {
    g_main_argc = argc;
    g_main_argv = argv;
}
int psx_relaunch_main_argc(void) { return g_main_argc; }
char** psx_relaunch_main_argv(void) { return g_main_argv; }

static const char* s_program = nullptr;
static std::string s_session_disc;

extern "C" void psx_relaunch_set_program(const char* path) { s_program = path; }

extern "C" int psx_relaunch_self(int argc, char** argv) {
    if (argc <= 0 || !argv || !argv[0]) {
        errno = EINVAL;
        return -1;
    }
    // exec skips the exit handlers, and the game's options are saved by one of them.
    game_options_save_now();
    // The new process inherits the environment but not the launcher's note of what it set there:
    // the start it handed this session (a slot, a replay) would pass for the player's own choice
    // and come back after the next launcher's power-on pick.
    psx_start_from_apply(nullptr, 1);
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    std::fflush(nullptr);
    if (s_program) {
        execv(s_program, args.data());
        return -1;
    }
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = 0;
        execv(self, args.data());
    }
    execv(argv[0], args.data());
    return -1;
}

std::vector<std::string> psx_relaunch_launcher_args(int argc, char** argv, const std::string& disc) {
    std::vector<std::string> out;
    bool has_disc = false, has_launcher = false;
    for (int i = 0; i < argc && argv && argv[i]; ++i) {
        const char* a = argv[i];
        if (i > 0 && std::strcmp(a, "--no-launcher") == 0) continue;
        if (i > 0 && std::strcmp(a, "--disc") == 0) has_disc = true;
        if (i > 0 && std::strcmp(a, "--launcher") == 0) has_launcher = true;
        out.emplace_back(a);
    }
    if (!has_disc && !disc.empty()) {
        out.emplace_back("--disc");
        out.push_back(disc);
    }
    if (!has_launcher) out.emplace_back("--launcher");
    return out;
}

void psx_relaunch_set_session_disc(const std::string& disc) { s_session_disc = disc; }

int psx_relaunch_to_launcher(void) {
    std::vector<std::string> words = psx_relaunch_launcher_args(g_main_argc, g_main_argv, s_session_disc);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    return psx_relaunch_self(static_cast<int>(argv.size()), argv.data());
}

const PsxStateRecord* menu_relaunch_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("relaunch.argc", g_main_argc, PSX_STATE_SESSION),
        PSX_STATE_RECORD("relaunch.argv", g_main_argv, PSX_STATE_SESSION),
        PSX_STATE_RECORD("relaunch.program", s_program, PSX_STATE_SESSION),
        PSX_STATE_OBJECT("relaunch.session_disc", s_session_disc, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

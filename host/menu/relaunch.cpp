// The argument vector is handed over as it is (execv), so no quoting rules apply and no
// argument can be split or reinterpreted on the way.
#include "host/menu/relaunch.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "state/option_persistence.h"

int g_main_argc = 0;
char** g_main_argv = nullptr;

static const char* s_program = nullptr;

extern "C" void psx_relaunch_set_program(const char* path) { s_program = path; }

extern "C" int psx_relaunch_self(int argc, char** argv) {
    if (argc <= 0 || !argv || !argv[0]) {
        errno = EINVAL;
        return -1;
    }
    // exec skips the exit handlers, and the game's options are saved by one of them.
    game_options_save_now();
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

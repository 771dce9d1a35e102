// Setup back end, least form (see the header).
#include "launcher/setup_backend.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Answers the two setup switches with one fixed line on standard output and exit code 1; a run
// without them returns to the caller. All arguments are read before either answer, so the
// self-check wins when both are given, in whichever order.
void psx_game_codegen_forward_if_built(int argc, char** argv) {
    bool selfcheck = false, diagnostics = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--setup-selfcheck") == 0) selfcheck = true;
        if (std::strcmp(argv[i], "--collect-diagnostics") == 0) diagnostics = true;
    }
    if (selfcheck) {
        std::printf("{\"error\": \"no codegen host config linked\"}\n");
        std::fflush(stdout);
        std::exit(1);
    }
    if (diagnostics) {
        std::printf("ambertide-codegen: no codegen host config linked\n");
        std::fflush(stdout);
        std::exit(1);
    }
}

void psx_game_codegen_relaunch_or_exit(const char*) {
    std::printf("ambertide-codegen: relaunch requested but no path\n");
    std::fflush(stdout);
}

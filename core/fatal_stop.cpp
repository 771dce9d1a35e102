// Fatal stop and halt (see fatal_stop.h).
#include "core/fatal_stop.h"

#include <cstdio>
#include <cstdlib>
#include <string>


void psx_fatal_stop(const char* message) {
    std::string reason = message ? message : "fatal stop";
    while (!reason.empty() && reason.back() == '\n') reason.pop_back();
    if (FILE* f = std::fopen("psx_crash.txt", "w")) {
        std::fprintf(f, "%s\n", reason.c_str());
        std::fclose(f);
    }
    psx_fatal_halt(reason.c_str());
    std::abort();  // psx_fatal_halt does not return; keep noreturn honest if it ever does
}

void (*g_psx_fatal_halt_hook)(const char* reason) = nullptr;

void psx_fatal_halt(const char* reason) {
    if (g_psx_fatal_halt_hook) g_psx_fatal_halt_hook(reason);
    std::fprintf(stderr, "%s\n", reason ? reason : "fatal halt");
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(1);
}

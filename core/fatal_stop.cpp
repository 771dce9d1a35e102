// Fatal stop (see fatal_stop.h).
#include "core/fatal_stop.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/leastform_mem_diag.h"

void psx_fatal_stop(const char* message) {
    std::string reason = message ? message : "fatal stop";
    while (!reason.empty() && reason.back() == '\n') reason.pop_back();
    std::fprintf(stderr, "%s\n", reason.c_str());
    std::fflush(stderr);
    if (FILE* f = std::fopen("psx_crash.txt", "w")) {
        std::fprintf(f, "%s\n", reason.c_str());
        std::fclose(f);
    }
    psx_fatal_halt(reason.c_str());
    std::abort();  // psx_fatal_halt does not return; keep noreturn honest if it ever does
}

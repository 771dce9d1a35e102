// A regional build for tests: runs the regional start-up decision like the product's entry
// function, then reports who it is, the disc it goes on with and its arguments.
#include "host/disc/regional_build.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const int r = AmbertideV4::regional::startup(argc, argv);
    if (r != -1) return r;
    std::printf("%s running selected=%s args=", DISCSEL_BUILD_NAME, AmbertideV4::regional::state().selected_disc.c_str());
    for (int i = 1; i < argc; ++i) std::printf("%s%s", i > 1 ? "|" : "", argv[i]);
    std::printf("\n");
    const char* code = std::getenv("DISCSEL_EXIT_CODE");  // lets a test see whose code comes back
    return code ? std::atoi(code) : 0;
}

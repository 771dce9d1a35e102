// Takes the single-instance lock of a folder, prints the result, then holds it until its
// standard input closes, so a test decides exactly when the holder ends.
#include "host/disc/program_set_lock.h"

#include <cstdio>

int main(int argc, char** argv) {
    const int r = psx_program_set_lock_acquire(argc > 1 ? argv[1] : nullptr);
    std::printf("lock=%d\n", r);
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}

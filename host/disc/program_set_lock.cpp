// Single-instance lock: ".program-set.lock" in the memory-card folder, held with flock for the
// life of the process. The kernel drops the lock however the process ends, so a file left
// behind by an earlier run never blocks a start; the file itself stays, harmless and empty.
#include "host/disc/program_set_lock.h"
#include "host/disc/disc_state.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

static int s_lock = -1;

extern "C" int psx_program_set_lock_acquire(const char* folder) {
    if (!folder || !folder[0]) return -1;
    // The path is built to any length: a long folder must still be protected, or two programs
    // of the set would write the same cards at once.
    std::string path = folder;
    if (path.back() != '/' && path.back() != '\\') path += '/';
    path += ".program-set.lock";
    if (s_lock >= 0) return 1;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        close(fd);
        return err == EWOULDBLOCK ? 0 : -1;
    }
    s_lock = fd;
    return 1;
}

void disc_program_set_lock_reset_for_tests() {
    if (s_lock >= 0) close(s_lock);
    s_lock = -1;
}

const PsxStateRecord* disc_program_set_lock_state_records(size_t* count) {
    // The lock file held for the process's program set.
    static const PsxStateRecord kRecords[] = {PSX_STATE_RECORD("program_set_lock", s_lock, PSX_STATE_SESSION)};
    *count = 1;
    return kRecords;
}

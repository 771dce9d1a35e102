// Program-set lock of the session start (see startup_program_lock.h). The file stays in place
// after release: removing it would let a process that opened it before the removal and one
// that creates it afresh both hold "the" lock. Only the flock counts, so a file left behind is
// harmless.
#include "host/startup_program_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

static int s_lock_fd = -1;

int psx_program_set_lock_acquire(const char* folder) {
    if (!folder || !folder[0]) return -1;
    if (s_lock_fd >= 0) return 1;
    std::string path = folder;
    if (path.back() != '/') path += '/';
    path += ".program-set.lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? 0 : -1;
    }
    s_lock_fd = fd;
    return 1;
}

void psx_program_set_lock_release(void) {
    if (s_lock_fd < 0) return;
    ::close(s_lock_fd);
    s_lock_fd = -1;
}

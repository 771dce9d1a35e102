// Process watch (see the header), on a Linux process file descriptor.
#include "tests/support/process_watch.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace psx_test {

ProcessWatch::ProcessWatch(pid_t pid) : fd_(pid > 0 ? int(syscall(SYS_pidfd_open, pid, 0)) : -1) {}

ProcessWatch::~ProcessWatch() {
    if (fd_ >= 0) close(fd_);
}

bool ProcessWatch::ended(int timeout_ms) const {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, timeout_ms) == 1;
}

}  // namespace psx_test

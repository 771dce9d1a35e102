// Fresh report files (see fresh_file.h).
#include "platform/fresh_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" int psx_open_fresh_file(const char* path, int mode) {
    if (!path || !*path) {
        errno = EINVAL;
        return -1;
    }
    // A few rounds: a name re-planted between the removal and the create is removed again.
    for (int round = 0; round < 4; ++round) {
        // Non-blocking so a FIFO with no reader answers ENXIO instead of hanging the report.
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                              mode);
        if (fd >= 0) {
            struct stat st;
            if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
                const int flags = ::fcntl(fd, F_GETFL);
                if (::ftruncate(fd, 0) == 0 && flags != -1 &&
                    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
                    return fd;
                const int e = errno;
                ::close(fd);
                errno = e;
                return -1;
            }
            ::close(fd);
        } else if (errno != ELOOP && errno != ENXIO && errno != EEXIST) {
            return -1;  // a folder (EISDIR), no permission, no such folder: nothing to replace
        }
        if (::unlink(path) != 0 && errno != ENOENT) return -1;
    }
    errno = EEXIST;
    return -1;
}

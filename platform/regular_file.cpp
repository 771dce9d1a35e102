// Regular-file opening (see regular_file.h).
#include "platform/regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Opens the path first and then judges the descriptor, so the type check applies to the very file
// that will be read, even if the path is replaced meanwhile. Each failing branch leaves fd at -1,
// and the single exit reports a reason only then. On success *why is left untouched.
extern "C" int psx_open_regular_file(const char* path, const char** why) {
    const char* reason = "it cannot be opened";
    int fd = -1;
    if (path && *path) {
        // O_NONBLOCK: a FIFO without a writer would otherwise hold the open forever.
        fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            reason = errno == ENOENT || errno == ENOTDIR ? "it does not exist"
                     : errno == EACCES                   ? "it cannot be read (permission denied)"
                     : errno == EISDIR                   ? "it is a folder"
                                                         : reason;
        } else {
            struct stat st;
            // The current flags are kept so that the last step removes O_NONBLOCK alone.
            const int flags = ::fcntl(fd, F_GETFL);
            if (::fstat(fd, &st) != 0 || flags == -1) {
                ::close(fd), fd = -1;
            } else if (S_ISDIR(st.st_mode)) {
                // A read-only open of a folder succeeds, so folders are recognised here.
                reason = "it is a folder";
                ::close(fd), fd = -1;
            } else if (!S_ISREG(st.st_mode)) {
                reason = "it is not a regular file (a FIFO, device or socket)";
                ::close(fd), fd = -1;
            } else if (::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
                ::close(fd), fd = -1;
            }
        }
    } else {
        reason = "it does not exist";
    }
    if (fd < 0 && why) *why = reason;
    return fd;
}

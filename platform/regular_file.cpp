// Regular-file opening for outside paths (see regular_file.h).
#include "platform/regular_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "is a folder, not a file";
    if (S_ISFIFO(mode)) return "is a named pipe (FIFO), not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a file";
    if (S_ISSOCK(mode)) return "is a socket, not a file";
    return "is not a regular file";
}

void say(std::string* why, const std::string& text) {
    if (why) *why = text;
}

}  // namespace

int psx_open_regular_file(const char* path, std::string* why) {
    if (!path || !*path) {
        say(why, "is an empty name");
        errno = ENOENT;
        return -1;
    }
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int e = errno;
        say(why, e == ENOENT ? std::string("does not exist") : std::string("cannot be opened: ") + std::strerror(e));
        errno = e;
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = errno;
        say(why, S_ISREG(st.st_mode) ? std::string("cannot be read: ") + std::strerror(e) : kind_of(st.st_mode));
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    // A regular file never blocks, but its readers expect the ordinary flags.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int e = errno;
        say(why, std::string("cannot be read: ") + std::strerror(e));
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

std::FILE* psx_fopen_regular_file(const char* path, std::string* why) {
    const int fd = psx_open_regular_file(path, why);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        say(why, std::string("cannot be read: ") + std::strerror(errno));
        ::close(fd);
    }
    return f;
}

bool psx_read_regular_file(const char* path, std::string& out, std::string* why, size_t max_bytes) {
    out.clear();
    const int fd = psx_open_regular_file(path, why);
    if (fd < 0) return false;
    char chunk[16384];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            say(why, std::string("cannot be read: ") + std::strerror(errno));
            ok = false;
            break;
        }
        if (n == 0) break;
        if (out.size() + size_t(n) > max_bytes) {
            say(why, "is larger than " + std::to_string(max_bytes) + " bytes");
            ok = false;
            break;
        }
        out.append(chunk, size_t(n));
    }
    ::close(fd);
    if (!ok) out.clear();
    return ok;
}

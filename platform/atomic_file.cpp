// Atomic file replacement on POSIX: write + fsync the temporary file, rename(2) over the target
// (atomic within one file system), then fsync the folder so the rename itself survives a crash.
#include "platform/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace psx {
namespace {

bool write_all(int fd, std::string_view data) {
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

void fsync_folder(const std::filesystem::path& folder) {
    std::string name = folder.empty() ? std::string(".") : folder.string();
    int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // the rename already happened; durability of the folder is best effort
    ::fsync(fd);
    ::close(fd);
}

bool fail(std::string* error, const char* text) {
    if (error) *error = text;
    return false;
}

}  // namespace

bool atomic_write_file(const std::filesystem::path& target, std::string_view contents,
                       std::string* error) {
    if (target.empty() || target.filename().empty()) return fail(error, "destination has no filename");

    std::string tmp = target.string() + "." + std::to_string(::getpid()) + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(error, "temporary write failed");
    bool ok = write_all(fd, contents) && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (!ok) {
        ::unlink(tmp.c_str());
        return fail(error, "temporary write failed");
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return fail(error, "atomic replace failed");
    }
    fsync_folder(target.parent_path());
    return true;
}

bool atomic_create_file(const std::filesystem::path& target, std::string_view contents, std::string* error,
                        bool* existed) {
    static std::atomic<uint64_t> sequence{0};
    if (existed) *existed = false;
    if (target.empty() || target.filename().empty()) return fail(error, "destination has no filename");
    if (::access(target.c_str(), F_OK) == 0) {
        if (existed) *existed = true;
        return true;
    }
    const std::string tmp = target.string() + ".partial-" + std::to_string(++sequence);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return fail(error, "temporary create failed");
    bool ok = write_all(fd, contents) && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (!ok) {
        ::unlink(tmp.c_str());
        return fail(error, "temporary write failed");
    }
    // link(2) refuses an existing target, which rename(2) would replace.
    const bool linked = ::link(tmp.c_str(), target.c_str()) == 0;
    const int link_errno = errno;
    ::unlink(tmp.c_str());
    if (!linked) {
        if (link_errno != EEXIST) return fail(error, "publish failed");
        if (existed) *existed = true;
        return true;
    }
    fsync_folder(target.parent_path());
    return true;
}

}  // namespace psx

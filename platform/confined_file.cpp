// Confined output files (see the header): the name is split at "/" and walked with openat, each
// folder opened O_NOFOLLOW | O_DIRECTORY, so a link planted anywhere on the way is refused rather
// than followed out of the folder. Files are made O_EXCL and remembered by device, inode, the
// inode's generation and birth time, so a player's card or settings file of the same name is
// never overwritten, not even one that took the inode of a file made here and deleted since.
#include "platform/confined_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

// A file as the folder knows it. The inode's generation and the birth time tell a recycled inode
// apart; a file system that keeps neither reads 0 for them, and the inode alone decides.
using FileIdentity = std::tuple<uint64_t, uint64_t, int64_t, uint32_t, long>;

bool identity_of(int fd, FileIdentity* id, bool* regular) {
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO | STATX_BTIME, &sx) != 0) return false;
    const bool born = (sx.stx_mask & STATX_BTIME) != 0;
    long generation = 0;
    if (::ioctl(fd, FS_IOC_GETVERSION, &generation) != 0) generation = 0;
    *id = {(uint64_t(sx.stx_dev_major) << 32) | sx.stx_dev_minor, sx.stx_ino, born ? sx.stx_btime.tv_sec : 0,
           born ? sx.stx_btime.tv_nsec : 0, generation};
    *regular = S_ISREG(sx.stx_mode);
    return true;
}

std::mutex s_made_mutex;
std::set<FileIdentity> s_made;  // files this process made through psx_open_confined

// The parts of a relative name; false (with *why) for an absolute name or one with "..".
bool split_relative(const char* relative, std::vector<std::string>* parts, const char** why) {
    if (!relative || !*relative) return *why = "empty path", false;
    if (relative[0] == '/') return *why = "absolute paths are not allowed", false;
    std::string cur;
    for (const char* p = relative;; ++p) {
        if (*p == '/' || *p == 0) {
            if (cur == "..") return *why = "'..' is not allowed in a path", false;
            if (!cur.empty() && cur != ".") parts->push_back(cur);
            cur.clear();
            if (*p == 0) break;
        } else {
            cur += *p;
        }
    }
    return true;
}

// Opens the folders parts[0 .. count) under `folder` without following links, making missing ones
// when `make`; the last one's descriptor, or -1 with *why.
int walk_folders(const char* folder, const std::vector<std::string>& parts, size_t count, bool make, const char** why) {
    int dir = folder && *folder ? ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (dir < 0) return *why = "output folder cannot be opened", -1;
    for (size_t i = 0; i < count; ++i) {
        int next = ::openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && make && (::mkdirat(dir, parts[i].c_str(), 0755) == 0 || errno == EEXIST))
            next = ::openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int e = errno;
        ::close(dir);
        if (next < 0) {
            *why = e == ELOOP || e == ENOTDIR ? "path leaves the output folder"
                   : make                     ? "cannot make folder"
                                              : "folder in path does not exist";
            return -1;
        }
        dir = next;
    }
    return dir;
}

}  // namespace

extern "C" int psx_open_confined(const char* folder, const char* relative, const char** why) {
    const char* ignored = nullptr;
    if (!why) why = &ignored;
    std::vector<std::string> parts;
    if (!folder || !*folder) return *why = "empty path", -1;
    if (!split_relative(relative, &parts, why)) return -1;
    if (parts.empty() || relative[std::strlen(relative) - 1] == '/') return *why = "path names no file", -1;
    const int dir = walk_folders(folder, parts, parts.size() - 1, false, why);
    if (dir < 0) return -1;
    const char* name = parts.back().c_str();
    int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    int e = errno;
    FileIdentity id{};
    bool regular = false;
    if (fd >= 0 && identity_of(fd, &id, &regular)) {
        std::lock_guard<std::mutex> hold(s_made_mutex);
        s_made.insert(id);
    } else if (fd < 0 && e == EEXIST) {
        // Only a file this process made may be written again (a second picture under one name).
        fd = ::openat(dir, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        e = errno;
        bool ours = false;
        if (fd >= 0 && identity_of(fd, &id, &regular) && regular) {
            std::lock_guard<std::mutex> hold(s_made_mutex);
            ours = s_made.count(id) != 0;
        }
        if (fd >= 0 && (!ours || ::ftruncate(fd, 0) != 0)) {
            ::close(fd);
            fd = -1;
            e = EEXIST;
        }
    }
    ::close(dir);
    if (fd < 0) {
        *why = e == ELOOP   ? "path leaves the output folder"
               : e == EEXIST ? "a file of that name is already there (only files the server wrote are replaced)"
                             : "cannot create file";
    }
    return fd;
}

extern "C" int psx_make_confined_dir(const char* folder, const char* relative, const char** why) {
    const char* ignored = nullptr;
    if (!why) why = &ignored;
    std::vector<std::string> parts;
    if (!split_relative(relative, &parts, why)) return 0;
    const int dir = walk_folders(folder, parts, parts.size(), true, why);
    if (dir < 0) return 0;
    ::close(dir);
    return 1;
}

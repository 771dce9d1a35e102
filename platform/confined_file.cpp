// Confined output files (see the header): the name is split at "/" and walked with openat, each
// folder opened O_NOFOLLOW | O_DIRECTORY, so a link planted anywhere on the way is refused rather
// than followed out of the folder.
#include "platform/confined_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int psx_open_confined(const char* folder, const char* relative, const char** why) {
    const char* ignored = nullptr;
    if (!why) why = &ignored;
    if (!folder || !*folder || !relative || !*relative) {
        *why = "empty path";
        return -1;
    }
    if (relative[0] == '/') {
        *why = "absolute paths are not allowed";
        return -1;
    }
    std::vector<std::string> parts;
    std::string cur;
    for (const char* p = relative;; ++p) {
        if (*p == '/' || *p == 0) {
            if (cur == "..") {
                *why = "'..' is not allowed in a path";
                return -1;
            }
            if (!cur.empty() && cur != ".") parts.push_back(cur);
            cur.clear();
            if (*p == 0) break;
        } else {
            cur += *p;
        }
    }
    if (parts.empty() || relative[std::strlen(relative) - 1] == '/') {
        *why = "path names no file";
        return -1;
    }
    int dir = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        *why = "output folder cannot be opened";
        return -1;
    }
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const int next = ::openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(dir);
        if (next < 0) {
            *why = errno == ELOOP || errno == ENOTDIR ? "path leaves the output folder" : "folder in path does not exist";
            return -1;
        }
        dir = next;
    }
    const int fd = ::openat(dir, parts.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    const int e = errno;
    ::close(dir);
    if (fd < 0) *why = e == ELOOP ? "path leaves the output folder" : "cannot create file";
    return fd;
}

// Probes the folders a session writes to at its start (see unwritable_folders.h). The probe makes
// a file of its own, exclusive and with a name of this process, and reserves a block for it: a
// full disk often still grants the name and refuses only the data. The reservation is answered by
// the file system at once; flushing written data instead waited on the disk, which on a busy
// machine held the start for tens to hundreds of milliseconds.
#include "host/startup/unwritable_folders.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace fs = std::filesystem;

std::string startup_folder_write_problem(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return ec.message();
    const fs::path probe = folder / (".write-check." + std::to_string(getpid()));
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::strerror(errno);
    // Where the file system cannot reserve, the C library writes the block itself.
    int e = ::posix_fallocate(fd, 0, 4096);
    if (::close(fd) != 0 && !e) e = errno;
    ::unlink(probe.c_str());
    return e ? std::strerror(e) : std::string();
}

std::vector<std::string> startup_report_unwritable_folders(const std::vector<StartupWrittenFolder>& folders) {
    std::vector<std::string> lines;
    std::vector<fs::path> done;
    for (size_t i = 0; i < folders.size(); ++i) {
        std::error_code ec;
        const fs::path at = fs::weakly_canonical(folders[i].folder, ec);
        const fs::path key = ec ? folders[i].folder : at;
        bool seen = false;
        for (const fs::path& d : done) seen = seen || d == key;
        if (seen) continue;
        done.push_back(key);
        const std::string why = startup_folder_write_problem(folders[i].folder);
        if (why.empty()) continue;
        // Every later entry for the same folder joins this one's line.
        std::string holds = folders[i].holds;
        std::vector<std::string> more;
        for (size_t j = i + 1; j < folders.size(); ++j) {
            const fs::path other = fs::weakly_canonical(folders[j].folder, ec);
            if ((ec ? folders[j].folder : other) == key) more.push_back(folders[j].holds);
        }
        for (size_t k = 0; k < more.size(); ++k) holds += (k + 1 == more.size() ? " and " : ", ") + more[k];
        lines.push_back("ambertide: " + folders[i].folder.string() + " cannot be written (" + why + "): " + holds +
                        " last only for this session");
        std::fprintf(stderr, "%s\n", lines.back().c_str());
    }
    return lines;
}

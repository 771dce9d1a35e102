// Atomic file replacement on POSIX, on the fresh-file primitive: write + fsync a new temporary
// file, rename(2) over the target (atomic within one file system), then fsync the folder so the
// rename itself survives a crash.
#include "platform/atomic_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <algorithm>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fresh_file.h"

namespace psx {
namespace {

// Leaves the reason in errno when it returns false, and the callers read it from there. A write
// may accept fewer bytes than asked, so 10 bytes taken as 6 and then 4 need two rounds. Empty data
// succeeds without a write.
bool write_all(int fd, std::string_view data) {
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A zero return sets no errno, so one is supplied for the caller's message. Stopping here
        // also keeps the loop from spinning without progress.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// Returns false in every case, so a caller can fill in the message and leave in one statement. An
// err of 0 means there is no system reason to append.
bool fail(std::string* error, const char* text, int err = 0) {
    if (error) *error = err ? std::string(text) + ": " + std::strerror(err) : std::string(text);
    return false;
}

// A path such as "saves/" has a folder but an empty filename, so it is refused like an empty path.
bool has_filename(const std::filesystem::path& target) { return !target.empty() && !target.filename().empty(); }

}  // namespace

int atomic_file_remove_stale(const std::filesystem::path& target) {
    if (!has_filename(target)) return 0;
    const std::filesystem::path folder = target.parent_path();
    const std::string base = target.filename().string(), dir = folder.empty() ? "." : folder.string();
    DIR* d = ::opendir(dir.c_str());
    if (!d) return 0;
    int removed = 0;
    while (const dirent* e = ::readdir(d)) {
        // A pid of 0 or below must not reach kill, which would take it as a process group. Only
        // ESRCH proves the writer is gone; EPERM, for example, means it runs under another user.
        const long pid = psx_fresh_file_temp_owner(e->d_name, base.c_str());
        // Only a writer that no longer exists: a live one may be about to rename its file.
        if (pid <= 0 || pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        const std::string path = dir + "/" + e->d_name;
        struct stat st;
        // lstat looks at the entry itself, so a symbolic link with a matching name is not a
        // regular file and stays.
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) == 0) ++removed;
    }
    ::closedir(d);
    return removed;
}

// Works in two passes: the first only collects target names, the second lets
// atomic_file_remove_stale apply its own checks to each.
int atomic_folder_remove_stale(const std::filesystem::path& folder) {
    DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return 0;
    std::vector<std::string> targets;
    while (const dirent* e = ::readdir(d)) {
        // "<base>.<pid>.<rand>.tmp" or "<base>.<pid>.tmp": the base is what the owner check needs.
        std::string name = e->d_name;
        // The length test comes first, so size() - 4 cannot wrap, and at least one character
        // remains before ".tmp".
        if (name.size() < 5 || name.compare(name.size() - 4, 4, ".tmp") != 0) continue;
        // Today's writers make the longer form, so it is tried first.
        const std::string stem = name.substr(0, name.size() - 4);
        const size_t last = stem.rfind('.');
        // For the stem "a.bin.41.x9", last is 8 and before is 5, so "a.bin" is tried first. For
        // "a.bin.41" the first try is "a", then "a.bin". A last of 0 is excluded because last - 1
        // would wrap.
        const size_t before = last == std::string::npos || last == 0 ? std::string::npos : stem.rfind('.', last - 1);
        for (size_t cut : {before, last}) {
            if (cut == std::string::npos || cut == 0) continue;
            const std::string base = stem.substr(0, cut);
            if (psx_fresh_file_temp_owner(e->d_name, base.c_str()) > 0) {
                targets.push_back(base);
                break;
            }
        }
    }
    ::closedir(d);
    int removed = 0;
    // Several leftovers of one target give the same base; sorting puts them side by side for
    // unique, so the folder is scanned once per target.
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    for (const std::string& t : targets) removed += atomic_file_remove_stale(folder / t);
    return removed;
}

// Constructor and destructor are defined here because the header only declares PsxFreshFile, and
// unique_ptr needs the complete type to delete it.
PreparedFile::PreparedFile() = default;
PreparedFile::~PreparedFile() {
    if (file_) psx_fresh_file_cancel(file_.get());
}
bool PreparedFile::prepared() const { return file_ && file_->fd >= 0; }

bool atomic_prepare_file(const std::filesystem::path& target, std::string_view contents, PreparedFile& out,
                         std::string* error) {
    // Reusing an object drops its earlier uncommitted file, even when the new target is then
    // refused.
    if (out.file_) psx_fresh_file_cancel(out.file_.get());
    if (!has_filename(target)) return fail(error, "destination has no filename");
    atomic_file_remove_stale(target);
    if (!out.file_) out.file_ = std::make_unique<PsxFreshFile>();
    PsxFreshFile* f = out.file_.get();
    if (psx_fresh_file_begin(f, target.c_str(), 0644) < 0) return fail(error, "temporary write failed", errno);
    // The contents must be on disk before any rename; otherwise a crash could leave the new name
    // on incomplete data.
    if (!write_all(f->fd, contents) || ::fsync(f->fd) != 0) {
        // Saved first, since the cleanup may change errno.
        const int e = errno;
        psx_fresh_file_cancel(f);
        return fail(error, "temporary write failed", e);
    }
    return true;
}

bool atomic_commit_file(PreparedFile& file, std::string* error) {
    if (!file.prepared()) return fail(error, "temporary write failed");
    if (psx_fresh_file_commit(file.file_.get()) != 0) {
        const int e = errno;
        // A close that failed reports the write; a rename that failed, the replacement.
        return fail(error, e == EISDIR || e == ENOTEMPTY || e == EXDEV || e == EBUSY ? "atomic replace failed"
                                                                                      : "temporary write failed",
                    e);
    }
    return true;
}

bool atomic_write_file(const std::filesystem::path& target, std::string_view contents, std::string* error) {
    PreparedFile f;
    return atomic_prepare_file(target, contents, f, error) && atomic_commit_file(f, error);
}

bool atomic_create_file(const std::filesystem::path& target, std::string_view contents, std::string* error,
                        bool* existed) {
    if (existed) *existed = false;
    if (!has_filename(target)) return fail(error, "destination has no filename");
    struct stat st;
    // A shortcut that avoids writing a temporary file. With lstat, even a dangling link counts as
    // existing.
    if (::lstat(target.c_str(), &st) == 0) {
        if (existed) *existed = true;
        return true;
    }
    atomic_file_remove_stale(target);
    PsxFreshFile f;
    if (psx_fresh_file_begin(&f, target.c_str(), 0644) < 0) return fail(error, "temporary create failed", errno);
    if (!write_all(f.fd, contents) || ::fsync(f.fd) != 0) {
        const int e = errno;
        psx_fresh_file_cancel(&f);
        return fail(error, "temporary write failed", e);
    }
    // link(2) refuses an existing target, which rename(2) would replace.
    const bool linked = ::link(f.temp, target.c_str()) == 0;
    const int link_errno = errno;
    // The temporary name is dropped on success too: the target is by then a second name for the
    // same inode, so the contents stay.
    psx_fresh_file_cancel(&f);
    if (!linked) {
        // EEXIST here means another writer created the target after the lstat above, which counts
        // as success.
        if (link_errno != EEXIST) return fail(error, "publish failed", link_errno);
        if (existed) *existed = true;
        return true;
    }
    // The folder: the link itself must survive a crash.
    const std::string folder = target.parent_path().empty() ? "." : target.parent_path().string();
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) ::fsync(dfd), ::close(dfd);
    return true;
}

}  // namespace psx

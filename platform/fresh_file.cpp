// Fresh files (see fresh_file.h). Only async-signal-safe calls: no allocation, no stdio.
#include "platform/fresh_file.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace {

size_t text_length(const char* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// Adds s at index n and moves n to the new terminator, so calls chain. One byte stays reserved for
// the zero: cap 4096 holds at most 4095 characters. On false the part that fitted has been copied
// but not terminated.
bool append(char* out, size_t cap, size_t& n, const char* s) {
    for (; *s; ++s) {
        if (n + 1 >= cap) return false;
        out[n++] = *s;
    }
    out[n] = 0;
    return true;
}

// Digits come out lowest first and are then reversed: 1295 in base 36 gives "zz". The do-while
// makes 0 print as "0".
bool append_number(char* out, size_t cap, size_t& n, unsigned long v, unsigned base) {
    char digits[24];
    int k = 0;
    do digits[k++] = "0123456789abcdefghijklmnopqrstuvwxyz"[v % base]; while ((v /= base) && k < 23);
    char text[24];
    for (int i = 0; i < k; ++i) text[i] = digits[k - 1 - i];
    text[k] = 0;
    return append(out, cap, n, text);
}

// Unpredictable enough that a name cannot be planted ahead; O_EXCL makes it safe regardless.
uint64_t random_word() {
    static std::atomic<uint64_t> sequence{0};
    uint64_t r = 0;
    // GRND_NONBLOCK makes the call fail rather than wait when the kernel's pool is not ready; the
    // clock then supplies the word.
    if (::getrandom(&r, sizeof r, GRND_NONBLOCK) != (ssize_t)sizeof r) {
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        r = (uint64_t)ts.tv_nsec * 0x9E3779B97F4A7C15ull ^ (uint64_t)ts.tv_sec;
    }
    // The multiplier is odd, so successive counts differ even in the low bits the caller keeps,
    // and two calls that read the same clock value still get different names.
    return r ^ (++sequence * 0xBF58476D1CE4E5B9ull);
}

// Makes the rename itself durable by syncing the directory entry. "a/b.txt" syncs "a", "/x" syncs
// "/" and a bare "x" syncs ".".
void sync_folder_of(const char* target) {
    char folder[PSX_FRESH_PATH_MAX];
    size_t cut = 0;
    for (size_t i = 0; target[i]; ++i)
        if (target[i] == '/') cut = i;
    if (target[0] == '/' && cut == 0) cut = 1;  // a file at the root: the folder is "/"
    if (cut == 0) folder[0] = '.', folder[1] = 0;
    else {
        for (size_t i = 0; i < cut; ++i) folder[i] = target[i];
        folder[cut] = 0;
    }
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // the rename already happened; the folder's durability is best effort
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

extern "C" int psx_fresh_file_begin(PsxFreshFile* f, const char* path, int mode) {
    if (!f) {
        errno = EINVAL;
        return -1;
    }
    // With fd at -1 and temp empty, cancel has nothing to undo, even after a rejected path.
    f->fd = -1;
    f->target[0] = f->temp[0] = 0;
    if (!path || !*path || path[text_length(path) - 1] == '/') {
        errno = EINVAL;
        return -1;
    }
    size_t n = 0;
    if (!append(f->target, sizeof f->target, n, path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    for (int attempt = 0; attempt < 64; ++attempt) {
        n = 0;
        append(f->temp, sizeof f->temp, n, path);
        // The suffix needs at most 24 characters (two dots, a 10-digit pid, 8 base-36 digits for
        // 39 bits, ".tmp"), which the 32 extra bytes of temp cover.
        if (!append(f->temp, sizeof f->temp, n, ".") ||
            !append_number(f->temp, sizeof f->temp, n, (unsigned long)::getpid(), 10) ||
            !append(f->temp, sizeof f->temp, n, ".") ||
            !append_number(f->temp, sizeof f->temp, n, (unsigned long)(random_word() & 0x7FFFFFFFFFull), 36) ||
            !append(f->temp, sizeof f->temp, n, ".tmp")) {
            errno = ENAMETOOLONG;
            return -1;
        }
        f->fd = ::open(f->temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (f->fd >= 0) return f->fd;
        // Only a name collision is worth another draw; a missing folder or a denied permission
        // would fail the same way again.
        if (errno != EEXIST) break;
    }
    f->temp[0] = 0;
    return -1;
}

// The contents are synced before the rename, so the name does not come to refer to data not yet on
// disk. e keeps the first failure's errno, which the later close and unlink could overwrite.
extern "C" int psx_fresh_file_commit(PsxFreshFile* f) {
    if (!f || f->fd < 0 || !f->temp[0]) {
        errno = EINVAL;
        return -1;
    }
    bool ok = ::fsync(f->fd) == 0;
    int e = errno;
    if (::close(f->fd) != 0 && ok) ok = false, e = errno;
    f->fd = -1;
    // rename(2) replaces a link or a special file at the name itself; it refuses a folder.
    if (ok && ::rename(f->temp, f->target) != 0) ok = false, e = errno;
    if (!ok) {
        ::unlink(f->temp);
        f->temp[0] = 0;
        errno = e;
        return -1;
    }
    f->temp[0] = 0;
    sync_folder_of(f->target);
    return 0;
}

// Needs a record that begin has filled in. Repeating it, or calling it after commit, does nothing,
// since both leave fd at -1 and temp empty.
extern "C" void psx_fresh_file_cancel(PsxFreshFile* f) {
    if (!f) return;
    if (f->fd >= 0) ::close(f->fd);
    f->fd = -1;
    if (f->temp[0]) ::unlink(f->temp);
    f->temp[0] = 0;
}

extern "C" int psx_fresh_file_write(const char* path, const void* data, size_t len, int mode) {
    PsxFreshFile f;
    if (psx_fresh_file_begin(&f, path, mode) < 0) return -1;
    const char* p = static_cast<const char*>(data);
    while (len > 0) {
        const ssize_t w = ::write(f.fd, p, len);
        if (w < 0 && errno == EINTR) continue;
        // A write that returns 0 sets no errno and would loop forever, so it is reported as EIO.
        if (w <= 0) {
            const int e = w < 0 ? errno : EIO;
            psx_fresh_file_cancel(&f);
            errno = e;
            return -1;
        }
        p += w;
        len -= (size_t)w;
    }
    return psx_fresh_file_commit(&f);
}

extern "C" long psx_fresh_file_temp_owner(const char* name, const char* base) {
    if (!name || !base || !*base) return 0;
    const size_t bl = text_length(base);
    // A name shorter than base stops here, as its terminator differs from base's character.
    for (size_t i = 0; i < bl; ++i)
        if (name[i] != base[i]) return 0;
    const char* p = name + bl;
    if (*p++ != '.') return 0;
    long pid = 0;
    int digits = 0;
    // An eleventh digit is left unread and fails the checks for a dot below.
    for (; *p >= '0' && *p <= '9' && digits < 10; ++p, ++digits) pid = pid * 10 + (*p - '0');
    if (digits == 0 || pid <= 0) return 0;
    const auto is_tail = [](const char* t) {
        return t[0] == '.' && t[1] == 't' && t[2] == 'm' && t[3] == 'p' && t[4] == 0;
    };
    if (is_tail(p)) return pid;  // the older "<base>.<pid>.tmp"
    if (*p++ != '.') return 0;
    int r = 0;
    for (; (*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z'); ++p) ++r;
    // An empty random part, as in "log.123..tmp", is refused.
    if (r == 0 || !is_tail(p)) return 0;
    return pid;
}

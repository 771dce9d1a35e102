// Report text and crash-safe replacement (see the header). Called from the crash handlers, the
// exit hook and the freeze watchdog's thread.
#include "diag/report_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/fresh_file.h"
#include "platform/text_number.h"

// Formats straight into the free tail and returns false when the text and its terminator don't
// both fit. With cap 16 and n 10, five characters fit and six fail.
bool DiagText::add(const char* fmt, ...) {
    if (n >= cap) return false;
    va_list ap;
    va_start(ap, fmt);
    const int w = std::vsnprintf(buf + n, cap - n, fmt, ap);
    va_end(ap);
    // vsnprintf has already written a cut-off piece by now, so the terminator goes back to
    // position n to restore the earlier text.
    if (w < 0 || size_t(w) >= cap - n) {
        buf[n] = 0;
        return false;
    }
    n += size_t(w);
    return true;
}

// Tests the room before copying, so a refusal leaves the buffer untouched. The copy includes the
// terminator.
bool DiagText::put(const char* s) {
    const size_t len = std::strlen(s);
    if (n + len + 1 > cap) return false;
    std::memcpy(buf + n, s, len + 1);
    n += len;
    return true;
}

bool DiagText::hex(const uint8_t* p, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        // Three bytes are one pair plus room for the terminator written after the loop.
        if (cap - n < 3) return false;
        text_write_hex(buf + n, p + i, 1);
        n += 2;
    }
    if (n < cap) buf[n] = 0;
    return true;
}

// A null `s` counts as empty text. `max` counts characters kept: an escaped quote uses two bytes
// but one of `max`, and a dropped control character uses none.
bool DiagText::escaped(const char* s, size_t max, bool blank_controls) {
    size_t used = 0;
    for (; s && *s && used < max; ++s) {
        // Unsigned, so that bytes from 0x80 up are not taken for control characters and pass
        // through unchanged.
        const unsigned char c = (unsigned char)*s;
        if (c < 0x20 && !blank_controls) continue;
        const bool esc = c == '"' || c == '\\';
        if (n + (esc ? 2 : 1) + 1 > cap) return false;
        if (esc) buf[n++] = '\\';
        buf[n++] = c < 0x20 ? ' ' : char(c);
        ++used;
    }
    if (n < cap) buf[n] = 0;
    return true;
}

bool diag_replace_file(const char* path, const char* p, size_t len) {
    return path && psx_fresh_file_write(path, p, len, 0644) == 0;
}

namespace {

// "start-end perms offset dev inode path": the fields this lookup needs, false for a malformed line.
bool parse_map_line(const char* l, uintptr_t& start, uintptr_t& end, uintptr_t& offset, const char*& path) {
    // Both lambdas advance the same cursor `l`, so the order of calls below must follow the order
    // of the fields. Only lower-case digits count, and at least one is required.
    auto hex = [&l](uintptr_t& v) {
        v = 0;
        const char* from = l;
        for (;; ++l) {
            const char c = *l;
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0) break;
            v = v << 4 | uintptr_t(d);
        }
        return l != from;
    };
    auto skip_field = [&l] {
        while (*l && *l != ' ') ++l;
        while (*l == ' ') ++l;
    };
    if (!hex(start) || *l++ != '-' || !hex(end) || *l != ' ') return false;
    ++l;
    skip_field();  // perms
    if (!hex(offset)) return false;
    while (*l == ' ') ++l;
    skip_field();  // device
    skip_field();  // inode
    // For a mapping without a name the cursor stands on the terminator here, so the path is empty
    // rather than null.
    path = l;
    return true;
}

}  // namespace

bool diag_module_of(uintptr_t addr, char* path, size_t cap, uintptr_t* base) {
    // `line` outlives a single read because a map line may straddle two chunks. `image_path` has
    // the same size, so any path cut from `line` fits.
    static char chunk[4096], line[4352], image_path[sizeof line];  // static: a handler's stack may be small
    if (path && cap) path[0] = 0;
    if (base) *base = 0;
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Maps are listed by address and a file's first mapping (offset 0) starts its image.
    uintptr_t image_start = 0;
    image_path[0] = 0;
    size_t used = 0;
    bool found = false, eof = false;
    while (!found && !eof) {
        const ssize_t r = ::read(fd, chunk, sizeof chunk);
        if (r < 0 && errno == EINTR) continue;
        // End of file and a read error both end the search; an interrupted read was retried above.
        eof = r <= 0;
        for (ssize_t i = 0; !found && i < (eof ? 1 : r); ++i) {
            // At the end one newline is made up, so a last line without its own is still parsed.
            const char c = eof ? '\n' : chunk[i];
            if (c != '\n') {
                // Characters beyond the buffer are dropped, but the line is still read to its
                // newline, so the next one starts clean.
                if (used + 1 < sizeof line) line[used++] = c;
                continue;
            }
            line[used] = 0;
            used = 0;
            uintptr_t start = 0, end = 0, offset = 0;
            const char* file = nullptr;
            if (!parse_map_line(line, start, end, offset, file) || file[0] != '/') continue;
            if (offset == 0) {
                image_start = start;
                std::memcpy(image_path, file, std::strlen(file) + 1);
            }
            if (addr < start || addr >= end) continue;
            found = true;
            const bool same = std::strcmp(image_path, file) == 0;
            // With /a mapped at 0x1000-0x2000 offset 0 and at 0x2000-0x5000 offset 0x1000, address
            // 0x3000 gives base 0x1000. If the last offset-0 mapping belongs to another file, the
            // base is worked out from this mapping's own offset.
            if (base) *base = same ? image_start : start - offset;
            if (path && cap) {
                const size_t n = std::min(std::strlen(file), cap - 1);
                std::memcpy(path, file, n);
                path[n] = 0;
            }
        }
    }
    ::close(fd);
    return found;
}

// `bytes` counts only for the call that creates the block, so users of one slot must agree on the
// size.
char* diag_block(std::atomic<char*>& slot, size_t bytes) {
    char* b = slot.load();
    if (b) return b;
    void* m = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    char* expected = nullptr;
    // Two threads may both map a block. The loser unmaps its own and returns the winner's, which
    // the failed exchange left in `expected`.
    if (!slot.compare_exchange_strong(expected, static_cast<char*>(m))) {
        ::munmap(m, bytes);
        return expected;
    }
    return static_cast<char*>(m);
}

void diag_utc_stamp(long long now, char* out, size_t cap) {
    if (!out || !cap) return;
    out[0] = 0;
    if (now < 0) return;
    const long long days = now / 86400, secs = now % 86400;
    // Civil date from days since 1970-01-01 (proleptic Gregorian, eras of 400 years).
    const long long z = days + 719468, era = z / 146097, doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    // Years start in March here, which puts the leap day last. For 951782400, day 11016, this
    // gives yoe 399, doy 365 and mp 11.
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    // January and February (mp 10 and 11) belong to the next calendar year, hence the added one.
    // The example ends as day 29, month 2, year 2000.
    const long long d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9, y = yoe + era * 400 + (m <= 2);
    std::snprintf(out, cap, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", y, m, d, secs / 3600, secs / 60 % 60, secs % 60);
}

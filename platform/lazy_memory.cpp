// Page-aware clearing (see lazy_memory.h) through /proc/self/pagemap: one 64-bit entry per page,
// bit 63 present, bit 62 swapped. A page with neither was never written (or was dropped back to
// the zero page), so it needs no clearing. Any thread; the descriptor is opened once.
#include "platform/lazy_memory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr uint64_t kPresent = 1ull << 63, kSwapped = 1ull << 62;
// Below this a plain memset is cheaper than reading the page map.
constexpr size_t kMinPaged = 64 * 1024;

size_t page_size() {
    static const size_t size = size_t(sysconf(_SC_PAGESIZE));
    return size;
}

int pagemap_fd() {
    static const int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    return fd;
}

// Calls visit(first_page, page_count, touched) for runs of pages of [p, p + n) alike in being
// touched; false when the map can't be read (nothing visited after that point).
template <class Visit>
bool walk_pages(const void* p, size_t n, Visit visit) {
    const int fd = pagemap_fd();
    if (fd < 0 || n == 0) return fd >= 0;
    const size_t ps = page_size();
    const uintptr_t first = uintptr_t(p) / ps, last = (uintptr_t(p) + n - 1) / ps;
    uint64_t entries[512];
    uintptr_t run_start = first;
    bool run_touched = false;
    for (uintptr_t page = first; page <= last;) {
        const size_t want = size_t(last - page + 1) < 512 ? size_t(last - page + 1) : 512;
        const ssize_t got = pread(fd, entries, want * 8, off_t(page * 8));
        if (got <= 0 || got % 8 != 0) {
            if (page > run_start) visit(run_start, page - run_start, run_touched);
            return false;
        }
        for (size_t i = 0; i < size_t(got) / 8; ++i, ++page) {
            const bool touched = (entries[i] & (kPresent | kSwapped)) != 0;
            if (page == first) run_touched = touched;
            else if (touched != run_touched) {
                visit(run_start, page - run_start, run_touched);
                run_start = page;
                run_touched = touched;
            }
        }
    }
    visit(run_start, last + 1 - run_start, run_touched);
    return true;
}

}  // namespace

void psx_zero_touched(void* p, size_t n) {
    if (n < kMinPaged) {
        std::memset(p, 0, n);
        return;
    }
    const size_t ps = page_size();
    const uintptr_t lo = uintptr_t(p), hi = lo + n;
    uintptr_t done = lo;  // everything below is handled
    const bool whole = walk_pages(p, n, [&](uintptr_t page, size_t count, bool touched) {
        const uintptr_t a = page * ps < lo ? lo : page * ps;
        const uintptr_t b = (page + count) * ps > hi ? hi : (page + count) * ps;
        if (touched) std::memset(reinterpret_cast<void*>(a), 0, b - a);
        done = b;
    });
    if (!whole) std::memset(reinterpret_cast<void*>(done), 0, hi - done);
}

long psx_pages_touched(const void* p, size_t n) {
    long touched = 0;
    if (!walk_pages(p, n, [&](uintptr_t, size_t count, bool t) {
            if (t) touched += long(count);
        }))
        return -1;
    return touched;
}

// Memory that costs nothing until it is written: clearing that skips pages the process never
// touched, and record arrays allocated on their first write. Start-up and the machine resets use
// the first so a fresh process does not fault in statics that are already zero; the diagnostic
// rings use the second so they stay out of the executable's zero-filled data.
#pragma once
#include <stddef.h>

#ifdef __cplusplus
#include <atomic>
#include <cstdlib>

extern "C" {
#endif

// Makes [p, p + n) zero, writing only the pages that were ever faulted in or swapped out: a page
// of private anonymous memory (zero-filled statics, fresh mmap or calloc blocks) that never was
// reads as zero already. Where the page map can't be read, the whole range is written.
void psx_zero_touched(void* p, size_t n);
// How many pages of [p, p + n) were ever faulted in or swapped out; -1 when the page map can't be
// read. For tests and diagnostics.
long psx_pages_touched(const void* p, size_t n);

#ifdef __cplusplus
}

// N records of T, allocated zero-filled on the first write; until then data() is null, so a
// reader sees no records. One writer thread; readers on other threads see either null or the
// whole zeroed block. The block lives until the process ends (readers may hold its pointer).
template <class T, size_t N>
class PsxLazyArray {
public:
    static constexpr size_t kCapacity = N;
    // Null until the first write.
    const T* data() const { return block_.load(std::memory_order_acquire); }
    // One past the highest record written since the last clear.
    size_t written() const { return written_; }
    // The record to write at i (< N); allocates on the first call. Should the allocation fail,
    // writes go to a scratch record and data() stays null.
    T& slot(size_t i) {
        T* b = block_.load(std::memory_order_relaxed);
        if (!b && !(b = allocate())) return scratch_;
        if (i >= written_) written_ = i + 1;
        return b[i];
    }
    // Zeroes every record written since the last clear (pages never written stay untouched); the
    // block stays.
    void clear() {
        if (T* b = block_.load(std::memory_order_relaxed)) psx_zero_touched(static_cast<void*>(b), written_ * sizeof(T));
        written_ = 0;
    }

private:
    T* allocate() {
        // calloc hands out fresh mapped pages for blocks this large, so nothing is written here.
        T* b = static_cast<T*>(std::calloc(N, sizeof(T)));
        if (b) block_.store(b, std::memory_order_release);
        return b;
    }
    std::atomic<T*> block_{nullptr};
    size_t written_ = 0;  // one past the highest record written since the last clear
    T scratch_{};
};
#endif

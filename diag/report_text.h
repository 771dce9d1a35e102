// Bounded text building and crash-safe file replacement for the diagnostic reports (last-run
// report, heartbeat file, freeze dumps). Everything here works inside a signal handler: no heap,
// no locks, only formatted printing into the caller's buffer and async-signal-safe file calls.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <cstring>

// Text in a caller's buffer. An append that would not fit is dropped whole and the text stays as
// it was, so a document cut by its budget still ends where one append ended.
struct DiagText {
    char* buf;
    size_t cap;
    size_t n;
    void reset() { n = 0; if (cap) buf[0] = 0; }
    bool add(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    bool put(const char* s);
    // The bytes as lower-case hex pairs; stops (returns false) when fewer than 3 bytes remain.
    bool hex(const uint8_t* p, size_t len);
    // `s` inside double quotes left to the caller: quote and backslash get a backslash, control
    // characters are dropped (`blank_controls`: turned into blanks); at most `max` characters.
    bool escaped(const char* s, size_t max, bool blank_controls);
};

// Writes [p, p + len) to `path` through a fresh temporary file beside it (a planted link is never
// followed), synced and renamed over the target, then the folder is synced. A reader sees the old
// file or the whole new one. True when the target now holds the text. Async-signal-safe.
bool diag_replace_file(const char* path, const char* p, size_t len);

// The file mapped at `addr` (an absolute path from the process's map list) and the address its
// image starts at; false, with an empty path and base 0, for memory no file holds. Reads the list
// with plain system calls into a static line buffer: async-signal-safe, one caller at a time.
bool diag_module_of(uintptr_t addr, char* path, size_t cap, uintptr_t* base);

// "%Y-%m-%dT%H:%M:%SZ" of `seconds` since 1970 (UTC) by arithmetic alone: the C library's
// calendar calls may take the time-zone lock, which a crashed thread may hold. Empty when negative.
void diag_utc_stamp(long long seconds, char* out, size_t cap);

// A block of `bytes` mapped on first use and kept for the process (pages cost nothing until
// written, so report buffers stay out of the executable's zero-filled data). Safe inside a signal
// handler; null when the mapping fails.
char* diag_block(std::atomic<char*>& slot, size_t bytes);

// T kept as relaxed atomic words: one thread stores whole copies, others load them without a
// lock and without a data race. A load may mix two stores; callers that need one consistent copy
// guard it with a sequence word (see freeze_heartbeat).
template <class T>
struct DiagAtomicCopy {
    static constexpr size_t kWords = (sizeof(T) + 7) / 8;
    std::atomic<uint64_t> w[kWords];
    void store(const T& v) {
        uint64_t tmp[kWords] = {};
        std::memcpy(tmp, &v, sizeof(T));
        for (size_t i = 0; i < kWords; ++i) w[i].store(tmp[i], std::memory_order_relaxed);
    }
    T load() const {
        uint64_t tmp[kWords];
        for (size_t i = 0; i < kWords; ++i) tmp[i] = w[i].load(std::memory_order_relaxed);
        T v;
        std::memcpy(&v, tmp, sizeof(T));
        return v;
    }
};

// Formatted text appended into a caller's buffer: never past its size, cut at the end when it
// does not fit (fits() then says so). The JSON writers of the loader and the comparisons use it.
#pragma once
#include <stdarg.h>
#include <stdio.h>

#include <algorithm>

struct TextOut {
    char* buf;
    int size;
    int len = 0;
    bool ok = true;
    TextOut(char* b, int s) : buf(b), size(s) {
        if (size > 0) buf[0] = 0;
    }
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (size <= 0 || len >= size - 1) {
            ok = false;
            return;
        }
        va_list ap;
        va_start(ap, fmt);
        const int n = vsnprintf(buf + len, size_t(size - len), fmt, ap);
        va_end(ap);
        if (n < 0 || n >= size - len) ok = false;
        if (n > 0) len = std::min(size - 1, len + n);
    }
    int left() const { return size - len; }
    bool fits() const { return ok; }
};

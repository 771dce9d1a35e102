// Bounded text output for the widescreen diagnostics: pieces are appended whole or not at all, the
// buffer always ends in a NUL, and nothing is written past its size.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

struct WsJsonOut {
    char* buf;
    size_t size, at = 0;
    bool full = false;  // a piece did not fit; later pieces are not tried

    WsJsonOut(char* b, size_t n) : buf(b), size(b ? n : 0) {
        if (size) buf[0] = 0;
        else full = true;
    }
    size_t room() const { return size - at; }
    __attribute__((format(printf, 2, 3))) bool put(const char* fmt, ...) {
        if (full) return false;
        va_list ap;
        va_start(ap, fmt);
        const int n = vsnprintf(buf + at, size - at, fmt, ap);
        va_end(ap);
        if (n < 0 || (size_t)n >= size - at) {
            buf[at] = 0;
            full = true;
            return false;
        }
        at += (size_t)n;
        return true;
    }
};

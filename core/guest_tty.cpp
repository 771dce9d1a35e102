// Guest TTY history ring and line echo (see the header). Main thread writes; no lock.
#include "core/guest_tty.h"

#include <cstdio>

namespace {

constexpr uint32_t kRing = 65536;
constexpr uint32_t kLine = 256;
char s_guest_tty_ring[kRing];
uint64_t s_guest_tty_total = 0;
char s_guest_tty_line[kLine + 1];
uint32_t s_guest_tty_line_len = 0;

void tty_flush_line() {
    s_guest_tty_line[s_guest_tty_line_len] = 0;
    std::fprintf(stderr, "tty: %s\n", s_guest_tty_line);
    s_guest_tty_line_len = 0;
}

}  // namespace

void psx_guest_tty_putchar(int ch) {
    char c = static_cast<char>(ch & 0xFF);
    s_guest_tty_ring[s_guest_tty_total & (kRing - 1)] = c;
    ++s_guest_tty_total;
    if (c == '\n') {
        tty_flush_line();
        return;
    }
    if (s_guest_tty_line_len < kLine) {
        if (c != '\r') s_guest_tty_line[s_guest_tty_line_len++] = c;
        return;
    }
    tty_flush_line();
    if (c != '\r') s_guest_tty_line[s_guest_tty_line_len++] = c;
}

size_t psx_guest_tty_snapshot(char* buf, size_t size, uint64_t* total) {
    uint64_t n = size;
    if (n > kRing) n = kRing;
    if (n > s_guest_tty_total) n = s_guest_tty_total;
    if (buf) {
        uint64_t start = s_guest_tty_total - n;
        for (uint64_t i = 0; i < n; ++i) buf[i] = s_guest_tty_ring[(start + i) & (kRing - 1)];
    }
    if (total) *total = s_guest_tty_total;
    return static_cast<size_t>(n);
}

void psx_guest_tty_reset(void) {
    s_guest_tty_total = 0;
    s_guest_tty_line_len = 0;
}

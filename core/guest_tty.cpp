// Guest TTY history ring and line echo (see the header). Main thread writes; no lock.
#include "core/guest_tty.h"

#include <cstdio>

#include "core/state_record.h"

namespace {

// Each guest character goes into a history ring and, unless it is a carriage return or newline,
// into a line buffer that is echoed when a newline comes or the buffer is full. `total` counts
// every character since the reset and also places the next one in the ring. The size must stay a
// power of two, because positions are masked with kRing - 1.
constexpr uint32_t kRing = 65536;
constexpr uint32_t kLine = 256;
// The history ring and the line being gathered: diagnostics, a reset empties both.
struct GuestTtyState {
    char ring[kRing];
    uint64_t total;
    char line[kLine + 1];
    uint32_t line_len;
};
GuestTtyState g_guest_tty;

void tty_flush_line() {
    g_guest_tty.line[g_guest_tty.line_len] = 0;
    std::fprintf(stderr, "tty: %s\n", g_guest_tty.line);
    g_guest_tty.line_len = 0;
}

}  // namespace

void psx_guest_tty_putchar(int ch) {
    char c = static_cast<char>(ch & 0xFF);
    g_guest_tty.ring[g_guest_tty.total & (kRing - 1)] = c;
    ++g_guest_tty.total;
    if (c == '\n') {
        tty_flush_line();
        return;
    }
    if (g_guest_tty.line_len < kLine) {
        if (c != '\r') g_guest_tty.line[g_guest_tty.line_len++] = c;
        return;
    }
    // Only a full line of 256 gets here: it is echoed and this character starts the next one.
    tty_flush_line();
    if (c != '\r') g_guest_tty.line[g_guest_tty.line_len++] = c;
}

size_t psx_guest_tty_snapshot(char* buf, size_t size, uint64_t* total) {
    uint64_t n = size;
    if (n > kRing) n = kRing;
    if (n > g_guest_tty.total) n = g_guest_tty.total;
    if (buf) {
        // Copies oldest first: with 70,000 characters seen and room for 100, it starts at 69,900,
        // ring index 4,364. A null `buf` still yields the counts.
        uint64_t start = g_guest_tty.total - n;
        for (uint64_t i = 0; i < n; ++i) buf[i] = g_guest_tty.ring[(start + i) & (kRing - 1)];
    }
    if (total) *total = g_guest_tty.total;
    return static_cast<size_t>(n);
}

void psx_guest_tty_reset(void) { psx_record_reset(g_guest_tty); }

const PsxStateRecord* psx_guest_tty_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("guest_tty", g_guest_tty, PSX_STATE_DIAGNOSTIC),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

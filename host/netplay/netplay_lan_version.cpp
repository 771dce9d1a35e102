// LAN join lines, their checks and the transport choice (see the header).
#include "host/netplay/netplay_lan_version.h"

#include <cstring>
#include <string>

namespace {

// Cuts the version and game lines out of a join message, compares such lines from two sides, and
// picks a transport number. Both extractors share one copier, which skips a number of newlines,
// stops at CR, LF or a full buffer, and leaves empty text when the message ends early. The two
// checks trim their inputs first, and nothing is kept between calls.
void copy_line(const char* join, int line, bool keep_utf8, char* buf, size_t size) {
    if (!buf || !size) return;
    buf[0] = '\0';
    if (!join) return;
    const char* p = join;
    for (int i = 0; i < line; ++i) {
        p = std::strchr(p, '\n');
        if (!p) return;
        ++p;
    }
    size_t n = 0;
    for (; *p && *p != '\n' && *p != '\r' && n + 1 < size; ++p) {
        // Plain char may be signed; without the cast a UTF-8 byte such as 0xC3 could turn negative
        // and fail the 0x80 test.
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool ok = (c >= 0x20 && c <= 0x7E) || (keep_utf8 && c >= 0x80);
        buf[n++] = ok ? static_cast<char>(c) : '?';
    }
    buf[n] = '\0';
}

std::string trimmed(const char* t) {
    std::string s = t ? t : "";
    size_t a = 0;
    while (a < s.size() && (s[a] == ' ' || s[a] == '\t')) ++a;
    size_t b = s.size();
    while (b > a && (s[b - 1] == '\t' || s[b - 1] == '\n' || s[b - 1] == '\r' || s[b - 1] == ' ')) --b;
    return s.substr(a, b - a);
}

}  // namespace

extern "C" {

void netplay_lan_join_version(const char* join, char* buf, size_t size) { copy_line(join, 6, false, buf, size); }
void netplay_lan_join_game(const char* join, char* buf, size_t size) { copy_line(join, 7, true, buf, size); }

int netplay_lan_version_ok(const char* a, const char* b) {
    std::string x = trimmed(a), y = trimmed(b);
    // Two missing versions therefore match, while "1.0" against a missing one does not.
    if (x.empty()) x = "dev";
    if (y.empty()) y = "dev";
    return x == y ? 1 : 0;
}

int netplay_lan_game_ok(const char* a, const char* b) {
    const std::string x = trimmed(a), y = trimmed(b);
    return !x.empty() && x == y ? 1 : 0;
}

int psx_transport_decide(int transport, int force_relay, int a, int b, int c, int d, int ice_usable) {
    // A forced relay is settled first: it yields 2 or -1 and never falls back to a direct
    // connection.
    if (force_relay && ice_usable && transport != 2) return 2;
    if (force_relay) return -1;
    if (a || transport == 2) return 0;
    if (b || c) return d ? 0 : -1;
    if (ice_usable && transport == 1) return 1;
    return 0;
}
}

// Netplay exit, start-failure and seat texts (see the header).
#include "host/netplay/netplay_exit_reason.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Maps netplay codes and system errors to sentences for the player, and holds two small decisions
// about boot settings. Exit codes are looked up in a fixed table, while start failures run through
// a chain of tests in which the first match wins. The report text reuses the start-failure text
// after replacing the addresses it is given, so both share one set of sentences. Nothing is kept
// between calls: results go into the caller's buffer or record, or point at constant strings.
struct Reason {
    const char* code;
    const char* text;
};
constexpr Reason kReasons[] = {
    {"netplay_boot_mismatch",
     "The match ended: the players' consoles started differently (different BIOS image or boot settings)."},
    {"netplay_peer_disconnect", "The match ended: the other player left or stopped responding."},
    {"netplay_load_failed", "The match ended: a player could not load the shared save state."},
    {"netplay_load_stall", "The match ended: loading the shared save state timed out."},
    {"netplay_link_stall", "The match ended: could not connect to the other player in time."},
    {"netplay_admit_stall", "The match ended: the players' games stopped running in step."},
};

bool printable_note(const char* t) {
    if (!t) return false;
    const size_t n = std::strlen(t);
    // The cap of 80 lets the note fit its 128-byte buffer: the words around it and the longest
    // error number add at most 28 characters.
    if (n < 1 || n > 80) return false;
    // Bytes above 0x7E fail too, so a localized UTF-8 system message is dropped and the sentence
    // shows the error number alone.
    for (size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(t[i]) < 0x20 || static_cast<unsigned char>(t[i]) > 0x7E) return false;
    return true;
}

// Host and port of a bind text split at its last ':' (an empty host reads "0.0.0.0"); both empty
// when the host part is 64 characters or longer.
void split_bind(const char* bind, std::string& host, std::string& port) {
    host.clear();
    port.clear();
    const std::string b = bind ? bind : "";
    const size_t colon = b.rfind(':');
    const std::string h = colon == std::string::npos ? b : b.substr(0, colon);
    if (h.size() >= 64) return;
    host = h.empty() ? "0.0.0.0" : h;
    if (colon != std::string::npos) port = b.substr(colon + 1);
}

bool all_digits(const std::string& s) {
    // Five digits is the length of the highest port number, 65535. Length and digits are checked
    // here, not the value.
    if (s.empty() || s.size() > 5) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

extern "C" {

const char* netplay_exit_reason_text(const char* code) {
    if (!code) return nullptr;
    for (const Reason& r : kReasons)
        if (std::strcmp(r.code, code) == 0) return r.text;
    return nullptr;
}

void netplay_start_failure_text(int code, int library_present, const char* bind, const char* peer, int stage,
                                int sys_errno, const char* sys_text, char* buf, size_t size) {
    if (!buf || !size) return;
    buf[0] = '\0';
    std::string host, port;
    split_bind(bind, host, port);
    char note[128];
    if (printable_note(sys_text))
        std::snprintf(note, sizeof note, "(system error %d: %s)", sys_errno, sys_text);
    else
        std::snprintf(note, sizeof note, "(system error %d)", sys_errno);
    const char* b = bind ? bind : "";
    const char* p = peer ? peer : "";
    const char* h = host.c_str();
    const char* pt = port.c_str();
    const int e = sys_errno;
    // Tested first, so a missing library outranks the code and stage.
    if (!library_present) {
        std::snprintf(buf, size, "This build has no netplay: it was built without the netplay library.");
    } else if (code == -3 && stage == 1 && (e == 13 || e == 10013)) {
        std::snprintf(buf, size, "Netplay could not open UDP port %.5s on %.15s (system error %d). The operating "
                      "system does not allow this port. Choose another port and start again.", pt, h, e);
    } else if (code == -3 && stage == 1 && (e == 48 || e == 98 || e == 10048)) {
        std::snprintf(buf, size, "Netplay could not open UDP port %.5s on %.15s (system error %d). Another program "
                      "or the operating system holds that port. Choose another port and start again.", pt, h, e);
    } else if (code == -3 && stage == 1 && (e == 49 || e == 99 || e == 10049)) {
        std::snprintf(buf, size, "Netplay could not listen on %.15s (system error %d). That address is not one of "
                      "this computer's addresses. Check the listen address and start again.", h, e);
    } else if (code == -3 && stage == 1) {
        std::snprintf(buf, size, "Netplay could not open UDP port %.5s on %.15s %s.", pt, h, note);
    } else if (code == -3 && stage == 3) {
        std::snprintf(buf, size, "Netplay could not open a network socket %s.", note);
    } else if (code == -3 && stage == 2) {
        std::snprintf(buf, size, "Netplay could not start: \"%.60s\" is not an address and a port to listen on.", b);
    } else if (code == -3 && stage == 4) {
        std::snprintf(buf, size, "Netplay could not start: the other player's address \"%.60s\" could not be used.", p);
    } else if (code == -3) {
        std::snprintf(buf, size, "Netplay could not start its connection on %.60s.", b);
    } else if (code == -4) {
        std::snprintf(buf, size, "Netplay could not start the online connection.");
    } else {
        std::snprintf(buf, size, "Netplay could not start (code %d).", code);
    }
}

void netplay_start_failure_report_text(int code, int library_present, const char* bind, const char* peer,
                                       int stage, int sys_errno, const char* sys_text, char* buf, size_t size) {
    const std::string b = bind ? bind : "";
    const size_t colon = b.rfind(':');
    std::string anon = "(address)";
    if (colon != std::string::npos && all_digits(b.substr(colon + 1))) anon += b.substr(colon);
    const char* anon_peer = peer && *peer ? "(address)" : "";
    netplay_start_failure_text(code, library_present, anon.c_str(), anon_peer, stage, sys_errno, sys_text, buf, size);
}

int netplay_seat_refusal(int kind, int port, char* buf, size_t size) {
    if (kind == 0) return 0;
    // The refusal stands even when there is no buffer for its text.
    if (!buf || size == 0) return 1;
    const char* what = kind == 1 ? "PS1 Mouse" : kind == 2 ? "neGcon" : kind == 3 ? "GunCon"
                                                                                  : "device that is not a pad";
    std::snprintf(buf, size, "Netplay needs a pad or the keyboard: port %d is set to a %s. Change the "
                  "controller for that port and start again.", port, what);
    return 1;
}

int netplay_boot_mode_settle(const NetplayBootMode* local, NetplayBootMode* session) {
    if (!local || !session) return 0;
    int differed = 0;
    for (int i = 0; i < 3; ++i) {
        const int a = local->flags[i] != 0, b = session->flags[i] != 0;
        // The loop does not stop at the first difference, because each session flag has to be
        // overwritten. Local {1, 0, 2} against session {1, 1, 1} leaves {1, 0, 1} and returns 1,
        // since 2 counts as 1.
        differed |= a != b;
        session->flags[i] = a;
    }
    return differed;
}

int netplay_boot_mismatch_final(uint32_t start, uint32_t now, uint32_t hold) {
    // The unsigned difference stays right when the millisecond clock wraps: start 0xFFFFFF00 and
    // now 0x00000B00 are 3072 ms apart, which passes a hold of 3000.
    return start != 0 && now - start >= hold ? 1 : 0;
}
}

// Start refusals and launch status. Every problem that stops a start passes through here so the
// player is told once, standard error gets one line and the last-run report finds one record.
// Texts are stored with folder names removed: reports leave the machine, paths would name users.
#include "host/disc/start_refusal.h"

#include "config/runtime_paths.h"
#include "core/state_contents.h"
#include "diag/crash_trace.h"
#include "host/disc/disc_state.h"
#include "platform/env_switch.h"

#include <SDL.h>
#include <cstdio>
#include <cstring>

namespace {
// The first refusal and the launcher's status rows; psx_start_refusal_reset clears them.
struct RefusalRecord {
    // An empty kind means that no refusal is held; there is no separate flag. Longer texts are cut
    // to fit these arrays.
    char kind[48];
    char title[96];
    char message[1024];
    char row_bios[320];
    char row_disc[320];
};
// The disc warning sits outside the refusal record, so psx_start_refusal_reset leaves it alone.
struct StartRefusalState {
    RefusalRecord refusal{};
    char disc_warning[1024]{};
};
StartRefusalState s;
// Test counters: boxes asked for, and whether they are only counted.
struct BoxCounter {
    int shown = 0;
    bool counted_only = false;
};
BoxCounter s_boxes;
// Goes up by one for each message noted for the player. A caller reads it before a step and passes
// it to refuse_start; if it went from 4 to 5 in between, the player has already been told.
uint32_t s_player_message_seq = 0;
std::string s_player_message_title;
std::string s_player_message_text;
bool s_start_interactive = false;
}  // namespace

uint32_t disc_player_message_seq() { return s_player_message_seq; }
const std::string& disc_player_message_title() { return s_player_message_title; }
const std::string& disc_player_message_text() { return s_player_message_text; }
void disc_player_message_note(const std::string& title, const std::string& text) {
    ++s_player_message_seq;
    s_player_message_title = title;
    s_player_message_text = text;
}
bool disc_start_interactive() { return s_start_interactive; }
void disc_start_set_interactive(bool on) { s_start_interactive = on; }


// The count rises even if the box is then suppressed, so tests can check that one was asked for.
// The SDL call does not return until the box is closed.
static void show_box(uint32_t flags, const std::string& title, const std::string& text) {
    ++s_boxes.shown;
    if (s_boxes.counted_only) return;
    // Best-effort: without a display the call fails and the refusal goes on regardless.
    SDL_ShowSimpleMessageBox(flags, title.c_str(), text.c_str(), nullptr);
}

extern "C" const char* psx_start_refusal_kind(void) { return s.refusal.kind[0] ? s.refusal.kind : nullptr; }

// The first refusal wins: later ones are ignored until a reset, so the report names the original
// cause and not what followed from it. An empty kind is ignored because it would read as no
// refusal.
extern "C" void psx_start_refusal_set(const char* kind, const char* title, const char* message) {
    if (!kind || !kind[0] || psx_start_refusal_kind()) return;
    std::snprintf(s.refusal.kind, sizeof s.refusal.kind, "%s", kind);
    psx_start_refusal_without_folders(s.refusal.title, sizeof s.refusal.title, title);
    psx_start_refusal_without_folders(s.refusal.message, sizeof s.refusal.message, message);
}

extern "C" const char* psx_start_refusal_title(void) { return s.refusal.title; }
extern "C" const char* psx_start_refusal_message(void) { return s.refusal.message; }

extern "C" void psx_start_refusal_reset(void) { s.refusal = {}; }

// A null text empties the row, and unknown row names are ignored.
extern "C" void psx_start_note_launcher(const char* row, const char* text) {
    if (!row) return;
    if (std::strcmp(row, "bios") == 0)
        psx_start_refusal_without_folders(s.refusal.row_bios, sizeof s.refusal.row_bios, text);
    else if (std::strcmp(row, "disc") == 0)
        psx_start_refusal_without_folders(s.refusal.row_disc, sizeof s.refusal.row_disc, text);
}

extern "C" const char* psx_start_launcher_row(const char* row) {
    if (row && std::strcmp(row, "bios") == 0) return s.refusal.row_bios;
    if (row && std::strcmp(row, "disc") == 0) return s.refusal.row_disc;
    return "";
}

extern "C" void psx_disc_warning_set(const char* text) {
    psx_start_refusal_without_folders(s.disc_warning, sizeof s.disc_warning, text);
}
extern "C" const char* psx_disc_warning(void) { return s.disc_warning; }

// Setting bit 0x20 turns an upper-case ASCII letter into its lower-case form, so one range covers
// both: 0x41 becomes 0x61.
static bool is_alnum(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

// Position of the first byte where a path begins in [b, e), or e when none does.
static const char* path_start(const char* b, const char* e) {
    for (const char* p = b; p < e; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // A slash at the very end of the line has nothing after it, so it does not begin a path
        // and the search is over.
        if ((c == '\\' || c == '/') && p + 1 == e) return e;
        if (((c | 0x20) >= 'a' && (c | 0x20) <= 'z') && p + 2 < e && p[1] == ':' && (p[2] == '/' || p[2] == '\\') &&
            (p == b || !is_alnum(static_cast<unsigned char>(p[-1]))))
            return p;
        // Two backslashes begin a network path; the look behind makes sure the match is at the
        // first of them.
        if (c == '\\' && p + 1 < e && p[1] == '\\' && (p == b || p[-1] != '\\')) return p;
        // A single slash starts a path only at the line start or after a blank, quote, bracket or
        // equals sign, and only with another slash later on. So and/or stays whole, and so does a
        // lone /tmp.
        if (c == '/' && (p == b || std::strchr("\t \"'(=", p[-1])) && p + 1 < e && p[1] != ' ' && p[1] != '/' &&
            std::memchr(p + 1, '/', static_cast<size_t>(e - p - 1)))
            return p;
    }
    return e;
}

// Works line by line and cuts the result to cap, always ending it with a zero byte. A null text
// gives the empty string.
extern "C" void psx_start_refusal_without_folders(char* dst, size_t cap, const char* text) {
    if (!dst || cap == 0) return;
    size_t n = 0;
    auto put = [&](const char* s, const char* e) {
        for (; s < e && n + 1 < cap; ++s) dst[n++] = *s;
    };
    if (text) {
        const char* line = text;
        const char* end_all = text + std::strlen(text);
        while (line < end_all) {
            const char* nl = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end_all - line)));
            const char* e = nl ? nl : end_all;
            const char* ps = path_start(line, e);
            if (ps == e) {
                put(line, e);
            } else {
                put(line, ps);
                // Everything from the start of the first path to the last slash on the line is
                // dropped: "cannot open /home/x/game.cue" becomes "cannot open game.cue". With two
                // paths on one line, the words between them go too. last cannot stay null, because
                // each form that path_start accepts contains a slash.
                const char* last = nullptr;
                for (const char* q = ps; q < e; ++q)
                    if (*q == '/' || *q == '\\') last = q;
                put(last + 1, e);
            }
            if (!nl) break;
            put(nl, nl + 1);
            line = nl + 1;
        }
    }
    dst[n] = 0;
}

// Appends a quoted string at *pos and returns 1. If it does not fit it returns 0 with *pos
// unchanged, but part of the text may already be in the buffer, so the caller must overwrite or
// discard it.
int put_json_string(char* dst, size_t size, size_t* pos, const char* text) {
    size_t p = *pos;
    auto fits = [&](size_t k) { return p + k < size; };  // k bytes plus one to spare
    auto put = [&](const char* s, size_t k) {
        if (!fits(k)) return false;
        std::memcpy(dst + p, s, k);
        p += k;
        dst[p] = 0;
        return true;
    };
    if (!(p + 1 < size)) return 0;
    if (!put("\"", 1)) return 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*s) {
        const unsigned char c = *s;
        bool ok = true;
        // Carriage returns are dropped further down, so a Windows line end comes out as one \n
        // escape. Other control bytes become a blank.
        if (c == '\n') ok = put("\\n", 2), ++s;
        else if (c == '"' || c == '\\') {
            const char esc[2] = {'\\', static_cast<char>(c)};
            ok = put(esc, 2), ++s;
        } else if (c == '\r') ++s;
        else if (c < 0x20) ok = put(" ", 1), ++s;
        else if (c < 0x80) ok = put(reinterpret_cast<const char*>(s), 1), ++s;
        else {
            size_t len = 0;
            // A continuation byte cannot be zero, and the tests stop at the first failure, so a
            // sequence cut off by the end of the text is never read past its terminator.
            auto cont = [&](int i) { return s[i] >= 0x80 && s[i] <= 0xBF; };
            // The lead and second byte limits follow UTF-8: they shut out overlong forms (E0
            // followed by less than A0), surrogates (ED followed by A0 or more) and values above
            // 10FFFF (F4 followed by 90 or more).
            if (c >= 0xC2 && c <= 0xDF && cont(1)) len = 2;
            else if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2) && !(c == 0xE0 && s[1] < 0xA0) &&
                     !(c == 0xED && s[1] >= 0xA0))
                len = 3;
            else if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3) && !(c == 0xF0 && s[1] < 0x90) &&
                     !(c == 0xF4 && s[1] >= 0x90))
                len = 4;
            if (len) ok = put(reinterpret_cast<const char*>(s), len), s += len;
            else {
                char u[8];
                std::snprintf(u, sizeof u, "\\u%04x", c);
                ok = put(u, 6), ++s;
            }
        }
        if (!ok) return 0;
    }
    if (!put("\"", 1)) return 0;
    *pos = p;
    return 1;
}

// "null" when it fits with room to spare, else the empty text.
static size_t json_null(char* buf, size_t size) {
    // Four letters and the terminator need five bytes. The callers have already ruled out a size
    // of zero, so the single zero byte below always fits.
    if (size >= 5) {
        std::memcpy(buf, "null", 5);
        return 4;
    }
    buf[0] = 0;
    return 0;
}

static bool put_raw(char* buf, size_t size, size_t* pos, const char* s) {
    // The copy includes the terminator, so the buffer is a complete C string after each piece.
    const size_t k = std::strlen(s);
    if (*pos + k >= size) return false;
    std::memcpy(buf + *pos, s, k + 1);
    *pos += k;
    return true;
}

// keys and values run in parallel, count entries each. If any piece does not fit, the whole result
// is replaced by null, so a reader never sees half an object. The length returned leaves out the
// terminator.
static size_t json_object(char* buf, size_t size, const char* const* keys, const char* const* values, int count) {
    size_t pos = 0;
    bool ok = put_raw(buf, size, &pos, "{");
    for (int i = 0; ok && i < count; ++i) {
        ok = (i == 0 || put_raw(buf, size, &pos, ", ")) && put_json_string(buf, size, &pos, keys[i]) &&
             put_raw(buf, size, &pos, ": ") && put_json_string(buf, size, &pos, values[i]);
    }
    ok = ok && put_raw(buf, size, &pos, "}");
    return ok ? pos : json_null(buf, size);
}

extern "C" size_t psx_start_refusal_json(char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    if (!psx_start_refusal_kind() || size <= 9) return json_null(buf, size);
    const char* keys[] = {"kind", "title", "message"};
    const char* values[] = {s.refusal.kind, s.refusal.title, s.refusal.message};
    return json_object(buf, size, keys, values, 3);
}

extern "C" size_t psx_start_launcher_status_json(char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    // One filled row is enough for an object; the other row is then an empty string.
    if ((!s.refusal.row_bios[0] && !s.refusal.row_disc[0]) || size <= 9) return json_null(buf, size);
    const char* keys[] = {"bios", "disc"};
    const char* values[] = {s.refusal.row_bios, s.refusal.row_disc};
    return json_object(buf, size, keys, values, 2);
}

// Unlike the two functions above, this gives a bare JSON string and not an object.
extern "C" size_t psx_disc_warning_json(char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    if (!s.disc_warning[0]) return json_null(buf, size);
    size_t pos = 0;
    if (!put_json_string(buf, size, &pos, s.disc_warning)) return json_null(buf, size);
    return pos;
}

// The common end of both refusal paths: it marks the exit origin for the crash trace and returns
// 1, which they pass on.
static int finish_refusal(const char* kind) {
    std::fprintf(stderr, "ambertide: start refused (%s)\n", kind ? kind : "");
    psx_crash_trace_set_exit_origin("start_refused");
    return 1;
}

// seq_before is the message number taken before the step that failed. The box shows the full text,
// while the record keeps it without folder names.
int refuse_start(const char* kind, const std::string& title, const std::string& message, uint32_t seq_before) {
    if (s_player_message_seq == seq_before) {
        psx_start_refusal_set(kind, title.c_str(), message.c_str());
        if (s_start_interactive && !runtime_paths_headless()) show_box(SDL_MESSAGEBOX_WARNING, title, message);
    } else {
        // The player already saw why during the failed step; a second box would repeat it.
        psx_start_refusal_set(kind, disc_player_message_title().c_str(), disc_player_message_text().c_str());
    }
    return finish_refusal(kind);
}

// Takes two texts because the box and the stored record may say different things; just the
// recorded one goes into the report.
int refuse_start_reported(const std::string& shown, const std::string& recorded) {
    psx_start_refusal_set("netplay_start", "Match could not start", recorded.c_str());
    if (s_start_interactive && !runtime_paths_headless()) show_box(SDL_MESSAGEBOX_WARNING, "Match could not start", shown);
    return finish_refusal("netplay_start");
}

// stop is joined on as a C string, so it must not be null.
std::string disc_bios_not_a_bios_text(const char* stop) {
    return std::string("the BIOS image is not a PlayStation BIOS: its code at the reset address cannot run (") + stop +
           "). Name a 512 KiB dump of your own console's BIOS with --bios, or leave --bios out to start a disc on "
           "the built-in minimal kernel (OpenBIOS)";
}

// The message is noted even when no box can be shown, so a refuse_start that follows with the
// earlier number records this text and does not open a second box.
void launcher_warning(const std::string& title, const std::string& text) {
    disc_player_message_note(title, text);
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    if (!runtime_paths_hidden_window() && !runtime_paths_headless()) show_box(SDL_MESSAGEBOX_WARNING, title, text);
}

// The order of the tests sets the priority: a headless or hidden run is never interactive, even
// with the launcher forced; forcing beats refusing; the setting and the environment switch count
// only when neither was asked for.
bool start_is_interactive(bool launcher_forced, bool launcher_refused, bool skip_launcher_setting) {
    if (runtime_paths_headless() || runtime_paths_hidden_window()) return false;
    if (launcher_forced) return true;
    if (launcher_refused) return false;
    return !skip_launcher_setting && !psx_env_present("PSX_NO_LAUNCHER");
}

void disc_start_refusal_reset_for_tests() {
    s = {};
    s_player_message_seq = 0;
    s_player_message_title.clear();
    s_player_message_text.clear();
    s_start_interactive = false;
    // From here on boxes are only counted, and nothing in this code turns them back on, so a test
    // run opens no windows.
    s_boxes = {0, true};
}

int disc_start_refusal_boxes_shown() { return s_boxes.shown; }

// The rows refer to the live variables, and the table is built once, on the first call.
const PsxStateRecord* disc_start_refusal_state_records(size_t* count) {
    // What the process's start refused and told the player: its session's, kept for the report.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("start_refusal", s, PSX_STATE_SESSION),
        PSX_STATE_RECORD("start_refusal.boxes", s_boxes, PSX_STATE_SESSION),
        PSX_STATE_RECORD("start_refusal.message_seq", s_player_message_seq, PSX_STATE_SESSION),
        PSX_STATE_OBJECT("start_refusal.message_title", s_player_message_title, PSX_STATE_SESSION),
        PSX_STATE_OBJECT("start_refusal.message_text", s_player_message_text, PSX_STATE_SESSION),
        PSX_STATE_RECORD("start_refusal.interactive", s_start_interactive, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

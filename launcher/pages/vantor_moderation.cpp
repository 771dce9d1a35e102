// Moderation list (see the header). Ids and names come from other players through the lobby
// server, so the writer escapes what would change the file's structure (line breaks, a key's
// '=' or leading '[', '#', ';', blanks that reading trims, backslashes) as \n, \r, \t, \\ and
// \xHH; the reader undoes exactly these, so a hand-edited file without backslashes reads as
// written.
#include "launcher/pages/vantor_moderation.h"
#include "launcher/pages/pages_state.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"
#include "platform/text_number.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// One listed player. The id holds up to 39 bytes and the terminator, the limit the loader checks
// keys against. The level in the table is 1 (ignored) or 2 (blocked); level 0 is never stored,
// since it means "not listed".
struct Entry {
    char id[40];
    char name[64];
    int level;
};

// Only the first g_count entries are live. They are in no particular order, and a removal changes
// it.
Entry g_entries[VANTOR_MODERATION_MAX];
int g_count = 0;
// Set by the first load, even when there is no file. Until then g_path is empty and saving is
// refused.
bool g_loaded = false;
char g_path[1024] = "";

// Written at the top of the file on each save. The loader keeps no comments, so notes added by
// hand are gone after the next save.
const char* const kHeader[] = {
    "# Players you have chosen not to hear from, or not to meet.",
    "#",
    "# The key on the left is an opaque account id from the lobby server.",
    "# The name on the right is only a LABEL, so this file is readable --",
    "# it is never matched on, and it is whatever the player was last",
    "# called. Renaming does not escape this list, and nobody inherits an",
    "# entry by taking a name.",
    "#",
    "#   [ignored]  their chat is hidden",
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to",
    "#              pair you",
    "#",
    "# Written by the launcher; safe to edit by hand while it is closed.",
};

// Cuts to size - 1 bytes and terminates; a null source becomes the empty string.
void copy(char* dst, size_t size, const char* src) {
    std::snprintf(dst, size, "%s", src ? src : "");
}

// Compares whole ids, case included. The index is good only until the next removal, which may put
// another entry in its place.
int find(const char* id) {
    if (!id || !*id) return -1;
    for (int i = 0; i < g_count; ++i)
        if (std::strcmp(g_entries[i].id, id) == 0) return i;
    return -1;
}

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n')) --b;
    return s.substr(a, b - a);
}

// Example: the key "#a=b" is written as "\x23a\x3db", so the reader takes it neither for a comment
// nor splits it at the '='. Bytes from 0x80 up pass unchanged, which keeps UTF-8 names readable in
// the file.
std::string escape(const char* text, bool key) {
    std::string out;
    const size_t n = std::strlen(text);
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Only a blank at either end needs escaping, because trim would remove it on reading;
        // blanks inside the text stay as they are.
        const bool edge = i == 0 || i + 1 == n;
        char hex[8];
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c == 0x7F || (c == ' ' && edge) || (key && c == '=') ||
                 (key && i == 0 && (c == '[' || c == '#' || c == ';'))) {
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int hex_digit(char c) { return text_hex_digit(c); }

// An unknown or incomplete escape is kept as it stands: "\q" stays "\q", and "\x3" at the end of
// the text keeps its backslash. In the known cases the extra ++i steps over the letter after the
// backslash.
std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out += s[i];
            continue;
        }
        const char e = s[i + 1];
        if (e == '\\') out += '\\', ++i;
        else if (e == 'n') out += '\n', ++i;
        else if (e == 'r') out += '\r', ++i;
        else if (e == 't') out += '\t', ++i;
        else if (e == 'x' && i + 3 < s.size() && hex_digit(s[i + 2]) >= 0 && hex_digit(s[i + 3]) >= 0) {
            out += static_cast<char>(hex_digit(s[i + 2]) * 16 + hex_digit(s[i + 3]));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The '=' that ends the key: the first one that is not part of an escape (keys write '=' as \x3d).
size_t key_end(const std::string& line) { return line.find('='); }

}  // namespace

int vantor_moderation_load(const char* folder) {
    g_count = 0;
    g_loaded = true;
    // The path is stored before the file is opened, so a first run without a file starts with an
    // empty list that can still be saved there.
    std::snprintf(g_path, sizeof g_path, "%s/moderation.ini", folder && *folder ? folder : ".");
    FILE* f = psx_fopen_regular_file(g_path);
    if (!f) return 0;
    char buf[512];
    int level = 0;
    while (g_count < VANTOR_MODERATION_MAX && std::fgets(buf, sizeof buf, f)) {
        const size_t len = std::strlen(buf);
        // A line longer than 511 characters is read in pieces; its rest starts the next line.
        const std::string line = trim(std::string(buf, len));
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // An unknown section sets level 0, and its lines are skipped until a known section
            // begins. The same goes for lines before the first section.
            level = line == "[ignored]" ? 1 : line == "[blocked]" ? 2 : 0;
            continue;
        }
        if (level == 0) continue;
        // Splitting and trimming come before unescaping, so an escaped '=' or edge blank in a key
        // survives. Only the first '=' splits, which is why names may contain it unescaped. A line
        // without '=' is an id with an empty name.
        const size_t eq = key_end(line);
        const std::string key = unescape(trim(eq == std::string::npos ? line : line.substr(0, eq)));
        const std::string name = eq == std::string::npos ? std::string() : unescape(trim(line.substr(eq + 1)));
        // An id is dropped rather than cut, since a shortened one would no longer match its
        // account. A zero byte can arrive as \x00 and would end the C string early.
        if (key.empty() || key.size() > 39 || key.find('\0') != std::string::npos) continue;
        Entry& e = g_entries[g_count++];
        copy(e.id, sizeof e.id, key.c_str());
        // A name is cut to 63 bytes without splitting a UTF-8 character.
        std::string cut = name.substr(0, 63);
        // Example: a three-byte character at bytes 62 to 64. Byte 63 is a continuation byte, so
        // the cut shrinks to 62; byte 62 starts the character, so it stops there and the name
        // keeps 62 bytes.
        if (name.size() > 63)
            while (!cut.empty() && (static_cast<unsigned char>(name[cut.size()]) & 0xC0) == 0x80) cut.pop_back();
        copy(e.name, sizeof e.name, cut.c_str());
        e.level = level;
    }
    std::fclose(f);
    return 0;
}

int vantor_moderation_save(void) {
    if (!g_loaded) return -1;
    std::string text;
    for (const char* line : kHeader) text += std::string(line) + "\n";
    // Entries are grouped by level, ignored first, and a section without entries is left out.
    // Loading the file again therefore gives the same entries, possibly in another order.
    for (int level = 1; level <= 2; ++level) {
        bool any = false;
        for (int i = 0; i < g_count; ++i) any |= g_entries[i].level == level;
        if (!any) continue;
        text += level == 1 ? "\n[ignored]\n" : "\n[blocked]\n";
        for (int i = 0; i < g_count; ++i)
            if (g_entries[i].level == level)
                text += escape(g_entries[i].id, true) + " = " + escape(g_entries[i].name, false) + "\n";
    }
    // Whole or not at all: a crash or a full disk mid-write must not cut the list short.
    return psx::atomic_write_file(g_path, text) ? 0 : -1;
}

int vantor_moderation_level(const char* id) {
    const int i = find(id);
    return i < 0 ? 0 : g_entries[i].level;
}

// Blocked includes ignored: level 2 answers yes to both questions.
int vantor_moderation_is_ignored(const char* id) { return vantor_moderation_level(id) != 0; }
int vantor_moderation_is_blocked(const char* id) { return vantor_moderation_level(id) == 2; }

void vantor_moderation_set(const char* id, const char* name, int level) {
    if (!id || !*id || level < 0 || level > 2) return;
    const int i = find(id);
    if (i >= 0) {
        if (level == 0) {
            // The last entry fills the gap, so nothing else moves. A caller that removes while
            // walking the list by index must look at the same index again.
            g_entries[i] = g_entries[--g_count];
        } else {
            g_entries[i].level = level;
            if (name && *name) copy(g_entries[i].name, sizeof g_entries[i].name, name);
        }
    } else {
        // Removing an id that is not listed and adding to a full table both change nothing, so
        // they return before the save.
        if (level == 0 || g_count >= VANTOR_MODERATION_MAX) return;
        Entry& e = g_entries[g_count++];
        copy(e.id, sizeof e.id, id);
        copy(e.name, sizeof e.name, name);
        e.level = level;
    }
    vantor_moderation_save();
}

int vantor_moderation_count(void) { return g_count; }

// Each output is optional: a null pointer or a zero size skips it. An index out of range returns 0
// and leaves the outputs untouched.
int vantor_moderation_get(int index, char* id, size_t id_size, char* name, size_t name_size, int* level) {
    if (index < 0 || index >= g_count) return 0;
    if (id && id_size) copy(id, id_size, g_entries[index].id);
    if (name && name_size) copy(name, name_size, g_entries[index].name);
    if (level) *level = g_entries[index].level;
    return 1;
}

// The length excludes the terminator, so a null buffer measures the list and a result of size or
// more means it was cut. Example: blocked ids "aa" and "bbb" with size 6 leave "aa" in the buffer,
// as "aa;bbb" needs 7 bytes, and return 6.
size_t vantor_moderation_blocked_list(char* buf, size_t size) {
    if (buf && size) buf[0] = '\0';
    size_t total = 0, used = 0;
    bool stopped = false;
    for (int i = 0; i < g_count; ++i) {
        if (g_entries[i].level != 2) continue;
        const size_t sep = total ? 1 : 0, n = std::strlen(g_entries[i].id);
        if (buf && size && !stopped) {
            if (used + sep + n + 1 <= size) {
                if (sep) buf[used++] = ';';
                std::memcpy(buf + used, g_entries[i].id, n);
                used += n;
                buf[used] = '\0';
            } else {
                // After the first id that does not fit, shorter ones behind it are skipped too, so
                // the buffer holds an unbroken beginning of the full list.
                stopped = true;
            }
        }
        total += sep + n;
    }
    return total;
}

// The moderation list as loaded from its file.
const PsxStateRecord* vantor_moderation_state_records(size_t* count) {
    // Static, because the caller gets a pointer to the array and uses it after this function has
    // returned.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("vantor_moderation.entries", g_entries, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("vantor_moderation.count", g_count, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("vantor_moderation.loaded", g_loaded, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("vantor_moderation.path", g_path, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

// The launcher's configuration-file table (see the header): one row per setting with its section,
// key, field and range; a file is read line by line and written back through the INI editor, so
// every line the table does not own stays.
#include "launcher/shell/launcher_config_file.h"

#include <strings.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/services/launcher_ini_kv.h"
#include "platform/regular_file.h"

namespace {

// Selects how parse_value reads a row's text and how launcher_settings_save writes it back. kInt
// and kSwitch are saved as decimal numbers, kText as it stands, and the other three through the
// word tables below.
enum Kind { kInt, kSwitch, kText, kOutput, kVsync, kAspect };

// Ties one INI key to one field by byte offset. Every kind but kText is read and written as an
// int32_t, so its field must be exactly that. For kText, size is the capacity of the char array,
// terminator included.
struct Row {
    const char* section;
    const char* key;
    size_t offset;
    size_t size;
    size_t gate;  // offset of the game's flag, or kNoGate
    Kind kind;
    // Both ends are inclusive. For the word kinds they also bound the index into the word table on
    // saving, so a larger max needs a longer table. Text rows ignore them.
    int min, max;
};

// Zero would not do as the marker, since it is a valid offset: that of a structure's first member.
constexpr size_t kNoGate = ~size_t(0);
#define SF(f) offsetof(VantorLauncherCSettings, f)
#define GF(f) offsetof(VantorLauncherCGameInfo, f)

// Loading takes the first row that matches and saving walks the rows in this order. A new setting
// needs only a row here, unless its values need a new kind.
const Row kSettings[] = {
    {"Graphics", "WindowScale", SF(scale), 4, kNoGate, kInt, 1, 8},
    {"Graphics", "Fullscreen", SF(fullscreen), 4, kNoGate, kInt, 0, 2},
    {"Graphics", "IgnoreAspectRatio", SF(ignore_aspect_ratio), 4, kNoGate, kSwitch, 0, 1},
    {"Graphics", "LinearFiltering", SF(linear_filter), 4, kNoGate, kSwitch, 0, 1},
    {"Graphics", "OutputMethod", SF(output_method), 4, kNoGate, kOutput, 0, 2},
    {"Graphics", "Shader", SF(shader_path), 512, GF(offers_shader), kText, 0, 0},
    {"Graphics", "DisplayAspect", SF(display_aspect), 4, GF(offers_display_aspect), kAspect, 0, 2},
    {"Graphics", "FrameBlend", SF(frame_blend), 4, GF(offers_frame_blend), kSwitch, 0, 1},
    {"Graphics", "VSync", SF(vsync), 4, GF(vsync_offered), kVsync, 1, 3},
    {"Graphics", "Renderer", SF(renderer_id), 64, GF(offers_renderer), kText, 0, 0},
    {"Sound", "EnableAudio", SF(enable_audio), 4, kNoGate, kSwitch, 0, 1},
    {"Sound", "AudioFreq", SF(audio_freq), 4, kNoGate, kInt, 8000, 96000},
    {"Sound", "Volume", SF(volume), 4, kNoGate, kInt, 0, 100},
    {"Sound", "Msu1Enabled", SF(msu1_enabled), 4, GF(offers_msu1), kSwitch, 0, 1},
    {"Sound", "Msu1Dir", SF(msu1_dir), 512, GF(offers_msu1), kText, 0, 0},
    {"General", "SkipLauncher", SF(skip_launcher), 4, kNoGate, kSwitch, 0, 1},
    {"General", "RunAhead", SF(run_ahead), 4, GF(offers_run_ahead), kInt, 0, 4},
    {"Rewind", "Enabled", SF(rewind_enabled), 4, GF(rewind_offered), kSwitch, 0, 1},
    {"Rewind", "Depth", SF(rewind_depth), 4, GF(rewind_offered), kInt, 1, 600},
    {"Rewind", "Interval", SF(rewind_interval), 4, GF(rewind_offered), kInt, 1, 60},
    {"Controller", "SourceP1", SF(player_source[0]), 4, kNoGate, kInt, 0, 2},
    {"Controller", "SourceP2", SF(player_source[1]), 4, kNoGate, kInt, 0, 2},
    {"GamepadMap", "Deadzone", SF(deadzone[0]), 4, kNoGate, kInt, 0, 100},
    {"GamepadMap", "DeadzoneP2", SF(deadzone[1]), 4, kNoGate, kInt, 0, 100},
    {"Controller", "GuidP1", SF(pad_guid[0]), 40, kNoGate, kText, 0, 0},
    {"Controller", "GuidP2", SF(pad_guid[1]), 40, kNoGate, kText, 0, 0},
};
#undef SF
#undef GF

// Words of the enumerated kinds, by value; "" where a value has no word.
const char* const kOutputWords[] = {"SDL", "SDL-Software", "OpenGL"};
// VSync values start at 1, so slot 0 is only a filler that the row's minimum keeps from being
// written. Value 2 is saved as "0", which parse_value turns back into 2.
const char* const kVsyncWords[] = {"", "1", "0", "adaptive"};
const char* const kAspectWords[] = {"4:3", "8:7", "1:1"};

// A closed gate hides the row from both loading and saving, so the key's line in the file stays as
// it is when the game doesn't offer the setting.
bool gate_open(const Row& r, const VantorLauncherCGameInfo* g) {
    if (r.gate == kNoGate) return true;
    int32_t v = 0;
    std::memcpy(&v, reinterpret_cast<const char*>(g) + r.gate, sizeof v);
    return v != 0;
}

int32_t* num_field(VantorLauncherCSettings* s, const Row& r) {
    return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(s) + r.offset);
}
int32_t num_value(const VantorLauncherCSettings* s, const Row& r) {
    int32_t v = 0;
    std::memcpy(&v, reinterpret_cast<const char*>(s) + r.offset, sizeof v);
    return v;
}
const char* text_field(const VantorLauncherCSettings* s, const Row& r) {
    return reinterpret_cast<const char*>(s) + r.offset;
}

// Also removes the newline that fgets keeps and the carriage return of a CRLF file. Text of
// nothing but white space becomes empty.
std::string trim(const std::string& t) {
    const char* ws = " \t\n\v\f\r";
    const size_t a = t.find_first_not_of(ws);
    if (a == std::string::npos) return {};
    return t.substr(a, t.find_last_not_of(ws) - a + 1);
}

// Accepts a decimal number only if it fills the whole string and lies in lo..hi; "3x" and an empty
// string fail. On failure *out keeps its value.
bool parse_int(const std::string& v, int lo, int hi, int32_t* out) {
    if (v.empty()) return false;
    // strtol reports overflow through errno but doesn't clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const long n = std::strtol(v.c_str(), &end, 10);
    if (errno || *end || n < lo || n > hi) return false;
    *out = static_cast<int32_t>(n);
    return true;
}

// Turns file text into the stored number, ignoring the case of words. It returns false without
// touching *out when the text doesn't fit the row's kind.
bool parse_value(const Row& r, const std::string& v, int32_t* out) {
    auto is = [&](const char* w) { return strcasecmp(v.c_str(), w) == 0; };
    switch (r.kind) {
    case kInt: return parse_int(v, r.min, r.max, out);
    case kSwitch:
        if (is("true")) return *out = 1, true;
        if (is("false")) return *out = 0, true;
        return parse_int(v, r.min, r.max, out);
    case kOutput:
        // The position of the word is the stored value, so "OpenGL" gives 2. The bound must match
        // the length of kOutputWords.
        for (int i = 0; i < 3; ++i)
            if (is(kOutputWords[i])) return *out = i, true;
        return false;
    case kVsync:
        // The file's numbers are not the stored ones here: "0" is stored as 2, and a plain "2" or
        // "3" is refused.
        if (is("1") || is("true")) return *out = 1, true;
        if (is("0") || is("false")) return *out = 2, true;
        if (is("adaptive")) return *out = 3, true;
        return false;
    case kAspect:
        // Each value has several spellings on input, but saving writes only the one in
        // kAspectWords: "CRT" loads as 0 and a later change back to 0 writes "4:3".
        if (is("4:3") || is("CRT") || is("0")) return *out = 0, true;
        if (is("8:7") || is("SquarePixels") || is("1")) return *out = 1, true;
        if (is("1:1") || is("SquareFrame") || is("2")) return *out = 2, true;
        return false;
    default: return false;
    }
}

// Loading and saving both get the path here, so they use the same file. The fallback is relative
// to the working directory.
std::string config_path(const VantorLauncherCGameInfo* g) {
    return g->config_ini_path && *g->config_ini_path ? g->config_ini_path : "config.ini";
}

void apply_line(VantorLauncherCSettings* s, const VantorLauncherCGameInfo* g, const std::string& section,
                const std::string& key, const std::string& value) {
    // Keys above the first section header, or below a malformed one, belong to no row.
    if (section.empty()) return;
    for (const Row& r : kSettings) {
        if (strcasecmp(r.section, section.c_str()) != 0 || strcasecmp(r.key, key.c_str()) != 0 || !gate_open(r, g))
            continue;
        if (r.kind == kText) {
            // Text that doesn't fit with its terminator is dropped rather than cut: a 40-byte
            // field takes at most 39 characters. Nothing is stripped from it, so a path may
            // contain ';' or '#'.
            if (value.size() < r.size) std::memcpy(reinterpret_cast<char*>(s) + r.offset, value.c_str(), value.size() + 1);
            return;
        }
        // Numbers and words may be followed by a comment: "3 ; large" is parsed as "3". With
        // neither mark present, find_first_of returns npos and the whole value is kept.
        std::string v = value.substr(0, value.find_first_of(";#"));
        int32_t n = 0;
        // A value that doesn't parse leaves the field as the caller set it.
        if (parse_value(r, trim(v), &n)) *num_field(s, r) = n;
        return;
    }
}

}  // namespace

// Guards loading and saving alike: for any other system name neither the settings nor the file is
// touched.
bool launcher_settings_supported(const VantorLauncherCGameInfo* game) {
    return game && game->system_name && *game->system_name && strcasecmp(game->system_name, "SUPER NINTENDO") == 0;
}

// The caller fills in the defaults first, because only keys found with a valid value overwrite a
// field. If a key occurs twice, the later valid line wins.
void launcher_settings_load(VantorLauncherCSettings* settings, const VantorLauncherCGameInfo* game) {
    if (!settings || !launcher_settings_supported(game)) return;
    FILE* f = psx_fopen_regular_file(config_path(game).c_str());
    if (!f) return;
    char buf[2048];
    std::string section;
    while (std::fgets(buf, sizeof buf, f)) {
        const size_t n = std::strlen(buf);
        if (n == sizeof buf - 1 && buf[n - 1] != '\n' && !std::feof(f)) {
            // An overlong line is skipped whole.
            int c;
            // The rest of the line must be consumed here, or the next fgets would return it as a
            // line of its own and it could be taken for a setting.
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
            continue;
        }
        const std::string line = trim(buf);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // For "[Sound]" the bracket is at 6, so five characters are taken. A header without a
            // closing bracket clears the section, which keeps the keys below it from landing in
            // the previous one.
            section = close == std::string::npos ? std::string() : trim(line.substr(1, close - 1)).substr(0, 63);
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // The split is at the first '=', so a text value may itself contain more of them.
        apply_line(settings, game, section, trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
    }
    std::fclose(f);
}

// Writes only what differs from at_start, the settings as they were before the user changed them.
// Untouched keys keep their spelling and comments in the file, even where the loader refused their
// value.
void launcher_settings_save(const VantorLauncherCSettings* current, const VantorLauncherCSettings* at_start,
                            const VantorLauncherCGameInfo* game) {
    if (!current || !at_start || !launcher_settings_supported(game)) return;
    const std::string path = config_path(game);
    for (const Row& r : kSettings) {
        if (!gate_open(r, game)) continue;
        if (r.kind == kText) {
            const char* a = text_field(current, r);
            const char* b = text_field(at_start, r);
            // The terminator must lie inside the field before strcmp may run; a field without one
            // is skipped.
            if (!memchr(a, 0, r.size) || !memchr(b, 0, r.size) || std::strcmp(a, b) == 0) continue;
            // A line break in the value would end the line early and turn the rest into a separate
            // INI line.
            if (std::strpbrk(a, "\r\n")) continue;
            launcher_ini_kv_write(path.c_str(), r.section, r.key, a);
            continue;
        }
        const int32_t v = num_value(current, r);
        // The range test must come before the table lookups below, which use v as an index.
        if (v == num_value(at_start, r) || v < r.min || v > r.max) continue;
        std::string text;
        if (r.kind == kOutput) text = kOutputWords[v];
        else if (r.kind == kVsync) text = kVsyncWords[v];
        else if (r.kind == kAspect) text = kAspectWords[v];
        else text = std::to_string(v);
        launcher_ini_kv_write(path.c_str(), r.section, r.key, text.c_str());
    }
    // A changed player source is also written as an on/off key, beside the SourceP1 or SourceP2
    // row above. Only source 2 counts as on: going from 1 to 2 for the first seat writes
    // EnableGamepad1 as "true", going from 0 to 1 writes "false".
    for (int seat = 0; seat < 2; ++seat) {
        if (current->player_source[seat] == at_start->player_source[seat]) continue;
        launcher_ini_kv_write(path.c_str(), "GamepadMap", seat ? "EnableGamepad2" : "EnableGamepad1",
                              current->player_source[seat] == 2 ? "true" : "false");
    }
}

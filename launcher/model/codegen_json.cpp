// The setup back end's reader of the code generator's output: the string fields of its JSON event
// lines (escapes decoded, cut at a character boundary) and the tail of its console kept for the
// failure note. codegen_host.cpp turns the events into progress.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "launcher/model/codegen_host.h"
#include "platform/text_number.h"

// Turns the generator's output lines into plain strings and remembers the latest message and
// error. cli_tail_note takes one line at a time: a line that starts with a brace goes through
// json_get_string, which finds a field by text search and decodes its escapes with hex4 and
// put_utf8; another non-empty line is kept as it stands. Both paths cap the text at 479 bytes and
// then call psx_text_drop_cut_character, which steps back over the trailing continuation bytes and
// drops the last character if its lead byte asks for more of them.
void psx_text_drop_cut_character(std::string* text) {
    if (!text || text->empty()) return;
    size_t i = text->size();
    size_t back = 0;
    while (i > 0 && back < 4 && (static_cast<unsigned char>((*text)[i - 1]) & 0xC0) == 0x80) --i, ++back;
    if (i == 0) return;
    const unsigned char lead = static_cast<unsigned char>((*text)[i - 1]);
    size_t need = 0;
    if ((lead & 0xE0) == 0xC0) need = 1;
    else if ((lead & 0xF0) == 0xE0) need = 2;
    else if ((lead & 0xF8) == 0xF0) need = 3;
    else return;
    // E2 82 at the end gives need 2 and back 1, so both bytes go; E2 82 AC gives back 2 and stays.
    if (back < need) text->resize(i - 1);
}

namespace {

void put_utf8(std::string* out, uint32_t cp) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool hex4(const std::string& s, size_t at, uint32_t* v) {
    uint64_t r = 0;
    if (at + 4 > s.size() || !text_parse_number(std::string_view(s).substr(at, 4), 16, 0xFFFF, &r)) return false;
    *v = static_cast<uint32_t>(r);
    return true;
}

}  // namespace

int json_get_string(const std::string& json, const char* key, std::string* out, size_t size) {
    // The match is on exact text: a space after the colon hides the field, and the first match in
    // the line wins.
    const std::string open = std::string("\"") + key + "\":\"";
    const size_t at = json.find(open);
    if (at == std::string::npos) return 0;
    std::string r;
    size_t i = at + open.size();
    // A size of 0 means no limit; otherwise one byte is held back, as for a terminating null.
    while (i < json.size() && json[i] != '"' && json[i] != '\n' && (size == 0 || r.size() + 1 < size)) {
        const char c = json[i];
        if (c != '\\' || i + 1 >= json.size()) {
            r.push_back(c);
            ++i;
            continue;
        }
        const char e = json[i + 1];
        i += 2;
        uint32_t cp = 0;
        if (e == 'u') {
            if (!hex4(json, i, &cp)) {
                // Without four hex digits the u is kept as a letter and reading goes on right
                // after it.
                r.push_back('u');
                continue;
            }
            i += 4;
            uint32_t lo = 0;
            // A high surrogate needs its low half directly behind it: D83D then DE00 gives 0x10000
            // + 0xF400 + 0x200 = 0x1F600. A lone half becomes a question mark.
            if (cp >= 0xD800 && cp < 0xDC00 && i + 6 <= json.size() && json[i] == '\\' && json[i + 1] == 'u' &&
                hex4(json, i + 2, &lo) && lo >= 0xDC00 && lo < 0xE000) {
                put_utf8(&r, 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00));
                i += 6;
            } else if (cp >= 0xD800 && cp < 0xE000) {
                r.push_back('?');
            } else {
                put_utf8(&r, cp < 32 ? ' ' : cp);
            }
        } else if (std::strchr("nrtbf", e) || static_cast<unsigned char>(e) < 32) {
            r.push_back(' ');
        } else if (static_cast<unsigned char>(e) >= 128) {
            put_utf8(&r, static_cast<unsigned char>(e));
        } else {
            r.push_back(e);
        }
    }
    // The last decoded character can add up to four bytes and overshoot the limit, so the text is
    // trimmed here and a split character dropped next.
    if (size && r.size() >= size) r.resize(size - 1);
    psx_text_drop_cut_character(&r);
    *out = r;
    return r.empty() ? 0 : 1;
}

void cli_tail_note(CodegenCliTail* tail, const std::string& line) {
    if (!tail) return;
    bool from_error = false;
    if (!line.empty() && line[0] == '{') {
        const bool is_error = line.find("\"event\":\"error\"") != std::string::npos;
        // Set before the message is looked up, so an error event without a message still counts as
        // a refusal.
        if (is_error && line.find("\"refused_given_disc\":true") != std::string::npos) tail->refused_given_disc = true;
        std::string msg;
        if (!json_get_string(line, "message", &msg, 480)) return;
        tail->last_message = msg;
        if (is_error) {
            tail->last_error = msg;
            from_error = true;
        }
    } else if (!line.empty()) {
        tail->last_message = line.substr(0, 479);
        psx_text_drop_cut_character(&tail->last_message);
    } else {
        return;
    }
    // The search is case-sensitive: "rror" finds both Error and error, while "ailed" misses
    // FAILED, which is listed for that reason.
    if (!from_error)
        for (const char* w : {"rror", "ailed", "FAILED", "Traceback", "fatal", "Fatal"})
            if (tail->last_message.find(w) != std::string::npos) {
                tail->last_error = tail->last_message;
                break;
            }
}

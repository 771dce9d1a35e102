// Native text (see the header): a small strict JSON reader for the catalog, the UTF-8 decoder, the
// layout encoder that breaks lines at spaces and pages at the row count, and the glyph composer
// that draws accent marks, a cedilla or a turned copy of a font cell into a blank cell.
#include "content/native_text.h"

#include "platform/text_number.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace AmbertideV4 {
namespace {

// --- JSON ---------------------------------------------------------------------------------------

struct Json {
    // Set by value(); only the field that matches kind holds a meaningful value, the others keep
    // their defaults.
    enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> members;  // a repeated key keeps its last value
};

// Recursive-descent parser around one cursor, at_. A method that succeeds leaves at_ just past the
// text it consumed; one that fails returns false, and the callers pass that straight up to read().
// Neither at_ nor why_ is ever reset, so one reader serves one read().
class JsonReader {
public:
    explicit JsonReader(const std::string& s) : s_(s) {}
    bool read(Json& out, std::string& error) {
        // The comma expression skips trailing whitespace first, then demands the end of the text,
        // so "1 2" fails at byte 2 although the value itself was good.
        if (!value(out, 0) || (skip(), at_ != s_.size() && fail("unexpected text after the value"))) {
            error = "JSON parse error at byte " + std::to_string(at_) + ": " + why_;
            return false;
        }
        return true;
    }

private:
    // A reference, not a copy: the string must outlive the reader.
    const std::string& s_;
    size_t at_ = 0;
    std::string why_;

    // Keeps the first reason and always returns false, so a caller can record the reason and leave
    // in one return statement.
    bool fail(const char* what) {
        if (why_.empty()) why_ = what;
        return false;
    }
    void skip() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r')) ++at_;
    }
    bool literal(const char* word) {
        const std::string w(word);
        // compare() clamps the length to what remains, so a cut-off "tru" is a mismatch, not a
        // read past the end.
        if (s_.compare(at_, w.size(), w) != 0) return fail("invalid literal");
        at_ += w.size();
        return true;
    }
    // Shifts bind tighter than |, hence no inner parentheses on the lead bytes. U+00E9 gives 0xC0
    // | 3 = 0xC3, then 0x80 | 0x29 = 0xA9. Surrogates must be excluded beforehand, as string()
    // does.
    static void put_utf8(std::string& out, uint32_t cp) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | cp >> 6));
            out.push_back(static_cast<char>(0x80 | (cp & 63)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | cp >> 12));
            out.push_back(static_cast<char>(0x80 | (cp >> 6 & 63)));
            out.push_back(static_cast<char>(0x80 | (cp & 63)));
        } else {
            out.push_back(static_cast<char>(0xF0 | cp >> 18));
            out.push_back(static_cast<char>(0x80 | (cp >> 12 & 63)));
            out.push_back(static_cast<char>(0x80 | (cp >> 6 & 63)));
            out.push_back(static_cast<char>(0x80 | (cp & 63)));
        }
    }
    bool hex4(uint32_t& v) {
        if (at_ + 4 > s_.size()) return fail("truncated \\u escape");
        uint64_t x = 0;
        if (!text_parse_number(std::string_view(s_).substr(at_, 4), 16, 0xFFFF, &x)) return fail("invalid \\u escape");
        at_ += 4;
        v = static_cast<uint32_t>(x);
        return true;
    }
    // Must be entered with at_ on the opening quote, which value() checks before both calls. Bytes
    // from 0x80 up are copied without validation here; load() later runs the UTF-8 decoder over
    // the texts it keeps for display.
    bool string(std::string& out) {
        ++at_;  // the opening quote
        for (;;) {
            if (at_ >= s_.size()) return fail("unterminated string");
            // Unsigned matters: with a signed char, bytes from 0x80 up would be negative and fail
            // the control-character test below.
            const unsigned char c = static_cast<unsigned char>(s_[at_++]);
            if (c == '"') return true;
            if (c < 0x20) return fail("control character in a string");
            if (c != '\\') {
                out.push_back(static_cast<char>(c));
                continue;
            }
            if (at_ >= s_.size()) return fail("unterminated string");
            const char e = s_[at_++];
            switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    uint32_t cp;
                    if (!hex4(cp)) return false;
                    // A high surrogate must be followed directly by a second escape holding a low
                    // one. Example: D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    if (cp >= 0xD800 && cp < 0xDC00) {
                        uint32_t lo;
                        if (s_.compare(at_, 2, "\\u") != 0) return fail("unpaired surrogate");
                        at_ += 2;
                        if (!hex4(lo)) return false;
                        if (lo < 0xDC00 || lo > 0xDFFF) return fail("unpaired surrogate");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        return fail("unpaired surrogate");
                    }
                    put_utf8(out, cp);
                    break;
                }
                default: return fail("invalid escape");
            }
        }
    }
    // Walks the JSON number grammar by hand and hands strtod only the accepted slice, because
    // strtod alone would also take forms such as hex, "inf" or a leading "+".
    bool number(double& out) {
        const size_t start = at_;
        if (at_ < s_.size() && s_[at_] == '-') ++at_;
        auto digits = [&] {
            const size_t from = at_;
            while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
            return at_ > from;
        };
        // A leading zero stands alone: for "01" the cursor stops before the 1, and the caller then
        // rejects it as unexpected text.
        if (at_ < s_.size() && s_[at_] == '0') ++at_;
        else if (!digits()) return fail("invalid number");
        if (at_ < s_.size() && s_[at_] == '.') {
            ++at_;
            if (!digits()) return fail("invalid number");
        }
        if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
            ++at_;
            if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
            if (!digits()) return fail("invalid number");
        }
        out = std::strtod(s_.substr(start, at_ - start).c_str(), nullptr);
        return true;
    }
    bool value(Json& out, int depth) {
        // Bounds the recursion, and so the stack, on deeply nested input. The root is depth 0, and
        // each array or object adds one for its contents.
        if (depth > 256) return fail("nesting too deep");
        skip();
        if (at_ >= s_.size()) return fail("unexpected end of input");
        const char c = s_[at_];
        if (c == '{') {
            out.kind = Json::kObject;
            ++at_;
            skip();
            // The empty object is handled before the loop because the loop insists on a member.
            // That is also what makes a trailing comma, as in {"a":1,}, an error.
            if (at_ < s_.size() && s_[at_] == '}') return ++at_, true;
            for (;;) {
                skip();
                if (at_ >= s_.size() || s_[at_] != '"') return fail("expected a member name");
                std::string key;
                if (!string(key)) return false;
                skip();
                if (at_ >= s_.size() || s_[at_] != ':') return fail("expected ':'");
                ++at_;
                // A new Json each round, since value() fills its target without clearing it first.
                Json v;
                if (!value(v, depth + 1)) return false;
                out.members[key] = std::move(v);
                skip();
                if (at_ < s_.size() && s_[at_] == ',') {
                    ++at_;
                    continue;
                }
                if (at_ < s_.size() && s_[at_] == '}') return ++at_, true;
                return fail("expected ',' or '}'");
            }
        }
        if (c == '[') {
            out.kind = Json::kArray;
            ++at_;
            skip();
            // As with objects, only this test accepts an immediate close; after a comma the loop
            // needs another value, so [1,] fails.
            if (at_ < s_.size() && s_[at_] == ']') return ++at_, true;
            for (;;) {
                Json v;
                if (!value(v, depth + 1)) return false;
                out.items.push_back(std::move(v));
                skip();
                if (at_ < s_.size() && s_[at_] == ',') {
                    ++at_;
                    continue;
                }
                if (at_ < s_.size() && s_[at_] == ']') return ++at_, true;
                return fail("expected ',' or ']'");
            }
        }
        if (c == '"') {
            out.kind = Json::kString;
            return string(out.text);
        }
        if (c == 't' || c == 'f') {
            out.kind = Json::kBool;
            out.boolean = c == 't';
            return literal(c == 't' ? "true" : "false");
        }
        // kind is not assigned here: it is already kNull in the new Json each caller supplies.
        if (c == 'n') return literal("null");
        // Whatever matched no case above is tried as a number, so a stray character is reported as
        // "invalid number".
        out.kind = Json::kNumber;
        return number(out.number);
    }
};

// Returns null for an absent key. The pointer refers into the given object and lasts only as long
// as that member does.
const Json* member(const Json& object, const char* key) {
    const auto it = object.members.find(key);
    return it == object.members.end() ? nullptr : &it->second;
}

// 64 hex digits are the 32 bytes of a SHA-256. An empty string fails on length, which is how
// load() catches a missing hash.
bool lower_hex64(const std::string& s) {
    return s.size() == 64 && text_is_hex(s, true);
}

// --- layout -------------------------------------------------------------------------------------

struct Writer {
    const NativeTextLayout& layout;
    // Built up here and moved to the caller's vector only on success, so a failed encode hands out
    // no partial message.
    std::vector<uint16_t> codes;
    // column counts the codes written since the last break; line counts the lines already finished
    // on the current page.
    uint32_t column = 0, line = 0;
    std::string& error;

    bool fail(const std::string& text) {
        error = text;
        return false;
    }
    bool write(uint16_t code) {
        // Caps the whole message, spaces included, at 32768 codes.
        if (codes.size() >= 32768) return fail("Translated message exceeds native buffer limit");
        codes.push_back(static_cast<uint16_t>(code | layout.glyph_bits_a | layout.glyph_bits_b));
        ++column;
        return true;
    }
    // A line break (page: a page break): the bits go on the last code written.
    bool line_break(bool page) {
        // A break has no code of its own, so it needs a code on the current line to carry its
        // bits. Two breaks in a row are therefore an error, not a blank line.
        if (codes.empty() || column == 0) return fail("Empty translated line/page");
        if (!page && ++line < layout.rows) {
            codes.back() |= layout.line_end_bits;
        } else {
            codes.back() |= layout.page_end_bits;
            line = 0;
        }
        column = 0;
        return true;
    }
};

// --- glyphs -------------------------------------------------------------------------------------

struct Cell {
    uint32_t w, h;
    // One byte per pixel, row after row, unlike the atlas, which packs two pixels into a byte.
    std::vector<uint8_t> px;
    uint8_t& at(uint32_t x, uint32_t y) { return px[static_cast<size_t>(y) * w + x]; }
    // Takes signed coordinates and ignores those outside the cell, whereas at() does no bounds
    // check.
    void set(int x, int y, uint8_t v) {
        if (x >= 0 && y >= 0 && static_cast<uint32_t>(x) < w && static_cast<uint32_t>(y) < h) at(x, y) = v;
    }
    // First and last non-blank rows at or below `from`; false for none.
    bool rows(uint32_t from, uint32_t* first, uint32_t* last) {
        // When every row is blank, *first and *last are left untouched, so the caller must test
        // the result before using them.
        bool any = false;
        for (uint32_t y = from; y < h; y++)
            for (uint32_t x = 0; x < w; x++)
                if (at(x, y)) {
                    if (!any) *first = y;
                    *last = y;
                    any = true;
                    break;
                }
        return any;
    }
};

// Two 4-bit pixels share a byte, the even x in the low half. Testing x alone works only because
// the atlas width is even, which native_font_compose checks. With width 128, pixel (5, 1) is index
// 133: byte 66, high half.
uint8_t atlas_pixel(const NativeFontAtlas& a, uint32_t x, uint32_t y) {
    const uint8_t b = a.pixels[(static_cast<size_t>(y) * a.width + x) / 2];
    return x % 2 ? b >> 4 : b & 15;
}
// Rewrites one half of the byte and keeps the other, which belongs to the neighbouring pixel.
void atlas_put(NativeFontAtlas& a, uint32_t x, uint32_t y, uint8_t v) {
    uint8_t& b = a.pixels[(static_cast<size_t>(y) * a.width + x) / 2];
    b = x % 2 ? static_cast<uint8_t>((b & 0x0F) | v << 4) : static_cast<uint8_t>((b & 0xF0) | (v & 15));
}

}  // namespace

// Strict decoder, used by load() as a validity check and by native_text_encode for the code
// points. On failure code_points holds what was decoded before the bad sequence.
bool native_text_utf8(const std::string& text, std::vector<uint32_t>& code_points, std::string& error) {
    error.clear();
    code_points.clear();
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = s[i];
        size_t more;
        // least is the smallest code point that needs this sequence length; anything below it is
        // an overlong form.
        uint32_t cp, least;
        // The range starts at 1, so a zero byte falls through to the invalid case.
        if (c >= 0x01 && c <= 0x7F) {
            code_points.push_back(c);
            ++i;
            continue;
        }
        // C0 and C1 are left out because they could only start overlong forms of ASCII.
        if (c >= 0xC2 && c <= 0xDF) more = 1, cp = c & 0x1Fu, least = 0x80;
        else if (c >= 0xE0 && c <= 0xEF) more = 2, cp = c & 0x0Fu, least = 0x800;
        else if (c >= 0xF0 && c <= 0xF4) more = 3, cp = c & 0x07u, least = 0x10000;
        else return error = "Invalid UTF-8 text", false;
        // i + more is the index of the sequence's last byte, so it must lie inside the text before
        // the loop reads it.
        if (i + more >= text.size()) return error = "Truncated UTF-8 text", false;
        for (size_t k = 1; k <= more; k++) {
            if ((s[i + k] & 0xC0) != 0x80) return error = "Invalid UTF-8 continuation", false;
            cp = cp << 6 | (s[i + k] & 0x3Fu);
        }
        // Catches what the lead-byte ranges let through: E0 80 80 is overlong, ED A0 80 is the
        // surrogate D800, and F4 90 80 80 is 0x110000, past the last code point.
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return error = "Invalid Unicode scalar", false;
        code_points.push_back(cp);
        i += more + 1;
    }
    return true;
}

// All or nothing: the old entries go first and the new ones arrive only after every entry has
// passed, so a failed load leaves the catalog empty. An empty language accepts whichever language
// the catalog names.
bool NativeTextCatalog::load(const std::string& text, const std::string& language, std::string& error) {
    entries.clear();
    error.clear();
    if (text.size() > 8388608) return error = "Translation catalog exceeds 8 MiB", false;
    Json root;
    if (!JsonReader(text).read(root, error)) return false;
    // These point into root, which must stay alive and unchanged through the loop below.
    const Json *schema = nullptr, *lang = nullptr, *list = nullptr;
    if (root.kind == Json::kObject) {
        schema = member(root, "schema");
        lang = member(root, "language");
        list = member(root, "entries");
    }
    if (!schema || schema->kind != Json::kNumber || schema->number != 1 || !lang || lang->kind != Json::kString ||
        lang->text.empty() || (!language.empty() && lang->text != language) || !list || list->kind != Json::kArray)
        return error = "Expected native-text schema 1 and the selected language", false;
    std::map<std::string, NativeTextEntry> fresh;
    std::vector<uint32_t> ignored;
    for (const Json& e : list->items) {
        // Copies a string member out; returns false and leaves *out alone if the element is not an
        // object or the member is absent or not a string.
        auto text_of = [&](const char* key, std::string* out) {
            const Json* v = e.kind == Json::kObject ? member(e, key) : nullptr;
            if (!v || v->kind != Json::kString) return false;
            *out = v->text;
            return true;
        };
        NativeTextEntry entry;
        const bool have_id = text_of("id", &entry.id);
        const bool have_original = text_of("original", &entry.original);
        const bool have_translation = text_of("translation", &entry.translation);
        // The result is ignored because a missing hash stays empty and fails lower_hex64 below.
        text_of("source_sha256", &entry.source_sha256);
        // An empty translation passes here, unlike an empty id or original; native_text_encode is
        // what refuses it.
        if (e.kind != Json::kObject || !have_id || entry.id.empty() || entry.id.size() > 160 || !have_original ||
            entry.original.empty() || !have_translation || fresh.count(entry.id))
            return error = "Invalid or duplicate translation ID: " + entry.id, false;
        const std::string id = entry.id;
        fresh.emplace(id, entry);
        if (!lower_hex64(entry.source_sha256)) return error = "Missing source SHA-256: " + id, false;
        // A separate string, so the decoder's message can be prefixed with the entry's id.
        std::string why;
        if (!native_text_utf8(entry.original, ignored, why) || !native_text_utf8(entry.translation, ignored, why))
            return error = id + ": " + why, false;
    }
    entries = std::move(fresh);
    return true;
}

// Returns null for an unknown id. The pointer refers into entries, and the next load() invalidates
// it.
const NativeTextEntry* NativeTextCatalog::find(const std::string& id) const {
    const auto it = entries.find(id);
    return it == entries.end() ? nullptr : &it->second;
}

// Lines wrap only at spaces: each space looks ahead at the word after it and becomes a space code,
// a break or nothing. codes is filled only on success.
bool native_text_encode(const std::string& text, const std::map<uint32_t, uint16_t>& glyphs,
                        const NativeTextLayout& layout, std::vector<uint16_t>& codes, std::string& error) {
    codes.clear();
    error.clear();
    if (layout.columns < 1 || layout.columns > 1024 || layout.rows < 1 || layout.rows > 128)
        return error = "Invalid native text layout", false;
    std::vector<uint32_t> cps;
    if (!native_text_utf8(text, cps, error)) return false;
    if (cps.empty()) return error = "Empty translated message", false;
    Writer w{layout, {}, 0, 0, error};
    for (size_t i = 0; i < cps.size(); i++) {
        const uint32_t c = cps[i];
        // Newline (10) forces a line break and form feed (12) a page break.
        if (c == 10 || c == 12) {
            if (!w.line_break(c == 12)) return false;
            continue;
        }
        if (c == 32) {
            // Length of the word that follows, up to the next space or break; zero if one of
            // those, or the end, comes next.
            size_t word = 0;
            for (size_t k = i + 1; k < cps.size() && cps[k] != 10 && cps[k] != 12 && cps[k] != 32; k++) ++word;
            if (word > layout.columns) return w.fail("A translated word exceeds the native line width");
            // Spaces at the start of a line are dropped. If that space is also the last character,
            // the line it would open stays empty, which is an error.
            if (w.column == 0) {
                if (i + 1 == cps.size()) return w.fail("Translation ends with an empty line/page");
                continue;
            }
            // The break replaces the space. With 10 columns and 6 used, a 3-letter word fits (6 +
            // 1 + 3 = 10), while a 4-letter word needs 11 and moves to the next line.
            if (w.column + 1 + word > layout.columns) {
                if (!w.line_break(false)) return false;
                continue;
            }
            if (!w.write(layout.space_code)) return false;
            continue;
        }
        // Catches words no space came before, at the start of the text or after a forced break,
        // since the look-ahead never measured them.
        if (w.column >= layout.columns) return w.fail("A translated word exceeds the native line width");
        const auto g = glyphs.find(c);
        if (g == glyphs.end()) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "U+%04X", c);
            return w.fail(std::string("Unsupported native glyph ") + hex);
        }
        if (!w.write(g->second)) return false;
    }
    // A trailing newline or form feed leaves column at 0 and is refused, as is text made only of
    // spaces.
    if (w.codes.empty() || w.column == 0) return w.fail("Translation ends with an empty line/page");
    w.codes.back() |= static_cast<uint16_t>(layout.message_end_bits | layout.page_end_bits);
    codes = std::move(w.codes);
    return true;
}

// Works on a copy of the source cell and writes to the atlas only in the final loop, so each error
// return leaves the atlas unchanged.
bool native_font_compose(NativeFontAtlas& atlas, uint16_t source, uint16_t target, uint32_t mark, std::string& error,
                         uint32_t cut_rows) {
    error.clear();
    const NativeFontAtlas& a = atlas;
    // The zero tests come first because the remainders after them would divide by zero. An even
    // width makes each row start on a whole byte.
    if (!a.width || !a.height || !a.cell_width || !a.cell_height || a.width % a.cell_width ||
        a.height % a.cell_height || a.width % 2 || a.cell_width > 64 || a.cell_height > 64 ||
        a.pixels.size() != static_cast<size_t>(a.width) * a.height / 2)
        return error = "Invalid native font atlas", false;
    const uint32_t per_row = a.width / a.cell_width, cells = per_row * (a.height / a.cell_height);
    if (cut_rows >= a.cell_height || source == target || source >= cells || target >= cells)
        return error = "Glyph cell outside native atlas", false;
    // Cells are numbered row by row. With 16 cells per row, each 16 by 16, cell 35 is column 3 of
    // row 2, so its corner is (48, 32).
    const uint32_t sx = source % per_row * a.cell_width, sy = source / per_row * a.cell_height;
    const uint32_t tx = target % per_row * a.cell_width, ty = target / per_row * a.cell_height;
    Cell c{a.cell_width, a.cell_height, std::vector<uint8_t>(static_cast<size_t>(a.cell_width) * a.cell_height)};
    uint32_t counts[16] = {};
    for (uint32_t y = 0; y < c.h; y++)
        for (uint32_t x = 0; x < c.w; x++) {
            // The target must be entirely blank; composing into the same cell twice therefore
            // fails the second time.
            if (atlas_pixel(a, tx + x, ty + y)) return error = "Destination glyph cell is occupied", false;
            const uint8_t v = atlas_pixel(a, sx + x, sy + y);
            c.at(x, y) = v;
            // Counted before the cut below, so the removed rows still weigh in the choice of
            // colour.
            ++counts[v];
        }
    // Clearing the top rows before measuring lets the mark sit against what remains of the glyph.
    for (uint32_t y = 0; y < cut_rows; y++)
        for (uint32_t x = 0; x < c.w; x++) c.at(x, y) = 0;
    uint32_t first = 0, last = 0;
    if (!c.rows(0, &first, &last)) return error = "Source font glyph is blank", false;
    // The mark takes the source's most frequent non-zero pixel value; on a tie the lower value
    // wins.
    uint8_t colour = 1;
    for (uint8_t v = 1; v < 16; v++)
        if (counts[v] > counts[colour]) colour = v;
    const int B = static_cast<int>(c.w / 2);
    if (mark == kNativeMarkTurned) {
        // Reversing the whole pixel array sends (x, y) to (w - 1 - x, h - 1 - y), a half turn.
        std::reverse(c.px.begin(), c.px.end());
    } else if (mark == kNativeMarkCedilla) {
        // The cedilla takes the three rows under the glyph. In a cell 16 high, last = 12 just
        // fits, using rows 13 to 15.
        if (c.w < 8 || c.h < 12 || last + 3 >= c.h) return error = "No native-font room for cedilla", false;
        const int L = static_cast<int>(last);
        c.set(B, L + 1, colour);
        c.set(B + 1, L + 2, colour);
        c.set(B - 1, L + 3, colour);
        c.set(B, L + 3, colour);
    } else {
        // A width of at least 8 makes B at least 4, which keeps every mark column, B - 2 to B + 3,
        // inside the cell.
        if (c.w < 8 || c.h < 12) return error = "Native cell too small for an accent", false;
        if (first <= 2) {
            // An accent needs two rows plus a blank one above the glyph, so its first row must be
            // 3 or more. With first = 1 the glyph moves down 2 rows, provided last + 2 still fits.
            const uint32_t shift = 3 - first;
            if (last + shift >= c.h) return error = "No native-font headroom for accent", false;
            // Goes from the bottom up so each row is read before it is overwritten; the rows
            // uncovered at the top become blank.
            for (uint32_t y = c.h; y-- > 0;)
                for (uint32_t x = 0; x < c.w; x++) c.at(x, y) = y >= shift ? c.at(x, y - shift) : 0;
            first = 3;
        }
        // A is the upper row of the mark and C the lower; the row at first - 1 stays blank between
        // mark and glyph.
        const int A = static_cast<int>(first) - 3, C = static_cast<int>(first) - 2;
        std::vector<int> row_a, row_c;
        switch (mark) {
            case kNativeMarkAcute: row_a = {B, B + 1}, row_c = {B - 1, B}; break;
            case kNativeMarkGrave: row_a = {B - 2, B - 1}, row_c = {B - 1, B}; break;
            case kNativeMarkCircumflex: row_a = {B, B + 1}, row_c = {B - 1, B + 2}; break;
            case kNativeMarkTilde: row_a = {B - 1, B, B + 3}, row_c = {B - 2, B + 1, B + 2}; break;
            // Any other mark value draws two pairs of pixels side by side in the upper row and
            // leaves the lower one empty.
            default: row_a = {B - 2, B - 1, B + 2, B + 3}; break;
        }
        for (int x : row_a) c.set(x, A, colour);
        for (int x : row_c) c.set(x, C, colour);
    }
    for (uint32_t y = 0; y < c.h; y++)
        for (uint32_t x = 0; x < c.w; x++) atlas_put(atlas, tx + x, ty + y, c.at(x, y));
    return true;
}

}  // namespace AmbertideV4

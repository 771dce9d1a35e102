// Native text: catalogs refused for their language or a bad entry, the UTF-8 decoder's four
// errors, the layout of a message into glyph codes with line and page bits, and accents, cedillas
// and turned copies drawn into blank cells of a 4-bit font.
#include <gtest/gtest.h>

#include "content/native_text.h"

#include <string>
#include <vector>

using namespace AmbertideV4;

namespace {

// 64 lower-case hex digits pass as a source hash. The case below with 64 capital letters is
// refused as a missing hash.
const std::string kSha(64, 'a');

// Both arguments are pasted in as raw JSON with no escaping, so a caller joining several entries
// supplies the commas itself.
std::string catalog(const std::string& language, const std::string& entries) {
    return R"({"schema": 1, "language": ")" + language + R"(", "entries": [)" + entries + "]}";
}
// The optional tail lands after the hash and before the closing brace, so it has to begin with a
// comma to stay valid JSON.
std::string entry(const std::string& id, const std::string& rest = "") {
    return R"({"id": ")" + id + R"(", "original": "Hallo", "translation": "Salut", "source_sha256": ")" + kSha +
           "\"" + rest + "}";
}

}  // namespace

// Each case pairs the return value with the message and with whether any entries were kept.
TEST(NativeText, CatalogsLoadWholeOrNotAtAll) {
    struct Case {
        std::string text, language;
        const char* error;  // empty: loads
    } cases[] = {
        {catalog("de", entry("a") + "," + entry("b")), "de", ""},
        {catalog("de", entry("a")), "", ""},
        {catalog("de", entry("a")), "fr", "Expected native-text schema 1 and the selected language"},
        {R"({"schema": 2, "language": "de", "entries": []})", "", "Expected native-text schema 1 and the selected language"},
        {catalog("de", entry(std::string(161, 'x'))), "", "Invalid or duplicate translation ID: "},
        {catalog("de", entry("a") + "," + entry("a")), "", "Invalid or duplicate translation ID: a"},
        {catalog("de", R"({"id": "n", "original": "", "translation": "", "source_sha256": ")" + kSha + "\"}"), "",
         "Invalid or duplicate translation ID: n"},
        {catalog("de", R"({"id": "n", "original": "o", "translation": 5, "source_sha256": ")" + kSha + "\"}"), "",
         "Invalid or duplicate translation ID: n"},
        {catalog("de", R"({"id": "n", "original": "o", "translation": "", "source_sha256": ")" +
                           std::string(64, 'A') + "\"}"),
         "", "Missing source SHA-256: n"},
        {catalog("de", R"({"id": "n", "original": "o", "translation": "\ud800", "source_sha256": ")" + kSha + "\"}"),
         "", "JSON parse error"},
        {"", "", "JSON parse error at byte 0: unexpected end of input"},
    };
    for (const Case& c : cases) {
        NativeTextCatalog cat;
        std::string error = "stale";
        EXPECT_EQ(cat.load(c.text, c.language, error), !*c.error) << c.text;
        // rfind from position 0 can match only at the start, so the expected text is a prefix.
        // That lets the 161-letter ID case stop before the ID, and the lone surrogate case leave
        // out the byte position.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        // In the duplicate case the first "a" is a good entry by itself, yet the catalog must
        // still end up empty.
        EXPECT_EQ(cat.entries.empty(), *c.error != 0);
    }
    NativeTextCatalog cat;
    std::string error;
    ASSERT_TRUE(cat.load(catalog("de", entry("greet")), "de", error)) << error;
    ASSERT_NE(cat.find("greet"), nullptr);
    EXPECT_EQ(cat.find("greet")->translation, "Salut");
    // An ID matches only in full: a leading part of "greet" finds nothing.
    EXPECT_EQ(cat.find("gree"), nullptr);
    // A text of exactly 8 MiB is read; one byte more is not.
    std::string big = catalog("de", entry("a"));
    // Spaces after the closing brace keep the JSON valid, so length alone decides the result:
    // 8388608 is 8 x 1024 x 1024 bytes.
    big += std::string(8388608 - big.size(), ' ');
    EXPECT_TRUE(cat.load(big, "", error)) << error;
    EXPECT_FALSE(cat.load(big + " ", "", error));
    EXPECT_EQ(error, "Translation catalog exceeds 8 MiB");
}

// The good text has sequences of one to four bytes. Among the bad, C1 BF is an overlong form of
// 7F, 29 is no continuation byte, E0 80 80 spends three bytes on 0, ED A0 80 gives the surrogate
// D800, and F4 90 80 80 gives 110000, one past the last code point.
TEST(NativeText, Utf8DecodingNamesEachFault) {
    struct Case {
        std::string text;
        std::vector<uint32_t> cps;
        const char* error;
    } cases[] = {
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {'a', 0xE9, 0x20AC, 0x1F600}, ""},
        {std::string("\0", 1), {}, "Invalid UTF-8 text"},
        {"\xC1\xBF", {}, "Invalid UTF-8 text"},
        {"\xE2\x82", {}, "Truncated UTF-8 text"},
        {"\xC3\x29", {}, "Invalid UTF-8 continuation"},
        {"\xE0\x80\x80", {}, "Invalid Unicode scalar"},
        {"\xED\xA0\x80", {}, "Invalid Unicode scalar"},
        {"\xF4\x90\x80\x80", {}, "Invalid Unicode scalar"},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> cps;
        std::string error;
        EXPECT_EQ(native_text_utf8(c.text, cps, error), !*c.error);
        EXPECT_EQ(error, c.error);
        // Code points are compared only after a success; what a failed decode leaves in the vector
        // is not pinned down here.
        if (!*c.error) {
            EXPECT_EQ(cps, c.cps);
        }
    }
}

// Line, page and message ends are bits on the last glyph of the line, not codes of their own, so
// an empty line has nothing to carry them and is an error. In "ab cd" five cells do not fit four
// columns: the space goes, b takes the line bit, and d takes the page and message bits.
TEST(NativeText, MessagesBreakAtSpacesAndPages) {
    const std::map<uint32_t, uint16_t> glyphs = {{'a', 1}, {'b', 2}, {'c', 3}, {'d', 4}, {'e', 5}};
    NativeTextLayout lay;
    lay.columns = 4;
    lay.rows = 2;
    lay.space_code = 0x20;
    lay.line_end_bits = 0x100;
    lay.page_end_bits = 0x200;
    lay.message_end_bits = 0x400;
    lay.glyph_bits_a = 0x1000;
    // g is on every expected code, the space included: 0x1000 | 0x20.
    const uint16_t g = 0x1000, L = 0x100, P = 0x200, M = 0x400;
    struct Case {
        const char* text;
        uint32_t columns;
        std::vector<uint16_t> codes;
        const char* error;
    } cases[] = {
        {"ab cd", 4, {g | 1, g | 2 | L, g | 3, g | 4 | P | M}, ""},  // the space becomes the line break
        {"a b", 4, {g | 1, g | 0x20, g | 2 | P | M}, ""},
        {"a\nb\nc", 4, {g | 1 | L, g | 2 | P, g | 3 | P | M}, ""},  // the second break fills the page
        {"a\fb", 4, {g | 1 | P, g | 2 | P | M}, ""},
        {" a", 4, {g | 1 | P | M}, ""},  // a space starting a line is dropped
        {"a\n", 4, {}, "Translation ends with an empty line/page"},
        {"\na", 4, {}, "Empty translated line/page"},
        {"a\n\nb", 4, {}, "Empty translated line/page"},
        {"abcde", 4, {}, "A translated word exceeds the native line width"},
        {"a bcdef", 4, {}, "A translated word exceeds the native line width"},
        {"a\xC3\xA9", 4, {}, "Unsupported native glyph U+00E9"},
        {"", 4, {}, "Empty translated message"},
        {"a", 0, {}, "Invalid native text layout"},
    };
    for (const Case& c : cases) {
        NativeTextLayout l = lay;
        l.columns = c.columns;
        // The leftover 7 shows that the output is replaced on success and emptied on failure.
        std::vector<uint16_t> codes = {7};
        std::string error;
        EXPECT_EQ(native_text_encode(c.text, glyphs, l, codes, error), !*c.error) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(codes, c.codes) << c.text;
    }
    std::vector<uint16_t> codes;
    std::string error;
    NativeTextLayout wide = lay;
    wide.columns = 1024;
    wide.rows = 128;
    std::string lines;
    // Each 1,000-letter word fits the 1,024 columns and each form feed starts a new page, so only
    // the total of 40,001 glyphs can be what is refused.
    for (int i = 0; i < 40; i++) lines += std::string(1000, 'a') + "\f";
    lines += "a";
    EXPECT_FALSE(native_text_encode(lines, glyphs, wide, codes, error));
    EXPECT_EQ(error, "Translated message exceeds native buffer limit");
}

TEST(NativeText, MarksAreDrawnIntoBlankCellsOnly) {
    // Two 8 x 12 cells side by side; the source is a 2-pixel-wide bar of value 3 in rows r0..r1.
    auto atlas = [](uint32_t cw, uint32_t ch, uint32_t r0, uint32_t r1) {
        NativeFontAtlas a;
        a.cell_width = cw;
        a.width = 2 * cw;
        a.height = a.cell_height = ch;
        // Two pixels share a byte: a 16 x 12 atlas takes 96 bytes.
        a.pixels.assign(a.width * a.height / 2, 0);
        for (uint32_t y = r0; y <= r1; y++)
            for (uint32_t x = 2; x < 4; x++) {
                uint8_t& b = a.pixels[(y * a.width + x) / 2];
                // Even columns use the low four bits and odd ones the high four, and each write
                // keeps the other half. Columns 2 and 3 share a byte, which ends as 0x33.
                b = static_cast<uint8_t>(x % 2 ? (b & 0x0F) | 3 << 4 : (b & 0xF0) | 3);
            }
        return a;
    };
    // Reads with the same nibble order as the writer above; x counts across the whole atlas, so
    // the second cell starts at 8.
    auto px = [](const NativeFontAtlas& a, uint32_t x, uint32_t y) {
        const uint8_t b = a.pixels[(y * a.width + x) / 2];
        return x % 2 ? b >> 4 : b & 15;
    };
    std::string error;
    // An acute onto a glyph from row 0: moved down 3 rows, the mark in rows 0 and 1 at B = 4.
    NativeFontAtlas a = atlas(8, 12, 0, 4);
    // Cell 0 is the source and cell 1 the destination. Bar rows 0..4 land in rows 3..7, and row 2
    // stays clear between mark and glyph.
    ASSERT_TRUE(native_font_compose(a, 0, 1, kNativeMarkAcute, error)) << error;
    EXPECT_EQ(px(a, 8 + 2, 2), 0);
    EXPECT_EQ(px(a, 8 + 2, 3), 3);
    EXPECT_EQ(px(a, 8 + 2, 7), 3);
    EXPECT_EQ(px(a, 8 + 4, 0), 3);
    EXPECT_EQ(px(a, 8 + 5, 0), 3);
    EXPECT_EQ(px(a, 8 + 3, 1), 3);
    // The cell now holds the first result, so the same call again is refused.
    EXPECT_FALSE(native_font_compose(a, 0, 1, kNativeMarkAcute, error));
    EXPECT_EQ(error, "Destination glyph cell is occupied");

    // A cedilla fits with four free rows under the bar (3..7 of 12) but not with two (3..9). A cut
    // of 3 hides rows 0..2, the whole bar, so the source counts as blank; a cut of 12 is the full
    // cell height.
    struct Case {
        uint32_t cw, ch, r0, r1, mark, cut;
        const char* error;
    } cases[] = {
        {7, 16, 4, 8, kNativeMarkAcute, 0, "Native cell too small for an accent"},
        {7, 16, 4, 8, kNativeMarkTurned, 0, ""},
        {8, 12, 3, 9, kNativeMarkCedilla, 0, "No native-font room for cedilla"},
        {8, 12, 3, 7, kNativeMarkCedilla, 0, ""},
        {8, 12, 0, 10, kNativeMarkTilde, 0, "No native-font headroom for accent"},
        {8, 12, 0, 2, kNativeMarkDiaeresis, 3, "Source font glyph is blank"},
        {8, 12, 0, 4, kNativeMarkGrave, 12, "Glyph cell outside native atlas"},
    };
    for (const Case& c : cases) {
        NativeFontAtlas b = atlas(c.cw, c.ch, c.r0, c.r1);
        const std::vector<uint8_t> before = b.pixels;
        EXPECT_EQ(native_font_compose(b, 0, 1, c.mark, error, c.cut), !*c.error) << c.mark;
        EXPECT_EQ(error, c.error);
        if (*c.error) {
            // A refusal must leave the atlas untouched, so every check has to come before the
            // first pixel is written.
            EXPECT_EQ(b.pixels, before);
        }
    }
    // Turned: the cell reversed, so the bar at columns 2..3 of rows 4..8 lands at 3..4 of 7..11.
    NativeFontAtlas t = atlas(8, 12, 4, 8);
    ASSERT_TRUE(native_font_compose(t, 0, 1, kNativeMarkTurned, error));
    // Column c goes to 7 - c and row r to 11 - r: column 3 of row 4 arrives at column 4 of row 7,
    // and column 2 of row 8 at column 5 of row 3.
    EXPECT_EQ(px(t, 8 + 4, 11 - 4), 3);
    EXPECT_EQ(px(t, 8 + 5, 11 - 8), 3);
    EXPECT_EQ(px(t, 8 + 2, 11 - 4), 0);
    NativeFontAtlas bad = atlas(8, 12, 0, 4);
    // One byte short of the 96 that the dimensions call for is enough to be refused.
    bad.pixels.pop_back();
    EXPECT_FALSE(native_font_compose(bad, 0, 1, kNativeMarkAcute, error));
    EXPECT_EQ(error, "Invalid native font atlas");
}

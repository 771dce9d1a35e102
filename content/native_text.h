// Native text: translated messages laid out directly as the game's own 16-bit glyph codes with its
// line and page break bits, read from a JSON catalog, and accented letters the game's 4-bit font
// lacks drawn into free cells of it. A library with no caller in the program yet; every operation
// returns false with the reason in `error` (cleared first).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace AmbertideV4 {

struct NativeTextEntry {
    std::string id, original, translation, source_sha256;
};

struct NativeTextCatalog {
    std::map<std::string, NativeTextEntry> entries;
    // `text` is the catalog's JSON; `language` the selected language (empty: any). On false the
    // catalog is empty.
    bool load(const std::string& text, const std::string& language, std::string& error);
    const NativeTextEntry* find(const std::string& id) const;
};

struct NativeTextLayout {
    uint32_t columns = 0, rows = 0;
    uint16_t space_code = 0, line_end_bits = 0, page_end_bits = 0, message_end_bits = 0, glyph_bits_a = 0,
             glyph_bits_b = 0;
};

struct NativeFontAtlas {
    uint32_t width = 0, height = 0, cell_width = 0, cell_height = 0;
    std::vector<uint8_t> pixels;  // 4 bits a pixel, the left pixel in the low nibble
};

enum NativeGlyphMark : uint32_t {
    kNativeMarkAcute = 0,
    kNativeMarkTilde = 1,
    kNativeMarkDiaeresis = 2,
    kNativeMarkTurned = 3,
    kNativeMarkGrave = 4,
    kNativeMarkCircumflex = 5,
    kNativeMarkCedilla = 6,
};

bool native_text_utf8(const std::string& text, std::vector<uint32_t>& code_points, std::string& error);
// `codes` is emptied first and gets the result only on success.
bool native_text_encode(const std::string& text, const std::map<uint32_t, uint16_t>& glyphs,
                        const NativeTextLayout& layout, std::vector<uint16_t>& codes, std::string& error);
// Draws the source cell's glyph with the mark into the (blank) target cell; the atlas is left
// unchanged on failure.
bool native_font_compose(NativeFontAtlas& atlas, uint16_t source, uint16_t target, uint32_t mark, std::string& error,
                         uint32_t cut_rows = 0);

}  // namespace AmbertideV4

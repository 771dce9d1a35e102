// Named-style replacement keys: the file name of a replacement image is the text form of the
// key (which VRAM data was hashed, its colour mode and geometry, the replaced rectangle, and the
// XXH3-64 hashes of its texels and palette). Reader and writer agree: a valid key formatted and
// read back is the same key.
#pragma once
#include <cstdint>
#include <string>

struct NamedTextureKey {
    uint64_t texture_hash = 0;
    uint64_t palette_hash = 0;  // 0 for C16
    uint16_t width = 0, height = 0;  // hashed source, halfwords and rows
    uint16_t x = 0, y = 0, rect_width = 0, rect_height = 0;  // replaced rectangle, texels and rows
    uint8_t kind = 0;  // 0 texupload, 1 texpage
    uint8_t mode = 0;  // 0 P4, 1 P8, 2 C16
    uint8_t semitransparent = 0;
    uint8_t palette_min = 0, palette_max = 0;
    bool operator==(const NamedTextureKey&) const = default;
};

enum { kNamedKindUpload = 0, kNamedKindPage = 1 };
constexpr uint64_t kNamedVramWords = 524288;

bool named_texture_valid_key(const NamedTextureKey& key);
// 1 and the key when the name (no folders) follows the grammar and gives a valid key.
int named_texture_parse_name(const char* name, NamedTextureKey* key);
// 1 when the canonical name (no extension) and its NUL fit; 0 for an invalid key or no room.
int named_texture_format_name(const NamedTextureKey* key, char* buffer, uint64_t size);
// The canonical name; empty for an invalid key.
std::string named_texture_stem(const NamedTextureKey& key);
bool named_texture_image_extension(const std::string& path);

// The one place the named-style hashes are computed: XXH3-64 (seed 0) of halfwords fed low byte
// first. The position of the texels is never part of a hash, so the same rows hashed from the live
// VRAM, from a snapshot or from a plain copy give the same value.
extern "C" {
// A run of `count` words (at most one VRAM, 524,288; null only with 0, which hashes empty input).
// 0 when refused; a real hash can be 0 too, so callers check their inputs beforehand.
uint64_t named_texture_hash_words_le(const uint16_t* words, uint64_t count);
// A rectangle of a whole VRAM (vram_words >= 524,288), rows from the top; 0 for an empty one or
// one that would wrap past the right or bottom edge.
uint64_t named_texture_hash_rect(const uint16_t* vram, uint64_t vram_words, uint32_t x, uint32_t y, uint32_t w,
                                 uint32_t h);
}
// h rows of w words (w at most 1024), `stride_words` apart from `first`; no checks (the callers' own
// rectangles lie inside their buffers).
uint64_t named_texture_hash_rows(const uint16_t* first, uint64_t stride_words, uint32_t w, uint32_t h);

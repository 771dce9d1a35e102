/*
 * Turns a replacement key into its canonical file name and back, and computes the texel and
 * palette hashes that such a key holds. Names are split at dashes, each field is parsed strictly,
 * and named_texture_valid_key then judges the result; the formatter applies the same check before
 * it prints, which keeps both directions in agreement. The hash functions share one streaming
 * hasher on the stack, so data fed in pieces or rows gives the same value as one contiguous run.
 * Nothing here keeps state between calls.
 */
#include "content/named_texture_key.h"

#include "platform/text_number.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

// The streaming state and the row staging live on the stack and the library is compiled in
// here, so a hash on the render thread's draw path neither allocates nor calls out.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

uint32_t texels_per_word(uint8_t mode) { return mode == 0 ? 4 : mode == 1 ? 2 : 1; }

bool decimal(const std::string& s, uint64_t max, uint64_t* out) {
    uint64_t v = 0;
    if (!text_parse_number(s, 10, max, &v)) return false;
    *out = v;
    return true;
}
// Exactly 16 digits are required, the width that the formatter's %016llX prints.
bool hex64(const std::string& s, uint64_t* out) {
    uint64_t v = 0;
    if (s.size() != 16 || !text_parse_number(s, 16, UINT64_MAX, &v)) return false;
    *out = v;
    return true;
}
// Reads "64x32" as 64 and 32. Zero on either side is refused, and the outputs are written only
// once both halves have parsed.
bool dimensions(const std::string& s, uint16_t* a, uint16_t* b) {
    size_t x = s.find('x');
    uint64_t va, vb;
    if (x == std::string::npos || !decimal(s.substr(0, x), 65535, &va) || !decimal(s.substr(x + 1), 65535, &vb) ||
        va == 0 || vb == 0)
        return false;
    *a = static_cast<uint16_t>(va);
    *b = static_cast<uint16_t>(vb);
    return true;
}
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}
// One VRAM row of halfwords as bytes, low byte first: the hash never depends on the host's order.
constexpr uint32_t kStageWords = 1024;

// Streams halfwords through a byte stage into XXH3. The state type needs its 64-byte alignment for
// the vector code, so the alignas must stay.
struct RowHasher {
    alignas(64) XXH3_state_t state;
    uint8_t stage[2 * kStageWords];
    RowHasher() {
        XXH3_INITSTATE(&state);
        XXH3_64bits_reset(&state);
    }
    // At most kStageWords words.
    void feed(const uint16_t* words, uint32_t n) {
        for (uint32_t i = 0; i < n; i++) {
            // 0x1234 goes in as the bytes 34 12 on either byte order.
            stage[2 * i] = static_cast<uint8_t>(words[i]);
            stage[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
        }
        XXH3_64bits_update(&state, stage, 2 * static_cast<size_t>(n));
    }
    uint64_t digest() { return XXH3_64bits_digest(&state); }
};

}  // namespace

bool named_texture_valid_key(const NamedTextureKey& k) {
    if (k.kind > 1 || k.mode > 2 || k.semitransparent > 1) return false;
    if (k.width < 1 || k.width > 1024 || k.height < 1 || k.height > 512) return false;
    if (k.rect_width < 1 || k.rect_height < 1) return false;
    const uint32_t t = texels_per_word(k.mode);
    // The rectangle is in texels but has to start and end on halfword boundaries: with 4 texels
    // per halfword, x = 6 is refused and x = 8 passes.
    if (k.mode < 2 && (k.x % t || k.rect_width % t)) return false;
    if (static_cast<uint32_t>(k.x) + k.rect_width > static_cast<uint32_t>(k.width) * t) return false;
    if (static_cast<uint32_t>(k.y) + k.rect_height > k.height) return false;
    // A page spans 256 texels, so its width in halfwords is 64, 128 or 256 for modes 0, 1 and 2.
    if (k.kind == kNamedKindPage && (k.height != 256 || k.width != 256 / t)) return false;
    if (k.mode < 2) {
        if (k.palette_min > k.palette_max) return false;
        if (k.mode == 0 && k.palette_max > 15) return false;
    } else if (k.palette_hash || k.palette_min || k.palette_max) {
        return false;
    }
    return true;
}

int named_texture_format_name(const NamedTextureKey* key, char* buffer, uint64_t size) {
    if (!key || !buffer || size == 0 || !named_texture_valid_key(*key)) return 0;
    const char* kind = key->kind == kNamedKindPage ? "texpage" : "texupload";
    const char* st = key->semitransparent ? "ST" : "";
    int n;
    // Mode 2 prints 7 dash-separated fields and the palette modes 10, the two counts the parser
    // accepts. A P4 example ends in "-16x32-0-0-64x32-P0-15": 16 halfwords hold the 64 texels
    // replaced.
    if (key->mode == 2)
        n = std::snprintf(buffer, static_cast<size_t>(size), "%s-%sC16-%016llX-%ux%u-%u-%u-%ux%u", kind, st,
                          static_cast<unsigned long long>(key->texture_hash), key->width, key->height, key->x, key->y,
                          key->rect_width, key->rect_height);
    else
        n = std::snprintf(buffer, static_cast<size_t>(size), "%s-%s%s-%016llX-%016llX-%ux%u-%u-%u-%ux%u-P%u-%u", kind,
                          st, key->mode == 0 ? "P4" : "P8", static_cast<unsigned long long>(key->texture_hash),
                          static_cast<unsigned long long>(key->palette_hash), key->width, key->height, key->x, key->y,
                          key->rect_width, key->rect_height, key->palette_min, key->palette_max);
    // snprintf returns the length it wanted to write, so a result equal to size means the NUL did
    // not fit. The buffer then holds a cut name.
    return n >= 0 && static_cast<uint64_t>(n) < size ? 1 : 0;
}

std::string named_texture_stem(const NamedTextureKey& key) {
    // The ranges enforced by named_texture_valid_key keep a name under 100 characters, so an empty
    // result means an invalid key and not a lack of room.
    char buf[192];
    return named_texture_format_name(&key, buf, sizeof buf) ? std::string(buf) : std::string();
}

bool named_texture_image_extension(const std::string& path) {
    size_t dot = path.rfind('.');
    size_t slash = path.find_last_of("/\\");
    // A dot before the last slash belongs to a folder: "v1.2/name" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string ext = lower(path.substr(dot));
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".webp";
}

int named_texture_parse_name(const char* name_c, NamedTextureKey* out) {
    if (!name_c || !out) return 0;
    try {
        std::string name(name_c);
        if (name.size() > 192 || name.find_first_of("/\\") != std::string::npos) return 0;
        size_t last_dot = name.rfind('.');
        if (last_dot != std::string::npos) {
            std::string ext = lower(name.substr(last_dot + 1));
            if (ext != "png" && ext != "jpg" && ext != "jpeg" && ext != "webp") return 0;
            // The extension is judged after the last dot, but the name is cut at the first one, so
            // "<name>.old.png" yields the same key as "<name>.png". A name without a dot is
            // accepted too, which alias keys can rely on.
            name = name.substr(0, name.find('.'));
        }
        std::vector<std::string> f;
        size_t pos = 0;
        for (;;) {
            size_t dash = name.find('-', pos);
            f.push_back(name.substr(pos, dash == std::string::npos ? std::string::npos : dash - pos));
            if (dash == std::string::npos) break;
            pos = dash + 1;
        }
        if (f.size() != 7 && f.size() != 10) return 0;
        NamedTextureKey k;
        if (f[0] == "texupload") k.kind = kNamedKindUpload;
        else if (f[0] == "texpage") k.kind = kNamedKindPage;
        else return 0;
        std::string m = f[1];
        // "STP4" sets the flag and leaves "P4" for the mode test below.
        if (m.size() >= 3 && m.compare(0, 2, "ST") == 0) {
            k.semitransparent = 1;
            m = m.substr(2);
        }
        if (m == "P4") k.mode = 0;
        else if (m == "P8") k.mode = 1;
        else if (m == "C16") k.mode = 2;
        else return 0;
        if (!hex64(f[2], &k.texture_hash)) return 0;
        // i is the index of the size field: 3 for C16, 4 when a palette hash comes before it.
        size_t i = 3;
        if (k.mode == 2) {
            if (f.size() != 7) return 0;
        } else {
            if (f.size() != 10 || !hex64(f[3], &k.palette_hash)) return 0;
            i = 4;
        }
        uint64_t x, y;
        if (!dimensions(f[i], &k.width, &k.height) || !decimal(f[i + 1], 65535, &x) || !decimal(f[i + 2], 65535, &y) ||
            !dimensions(f[i + 3], &k.rect_width, &k.rect_height))
            return 0;
        k.x = static_cast<uint16_t>(x);
        k.y = static_cast<uint16_t>(y);
        if (k.mode < 2) {
            uint64_t lo, hi;
            if (f[8].empty() || f[8][0] != 'P' || !decimal(f[8].substr(1), 255, &lo) || !decimal(f[9], 255, &hi))
                return 0;
            k.palette_min = static_cast<uint8_t>(lo);
            k.palette_max = static_cast<uint8_t>(hi);
        }
        if (!named_texture_valid_key(k)) return 0;
        *out = k;
        return 1;
    } catch (...) {
        // String and vector growth can throw. Such a failure is reported like a bad name, with the
        // output key untouched.
        return 0;
    }
}

uint64_t named_texture_hash_words_le(const uint16_t* words, uint64_t count) {
    if ((!words && count > 0) || count > kNamedVramWords) return 0;
    RowHasher h;
    // Cut to the stage's capacity: 2500 words go in as 1024, 1024 and 452, with the same digest as
    // a single run.
    for (uint64_t done = 0; done < count;) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count - done, kStageWords));
        h.feed(words + done, n);
        done += n;
    }
    return h.digest();
}

uint64_t named_texture_hash_rect(const uint16_t* vram, uint64_t vram_words, uint32_t x, uint32_t y, uint32_t w,
                                 uint32_t h) {
    if (!vram || vram_words < kNamedVramWords || w == 0 || h == 0 || w > 1024 || h > 512 || x + w > 1024 || y + h > 512) return 0;
    // VRAM rows are 1024 halfwords apart, so (64, 256) starts at halfword 262208.
    return named_texture_hash_rows(vram + static_cast<size_t>(y) * 1024 + x, 1024, w, h);
}

// The halfwords between rows are skipped and the shape is not hashed: the same words as 4 x 8 or 8
// x 4 give one value, so whoever compares hashes must compare sizes as well. With w or h zero the
// result is the digest of empty input.
uint64_t named_texture_hash_rows(const uint16_t* first, uint64_t stride_words, uint32_t w, uint32_t h) {
    RowHasher hasher;
    for (uint32_t r = 0; r < h && w; r++) hasher.feed(first + r * stride_words, w);
    return hasher.digest();
}

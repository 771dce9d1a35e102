// Emoji clusters in launcher text: the scanner, the render dispatch, the display rewriting and
// the sprite table behind the atlas glyphs (see the header).
#include "launcher/shell/vantor_emoji.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "launcher/shell/shell_state.h"
#include "launcher/shell/vantor_emoji_flags.h"

namespace {

// The sprites, the emoji size, whether the atlas lacks some, and the sprites' pixel bytes (held
// under kEmojiPixelBudget).
struct EmojiAtlasState {
    // Sprites are only appended, so a sprite's place here is its code point minus
    // kEmojiSpriteBase. emoji_restore relies on that to turn a marker back into its text.
    std::vector<EmojiSprite> sprites;
    // Zero until the font set-up gives a size; while it is zero, emoji_display makes no sprites
    // and passes clusters through as text.
    int32_t px = 0;
    bool atlas_dirty = false;
    uint64_t sprite_bytes = 0;
};
EmojiAtlasState s_emoji;

// From a cluster's exact bytes to its index in s_emoji.sprites. An index stays valid when the
// vector grows and moves its elements, where a pointer would not. The two must be cleared
// together.
std::unordered_map<std::string, size_t> g_emoji_lookup;
int g_probed = 0;
int g_backend = 0;

// Both ends are included, so a single code point is written with lo equal to hi.
struct Range {
    uint32_t lo, hi;
};

// Pictures by default.
constexpr Range kPictures[] = {
    {0x231A, 0x231B}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0}, {0x23F3, 0x23F3}, {0x25FD, 0x25FE},
    {0x2614, 0x2615}, {0x2648, 0x2653}, {0x267F, 0x267F}, {0x2693, 0x2693}, {0x26A1, 0x26A1},
    {0x26AA, 0x26AB}, {0x26BD, 0x26BE}, {0x26C4, 0x26C5}, {0x26CE, 0x26CE}, {0x26D4, 0x26D4},
    {0x26EA, 0x26EA}, {0x26F2, 0x26F3}, {0x26F5, 0x26F5}, {0x26FA, 0x26FA}, {0x26FD, 0x26FD},
    {0x2705, 0x2705}, {0x270A, 0x270B}, {0x2728, 0x2728}, {0x274C, 0x274C}, {0x274E, 0x274E},
    {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797}, {0x27B0, 0x27B0}, {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Pictures only with U+FE0F.
constexpr Range kTextDefault[] = {
    {0x00A9, 0x00A9}, {0x00AE, 0x00AE}, {0x203C, 0x203C}, {0x2049, 0x2049}, {0x2122, 0x2122},
    {0x2139, 0x2139}, {0x2194, 0x2199}, {0x21A9, 0x21AA}, {0x2328, 0x2328}, {0x23CF, 0x23CF},
    {0x23ED, 0x23EF}, {0x23F1, 0x23F2}, {0x23F8, 0x23FA}, {0x24C2, 0x24C2}, {0x25AA, 0x25AB},
    {0x25B6, 0x25B6}, {0x25C0, 0x25C0}, {0x25FB, 0x25FC}, {0x2600, 0x2604}, {0x260E, 0x260E},
    {0x2611, 0x2611}, {0x2618, 0x2618}, {0x261D, 0x261D}, {0x2620, 0x2620}, {0x2622, 0x2623},
    {0x2626, 0x2626}, {0x262A, 0x262A}, {0x262E, 0x262F}, {0x2638, 0x263A}, {0x2640, 0x2640},
    {0x2642, 0x2642}, {0x265F, 0x2660}, {0x2663, 0x2663}, {0x2665, 0x2666}, {0x2668, 0x2668},
    {0x267B, 0x267B}, {0x267E, 0x267E}, {0x2692, 0x2692}, {0x2694, 0x2697}, {0x2699, 0x2699},
    {0x269B, 0x269C}, {0x26A0, 0x26A0}, {0x26A2, 0x26A7}, {0x26B0, 0x26B1}, {0x26C8, 0x26CD},
    {0x26CF, 0x26CF}, {0x26D1, 0x26D1}, {0x26D3, 0x26D3}, {0x26E9, 0x26E9}, {0x26EB, 0x26F1},
    {0x26F4, 0x26F4}, {0x26F7, 0x26F9}, {0x2702, 0x2704}, {0x2708, 0x2709}, {0x270C, 0x270D},
    {0x270F, 0x270F}, {0x2712, 0x2712}, {0x2714, 0x2714}, {0x2716, 0x2716}, {0x271D, 0x271D},
    {0x2721, 0x2721}, {0x2733, 0x2734}, {0x2744, 0x2744}, {0x2747, 0x2747}, {0x2763, 0x2764},
    {0x27A1, 0x27A1}, {0x2934, 0x2935}, {0x2B05, 0x2B07}, {0x3030, 0x3030}, {0x303D, 0x303D},
    {0x3297, 0x3297}, {0x3299, 0x3299}, {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202},
    {0x1F237, 0x1F237},
};

template <size_t N>
bool in(const Range (&table)[N], uint32_t c) {
    for (const Range& r : table)
        if (c >= r.lo && c <= r.hi) return true;
    return false;
}

// One code point and its byte length; U+FFFD of length 1 for anything malformed.
uint32_t utf8_decode(const unsigned char* p, size_t left, size_t* len) {
    *len = 1;
    // *len is 1 on every failing path, so a caller that steps by it moves on past a bad byte
    // instead of looping on it.
    if (!left) return 0xFFFD;
    const unsigned char c = p[0];
    if (c < 0x80) return c;
    size_t need;
    uint32_t v;
    // The lead byte gives the length and the top bits, and each continuation byte then adds six
    // more. E2 9C 82 starts as 2, becomes 0x9C after the second byte and 0x2702 after the third,
    // with need at 3.
    if ((c & 0xE0) == 0xC0) need = 2, v = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) need = 3, v = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) need = 4, v = c & 0x07;
    else return 0xFFFD;
    if (left < need) return 0xFFFD;
    for (size_t i = 1; i < need; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0xFFFD;
        v = v << 6 | (p[i] & 0x3F);
    }
    *len = need;
    return v;
}

bool is_modifier(uint32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }
bool is_regional(uint32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

// The byte length of one emoji element at p, or 0.
size_t scan_element(const unsigned char* p, size_t left) {
    if (!left) return 0;
    size_t n = 0;
    const uint32_t c = utf8_decode(p, left, &n);
    size_t at = n, k = 0;
    // Past the end this yields 0, which matches none of the code points tested below, and leaves
    // *len as it was. That is why k is only added after a test that succeeded.
    auto peek = [&](size_t pos, size_t* len) { return pos < left ? utf8_decode(p + pos, left - pos, len) : 0u; };
    // Keycaps: a digit, # or * counts only when U+20E3 follows, with or without U+FE0F between
    // them. "1" with both is 1 + 3 + 3 = 7 bytes; a plain "1" gives 0 and stays text.
    if (c == '#' || c == '*' || (c >= '0' && c <= '9')) {
        if (peek(at, &k) == 0xFE0F && at < left) at += k;
        if (at < left && peek(at, &k) == 0x20E3) return at + k;
        return 0;
    }
    // Two regional indicators make one flag of 8 bytes, the length vantor_emoji_flags_code asks
    // for. A lone one is still an element, of 4 bytes. In a run of them, pairs are taken from the
    // left.
    if (is_regional(c)) {
        if (at < left && is_regional(peek(at, &k))) return at + k;
        return at;
    }
    if (in(kPictures, c)) {
        if (at < left && peek(at, &k) == 0xFE0F) at += k;
        // The skin tone code points lie inside kPictures themselves. One that starts an element
        // takes no second one, so two in a row are two elements.
        if (!is_modifier(c) && at < left && is_modifier(peek(at, &k))) at += k;
        // A tag run joins only when it ends with the cancel tag.
        size_t t = at;
        // t runs ahead over the tags while at stays behind the base picture. at moves only when
        // the cancel tag closes at least one tag, so an unfinished run is left outside the
        // element.
        while (t < left) {
            const uint32_t tc = peek(t, &k);
            if (tc >= 0xE0020 && tc <= 0xE007E) {
                t += k;
                continue;
            }
            if (tc == 0xE007F && t > at) at = t + k;
            break;
        }
        return at;
    }
    if (in(kTextDefault, c)) {
        // Without U+FE0F the character is ordinary text. U+2764 alone gives 0, while U+2764 U+FE0F
        // gives an element of 6 bytes.
        if (!(at < left && peek(at, &k) == 0xFE0F)) return 0;
        at += k;
        if (at < left && is_modifier(peek(at, &k))) at += k;
        return at;
    }
    return 0;
}

// Tries the FreeType renderer once with a single emoji at 16 pixels and remembers whether it
// worked. A failure is remembered too, so the renderer is not tried again for later clusters.
void probe(void) {
    if (g_probed) return;
    g_probed = 1;
    VantorEmojiImage img{};
    g_backend = vantor_emoji_render_freetype("\xF0\x9F\x98\x80", 4, 16, &img) ? 1 : 0;
    vantor_emoji_free(&img);
}

// Draws the sprite's cluster and copies the pixels into its own vector, so the malloc'd image can
// be freed here. On failure the sprite is left untouched. The bytes are added to the running total
// (20 x 20 pixels add 1,600), so a caller that draws a sprite again must first take its old share
// out, as emoji_atlas_add_glyphs does by starting from zero.
bool render_sprite(EmojiSprite& s, int px) {
    VantorEmojiImage img{};
    if (!vantor_emoji_render(s.text.data(), s.text.size(), px, &img)) return false;
    s.width = img.width;
    s.height = img.height;
    s.pixels.assign(img.pixels, img.pixels + static_cast<size_t>(img.width) * img.height * 4);
    s.rendered = true;
    s_emoji.sprite_bytes += s.pixels.size();
    vantor_emoji_free(&img);
    return true;
}

// Writes the three-byte UTF-8 form only, which fits code points from U+0800 to U+FFFF and so every
// sprite marker. U+E005 becomes EE 80 85.
void put_code_point(std::string& out, uint32_t c) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
}

}  // namespace

// Finds the first cluster at or after start and returns 1 with its byte range; on 0 the outputs
// are not written. start must lie on a character boundary for the decoding to line up.
int vantor_emoji_scan(const char* text, size_t length, size_t start, size_t* out_start, size_t* out_length) {
    if (!text || !out_start || !out_length || start >= length) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    for (size_t pos = start; pos < length;) {
        size_t n = scan_element(p + pos, length - pos);
        if (n) {
            size_t end = pos + n, k = 0;
            // Elements linked by the zero width joiner form one cluster: two four-byte pictures
            // with a joiner between them give 4 + 3 + 4 = 11 bytes. A joiner with no element after
            // it is not taken in, so the cluster ends before it.
            while (end < length && utf8_decode(p + end, length - end, &k) == 0x200D) {
                const size_t next = end + k < length ? scan_element(p + end + k, length - end - k) : 0;
                if (!next) break;
                end += k + next;
            }
            *out_start = pos;
            *out_length = end - pos;
            return 1;
        }
        // No element starts here, so step over one whole character. n is at least 1 even for a
        // malformed byte, which keeps the loop moving.
        utf8_decode(p + pos, length - pos, &n);
        pos += n;
    }
    return 0;
}

int vantor_emoji_render(const char* text, size_t length, int px, VantorEmojiImage* out) {
    if (!text || !length || px <= 0 || !out) return 0;
    *out = VantorEmojiImage{};
    // Flags are tried first, so a loaded sheet serves them even when FreeType has no usable font.
    // A pair the sheet lacks falls through to FreeType like any other cluster.
    char a = 0, b = 0;
    if (vantor_emoji_flags_code(text, length, &a, &b) && vantor_emoji_flags_has(a, b))
        return vantor_emoji_flags_render(a, b, px, out);
    if (!g_probed) {
        probe();
        if (!g_backend) return 0;
    }
    if (g_backend != 1) return 0;
    return vantor_emoji_render_freetype(text, length, px, out);
}

// Releases with std::free, so the pixels must come from malloc. The fields are cleared afterwards,
// which makes a second call on the same image harmless.
void vantor_emoji_free(VantorEmojiImage* img) {
    if (!img) return;
    std::free(img->pixels);
    img->pixels = nullptr;
    img->width = img->height = 0;
}

const char* vantor_emoji_backend_name(void) {
    probe();
    return g_backend == 1 ? vantor_emoji_freetype_name() : "none";
}

int vantor_emoji_backend_available(void) {
    probe();
    return g_backend == 1 ? 1 : 0;
}

void emoji_display(const char* src, char* dst, size_t capacity) {
    if (!dst || !capacity) return;
    dst[0] = '\0';
    if (!src) return;
    // One byte is kept for the NUL. Both the copy below and the marker test hold out to at most
    // limit bytes, so the final write at dst[out.size()] stays inside the buffer.
    const size_t len = std::strlen(src), limit = capacity - 1;
    std::string out;
    auto copy = [&](size_t from, size_t n) {
        const size_t room = out.size() < limit ? limit - out.size() : 0;
        out.append(src + from, std::min(n, room));
    };
    size_t pos = 0;
    while (pos < len && out.size() < limit) {
        size_t cs = 0, cl = 0;
        // No cluster is left: the rest of the text goes through unchanged.
        if (!vantor_emoji_scan(src, len, pos, &cs, &cl)) {
            copy(pos, len - pos);
            break;
        }
        copy(pos, cs - pos);
        pos = cs + cl;
        if (s_emoji.px <= 0) {
            copy(cs, cl);
            continue;
        }
        // The bytes themselves are the identity, so the same picture with and without U+FE0F gets
        // two sprites.
        const std::string key(src + cs, cl);
        const EmojiSprite* sprite = nullptr;
        // A cluster seen before reuses its sprite. A new one needs a free code point and a pixel
        // total not yet over the budget; the total is tested before drawing, so the last sprite
        // accepted may carry it past. A cluster refused here is not recorded and may be tried
        // again later.
        if (auto it = g_emoji_lookup.find(key); it != g_emoji_lookup.end()) {
            sprite = &s_emoji.sprites[it->second];
        } else if (s_emoji.sprites.size() < kEmojiSpriteMax && s_emoji.sprite_bytes <= kEmojiPixelBudget) {
            EmojiSprite s{key, kEmojiSpriteBase + static_cast<uint32_t>(s_emoji.sprites.size()), 0, 0, {}, false, -1};
            // Only a sprite with pixels needs the atlas built again. A failed one is stored all
            // the same, so it is not drawn afresh each time its text is shown.
            if (render_sprite(s, s_emoji.px)) s_emoji.atlas_dirty = true;
            // The size before push_back is the index the new sprite is about to get, so this line
            // must come first.
            g_emoji_lookup.emplace(key, s_emoji.sprites.size());
            s_emoji.sprites.push_back(std::move(s));
            sprite = &s_emoji.sprites.back();
        }
        // Clusters with no picture keep their source bytes, so nothing is lost from the text.
        if (!sprite || !sprite->rendered) {
            copy(cs, cl);
            continue;
        }
        std::string marker;
        put_code_point(marker, sprite->code_point);
        // A marker is three bytes and must leave room for the NUL. With capacity 8 it fits after 4
        // bytes (4 + 3 = 7) but not after 5, where the text ends.
        if (out.size() + marker.size() >= capacity) break;
        out += marker;
    }
    std::memcpy(dst, out.data(), out.size());
    dst[out.size()] = '\0';
}

// Undoes emoji_display by replacing each marker with the text of its sprite. It works for as long
// as the sprites are kept; after emoji_reset, old markers have no sprite and are copied as they
// are.
void emoji_restore(const char* display, char* dst) {
    if (!dst) return;
    dst[0] = '\0';
    if (!display) return;
    const auto* p = reinterpret_cast<const unsigned char*>(display);
    const size_t len = std::strlen(display);
    std::string out;
    for (size_t i = 0; i < len;) {
        const unsigned char c = p[i];
        size_t n = 1;
        // The length test keeps a character cut off at the end of the text from reading past it;
        // its bytes are then copied one at a time.
        if ((c & 0xE0) == 0xC0 && i + 2 <= len) n = 2;
        else if ((c & 0xF0) == 0xE0 && i + 3 <= len) n = 3;
        else if ((c & 0xF8) == 0xF0 && i + 4 <= len) n = 4;
        const char* piece = display + i;
        size_t piece_len = n;
        if (n == 3) {
            const uint32_t v = (c & 0x0Fu) << 12 | (p[i + 1] & 0x3Fu) << 6 | (p[i + 2] & 0x3Fu);
            // Only code points of sprites that exist are markers; other private-use characters are
            // copied as they stand.
            if (v >= kEmojiSpriteBase && v < kEmojiSpriteBase + s_emoji.sprites.size()) {
                const std::string& t = s_emoji.sprites[v - kEmojiSpriteBase].text;
                piece = t.data();
                piece_len = t.size();
            }
        }
        // Source text can be longer than its marker: an 11-byte cluster stands behind 3 bytes.
        // Stopping before a piece that does not fit means a cluster is never cut in half.
        if (out.size() + piece_len > 1023) break;
        out.append(piece, piece_len);
        i += n;
    }
    std::memcpy(dst, out.data(), out.size());
    dst[out.size()] = '\0';
}

namespace {
// Typed text waiting for a field, already in display form. emoji_take_typed_text adds to it, the
// input callback empties it, and emoji_typed_text_frame drops what is left.
std::string g_typed;
}

// Text without an emoji gives 0 and is not kept, so the caller can pass it on in the usual way.
int emoji_take_typed_text(const char* text) {
    if (!text) return 0;
    size_t at = 0, len = 0;
    if (!vantor_emoji_scan(text, std::strlen(text), 0, &at, &len)) return 0;
    char shown[1024];
    emoji_display(text, shown, sizeof shown);
    g_typed += shown;
    return 1;
}

void emoji_typed_text_frame(void) { g_typed.clear(); }

int emoji_input_callback(ImGuiInputTextCallbackData* data) {
    if (data && data->EventFlag == ImGuiInputTextFlags_CallbackAlways && !g_typed.empty()) {
        // BufSize counts the NUL. With a BufSize of 32, three more bytes fit after 28 but not
        // after 29. Text that does not fit is dropped whole, since the queue is cleared either
        // way.
        if (data->BufTextLen + static_cast<int>(g_typed.size()) < data->BufSize) {
            data->InsertChars(data->CursorPos, g_typed.c_str());
            data->SelectionStart = data->SelectionEnd = data->CursorPos;
        }
        g_typed.clear();
        return 0;
    }
    if (!data || data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
    char source[1024], shown[1024];
    // Going back to the source first lets neighbouring pieces join: a marker followed by a newly
    // added joiner and picture is scanned again as one cluster and gets a single marker.
    emoji_restore(data->Buf, source);
    emoji_display(source, shown, sizeof shown);
    // Equal text is left alone, which also leaves the cursor where it is. A rewrite replaces the
    // whole buffer and puts the cursor at the end.
    if (std::strcmp(shown, data->Buf) == 0) return 0;
    const int n = static_cast<int>(std::strlen(shown));
    if (n >= data->BufSize) return 0;
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, shown);
    data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
    return 0;
}

void emoji_atlas_add_glyphs(ImFont* font, float font_size) {
    const int px = static_cast<int>(font_size + 0.5f);
    // Pictures are drawn again only when the rounded size changes: 17.6 gives 18. Every old
    // picture goes and the total starts from zero. Sprites reached after the budget is passed stay
    // without pixels, and their clusters are shown as text until the size changes again.
    if (px != s_emoji.px) {
        s_emoji.px = px;
        s_emoji.sprite_bytes = 0;
        for (EmojiSprite& s : s_emoji.sprites) {
            s.rendered = false;
            s.pixels.clear();
            s.pixels.shrink_to_fit();
            s.width = s.height = 0;
            if (s_emoji.sprite_bytes <= kEmojiPixelBudget) render_sprite(s, px);
        }
    }
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    for (EmojiSprite& s : s_emoji.sprites) {
        // The index belongs to the atlas being set up, so the one from an earlier build must not
        // survive.
        s.glyph = -1;
        if (!s.rendered || !font) continue;
        // glyph keeps the index of the atlas rectangle, which emoji_atlas_copy_pixels uses to find
        // its place. The advance is one pixel wider than the picture, and the offset centres it in
        // the line: size 20 with height 16 moves it down by 2.
        s.glyph = atlas->AddCustomRectFontGlyph(font, static_cast<ImWchar>(s.code_point), s.width, s.height,
                                                static_cast<float>(s.width + 1),
                                                ImVec2(0, (font_size - static_cast<float>(s.height)) * 0.5f));
    }
}

void emoji_atlas_copy_pixels(void) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    bool any = false;
    // With no sprite in the atlas, the RGBA form of the texture is not asked for.
    for (const EmojiSprite& s : s_emoji.sprites) any |= s.glyph >= 0;
    if (any) {
        unsigned char* tex = nullptr;
        int tw = 0, th = 0;
        atlas->GetTexDataAsRGBA32(&tex, &tw, &th);
        for (const EmojiSprite& s : s_emoji.sprites) {
            if (s.glyph < 0 || !tex) continue;
            const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(s.glyph);
            // Rectangles get their position when the atlas is built, so one that is not packed has
            // nowhere to copy to.
            if (!r || !r->IsPacked()) continue;
            const int rows = std::min<int>(s.height, r->Height), cols = std::min<int>(s.width, r->Width);
            // Rows are copied one by one because the texture is wider than the sprite: each side
            // steps by its own width times four bytes.
            for (int y = 0; y < rows; ++y)
                std::memcpy(tex + (static_cast<size_t>(r->Y + y) * tw + r->X) * 4,
                            s.pixels.data() + static_cast<size_t>(y) * s.width * 4, static_cast<size_t>(cols) * 4);
        }
    }
    // Cleared even when nothing was copied, so a finished build does not ask for another one.
    s_emoji.atlas_dirty = false;
    static bool logged = false;
    if (!logged) {
        logged = true;
        std::printf("[vui] color emoji backend: %s; flags: %s\n", vantor_emoji_backend_name(),
                    vantor_emoji_flags_available() ? "bundled sheet" : "provider");
    }
}

const std::vector<EmojiSprite>& emoji_sprites(void) { return s_emoji.sprites; }
bool emoji_atlas_dirty(void) { return s_emoji.atlas_dirty; }
void emoji_set_px(int32_t px) { s_emoji.px = px; }

void emoji_reset(void) {
    s_emoji.sprites.clear();
    g_emoji_lookup.clear();
    s_emoji.px = 0;
    s_emoji.atlas_dirty = false;
    s_emoji.sprite_bytes = 0;
}

// This overload stands outside the unnamed namespace and the next one inside it, each in the
// namespace of its own type, where argument-dependent lookup searches.
static void psx_contents(std::string& out, const EmojiSprite& s) {
    psx_contents_of(out, s.text, s.code_point, s.width, s.height, s.pixels, s.rendered, s.glyph);
}

namespace {

void psx_contents(std::string& out, const EmojiAtlasState& e) {
    psx_contents_of(out, e.sprites, e.px, e.atlas_dirty, e.sprite_bytes);
}

}  // namespace

// Typed text no field took is dropped at the next frame; the sprites and their lookup follow the
// glyphs of the shell's font atlas, and the backend probe is the process's.
void emoji_state_reset(void) { g_typed = {}; }

// The table is static, so the returned pointer stays valid. Only the typed text is marked scratch,
// in step with emoji_state_reset, which clears nothing else.
const PsxStateRecord* emoji_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_OBJECT("emoji.atlas", s_emoji, PSX_STATE_SESSION),
        PSX_STATE_OBJECT("emoji.lookup", g_emoji_lookup, PSX_STATE_SESSION),
        PSX_STATE_RECORD("emoji.probed", g_probed, PSX_STATE_SESSION),
        PSX_STATE_RECORD("emoji.backend", g_backend, PSX_STATE_SESSION),
        PSX_STATE_OBJECT("emoji.typed", g_typed, PSX_STATE_SCRATCH),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}


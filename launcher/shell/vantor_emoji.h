// Colour emoji in launcher text. Texts that may hold emoji (names, chat, room titles, status
// lines from other players) are rewritten before they are drawn: each emoji cluster the launcher
// can draw becomes one private-use code point whose glyph in the font atlas is a colour picture
// of the cluster (a sprite). The scanner finds clusters, the rasteriser draws one (flags from the
// flag sheet, the rest with FreeType from Noto Color Emoji), and the shell's font set-up turns
// sprites into atlas glyphs. UI thread only.
//
// The packaged Dear ImGui keeps 16-bit glyph ids, so sprite code points live in the Basic
// Multilingual Plane's private use area: U+E000 + sprite index (at most 1,024 sprites).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

struct ImFont;
struct ImGuiInputTextCallbackData;

struct VantorEmojiImage {
    int32_t width, height;
    uint8_t* pixels;  // width x height x 4 RGBA, straight alpha, rows top down; malloc'd
};

struct EmojiSprite {
    std::string text;
    uint32_t code_point;
    int32_t width, height;
    std::vector<uint8_t> pixels;
    bool rendered;
    int32_t glyph;
};

enum : uint32_t { kEmojiSpriteBase = 0xE000, kEmojiSpriteMax = 1024 };
constexpr uint64_t kEmojiPixelBudget = 0x7FFFFF;

// Whether the atlas must be built again to hold the sprites made so far (the shell's frame reads
// it). Tests: the sprites in code-point order, and the emoji size in pixels, which the shell's font
// set-up gives otherwise.
bool emoji_atlas_dirty(void);
const std::vector<EmojiSprite>& emoji_sprites(void);
void emoji_set_px(int32_t px);

// Rewriting for display (at most capacity - 1 bytes and a NUL; a marker is written only whole).
void emoji_display(const char* src, char* dst, size_t capacity);
// The source form of a display text (at most 1,023 bytes and a NUL) into a 1,024-byte buffer.
void emoji_restore(const char* display, char* dst);
// Input-field callback: keeps the field's text in display form and puts typed emoji into it (the
// field asks with CallbackEdit and CallbackAlways); always 0.
int emoji_input_callback(ImGuiInputTextCallbackData* data);
// Typed text that holds an emoji: the packaged Dear ImGui drops characters beyond 16 bits and
// private-use ones, so the shell hands such text here (in its display form) instead of to Dear
// ImGui, and the active emoji field takes it in this frame. 1 when taken here.
int emoji_take_typed_text(const char* text);
// Forgets typed text no field took (once a frame, before the events).
void emoji_typed_text_frame(void);

// Scanning and rendering of one cluster.
int vantor_emoji_scan(const char* text, size_t length, size_t start, size_t* out_start, size_t* out_length);
int vantor_emoji_render(const char* text, size_t length, int px, VantorEmojiImage* out);
void vantor_emoji_free(VantorEmojiImage* img);
const char* vantor_emoji_backend_name(void);
int vantor_emoji_backend_available(void);
// The platform backend: FreeType with HarfBuzz over Noto Color Emoji ("freetype", or "none").
int vantor_emoji_render_freetype(const char* text, size_t length, int px, VantorEmojiImage* out);
const char* vantor_emoji_freetype_name(void);

// The shell's font set-up: after the text font is added, the sprites at the new emoji size and
// their custom glyphs; after the atlas is built, their pixels into the atlas texture.
void emoji_atlas_add_glyphs(ImFont* font, float font_size);
void emoji_atlas_copy_pixels(void);
// Forgets every sprite and the emoji size (tests).
void emoji_reset(void);

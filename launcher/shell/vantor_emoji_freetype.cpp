// The colour emoji backend: FreeType draws the colour glyphs (FT_LOAD_COLOR, the font's BGRA
// bitmap strikes) of Debian's Noto Color Emoji, HarfBuzz joins a cluster (ZWJ sequences, flags,
// keycaps, skin tones) into the font's glyphs, and the strike is scaled down to the wanted height.
// A cluster the font does not cover fails, so it stays text. UI thread only; the face is opened
// on first use and kept.
#include "launcher/shell/vantor_emoji.h"
#include "launcher/shell/shell_state.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kFontPath = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

struct FtState {
    bool tried = false, ok = false;
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    hb_font_t* font = nullptr;
};
FtState g;

bool init() {
    if (g.tried) return g.ok;
    g.tried = true;
    if (FT_Init_FreeType(&g.lib)) return false;
    if (FT_New_Face(g.lib, kFontPath, 0, &g.face) || !FT_HAS_COLOR(g.face)) return false;
    // Bitmap strikes: the largest one, scaled down afterwards.
    if (g.face->num_fixed_sizes > 0) {
        int best = 0;
        for (int i = 1; i < g.face->num_fixed_sizes; ++i)
            if (g.face->available_sizes[i].height > g.face->available_sizes[best].height) best = i;
        if (FT_Select_Size(g.face, best)) return false;
    } else if (FT_Set_Pixel_Sizes(g.face, 0, 128)) {
        return false;
    }
    g.font = hb_ft_font_create_referenced(g.face);
    g.ok = g.font != nullptr;
    return g.ok;
}

}  // namespace

const char* vantor_emoji_freetype_name(void) { return init() ? "freetype" : "none"; }

int vantor_emoji_render_freetype(const char* text, size_t length, int px, VantorEmojiImage* out) {
    if (!text || !length || px <= 0 || !out) return 0;
    *out = VantorEmojiImage{};
    if (!init()) return 0;
    hb_buffer_t* buf = hb_buffer_create();
    hb_buffer_add_utf8(buf, text, static_cast<int>(length), 0, static_cast<int>(length));
    hb_buffer_guess_segment_properties(buf);
    hb_shape(g.font, buf, nullptr, 0);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    // The strike's line box; glyphs are drawn side by side along its baseline.
    const int asc = static_cast<int>(g.face->size->metrics.ascender >> 6);
    const int line_h = static_cast<int>((g.face->size->metrics.ascender - g.face->size->metrics.descender) >> 6);
    int width = 0;
    bool ok = n > 0 && line_h > 0;
    for (unsigned i = 0; ok && i < n; ++i) {
        ok = info[i].codepoint != 0;  // .notdef: the font has no picture for this cluster
        width += pos[i].x_advance >> 6;
    }
    ok = ok && width > 0;
    std::vector<uint8_t> canvas;  // premultiplied BGRA
    if (ok) canvas.assign(static_cast<size_t>(width) * line_h * 4, 0);
    int pen = 0;
    for (unsigned i = 0; ok && i < n; ++i) {
        ok = FT_Load_Glyph(g.face, info[i].codepoint, FT_LOAD_COLOR) == 0 &&
             (g.face->glyph->format == FT_GLYPH_FORMAT_BITMAP ||
              FT_Render_Glyph(g.face->glyph, FT_RENDER_MODE_NORMAL) == 0);
        if (!ok) break;
        const FT_Bitmap& bm = g.face->glyph->bitmap;
        const int left = pen + (pos[i].x_offset >> 6) + g.face->glyph->bitmap_left;
        const int top = asc - (pos[i].y_offset >> 6) - g.face->glyph->bitmap_top;
        for (unsigned y = 0; y < bm.rows; ++y) {
            const int cy = top + static_cast<int>(y);
            if (cy < 0 || cy >= line_h) continue;
            const unsigned char* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
            for (unsigned x = 0; x < bm.width; ++x) {
                const int cx = left + static_cast<int>(x);
                if (cx < 0 || cx >= width) continue;
                uint8_t* d = &canvas[(static_cast<size_t>(cy) * width + cx) * 4];
                if (bm.pixel_mode == FT_PIXEL_MODE_BGRA) {
                    std::memcpy(d, row + x * 4, 4);
                } else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
                    d[0] = d[1] = d[2] = d[3] = row[x];
                }
            }
        }
        pen += pos[i].x_advance >> 6;
    }
    hb_buffer_destroy(buf);
    if (!ok) return 0;
    // Down to px rows: a box filter over premultiplied pixels, then straight alpha.
    const int H = px;
    const int W = std::max(1, static_cast<int>(std::lround(static_cast<double>(width) * H / line_h)));
    if (W > 1024 || H > 1024) return 0;
    auto* dst = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(W) * H, 4));
    if (!dst) return 0;
    for (int oy = 0; oy < H; ++oy) {
        const int y0 = oy * line_h / H, y1 = std::max(y0 + 1, (oy + 1) * line_h / H);
        for (int ox = 0; ox < W; ++ox) {
            const int x0 = ox * width / W, x1 = std::max(x0 + 1, (ox + 1) * width / W);
            uint32_t sum[4] = {}, count = 0;
            for (int y = y0; y < y1 && y < line_h; ++y)
                for (int x = x0; x < x1 && x < width; ++x, ++count) {
                    const uint8_t* s = &canvas[(static_cast<size_t>(y) * width + x) * 4];
                    for (int c = 0; c < 4; ++c) sum[c] += s[c];
                }
            if (!count) continue;
            const uint32_t a = sum[3] / count;
            uint8_t* d = dst + (static_cast<size_t>(oy) * W + ox) * 4;
            d[3] = static_cast<uint8_t>(a);
            if (a == 0) continue;
            // BGRA premultiplied to RGBA straight.
            d[0] = static_cast<uint8_t>(std::min<uint32_t>(255, sum[2] * 255 / (a * count)));
            d[1] = static_cast<uint8_t>(std::min<uint32_t>(255, sum[1] * 255 / (a * count)));
            d[2] = static_cast<uint8_t>(std::min<uint32_t>(255, sum[0] * 255 / (a * count)));
        }
    }
    out->width = W;
    out->height = H;
    out->pixels = dst;
    return 1;
}

const PsxStateRecord* emoji_freetype_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("emoji_freetype", g, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

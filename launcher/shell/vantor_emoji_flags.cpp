// Country-flag sheet (see the header). Decoded with stb_image.
#include "launcher/shell/vantor_emoji_flags.h"
#include "launcher/shell/shell_state.h"

#include <stb/stb_image.h>

#include <cstdlib>
#include <cstring>

#include "launcher/shell/vantor_emoji.h"

namespace {

// Owned here and released with stbi_image_free. A null sheet means no flags, and the lookups and
// the renderer test for it.
unsigned char* g_sheet = nullptr;
int g_sheet_w = 0, g_cell_w = 0, g_cell_h = 0;
// One entry for each pair of letters, at first x 26 + second, non-zero when the cell holds a
// picture. D and E give 3 x 26 + 4 = 82.
unsigned char g_present[676];

int letter(char c) {
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= 'A' && c <= 'Z') return c - 'A';
    return -1;
}

}  // namespace

int vantor_emoji_flags_load(const char* path) {
    if (!path || !*path) return 0;
    int w = 0, h = 0, n = 0;
    // The last argument makes stb_image deliver four channels whatever the file holds, so the
    // alpha byte is at offset 3 of each pixel.
    unsigned char* px = stbi_load(path, &w, &h, &n, 4);
    if (!px) return 0;
    // The sheet is a grid of 26 by 26 equal cells, so both sides must divide by 26. The checks
    // come before the old sheet is released, so a failed load leaves the current flags in use.
    if (w < 26 || h < 26 || w % 26 || h % 26) {
        stbi_image_free(px);
        return 0;
    }
    if (g_sheet) stbi_image_free(g_sheet);
    g_sheet = px;
    g_sheet_w = w;
    g_cell_w = w / 26;
    g_cell_h = h / 26;
    std::memset(g_present, 0, sizeof g_present);
    // A cell counts as present as soon as one pixel is not fully transparent. Cell 82 is column 4,
    // row 3, the same order as first x 26 + second.
    for (int cell = 0; cell < 676; ++cell) {
        const int x0 = (cell % 26) * g_cell_w, y0 = (cell / 26) * g_cell_h;
        for (int y = 0; y < g_cell_h && !g_present[cell]; ++y)
            for (int x = 0; x < g_cell_w; ++x)
                if (g_sheet[(static_cast<size_t>(y0 + y) * w + x0 + x) * 4 + 3]) {
                    g_present[cell] = 1;
                    break;
                }
    }
    return 1;
}

int vantor_emoji_flags_available(void) { return g_sheet ? 1 : 0; }

int vantor_emoji_flags_has(char a, char b) {
    const int i = letter(a), j = letter(b);
    if (i < 0 || j < 0 || !g_sheet) return 0;
    return g_present[i * 26 + j];
}

// Accepts exactly two regional indicators and gives their letters in upper case. Each is F0 9F 87
// and a last byte from A6 (A) to BF (Z), so last bytes A9 and AA give D and E.
int vantor_emoji_flags_code(const char* text, size_t length, char* a, char* b) {
    if (!text || length != 8) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    for (int k = 0; k < 8; k += 4)
        if (p[k] != 0xF0 || p[k + 1] != 0x9F || p[k + 2] != 0x87 || p[k + 3] < 0xA6 || p[k + 3] > 0xBF) return 0;
    if (a) *a = static_cast<char>('A' + (p[3] - 0xA6));
    if (b) *b = static_cast<char>('A' + (p[7] - 0xA6));
    return 1;
}

int vantor_emoji_flags_render(char a, char b, int px, VantorEmojiImage* out) {
    if (!out) return 0;
    *out = VantorEmojiImage{};
    const int i = letter(a), j = letter(b);
    if (i < 0 || j < 0 || !g_sheet || !g_present[i * 26 + j] || px <= 0) return 0;
    const int H = px;
    // The width follows the cell's proportions, rounded to the nearest pixel: a 40 x 30 cell at
    // height 20 gives 26.67, so 27.
    const int W = static_cast<int>(static_cast<float>(g_cell_w) * static_cast<float>(H) / static_cast<float>(g_cell_h) +
                                   0.5f);
    if (W <= 0) return 0;
    auto* dst = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(W) * H * 4));
    if (!dst) return 0;
    const float row_step = static_cast<float>(g_cell_h) / static_cast<float>(H);
    const float col_step = static_cast<float>(g_cell_w) / static_cast<float>(W);
    // The first letter picks the row and the second the column, as in g_present.
    const int cx = j * g_cell_w, cy = i * g_cell_h;
    for (int oy = 0; oy < H; ++oy) {
        const int y0 = static_cast<int>(static_cast<float>(oy) * row_step);
        int y1 = static_cast<int>(static_cast<float>(oy + 1) * row_step);
        // When the flag is enlarged a step can be shorter than one source row; this still gives
        // the output row one to read. A 10-pixel cell drawn 20 high has a step of 0.5, so row 0
        // would otherwise cover nothing.
        if (y1 < y0 + 1) y1 = y0 + 1;
        if (y1 > g_cell_h) y1 = g_cell_h;
        for (int ox = 0; ox < W; ++ox) {
            const int x0 = static_cast<int>(static_cast<float>(ox) * col_step);
            int x1 = static_cast<int>(static_cast<float>(ox + 1) * col_step);
            if (x1 < x0 + 1) x1 = x0 + 1;
            if (x1 > g_cell_w) x1 = g_cell_w;
            float r = 0, g = 0, bl = 0, al = 0;
            int count = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const unsigned char* s = g_sheet + (static_cast<size_t>(cy + y) * g_sheet_w + cx + x) * 4;
                    // Colours are weighted by alpha so that transparent pixels do not tint the
                    // edges. An opaque red pixel averaged with a transparent one stays at red 255,
                    // with alpha 128.
                    const float w = s[3] / 255.0f;
                    r += s[0] * w, g += s[1] * w, bl += s[2] * w, al += w;
                    ++count;
                }
            uint8_t* d = dst + (static_cast<size_t>(oy) * W + ox) * 4;
            // Nothing visible in the block, and dividing by al would be a division by zero.
            if (count == 0 || al <= 0) {
                d[0] = d[1] = d[2] = d[3] = 0;
                continue;
            }
            // Dividing by the summed alpha gives straight alpha again, while the alpha itself is
            // averaged over every pixel in the block.
            d[0] = static_cast<uint8_t>(r / al + 0.5f);
            d[1] = static_cast<uint8_t>(g / al + 0.5f);
            d[2] = static_cast<uint8_t>(bl / al + 0.5f);
            d[3] = static_cast<uint8_t>(al / static_cast<float>(count) * 255.0f + 0.5f);
        }
    }
    // out is filled only on success and the caller then owns the malloc'd pixels, to be released
    // with vantor_emoji_free.
    out->width = W;
    out->height = H;
    out->pixels = dst;
    return 1;
}

// Clears the presence table along with the sheet, so no flag is reported until another load
// succeeds. It may be called with no sheet loaded.
void vantor_emoji_flags_unload(void) {
    if (g_sheet) stbi_image_free(g_sheet);
    g_sheet = nullptr;
    g_sheet_w = g_cell_w = g_cell_h = 0;
    std::memset(g_present, 0, sizeof g_present);
}

// The flag sheet, loaded once.
const PsxStateRecord* emoji_flags_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("emoji_flags.sheet", g_sheet, PSX_STATE_SESSION),
        PSX_STATE_RECORD("emoji_flags.present", g_present, PSX_STATE_SESSION),
        PSX_STATE_RECORD("emoji_flags.sheet_w", g_sheet_w, PSX_STATE_SESSION),
        PSX_STATE_RECORD("emoji_flags.cell_w", g_cell_w, PSX_STATE_SESSION),
        PSX_STATE_RECORD("emoji_flags.cell_h", g_cell_h, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

// PNG reading and writing for GPU picture tests, and VRAM compared with a console's pictures, on
// the header-only stb libraries (kept static so no other user of stb in the test support library
// collides with these definitions).
#include "tests/support/gpu_png.h"

#include <stdio.h>

#include <fstream>
#include <iterator>

#include "gpu/gpu.h"

#include "guest/rect_flips/flip_scene.h"
#include "guest/rectangles/rect_scene.h"
#include "tests/support/test_paths.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace psx_test {

// Coordinates wrap at VRAM's edges (column 1024 reads column 0, row 512 reads row 0), so a region
// may run past the right or bottom edge. Bit 15 of each word is dropped.
std::vector<uint8_t> gpu_vram_rgb(const uint16_t* vram, int x, int y, int w, int h) {
    std::vector<uint8_t> out((size_t)w * h * 3);
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++) {
            const uint16_t p = vram[((y + j) & 511) * 1024 + ((x + i) & 1023)];
            const int c[3] = {p & 31, (p >> 5) & 31, (p >> 10) & 31};
            // Channel 16 becomes 128 | 4 = 132 and 31 becomes 255; shifting right by 3 gives the
            // channel back, which is how console_region_differences recovers 5 bits from a
            // picture.
            for (int k = 0; k < 3; k++) out[((size_t)j * w + i) * 3 + k] = (uint8_t)((c[k] << 3) | (c[k] >> 2));
        }
    return out;
}

// rgb must hold w * h * 3 bytes, rows packed without padding, since the stride passed is w * 3.
bool gpu_png_write(const std::filesystem::path& p, const std::vector<uint8_t>& rgb, int w, int h) {
    return stbi_write_png(p.string().c_str(), w, h, 3, rgb.data(), w * 3) != 0;
}

bool gpu_png_read(const std::filesystem::path& p, std::vector<uint8_t>* rgb, int* w, int* h) {
    int n = 0;
    // The last argument makes stb deliver three channels whatever the file holds; n only receives
    // the file's own channel count. On failure *rgb keeps its old contents.
    unsigned char* data = stbi_load(p.string().c_str(), w, h, &n, 3);
    if (!data) return false;
    rgb->assign(data, data + (size_t)(*w) * (*h) * 3);
    stbi_image_free(data);
    return true;
}

// Only the VRAM side wraps at the edges. The picture side is indexed directly, so px + w must stay
// within 1024 and py + h within 512.
long console_region_differences(const uint16_t* vram, const std::filesystem::path& picture, int px, int py, int w, int h,
                                int vx, int vy, std::string* first) {
    std::vector<uint8_t> rgb;
    int pw = 0, ph = 0;
    if (!gpu_png_read(picture, &rgb, &pw, &ph) || pw != 1024 || ph != 512) return -1;
    long diff = 0;
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++) {
            const uint8_t* c = &rgb[((size_t)(py + j) * 1024 + px + i) * 3];
            // Dropping the low 3 bits of each byte makes the result the same whether the picture
            // expanded its channels with zeros or with repeated high bits: 128 and 132 both give
            // 16.
            const uint16_t want = (uint16_t)(c[0] >> 3 | (c[1] >> 3) << 5 | (c[2] >> 3) << 10);
            const uint16_t got = vram[((vy + j) & 511) * 1024 + ((vx + i) & 1023)] & 0x7FFF;
            // The order of the tests matters: diff++ runs for each mismatch even when first is
            // null, and it yields 0 only for the first one, so *first keeps the earliest
            // difference in row order.
            if (got != want && diff++ == 0 && first) {
                char buf[96];
                snprintf(buf, sizeof buf, "(%d, %d): %04x, console %04x", vx + i, vy + j, got, want);
                *first = buf;
            }
        }
    return diff;
}

long clip_quad_differences(const uint16_t* vram, std::string* first) {
    std::string where;
    const long quad = console_region_differences(vram, testdata_file("ps1-tests/gpu/quad/vram.png"), 0, 0, 320, 240, 0, 0, &where);
    if (quad > 0 && first) *first = "quad scene " + where;
    const long clip = console_region_differences(vram, testdata_file("ps1-tests/gpu/clipping/vram.png"), 0, 0, 320, 240, 0, 256, &where);
    // The clipping scene is named only when the quad scene matched fully, so a difference already
    // reported there is not overwritten.
    if (clip > 0 && quad == 0 && first) *first = "clipping scene " + where;
    // An unreadable picture must win over the sum: 5 differences plus -1 would otherwise read as
    // 4.
    return quad < 0 || clip < 0 ? -1 : quad + clip;
}

long uv_interp_differences(const uint16_t* vram, std::string* first) {
    const auto picture = testdata_file("ps1-tests/gpu/uv-interpolation/vram.png");
    std::string where;
    const long rows = console_region_differences(vram, picture, 0, 0, 512, 512, 0, 0, &where);
    if (rows > 0 && first) *first = "rows " + where;
    // The two texels lie outside the 512-column square compared above, so they need a comparison
    // of their own; the region stops before column 514 and leaves out the grey texel at (528, 0).
    const long texels = console_region_differences(vram, picture, 512, 0, 2, 1, 512, 0, &where);
    if (texels > 0 && rows == 0 && first) *first = "texels " + where;
    return rows < 0 || texels < 0 ? -1 : rows + texels;
}

namespace {

// Shared by the drawing, which takes its fill colours from this picture, and by the comparison.
constexpr const char* kOverflowPicture = "ps1-tests/gpu/texture-overflow/vram.png";

// A 16-bit TIM without a CLUT uploaded through the GPU port to where its header says.
bool upload_tim(const char* rel, std::string* why) {
    std::ifstream f(testdata_file(rel), std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto half = [&](size_t at) { return (uint32_t)(b[at] | b[at + 1] << 8); };
    // The size test comes first because half reads without a bounds check; a missing file gives an
    // empty vector and stops here. The pixels start at byte 20, so a 128 x 128 image must be
    // exactly 20 + 128 * 128 * 2 = 32788 bytes.
    if (b.size() < 20 || half(4) != 2 || b.size() != 20 + (size_t)half(16) * half(18) * 2) {
        *why += std::string(": ") + rel + " is not a 16-bit TIM without a CLUT";
        return false;
    }
    // A CPU-to-VRAM transfer: the command, the position, the size, then the pixels. The GPU takes
    // the words that follow as pixel data until the size is met, so nothing else may be sent in
    // between.
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(half(12) | half(14) << 16);
    gpu_write_gp0(half(16) | half(18) << 16);
    // Two pixels go in each word, the left one in the low half; 128 x 128 pixels make 8192 words.
    for (size_t at = 20; at + 3 < b.size(); at += 4) gpu_write_gp0(half(at) | half(at + 2) << 16);
    return true;
}

// A pixel of a console's picture (RGB) as a 15-bit word.
uint32_t picture_pixel15(const std::vector<uint8_t>& rgb, int x, int y) {
    const uint8_t* p = &rgb[((size_t)y * 1024 + x) * 3];
    return (uint32_t)(p[0] >> 3 | (p[1] >> 3) << 5 | (p[2] >> 3) << 10);
}

// A console's whole-VRAM picture as RGB; empty, with the reason added to *why, when unreadable.
std::vector<uint8_t> console_rgb(const char* rel, std::string* why) {
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    // A picture of another size counts as unreadable too, because the callers index it with a
    // fixed width of 1024. The result is emptied in that case, so they need to test only for
    // empty.
    if (!gpu_png_read(testdata_file(rel), &rgb, &w, &h) || w != 1024 || h != 512) {
        *why += std::string(": ") + rel + " unreadable";
        rgb.clear();
    }
    return rgb;
}

}  // namespace

// The order of the steps carries the scene: red everywhere, the two textures over it, the grey
// screen, then the textured drawing clipped to that screen. A false return can leave VRAM partly
// drawn.
bool draw_texture_overflow(int form, std::string* why) {
    *why = form == 0 ? "rectangle" : "quads";
    const std::vector<uint8_t> rgb = console_rgb(kOverflowPicture, why);
    if (rgb.empty()) return false;
    // Packs a picture pixel as a GP0 command colour, red in the low byte, so it can be or-ed under
    // a command byte.
    auto colour = [&](int x, int y) {
        const uint8_t* p = &rgb[((size_t)y * 1024 + x) * 3];
        return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
    };
    auto write = [](std::initializer_list<uint32_t> words) {
        for (uint32_t v : words) gpu_write_gp0(v);
    };
    // A fill's width counts in 16s up to 1008, so the last 16 columns and row 511 take their own.
    const uint32_t red = 0x02000000u | colour(600, 100);
    // Four fills tile VRAM: 1008 x 511 at the origin, 16 x 511 at column 1008, 1008 x 1 on row 511
    // and 16 x 1 in the corner at (1008, 511).
    write({red, 0, 0x3F0u | 511u << 16, red, 1008u, 16u | 511u << 16, red, 511u << 16, 0x3F0u | 1u << 16, red,
           1008u | 511u << 16, 16u | 1u << 16});
    if (!upload_tim("ps1-tests/gpu/texture-overflow/cube.tim", why) || !upload_tim("ps1-tests/gpu/texture-overflow/lena.tim", why))
        return false;
    write({0x02000000u | colour(300, 200), 0, 320u | 240u << 16});
    // The drawing area's corners are inclusive, so 319 and 239 bound a 320 x 240 screen.
    write({0xE3000000u, 0xE4000000u | 319u | 239u << 10});
    // A page's x counts in 64s: 14 * 64 = 896 and 15 * 64 = 960. Bit 4 selects y 256, and 2 in
    // bits 7-8 selects 15-bit texels.
    const uint32_t page14 = 14u | 1u << 4 | 2u << 7, page15 = 15u | 1u << 4 | 2u << 7;  // y 256, 15-bit
    auto xy = [](int x, int y) { return (uint32_t)x | (uint32_t)y << 16; };
    if (form == 0) {
        // A rectangle has no page field of its own, so the page is set by 0xE1 first. Texel u 127
        // is column 896 + 127 = 1023 and u 128 wraps to column 0.
        write({0xE1000000u | page14, 0x65000000u, xy(16, 16), 0, xy(256, 128)});
    } else {
        // A quad carries its page in the high half of its second texture coordinate. Its 128
        // pixels span u 0 to 0x80, one texel a pixel.
        write({0x2D000000u, xy(16, 16), 0, xy(144, 16), page14 << 16 | 0x0080u, xy(16, 144), 0x8000u, xy(144, 144), 0x8080u});
        // On page 14 the right edge would need u 256, which does not fit in 8 bits. Page 15 starts
        // 64 columns further on, so u 0x40 is column 960 + 64 = 1024, wrapping to 0, and the edge
        // is u 0xC0.
        write({0x2D000000u, xy(144, 16), 0x0040u, xy(272, 16), page15 << 16 | 0x00C0u, xy(144, 144), 0x8040u, xy(272, 144),
               0x80C0u});
    }
    // Opens the drawing area to all of VRAM again, so that later drawing is not cut to the screen.
    write({0xE3000000u, 0xE4000000u | 1023u | 511u << 10});
    return true;
}

long texture_overflow_differences(const uint16_t* vram, std::string* first) {
    return console_region_differences(vram, testdata_file(kOverflowPicture), 0, 0, 1024, 512, 0, 0, first);
}

namespace {
constexpr const char* kClutPicture = "ps1-tests/gpu/clut-cache/vram.png";
}

bool draw_clut_wrap(std::string* why) {
    *why = "CLUT";
    const std::vector<uint8_t> rgb = console_rgb(kClutPicture, why);
    if (rgb.empty()) return false;
    auto pixel15 = [&](int x, int y) { return picture_pixel15(rgb, x, y); };
    // The CLUT is the picture's entries in order from column 960, sent as one upload that wraps.
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(960u | 244u << 16);
    gpu_write_gp0(256u | 1u << 16);
    // Reads the picture with the same wrap the upload makes: entries 0-63 come from columns
    // 960-1023 and entry 64 from column 0. Two entries go in each word.
    for (int i = 0; i < 256; i += 2) gpu_write_gp0(pixel15((960 + i) & 1023, 244) | pixel15((961 + i) & 1023, 244) << 16);
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(0u | 1u << 16);
    // The width counts 16-bit words, so 256 one-byte texels take 128.
    gpu_write_gp0(128u | 1u << 16);
    // Four texels a word, lowest byte first: i = 4 sends 0x07060504. Texel n holds the value n, so
    // the sprite shows CLUT entry n at column n.
    for (uint32_t i = 0; i < 256; i += 4) gpu_write_gp0(i | (i + 1) << 8 | (i + 2) << 16 | (i + 3) << 24);
    // A CLUT's address is x / 16 in the low 6 bits and y above them, here 60 | 244 << 6 = 15676,
    // placed in the high half of the texture coordinate word.
    const uint32_t clut = (960u / 16 | 244u << 6) << 16, page8 = 1u << 7;
    // The coordinate 1 << 8 is u 0, v 1, the row the texels were uploaded to; the size word makes
    // the sprite 256 x 1 at (0, 20).
    for (uint32_t v : {0xE3000000u, 0xE4000000u | 1023u | 511u << 10, 0xE1000000u | page8, 0x65000000u, 20u << 16, clut | 1u << 8, 256u | 1u << 16}) gpu_write_gp0(v);
    return true;
}

long clut_wrap_differences(const uint16_t* vram, std::string* first) {
    const auto picture = testdata_file(kClutPicture);
    std::string where;
    long total = 0;
    // The CLUT's 64 entries before the edge, its 192 wrapped ones, and the sprite drawn through
    // them.
    const struct { int x, y, w; } rows[] = {{960, 244, 64}, {0, 244, 192}, {0, 20, 256}};
    for (const auto& r : rows) {
        const long d = console_region_differences(vram, picture, r.x, r.y, r.w, 1, r.x, r.y, &where);
        if (d < 0) return -1;
        if (d > 0 && total == 0 && first) *first = where;
        total += d;
    }
    return total;
}

namespace {
constexpr const char* kOverlapPicture = "ps1-tests/gpu/vram-to-vram-overlap/vram.png";
// The picture's grid: 7 rows of 21 cells, 42 pixels square; a row's block is square (size, odd x,
// odd y) drawn at its cells' (4, 4); cell c copies it by (c % 7 - 3, c / 7 - 1).
constexpr int kOverlapCell = 42;
constexpr struct {
    int size, ox, oy;
} kOverlapRows[] = {{2, 0, 0}, {8, 0, 0}, {15, 0, 0}, {16, 0, 0}, {16, 1, 0}, {16, 0, 1}, {16, 1, 1}};
}  // namespace

bool draw_vram_overlap(std::string* why) {
    *why = "overlapping copies";
    const std::vector<uint8_t> rgb = console_rgb(kOverlapPicture, why);
    if (rgb.empty()) return false;
    // Everything the copies leave alone (grid, labels) comes from the picture; the copies' part of
    // every cell, its top 32 rows, holds only the block before the copy.
    std::vector<uint16_t> v(1024 * 512);
    for (size_t i = 0; i < v.size(); i++)
        v[i] = (uint16_t)(rgb[i * 3] >> 3 | (rgb[i * 3 + 1] >> 3) << 5 | (rgb[i * 3 + 2] >> 3) << 10);
    for (int r = 0; r < 7; r++)
        for (int c = 0; c < 21; c++) {
            // Cells start one cell width in from the left, so the picture's first 42 columns stay
            // as they are. The last cell, c = 20, begins at column 882.
            const int X = kOverlapCell * (c + 1), Y = kOverlapCell * r, n = kOverlapRows[r].size;
            // Starting at 1 keeps each cell's first row and first column from the picture.
            for (int y = 1; y < 32; y++)
                for (int x = 1; x < kOverlapCell; x++) {
                    const int i = x - 4, j = y - 4;
                    // Red grows with the column and green with the row, so each pixel of a block
                    // has its own value and a misplaced one shows: (3, 2) gives 6 | 4 << 5 =
                    // 0x0086. The largest channel is 2 * 15 = 30, which fits in 5 bits.
                    v[(Y + y) * 1024 + X + x] = i >= 0 && i < n && j >= 0 && j < n ? (uint16_t)(2 * i | 2 * j << 5) : 0;
                }
        }
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(0);
    gpu_write_gp0(1024u | 512u << 16);
    for (size_t i = 0; i < v.size(); i += 2) gpu_write_gp0(v[i] | (uint32_t)v[i + 1] << 16);
    // The copies begin only after the whole upload has been sent; a command sent earlier would be
    // taken as pixels.
    for (int r = 0; r < 7; r++)
        for (int c = 0; c < 21; c++) {
            const auto& row = kOverlapRows[r];
            const int sx = kOverlapCell * (c + 1) + 4 + row.ox, sy = kOverlapCell * r + 4 + row.oy;
            // Cell 0 moves its block by (-3, -1), cell 10 copies it onto itself and cell 20 moves
            // it by (3, 1). The smallest destination is (43, 3), so no negative value reaches the
            // packed words.
            const int dx = sx + c % 7 - 3, dy = sy + c / 7 - 1;
            for (uint32_t w : {0x80000000u, (uint32_t)(sx | sy << 16), (uint32_t)(dx | dy << 16), (uint32_t)(row.size | row.size << 16)})
                gpu_write_gp0(w);
        }
    return true;
}

long vram_overlap_differences(const uint16_t* vram, std::string* first) {
    return console_region_differences(vram, testdata_file(kOverlapPicture), 0, 0, 1024, 512, 0, 0, first);
}

namespace {
// What the mask-bit scene leaves where, and how it gets there (see draw_mask_bit_scene).
struct MaskWant {
    int x, y;
    std::vector<uint16_t> words;
};
// Each entry is the state after the whole scene has run, so a change to a drawing step below needs
// its row here changed with it. Words not listed are not checked.
const std::vector<MaskWant>& mask_bit_wants() {
    static const std::vector<MaskWant> wants = {
        {0, 0, {0x8001, 0x0002, 0xFFFF, 0x7FFF}},   // uploaded words read back as written
        {0, 2, {0x801F, 0x801F, 0x801F, 0x801F}},   // set-mask: a rectangle
        {0, 3, std::vector<uint16_t>(16, 0x001F)},  // a fill ignores set-mask
        {0, 4, {0x8001, 0x8002, 0xFFFF, 0xFFFF}},   // a copy
        {0, 5, {0x8001, 0x8002}},                   // an upload
        {0, 8, {0x8421, 0x0421}},                   // a raw sprite keeps its texels' bit 15
        {0, 9, {0x8421, 0x8421}},                   // and adds set-mask's
        {0, 12, {0x8000, 0x03E0, 0x8001, 0x03E0}},  // check-mask: a rectangle
        {0, 13, std::vector<uint16_t>(16, 0x03E0)}, // a fill ignores check-mask
        {0, 14, {0x8000, 0x2222, 0x8001, 0x4444}},  // an upload
        {0, 15, {0x8000, 0x0002, 0x8001, 0x7FFF}},  // a copy
        {0, 16, {0x8000, 0x0421, 0x8001, 0x0421}},  // a sprite
        {0, 20, {0x7C00, 0x7C00, 0x7C00, 0x7C00}},  // a bit set by hand is no lock by itself
        {0, 21, {0x8005, 0x8005, 0x8005, 0x8005}},  // but holds under check-mask
        {0, 24, {0x801F, 0x801F, 0x801F, 0x801F}},  // a bit set by drawing holds under check-mask
        {0, 25, {0x801F, 0x801F, 0x801F, 0x801F}},  // also with set-mask on
        {0, 26, {0x03E0, 0x03E0, 0x03E0, 0x03E0}},  // and is replaced without check-mask
        {100, 0, {0x801F, 0x801F, 0x801F, 0x801F}}, // triangles: set-mask, then check-mask
        {100, 1, {0x801F, 0x801F, 0x801F, 0x801F}},
        {120, 0, {0x8000, 0x03E0}},                 // check-mask over a bit set by hand
        {140, 0, {0x8000, 0x83E0}},                 // a shaded triangle under both
    };
    return wants;
}
}  // namespace

// The mask setting stays in force until the next mask call, so each step depends on the one before
// it. Row 0 must be uploaded first, as both copies read it, and the texels at (512, 0) before any
// sprite.
void draw_mask_bit_scene() {
    auto gp0 = [](std::initializer_list<uint32_t> words) {
        for (uint32_t v : words) gpu_write_gp0(v);
    };
    auto xy = [](int x, int y) { return (uint32_t)x | (uint32_t)y << 16; };
    auto upload = [&](int x, int y, std::initializer_list<uint16_t> px) {
        gp0({0xA0000000u, xy(x, y), xy((int)px.size(), 1)});
        const uint16_t* p = px.begin();
        // An odd count pads the last word's high half with zero.
        for (size_t i = 0; i < px.size(); i += 2) gpu_write_gp0(p[i] | (i + 1 < px.size() ? (uint32_t)p[i + 1] << 16 : 0));
    };
    // Bit 0 is set-mask and bit 1 is check-mask, so mask(3) turns both on.
    auto mask = [&](uint32_t bits) { gp0({0xE6000000u | bits}); };
    auto rect = [&](int y, uint32_t bgr) { gp0({0x60000000u | bgr, xy(0, y), xy(4, 1)}); };
    auto sprite = [&](int y, int w) { gp0({0x65000000u, xy(0, y), 0, xy(w, 1)}); };
    const uint32_t red = 0x0000FF, green = 0x00FF00, blue = 0xFF0000;
    gp0({0xE3000000u, 0xE4000000u | 1023u | 511u << 10, 0xE1000000u | 8u | 2u << 7});  // 15-bit page at x 512
    // The texels alternate between bit 15 set and clear, which lets one sprite show both cases.
    upload(512, 0, {0x8421, 0x0421, 0x8421, 0x0421});
    mask(0);
    upload(0, 0, {0x8001, 0x0002, 0xFFFF, 0x7FFF});
    mask(1);
    rect(2, red);
    gp0({0x02000000u | red, xy(0, 3), xy(16, 1)});
    // With set-mask on, row 0's 0x0002 arrives as 0x8002 and 0x7FFF as 0xFFFF.
    gp0({0x80000000u, xy(0, 0), xy(0, 4), xy(4, 1)});
    upload(0, 5, {0x0001, 0x0002});
    mask(0);
    sprite(8, 2);
    mask(1);
    sprite(9, 2);
    // Columns 0 and 2 have bit 15 set and columns 1 and 3 do not, so under check-mask only columns
    // 1 and 3 may change. The rows are uploaded with the mask off so that they are stored exactly
    // so.
    const std::initializer_list<uint16_t> held = {0x8000, 0x0000, 0x8001, 0x0001};
    mask(0);
    for (int y = 12; y <= 16; y++) upload(0, y, held);
    mask(2);
    rect(12, green);
    gp0({0x02000000u | green, xy(0, 13), xy(16, 1)});
    upload(0, 14, {0x1111, 0x2222, 0x3333, 0x4444});
    gp0({0x80000000u, xy(0, 0), xy(0, 15), xy(4, 1)});
    sprite(16, 4);
    mask(0);
    upload(0, 20, {0x8005, 0x8005, 0x8005, 0x8005});
    upload(0, 21, {0x8005, 0x8005, 0x8005, 0x8005});
    // Bit 15 was uploaded by hand and check-mask is off, so blue replaces row 20; the same
    // rectangle on row 21, with check-mask on, must leave 0x8005.
    rect(20, blue);
    mask(2);
    rect(21, blue);
    // Each pass draws red with set-mask, giving 0x801F, then green under the second setting.
    // Settings 2 and 3 must keep the red on rows 24 and 25; setting 0 lets 0x03E0 through on row
    // 26.
    for (const uint32_t second : {2u, 3u, 0u}) {
        const int y = second == 2 ? 24 : second == 3 ? 25 : 26;
        mask(1);
        rect(y, red);
        mask(second);
        rect(y, green);
    }
    mask(1);
    gp0({0x20000000u | red, xy(100, 0), xy(116, 0), xy(100, 16)});
    mask(2);
    // The same triangle again in green under check-mask; the red one set bit 15 on its pixels, so
    // none of them may change.
    gp0({0x20000000u | green, xy(100, 0), xy(116, 0), xy(100, 16)});
    mask(0);
    upload(120, 0, {0x8000, 0x0000});
    upload(140, 0, {0x8000, 0x0000});
    mask(2);
    gp0({0x20000000u | green, xy(120, 0), xy(136, 0), xy(120, 16)});
    mask(3);
    // All three corners are the same green, so shading cannot alter the colour: the locked pixel
    // stays 0x8000 and the free one becomes 0x03E0 | 0x8000 = 0x83E0.
    gp0({0x30000000u | green, xy(140, 0), green, xy(156, 0), green, xy(140, 16)});
    // Leaves the mask off, so that later drawing is neither marked nor held back.
    mask(0);
}

long mask_bit_differences(const uint16_t* vram, std::string* first) {
    long diff = 0;
    for (const MaskWant& w : mask_bit_wants())
        for (size_t i = 0; i < w.words.size(); i++) {
            const int x = w.x + (int)i;
            // Bit 15 stays in the comparison here, unlike in console_region_differences, because
            // it is what the scene tests.
            const uint16_t got = vram[w.y * 1024 + x];
            if (got != w.words[i] && diff++ == 0 && first) {
                char buf[64];
                snprintf(buf, sizeof buf, "(%d, %d): %04x, the rules give %04x", x, w.y, got, w.words[i]);
                *first = buf;
            }
        }
    return diff;
}

namespace {
void gp0_words(std::initializer_list<uint32_t> words) {
    for (uint32_t v : words) gpu_write_gp0(v);
}
// Masking x keeps a negative value's sign bits out of the y half: x = -1 gives 0xFFFF in the low
// half only.
uint32_t xy(int x, int y) { return (uint32_t)(x & 0xFFFF) | (uint32_t)y << 16; }
// The whole of VRAM to draw in, no offset, no mask bits.
void draw_anywhere() { gp0_words({0xE3000000u, 0xE4000000u | 1023u | 511u << 10, 0xE5000000u, 0xE6000000u}); }
// A fill of VRAM but for its last 16 columns and last row (a fill's width counts in 16s up to
// 1008 and its height to 511), then those.
void fill_vram(uint32_t bgr) {
    const uint32_t f = 0x02000000u | bgr;
    gp0_words({f, 0, 0x3F0u | 511u << 16, f, 1008u, 16u | 511u << 16, f, 511u << 16, 0x3F0u | 1u << 16, f, xy(1008, 511),
               16u | 1u << 16});
}
constexpr const char* kTrianglePicture = "ps1-tests/gpu/triangle/vram.png";
constexpr const char* kFlipPicture = "ps1-tests/gpu/texture-flip/vram.png";
constexpr const char* kRectanglesPicture = "ps1-tests/gpu/rectangles/vram.png";
}  // namespace

bool draw_uv_interp_quads(std::string* why) {
    *why = "uv-interpolation rows as upright quads";
    draw_anywhere();
    // Clears the left 512 columns to black in two halves, since one fill's height cannot reach
    // 512.
    gp0_words({0x02000000u, 0, xy(512, 256), 0x02000000u, xy(0, 256), xy(512, 256)});
    const uint32_t red = 0x0000FF, green = 0x00FF00, tpage = 8u | 2u << 7;  // 15-bit texels at (512, 0)
    // Eighteen texels in nine words: red at u 0, green at u 1, zeros, and mid-grey at u 16. The
    // zero at u 2 is black, so a row sampled too far shows it.
    gp0_words({0xA0000000u, xy(512, 0), xy(18, 1), 0x001Fu | 0x03E0u << 16, 0, 0, 0, 0, 0, 0, 0, 16u | 16u << 5 | 16u << 10});
    gp0_words({0xE1000000u | tpage});
    // Each row a quad one pixel high whose second triangle covers nothing: u 0 to 2 across it
    // (not one texel a pixel but for width 2), raw; below, red to green over the grey texel at u 16.
    for (int y = 1; y < 256; y++)
        gp0_words({0x2D000000u, xy(0, y), 0, xy(y, y), tpage << 16 | 2u, xy(0, y + 1), 0, xy(y, y + 1), 2u});
    for (const uint32_t dither : {0u, 1u << 9}) {
        // Dithering has to be set through 0xE1; the page field a polygon carries does not change
        // it.
        gp0_words({0xE1000000u | tpage | dither});
        const int x0 = dither ? 256 : 0;
        for (int y = 257; y < 512; y++) {
            // Row 257 is 1 pixel wide and row 511 is 255, so the undithered rows end before the
            // dithered ones begin at column 256.
            const int x1 = x0 + y - 256;
            gp0_words({0x3C000000u | red, xy(x0, y), 16u, green, xy(x1, y), tpage << 16 | 16u, red, xy(x0, y + 1), 16u, green,
                       xy(x1, y + 1), 16u});
        }
    }
    gp0_words({0xE1000000u});
    return true;
}

bool draw_console_triangles_textured(std::string* why) {
    *why = "triangles through modulated texels";
    draw_anywhere();
    // Each channel is 0xF8 >> 3 = 31, so VRAM becomes 0x7FFF. The fill covers (1023, 511) too, so
    // the texel must be uploaded after it.
    fill_vram(0xF8F8F8u);
    gp0_words({0xA0000000u, xy(1023, 511), xy(1, 1), 16u | 16u << 5 | 16u << 10});
    // Page 15 starts at (960, 256), so u 63, v 255 is column 1023, row 511.
    const uint32_t page = (15u | 1u << 4 | 2u << 7) << 16, uv = 63u | 255u << 8;  // the texel at (1023, 511)
    const int tris[3][6] = {{160, 16, 40, 223, 280, 223}, {160, 256, 40, 463, 280, 463}, {768, 39, 518, 472, 1018, 472}};
    for (int i = 0; i < 3; i++) {
        const int* t = tris[i];
        gp0_words({0xE1000000u | (i == 1 ? 1u << 9 : 0u)});
        // Blue, red and green corners share one texture coordinate, so the texel is constant
        // across the triangle and only the shading varies.
        gp0_words({0x34FF0000u, xy(t[0], t[1]), uv, 0x0000FFu, xy(t[2], t[3]), page | uv, 0x00FF00u, xy(t[4], t[5]), uv});
    }
    gp0_words({0xE1000000u});
    return true;
}

long console_triangles_differences(const uint16_t* vram, std::string* first) {
    const auto picture = testdata_file(kTrianglePicture);
    std::string where;
    // Rows 0-510 in full, then row 511 without its last column, leave out exactly the texel at
    // (1023, 511), which the picture does not have.
    const long above = console_region_differences(vram, picture, 0, 0, 1024, 511, 0, 0, &where);
    if (above > 0 && first) *first = where;
    const long last = console_region_differences(vram, picture, 0, 511, 1023, 1, 0, 511, &where);
    if (last > 0 && above == 0 && first) *first = where;
    return above < 0 || last < 0 ? -1 : above + last;
}

bool draw_texture_flip(std::string* why) {
    *why = "texture flips";
    draw_anywhere();
    fill_vram(0xF8F8F8u);
    flip_scene_draw([](uint32_t word) { gpu_write_gp0(word); });
    return true;
}

long texture_flip_differences(const uint16_t* vram, std::string* first) {
    long total = 0;
    for (const auto& s : flip_scene_pieces) {
        std::string where;
        // Only the listed pieces are compared, each at the same place in VRAM and picture, so a
        // difference elsewhere is not counted.
        const long d = console_region_differences(vram, testdata_file(kFlipPicture), s.x, s.y, s.w, s.h, s.x, s.y, &where);
        if (d < 0) return -1;
        if (d > 0 && total == 0 && first) *first = "flips " + std::to_string(s.flips) + " " + where;
        total += d;
    }
    return total;
}

bool draw_console_rectangles(std::string* why) {
    *why = "rectangles";
    draw_anywhere();
    fill_vram(0xF8F8F8u);
    // The texture goes in after the fill, which would otherwise erase it; on failure upload_tim
    // adds its reason to the name already in *why.
    if (!upload_tim("ps1-tests/gpu/texture-overflow/lena.tim", why)) return false;
    rect_scene_draw([](uint32_t word) { gpu_write_gp0(word); });
    return true;
}

long console_rectangles_differences(const uint16_t* vram, std::string* first) {
    return console_region_differences(vram, testdata_file(kRectanglesPicture), 0, 0, 1024, 512, 0, 0, first);
}

long mdec_vram_differences(const uint16_t* vram, std::string* first) {
    struct Scene {
        const char* picture;
        // The picture's place and VRAM's place are separate because the block scenes sit elsewhere
        // in VRAM: the block at (544, 32) is compared from (536, 24), 8 pixels before it each way,
        // as is the picture's block at (32, 32). The 24-bit frame is 480 words wide because 320
        // pixels of 3 bytes fill 960 bytes.
        int px, py, w, h, vx, vy;
    } scenes[] = {
        {"mdec/4bit/vram.png", 24, 24, 24, 24, 536, 24},
        {"mdec/8bit/vram.png", 24, 24, 24, 24, 568, 24},
        {"mdec/frame/vram-24bit.png", 0, 0, 480, 240, 0, 0},
        {"mdec/frame/vram-15bit.png", 0, 0, 320, 240, 0, 256},
        {"mdec/frame/vram-15bit.png", 0, 0, 320, 240, 320, 256},
    };
    long total = 0;
    for (const Scene& s : scenes) {
        std::string where;
        const long d = console_region_differences(vram, testdata_file(std::string("ps1-tests/") + s.picture), s.px, s.py, s.w, s.h,
                                                  s.vx, s.vy, &where);
        // Stops at the first unreadable picture, whatever was counted before; *first may then
        // already name a difference from an earlier scene.
        if (d < 0) return -1;
        if (d > 0 && total == 0 && first) *first = std::string(s.picture) + " " + where + " (" + std::to_string(d) + " differ)";
        total += d;
    }
    return total;
}

}  // namespace psx_test

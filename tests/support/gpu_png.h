// PNG helpers for GPU picture tests: VRAM (or a region of it) to 8-bit RGB and back.
#pragma once
#include <stdint.h>

#include <filesystem>
#include <string>
#include <vector>

namespace psx_test {

// RGB bytes of a VRAM region, each 5-bit channel expanded as (c << 3) | (c >> 2).
std::vector<uint8_t> gpu_vram_rgb(const uint16_t* vram, int x, int y, int w, int h);
bool gpu_png_write(const std::filesystem::path& p, const std::vector<uint8_t>& rgb, int w, int h);
// Decodes to RGB; false when unreadable.
bool gpu_png_read(const std::filesystem::path& p, std::vector<uint8_t>* rgb, int* w, int* h);

// A w x h region of a console's 1024 x 512 VRAM picture (from (px, py), 5 bits a channel) against
// VRAM from (vx, vy), mask bits dropped: the number of pixels that differ, -1 when the picture is
// unreadable. *first names the first difference.
long console_region_differences(const uint16_t* vram, const std::filesystem::path& picture, int px, int py, int w, int h,
                                int vx, int vy, std::string* first);

// The clip_quad guest program's VRAM against the console's "quad" picture (its scene at the top of
// VRAM) and "clipping" picture (its scene at row 256): the pixels that differ, -1 when a picture
// is unreadable; *first names the first difference and its scene.
long clip_quad_differences(const uint16_t* vram, std::string* first);

// The uv_interp guest program's VRAM against the console's "uv-interpolation" picture: the three
// triangles of rows (0, 0)-(511, 511) and the red and green texels at (512, 0); the mid-grey texel
// the program adds at (528, 0) to shade the lower rows is not in the picture and not compared.
// Counted as clip_quad_differences counts.
long uv_interp_differences(const uint16_t* vram, std::string* first);

// The console's "texture-overflow" scene through the GPU port: VRAM red, lena's and the cube's
// 128 x 128 15-bit TIMs at (896, 256) and (0, 256), a light grey 320 x 240 screen, and at (16, 16)
// 256 x 128 texels from the page at (896, 256). Those past u 127 lie beyond VRAM's right edge and
// wrap to column 0, so the screen shows lena then the cube. Form 0 draws one rectangle; form 1
// two 1:1 quads, the second on the last page (x 960) from u 64, which wraps the same way. False,
// with the reason in *why, when an input is unreadable; *why names the form either way.
constexpr int kTextureOverflowForms = 2;
bool draw_texture_overflow(int form, std::string* why);
long texture_overflow_differences(const uint16_t* vram, std::string* first);

// From the console's "clut-cache" picture: a 256-entry CLUT at (960, 244) whose last 192 entries
// lie past VRAM's right edge and so sit at (0, 244), the picture's own CLUT row; the 8-bit texels
// 0-255 on row 1; and a 256 x 1 sprite through that CLUT at (0, 20), which must give the
// picture's row 20. The rows are compared where the picture holds them; false with the reason in
// *why when the picture is unreadable.
bool draw_clut_wrap(std::string* why);
long clut_wrap_differences(const uint16_t* vram, std::string* first);

// The console's "vram-to-vram-overlap" scene: in each of 147 cells a gradient block (2, 8, 15 or
// 16 pixels square) copied onto itself moved by -3..3 columns and -1..1 rows, some from an odd x
// or y. Rows go top to bottom, each read whole before it is written, so a copy one row down
// repeats its first row. Everything the copies leave alone is taken from the picture. False with
// the reason in *why when the picture is unreadable.
bool draw_vram_overlap(std::string* why);
long vram_overlap_differences(const uint16_t* vram, std::string* first);

// The mask bit's rules through the GPU port, each on its own row: words uploaded with bit 15 read
// back with it; set-mask adds bit 15 to what rectangles, sprites, triangles, copies and uploads
// write, and check-mask keeps every pixel whose bit 15 is set, whoever set it, while a fill
// ignores both; a sprite's texels bring their own bit 15. The differences count the words unlike
// the rules' (mask bits compared).
void draw_mask_bit_scene();
long mask_bit_differences(const uint16_t* vram, std::string* first);

// The two scenes above as one table, for the renderers' tests.
struct VramRuleScene {
    const char* what;
    bool (*draw)(std::string* why);
    long (*differences)(const uint16_t* vram, std::string* first);
};
inline const VramRuleScene kCopyAndMaskScenes[] = {
    {"overlapping copies", draw_vram_overlap, vram_overlap_differences},
    {"mask bit", [](std::string*) { draw_mask_bit_scene(); return true; }, mask_bit_differences},
};

// Textured scenes of the console's pictures through the GPU port, each on a VRAM it sets up:
// - the "uv-interpolation" rows drawn as upright quads one pixel high (the console's two
//   triangles; the second covers nothing), compared as uv_interp_differences compares;
// - the "triangle" picture through shaded textured triangles over one mid-grey texel at
//   (1023, 511), the second dithered: 16 times the 8-bit colour over 128 is the colour's own 5
//   bits, so the console's Gouraud picture is its texture-times-colour picture too; every pixel
//   but the texel's is compared;
// - the "texture-flip" picture: the rect_flips guest program's words (guest/rect_flips/
//   flip_scene.h): a 256 x 256 15-bit texture at (640, 0) whose texels name their coordinates, as
//   the picture shows, as rectangles plain, mirrored in x, in y (cut by VRAM's last row) and in
//   both, 64 x 64 plain and in both, and as an upright quad and two triangles that the flip bits
//   leave alone; the eight pieces are compared.
bool draw_uv_interp_quads(std::string* why);
bool draw_console_triangles_textured(std::string* why);
long console_triangles_differences(const uint16_t* vram, std::string* first);
bool draw_texture_flip(std::string* why);
long texture_flip_differences(const uint16_t* vram, std::string* first);
// - the "rectangles" picture: light grey, lena's TIM at (896, 256), then the rectangles guest
//   program's words (guest/rectangles/rect_scene.h): every variant and size under four blending
//   modes; all of VRAM is compared.
bool draw_console_rectangles(std::string* why);
long console_rectangles_differences(const uint16_t* vram, std::string* first);
inline const VramRuleScene kTexturedConsoleScenes[] = {
    {"uv-interpolation quads", draw_uv_interp_quads, uv_interp_differences},
    {"triangles through texels", draw_console_triangles_textured, console_triangles_differences},
    {"texture flips", draw_texture_flip, texture_flip_differences},
    {"rectangles", draw_console_rectangles, console_rectangles_differences},
};

// The mdec_vram guest program's VRAM against the console's MDEC pictures: the 4- and 8-bit blocks
// (shown at (544, 32) and (576, 32), the console's at (32, 32)), the frame in 24 bits at (0, 0)
// and in 15 bits at (0, 256) and, read by 8-word blocks, at (320, 256). Counted as
// clip_quad_differences counts.
long mdec_vram_differences(const uint16_t* vram, std::string* first);

}  // namespace psx_test

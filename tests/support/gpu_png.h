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

// The mdec_vram guest program's VRAM against the console's MDEC pictures: the 4- and 8-bit blocks
// (shown at (544, 32) and (576, 32), the console's at (32, 32)), the frame in 24 bits at (0, 0)
// and in 15 bits at (0, 256). Counted as clip_quad_differences counts.
long mdec_vram_differences(const uint16_t* vram, std::string* first);

}  // namespace psx_test

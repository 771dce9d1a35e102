// A small PNG encoder for the debug server's pictures: 8-bit RGB, one IDAT chunk holding a zlib
// stream of stored (uncompressed) deflate blocks, so no compression library is needed and the
// cost is copies and one Adler-32 pass. The caller opens and closes the file.
#pragma once
#include <stdint.h>
#include <stdio.h>

// One chunk: length, type, data, CRC-32 over type and data. Returns the last write's result.
size_t png_chunk(FILE* file, const char* type, const uint8_t* data, uint32_t length);
// A whole RGB PNG from tightly packed rows (width, height >= 1). 1 when the stream shows no
// write error afterwards; 0 (signature and IHDR already written) when a buffer cannot be had.
int png_write_channels(FILE* file, const uint8_t* rgb, int width, int height);
uint32_t png_crc32(const uint8_t* data, size_t length, uint32_t crc);
uint32_t png_adler32(const uint8_t* data, size_t length);

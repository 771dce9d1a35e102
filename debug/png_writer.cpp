// PNG encoder (see the header). The CRC table is built on first use by the emulation thread.
#include "debug/png_writer.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Turns packed RGB rows into a complete PNG on an open stream. png_write_channels writes the
// signature and IHDR, copies the picture into a buffer with a filter byte before each row, wraps
// that in stored deflate blocks inside a zlib stream, and hands the result to png_chunk, which
// frames it and appends the CRC. Both working buffers span the whole picture, and write errors are
// looked for once, through ferror at the end.
uint32_t s_png_crc_tbl[256];
bool s_png_crc_init = false;

void put_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

}  // namespace

// Applies neither the initial nor the final inversion: png_chunk starts with 0xFFFFFFFF, feeds the
// result back in to continue from type to data, and inverts before storing.
uint32_t png_crc32(const uint8_t* data, size_t length, uint32_t crc) {
    if (!s_png_crc_init) {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            s_png_crc_tbl[n] = c;
        }
        s_png_crc_init = true;
    }
    for (size_t i = 0; i < length; ++i) crc = s_png_crc_tbl[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

uint32_t png_adler32(const uint8_t* data, size_t length) {
    uint32_t s1 = 1, s2 = 0;
    while (length) {
        const size_t run = length < 5552 ? length : 5552;  // the longest run that cannot overflow
        for (size_t i = 0; i < run; ++i) s1 += data[i], s2 += s1;
        s1 %= 65521, s2 %= 65521;
        data += run, length -= run;
    }
    return (s2 << 16) | s1;
}

size_t png_chunk(FILE* file, const char* type, const uint8_t* data, uint32_t length) {
    uint8_t head[8];
    put_be32(head, length);
    std::memcpy(head + 4, type, 4);
    uint32_t crc = png_crc32(head + 4, 4, 0xFFFFFFFFu);
    if (length) crc = png_crc32(data, length, crc);
    uint8_t tail[4];
    put_be32(tail, crc ^ 0xFFFFFFFFu);
    std::fwrite(head, 1, 8, file);
    if (length) std::fwrite(data, 1, length, file);
    return std::fwrite(tail, 1, 4, file);
}

int png_write_channels(FILE* file, const uint8_t* rgb, int width, int height) {
    static const uint8_t kSig[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    std::fwrite(kSig, 1, 8, file);
    uint8_t ihdr[13];
    put_be32(ihdr, uint32_t(width));
    put_be32(ihdr + 4, uint32_t(height));
    ihdr[8] = 8, ihdr[9] = 2, ihdr[10] = 0, ihdr[11] = 0, ihdr[12] = 0;
    png_chunk(file, "IHDR", ihdr, 13);
    const size_t row = size_t(width) * 3;
    // One extra filter byte per row: a 2 by 2 picture has row 6 and raw_len 14.
    const size_t raw_len = size_t(height) * (row + 1);
    std::unique_ptr<uint8_t[]> raw(new (std::nothrow) uint8_t[raw_len]);
    if (!raw) return 0;
    for (int y = 0; y < height; ++y) {
        raw[size_t(y) * (row + 1)] = 0;
        std::memcpy(&raw[size_t(y) * (row + 1) + 1], rgb + size_t(y) * row, row);
    }
    // Rounds up because a stored block's length field has 16 bits: 65536 raw bytes need 2 blocks.
    // Each adds a 5-byte header, and the zlib header and Adler-32 add 6, giving z_len 65552.
    const size_t blocks = (raw_len + 65534) / 65535;
    const size_t z_len = raw_len + 5 * blocks + 6;
    std::unique_ptr<uint8_t[]> z(new (std::nothrow) uint8_t[z_len]);
    if (!z) return 0;
    size_t n = 0;
    z[n++] = 0x78, z[n++] = 0x01;
    for (size_t off = 0; off < raw_len;) {
        const size_t len = raw_len - off < 65535 ? raw_len - off : 65535;
        // Only the block reaching raw_len carries the final bit. Its length and complement go low
        // byte first, unlike PNG's own fields.
        z[n++] = off + len == raw_len ? 1 : 0;
        z[n++] = uint8_t(len), z[n++] = uint8_t(len >> 8);
        z[n++] = uint8_t(~len), z[n++] = uint8_t(~len >> 8);
        std::memcpy(&z[n], &raw[off], len);
        n += len, off += len;
    }
    // The checksum covers the raw rows, not the block headers, and is stored big-endian.
    put_be32(&z[n], png_adler32(raw.get(), raw_len));
    n += 4;
    raw.reset();
    png_chunk(file, "IDAT", z.get(), uint32_t(n));
    z.reset();
    png_chunk(file, "IEND", nullptr, 0);
    return std::ferror(file) ? 0 : 1;
}

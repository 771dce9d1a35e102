/*
 * Builds a whole PNG in memory and returns it as one string: signature, header chunk, a single
 * data chunk and the end chunk. Pixel rows are gathered first, each behind a filter byte, then cut
 * into stored blocks inside a zlib stream that ends with its own checksum. The chunk helper adds
 * the length and CRC around each part.
 */
#include "content/png_writer.h"

#include "core/crc32.h"

namespace {

void put_be32(std::string& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>(v >> s));
}

void chunk(std::string& out, const char* type, const std::string& data) {
    put_be32(out, static_cast<uint32_t>(data.size()));
    // The CRC covers the type and the data but not the length, so those two are joined first.
    std::string body = std::string(type, 4) + data;
    out += body;
    put_be32(out, crc32_compute(body.data(), body.size()));
}

}  // namespace

std::string png_encode(uint32_t width, uint32_t height, int channels, const uint8_t* pixels) {
    if (channels != 3 && channels != 4) return std::string();
    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    // Bit depth 8, colour type 2 (RGB) or 6 (RGBA), then three zeros. The explicit length 5 is
    // needed because the literal contains zero bytes.
    ihdr += std::string(channels == 3 ? "\x08\x02\x00\x00\x00" : "\x08\x06\x00\x00\x00", 5);
    chunk(out, "IHDR", ihdr);

    const uint64_t row = static_cast<uint64_t>(width) * channels;
    std::string raw;
    raw.reserve(static_cast<size_t>((row + 1) * height));
    for (uint32_t y = 0; y < height; y++) {
        raw.push_back(0);
        raw.append(reinterpret_cast<const char*>(pixels + y * row), static_cast<size_t>(row));
    }
    std::string z("\x78\x01", 2);
    size_t pos = 0;
    // A stored block holds at most 65535 bytes, so 70000 bytes become blocks of 65535 and 4465.
    // The test comes last so that an empty image still gets its final block.
    do {
        size_t n = raw.size() - pos < 65535 ? raw.size() - pos : 65535;
        bool last = pos + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<char>(n & 0xFF));
        z.push_back(static_cast<char>(n >> 8));
        z.push_back(static_cast<char>(~n & 0xFF));
        z.push_back(static_cast<char>((~n >> 8) & 0xFF));
        z.append(raw, pos, n);
        pos += n;
    } while (pos < raw.size());
    // Adler-32, reduced every 5,552 bytes (the most that cannot overflow 32 bits).
    uint32_t a = 1, b = 0;
    for (size_t i = 0; i < raw.size();) {
        const size_t end = raw.size() - i < 5552 ? raw.size() : i + 5552;
        for (; i < end; i++) {
            a += static_cast<unsigned char>(raw[i]);
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    put_be32(z, b << 16 | a);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", std::string());
    return out;
}

std::string png_encode_rgba(uint32_t width, uint32_t height, const uint8_t* rgba) {
    return png_encode(width, height, 4, rgba);
}

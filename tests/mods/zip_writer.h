// Builds ZIP archives byte by byte for the installer tests, including ones no honest tool writes:
// names that climb out, link entries, sizes and checksums that lie, foreign methods and flags.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mods_test {

// One archive member together with what the headers claim about it. build_zip fills an empty
// optional with the true value and writes a set one as given, in both the local header and the
// central directory.
struct ZipEntry {
    ZipEntry(std::string n, std::string d, uint16_t m = 0, uint16_t f = 0, std::optional<uint32_t> announced = {},
             std::optional<uint32_t> c = {}, uint32_t mode = 0)
        : name(std::move(n)), data(std::move(d)), method(m), flags(f), announced_size(announced), crc(c),
          unix_mode(mode) {}
    std::string name;
    std::string data;
    uint16_t method = 0;  // 0 stored, 8 deflated, anything else as given
    uint16_t flags = 0;
    std::optional<uint32_t> announced_size;  // uncompressed size in the central directory
    std::optional<uint32_t> crc;
    uint32_t unix_mode = 0;  // 0: no Unix attributes recorded
};

// Compresses in one call: the output is sized from deflateBound, so Z_FINISH has room to finish,
// and is then cut to the bytes written. The negative window size gives raw deflate without the
// zlib header, as ZIP requires.
inline std::string deflate_raw(const std::string& in) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, in.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Writes the low byte first whatever the host's byte order, and drops bits above 16.
inline void put16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// Local records go straight to out while the central directory grows in its own buffer, to be
// appended after the last member.
inline std::string build_zip(const std::vector<ZipEntry>& entries, const std::string& trailer = {}) {
    std::string out, central;
    for (const ZipEntry& e : entries) {
        // Any method other than 8 keeps the data as it is, whatever number the header announces.
        const std::string payload = e.method == 8 ? deflate_raw(e.data) : e.data;
        const uint32_t crc = e.crc.value_or(
            static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()))));
        const uint32_t usize = e.announced_size.value_or(static_cast<uint32_t>(e.data.size()));
        // Taken before the header is written, since the central record must point at its first
        // byte.
        const uint32_t offset = static_cast<uint32_t>(out.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, e.flags);
        put16(out, e.method);
        put32(out, 0);
        put32(out, crc);
        put32(out, static_cast<uint32_t>(payload.size()));
        put32(out, usize);
        put16(out, static_cast<uint32_t>(e.name.size()));
        put16(out, 0);
        out += e.name;
        out += payload;
        put32(central, 0x02014b50);
        // Host 3 in the high byte means Unix and tells readers to take the upper half of the
        // external attributes as the file mode. A link with mode 0xA1FF is stored as 0xA1FF0000.
        put16(central, e.unix_mode ? (3u << 8 | 20) : 20);
        put16(central, 20);
        put16(central, e.flags);
        put16(central, e.method);
        put32(central, 0);
        put32(central, crc);
        put32(central, static_cast<uint32_t>(payload.size()));
        put32(central, usize);
        put16(central, static_cast<uint32_t>(e.name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, e.unix_mode << 16);
        put32(central, offset);
        central += e.name;
    }
    const uint32_t cd_offset = static_cast<uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<uint32_t>(entries.size()));
    put16(out, static_cast<uint32_t>(entries.size()));
    put32(out, static_cast<uint32_t>(central.size()));
    put32(out, cd_offset);
    // The length field has 16 bits. A longer trailer, say 70000 bytes, is declared as 0 and simply
    // follows the archive.
    put16(out, static_cast<uint32_t>(trailer.size() > 0xFFFF ? 0 : trailer.size()));
    out += trailer;
    return out;
}

}  // namespace mods_test

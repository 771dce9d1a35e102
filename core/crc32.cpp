// CRC-32 tables and routines. The tables are built at compile time: constants, no state, safe
// from any thread.
//
// Long buffers run three slicing-by-8 streams side by side over consecutive 4 KiB blocks and join
// them with a "skip 4 KiB" operator: one stream's table lookups wait on its previous step, so
// three independent streams keep the load ports busy. The register is linear over GF(2), hence
// crc(A||B) = skip_len(B)(crc(A)) ^ crc_from_zero(B); the result is bit-identical to one stream.
#include "core/crc32.h"

namespace {

constexpr uint32_t kPoly = 0xEDB88320u;
constexpr uint64_t kBlock = 4096;

struct ByteTable {
    uint32_t v[256];
};

constexpr ByteTable byte_table() {
    ByteTable t{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ kPoly : c >> 1;
        t.v[i] = c;
    }
    return t;
}

struct Tables {
    uint32_t table8[8][256];
    uint32_t skip[4][256];  // register after kBlock zero bytes, split by input byte lane
};

constexpr Tables build_tables() {
    Tables t{};
    const ByteTable b = byte_table();
    for (int i = 0; i < 256; i++) t.table8[0][i] = b.v[i];
    for (int k = 1; k < 8; k++)
        for (int i = 0; i < 256; i++) {
            uint32_t prev = t.table8[k - 1][i];
            t.table8[k][i] = (prev >> 8) ^ b.v[prev & 0xFF];
        }
    uint32_t basis[32] = {};
    for (int bit = 0; bit < 32; bit++) {
        uint32_t c = 1u << bit;
        for (uint64_t i = 0; i < kBlock; i++) c = (c >> 8) ^ b.v[c & 0xFF];
        basis[bit] = c;
    }
    for (int lane = 0; lane < 4; lane++)
        for (int v = 0; v < 256; v++) {
            uint32_t x = 0;
            for (int bit = 0; bit < 8; bit++)
                if (v & (1 << bit)) x ^= basis[lane * 8 + bit];
            t.skip[lane][v] = x;
        }
    return t;
}

constexpr Tables kTables = build_tables();
constexpr ByteTable kUiTable = byte_table();

inline uint32_t skip_block(uint32_t c) {
    return kTables.skip[0][c & 0xFF] ^ kTables.skip[1][(c >> 8) & 0xFF] ^ kTables.skip[2][(c >> 16) & 0xFF] ^
           kTables.skip[3][c >> 24];
}

inline uint32_t step8(uint32_t crc, const uint8_t* p) {
    uint32_t x = crc ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                        uint32_t(p[3]) << 24);
    return kTables.table8[7][x & 0xFF] ^ kTables.table8[6][(x >> 8) & 0xFF] ^ kTables.table8[5][(x >> 16) & 0xFF] ^
           kTables.table8[4][x >> 24] ^ kTables.table8[3][p[4]] ^ kTables.table8[2][p[5]] ^ kTables.table8[1][p[6]] ^
           kTables.table8[0][p[7]];
}

}  // namespace

uint32_t crc32_update(uint32_t crc, const void* data, uint64_t len) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (len >= 3 * kBlock) {
        uint32_t a = crc, b = 0, c = 0;
        for (uint64_t i = 0; i < kBlock; i += 8) {
            a = step8(a, p + i);
            b = step8(b, p + kBlock + i);
            c = step8(c, p + 2 * kBlock + i);
        }
        crc = skip_block(skip_block(a) ^ b) ^ c;
        p += 3 * kBlock;
        len -= 3 * kBlock;
    }
    while (len >= 8) {
        crc = step8(crc, p);
        p += 8;
        len -= 8;
    }
    while (len--) crc = (crc >> 8) ^ kTables.table8[0][(crc ^ *p++) & 0xFF];
    return crc;
}

uint32_t crc32_compute(const void* data, uint64_t len) {
    return ~crc32_update(0xFFFFFFFFu, data, len);
}

uint32_t vantorui_crc32_compute(const void* data, uint64_t len) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t crc = 0xFFFFFFFFu;
    for (uint64_t i = 0; i < len; i++) crc = (crc >> 8) ^ kUiTable.v[(crc ^ p[i]) & 0xFF];
    return ~crc;
}

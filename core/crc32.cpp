// CRC-32 tables and routines. Tables are filled lazily on first use and never freed; a ready flag
// is published only after its table is complete, so a race at start only fills a table twice
// with identical values.
//
// Long buffers run three slicing-by-8 streams side by side over consecutive 4 KiB blocks and join
// them with a "skip 4 KiB" operator: one stream's table lookups wait on its previous step, so
// three independent streams keep the load ports busy. The register is linear over GF(2), hence
// crc(A||B) = skip_len(B)(crc(A)) ^ crc_from_zero(B); the result is bit-identical to one stream.
#include "core/crc32.h"

#include <atomic>

namespace {

constexpr uint32_t kPoly = 0xEDB88320u;

uint32_t s_table[256];
uint32_t s_table8[8][256];
std::atomic<int> s_table_ready{0};
std::atomic<int> s_table8_ready{0};

constexpr uint64_t kBlock = 4096;
uint32_t s_skip[4][256];  // register after kBlock zero bytes, split by input byte lane
std::atomic<int> s_skip_ready{0};

uint32_t s_ui_table[256];
std::atomic<int> s_ui_table_ready{0};

void fill_byte_table(uint32_t* table) {
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ kPoly : c >> 1;
        table[i] = c;
    }
}

void ensure_tables() {
    if (!s_table_ready.load(std::memory_order_acquire)) {
        fill_byte_table(s_table);
        s_table_ready.store(1, std::memory_order_release);
    }
    if (!s_table8_ready.load(std::memory_order_acquire)) {
        for (int i = 0; i < 256; i++) s_table8[0][i] = s_table[i];
        for (int k = 1; k < 8; k++)
            for (int i = 0; i < 256; i++) {
                uint32_t prev = s_table8[k - 1][i];
                s_table8[k][i] = (prev >> 8) ^ s_table[prev & 0xFF];
            }
        s_table8_ready.store(1, std::memory_order_release);
    }
    if (!s_skip_ready.load(std::memory_order_acquire)) {
        uint32_t basis[32];
        for (int bit = 0; bit < 32; bit++) {
            uint32_t c = 1u << bit;
            for (uint64_t i = 0; i < kBlock; i++) c = (c >> 8) ^ s_table[c & 0xFF];
            basis[bit] = c;
        }
        for (int lane = 0; lane < 4; lane++)
            for (int b = 0; b < 256; b++) {
                uint32_t v = 0;
                for (int bit = 0; bit < 8; bit++)
                    if (b & (1 << bit)) v ^= basis[lane * 8 + bit];
                s_skip[lane][b] = v;
            }
        s_skip_ready.store(1, std::memory_order_release);
    }
}

inline uint32_t skip_block(uint32_t c) {
    return s_skip[0][c & 0xFF] ^ s_skip[1][(c >> 8) & 0xFF] ^ s_skip[2][(c >> 16) & 0xFF] ^
           s_skip[3][c >> 24];
}

inline uint32_t step8(uint32_t crc, const uint8_t* p) {
    uint32_t x = crc ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                        uint32_t(p[3]) << 24);
    return s_table8[7][x & 0xFF] ^ s_table8[6][(x >> 8) & 0xFF] ^ s_table8[5][(x >> 16) & 0xFF] ^
           s_table8[4][x >> 24] ^ s_table8[3][p[4]] ^ s_table8[2][p[5]] ^ s_table8[1][p[6]] ^
           s_table8[0][p[7]];
}

}  // namespace

uint32_t crc32_update(uint32_t crc, const void* data, uint64_t len) {
    ensure_tables();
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
    while (len--) crc = (crc >> 8) ^ s_table[(crc ^ *p++) & 0xFF];
    return crc;
}

uint32_t crc32_compute(const void* data, uint64_t len) {
    return ~crc32_update(0xFFFFFFFFu, data, len);
}

uint32_t vantorui_crc32_compute(const void* data, uint64_t len) {
    if (!s_ui_table_ready.load(std::memory_order_acquire)) {
        fill_byte_table(s_ui_table);
        s_ui_table_ready.store(1, std::memory_order_release);
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t crc = 0xFFFFFFFFu;
    for (uint64_t i = 0; i < len; i++) crc = (crc >> 8) ^ s_ui_table[(crc ^ p[i]) & 0xFF];
    return ~crc;
}

// Raw CD sector synthesis (see disc_sectors.h).
#include "tools/disc_image/disc_sectors.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "cdrom/cd_ecc.h"

namespace disc_image {

namespace {

constexpr uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Puts the two decimal digits into the two nibbles: 74 gives 7 * 16 + 4 = 0x74. The result fits a
// byte for values up to 99.
uint8_t bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); }

void header(uint32_t lba, uint8_t mode, uint8_t* out) {
    // Sector 0 sits two seconds into the disc, 150 frames at 75 a second, and 4500 is one minute
    // of frames. For lba 16, a is 166 and the address bytes are 00 02 16.
    const uint32_t a = lba + 150;
    std::memcpy(out, kSync, 12);
    out[12] = bcd(a / 4500);
    out[13] = bcd((a / 75) % 60);
    out[14] = bcd(a % 75);
    out[15] = mode;
}

void put_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// Each table entry is one byte value run through eight shift-and-xor steps, so the main loop can
// take in a whole byte per lookup. The table is filled on the first call and kept.
uint32_t cd_edc(const uint8_t* data, size_t len) {
    static uint32_t table[256];
    static bool init = false;
    if (!init) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xD8018001u : c >> 1;
            table[i] = c;
        }
        init = true;
    }
    uint32_t edc = 0;
    for (size_t i = 0; i < len; ++i) edc = (edc >> 8) ^ table[(edc ^ data[i]) & 0xFF];
    return edc;
}

void make_mode1_sector(uint32_t lba, const uint8_t* user, uint8_t out[2352]) {
    std::memset(out, 0, 2352);
    header(lba, 1, out);
    std::memcpy(out + 16, user, 2048);
    // The checksum covers sync, header and user data, so those must be in place first. Parity
    // comes last because it also covers the stored checksum.
    put_le32(out + 2064, cd_edc(out, 2064));
    cd_ecc_generate(out);
}

void make_mode2_form1_sector(uint32_t lba, const uint8_t* user, uint8_t out[2352]) {
    std::memset(out, 0, 2352);
    header(lba, 2, out);
    // Subheader (file, channel, submode = data, coding), written twice.
    const uint8_t sub[4] = {0, 0, 0x08, 0};
    std::memcpy(out + 16, sub, 4);
    std::memcpy(out + 20, sub, 4);
    std::memcpy(out + 24, user, 2048);
    // Here the checksum starts at the subheader: 8 bytes plus 2048 of user data make 2056. Sync
    // and header stay outside it.
    put_le32(out + 2072, cd_edc(out + 16, 2056));
    cd_ecc_generate(out);
}

std::vector<uint8_t> raw_from_cooked(const std::vector<uint8_t>& cooked, uint32_t first_lba, SectorMode mode) {
    // Rounds up, so 2049 input bytes give two sectors. Empty input gives no sectors.
    const size_t n = (cooked.size() + 2047) / 2048;
    std::vector<uint8_t> out(n * 2352);
    uint8_t user[2048];
    for (size_t i = 0; i < n; ++i) {
        // Cleared on each round so that a short last sector is padded with zeros and not with data
        // left from the sector before.
        std::memset(user, 0, sizeof user);
        const size_t take = std::min<size_t>(2048, cooked.size() - i * 2048);
        std::memcpy(user, cooked.data() + i * 2048, take);
        const uint32_t lba = first_lba + static_cast<uint32_t>(i);
        if (mode == SectorMode::Mode1)
            make_mode1_sector(lba, user, out.data() + i * 2352);
        else
            make_mode2_form1_sector(lba, user, out.data() + i * 2352);
    }
    return out;
}

std::vector<uint8_t> audio_sectors(uint32_t sectors, uint32_t seed) {
    std::vector<uint8_t> out(size_t(sectors) * 2352);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < out.size(); i += 4) {
        // A slow two-tone wave with a little noise: compressible like music, not like zeros.
        x = x * 1664525u + 1013904223u;
        // The subtraction is unsigned and wraps below zero; the cast to 16 bits brings the
        // negative value back. At sample 0 the left channel is -10000 plus noise of 0 to 7.
        const int16_t l = static_cast<int16_t>(((i / 4) % 200) * 100 - 10000 + static_cast<int>((x >> 28) & 7));
        const int16_t r = static_cast<int16_t>(((i / 4) % 90) * 300 - 13000);
        out[i] = static_cast<uint8_t>(l);
        out[i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(l) >> 8);
        out[i + 2] = static_cast<uint8_t>(r);
        out[i + 3] = static_cast<uint8_t>(static_cast<uint16_t>(r) >> 8);
    }
    return out;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream o(path, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state, the write then does nothing, and the
    // result is false.
    return static_cast<bool>(o);
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace disc_image

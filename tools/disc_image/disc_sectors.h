// Disc image builder: raw CD sectors (Mode 1, Mode 2 Form 1, audio) with sync, BCD header, EDC
// and parity, and BIN files made from 2048-byte ISO 9660 images. Used by the disc tests, the
// benchmarks and the disc_image command-line tool.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace disc_image {

// A raw 2352-byte sector for `lba` holding 2048 bytes of user data.
void make_mode1_sector(uint32_t lba, const uint8_t* user, uint8_t out[2352]);
void make_mode2_form1_sector(uint32_t lba, const uint8_t* user, uint8_t out[2352]);
// EDC (CRC-32 with the CD polynomial 0xD8018001, reflected, preset 0) over `len` bytes.
uint32_t cd_edc(const uint8_t* data, size_t len);

enum class SectorMode { Mode1, Mode2Form1 };
// Wraps a 2048-byte-sector image into raw sectors starting at `first_lba`.
std::vector<uint8_t> raw_from_cooked(const std::vector<uint8_t>& cooked, uint32_t first_lba, SectorMode mode);
// Deterministic CD-DA samples (little-endian, as a BIN stores them) for `sectors` sectors.
std::vector<uint8_t> audio_sectors(uint32_t sectors, uint32_t seed);

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> read_file(const std::string& path);

}  // namespace disc_image

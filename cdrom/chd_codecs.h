// Hunk decompressors of the CHD reader: raw Deflate, raw LZMA1, Zstandard and FLAC primitives
// and the CD codecs built on them (sector data and subcode compressed apart, stripped sync and
// parity restored). Internal to cdrom/, for chd_reader.cpp; the fuzz targets reach it through the
// reader.
#pragma once
#include <cstddef>
#include <cstdint>

namespace chd_codec {

// Each returns true only when exactly `outlen` bytes were produced from well-formed input.
bool inflate_raw(const uint8_t* src, size_t srclen, uint8_t* dst, size_t outlen);
bool lzma_raw(const uint8_t* src, size_t srclen, uint8_t* dst, size_t outlen, uint32_t hunk_bytes);
bool zstd(const uint8_t* src, size_t srclen, uint8_t* dst, size_t outlen);
// Decodes stereo 16-bit FLAC frames (no stream header) into big-endian samples; *consumed is the
// number of source bytes the frames took.
bool flac_cd(const uint8_t* src, size_t srclen, uint8_t* dst, size_t outlen, size_t* consumed);

// LZMA dictionary size the CHD encoder picks for a hunk of `hunk_bytes`.
uint32_t lzma_dict_size(uint32_t hunk_bytes);
// FLAC block size the CHD CD encoder uses for `sector_bytes` of audio.
uint32_t flac_cd_block_size(uint32_t sector_bytes);

// Whole-hunk decoding for one codec tag (see chd_reader.h); false for an unknown tag.
bool decompress_hunk(uint32_t codec, const uint8_t* src, size_t srclen, uint8_t* dst, uint32_t hunk_bytes);

}  // namespace chd_codec

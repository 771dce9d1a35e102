// XA-ADPCM sector encoder: turns 16-bit PCM into raw 2352-byte Mode 2 Form 2 real-time audio
// sectors (4-bit or 8-bit samples, mono or stereo, 37,800 or 18,900 Hz). Used by the drive
// tests and the xa_encoder tool to make interleaved audio fixtures.
#pragma once
#include <cstdint>
#include <vector>

namespace xa_encoder {

struct XaFormat {
    bool stereo = false;
    bool half_rate = false; // 18,900 Hz instead of 37,800 Hz
    bool eight_bit = false;
};

// Per-channel decoder history that the encoder tracks so that blocks chain across sectors.
struct XaEncoderState {
    int32_t hist[2][2] = {{0, 0}, {0, 0}};
};

// PCM samples one sector carries: frames (stereo) or samples (mono).
int frames_per_sector(const XaFormat& fmt);

// The coding byte of the sub-header for `fmt`.
uint8_t coding_byte(const XaFormat& fmt);

// Encodes frames_per_sector(fmt) frames of `pcm` (interleaved left/right when stereo) into one
// raw sector at `lba`; `eof` marks the last sector of the file (sub-mode bit 7).
void encode_sector(const int16_t* pcm, const XaFormat& fmt, XaEncoderState& st, uint32_t lba, uint8_t file,
                   uint8_t channel, bool eof, uint8_t out[2352]);

// Encodes a whole PCM buffer into consecutive sectors from `first_lba` (the tail padded with
// silence); the last sector carries the end-of-file mark.
std::vector<uint8_t> encode_stream(const std::vector<int16_t>& pcm, const XaFormat& fmt, uint32_t first_lba,
                                   uint8_t file, uint8_t channel);

} // namespace xa_encoder

// XA-ADPCM encoder: for each 28-sample block every filter (0..3) and range is tried against the
// decoder's own arithmetic and the one with the least squared error is kept, so the decoded
// output of a correct decoder is exactly what this encoder predicted.
#include "tools/xa_encoder/xa_encoder.h"
#include <cstring>
#include <limits>

namespace xa_encoder {
namespace {

// Compresses PCM by predicting each sample from the two decoded before it and storing only a
// scaled, rounded difference. encode_stream pads the input and calls encode_sector once per
// sector, which writes the headers and hands 28-sample blocks to encode_block. The decoded history
// in XaEncoderState passes through all these calls, so blocks of a channel must be encoded in
// playback order.
constexpr int32_t k0[4] = {0, 60, 115, 98};
// Weights are in sixty-fourths: filter 2 predicts 115/64 of the last sample minus 52/64 of the one
// before it.
constexpr int32_t k1[4] = {0, 0, -52, -55};

int32_t clamp16(int32_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

// Packs two decimal digits into one byte, so 59 becomes 0x59; hundreds are dropped.
uint8_t bcd(uint32_t v) { return (uint8_t)(((v / 10) % 10) << 4 | (v % 10)); }

// Encodes 28 samples (stride apart) with the best filter/range; returns the parameter byte and
// writes the sample codes (nibbles or bytes) into codes[28]; updates hist.
uint8_t encode_block(const int16_t* in, int stride, bool eight_bit, int32_t hist[2], int8_t codes[28]) {
    int max_range = eight_bit ? 8 : 12;
    int lo = eight_bit ? -128 : -8, hi = eight_bit ? 127 : 7;
    int base = eight_bit ? 8 : 12;
    int64_t best_err = std::numeric_limits<int64_t>::max();
    uint8_t best_param = 0;
    int8_t trial[28];
    int32_t best_hist[2] = {hist[0], hist[1]};
    for (int f = 0; f < 4; ++f) {
        for (int r = 0; r <= max_range; ++r) {
            // A higher range means a finer step: with 4-bit codes, range 0 steps by 4096 and range
            // 12 by 1.
            int shift = base - r;
            // Every trial restarts from the history at block entry; hist itself changes only once
            // the winner is known.
            int32_t s1 = hist[0], s2 = hist[1];
            int64_t err = 0;
            for (int j = 0; j < 28; ++j) {
                int32_t pred = (s1 * k0[f] + s2 * k1[f] + 32) >> 6;
                int32_t want = in[j * stride] - pred;
                // Rounds to the nearest step, halves away from zero, because the division
                // truncates: at step 4096, 6000 gives 8048 / 4096 = 1. At shift 0 the added half
                // is 0.
                int32_t q = (want + (want >= 0 ? 1 : -1) * ((1 << shift) >> 1)) / (1 << shift);
                if (q < lo) q = lo;
                if (q > hi) q = hi;
                // The history takes this decoded value, not the input sample, so rounding errors
                // are seen by later predictions instead of building up unnoticed.
                int32_t s = clamp16((q * (1 << shift)) + pred);
                int64_t d = s - in[j * stride];
                err += d * d;
                trial[j] = (int8_t)q;
                s2 = s1;
                s1 = s;
            }
            // The strict comparison keeps the earliest of equal trials, so silence with zero
            // history yields parameter 0. The first trial always wins against the initial maximum,
            // so codes is always filled.
            if (err < best_err) {
                best_err = err;
                best_param = (uint8_t)(f << 4 | r);
                memcpy(codes, trial, 28);
                best_hist[0] = s1;
                best_hist[1] = s2;
            }
        }
    }
    hist[0] = best_hist[0];
    hist[1] = best_hist[1];
    return best_param;
}

} // namespace

int frames_per_sector(const XaFormat& fmt) {
    int per_group = fmt.eight_bit ? 4 * 28 : 8 * 28; // samples of one channel-interleaved group
    // For 4-bit mono this is 18 * 224 = 4032 samples; stereo shares them between two channels,
    // giving 2016 frames.
    int samples = 18 * per_group;
    return fmt.stereo ? samples / 2 : samples;
}

uint8_t coding_byte(const XaFormat& fmt) {
    return (uint8_t)((fmt.stereo ? 1 : 0) | (fmt.half_rate ? 4 : 0) | (fmt.eight_bit ? 0x10 : 0));
}

void encode_sector(const int16_t* pcm, const XaFormat& fmt, XaEncoderState& st, uint32_t lba, uint8_t file,
                   uint8_t channel, bool eof, uint8_t out[2352]) {
    memset(out, 0, 2352);
    memset(out + 1, 0xFF, 10);
    // Sector addresses start two seconds in, at 75 sectors a second, so lba 0 is stored as
    // 00:02:00.
    uint32_t a = lba + 150;
    out[12] = bcd(a / 4500);
    out[13] = bcd((a / 75) % 60);
    out[14] = bcd(a % 75);
    out[15] = 2;
    // The third byte is 0x64, or 0xE5 on the last sector.
    uint8_t sub[4] = {file, channel, (uint8_t)(0x64 | (eof ? 0x81 : 0)), coding_byte(fmt)};
    memcpy(out + 16, sub, 4);
    memcpy(out + 20, sub, 4);
    int blocks = fmt.eight_bit ? 4 : 8;
    int per_group = blocks * 28;
    for (int g = 0; g < 18; ++g) {
        // Eighteen 128-byte groups fill bytes 24 to 2327; the last 24 bytes of the sector stay
        // zero.
        uint8_t* grp = out + 24 + 128 * g;
        for (int b = 0; b < blocks; ++b) {
            const int16_t* src;
            int stride, ch;
            if (fmt.stereo) {
                ch = b & 1;
                // Even blocks are left and odd ones right, each pair covering the same 28 frames:
                // block 3 of group 0 starts at pcm[57], the right half of frame 28.
                src = pcm + 2 * (g * per_group / 2 + (b / 2) * 28) + ch;
                stride = 2;
            } else {
                ch = 0;
                src = pcm + g * per_group + b * 28;
                stride = 1;
            }
            int8_t codes[28];
            uint8_t param = encode_block(src, stride, fmt.eight_bit, st.hist[ch], codes);
            if (fmt.eight_bit) {
                grp[4 + b] = param;
                grp[8 + b] = param;
                if (b < 4) grp[b] = param;
                for (int j = 0; j < 28; ++j) grp[16 + b + 4 * j] = (uint8_t)codes[j];
            } else {
                // Each parameter is stored twice: blocks 0 to 3 at b and 4 + b, blocks 4 to 7 at 4
                // + b and 8 + b, so block 5 uses bytes 9 and 13.
                grp[4 + b] = param;
                if (b < 4) grp[b] = param;
                else grp[8 + b] = param;
                int k = b / 2;
                bool high = b & 1;
                for (int j = 0; j < 28; ++j) {
                    uint8_t& byte = grp[16 + k + 4 * j];
                    // The mask strips the sign extension, so -1 becomes 0xF and cannot spill into
                    // the neighbouring block's nibble.
                    uint8_t nib = (uint8_t)codes[j] & 0x0F;
                    byte = high ? (uint8_t)((byte & 0x0F) | nib << 4) : (uint8_t)((byte & 0xF0) | nib);
                }
            }
        }
    }
}

std::vector<uint8_t> encode_stream(const std::vector<int16_t>& pcm, const XaFormat& fmt, uint32_t first_lba,
                                   uint8_t file, uint8_t channel) {
    // Counts single values rather than frames, since pcm holds both channels interleaved.
    int per = frames_per_sector(fmt) * (fmt.stereo ? 2 : 1);
    size_t sectors = (pcm.size() + (size_t)per - 1) / (size_t)per;
    // Empty input still yields one silent sector, which carries the end mark.
    if (sectors == 0) sectors = 1;
    std::vector<int16_t> padded(pcm);
    padded.resize(sectors * (size_t)per, 0);
    std::vector<uint8_t> outv(sectors * 2352);
    // One state serves the whole stream; resetting it per sector would break the prediction at
    // each boundary.
    XaEncoderState st;
    for (size_t i = 0; i < sectors; ++i)
        encode_sector(padded.data() + i * (size_t)per, fmt, st, first_lba + (uint32_t)i, file, channel,
                      i + 1 == sectors, outv.data() + i * 2352);
    return outv;
}

} // namespace xa_encoder

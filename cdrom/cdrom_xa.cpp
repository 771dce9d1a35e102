// CD audio of the drive: XA-ADPCM sectors of a read stream decoded, resampled to 44,100 Hz and
// pushed into the SPU's CD input; CD-DA tracks played one 588-frame sector per sector period with
// the optional position report; both scaled by the guest's CD volume matrix.
#include <string.h>
#include "cdrom/cdrom_internal.h"
#include "spu/spu.h"

namespace cdrom_detail {

namespace {

// Predictor weights in 64ths for the last sample (k0) and the one before it (k1). Filter 1
// predicts 60/64 of the last sample.
constexpr int32_t k0[5] = {0, 60, 115, 98, 122};
constexpr int32_t k1[5] = {0, 0, -52, -55, -60};
constexpr int kMaxOut = kXaMaxOut;

int16_t clamp16(int32_t v) { return (int16_t)(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

// One 28-sample block of one channel; `hist` runs on across blocks.
void decode_block(const uint8_t* group, int param_index, int k, bool high, int32_t* hist, int16_t* out, int stride) {
    // A sound group starts with 16 header bytes, with the eight block parameters at bytes 4 to 11.
    // The sample words follow, and each of their four bytes carries two blocks, one in the low and
    // one in the high nibble.
    uint8_t param = group[4 + param_index];
    int range = param & 0x0F;
    int f = (param >> 4) & 3;
    // A larger range means a quieter block: range 0 shifts left by 12, range 12 by 0. Values 13 to
    // 15 are treated like 12.
    int shift = range >= 13 ? 0 : 12 - range;
    for (int j = 0; j < 28; ++j) {
        uint8_t b = group[16 + k + 4 * j];
        int nib = high ? (b >> 4) : (b & 0x0F);
        // Moving the nibble to the top of 16 bits and back extends its sign: 0xF becomes -1, and
        // with range 4 it is shifted by 8 to -256.
        int32_t t = (int32_t)((int16_t)(nib << 12) >> 12) << shift;
        // The 32 rounds the division by 64. With filter 1, a last sample of 640 and a step of
        // -256, the prediction is 38,432 >> 6 = 600 and the result 344.
        int32_t s = t + ((hist[0] * k0[f] + hist[1] * k1[f] + 32) >> 6);
        int16_t v = clamp16(s);
        hist[1] = hist[0];
        // The clamped value goes into the history, so later predictions follow what was really
        // output.
        hist[0] = v;
        out[j * stride] = v;
    }
}

// Reports every run of more than 63 all-zero frames, for chasing audio dropouts.
void trace_silence(const int16_t* frames, int count, int32_t lba, uint32_t add) {
    int run = 0;
    // Goes one step past the last frame so that a silent run reaching the end is reported as well.
    for (int i = 0; i <= count; ++i) {
        if (i < count && frames[2 * i] == 0 && frames[2 * i + 1] == 0) {
            ++run;
            continue;
        }
        if (run > 63) {
            uint32_t first = (uint32_t)(i - run);
            // Packs the run length, capped at 14 bits, below the index of the first silent frame.
            // The added constant tells resampled output from decoder output.
            spu_trace_event(9, (uint32_t)lba, ((uint32_t)(run < 0x3FFF ? run : 0x3FFF) | first << 14) + add);
        }
        run = 0;
    }
}

// A factor of 0x80 is 1.0, because products are shifted right by seven.
bool unity_volume() {
    return g_cdrom.cd_decode_vol[0] == 0x80 && g_cdrom.cd_decode_vol[1] == 0 && g_cdrom.cd_decode_vol[2] == 0 &&
           g_cdrom.cd_decode_vol[3] == 0x80;
}

} // namespace

// Decodes the 18 groups of 128 bytes that start at byte 24, so raw must reach byte 2,328. Each
// group has eight blocks of 28 samples, giving 2,016 frames in stereo and 4,032 in mono. The
// histories are updated in place for the next sector.
int xa_decode_sector(const uint8_t* raw, int32_t hist_l[2], int32_t hist_r[2], int16_t* in) {
    bool stereo = raw[19] & 1;
    int frames = 0;
    for (int g = 0; g < 18; ++g) {
        const uint8_t* group = raw + 24 + 128 * g;
        for (int k = 0; k < 4; ++k) {
            if (stereo) {
                decode_block(group, 2 * k, k, false, hist_l, in + 2 * frames, 2);
                decode_block(group, 2 * k + 1, k, true, hist_r, in + 2 * frames + 1, 2);
                frames += 28;
            } else {
                // In mono the blocks follow one another in time, so both nibbles share a single
                // history. Only the left positions are written here, and the loop at the end
                // copies them to the right.
                decode_block(group, 2 * k, k, false, hist_r, in + 2 * frames, 2);
                frames += 28;
                decode_block(group, 2 * k + 1, k, true, hist_r, in + 2 * frames, 2);
                frames += 28;
            }
        }
    }
    if (!stereo)
        for (int i = 0; i < frames; ++i) in[2 * i + 1] = in[2 * i];
    return frames;
}

// Besides clearing the predictor, this marks the stream inactive, which lets paced_period use
// faster periods again if the mode bits permit.
void xa_reset_stream() {
    g_cdrom.xa_hist_l[0] = g_cdrom.xa_hist_l[1] = 0;
    g_cdrom.xa_hist_r[0] = g_cdrom.xa_hist_r[1] = 0;
    g_cdrom.xa_stream_file = g_cdrom.xa_stream_channel = g_cdrom.xa_stream_coding = 0xFF;
    g_cdrom.xa_stream_active = 0;
}

// Mixes in place. Both inputs are read before either output is written, as each output needs both.
// At factor 0x40 a sample of 1,000 contributes 500, and sums that leave the 16-bit range are
// clamped.
void cd_apply_decode_volume(int16_t* frames, int count) {
    if (unity_volume()) return;
    int32_t ll = g_cdrom.cd_decode_vol[0], lr = g_cdrom.cd_decode_vol[1], rl = g_cdrom.cd_decode_vol[2], rr = g_cdrom.cd_decode_vol[3];
    for (int i = 0; i < count; ++i) {
        int32_t l = frames[2 * i], r = frames[2 * i + 1];
        frames[2 * i] = clamp16(((ll * l) >> 7) + ((rl * r) >> 7));
        frames[2 * i + 1] = clamp16(((rr * r) >> 7) + ((lr * l) >> 7));
    }
}

// Returns 1 only if audio was pushed to the SPU. On 0 the caller decides: with the filter off,
// even a muted audio sector goes into the ring as data.
int maybe_deliver_xa_audio(const uint8_t* raw, int32_t lba) {
    uint8_t file = raw[16], channel = raw[17], submode = raw[18], coding = raw[19];
    if (!(g_cdrom.mode_reg & 0x40) || g_cdrom.cd_muted || raw[15] != 2 || (submode & 0x44) != 0x44) return 0;
    uint32_t id = (uint32_t)file << 16 | (uint32_t)channel << 8 | coding;
    if ((g_cdrom.mode_reg & 0x08) && (file != g_cdrom.filter_file || channel != g_cdrom.filter_channel)) {
        trace('a', id);
        return 0;
    }
    int rate_sel = (coding >> 2) & 3;
    // Only the two known sample rates and 4-bit samples are decoded; other codings are traced and
    // refused.
    if (rate_sel > 1 || (coding & 0x30)) {
        trace('X', id);
        return 0;
    }
    int32_t rate = rate_sel == 0 ? 37800 : 18900;
    // Consecutive sectors of one stream must keep the history, or clicks would appear at the
    // joins. A new file, channel or coding starts again from zero.
    if (!(g_cdrom.xa_stream_active && file == g_cdrom.xa_stream_file && channel == g_cdrom.xa_stream_channel &&
          coding == g_cdrom.xa_stream_coding)) {
        xa_reset_stream();
        g_cdrom.xa_stream_active = 1;
        g_cdrom.xa_stream_file = file;
        g_cdrom.xa_stream_channel = channel;
        g_cdrom.xa_stream_coding = coding;
    }
    int16_t* in = g_cdrom_scratch.xa_frames;
    int frames = xa_decode_sector(raw, g_cdrom.xa_hist_l, g_cdrom.xa_hist_r, in);
    trace_silence(in, frames, lba, 0);
    int16_t* out = g_cdrom_scratch.xa_resampled;
    int n = 0;
    int32_t phase = 0;
    int j = 0;
    // Linear interpolation, with phase counting 44,100ths of an input frame. At 37,800 Hz the
    // second output has phase 37,800, so inputs 0 and 1,000 give 857; then the phase passes 44,100
    // and the next input frame begins. A 2,016-frame sector yields exactly 2,352 outputs, so each
    // sector can start at phase 0. The last frame is paired with itself.
    while (j < frames && n < kMaxOut) {
        int next = j + 1 < frames ? j + 1 : j;
        for (int c = 0; c < 2; ++c) {
            int32_t a = in[2 * j + c], b = in[2 * next + c];
            out[2 * n + c] = (int16_t)(a + (b - a) * phase / 44100);
        }
        ++n;
        phase += rate;
        if (phase > 44099) {
            ++j;
            phase -= 44100;
        }
    }
    cd_apply_decode_volume(out, n);
    trace_silence(out, n, lba, 0x10000000u);
    spu_cd_audio_push(out, n);
    trace('A', (uint32_t)file << 24 | (uint32_t)channel << 16 | (uint32_t)coding << 8 | ((n >> 5) & 0xFF));
    return 1;
}

// The playing bit is cleared before the status is pushed, so the INT4 answer already shows the
// stop. If another interrupt is set, process_cdda_stream sends the answer later.
static void cdda_end_or_pend() {
    g_cdrom.cdda_playing = 0;
    g_cdrom.cdda_track = 0;
    g_cdrom.cdda_delay = 0;
    g_cdrom.stat_reg &= 0x7F;
    if (g_cdrom.irq_flag == 0) {
        clear_response();
        push_response(g_cdrom.stat_reg);
        set_irq(4, 5000);
    } else {
        g_cdrom.cdda_data_end_pending = 1;
    }
}

// Reads, reports and outputs the sector at cdda_lba without advancing it. A missing image or
// failed read plays as silence.
static void play_one_cdda_sector() {
    uint8_t* buf = g_cdrom_scratch.cdda_sector;
    if (!g_cdrom_mount.iso_handle || iso_read_cdda_sector(g_cdrom_mount.iso_handle, g_cdrom.cdda_lba, buf, 2352) <= 0)
        memset(buf, 0, sizeof g_cdrom_scratch.cdda_sector);
    int16_t frames[588 * 2];
    for (int i = 0; i < 588 * 2; ++i) frames[i] = (int16_t)(buf[2 * i] | buf[2 * i + 1] << 8);
    uint32_t absf = g_cdrom.cdda_lba + 150;
    int frame = (int)(absf % 75);
    // Reports come at frames 0, 10, 20 and so on up to 70 of each second. One that falls due while
    // an interrupt is set is skipped, not held.
    if ((g_cdrom.mode_reg & 0x04) && g_cdrom.irq_flag == 0 && frame % 10 == 0) {
        int32_t start = (int32_t)iso_cdda_track_start_lba(g_cdrom_mount.iso_handle, g_cdrom.cdda_track);
        int peak = 0;
        for (int i = 0; i < 588; ++i) {
            int v = frames[2 * i];
            if (v < 0) v = -v;
            if (v > peak) peak = v;
        }
        // A sample of -32,768 has magnitude 32,768, one more than the 15 bits of the report can
        // hold.
        if (peak > 0x7FFF) peak = 0x7FFF;
        int m, s, f;
        // Odd tens report the time within the track and even tens the absolute time: frame 10 is
        // relative, frame 20 absolute. Bit 0x80 in the seconds byte tells the guest which.
        bool relative = (frame / 10) & 1;
        if (relative) {
            // Before the track's start the difference is negative. Its magnitude is reported, so
            // the time counts down to zero while the index byte is 0.
            int32_t rel = (int32_t)g_cdrom.cdda_lba - start;
            lba_to_msf(rel < 0 ? -rel : rel, &m, &s, &f);
        } else {
            lba_to_msf((int32_t)absf, &m, &s, &f);
        }
        clear_response();
        push_response(g_cdrom.stat_reg);
        push_response(to_bcd(g_cdrom.cdda_track));
        push_response((int32_t)g_cdrom.cdda_lba >= start ? 1 : 0);
        push_response(to_bcd(m));
        push_response((uint8_t)(to_bcd(s) | (relative ? 0x80 : 0)));
        push_response(to_bcd(f));
        push_response((uint8_t)(peak & 0xFF));
        push_response((uint8_t)(peak >> 8));
        set_irq(1, 0);
    }
    // Muting sends zeros rather than nothing, which keeps the audio flow steady. The peak above is
    // taken before muting and volume.
    if (g_cdrom.cd_muted) memset(frames, 0, sizeof frames);
    cd_apply_decode_volume(frames, 588);
    spu_cd_audio_push(frames, 588);
    g_cdrom.cdda_sectors_played++;
    trace('d', g_cdrom.cdda_lba);
}

void process_cdda_stream(uint32_t cycles) {
    if (cdrom_replica(CD_REPLICA_CDDA)) {
        source_cdda_stream(cycles);
    } else if (g_cdrom.cdda_playing) {
        g_cdrom.cdda_delay -= (int32_t)cycles;
        if (g_cdrom.cdda_delay <= 0) {
            // A long time slice may cover several sectors, and at most 16 are caught up per call.
            // If the delay is still not positive after that, the remaining debt is dropped.
            for (int i = 0; i < 16 && g_cdrom.cdda_playing && g_cdrom.cdda_delay <= 0; ++i) {
                play_one_cdda_sector();
                g_cdrom.cdda_lba++;
                g_cdrom.cdda_delay += kSinglePeriod;
                int count = iso_cdda_track_count(g_cdrom_mount.iso_handle);
                bool last = g_cdrom.cdda_track >= count;
                // A track ends where the pregap of the next one begins, and the last track ends
                // with the disc.
                uint32_t end = last ? iso_cdda_sector_count(g_cdrom_mount.iso_handle)
                                    : iso_cdda_track_pregap_lba(g_cdrom_mount.iso_handle, g_cdrom.cdda_track + 1);
                if (g_cdrom.cdda_lba >= end) {
                    // Playback runs on into the next track only if auto-pause is off and that
                    // track exists and is audio.
                    if ((g_cdrom.mode_reg & 0x02) || last ||
                        !iso_cdda_track_is_audio(g_cdrom_mount.iso_handle, g_cdrom.cdda_track + 1))
                        cdda_end_or_pend();
                    else
                        g_cdrom.cdda_track++;
                }
            }
            if (g_cdrom.cdda_playing && g_cdrom.cdda_delay <= 0) g_cdrom.cdda_delay = kSinglePeriod;
        }
    }
    // Sends the INT4 that cdda_end_or_pend could not deliver while another interrupt was set.
    if (g_cdrom.cdda_data_end_pending && g_cdrom.irq_flag == 0) {
        g_cdrom.cdda_data_end_pending = 0;
        clear_response();
        push_response(g_cdrom.stat_reg);
        set_irq(4, 5000);
    }
}

} // namespace cdrom_detail

using namespace cdrom_detail;

extern "C" {
int cdrom_xa_stream_active(void) { return g_cdrom.xa_stream_active; }
int cdrom_xa_mode_enabled(void) { return (g_cdrom.mode_reg >> 6) & 1; }
// Active XA audio counts even after reading stops; otherwise a running read must have one of mode
// bits 0x08, 0x20 or 0x40 set.
int cdrom_fmv_stream_pending(void) { return g_cdrom.xa_stream_active || (g_cdrom.reading && (g_cdrom.mode_reg & 0x68)) ? 1 : 0; }
}

// Rate-controlled audio ring (see audio_ring.h). The filter table and the sample ring are the
// only allocations, both made in rab_init; push and pull are allocation- and lock-free. The
// filter row is picked by truncating the fractional position (no blending between phases):
// with 512 phases the timing jitter limits a 1 kHz tone to about -80 dB THD+N.
#include "host/audio/audio_ring.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

// Moves audio from a producer to a consumer whose clocks drift apart, by resampling at a slightly
// varying rate. rab_push writes at write_pos and rab_pull reads around the fractional read_pos.
// Both count input frames without wrapping and are reduced modulo the capacity only when the ring
// is indexed, so their difference is the fill. Each pull measures that fill, adjusts the step,
// then filters its frames. rab_init has to succeed first, because push and pull return at once
// without a ring buffer.
static double rab_clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

void rab_config_defaults(RabConfig* cfg) {
    if (!cfg) return;
    cfg->channels = 2;
    cfg->in_rate = 48000.0;
    cfg->out_rate = 48000.0;
    cfg->taps = 32;
    cfg->phases = 512;
    cfg->target_fill_ms = 180.0;
    cfg->min_ring_ms = 280.0;
    cfg->kp = 0.02;
    cfg->ki = 0.0;
    cfg->max_correction = 0.005;
    cfg->smooth_ms = 75.0;
    cfg->slew_pct_per_s = 0.75;
    cfg->deadband_ms = 1.0;
    cfg->reserved_a = 12.0;
    cfg->reserved_b = 235.0;
}

// Builds one Blackman-windowed sinc row per fractional position. When downsampling, the cutoff
// shrinks with the rate ratio to limit aliasing: 48000 to 44100 gives 0.92 * 0.91875 = 0.845.
static void rab_build_filter(RabRing* r) {
    const RabConfig& c = r->cfg;
    double cutoff = c.in_rate > c.out_rate ? 0.92 * (c.out_rate / c.in_rate) : 0.92;
    int half = r->half_taps;
    for (int p = 0; p < c.phases; p++) {
        double f = (double)p / c.phases;
        float* row = r->filter + (size_t)p * c.taps;
        double sum = 0.0;
        for (int k = 0; k < c.taps; k++) {
            // Distance in input frames from tap k to the read position. With 32 taps, k = 15 is
            // the frame at or just before it (x = -f) and k = 16 the next one.
            double x = (double)(k + 1 - half) - f;
            double u = x / half;
            double w = 0.0;
            if (u > -1.0 && u < 1.0)
                w = 0.42 - 0.5 * cos(M_PI * (u + 1.0)) + 0.08 * cos(2.0 * M_PI * (u + 1.0));
            double s = fabs(cutoff * x) < 1e-9 ? cutoff
                                               : cutoff * sin(M_PI * cutoff * x) / (M_PI * cutoff * x);
            double v = w * s;
            row[k] = (float)v;
            sum += v;
        }
        // Scaling each row to a sum of one gives all phases the same DC gain; otherwise the level
        // would ripple as the phase moves.
        if (sum > 1e-12) {
            float inv = (float)(1.0 / sum);
            for (int k = 0; k < c.taps; k++) row[k] *= inv;
        }
    }
}

int rab_init(RabRing* r, const RabConfig* cfg) {
    if (!r || !cfg) return 1;
    if (cfg->channels != 1 && cfg->channels != 2) return 2;
    if (cfg->taps < 4 || (cfg->taps & 1)) return 3;
    if (cfg->phases < 16) return 4;
    if (!(cfg->in_rate > 0.0) || !(cfg->out_rate > 0.0)) return 5;
    // Overwrites the buffer pointers without freeing them, so a ring already initialised must go
    // through rab_free first.
    memset(r, 0, sizeof(*r));
    r->cfg = *cfg;
    r->half_taps = cfg->taps / 2;
    r->filter = (float*)calloc((size_t)cfg->phases * cfg->taps, sizeof(float));
    if (!r->filter) return 6;
    // Leaves at least 40 ms above the target. With the defaults, 220 ms loses to the 280 ms
    // minimum, giving 13440 + 32 + 2 = 13474 frames.
    double len_ms = cfg->target_fill_ms + 40.0;
    if (cfg->min_ring_ms > len_ms) len_ms = cfg->min_ring_ms;
    r->capacity = (int64_t)floor(len_ms * cfg->in_rate / 1000.0) + cfg->taps + 2;
    r->ring = (float*)calloc((size_t)r->capacity * cfg->channels, sizeof(float));
    if (!r->ring) {
        free(r->filter);
        r->filter = nullptr;
        return 7;
    }
    rab_build_filter(r);
    // Starts where the first filter window begins exactly at frame 0.
    r->read_pos = (double)(r->half_taps - 1);
    r->step = cfg->in_rate / cfg->out_rate;
    return 0;
}

// Clearing the pointers makes a second call harmless and turns later pushes and pulls into no-ops.
void rab_free(RabRing* r) {
    if (!r) return;
    free(r->filter);
    free(r->ring);
    r->filter = nullptr;
    r->ring = nullptr;
}

static double rab_fill_frames(const RabRing* r) {
    double f = (double)r->write_pos - r->read_pos;
    return f < 0.0 ? 0.0 : f;
}

void rab_push(RabRing* r, const int16_t* frames, int count) {
    if (!r || !r->ring || !frames || count <= 0) return;
    int ch = r->cfg.channels;
    for (int i = 0; i < count; i++) {
        // When full, the oldest unread frame is dropped; a whole-frame move preserves the
        // fractional phase.
        if ((double)r->write_pos - r->read_pos >= (double)(r->capacity - 1)) {
            r->read_pos += 1.0;
            r->overflow_frames++;
        }
        float* slot = r->ring + (size_t)(r->write_pos % (uint64_t)r->capacity) * ch;
        for (int c = 0; c < ch; c++) slot[c] = (float)frames[i * ch + c] * (1.0f / 32768.0f);
        r->write_pos++;
    }
    r->pushed_frames += (uint64_t)count;
}

static int16_t rab_to_s16(double v) {
    if (v > 32767.0) return 32767;
    if (v < -32768.0) v = -32768.0;
    return (int16_t)nearbyint(v);  // default rounding mode: ties to even
}

void rab_pull(RabRing* r, int16_t* out, int count) {
    if (!r || !r->ring) return;
    if (count < 0) count = 0;
    const RabConfig& c = r->cfg;
    double fill_ms = rab_fill_frames(r) * 1000.0 / c.in_rate;
    r->last_fill_ms = fill_ms;
    // Output waits until the fill first reaches the target. An underrun does not clear this flag;
    // rab_resume_after_sink can.
    if (!r->started && fill_ms >= c.target_fill_ms) r->started = 1;

    double dt = rab_clamp(count * 1000.0 / c.out_rate, 0.1, 100.0);
    double dt_s = dt / 1000.0;
    double e = 0.0;
    // The error is relative to the target and positive when too full: a steady 198 ms against 180
    // gives 0.1, and kp 0.02 turns that into reading 0.2% faster.
    if (!(fill_ms > c.target_fill_ms - c.deadband_ms && fill_ms < c.target_fill_ms + c.deadband_ms))
        e = (fill_ms - c.target_fill_ms) / c.target_fill_ms;
    r->smoothed_error += (dt / (c.smooth_ms + dt)) * (e - r->smoothed_error);
    double u = c.kp * r->smoothed_error + r->integral;
    double mc = c.max_correction;
    // Anti-windup: the integral only moves while unsaturated or while the error pulls back in.
    if ((u >= -mc && u <= mc) || (u > mc && r->smoothed_error < 0.0) ||
        (u < -mc && r->smoothed_error > 0.0))
        r->integral = rab_clamp(r->integral + c.ki * dt_s * r->smoothed_error, -mc, mc);
    double want = rab_clamp(u, -mc, mc);
    // Limits how fast the pitch may shift: at 0.75% per second, a 512-frame pull at 48 kHz moves
    // the correction by at most 0.00008.
    double max_move = c.slew_pct_per_s / 100.0 * dt_s;
    r->correction += rab_clamp(want - r->correction, -max_move, max_move);
    r->last_correction = r->correction;
    r->step = (c.in_rate / c.out_rate) * (1.0 + r->correction);

    // Gain change per output frame for a 3 ms fade, 144 frames at 48 kHz.
    double g = 1.0 / (c.out_rate * 0.003);
    int ch = c.channels, taps = c.taps, half = r->half_taps;
    uint64_t cap = (uint64_t)r->capacity;
    for (int i = 0; i < count; i++) {
        double basef = floor(r->read_pos);
        int64_t base = (int64_t)basef;
        // The last tap reads frame base + half, so that frame must already have been pushed.
        bool have = (int64_t)r->write_pos > base + half;
        if (have && r->started && base - half >= -1) {
            int phase = (int)((r->read_pos - basef) * c.phases);
            if (phase > c.phases - 1) phase = c.phases - 1;
            const float* coef = r->filter + (size_t)phase * taps;
            uint64_t first = (uint64_t)(base - half + 1);
            for (int ci = 0; ci < ch; ci++) {
                float acc = 0.0f;
                for (int k = 0; k < taps; k++)
                    acc += r->ring[(size_t)((first + k) % cap) * ch + ci] * coef[k];
                r->last_out[ci] = acc;
            }
            r->read_pos += r->step;
            r->gain = r->gain + g > 1.0 ? 1.0 : r->gain + g;
        } else {
            // With nothing to play, the last sample is held and faded out to avoid a click.
            // read_pos stays put, so playback continues from the same frame.
            r->gain = r->gain - g < 0.0 ? 0.0 : r->gain - g;
            if (r->started && !have) r->underrun_frames++;
        }
        for (int ci = 0; ci < ch; ci++)
            out[i * ch + ci] = rab_to_s16((double)r->last_out[ci] * r->gain * 32768.0);
    }
    r->pulled_frames += (uint64_t)count;
}

double rab_fill_ms(const RabRing* r) {
    if (!r || !(r->cfg.in_rate > 0.0)) return 0.0;
    return rab_fill_frames(r) * 1000.0 / r->cfg.in_rate;
}

// Forgets the controller's history, which describes the fill before the interruption, and waits
// for a refill if below target. Buffered frames, positions and gain are kept.
void rab_resume_after_sink(RabRing* r) {
    if (!r) return;
    if (rab_fill_ms(r) < r->cfg.target_fill_ms) r->started = 0;
    r->smoothed_error = 0.0;
    r->integral = 0.0;
    r->correction = 0.0;
    r->step = r->cfg.in_rate / r->cfg.out_rate;
}

// The fill and correction reported are those of the latest pull, not current measurements.
void rab_get_stats(const RabRing* r, RabStats* out) {
    if (!r || !out) return;
    out->pushed_frames = r->pushed_frames;
    out->pulled_frames = r->pulled_frames;
    out->underrun_frames = r->underrun_frames;
    out->overflow_frames = r->overflow_frames;
    out->last_fill_ms = r->last_fill_ms;
    out->last_correction = r->last_correction;
}

// Enhanced-audio shadow mix and verifier (see the header). The verifier compares loudness
// envelopes, not samples: the two mixes interpolate differently, so only their envelopes are
// expected to agree, and a small lag (up to about 81 ms) is allowed for.
#include "spu/spu_shadow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "spu/spu.h"

namespace {

// One-pole follower step per frame: an envelope covers about 63% of a level jump in 1 / 0.0075, or
// roughly 133, frames.
constexpr float kFollowRate = 0.0075f;
constexpr double kSilentLevel = 0.002;
constexpr double kFlatVariance = 1e-10, kFlatDeviation = 1e-12;
constexpr double kCalibrateCorrelation = 0.7, kGoodCorrelation = 0.5;
constexpr double kRatioAbsurdLo = 0.2, kRatioAbsurdHi = 5.0;
constexpr double kRatioCloseLo = 0.85, kRatioCloseHi = 1.15;
// Mean shadow level over mean canonical level. The close band (0.85 to 1.15) needs no gain
// correction; this wider band is what a window must stay in once calibration is done or given up.
constexpr double kRatioLo = 0.55, kRatioHi = 1.6;
constexpr uint32_t kCalibrationSamples = 6, kCalibrationRing = 3;
constexpr double kCalibrationSpread = 0.10;
constexpr float kGainMin = 0.25f, kGainMax = 4.0f;
constexpr uint32_t kStrikesToRevert = 3, kMaxRequiredWindows = 16;

// The `[audio] spu_hq` setting and what it and PSX_AUDIO_SHADOW decide, resolved once.
struct ShadowSettings {
    int configured = 0;
    int enabled = -1;  // -1 until resolved
};
// The CD bypass and the last CD position it saw.
struct ShadowState {
    int bypass = 0;
    uint64_t last_consumed = 0;
};
// The shadow mix of the chunk being judged: written in full before every use.
struct ShadowMix {
    float frames[SPU_CHUNK_FRAMES][2];
};
ShadowSettings s_set;
ShadowState s;
SpuShadowInfo s_info;
ShadowVerifier s_verifier;
ShadowMix s_mix;

// The v[0] test matters because strchr also finds the terminating NUL, so an empty value would
// otherwise count as on.
bool env_on(const char* v) { return v && v[0] && std::strchr("1oOtTyY", v[0]); }

// Pearson correlation of two channels' envelopes, the shadow taken `lag` entries earlier; false
// when either side is flat.
bool pearson(const ShadowVerifier& v, int ch, int lag, double* out) {
    const int n = SHADOW_HISTORY - SHADOW_HEAD;
    double ma = 0, mb = 0;
    for (int i = 0; i < n; ++i) {
        ma += v.canonical[SHADOW_HEAD + i][ch];
        // Starting at SHADOW_HEAD leaves room to look back, so the index stays in range only while
        // lag does not exceed SHADOW_HEAD.
        mb += v.shadow[SHADOW_HEAD + i - lag][ch];
    }
    ma /= n;
    mb /= n;
    double sab = 0, saa = 0, sbb = 0;
    for (int i = 0; i < n; ++i) {
        const double a = v.canonical[SHADOW_HEAD + i][ch] - ma, b = v.shadow[SHADOW_HEAD + i - lag][ch] - mb;
        sab += a * b;
        saa += a * a;
        sbb += b * b;
    }
    // These are sums of squares, not divided by n. Leaving here keeps the division below away from
    // zero, and the negated form rejects NaN as well.
    if (!(saa > kFlatDeviation) || !(sbb > kFlatDeviation)) return false;
    *out = sab / std::sqrt(saa * sbb);
    return true;
}

// The best correlation over the lags; false when none qualified. A canonical envelope without
// variance has nothing to disagree with: it counts as 1.
bool best_correlation(const ShadowVerifier& v, double* out) {
    double mean = 0;
    for (const auto& e : v.canonical) mean += e[0] + e[1];
    mean /= 2.0 * static_cast<double>(SHADOW_HISTORY);
    double var = 0;
    for (const auto& e : v.canonical) var += (e[0] - mean) * (e[0] - mean) + (e[1] - mean) * (e[1] - mean);
    if (var / (2.0 * static_cast<double>(SHADOW_HISTORY)) <= kFlatVariance) {
        *out = 1.0;
        return true;
    }
    bool any = false;
    // Below the lowest possible correlation of -1, so the first lag that qualifies replaces it.
    double best = -2;
    for (int l = 0; l < SHADOW_LAGS; ++l) {
        double sum = 0, c = 0;
        int n = 0;
        for (int ch = 0; ch < 2; ++ch)
            if (pearson(v, ch, SHADOW_LAG_STEP * l, &c)) sum += c, n++;
        // Averages only the channels that were not flat, so a sound on one side alone is judged by
        // that side.
        if (n) {
            best = std::max(best, sum / n);
            any = true;
        }
    }
    *out = any ? best : 0.0;
    return any;
}

// Counts a passing window and returns 1. Before proof it extends the unbroken run that has to
// reach required_windows; after proof it cancels one earlier strike.
int good_window(ShadowVerifier* v) {
    if (!v->proven) {
        if (++v->good_windows >= v->required_windows) {
            v->proven = 1;
            v->strikes = 0;
        }
    } else if (v->strikes > 0) {
        v->strikes--;
    }
    return 1;
}

// Counts a failing window and returns 2. Before proof it restarts the run of good windows; after
// proof the third outstanding strike withdraws the proof. Good windows cancel strikes, so bad,
// good, bad, bad, bad counts 1, 0, 1, 2, 3 and reverts on the last.
int bad_window(ShadowVerifier* v, double correlation, double ratio) {
    if (!v->proven) {
        v->good_windows = 0;
        return 2;
    }
    if (++v->strikes >= kStrikesToRevert) {
        std::snprintf(v->reason, sizeof v->reason,
                      "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)",
                      correlation, ratio);
        // Each revert makes the next proof longer: 1, 2, 4, 8, then 16 windows at most. Gain and
        // calibration survive the revert.
        v->required_windows = std::min(v->required_windows * 2, kMaxRequiredWindows);
        v->proven = 0;
        v->good_windows = 0;
        v->strikes = 0;
        v->reverts++;
    }
    return 2;
}

// Judges one full history: 0 is no verdict, 1 good, 2 bad. Level ratio and correlation are both
// needed, since correlation ignores a constant gain error and the ratio ignores the envelope's
// shape.
int judge_window(ShadowVerifier* v) {
    double cl = 0, cr = 0, sl = 0, sr = 0;
    for (int i = 0; i < SHADOW_HISTORY; ++i) {
        cl += v->canonical[i][0];
        cr += v->canonical[i][1];
        sl += v->shadow[i][0];
        sr += v->shadow[i][1];
    }
    const double level = (cl + cr) / (2.0 * static_cast<double>(SHADOW_HISTORY));
    // Near silence gives no evidence, so streak and strikes stay as they are; it also keeps the
    // division below away from a zero level.
    if (level < kSilentLevel) return 0;
    const double ratio = (sl + sr) / (2.0 * static_cast<double>(SHADOW_HISTORY)) / level;
    double corr = 0;
    const bool have = best_correlation(*v, &corr);
    v->last_correlation = static_cast<float>(corr);
    v->last_ratio = static_cast<float>(ratio);
    // Calibration trusts a level ratio only when the envelopes clearly match; a weaker match goes
    // to the ordinary checks below.
    if (!v->calibrated && have && corr >= kCalibrateCorrelation) {
        if (ratio < kRatioAbsurdLo || ratio > kRatioAbsurdHi) return bad_window(v, corr, ratio);
        if (ratio >= kRatioCloseLo && ratio <= kRatioCloseHi) return good_window(v);
        // Collects at most six ratios, keeping the latest three. If those lie within 10% of their
        // mean, the gain is divided by it: 0.48, 0.50 and 0.52 average 0.50, so a gain of 1
        // becomes 2. These windows return 0 and neither prove nor strike.
        if (v->cal_count < kCalibrationSamples) {
            v->cal_samples[v->cal_count % kCalibrationRing] = static_cast<float>(ratio);
            v->cal_count++;
            if (v->cal_count >= kCalibrationRing) {
                const double m = (v->cal_samples[0] + v->cal_samples[1] + v->cal_samples[2]) / 3.0;
                bool close = m > 0;
                for (float x : v->cal_samples) close = close && std::fabs(x - m) <= kCalibrationSpread * m;
                if (close) {
                    v->gain = std::clamp(static_cast<float>(v->gain / m), kGainMin, kGainMax);
                    v->calibrated = 1;
                }
            }
            return 0;
        }
        // Six ratios without agreement: the gain stays as it was and the wide band decides.
        return ratio >= kRatioLo && ratio <= kRatioHi ? good_window(v) : bad_window(v, corr, ratio);
    }
    if (ratio < kRatioLo || ratio > kRatioHi) return bad_window(v, corr, ratio);
    if (have && corr >= kGoodCorrelation) return good_window(v);
    // Level fits but the shape does not: a strike against a proven shadow, a restarted run for an
    // unproven one.
    if (v->proven) return bad_window(v, corr, ratio);
    v->good_windows = 0;
    return 2;
}

// Full scale is 32768, so 1.0 is cut to 32767 while -1.0 fits exactly; the cast drops the fraction
// toward zero.
int16_t to_pcm(float v) {
    const float x = v * 32768.0f;
    if (x > 32767.0f) return 32767;
    return static_cast<int16_t>(std::max(x, -32768.0f));
}

// Catmull-Rom through p0..p3 at t between p1 and p2.
float cubic(float p0, float p1, float p2, float p3, float t) {
    const float a = -0.5f * p0 + 1.5f * p1 - 1.5f * p2 + 0.5f * p3;
    const float b = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
    const float c = 0.5f * (p2 - p0);
    return ((a * t + b) * t + c) * t + p1;
}

// Drops proof, gain and calibration, so after the bypass the shadow has to prove itself again from
// an empty history.
void enter_bypass() {
    shadow_verifier_init(&s_verifier);
    s_info.proven = 0;
    s_info.correlation = 0;
    s_info.level_ratio = 0;
    s_info.gain = 1.0f;
    std::snprintf(s_info.reason, sizeof s_info.reason, "CD/XA input uses the complete canonical mix");
    std::fputs("[spu_shadow] CD/XA input: canonical mix immediately\n", stderr);
}

}  // namespace

extern "C" {

void shadow_verifier_init(ShadowVerifier* v) {
    if (!v) return;
    std::memset(v, 0, sizeof *v);
    // Zero would not do for these two: a zero gain mutes the shadow, and a zero window count stays
    // zero when doubled.
    v->gain = 1.0f;
    v->required_windows = 1;
}

// Takes one stereo frame of each mix and returns a verdict only on the call that fills the
// history, after SHADOW_DECIMATION x SHADOW_HISTORY frames; other calls return 0. Windows do not
// overlap, but the followers run on across them.
int shadow_verifier_judge(ShadowVerifier* v, float cl, float cr, float sl, float sr) {
    if (!v) return 0;
    const float in[4] = {cl, cr, sl, sr};
    for (int i = 0; i < 4; ++i) v->followers[i] += kFollowRate * (std::fabs(in[i]) - v->followers[i]);
    if (++v->decimation < SHADOW_DECIMATION) return 0;
    v->decimation = 0;
    v->canonical[v->index][0] = v->followers[0];
    v->canonical[v->index][1] = v->followers[1];
    v->shadow[v->index][0] = v->followers[2];
    v->shadow[v->index][1] = v->followers[3];
    if (++v->index < SHADOW_HISTORY) return 0;
    v->index = 0;
    return judge_window(v);
}

void spu_shadow_set_enabled(int on) {
    s_set.configured = on ? 1 : 0;
    // Forces the next spu_shadow_enabled to resolve again; PSX_AUDIO_SHADOW, when set, still
    // overrides the value given here.
    s_set.enabled = -1;
}

int spu_shadow_enabled(void) {
    if (s_set.enabled < 0) {
        const char* v = std::getenv("PSX_AUDIO_SHADOW");
        s_set.enabled = v ? (env_on(v) ? 1 : 0) : s_set.configured;
    }
    return s_set.enabled;
}

// Clears everything but the settings, so the enabled choice outlives a reset.
void spu_shadow_reset(void) {
    psx_record_reset(s);
    psx_record_reset(s_mix);
    shadow_verifier_init(&s_verifier);
    s_info = SpuShadowInfo{};
    s_info.state = spu_shadow_enabled();
    s_info.gain = 1.0f;
}

// Renders the tapped voices again, judges the result against the canonical frames, and overwrites
// those frames only while the verifier holds a proof.
void spu_shadow_process(int16_t* frames, int count) {
    if (!spu_shadow_enabled() || !frames || count <= 0) return;
    SpuDebugInfo d{};
    spu_debug_info(&d);
    const uint64_t consumed = d.cd_frames_pushed - d.cd_frames_waiting;
    const bool cd_moving = d.cd_frames_waiting > 0 || consumed != s.last_consumed;
    // Updated even when SPUCNT bit 0 keeps CD audio out of the mix, so frames consumed meanwhile
    // do not look like movement once it is switched on.
    if (cd_moving) s.last_consumed = consumed;
    if (cd_moving && (d.spucnt & 1u)) {
        if (!s.bypass) enter_bypass();
        s.bypass = 1;
        return;
    }
    s.bypass = 0;
    const SpuTapFrame* taps = spu_shadow_tap_buffer();
    const int n = taps ? std::min(spu_shadow_tap_count(), count) : 0;
    const bool was_proven = s_verifier.proven != 0;
    float (&shadow)[SPU_CHUNK_FRAMES][2] = s_mix.frames;
    // The mix buffer holds one chunk; frames beyond m stay canonical, and without taps m is 0 and
    // nothing is judged.
    const int m = std::min(n, static_cast<int>(SPU_CHUNK_FRAMES));
    for (int i = 0; i < m; ++i) {
        const SpuTapFrame& f = taps[i];
        float l = 0, r = 0;
        if (f.spu_enabled) {
            for (const SpuTapVoice& v : f.voices) {
                if (!v.active) continue;
                const float x = cubic(static_cast<int16_t>(v.samples[0]), static_cast<int16_t>(v.samples[1]),
                                      static_cast<int16_t>(v.samples[2]), static_cast<int16_t>(v.samples[3]),
                                      v.pitch_frac) *
                                (v.env_level / 32768.0f);
                // A volume of 16384 is unity here, so 8192 halves the voice. The sum stays
                // unclamped until to_pcm.
                l += x * v.vol_l_half / 16384.0f;
                r += x * v.vol_r_half / 16384.0f;
            }
            l = l * f.main_l_half / 16384.0f * s_verifier.gain / 32768.0f;
            r = r * f.main_r_half / 16384.0f * s_verifier.gain / 32768.0f;
        }
        shadow[i][0] = l;
        shadow[i][1] = r;
        // Judging reads the canonical samples, so it must finish before the loop below overwrites
        // them. A gain calibrated here applies from the next frame on.
        shadow_verifier_judge(&s_verifier, frames[2 * i] / 32768.0f, frames[2 * i + 1] / 32768.0f, l, r);
    }
    s_info.state = 1;
    s_info.proven = s_verifier.proven;
    s_info.reverts = s_verifier.reverts;
    s_info.correlation = s_verifier.last_correlation;
    s_info.level_ratio = s_verifier.last_ratio;
    s_info.gain = s_verifier.gain;
    // Runs once per revert: the reason is copied for spu_shadow_get_info, logged, then emptied in
    // the verifier.
    if (was_proven && !s_verifier.proven && s_verifier.reason[0]) {
        std::memcpy(s_info.reason, s_verifier.reason, sizeof s_info.reason);
        std::fprintf(stderr, "[spu_shadow] DEGRADED: reverting to canon SPU mix \xE2\x80\x94 %s\n", s_verifier.reason);
        s_verifier.reason[0] = 0;
    }
    // The proof state at the chunk's end decides for the whole chunk, so a chunk that ends in a
    // revert goes out canonical.
    if (!s_verifier.proven) return;
    for (int i = 0; i < m; ++i) {
        frames[2 * i] = to_pcm(shadow[i][0]);
        frames[2 * i + 1] = to_pcm(shadow[i][1]);
    }
}

void spu_shadow_get_info(SpuShadowInfo* out) {
    if (out) *out = s_info;
}

const PsxStateRecord* spu_shadow_state_records(size_t* count) {
    // Static, so the returned pointer stays valid after the call; count must not be null.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("spu_shadow", s, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("spu_shadow.verifier", s_verifier, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("spu_shadow.mix", s_mix, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("spu_shadow.settings", s_set, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("spu_shadow.info", s_info, PSX_STATE_DIAGNOSTIC),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

}  // extern "C"

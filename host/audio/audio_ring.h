// Rate-controlled audio ring: carries 16-bit stereo from the emulation thread (rab_push) to the
// host device's pull callback (rab_pull), resampling with a polyphase windowed sinc whose step a
// proportional controller nudges by at most a fraction of a percent to hold the fill at a target.
// No global state and no lock: callers serialise push and pull with the device stream's lock.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RabConfig {
    int32_t channels;
    double in_rate;
    double out_rate;
    int32_t taps;
    int32_t phases;
    double target_fill_ms;
    double min_ring_ms;
    double kp;
    double ki;
    double max_correction;
    double smooth_ms;
    double slew_pct_per_s;
    double deadband_ms;
    double reserved_a;  // carried in the record; nothing reads them
    double reserved_b;
} RabConfig;

typedef struct RabRing {
    RabConfig cfg;
    int32_t half_taps;
    float* filter;  // phases x taps
    float* ring;    // capacity x channels, interleaved
    int64_t capacity;
    uint64_t write_pos;
    double read_pos;
    double step;
    double smoothed_error;
    double integral;
    double correction;
    double gain;
    int32_t started;
    float last_out[2];
    uint64_t pushed_frames;
    uint64_t pulled_frames;
    uint64_t underrun_frames;
    uint64_t overflow_frames;
    double last_fill_ms;
    double last_correction;
} RabRing;

typedef struct RabStats {
    uint64_t pushed_frames;
    uint64_t pulled_frames;
    uint64_t underrun_frames;
    uint64_t overflow_frames;
    double last_fill_ms;
    double last_correction;
} RabStats;

void rab_config_defaults(RabConfig* cfg);
// 0 on success; 1 null pointer, 2 channels, 3 taps, 4 phases, 5 rates, 6/7 allocation.
int rab_init(RabRing* r, const RabConfig* cfg);
void rab_free(RabRing* r);
void rab_push(RabRing* r, const int16_t* frames, int count);
void rab_pull(RabRing* r, int16_t* out, int count);
double rab_fill_ms(const RabRing* r);
void rab_resume_after_sink(RabRing* r);
void rab_get_stats(const RabRing* r, RabStats* out);

#ifdef __cplusplus
}
#endif

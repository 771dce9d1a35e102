// Frame interpolation schedule and flip tracker (see the header). Called per VBlank and per
// output slot on the presenting thread, so nothing here allocates or locks.
#include "enhance/frame_interpolation.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMaxRateHz = 1000.0;
// A new source frame further than this many source intervals behind the last end starts afresh
// instead of continuing the old timeline.
constexpr double kContinuityIntervals = 4.0;
// Longest hold the tracker can learn: a picture shown for 6 VBlanks is learned as 4.
constexpr uint32_t kMaxCadence = 4;
// The tracker's count stops here, so a picture that stays up for long never wraps round to 0.
constexpr uint32_t kMaxCount = 65535;

// Zero, negative and NaN all fail the comparison and give 0, so the cast to unsigned never sees a
// negative value.
uint64_t round_ticks(double t) { return t > 0 ? static_cast<uint64_t>(std::llround(t)) : 0; }

}  // namespace

extern "C" {

void frame_interpolation_schedule_reset(FrameInterpolationSchedule* s) {
    if (s) *s = FrameInterpolationSchedule{};
}

int frame_interpolation_schedule_begin(FrameInterpolationSchedule* s, uint64_t now, uint64_t frequency,
                                       double source_hz, double output_hz) {
    return frame_interpolation_schedule_begin_phase(s, now, frequency, source_hz, output_hz, 0.0, 1.0);
}

int frame_interpolation_schedule_begin_phase(FrameInterpolationSchedule* s, uint64_t now, uint64_t frequency,
                                             double source_hz, double output_hz, double phase_start,
                                             double phase_end) {
    if (!s) return 0;
    // The zeroed record has output_interval 0, which makes next, due and consume do nothing until
    // a later begin succeeds.
    auto refuse = [s] {
        *s = FrameInterpolationSchedule{};
        return 0;
    };
    // The finite checks come first because NaN would pass each range comparison. With source_hz at
    // least 1 and output_hz no lower, neither division below can hit zero.
    if (frequency == 0 || !std::isfinite(source_hz) || !std::isfinite(output_hz) || source_hz < 1.0 ||
        source_hz > output_hz || source_hz > kMaxRateHz || output_hz > kMaxRateHz)
        return refuse();
    const double f = static_cast<double>(frequency), t = static_cast<double>(now);
    const double source_interval = f / source_hz, output_interval = f / output_hz;
    // A coarse clock can leave less than one tick per interval: 500 ticks per second at 1000 Hz
    // gives 0.5.
    if (source_interval < 1.0 || output_interval < 1.0) return refuse();
    // Joins the new interval to the old one when now lies between one source interval before
    // last_end and four after it. With 20000-tick intervals and last_end 100000, now = 103000
    // yields 100000 to 120000, while 181000 restarts at 181000. Joining leaves next_output alone,
    // so the output slots keep their spacing across source frames.
    if (s->last_end > 0 && s->last_end <= t + source_interval &&
        t <= s->last_end + kContinuityIntervals * source_interval) {
        s->begin = s->last_end;
        s->end = s->last_end + source_interval;
    } else {
        s->begin = t;
        s->end = t + source_interval;
        s->next_output = t + output_interval;
    }
    s->last_end = s->end;
    s->output_interval = output_interval;
    // Both weights are held to 0..1, and the end is raised to at least the start, so the blend
    // never runs backwards.
    s->phase_start = phase_start > 0 ? std::min(1.0, phase_start) : 0.0;
    if (phase_end > 0) s->phase_end = std::max(std::min(1.0, phase_end), s->phase_start);
    else s->phase_end = s->phase_start;
    // Drops missed slots but keeps the newest one not after now: next_output 100, interval 10 and
    // now 137 give 130.
    if (t >= s->next_output + output_interval)
        s->next_output += std::floor((t - s->next_output) / output_interval) * output_interval;
    return 1;
}

int frame_interpolation_schedule_next(FrameInterpolationSchedule* s, uint64_t now, uint64_t* time_out,
                                      float* weight_out) {
    // The half tick of slack admits a slot that floating-point rounding pushed just past the end.
    if (!s || s->output_interval <= 0 || s->next_output > s->end + 0.5) return 0;
    double t = s->next_output;
    // Advancing from the planned time, before the clamp below, keeps one late call from shifting
    // later slots.
    s->next_output += s->output_interval;
    // The weight follows the clamped time. For interval 0 to 20000, a slot at 8000 taken at 9000
    // gets 0.45 of the blend; once now is past the end, the end wins.
    t = std::min(std::max(t, static_cast<double>(now)), s->end);
    const double span = s->end - s->begin;
    const double f = span > 0 ? std::clamp((t - s->begin) / span, 0.0, 1.0) : 1.0;
    if (time_out) *time_out = round_ticks(t);
    if (weight_out) *weight_out = static_cast<float>(s->phase_start + (s->phase_end - s->phase_start) * f);
    return 1;
}

int frame_interpolation_schedule_due(FrameInterpolationSchedule* s, uint64_t now, double limit, uint64_t* time_out) {
    if (!s || s->output_interval <= 0 || s->next_output <= 0) return 0;
    const double t = static_cast<double>(now);
    // Moves on only while the following slot is also due and within limit. From 100 with interval
    // 10, now 125 and limit 115, it stops at 110. Asking again returns the same slot until consume
    // is called.
    while (s->next_output + s->output_interval <= t && s->next_output + s->output_interval <= limit)
        s->next_output += s->output_interval;
    if (s->next_output > t || s->next_output > limit) return 0;
    if (time_out) *time_out = round_ticks(s->next_output);
    return 1;
}

// Pairs with due. The next call already advances by itself, so using both for one slot would lose
// the one after it.
void frame_interpolation_schedule_consume(FrameInterpolationSchedule* s) {
    if (s && s->output_interval > 0) s->next_output += s->output_interval;
}

uint64_t frame_interpolation_schedule_end(const FrameInterpolationSchedule* s) {
    return s && s->end > 0 ? round_ticks(s->end) : 0;
}

void frame_flip_tracker_reset(FrameFlipTracker* t) {
    if (t) *t = FrameFlipTracker{0, 1, 0};
}

bool frame_flip_is_new_frame(int flag_a, int flag_b, int flag_c, int id1, int id2, int prev_id1, int prev_id2) {
    return flag_a || flag_b || flag_c || id1 != prev_id1 || id2 != prev_id2;
}

int frame_flip_tracker_vblank(FrameFlipTracker* t, bool new_frame, double* phase, double* next_phase) {
    double p = 0.0, np = 1.0;
    int result = 0;
    if (t) {
        // A zero-filled record that was never reset would otherwise divide by zero below.
        if (t->cadence == 0) t->cadence = 1;
        if (new_frame) {
            // The first frame after a reset has no previous frame to measure.
            if (t->frames_seen != 0) t->cadence = std::clamp<uint32_t>(std::max<uint32_t>(t->count, 1), 1, kMaxCadence);
            // Saturates because wrapping to 0 would make the following frame look like the first
            // after a reset.
            if (t->frames_seen != 0xFFFFFFFFu) t->frames_seen++;
            // A picture held for 2 VBlanks sets cadence 2, so the next one runs 0 to 0.5, then 0.5
            // to 1.
            np = 1.0 / t->cadence;
            t->count = 1;
        } else {
            const uint32_t c = t->count;
            const double cad = static_cast<double>(t->cadence);
            p = std::min(1.0, c / cad);
            // Only a count of 0 gets here, as on a reset tracker that has not yet had a new frame;
            // it is treated as the first VBlank of a picture.
            if (!(p > 0)) {
                p = 0.0;
                np = 1.0 / cad;
                t->count = 1;
            } else {
                np = std::min(1.0, (c + 1) / cad);
                result = static_cast<int>(c);
                if (!(np > 0)) {
                    np = 0.0;
                    result = -1;
                }
                if (c < kMaxCount) t->count = c + 1;
            }
        }
    }
    if (phase) *phase = p;
    if (next_phase) *next_phase = np;
    return result;
}

}  // extern "C"

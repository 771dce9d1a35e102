// Stereo shed policy: when drawing both eyes of a stereo pair takes longer than the frame budget,
// decides frame by frame whether the render pass may skip the fresh pair. It sheds while the
// running average is over budget, never more than max_streak frames in a row nor for longer than
// probe_ms, then renders one full pair to measure again; hysteresis keeps it from flapping. Owned
// and driven by the render-pass thread; every operation accepts a null record.
#pragma once
#include <stdint.h>

struct StereoShedPolicy {
    int enabled;
    double budget_ms, probe_ms;
    unsigned max_streak;
    double hysteresis, avg_ms;
    int streak_active, probe_pending, streak_sheds;
    int64_t streak_start, last_pair_ms;
    int have_last_pair;
    uint64_t pairs, total_sheds;
};

void stereo_shed_policy_init(StereoShedPolicy* p);
void stereo_shed_policy_configure_from_env(StereoShedPolicy* p);
void stereo_shed_policy_set_budget(StereoShedPolicy* p, double ms);
void stereo_shed_policy_reset(StereoShedPolicy* p);
int stereo_shed_policy_should_shed(StereoShedPolicy* p, int64_t now_ms);
void stereo_shed_policy_note_pair(StereoShedPolicy* p, double pair_ms, int64_t now_ms, int published);
int stereo_shed_policy_streak_sheds(const StereoShedPolicy* p);
uint32_t stereo_shed_policy_streak_ms(const StereoShedPolicy* p, int64_t now_ms);
double stereo_shed_policy_avg_ms(const StereoShedPolicy* p);
uint32_t stereo_shed_policy_pair_age_ms(const StereoShedPolicy* p, int64_t now_ms);

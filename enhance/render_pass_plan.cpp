// Render-pass plan, cost and access policy (see the header). Pure functions: the renderer's plan
// and present paths and the memory map's pass hooks call them on their own threads.
#include "enhance/render_pass_plan.h"

#include <algorithm>
#include <cmath>

namespace {

// Caps what a single plan returns, whatever limit the caller asks for.
constexpr uint32_t kMaxPhases = 16;
// Sizes the candidate array on the stack, so the collecting loop must stop here; the reported
// candidate count therefore tops out at 64 as well.
constexpr uint32_t kMaxCandidates = 64;

bool is_finite(double v) { return std::isfinite(v); }

// Shared body of the three selectors. Stamps must ascend; lower ends up as the last stamp at or
// before the position. With stamps 0 and 32768, x = 0.25 gives pos 16384, so images 0 and 1 with
// blend 0.5. Positions before the first stamp or past the last one show that single image.
int select_impl(const uint32_t* stamps, uint32_t count, double x, bool bounded, bool hold, uint32_t* lower,
                uint32_t* upper, float* blend) {
    if (!stamps || count == 0) return 0;
    // Unbounded callers skip this test: a NaN then fails every comparison below and ends at image
    // 0, and a large x ends at the last image.
    if (bounded && (std::isnan(x) || x > 4.0)) return 0;
    const double pos = x * 65536.0;
    uint32_t lo = 0, hi = 0;
    float t_out = 0.0f;
    if (!(pos <= double(stamps[0]))) {
        uint32_t i = 0;
        while (i + 1 < count && pos >= double(stamps[i + 1])) ++i;
        lo = hi = i;
        if (i + 1 < count && stamps[i + 1] > stamps[i]) {
            const double t = (pos - double(stamps[i])) / (double(stamps[i + 1]) - double(stamps[i]));
            // Within 1/256 of either neighbour the position snaps to one image with no blend, so
            // lower equals upper there.
            if (t >= 255.0 / 256.0) {
                lo = hi = i + 1;
            } else if (t > 1.0 / 256.0) {
                hi = i + 1;
                t_out = float(t);
            }
        }
    }
    // Runs after the snap, so a held position less than 1/256 short of the next stamp already
    // shows the next image.
    if (hold) {
        hi = lo;
        t_out = 0.0f;
    }
    if (lower) *lower = lo;
    if (upper) *upper = hi;
    if (blend) *blend = t_out;
    return 1;
}

bool in(uint32_t p, uint32_t lo, uint32_t hi) { return p >= lo && p <= hi; }

// Stores little-endian and drops the bytes beyond room, so a store straddling the end of a region
// cannot run past it: 0x11223344 with room 2 writes 44 33.
void write_bytes(uint8_t* dst, uint32_t room, uint32_t value, int width) {
    for (int i = 0; i < width && uint32_t(i) < room; i++) dst[i] = uint8_t(value >> (8 * i));
}

}  // namespace

extern "C" {

uint32_t render_pass_plan_phases(const RenderPassPlanInput* in, uint32_t* phases, uint32_t* candidates) {
    if (candidates) *candidates = 0;
    if (!in || !phases || in->limit == 0) return 0;
    const double fi = in->frame_interval, pi = in->present_interval, fs = in->frame_start;
    // The negated comparisons also reject NaN, which a plain <= 0 test would let through.
    if (!(fi > 0) || !is_finite(fi) || !(pi > 0) || !is_finite(pi) || !is_finite(in->next_present) || !is_finite(fs)) return 0;
    double p = in->next_present;
    // Steps to the first present strictly after the frame start. With fs = 100, pi = 20 and p =
    // 70, floor(1.5) + 1 = 2 steps give 110; p = 100 moves on to 120.
    if (!(p > fs)) p += (std::floor((fs - p) / pi) + 1.0) * pi;
    double cand[kMaxCandidates];
    uint32_t n = 0;
    for (; p < fs + fi && n < kMaxCandidates; p += pi) {
        const double phase = (p - fs) / fi;
        // A present this close to the frame start is skipped and not counted as a candidate.
        if (phase < 1.0 / 64.0) continue;
        // A phase that is 1.0 once written in 16.16 is the next guest picture itself: the sum of
        // present intervals lands a rounding step short of it as often as not.
        if (phase >= 1.0 - 0.5 / 65536.0) break;
        cand[n++] = phase;
    }
    if (n == 0) return 0;
    if (candidates) *candidates = n;
    uint32_t count = std::min({in->limit, kMaxPhases, n});
    // A budget of 10 at cost 4 fits two passes. With no measured cost, a positive budget allows
    // exactly one pass and a zero budget none. Taking the minimum before the cast keeps a huge
    // quotient in range.
    if (in->budget >= 0) {
        if (in->cost_per_pass > 0) {
            const double fit = std::floor(in->budget / in->cost_per_pass);
            count = fit <= 0 ? 0 : uint32_t(std::min<double>(count, fit));
        } else {
            count = in->budget > 0 ? 1 : 0;
        }
    }
    uint32_t written = 0;
    int prev = -1;
    for (uint32_t k = 0; k < count; k++) {
        int idx = int(k);
        if (count != n) {
            // When fewer passes fit than there are candidates, each takes the middle of an equal
            // share. Five candidates and two passes give 1.25 and 3.75, so indices 1 and 3.
            idx = int((double(k) + 0.5) * double(n) / double(count));
            if (idx > int(n) - 1) idx = int(n) - 1;
            if (idx == prev) continue;
        }
        prev = idx;
        const double v = std::floor(65536.0 * cand[idx] + 0.5);
        phases[written++] = uint32_t(std::clamp(v, 1.0, 65535.0));
    }
    return written;
}

// Takes three samples, sets the estimate to their median, then follows later samples with a moving
// average. Negative or non-finite ticks change nothing.
void render_pass_cost_add(RenderPassCost* c, double ticks, int cold) {
    if (!c || !is_finite(ticks) || ticks < 0) return;
    // At most eight cold samples in a row are dropped; the ninth is counted, so a run of cold
    // passes cannot hold off an estimate forever.
    if (cold && c->cold_skipped < 8) {
        c->cold_skipped++;
        return;
    }
    c->cold_skipped = 0;
    c->plans_since_probe = 0;
    if (c->sample_count >= 3) {
        c->estimate = c->estimate > 0 ? 0.75 * c->estimate + 0.25 * ticks : ticks;
        return;
    }
    c->samples[c->sample_count++] = ticks;
    if (c->sample_count < 3) return;
    double s[3] = {c->samples[0], c->samples[1], c->samples[2]};
    std::sort(s, s + 3);
    // The median ignores one outlier: 5, 50 and 6 give 6.
    c->estimate = s[1];
    // Only a re-probe leaves a baseline. If the new median is at least a quarter cheaper, the
    // interval returns to the default; otherwise it backs off through 60, 120, 240, 480 and 960
    // plans.
    if (c->probe_baseline > 0) {
        const bool cheaper = s[1] <= 0.75 * c->probe_baseline;
        if (c->probe_interval == 0) c->probe_interval = cheaper ? 0 : 60;
        else c->probe_interval = cheaper ? 0 : (c->probe_interval >= 480 ? 960 : c->probe_interval * 2);
        c->probe_baseline = 0;
    }
}

// Reads 0 during a re-probe too, although the old estimate is still stored.
double render_pass_cost_estimate(const RenderPassCost* c) { return c && c->sample_count > 2 ? c->estimate : 0.0; }

// Every sample accepted by render_pass_cost_add clears the counter, so a re-probe starts only
// after a full interval of plans without one.
int render_pass_cost_note_plan(RenderPassCost* c) {
    if (!c || c->sample_count <= 2) return 0;
    const uint32_t interval = c->probe_interval ? c->probe_interval : 30;
    if (++c->plans_since_probe < interval) return 0;
    c->probe_baseline = c->estimate;
    c->sample_count = 0;
    c->plans_since_probe = 0;
    return 1;
}

// Idle 6, pass 2 and share 0.5 give a budget of 4, capped at the interval. Negative times count as
// zero.
double render_pass_budget(double idle, double pass, double interval, double share) {
    if (!(interval > 0) || !(share > 0)) return 0.0;
    return std::min(interval, (std::max(pass, 0.0) + std::max(idle, 0.0)) * std::min(share, 1.0));
}

double render_pass_ema(double average, double sample) {
    if (!is_finite(sample) || sample < 0) return average;
    return average > 0 ? 0.75 * average + 0.25 * sample : sample;
}

// Equal stamps resolve to the lowest index. The bound of 32 keeps the shift within the mask's
// width.
int render_pass_generation_oldest(uint32_t mask, const uint64_t* stamps, uint32_t count) {
    int best = -1;
    for (uint32_t i = 0; stamps && i < count && i < 32; i++)
        if ((mask >> i) & 1u && (best < 0 || stamps[i] < stamps[best])) best = int(i);
    return best;
}

// Prefers the first slot outside the mask, then falls back to the oldest masked one, but never
// returns current. With current 0, mask 7 and stamps 9, 4, 7 the answer is 1.
int render_pass_generation_write(int current, uint32_t mask, const uint64_t* stamps, uint32_t count) {
    if (count == 0 || !stamps) return -1;
    const uint32_t n = std::min<uint32_t>(count, 32);
    for (uint32_t i = 0; i < n; i++)
        if (int(i) != current && !((mask >> i) & 1u)) return int(i);
    int best = -1;
    for (uint32_t i = 0; i < n; i++)
        if (int(i) != current && (best < 0 || stamps[i] < stamps[best])) best = int(i);
    return best;
}

// The a, b and c values must match in either mode; flip then requires the x, y pair to differ, and
// no flip requires it to be equal.
int render_pass_gen_flip_matches(int flip, int x1, int y1, int a1, int b1, int c1, int x2, int y2, int a2, int b2,
                                 int c2) {
    if (a1 != a2 || b1 != b2 || c1 != c2) return 0;
    const bool same = x1 == x2 && y1 == y2;
    return (flip ? !same : same) ? 1 : 0;
}

int render_pass_select(const uint32_t* stamps, uint32_t count, double x, uint32_t* lower, uint32_t* upper,
                       float* blend) {
    return select_impl(stamps, count, x, false, false, lower, upper, blend);
}

int render_pass_gen_select(const uint32_t* stamps, uint32_t count, double x, uint32_t* lower, uint32_t* upper,
                           float* blend) {
    return select_impl(stamps, count, x, true, false, lower, upper, blend);
}

int render_pass_gen_select_mode(const uint32_t* stamps, uint32_t count, double x, int hold, uint32_t* lower,
                                uint32_t* upper, float* blend) {
    return select_impl(stamps, count, x, true, hold != 0, lower, upper, blend);
}

int render_pass_mmio_class(uint32_t address, uint32_t value, int width) {
    // Folds the segment bits away, so 0xBF801814 and 0x1F801814 classify alike.
    const uint32_t p = address & 0x1FFFFFFFu;
    if (p == 0x1F801810u) return width == 4 ? RENDER_PASS_ALLOWED : RENDER_PASS_CLASS_GPU;
    if (p == 0x1F801814u) {
        const uint32_t cmd = value >> 24;
        return width == 4 && (cmd == 0x04 || cmd == 0x10) ? RENDER_PASS_ALLOWED : RENDER_PASS_CLASS_GPU;
    }
    // The interrupt controller, the GPU's DMA channel (2), the ordering-table channel (6) and the
    // DMA control registers are checkpointed: a pass's drawing needs them.
    if (in(p, 0x1F801070u, 0x1F801077u) || in(p, 0x1F8010E0u, 0x1F8010F7u) || in(p, 0x1F8010A0u, 0x1F8010AFu))
        return RENDER_PASS_ALLOWED;
    // Must follow the allowed ranges above, which lie partly inside this one and would otherwise
    // be refused.
    if (in(p, 0x1F801080u, 0x1F8010FFu)) return RENDER_PASS_CLASS_DMA;
    if (in(p, 0x1F801C00u, 0x1F801FFFu)) return RENDER_PASS_CLASS_SPU;
    if (in(p, 0x1F801800u, 0x1F801803u)) return RENDER_PASS_CLASS_CDROM;
    if (in(p, 0x1F801100u, 0x1F80112Fu)) return RENDER_PASS_CLASS_TIMERS;
    return RENDER_PASS_CLASS_OTHER;
}

int render_pass_store_to(const PsxRenderPassStoreCtx* t, uint32_t address, uint32_t value, int width) {
    if (address > 0xBFFFFFFFu) return RENDER_PASS_CLASS_OTHER;
    // An isolated pass reports success without writing anything. The address check above still
    // refuses first.
    if (t->isolated) return RENDER_PASS_ALLOWED;
    const uint32_t p = address & 0x1FFFFFFFu;
    if (!(p & 0x1F800000u) || p < t->ram_size) {
        // The mask works only for a power-of-two ram_size. With 0x200000 bytes, 0x80200010 lands
        // at offset 0x10.
        const uint32_t off = p & (t->ram_size - 1);  // mirrors
        write_bytes(t->ram + off, t->ram_size - off, value, width);
        return RENDER_PASS_ALLOWED;
    }
    if (p <= 0x1F7FFFFFu) return RENDER_PASS_CLASS_OTHER;
    if (p >= 0x1F800000u && p < 0x1F800000u + t->scratchpad_size) {
        write_bytes(t->scratchpad + (p - 0x1F800000u), t->scratchpad_size - (p - 0x1F800000u), value, width);
        return RENDER_PASS_ALLOWED;
    }
    if (p < 0x1F801000u || p > 0x1F803FFFu) return RENDER_PASS_CLASS_OTHER;
    const int cls = render_pass_mmio_class(p, value, width);
    // The handler receives the folded address, not the one the guest used.
    if (cls == RENDER_PASS_ALLOWED && t->mmio_write) t->mmio_write(p, value, width);
    return cls;
}

int render_pass_device_uncheckpointed(uint32_t address) {
    const uint32_t p = address & 0x1FFFFFFFu;
    return in(p, 0x1F801040u, 0x1F80105Fu) || in(p, 0x1F801800u, 0x1F801803u) || in(p, 0x1F801820u, 0x1F801827u) ||
           in(p, 0x1F801C00u, 0x1F801FFFu);
}

int render_pass_stereo_pair_fresh(uint64_t pair_cycle, uint64_t now, uint64_t cycles_per_frame) {
    // The first test keeps the unsigned subtraction from wrapping when now precedes the pair.
    return now >= pair_cycle && now - pair_cycle <= 24ull * cycles_per_frame;
}

}  // extern "C"

// Fast-forward (see fast_forward.h). The host frame owns the pacer and the present; this module
// decides the speed and which frames are shown, and hands back what to wait and what to say.
#include "host/fast_forward.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/memory.h"
#include "host/leastform_input_neighbours.h"
#include "host/sio.h"

double g_fast_forward_preference = 4.0;
uint8_t g_fast_forward_toggle_mode = 0;
int g_manual_turbo_latched = 0;
int g_turbo_load_wall_multiplier = 0;
uint64_t g_turbo_loads_frames = 0;
int s_presentation_fast_forward = 0;

int g_auto_skip_fmv = 0;
int g_fmv_skip_no_xa = 0;
int g_fmv_skip_no_xa_hold = 4;
uint32_t g_fmv_skip_movie_id = 0;
uint32_t g_fmv_skip_total_table = 0;
uint16_t g_fmv_skip_end_total = 3;

namespace {
int s_fmv_skip_last_mdec = 0;
int s_fmv_skip_hold = 0;
int turbo_was_down = 0;
int turbo_skip = 0;
int s_turbo_present_skip = 0;
int s_fmv_skip_present_skip = 0;

double ff_round1(double v) { return floor(v * 10.0 + 0.5) / 10.0; }
}  // namespace

double psx_fast_forward_preference(double value) {
    double v = value < 1.0 ? 1.0 : (value > 5.0 ? 5.0 : value);
    if (isnan(value)) v = 4.0;  // a NaN would survive the clamps
    return (double)(long long)(v * 10.0 + 0.5) / 10.0;
}

double manual_fast_forward_multiplier(void) {
    const char* e = getenv("PSX_FAST_FORWARD_SPEED");
    if (e && *e) {
        if (!strcmp(e, "max") || !strcmp(e, "MAX") || !strcmp(e, "0")) return -1.0;
        char* end = nullptr;
        double v = strtod(e, &end);
        if (end && end != e && *end == 0 && isfinite(v) && v >= 1.0 && v <= 16.0)
            return ff_round1(v);
    }
    double p = g_fast_forward_preference;
    if (!isfinite(p)) return 4.0;
    if (p < 1.0) return 1.0;
    return ff_round1(p < 5.0 ? p : 5.0);
}

void fast_forward_toggle_flip(void) {
    g_manual_turbo_latched = !g_manual_turbo_latched;
    char buf[48];
    if (!g_manual_turbo_latched) {
        host_osd_push("Fast forward: off", 900);
        return;
    }
    double m = manual_fast_forward_multiplier();
    if (m < 0) snprintf(buf, sizeof(buf), "Fast forward: max (locked)");
    else snprintf(buf, sizeof(buf), "Fast forward: %.1fx (locked)", m);
    host_osd_push(buf, 900);
}

FastForwardFrame fast_forward_frame_step(bool fast_forward_down, bool turbo, bool fmv_skip,
                                         double frame_period_ms) {
    FastForwardFrame r{};
    if (fast_forward_down) {
        double m = manual_fast_forward_multiplier();
        s_presentation_fast_forward = 1;
        bool first = !turbo_was_down && !g_manual_turbo_latched;
        int n;
        if (m < 0) {
            if (first) r.notice = "Fast forward: max";
            n = 4;
        } else {
            n = (int)ceil(m);
            if (first) {
                snprintf(r.notice_buf, sizeof(r.notice_buf), "Fast forward: %.1fx", m);
                r.notice = r.notice_buf;
            }
            if (m >= 1.0 && frame_period_ms > 0) r.wait_period_ms = frame_period_ms / m;
        }
        turbo_was_down = 1;
        turbo_skip = (turbo_skip + 1) % n;
        r.already_paced = true;
        if (turbo_skip != 0) {
            r.skip_present = true;
            return r;
        }
    } else {
        turbo_skip = 0;
        turbo_was_down = 0;
    }
    if (turbo) {
        g_turbo_loads_frames++;
        if (g_turbo_load_wall_multiplier > 1 && frame_period_ms > 0 && r.wait_period_ms <= 0) {
            r.wait_period_ms = frame_period_ms / g_turbo_load_wall_multiplier;
            r.already_paced = true;
        }
        s_turbo_present_skip = (s_turbo_present_skip + 1) % 30;
        if (s_turbo_present_skip != 0) {
            r.skip_present = true;
            return r;
        }
    }
    if (fmv_skip) {
        s_fmv_skip_present_skip = (s_fmv_skip_present_skip + 1) % 30;
        if (s_fmv_skip_present_skip != 0) r.skip_present = true;
    }
    return r;
}

bool fmv_skip_frame_step(int count, bool xa) {
    if (!g_auto_skip_fmv || psx_netplay_active() || psx_selfcheck_resim_active()) return false;
    bool decoding = count != s_fmv_skip_last_mdec;
    s_fmv_skip_last_mdec = count;
    bool skip = false;
    if (decoding && xa) {
        s_fmv_skip_hold = 4;
        skip = true;
    } else if (decoding) {
        if (g_fmv_skip_no_xa) {
            s_fmv_skip_hold = g_fmv_skip_no_xa_hold;
            skip = s_fmv_skip_hold > 0;
        } else if (s_fmv_skip_hold > 0) {
            s_fmv_skip_hold--;
        }
    } else if (s_fmv_skip_hold > 0) {
        s_fmv_skip_hold--;
        skip = s_fmv_skip_hold > 0 && (xa || g_fmv_skip_no_xa);
    }
    if (!skip) return false;
    if (g_fmv_skip_total_table) {
        uint32_t movie = psx_read_byte(g_fmv_skip_movie_id) & 0xFF;
        psx_host_write_half(g_fmv_skip_total_table + 2 * movie, g_fmv_skip_end_total);
    } else {
        sio_set_pad_state_slot(0, 0xFFF7);
    }
    return true;
}

void fast_forward_reset_dividers(void) {
    s_fmv_skip_hold = 0;
    s_fmv_skip_last_mdec = 0;
    turbo_skip = 0;
    s_turbo_present_skip = 0;
    s_fmv_skip_present_skip = 0;
}

void fast_forward_reset(void) {
    fast_forward_reset_dividers();
    turbo_was_down = 0;
    g_manual_turbo_latched = 0;
    g_fast_forward_preference = 4.0;
    g_turbo_load_wall_multiplier = 0;
    g_turbo_loads_frames = 0;
    s_presentation_fast_forward = 0;
    g_auto_skip_fmv = g_fmv_skip_no_xa = 0;
    g_fmv_skip_no_xa_hold = 4;
    g_fmv_skip_movie_id = g_fmv_skip_total_table = 0;
    g_fmv_skip_end_total = 3;
}

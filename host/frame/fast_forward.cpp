// Fast-forward (see fast_forward.h). The host frame owns the pacer and the present; this module
// decides the speed and which frames are shown, and hands back what to wait and what to say.
#include "host/frame/fast_forward.h"
#include "host/frame/fast_forward_internal.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <SDL.h>

#include "cdrom/cdrom.h"
#include "cop/mdec.h"
#include "core/game_phase.h"
#include "core/memory.h"
#include "host/frame/frame_state.h"
#include "host/frame/host_overlay.h"
#include "exec/bios_hle.h"
#include "gpu/gpu_display.h"
#include "host/input/host_keymap.h"
#include "host/osd/host_osd.h"
#include "state/rollback_selfcheck.h"
#include "host/input/input_route.h"
#include "host/input/netplay_stub.h"
#include "host/input/player_devices.h"
#include "host/input/psx_keybinds.h"
#include "host/input/psx_stick.h"
#include "sio/sio.h"

int g_turbo_load_release_frames = 6;
TurboLoadsGate s_turbo_gate = {0, 0, 0};

namespace {

uint64_t g_turbo_loads_frames = 0;
FmvSkipSettings s_fmv;

// The present dividers: how many presents each skipping mode still drops.
struct FastForwardDividers {
    int fmv_skip_last_mdec = 0;
    int fmv_skip_hold = 0;
    int turbo_skip = 0;
    int turbo_present_skip = 0;
    int fmv_skip_present_skip = 0;
    int netplay_depth24_present_skip = 0;
};

struct FastForwardState {
    FastForwardDividers div;
    int turbo_was_down = 0;
    int net_fmv_div = 0;  // PSX_NET_FMV_PRESENT_DIV, read once (0: not read yet)
    int prev_read = 0, prev_load = 0, prev_turbo = 0;
};
FastForwardState s;

// Diagnostic log of load transitions, kept apart from the state the frames run on.
constexpr int kLoadTransitions = 512;
struct LoadTransitionLog {
    LoadTransitionRecord records[kLoadTransitions];
    uint64_t total = 0;
};
LoadTransitionLog s_log;
}  // namespace

void fast_forward_toggle_flip(void) {
    frame_pacing_set_manual_turbo_latched(!frame_pacing().manual_turbo_latched);
    char buf[48];
    if (!frame_pacing().manual_turbo_latched) {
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
        frame_pacing_set_presentation_fast_forward(1);
        bool first = !s.turbo_was_down && !frame_pacing().manual_turbo_latched;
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
        s.turbo_was_down = 1;
        s.div.turbo_skip = (s.div.turbo_skip + 1) % n;
        r.already_paced = true;
        if (s.div.turbo_skip != 0) {
            r.skip_present = true;
            return r;
        }
    } else {
        s.div.turbo_skip = 0;
        s.turbo_was_down = 0;
    }
    if (turbo) {
        g_turbo_loads_frames++;
        if (frame_pacing().turbo_load_wall_multiplier > 1 && frame_period_ms > 0 && r.wait_period_ms <= 0) {
            r.wait_period_ms = frame_period_ms / frame_pacing().turbo_load_wall_multiplier;
            r.already_paced = true;
        }
        s.div.turbo_present_skip = (s.div.turbo_present_skip + 1) % 30;
        if (s.div.turbo_present_skip != 0) {
            r.skip_present = true;
            return r;
        }
    }
    if (fmv_skip) {
        s.div.fmv_skip_present_skip = (s.div.fmv_skip_present_skip + 1) % 30;
        if (s.div.fmv_skip_present_skip != 0) {
            r.skip_present = true;
            return r;
        }
    }
    const bool netplay = psx_netplay_active() != 0;
    r.withhold_present = host_frame_netplay_depth24_present_divider(
        netplay, netplay && gpu_display_is_depth24() != 0, netplay && mdec_recently_active(8) != 0);
    return r;
}

bool host_frame_netplay_depth24_present_divider(bool netplay, bool depth24, bool mdec_recent) {
    if (!s.net_fmv_div) {
        const char* e = getenv("PSX_NET_FMV_PRESENT_DIV");
        int d = e && *e ? atoi(e) : 0;
        s.net_fmv_div = d >= 1 && d <= 8 ? d : 2;
    }
    if (!(netplay && depth24 && mdec_recent)) {
        s.div.netplay_depth24_present_skip = 0;
        return false;
    }
    if (s.net_fmv_div < 2) {
        s.div.netplay_depth24_present_skip = 0;
        return false;
    }
    if (s.div.netplay_depth24_present_skip > 0) {
        s.div.netplay_depth24_present_skip--;
        return true;
    }
    s.div.netplay_depth24_present_skip = s.net_fmv_div - 1;
    return false;
}

extern "C" int fast_forward_key_held(void) {
    if (frame_pacing().manual_turbo_latched) return 1;
    if (frame_pacing().fast_forward_toggle_mode) return 0;  // the key and the pad hotkey flip the latch instead
    if (psx_stick_window_focused()) {
        uint8_t keys[512];
        psx_keybinds_host_keys(psx_stick_keyboard(), keys);
        if (host_keymap_down(HOST_KEY_TURBO, keys, (uint32_t)SDL_GetModState())) return 1;
    }
    const PlayerInput& p = input_player_input();
    if (p.gamepad && host_frame_settings()->pad_hotkeys[2] != 0 && hotkey_shortcut_down(2, host_frame_settings()->pad_hotkeys[2]))
        return 1;
    return 0;
}

int turbo_loads_frame_step(uint32_t frame_number) {
    TurboLoadsInputs in;
    in.allowed = turbo_loads_gate_allowed(frame_pacing().turbo_loads_enabled, psx_netplay_active(),
                                          psx_selfcheck_resim_active(), input_route_session_armed()) != 0;
    in.game_started = fntrace_is_game_started() != 0;
    in.load_in_progress = cdrom_load_in_progress() != 0;
    in.state_cd_wait = cdrom_savestate_cd_wait_active() != 0;
    in.depth24 = gpu_display_is_depth24() != 0;
    in.read_now = cdrom_data_load_read_now() != 0;
    in.xa_mode = cdrom_xa_mode_enabled() != 0;
    in.data_read_active = cdrom_data_read_active() != 0;
    in.boot_turbo = psx_bios_hle_boot_turbo_active() != 0;
    return turbo_loads_decide(in, frame_number, SDL_GetTicks());
}

int turbo_loads_decide(const TurboLoadsInputs& in, uint32_t frame_number, uint32_t ticks) {
    const bool loading = in.game_started && (in.load_in_progress || in.state_cd_wait);
    int turbo = 0, reads = 0;
    if (!in.allowed) {
        turbo_loads_gate_reset(&s_turbo_gate);
    } else {
        if (!in.game_started) {
            turbo = turbo_loads_gate_step(&s_turbo_gate, 0, 0, g_turbo_load_release_frames);
        } else {
            int read = 0, activity = 0;
            if (!in.depth24) {
                read = in.read_now ? 1 : 0;
                activity = in.load_in_progress && !in.xa_mode;
            }
            turbo = in.state_cd_wait
                        ? 1  // the state load's drive wait runs fast without stepping the gate
                        : turbo_loads_gate_step(&s_turbo_gate, read, activity, g_turbo_load_release_frames);
        }
        reads = turbo_loads_gate_window_reads(&s_turbo_gate);
    }
    if (in.boot_turbo) turbo = 1;
    const int read_state = in.data_read_active ? 1 : 0, load_state = loading ? 1 : 0;
    if (read_state != s.prev_read || load_state != s.prev_load || turbo != s.prev_turbo) {
        LoadTransitionRecord& rec = s_log.records[s_log.total % kLoadTransitions];
        rec.frame = frame_number;
        rec.ticks = ticks;
        rec.reads = (uint16_t)(reads > 0xFFFF ? 0xFFFF : reads);
        rec.read_active = (uint8_t)read_state;
        rec.load_busy = (uint8_t)load_state;
        rec.turbo = (uint8_t)turbo;
        rec.pad = 0;
        s_log.total++;
        s.prev_read = read_state;
        s.prev_load = load_state;
        s.prev_turbo = turbo;
    }
    return turbo;
}

uint64_t load_transition_total(void) { return s_log.total; }

int load_transition_get(uint64_t seq, LoadTransitionRecord* out) {
    if (!out || seq >= s_log.total || s_log.total - seq > kLoadTransitions) return 0;
    *out = s_log.records[seq % kLoadTransitions];
    return 1;
}

bool host_frame_fmv_skip_step(int count, bool xa) {
    if (!s_fmv.auto_skip || psx_netplay_active() || psx_selfcheck_resim_active()) return false;
    bool decoding = count != s.div.fmv_skip_last_mdec;
    s.div.fmv_skip_last_mdec = count;
    bool skip = false;
    if (decoding && xa) {
        s.div.fmv_skip_hold = 4;
        skip = true;
    } else if (decoding) {
        if (s_fmv.no_xa) {
            s.div.fmv_skip_hold = s_fmv.no_xa_hold;
            skip = s.div.fmv_skip_hold > 0;
        } else if (s.div.fmv_skip_hold > 0) {
            s.div.fmv_skip_hold--;
        }
    } else if (s.div.fmv_skip_hold > 0) {
        s.div.fmv_skip_hold--;
        skip = s.div.fmv_skip_hold > 0 && (xa || s_fmv.no_xa);
    }
    if (!skip) return false;
    if (s_fmv.total_table) {
        uint32_t movie = psx_read_byte(s_fmv.movie_id) & 0xFF;
        psx_host_write_half(s_fmv.total_table + 2 * movie, s_fmv.end_total);
    } else {
        sio_set_pad_state_slot(0, 0xFFF7);
    }
    return true;
}

void fast_forward_reset_dividers(void) { s.div = {}; }

void fast_forward_reset(void) {
    s = {};
    s_log = {};
    frame_pacing_set_manual_turbo_latched(0);
    frame_pacing_set_fast_forward_toggle_mode(0);
    frame_pacing_set_fast_forward_preference(4.0);
    frame_pacing_set_turbo_load_wall_multiplier(0);
    g_turbo_loads_frames = 0;
    frame_pacing_set_presentation_fast_forward(0);
    s_fmv = FmvSkipSettings{};
    frame_pacing_set_turbo_loads_enabled(0);
    g_turbo_load_release_frames = 6;
    turbo_loads_gate_reset(&s_turbo_gate);
}

uint64_t turbo_loads_frame_count(void) { return g_turbo_loads_frames; }
const FmvSkipSettings& host_frame_fmv_skip_settings(void) { return s_fmv; }
void host_frame_fmv_skip_settings_set(const FmvSkipSettings& settings) { s_fmv = settings; }
void host_frame_fmv_skip_set_auto(int on) { s_fmv.auto_skip = on; }

// The dividers, the load log, the turbo-load gate, the key's latch and the frame's at-speed mark
// of a fresh process; the switches stay.
void fast_forward_state_reset(void) {
    psx_record_reset(s);
    psx_record_reset(s_log);
    g_turbo_loads_frames = 0;
    turbo_loads_gate_reset(&s_turbo_gate);
    frame_pacing_set_manual_turbo_latched(0);
    frame_pacing_set_presentation_fast_forward(0);
}

const PsxStateRecord* fast_forward_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("fast_forward", s, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("fast_forward.load_log", s_log, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("fast_forward.turbo_gate", s_turbo_gate, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("fast_forward.turbo_frames", g_turbo_loads_frames, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("fast_forward.release_frames", g_turbo_load_release_frames, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("fast_forward.auto_skip_fmv", s_fmv.auto_skip, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("fast_forward.fmv_skip_no_xa", s_fmv.no_xa, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("fast_forward.fmv_skip_no_xa_hold", s_fmv.no_xa_hold, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("fast_forward.fmv_skip_movie_id", s_fmv.movie_id, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("fast_forward.fmv_skip_total_table", s_fmv.total_table, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("fast_forward.fmv_skip_end_total", s_fmv.end_total, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

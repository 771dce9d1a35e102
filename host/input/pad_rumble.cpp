// Rumble and JogCon force feedback (see pad_rumble.h). Rumble carries a 100 ms duration and is
// re-sent every frame while a motor runs, so it stops by itself when frames stop.
#include "host/input/pad_rumble.h"

#include <stdio.h>
#include <stdlib.h>

#include "host/input/input_state.h"
#include "host/input/netplay_stub.h"
#include "host/input/psx_jogcon_ffb_sdl.h"
#include "sio/sio.h"
#include "host/input/player_devices_internal.h"

// Once per frame update_controller_rumble counts the frame, sends port 1's JogCon command to the
// haptic device, then sends each port's motor bytes to its gamepad as SDL rumble.
// psx_mod_set_host_rumble just records a request stamped with that count; rumble_port merges it on
// port 1 while it is fresh. What was last sent is kept in the PlayerInput records, which is how
// changes and needed stops are found.
static uint32_t g_rumble_vblank = 0;
static bool g_jogcon_ffb = false;
static bool g_jogcon_ffb_invert = false;

namespace {

struct ModRumble {
    bool small_on;
    uint8_t large;
    bool active;
    uint32_t stamp;
} g_mod_rumble;

int s_trace = -1;
bool rumble_trace() {
    if (s_trace < 0) {
        const char* v = getenv("PSX_RUMBLE_TRACE");
        // Just the first character counts: unset, empty or starting with 0 means off.
        s_trace = (v && *v && *v != '0') ? 1 : 0;
    }
    return s_trace == 1;
}

void ffb_apply(PlayerInput& p, PsxJogconFfb cmd, uint8_t c, uint8_t s) {
    PsxJogconHapticBackend be;
    psx_jogcon_haptic_backend(&be, &p.haptic);
    bool stop = cmd.constant == 0 && cmd.spring == 0;
    if (stop) {
        // A stop goes out once, when an effect was running; a running command is played again each
        // frame.
        if (p.ffb_active) be.stop(be.context);
        p.ffb_active = false;
    } else {
        be.play(be.context, cmd, 120);
        p.ffb_active = true;
    }
    if ((cmd.constant != p.ffb_last.constant || cmd.spring != p.ffb_last.spring) && rumble_trace())
        printf("ambertide ffb: slot=%d jogcon cmd=%u strength=%u constant=%d spring=%u host=%s\n", 1,
               c, s, cmd.constant, cmd.spring, p.haptic.haptic ? "wheel" : "none");
    p.ffb_last = cmd;
}

// One port's motor bytes to that port's gamepad; a mod's request counts for port 1 only.
void rumble_port(PlayerInput& p, int port) {
    const int slot = port + 1;
    uint8_t small = 0, large = 0;
    sio_get_pad_rumble(port, &small, &large);
    // A request stamped 10 counts through frame 17 and lapses at 18, so a mod must renew it.
    // Unsigned subtraction keeps the age right when the count wraps.
    if (port == 0 && g_mod_rumble.active && g_rumble_vblank - g_mod_rumble.stamp <= 7) {
        if (g_mod_rumble.small_on && !small) small = 0xFF;
        if (g_mod_rumble.large > large) large = g_mod_rumble.large;
    }
    bool same = p.rumble_valid && small == p.rumble_small && large == p.rumble_large;
    if (p.gamepad) {
        // A running motor is sent again each frame. Silence is sent just on the change, and not at
        // all on a fresh record that has had nothing to stop.
        bool send = same ? (small || large) : (small || large || p.rumble_valid);
        if (send) {
            // 257 stretches a byte over 16 bits: 255 becomes 65535 and 128 becomes 32896. The
            // small motor is on or off.
            Uint16 lo = (Uint16)(large * 257), hi = small ? 0xFFFF : 0;
            Uint32 ms = (small || large) ? 100 : 0;
            if (SDL_GameControllerRumble(p.gamepad, lo, hi, ms) != 0 && !p.rumble_refusal_reported) {
                fprintf(stderr, "ambertide runtime: controller for slot %d rejected rumble: %s\n", slot,
                        SDL_GetError());
                p.rumble_refusal_reported = true;
            }
        }
        if (!same && rumble_trace())
            printf("ambertide rumble: slot=%d small=%u large=%u\n", slot, small, large);
        p.rumble_valid = true;
    } else if (!same && rumble_trace()) {
        printf("ambertide rumble: slot=%d small=%u large=%u host=none\n", slot, small, large);
    }
    p.rumble_small = small;
    p.rumble_large = large;
    if (!p.gamepad) p.rumble_valid = true;
}

}  // namespace

bool input_rumble_traced(void) { return rumble_trace(); }

PsxJogconFfb psx_jogcon_ffb_command(uint8_t command, uint8_t strength, bool invert) {
    // The low four bits scale to 32767, so 15 gives 32767 and 8 gives 17475.
    int mag = (strength & 15) * 32767 / 15;
    int c = command & 15;
    PsxJogconFfb f{0, 0};
    if (c == 0 || mag == 0) return f;
    // Commands 1 and 2 push in opposite directions and obey invert; 3 to 15 become a spring, which
    // has no direction.
    if (c == 1 || c == 2) {
        int v = c == 1 ? mag : -mag;
        if (invert) v = -v;
        f.constant = (int16_t)v;
    } else {
        f.spring = (uint16_t)mag;
    }
    return f;
}

void update_controller_rumble(void) {
    PlayerInput& p = g_players[0];
    g_rumble_vblank++;
    uint8_t cmd = 0, strength = 0;
    PsxJogconFfb f{0, 0};
    if (g_jogcon_ffb && sio_get_pad_analog(0) == 2) {
        sio_get_pad_jogcon_motor(0, &cmd, &strength);
        if (!p.haptic_attempted && p.gamepad) {
            // Set before the open, so a device that fails is not tried again next frame.
            p.haptic_attempted = true;
            if (psx_jogcon_haptic_open(&p.haptic, SDL_GameControllerGetJoystick(p.gamepad)))
                printf("ambertide runtime: EXPERIMENTAL JogCon force feedback on slot %d (constant "
                       "%s, spring %s)\n", 1, p.haptic.constant_id >= 0 ? "yes" : "no",
                       p.haptic.spring_id >= 0 ? "yes" : "no");
        }
        f = psx_jogcon_ffb_command(cmd, strength, g_jogcon_ffb_invert);
    }
    // Called even when f is zero: that is how an effect stops after the pad leaves mode 2.
    ffb_apply(p, f, cmd, strength);

    rumble_port(p, 0);
    rumble_port(g_players[1], 1);
}

extern "C" int psx_mod_set_host_rumble(int player, int small_on, int large_level) {
    if (player != 0) return 0;
    // A resimulated frame reports success without storing, so it cannot renew the stamp or replace
    // the live request.
    if (psx_netplay_active() && psx_netplay_is_resimulating()) return 1;
    g_mod_rumble.active = true;
    g_mod_rumble.small_on = small_on != 0;
    g_mod_rumble.large = (uint8_t)(large_level > 255 ? 255 : (large_level < 0 ? 0 : large_level));
    g_mod_rumble.stamp = g_rumble_vblank;
    return 1;
}

void psx_jogcon_ffb_set_player_enabled(bool on) {
    if (on == g_jogcon_ffb) return;
    PlayerInput& p = g_players[0];
    if (!on) {
        // Stops the wheel at once instead of waiting for the next update_controller_rumble call.
        if (p.ffb_active) {
            PsxJogconHapticBackend be;
            psx_jogcon_haptic_backend(&be, &p.haptic);
            be.stop(be.context);
            p.ffb_active = false;
        }
        p.ffb_last = PsxJogconFfb{0, 0};
    }
    g_jogcon_ffb = on;
    printf("ambertide: EXPERIMENTAL JogCon wheel force feedback %s (player setting)\n",
           on ? "on" : "off");
}

bool psx_jogcon_ffb_player_enabled(void) { return g_jogcon_ffb; }
void psx_jogcon_ffb_set_title_default(bool on) { g_jogcon_ffb = on; }
bool psx_jogcon_ffb_inverted(void) { return g_jogcon_ffb_invert; }
void psx_jogcon_ffb_set_inverted(bool invert) { g_jogcon_ffb_invert = invert; }

void input_pad_rumble_reset(void) {
    input_pad_rumble_state_reset();
    g_jogcon_ffb = false;
    g_jogcon_ffb_invert = false;
}

// The frame count, a mod's motor request and the trace switch of a fresh process; the
// force-feedback choices stay.
void input_pad_rumble_state_reset(void) {
    g_rumble_vblank = 0;
    // Cleared along with the count, because the stamp has meaning just against that count.
    psx_record_reset(g_mod_rumble);
    s_trace = -1;  // PSX_RUMBLE_TRACE is read again
}

const PsxStateRecord* input_pad_rumble_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("pad_rumble.vblank", g_rumble_vblank, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("pad_rumble.mod_request", g_mod_rumble, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("pad_rumble.trace", s_trace, PSX_STATE_CACHE),
        PSX_STATE_RECORD("pad_rumble.jogcon_ffb", g_jogcon_ffb, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("pad_rumble.jogcon_ffb_invert", g_jogcon_ffb_invert, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

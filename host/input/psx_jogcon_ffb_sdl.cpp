// JogCon force feedback back end (see psx_jogcon_ffb_sdl.h). Effects are short (120 ms) and
// renewed every frame by the caller, so they die out by themselves when frames stop.
#include "host/input/psx_jogcon_ffb_sdl.h"

#include <string.h>

namespace {

// Turns constant-force and spring commands into SDL haptic effects on one joystick. Opening
// creates an effect for each of the two kinds the device supports and keeps its id, with -1 for a
// missing kind. Playing rewrites the effect under that id and runs it once, and a zero strength
// stops it instead. Callers reach play and stop through the pointers that
// psx_jogcon_haptic_backend fills in. Both do nothing while the haptic handle is null, which is
// how a failed open leaves it.
void ffb_play(PsxJogconHaptic* h, PsxJogconFfb cmd, int duration_ms) {
    if (!h || !h->haptic) return;
    if (h->constant_id >= 0) {
        if (cmd.constant == 0) {
            SDL_HapticStopEffect(h->haptic, h->constant_id);
        } else {
            SDL_HapticEffect e;
            memset(&e, 0, sizeof(e));
            e.type = SDL_HAPTIC_CONSTANT;
            e.constant.direction.type = SDL_HAPTIC_CARTESIAN;
            e.constant.direction.dir[0] = 1;
            e.constant.length = (Uint32)duration_ms;
            e.constant.level = cmd.constant;
            SDL_HapticUpdateEffect(h->haptic, h->constant_id, &e);
            SDL_HapticRunEffect(h->haptic, h->constant_id, 1);
        }
    }
    if (h->spring_id >= 0) {
        if (cmd.spring == 0) {
            SDL_HapticStopEffect(h->haptic, h->spring_id);
        } else {
            SDL_HapticEffect e;
            memset(&e, 0, sizeof(e));
            e.type = SDL_HAPTIC_SPRING;
            e.condition.direction.type = SDL_HAPTIC_CARTESIAN;
            e.condition.length = (Uint32)duration_ms;
            e.condition.right_sat[0] = e.condition.left_sat[0] = 0xFFFF;
            // SDL's coefficients are signed; the wheel's spring range is mapped onto 0..32767.
            Sint16 coef = (Sint16)(cmd.spring > 32767 ? 32767 : cmd.spring);
            // Both sides get the same coefficient, so the pull to the centre is even. A spring of
            // 40000 arrives here as 32767; a plain cast would have made it negative.
            e.condition.right_coeff[0] = e.condition.left_coeff[0] = coef;
            SDL_HapticUpdateEffect(h->haptic, h->spring_id, &e);
            SDL_HapticRunEffect(h->haptic, h->spring_id, 1);
        }
    }
}

void ffb_stop(PsxJogconHaptic* h) {
    if (h && h->haptic) SDL_HapticStopAll(h->haptic);
}

}  // namespace

int psx_jogcon_haptic_open(PsxJogconHaptic* h, SDL_Joystick* joystick) {
    if (!h) return 0;
    h->haptic = nullptr;
    // Set before the early returns, so a failed open still leaves a record that play and close
    // accept.
    h->constant_id = h->spring_id = -1;
    if (!joystick) return 0;
    if (!SDL_WasInit(SDL_INIT_HAPTIC) && SDL_InitSubSystem(SDL_INIT_HAPTIC) != 0) return 0;
    SDL_Haptic* hp = SDL_HapticOpenFromJoystick(joystick);
    if (!hp) return 0;
    unsigned int caps = SDL_HapticQuery(hp);
    if (caps & SDL_HAPTIC_CONSTANT) {
        SDL_HapticEffect e;
        memset(&e, 0, sizeof(e));
        e.type = SDL_HAPTIC_CONSTANT;
        e.constant.direction.type = SDL_HAPTIC_CARTESIAN;
        e.constant.direction.dir[0] = 1;
        e.constant.length = 120;
        h->constant_id = SDL_HapticNewEffect(hp, &e);
    }
    if (caps & SDL_HAPTIC_SPRING) {
        SDL_HapticEffect e;
        memset(&e, 0, sizeof(e));
        e.type = SDL_HAPTIC_SPRING;
        e.condition.direction.type = SDL_HAPTIC_CARTESIAN;
        e.condition.length = 120;
        e.condition.right_sat[0] = e.condition.left_sat[0] = 0xFFFF;
        h->spring_id = SDL_HapticNewEffect(hp, &e);
    }
    // One working effect is enough; with neither, the device is closed and h->haptic stays null.
    if (h->constant_id < 0 && h->spring_id < 0) {
        SDL_HapticClose(hp);
        return 0;
    }
    h->haptic = hp;
    return 1;
}

void psx_jogcon_haptic_close(PsxJogconHaptic* h) {
    if (!h) return;
    if (h->haptic) {
        SDL_HapticStopAll(h->haptic);
        SDL_HapticClose(h->haptic);
    }
    // Closing the device destroys its effects, so the ids go too and a second close does nothing.
    h->haptic = nullptr;
    h->constant_id = h->spring_id = -1;
}

PsxJogconHapticBackend* psx_jogcon_haptic_backend(PsxJogconHapticBackend* out, PsxJogconHaptic* h) {
    if (!out) return nullptr;
    // The pointer is stored, so the record must outlive the back end.
    out->context = h;
    out->play = ffb_play;
    out->stop = ffb_stop;
    return out;
}

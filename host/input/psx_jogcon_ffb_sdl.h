// JogCon force feedback on SDL haptics: constant force and spring effects on a steering wheel,
// driven from the pad's motor commands by the rumble step. Main thread only.
#pragma once
#include "host/input/player_devices.h"

struct PsxJogconHapticBackend {
    PsxJogconHaptic* context;
    void (*play)(PsxJogconHaptic* ctx, PsxJogconFfb cmd, int duration_ms);
    void (*stop)(PsxJogconHaptic* ctx);
};

int psx_jogcon_haptic_open(PsxJogconHaptic* h, SDL_Joystick* joystick);
void psx_jogcon_haptic_close(PsxJogconHaptic* h);
PsxJogconHapticBackend* psx_jogcon_haptic_backend(PsxJogconHapticBackend* out, PsxJogconHaptic* h);

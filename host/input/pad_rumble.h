// Rumble and JogCon force feedback: the per-frame step that turns the pad's motor bytes and
// JogCon commands into SDL rumble and haptic effects on the player's gamepad. Main thread.
#pragma once
#include <stdint.h>

#include "host/input/player_devices.h"

extern uint32_t g_rumble_vblank;
extern bool g_jogcon_ffb;
extern bool g_jogcon_ffb_invert;

void update_controller_rumble(void);
// PSX_RUMBLE_TRACE: print each change of the motors (read once).
bool rumble_traced(void);
extern "C" int psx_mod_set_host_rumble(int player, int small_on, int large_level);
void psx_jogcon_ffb_set_player_enabled(bool on);
bool psx_jogcon_ffb_player_enabled(void);
// The force-feedback command for a JogCon motor byte pair (stop: both fields 0).
PsxJogconFfb psx_jogcon_ffb_command(uint8_t command, uint8_t strength, bool invert);
void pad_rumble_reset(void);

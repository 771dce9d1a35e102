// Rumble and JogCon force feedback: the per-frame step that turns each port's motor bytes and
// JogCon commands into SDL rumble and haptic effects on that port's gamepad (JogCon: port 1). Main thread.
#pragma once
#include <stdint.h>

#include "host/input/player_devices.h"


void update_controller_rumble(void);
// PSX_RUMBLE_TRACE: print each change of the motors (read once).
bool input_rumble_traced(void);
extern "C" int psx_mod_set_host_rumble(int player, int small_on, int large_level);
void psx_jogcon_ffb_set_player_enabled(bool on);
bool psx_jogcon_ffb_player_enabled(void);
// The game's default for force feedback, taken quietly before the player's setting.
void psx_jogcon_ffb_set_title_default(bool on);
// Whether the wheel's force runs the other way (the game's default, then the player's).
bool psx_jogcon_ffb_inverted(void);
void psx_jogcon_ffb_set_inverted(bool invert);
// The force-feedback command for a JogCon motor byte pair (stop: both fields 0).
PsxJogconFfb psx_jogcon_ffb_command(uint8_t command, uint8_t strength, bool invert);
void input_pad_rumble_reset(void);

// The ports' device records (port 1's is player 1's) and a mod's controller policy themselves, for host/input's own files,
// which read and write them directly on the main thread; every other folder goes through
// player_devices.h.
#pragma once
#include "host/input/player_devices.h"

extern ModControllerPolicy g_mod_controller_policy[1];
extern PlayerInput g_players[2];

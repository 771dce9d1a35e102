// Least form of the lockstep comparison flags: lockstep is off.
#include "core/leastform_clock_lockstep.h"

int g_ls_replay_active = 0;

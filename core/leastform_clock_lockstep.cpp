// Least form of the lockstep comparison flags: lockstep is off.
#include "core/leastform_clock_lockstep.h"

int g_ls_mode = 0;
int g_ls_replay_active = 0;
int g_ls_suppress_record = 0;

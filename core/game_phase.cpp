// The game-started flag (see the header); nothing sets it until the function trace does.
// A restore (and a test) sets it back through fntrace_restore_game_started.
#include "core/game_phase.h"

static int s_game_started = 0;
int fntrace_is_game_started(void) { return s_game_started; }
void fntrace_restore_game_started(int flag) { s_game_started = flag != 0; }

// The game-started flag (see the header); nothing sets it until the function trace does.
// A restore (and a test) sets it back through fntrace_restore_game_started.
#include "core/game_phase.h"

#include "core/state_record.h"

// Save states carry it; a machine reset puts it back to "not started".
struct GamePhaseState {
    int s_game_started;
};
static GamePhaseState g_game_phase;
int fntrace_is_game_started(void) { return g_game_phase.s_game_started; }
void fntrace_restore_game_started(int flag) { g_game_phase.s_game_started = flag != 0; }

void psx_game_phase_reset(void) { psx_record_reset(g_game_phase); }

const PsxStateRecord* psx_game_phase_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("game_phase", g_game_phase, PSX_STATE_GUEST),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

// The game-start hook's record, for the files of diag/ that call it and save it; other folders set
// it through fntrace_set_game_entry_hook.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif
// Called once when the game starts (the BIOS-phase line hangs here).
extern void (*g_fntrace_game_entry_hook)(void);
#ifdef __cplusplus
}
#endif

// Whether the game's own code has started (the BIOS boot is over). The memory map relaxes its boot
// protections and the HLE BIOS ends its boot shortcuts once it is set; save states restore it.
#pragma once
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

int fntrace_is_game_started(void);
void fntrace_restore_game_started(int flag);
void psx_game_phase_reset(void);
// The flag (guest state).
const struct PsxStateRecord* psx_game_phase_state_records(size_t* count);

#ifdef __cplusplus
}
#endif

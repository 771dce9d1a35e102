// Save states: the start-up load request, the slot the save-state menu submits, and the guard
// that holds the pads while a state is being restored. Least form: no save-state subsystem is
// linked, so a load is never staged, a submitted slot does nothing and no guard is held.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif
// Non-zero when the load of `slot` was staged for the guest's first frames.
int savestate_request_load(int slot);
void savestate_submit_slot(int slot, int is_save);
int savestate_input_guard_active(void);
#ifdef __cplusplus
}
#endif

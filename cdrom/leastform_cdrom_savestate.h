// Least form of the save-state module's disc scope, as far as the drive calls it.
#pragma once
#ifdef __cplusplus
extern "C" {
#endif
void savestate_set_disc_scope(int disc);
#ifdef __cplusplus
}
#endif

// Least form of the widescreen layer's GTE-facing queries and notes: widescreen is never active.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int gpu_ws_present_native_43(void);
int gpu_ws_precise_nclip_enabled(void);
void psx_ws_note_gte_project(int count);
void gpu_ws_note_gte_sxy(int sx, int sy);

#ifdef __cplusplus
}
#endif

// Least form of the widescreen layer: nothing is widened, nothing is tracked.
#include "cop/leastform_gte_widescreen.h"

extern "C" {
int gpu_ws_precise_nclip_enabled(void) { return 0; }
void psx_ws_note_gte_project(int) {}
void gpu_ws_note_gte_sxy(int, int) {}
}

// Least form of the compiled-code module loader (see overlay_loader.h).
#include "exec/overlay_loader.h"

int g_overlay_loader_live = 0;

int overlay_loader_dispatch(CPUState*, uint32_t) { return 0; }
int overlay_loader_is_candidate(uint32_t) { return 0; }
int overlay_loader_call_native(CPUState*, uint32_t) { return 0; }
uint32_t psx_overlay_resident_crc_at(uint32_t, uint8_t* resident) {
    if (resident) *resident = 0;
    return 0;
}

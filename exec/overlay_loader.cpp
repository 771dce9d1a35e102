// Least form of the compiled-code module loader (see overlay_loader.h).
#include "exec/overlay_loader.h"

#include "core/state_record.h"

OverlayLoaderState g_overlay_loader;

int overlay_loader_dispatch(CPUState*, uint32_t) { return 0; }
int overlay_loader_is_candidate(uint32_t) { return 0; }
int overlay_loader_call_native(CPUState*, uint32_t) { return 0; }
uint32_t psx_overlay_resident_crc_at(uint32_t, uint8_t* resident) {
    if (resident) *resident = 0;
    return 0;
}

void overlay_loader_reset(void) { psx_record_reset(g_overlay_loader); }

const PsxStateRecord* overlay_loader_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {PSX_STATE_RECORD("overlay_loader", g_overlay_loader, PSX_STATE_SCRATCH)};
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

/* The GTE's records and their resets: the machine lists gte_state_records and runs
 * gte_reset_runtime at every reset; tests return the settings too with gte_reset_settings.
 * Emulation thread. */
#include "cop/gte.h"
#include "cop/gte_hooks.h"
#include "cop/gte_internal.h"

GteSettings g_gte_settings;
GteScratch g_gte_scratch;
GteCounts g_gte_counts;

extern "C" {

const PsxStateRecord* gte_state_records(size_t* count) {
    static const PsxStateRecord records[] = {
        PSX_STATE_RECORD("gte.settings", g_gte_settings, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("gte.scratch", g_gte_scratch, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("gte.counts", g_gte_counts, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("gte.hooks", gte_hooks, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("gte.projection_command", g_psx_projection_command, PSX_STATE_SETTINGS),
    };
    if (count) *count = sizeof records / sizeof records[0];
    return records;
}

void gte_reset_runtime(void) {
    psx_record_reset(g_gte_scratch);
    psx_record_reset(g_gte_counts);
}

void gte_reset_settings(void) {
    psx_record_reset(g_gte_settings);
    gte_postfx_projection_reset();
    gte_reset_runtime();
}

}  // extern "C"

// The interpreter's debug logs and watches (see the header): one record, reset with the machine.
#include "exec/interp_debug_logs.h"

#include "core/state_record.h"

InterpDebugLogs g_interp_debug;

void interp_debug_logs_reset(void) { psx_record_reset(g_interp_debug); }

const PsxStateRecord* interp_debug_logs_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {PSX_STATE_RECORD("interp.debug_logs", g_interp_debug, PSX_STATE_DIAGNOSTIC)};
    *count = 1;
    return kRecords;
}

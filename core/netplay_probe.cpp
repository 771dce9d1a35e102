// The netplay probe (see netplay_probe.h): one pointer, read on every call.
#include "core/netplay_probe.h"

#include "core/state_record.h"

int (*g_psx_netplay_probe)(void) = nullptr;

void psx_session_set_netplay_probe(int (*active)(void)) { g_psx_netplay_probe = active; }

const PsxStateRecord* psx_session_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("session_switches", g_psx_netplay_probe, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

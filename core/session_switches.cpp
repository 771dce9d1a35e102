// Session switches (see session_switches.h): one probe pointer, read on every call.
#include "core/session_switches.h"

#include "core/state_record.h"

namespace {
// Keeps one function pointer and answers the netplay question by calling it each time; null means
// no session, and nothing is cached, so a newly set probe counts from the next call.
int (*s_netplay_active)(void) = nullptr;
}

int psx_netplay_active(void) { return s_netplay_active ? s_netplay_active() : 0; }
void psx_session_set_netplay_probe(int (*active)(void)) { s_netplay_active = active; }

const PsxStateRecord* psx_session_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("session_switches", s_netplay_active, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

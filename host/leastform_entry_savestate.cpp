// Least form of the save-state load request and its readiness record; their subsystems replace it.
#include "host/leastform_entry_savestate.h"

static int s_slot = -2;
static const char* s_reason = nullptr;

int savestate_request_load(int) { return 0; }

void openxr_ready_record_load_request(int slot, const char* reason) {
    s_slot = slot;
    s_reason = reason;
}
int openxr_ready_load_request_slot(void) { return s_slot; }
const char* openxr_ready_load_request_reason(void) { return s_reason; }

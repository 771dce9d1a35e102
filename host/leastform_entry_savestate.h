// Least form of the save-state subsystem's load request and of the readiness report's record of
// it: no save-state subsystem is linked, so a requested load is never staged.
#pragma once

// Non-zero when the load of `slot` was staged for the guest's first frames.
int savestate_request_load(int slot);
// Records the outcome of the start-up load request for the readiness report (`reason` null when
// it was staged).
void openxr_ready_record_load_request(int slot, const char* reason);
// The last recorded request (tests).
int openxr_ready_load_request_slot(void);
const char* openxr_ready_load_request_reason(void);

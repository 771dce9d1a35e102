// Readiness report: what start-up made of the requests a harness waits on, here the load of a
// save state asked for on the command line. Least form: the latest record is kept for the tests
// and nothing is published.
#pragma once

// Records the outcome of the start-up load request (`reason` null when it was staged).
void openxr_ready_record_load_request(int slot, const char* reason);
// The last recorded request (-2 and null before any).
int openxr_ready_load_request_slot(void);
const char* openxr_ready_load_request_reason(void);

// Readiness receipt (PSX_OPENXR_READY_FILE): a one-line JSON file that an automated start-up run
// waits for. It says whether the run is ready (the head-mounted session runs and has shown
// frames, and the save state asked for with PSX_LOAD_SLOT, if any, is loaded) or why it never will
// be (the load request was invalid or the load failed). Published at most once, never over an
// existing file. Main thread, once per host frame.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void openxr_ready_report_tick(uint64_t frame);
// 1 once the receipt is written.
int openxr_ready_published(void);
void openxr_ready_report_reset(void);

#ifdef __cplusplus
}
#endif

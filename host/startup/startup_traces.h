// Diagnostic traces armed just before the scheduler: the parity trace (PSX_PARITY_TRACE with its
// TCB, trigger and watch-list switches) and the device-event trace (PSX_DEVTRACE).
#pragma once
#include <cstdint>

// Parses a PSX_PARITY_WATCH text: comma-separated numbers (automatic base), empty items
// skipped, at most 6 taken. Returns the count.
int startup_parse_parity_watch(const char* text, uint32_t out[6]);

void startup_arm_traces(void);

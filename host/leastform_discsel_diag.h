// Least form of the last-run report's exit-origin hook (crash and trace subsystem): the origin is
// kept so a report written later could name it; nothing is written here.
#pragma once
#ifdef __cplusplus
extern "C" {
#endif
void psx_crash_trace_set_exit_origin(const char* origin);
const char* psx_crash_trace_exit_origin(void);
#ifdef __cplusplus
}
#endif

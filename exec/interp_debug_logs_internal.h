// The interpreter's debug logs and watches as its files and the inline readers and setters of
// interp_debug_logs.h reach them; other folders use those functions.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct InterpDebugLogs InterpDebugLogs;

extern InterpDebugLogs g_interp_debug;

#ifdef __cplusplus
}
#endif

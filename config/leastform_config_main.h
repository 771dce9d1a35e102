// Least form of the process-wide window flags that the program's entry function owns.
// The entry function sets them from --headless / --hidden-window and the environment.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

extern int g_headless;
extern int g_hidden_window;

#ifdef __cplusplus
}
#endif

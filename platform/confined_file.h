// Output files confined to one folder: a relative name that an outside client chose is opened
// for writing only inside the given folder, never through "..", an absolute path or a symbolic
// link (each folder on the way and the file itself are opened without following links).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Creates or truncates `relative` under `folder` (mode 0644, close-on-exec) and returns the
// descriptor; -1 with *why set to a fixed text naming the refusal.
int psx_open_confined(const char* folder, const char* relative, const char** why);

#ifdef __cplusplus
}
#endif

// Output files confined to one folder: a relative name that an outside client chose is opened
// for writing only inside the given folder, never through "..", an absolute path or a symbolic
// link (each folder on the way and the file itself are opened without following links). A file
// that was there before is never replaced: only files this process made through here are.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Creates `relative` under `folder` (mode 0644, close-on-exec), or truncates it when this process
// made it, and returns the descriptor; -1 with *why set to a fixed text naming the refusal.
int psx_open_confined(const char* folder, const char* relative, const char** why);
// Makes the folder `relative` under `folder` (and the folders on the way) without following a
// link anywhere; 1 when it is there, else 0 with *why set.
int psx_make_confined_dir(const char* folder, const char* relative, const char** why);

#ifdef __cplusplus
}
#endif

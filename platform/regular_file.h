// Opening a file that a path from outside names (a save-state slot, a file a setting points at)
// only when it is a regular file: a FIFO, a device, a socket or a folder there must neither hang
// the reader nor be read as data. The file is opened without blocking and checked with fstat.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// A read-only, close-on-exec descriptor of the regular file `path` (a link to one is followed),
// set back to blocking reads; -1 otherwise, with *why (when given) set to a static text:
// "it does not exist" (also a dangling link), "it is a folder", "it is not a regular file (a
// FIFO, device or socket)", "it cannot be read (permission denied)" or "it cannot be opened".
int psx_open_regular_file(const char* path, const char** why);

#ifdef __cplusplus
}
#endif

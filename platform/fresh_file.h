// Report files in the working folder (crash notes, exit traces) are written under a fixed name,
// so whatever already sits at that name may have been planted there. This opens a fresh, empty
// regular file of our own instead of writing through it.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Opens `path` write-only as an empty regular file. A symbolic link (dangling or not), a file
// with other hard links, a FIFO or any other non-regular entry at that name is removed, never
// followed, and a new file is created in its place; a folder is left alone (-1). Uses only
// async-signal-safe calls, so crash handlers may call it. Returns the descriptor (close-on-exec)
// or -1 with errno set.
int psx_open_fresh_file(const char* path, int mode);

#ifdef __cplusplus
}
#endif

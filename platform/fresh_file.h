// Files written under a fixed name (crash notes, reports, exit traces) and every write-then-rename
// of the platform layer: whatever already sits at the name may have been planted there, so the
// contents go to a new temporary file beside it, created exclusively and never through a link,
// and the temporary is renamed over the name. Async-signal-safe, so crash handlers use it too.
#pragma once
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_FRESH_PATH_MAX 4096

typedef struct PsxFreshFile {
    int fd;
    char target[PSX_FRESH_PATH_MAX];
    char temp[PSX_FRESH_PATH_MAX + 32];
} PsxFreshFile;

// Creates "<path>.<pid>.<random>.tmp" with O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC (a fresh name is
// drawn again when one exists). Returns the descriptor, also kept in f->fd, or -1 with errno set
// (an empty or over-long path: EINVAL or ENAMETOOLONG; a missing folder: ENOENT).
int psx_fresh_file_begin(PsxFreshFile* f, const char* path, int mode);
// Syncs and closes the temporary file and renames it over the target: a link, a file with other
// hard links or a FIFO at the name is replaced, never written through; a folder there is kept and
// the call fails. The temporary file is gone either way. 0 on success, -1 with errno set.
int psx_fresh_file_commit(PsxFreshFile* f);
// Drops the temporary file; the target is untouched.
void psx_fresh_file_cancel(PsxFreshFile* f);
// begin, write all of `data`, commit.
int psx_fresh_file_write(const char* path, const void* data, size_t len, int mode);

// The "<pid>" of a name "<base>.<pid>.tmp" or "<base>.<pid>.<random>.tmp" for the file name
// `base`, or 0 when `name` is not such a temporary file of it.
long psx_fresh_file_temp_owner(const char* name, const char* base);

#ifdef __cplusplus
}
#endif

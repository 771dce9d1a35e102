// The program-set lock: two programs of one multi-disc set share the memory cards of their
// folder, so only one may run from that folder at a time. The lock is ".program-set.lock" in
// the memory-card folder, held (exclusive, non-blocking flock) until the process ends.
#pragma once

// 1 held, 0 another process holds it, -1 bad folder text or the file could not be opened.
int psx_program_set_lock_acquire(const char* folder);
// Drops the lock (tests; the process otherwise holds it until it ends).
void psx_program_set_lock_release(void);

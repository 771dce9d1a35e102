// Single-instance lock of a program set: the builds that share one disc set run from one folder
// and share its memory cards, so only one may run at a time. Called once by the entry function
// on the main thread before the memory cards are opened.
#pragma once

// 1 held by this process, 0 held by another process, -1 no lock (no folder, or it cannot hold
// the file).
extern "C" int psx_program_set_lock_acquire(const char* folder);

// Test hook: forgets (closes) the held lock.
void disc_program_set_lock_reset_for_tests();

// Start-up timing marks: with PSX_LAUNCHER_BOOT_TIMING (or, when that is unset or empty,
// VIZ_BOOT_TIMING) switched on, each mark prints to standard error the time since the previous
// mark and since the first one, so a slow start shows which step took the time. The entry and the
// launcher write the marks; switched off a mark costs one test.
#pragma once

// A null or empty label prints as "?".
void launcher_boot_timing_mark(const char* label);

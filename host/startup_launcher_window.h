// Opens the launcher window for the process entry. Kept apart from the entry's launcher step
// because the host's disc callbacks declare their own copy of the launcher's disc record (the
// same layout, checked on both sides), and the two definitions cannot meet in one file.
#pragma once
#include <string>

// The launcher's result (0 play, 1 quit, 2 no window, 3 relaunch, 4 hand-over); on 0 and 3
// `chosen` holds the picked disc. `disc_verify` is the host's disc check, passed untyped.
int startup_run_launcher_window(const std::string& title, const std::string& initial_disc,
                                int (*disc_verify)(const char*, void*), std::string* chosen);

// File pickers through the desktop's own dialog (zenity, run as a child process from an argument
// vector). Each call blocks until the dialog closes. Results: 1 chosen, 0 cancelled or refused,
// -1 no dialog available or bad arguments (the caller then offers a typed path instead).
#pragma once
#include <stddef.h>

#include <string>

bool launcher_native_file_picker_available();
int launcher_try_pick_file(const char* title, const char* const* patterns, int count, const char* description,
                           char* out, size_t size);
int launcher_try_pick_folder(const char* title, char* out, size_t size);
// As above, opening inside `start` when it is given.
int launcher_try_pick_folder_in(const char* title, const char* start, char* out, size_t size);
int launcher_try_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                                char* out, size_t size);
// Where a pick of the game file starts: the selected game file while it exists, else the disc
// image VANTOR_DISC_HINT names while that exists, else nowhere (empty). The desktop's dialog is
// not given it; the typed-path fallback starts from it.
std::string launcher_rom_pick_start(const char* selected);
// True when the file name (case folded) passes one of the patterns: "", "*" and "*.*" take every
// file, "*tail" a name ending in tail, anything else only that exact name. No patterns: every file.
bool launcher_picker_filter_accepts(const char* path, const char* const* patterns, int count);
// The game file, no filters: true when one was chosen (else the buffer is empty).
bool launcher_pick_rom(char* out, size_t size);
// VANTOR_UI_PICKER_SELFTEST: opens one picker, prints the result; true when it ran.
bool launcher_file_picker_selftest();

// Text bounds of the game executable (see the header); the defaults fit a typical EXE.
// Start-up overwrites them from the loaded EXE and its environment overrides.
#include "core/exe_text_bounds.h"

ExeTextBounds g_exe_text_bounds;

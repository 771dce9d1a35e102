// The running theme's record, for the shell's files that draw with it; other folders read it
// through launcher_running_theme().
#pragma once
#include "launcher/shell/launcher_widgets.h"

extern const LauncherTheme* g_th;

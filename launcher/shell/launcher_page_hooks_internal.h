// The pages' table as the shell's frame loop, panels and cards call it; the pages fill it through
// launcher_page_hooks_set.
#pragma once
#include "launcher/shell/launcher_page_hooks.h"

extern LauncherPageHooks g_launcher_pages;

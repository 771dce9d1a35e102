// The shell's page table (see the header).
#include "launcher/shell/launcher_page_hooks.h"

LauncherPageHooks g_launcher_pages;

void launcher_page_hooks_set(const LauncherPageHooks* hooks) { g_launcher_pages = hooks ? *hooks : LauncherPageHooks{}; }

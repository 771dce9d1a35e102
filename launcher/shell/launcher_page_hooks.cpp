// The shell's page table (see the header).
#include "launcher/shell/launcher_page_hooks_internal.h"
#include "launcher/shell/shell_state.h"

// Keeps the shell's own copy of the pages' table, so the caller's need not outlive the call. Any
// slot may be null, and callers test it before use.
LauncherPageHooks g_launcher_pages;

void launcher_page_hooks_set(const LauncherPageHooks* hooks) { g_launcher_pages = hooks ? *hooks : LauncherPageHooks{}; }

const PsxStateRecord* launcher_page_hooks_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("launcher_page_hooks", g_launcher_pages, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

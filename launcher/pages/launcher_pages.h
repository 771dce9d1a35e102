// The launcher's pages as the shell reaches them: one call fills the shell's page table
// (launcher_page_hooks.h) with the pages' views, cards, footer pieces, dialogs, the input capture
// filter and PLAY. The launcher's entry calls it before each run of the window. Main thread.
#pragma once

void launcher_pages_install(void);

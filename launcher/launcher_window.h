// Launcher window: the game's front page before a session (disc, BIOS, settings). Least form:
// it never opens and answers result 2 ("no launcher window"), so start-up goes on without it.
#pragma once

int vantor_launcher_run_window(void);

// Least form of the launcher window: it never opens and answers result 2 ("no launcher
// window"), so start-up goes on as without a launcher.
#pragma once

int vantor_launcher_run_window(void);

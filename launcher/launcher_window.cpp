// Launcher window, least form (see the header).
#include "launcher/launcher_window.h"

int vantor_launcher_run_window(void) { return 2; }

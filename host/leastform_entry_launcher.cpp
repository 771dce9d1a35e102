// Least form of the launcher window; the launcher subsystem replaces it.
#include "host/leastform_entry_launcher.h"

int vantor_launcher_run_window(void) { return 2; }

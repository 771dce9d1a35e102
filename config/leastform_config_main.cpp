// Least form of the entry function's window flags: a process that never set them has a window.
#include "config/leastform_config_main.h"

int g_headless = 0;
int g_hidden_window = 0;

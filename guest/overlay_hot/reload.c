/* The test program as a game that replaces its overlay: after round 256 it loads the overlay
 * again over the code that has been running, then goes on with its rounds. */
#define RELOAD_AFTER_ROUND 256
#include "main.c"

// The product executable's entry: the game session with the built-in BIOS backends.
#include "host/startup/main.h"

int main(int argc, char** argv) { return startup_main(argc, argv, false); }

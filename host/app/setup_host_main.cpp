// The setup host's entry: the same start-up without game code or BIOS backend, so a start of
// the game is refused with the setup-host notice.
#include "host/main.h"

int main(int argc, char** argv) { return ambertide_main(argc, argv, true); }

// The setup host's entry: the same start-up without game code or BIOS backend, so a start of
// the game is refused with the setup-host notice. It binds the code-generation record, which
// makes it answer the service options and forward to a built product.
#include "host/startup/main.h"
#include "launcher/model/codegen_setup.h"

int main(int argc, char** argv) {
    psx_game_codegen_bind(psx_game_codegen_config());
    return startup_main(argc, argv, true);
}

// Lobby client, least form (see the header).
#include "launcher/lobby_client.h"

extern "C" void psx_lobby_set_disc_fp(const char*) {}

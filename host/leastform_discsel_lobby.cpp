// Least form of the lobby client's disc-fingerprint input: ignored, as without a lobby client.
#include "host/leastform_discsel_lobby.h"
extern "C" void psx_lobby_set_disc_fp(const char*) {}

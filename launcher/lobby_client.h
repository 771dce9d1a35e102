// Lobby client: finds matches for the disc in use, keyed by its fingerprint. Least form: this
// build carries no lobby client, so the fingerprint is ignored.
#pragma once

extern "C" void psx_lobby_set_disc_fp(const char* fp);

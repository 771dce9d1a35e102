// Least form of the lobby client's disc-fingerprint input: this build carries no lobby client.
#pragma once
#ifdef __cplusplus
extern "C" {
#endif
void psx_lobby_set_disc_fp(const char* fp);
#ifdef __cplusplus
}
#endif

// The launcher model's netplay operations: start-up of the netplay block from the host's game
// description, whether the mounted disc may be used online, the room size, the relay refusal
// texts, and the status line of the netplay views. UI thread only.
#pragma once
#include <stddef.h>

struct LauncherModel;

void launcher_netplay_model_init(LauncherModel* m);
// Netplay is offered and the host gave a client table: the netplay views act only then.
bool launcher_netplay_active(const LauncherModel* m);
// Non-zero when netplay is offered and the mounted disc meets the game's netplay needs.
int launcher_model_netplay_disc_ok(const LauncherModel* m);
// The client's room size (asked with the LAN flag and the game's player count) when above 1,
// else the game's player count when above 1, else 2; capped at 8; 2 for a null model.
int launcher_model_netplay_room_max_players(const LauncherModel* m, int lan);
// The message of a relayed start refusal, or null.
const char* launcher_model_relay_error_text(const char* code, bool flag);
// The status line of the netplay views, cut to 159 bytes; printf-style.
void np_status(LauncherModel* m, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

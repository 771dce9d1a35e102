// Small pure decisions of netplay start-up: the version and game lines of a LAN join message and
// their checks, and the choice of transport (direct, ICE or relay). Shared with the product's
// netplay build; callable from any thread.
#pragma once
#include <stddef.h>

extern "C" {

// Line 7 (version) and line 8 (game) of a LAN join message, cut to the buffer; empty when the
// message has fewer lines. Control bytes become '?' (the version also loses bytes above 0x7E).
void netplay_lan_join_version(const char* join, char* buf, size_t size);
void netplay_lan_join_game(const char* join, char* buf, size_t size);
// Both trim blanks; an empty or missing version reads "dev"; games must be equal and not empty.
int netplay_lan_version_ok(const char* a, const char* b);
int netplay_lan_game_ok(const char* a, const char* b);
// -1 impossible, 0 direct, 1 ICE, 2 relay; `transport` as in PsxNetplayConfig (2 LAN).
int psx_transport_decide(int transport, int force_relay, int a, int b, int c, int d, int ice_usable);
}

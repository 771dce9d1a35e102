// Session switches (see session_switches.h): one probe pointer, read on every call.
#include "core/session_switches.h"

namespace {
int (*s_netplay_active)(void) = nullptr;
}

int psx_netplay_active(void) { return s_netplay_active ? s_netplay_active() : 0; }
void psx_session_set_netplay_probe(int (*active)(void)) { s_netplay_active = active; }

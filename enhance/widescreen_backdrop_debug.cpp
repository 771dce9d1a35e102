// The backdrop-stretch debug switches (see the header).
#include "enhance/widescreen_backdrop_debug.h"

WsBackdropDebug g_ws_bd_debug;

void ws_backdrop_debug_set(const WsBackdropDebug* next) {
    if (next) g_ws_bd_debug = *next;
}

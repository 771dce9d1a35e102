// The 2D layers' views by command range, for the native-view and 2D-layer files and their tests;
// other folders use widescreen_native_view.h.
#pragma once
#include "enhance/widescreen_native_view.h"

extern WsViewLayer ws_view_layers[8];

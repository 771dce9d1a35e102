// The services the debug server's commands reach above it (debug_game.h, debug_route.h), filled
// from the host's disc tray, runtime menu, frame loop, audio output and game options. Called by
// start-up once, before the first frame.
#pragma once

void startup_debug_services_install(void);

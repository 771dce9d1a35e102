// Host input produced on request of the debug server: keys, gamepad buttons and the mouse become
// SDL events on the host event queue, so the next host frame handles them like a person's input.
// Nothing here touches the console port. Safe from any thread (SDL's queue takes pushes).
#pragma once
#include <stdint.h>

extern "C" {
// 1 when the event was queued; 0 for a name SDL does not know or a full queue.
int psx_debug_push_host_key(const char* name, int pressed, uint16_t mods);
int psx_debug_push_host_button(const char* name, int pressed);
// Motion to (x, y), then a wheel step when `wheel` is not 0, else a left click there.
int psx_debug_push_host_mouse(float x, float y, int wheel);
}

// A key press as the game window delivers it: an SDL key event on the queue, then the host
// frame's event drain, which hands it to the hotkeys and the open panels. Needs SDL's event
// subsystem; no window (the frame then counts as focused).
#pragma once
#include <cstdint>

namespace psx_test {

// False when the event could not be queued or the drain failed. `repeat`: the key's auto-repeat.
bool push_host_key(int32_t key, uint16_t mods = 0, bool repeat = false);

}  // namespace psx_test

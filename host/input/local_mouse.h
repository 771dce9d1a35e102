// Local mouse: the host pointer's motion gathered for a console mouse on a local port. Least
// form: no motion is gathered, so a reset (on focus changes and overrides) has nothing to drop.
#pragma once

extern "C" void psx_local_mouse_reset(void);

// Widescreen steps beside GP0 commands (coverage grid, screen-mask margins, reveal clear, tiled
// strips, HUD squash, feedback copy), filled into the GPU's step slots by
// enhance_widescreen_attach; detach restores "widescreen off".
#pragma once

void ws_steps_attach(void);
void ws_steps_detach(void);

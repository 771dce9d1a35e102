// The one thing the picture commands need from above: how to make the emulation side's VRAM
// exact before reading it (the active renderer's sync; none for the software rasteriser).
#pragma once

void debug_picture_set_sync(void (*sync)(void));

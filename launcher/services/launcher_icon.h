// Launcher icon writer: fits an RGBA picture (R, G, B, A bytes, rows from the top) into a square
// with a transparent border, writes it as a four-size icon file or a square PNG of our own
// minimal encoder, each through a temporary file replaced at once, and finds the icon of a game's
// save on a memory-card image.
#pragma once
#include <stdint.h>

void launcher_icon_square(const uint8_t* src, int width, int height, int size, int nearest, uint8_t* dst);
// 1 written, 0 not (nothing is left behind then).
int launcher_icon_write_ico(const char* path, const uint8_t* src, int width, int height, int nearest);
int launcher_icon_write_png(const char* path, const uint8_t* src, int width, int height, int size, int nearest);
// 1 when a save of one of the serials is on the card: its first 16 x 16 icon frame goes to `icon`
// (1024 bytes) and its directory frame (1-15) to `frame` when given.
int launcher_icon_from_memcard(const char* card_path, const char* const* serials, int count, uint8_t* icon,
                               int* frame);

// The launcher's own sheet of country flags: one PNG divided into a 26 x 26 grid (row = first
// letter, column = second letter of the regional-indicator pair). The emoji rasteriser asks it
// first for every flag cluster; the netplay pages ask whether a country code has a flag. UI
// thread only.
#pragma once
#include <stddef.h>

struct VantorEmojiImage;

// 1 when the PNG was loaded (it replaces an earlier sheet); 0 keeps the earlier one.
int vantor_emoji_flags_load(const char* path);
int vantor_emoji_flags_available(void);
// 1 when a sheet is loaded and the cell of the two letters (either case) holds a picture.
int vantor_emoji_flags_has(char a, char b);
// 1 and the two upper-case letters when the text is exactly one regional-indicator pair.
int vantor_emoji_flags_code(const char* text, size_t length, char* a, char* b);
// The cell scaled to `px` pixels high (alpha-weighted box filter).
int vantor_emoji_flags_render(char a, char b, int px, VantorEmojiImage* out);
// Drops the sheet (tests).
void vantor_emoji_flags_unload(void);

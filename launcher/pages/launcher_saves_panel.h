// The dashboard's saves panel: one tile per memory-card slot (card picture, Enabled switch, the
// card file's name, the used blocks as a count and as a strip of 15 squares, Browse and New), the
// cards behind tabs on a tabbed profile, else side by side with the Quick Mods tile when the game
// asks for it; a cartridge profile gets the battery-save row instead. Reads the model's inspected
// cards every frame; Browse only stores a path, New writes a freshly formatted card. Main thread,
// inside the frame.
#pragma once
#include <stdint.h>

#include "launcher/model/launcher_texture.h"

struct LauncherModel;
struct LauncherTheme;

void panel_save_draw(LauncherModel* m, const LauncherTheme* t);
void draw_memcard_slot(LauncherModel* m, const LauncherTheme* t, int slot);
void memcard_block_strip(const LauncherTheme* t, uint16_t mask);
// Blocks in use among bits 0..14 of the mask.
int memcard_blocks_in_use(uint16_t mask);
// What the game finds for a slot whose file the model inspected: a card (or, for a missing file,
// the fresh one the runtime makes), an unformatted card image, or no card, as the runtime leaves
// the slot empty for a file that is no card image.
enum class MemcardFileState { kCard, kUnformatted, kNotACard };
MemcardFileState memcard_file_state(const LauncherModel* m, int slot);
// The card's file name, or "Memory Card <slot + 1>" when the path names no file.
void memcard_display_name(const char* path, int slot, char* out, int size);

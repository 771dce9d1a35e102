// The launcher's memory-card files: the formatter of a new card file (and the model's operation
// that takes one as a slot's card), the saves of a card and the copy of a save between cards.
// The reader the model inspects a card with is the model's own (launcher_memcard_read.h). Any
// thread, but launcher_model_new_memcard on the launcher's main thread.
#pragma once
#include <string>

#include "launcher/model/launcher_memcard_read.h"
#include "launcher/model/launcher_model.h"
#include "sio/card_image.h"

// Formats a blank card at `path` (a new file) and puts it in the slot, marked fresh; false with
// nothing changed when it cannot (an existing file is never touched).
bool launcher_model_new_memcard(LauncherModel* m, int slot, const char* path);
// Writes a blank formatted 128 KiB card at `path`, which must not exist yet: 0 on success, -1 on
// failure (an existing file is never touched; a partly written card never remains). `error`
// (when given) receives the reason.
int vantorui_memcard_format_file(const char* path, std::string* error = nullptr);
// The whole saves of the card at `path` in directory order; their number (0 for no card).
int launcher_memcard_saves(const char* path, SioCardSave out[15]);
// Copies the save that starts at block `first` of the card at `from` onto the card at `to`, into
// its free blocks: 0 on success, -1 with `error` (when given) set to a line for the player. The
// source file is only read. The destination is replaced whole (a codec's payload after the image
// kept) or, when no file is there yet, created as a formatted card holding the save; a file that
// holds no formatted card is refused, never overwritten.
int launcher_memcard_copy_save(const char* from, int first, const char* to, std::string* error = nullptr);

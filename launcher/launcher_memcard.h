// The launcher's own reader of a memory-card file (whether it is a whole formatted 128 KiB card
// and which of its fifteen save blocks are in use, from the card's directory frames) and the
// formatter of a new card file. The reader serves the model when the host gives no card
// inspector, so block counts always come from the card. Any thread.
#pragma once
#include <string>

#include "launcher/launcher_records.h"
#include "sio/card_image.h"

// 0 for a null or empty path, else 1 with `out` filled (a missing, short or unformatted file
// gives formatted 0 and no used blocks).
int launcher_memcard_read(const char* path, VantorLauncherCMemcard* out);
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

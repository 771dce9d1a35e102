// The launcher model's own reader of a memory-card file: whether it is a whole formatted 128 KiB
// card and which of its fifteen save blocks are in use, from the card's directory frames. It
// serves the model when the host gives no card inspector, so block counts always come from the
// card. Any thread.
#pragma once
#include "launcher/model/launcher_records.h"

// 0 for a null or empty path, else 1 with `out` filled (a missing, short or unformatted file
// gives formatted 0 and no used blocks).
int launcher_memcard_read(const char* path, VantorLauncherCMemcard* out);

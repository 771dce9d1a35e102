// Gamepad descriptions of the sibling consoles for the gamepad mapping store (the PlayStation's
// is beside the store): the SNES pad, with the element names older SNES mapping files used and
// the row order of its controls page, and the N64 pad, whose input.ini sits beside the N64
// keyboard binding file. Callers hand the description to the store's operations.
#pragma once
#include "launcher/services/launcher_pad_binds.h"

extern const PadBindsSpec kSnesPadSpec;  // 12 inputs: up down left right select start a b x y l r
extern const PadBindsSpec kN64PadSpec;   // 18 inputs: a b z start, the d-pad, l r, the C buttons, the stick

// The store token of an element name that older SNES mapping files wrote ("LB" -> "leftshoulder");
// null for a name that is not one of them (a token already, or too long).
const char* vui_snes_pad_binds_legacy_token(const char* name);
// The SNES input shown in controls-page row 0..11 (up down left right a b x y l r start select);
// -1 for any other row.
int vui_snes_pad_binds_index_from_ui(int row);
// input.ini beside the N64 binding file.
void vui_n64_pad_binds_path(const char* n64_file, char* out, int out_size);

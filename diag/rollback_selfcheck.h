// Rollback self-check: a harness that replays a match's inputs to prove resimulation matches.
// The pad sampler asks it for a mash word and notes each pad; the input paths ask whether a
// resimulation or an input lock is on. Least form: never active, no word, nothing noted.
#pragma once
#include <stdint.h>

extern "C" {
int psx_selfcheck_resim_active(void);
int psx_selfcheck_input_locked(void);
int psx_selfcheck_mash_override(uint16_t* word);
void psx_selfcheck_note_pad(int player, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry,
                            uint8_t type);
}

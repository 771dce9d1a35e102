// TAS state save: while an input route plays under the reference GPU service model, complete
// machine-state captures at chosen frame returns (PSX_TAS_SAVE_STATE_AT, a comma list): the state
// file, raw images of both memory cards, and a "psx-tas-stateio-v3" manifest binding them to the
// run. Called by the CPU boundary inside the frame return; emulation thread only. A refused
// capture says why on stderr and the run goes on.
#pragma once
#include <cstdint>
#include <vector>

#include "core/cpu_state.h"

// The running machine's memory-card images (1 with the 131,072-byte image, 0 for no card);
// slot 0 or 1. Unset: both cards absent.
void tas_stateio_set_card_source(int (*card_image)(int slot, std::vector<uint8_t>* image));
void tas_stateio_save(CPUState* cpu, uint32_t return_number, uint64_t cycle);
// Forgets the deferred request (tests, next session).
void tas_stateio_reset();

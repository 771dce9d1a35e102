// State digests for replays: four CRC-32 values of the machine at a frame boundary, grouped so a
// mismatch also says where the states differ. core: CPU registers, the cycle counter and main
// RAM; av: VRAM; aux: SPU RAM; ext: the whole save-state image (every device's snapshot), so
// anything a save state restores is covered.
#pragma once
#include "core/cpu_state.h"
#include "state/replay_file.h"

namespace psx {

// False for a null CPU record or when the machine image cannot be taken (ext is then 0).
bool replay_state_digest(const CPUState* cpu, ReplayStateDigest* out);

}  // namespace psx

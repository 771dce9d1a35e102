// Shared between the slot files and the request queue of save states.
#pragma once
#include <cstdint>

namespace savestate_detail {
bool slot_ok(int slot);  // configured, content scope valid, slot 0..12
uint32_t bios();
uint32_t entry();
bool content_valid();
}  // namespace savestate_detail

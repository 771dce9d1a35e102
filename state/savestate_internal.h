// Shared between the slot files and the request queue of save states.
#pragma once
#include <cstdint>
#include <string>

namespace savestate_detail {
bool slot_ok(int slot);  // configured, content scope valid, slot 0..12
uint32_t bios();
uint32_t entry();
bool content_valid();
void ensure_folder();       // the save folder and its parents, made again if they went away
std::string thumb_bytes();  // the thumbnail file's bytes for the picture on screen now
}  // namespace savestate_detail

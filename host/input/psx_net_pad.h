// The 8-byte pad record one player's controller state travels in between local sampling,
// netplay, replays, the self-check and mods. Shared by the controller path (host/input), the
// netplay glue and the pad-record functions beside it.
#pragma once
#include <stdint.h>

struct PsxNetPad {
    uint16_t buttons;  // active low, 0xFFFF nothing pressed
    uint8_t lx, ly, rx, ry;  // 0x80 centre
    uint8_t type;   // 0 digital, 1 analog, 2 JogCon, 3 negCon; other values read as digital
    uint8_t valid;
};
static_assert(sizeof(PsxNetPad) == 8, "PsxNetPad is 8 bytes");

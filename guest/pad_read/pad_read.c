/* Reads both controller ports once per VBlank, through the SIO0 registers with no BIOS help, as
 * a game's pad routine would: command 0x42, the pad word and, from an analog pad, its four stick
 * bytes. Every reply is folded into a RAM log and a running sum, and a pressed button costs a
 * few extra cycles, so a machine fed other input ends in another state. Runs until stopped. */
#include "pad_port.h"
#include "psx_guest.h"

/* At fixed RAM offsets the host tests watch: the frame count (0xF0000), the running sum
 * (0xF0004) and the last 256 frames (from 0xF0100). */
#define pad_frames (*(volatile uint32_t*)0x800F0000)
#define pad_sum (*(volatile uint32_t*)0x800F0004)
#define pad_log ((volatile uint32_t*)0x800F0100)

/* One poll of port 0 or 1: the word and, for an analog reply (id 0x73), the sticks folded in. */
static uint32_t poll(int port) {
    uint32_t v;
    SIO_CTRL = port ? 0x3003 : 0x1003;
    xfer(0x01);
    uint8_t id = xfer(0x42);
    xfer(0x00);
    uint8_t lo = xfer(0x00), hi = xfer(0x00);
    v = ((uint32_t)hi << 8) | lo;
    if (id == 0x73) {
        uint32_t s = 0;
        int i;
        for (i = 0; i < 4; ++i) s = (s << 8) | xfer(0x00);
        v ^= s * 2654435761u;
    }
    SIO_CTRL = 0;
    return v | ((uint32_t)id << 24);
}

int main(void) {
    for (;;) {
        uint32_t spin;
        for (spin = 0; spin < 2000000 && !(I_STAT & 1); ++spin) {}
        I_STAT = ~1u;
        uint32_t p1 = poll(0), p2 = poll(1);
        uint32_t mix = p1 ^ (p2 << 7) ^ (p2 >> 25);
        pad_log[pad_frames & 255] = mix;
        pad_sum = pad_sum * 31u + mix;
        ++pad_frames;
        /* A held button takes the program a little longer, as game logic would. */
        for (spin = 0; spin < ((~p1 & 0xFFFF) ? 40u : 0u) + ((~p2 & 0xFFFF) ? 25u : 0u); ++spin) pad_sum += spin;
    }
    return 0;
}

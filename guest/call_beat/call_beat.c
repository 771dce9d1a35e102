/* A guest whose main loop calls one small function for ever, for the debug server's instruction
 * freeze: it prints the function's address (a test arms the freeze there) and then calls it with
 * JAL, as a game's loop calls its routines, keeping the running value at 0x800F0000. */
#include "psx_guest.h"

#define beat_value (*(volatile uint32_t*)0x800F0000)

__attribute__((noinline, noclone)) uint32_t call_beat_step(uint32_t n) { return n * 3u + 1u; }

int main(void) {
    guest_puts("call_beat: step at ");
    guest_put_hex32((uint32_t)&call_beat_step);
    guest_puts("\n");
    for (;;) beat_value = call_beat_step(beat_value);
    return 0;
}

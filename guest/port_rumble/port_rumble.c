/* Runs port 2's large rumble motor the way a game does: its rumble map set in configuration mode
 * (the small motor from a poll's first motor byte, the large from the second), then a poll of each
 * port every VBlank, port 2's carrying small 0 and large 0x80 and port 1's no motor bytes. The map
 * is sent over the first ten VBlanks, then "port 2 motors on" is said once. Runs until stopped. */
#include "pad_port.h"
#include "psx_guest.h"

static void send(int port, const uint8_t* tx, int n) {
    int i;
    SIO_CTRL = port ? 0x3003 : 0x1003;
    for (i = 0; i < n; ++i) xfer(tx[i]);
    SIO_CTRL = 0;
}

int main(void) {
    static const uint8_t enter[9] = {0x01, 0x43, 0x00, 0x01, 0x00, 0, 0, 0, 0};
    static const uint8_t map[9] = {0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
    static const uint8_t leave[9] = {0x01, 0x43, 0x00, 0x00, 0x00, 0, 0, 0, 0};
    static const uint8_t motors[9] = {0x01, 0x42, 0x00, 0x00, 0x80, 0, 0, 0, 0};
    static const uint8_t plain[9] = {0x01, 0x42, 0x00, 0, 0, 0, 0, 0, 0};
    int frame;
    for (frame = 0;; ++frame) {
        uint32_t spin;
        for (spin = 0; spin < 2000000 && !(I_STAT & 1); ++spin) {}
        I_STAT = ~1u;
        if (frame < 10) {
            send(1, enter, 9);
            send(1, map, 9);
            send(1, leave, 9);
        } else if (frame == 10) {
            guest_puts("port 2 motors on\n");
        }
        send(0, plain, 9);
        send(1, motors, 9);
    }
    return 0;
}

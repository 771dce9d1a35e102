/* Polls both controller ports once per VBlank through the SIO0 registers and says what answers:
 * a line "port N id I word W" whenever a port's device id or button word changes, and "port N
 * moved" when a mouse there reports motion after a still poll. A port with nothing in it reads
 * id FF. Runs until stopped. */
#include "pad_port.h"
#include "psx_guest.h"

struct Reply {
    uint32_t id, word;
    int moved;
};

static struct Reply poll(int port) {
    struct Reply r;
    SIO_CTRL = port ? 0x3003 : 0x1003;
    xfer(0x01);
    r.id = xfer(0x42);
    xfer(0x00);
    uint32_t lo = xfer(0x00), hi = xfer(0x00);
    r.word = (hi << 8) | lo;
    r.moved = 0;
    if (r.id == 0x12) {
        uint8_t dx = xfer(0x00), dy = xfer(0x00);
        r.moved = dx != 0 || dy != 0;
    } else if (r.id == 0x73) {
        int i;
        for (i = 0; i < 4; ++i) xfer(0x00);
    }
    SIO_CTRL = 0;
    return r;
}

int main(void) {
    struct Reply last[2] = {{0xFFFFFFFFu, 0, 0}, {0xFFFFFFFFu, 0, 0}};
    for (;;) {
        uint32_t spin;
        int port;
        for (spin = 0; spin < 2000000 && !(I_STAT & 1); ++spin) {}
        I_STAT = ~1u;
        for (port = 0; port < 2; ++port) {
            struct Reply r = poll(port);
            if (r.id != last[port].id || r.word != last[port].word) {
                guest_puts("port ");
                guest_put_dec(port + 1);
                guest_puts(" id ");
                guest_put_hex32(r.id);
                guest_puts(" word ");
                guest_put_hex32(r.word);
                guest_puts("\n");
            }
            if (r.moved && !last[port].moved) {
                guest_puts("port ");
                guest_put_dec(port + 1);
                guest_puts(" moved\n");
            }
            last[port] = r;
        }
    }
    return 0;
}

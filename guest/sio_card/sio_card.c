/* Polls the pad on port 1, then writes one memory-card sector and reads it back, all through the
 * SIO0 registers with no BIOS help except text output. Prints the pad's reply, the write status
 * and whether the read-back matched; an end-to-end test then checks card1.mcd on the host. */
#include "psx_guest.h"
#include "sio_card_frame.h"

#define SIO_DATA (*(volatile uint8_t*)0x1F801040)
#define SIO_STAT (*(volatile uint16_t*)0x1F801044)
#define SIO_CTRL (*(volatile uint16_t*)0x1F80104A)
#define I_STAT (*(volatile uint32_t*)0x1F801070)
#define I_MASK (*(volatile uint32_t*)0x1F801074)

static int last_ack;

static void select_port1(void) { SIO_CTRL = 0x1003; }
static void deselect(void) { SIO_CTRL = 0; }

/* One byte: send, wait for the reply, then for the ACK interrupt (bounded: the last byte of a
 * reply has none). */
static uint8_t xfer(uint8_t b) {
    int spin;
    SIO_DATA = b;
    for (spin = 0; spin < 100000 && !(SIO_STAT & 0x0002); ++spin) {}
    last_ack = 0;
    for (spin = 0; spin < 2000; ++spin) {
        if (I_STAT & 0x80) {
            last_ack = 1;
            break;
        }
    }
    uint8_t r = SIO_DATA;
    SIO_CTRL = 0x1013;
    I_STAT = ~0x80u;
    return r;
}

static void poll_pad(void) {
    uint8_t id, lo, hi;
    select_port1();
    xfer(0x01);
    id = xfer(0x42);
    xfer(0x00);
    lo = xfer(0x00);
    hi = xfer(0x00);
    deselect();
    guest_puts("pad ");
    guest_put_hex32(((uint32_t)id << 16) | ((uint32_t)hi << 8) | lo);
    guest_puts("\n");
}

static uint8_t card_write(void) {
    uint8_t msb = (uint8_t)(SIO_CARD_SECTOR >> 8), lsb = (uint8_t)SIO_CARD_SECTOR;
    uint8_t sum = msb ^ lsb, status;
    unsigned i;
    select_port1();
    xfer(0x81);
    xfer('W');
    xfer(0);
    xfer(0);
    xfer(msb);
    xfer(lsb);
    for (i = 0; i < 128; ++i) {
        xfer(sio_card_pattern(i));
        sum ^= sio_card_pattern(i);
    }
    xfer(sum);
    xfer(0);
    xfer(0);
    status = xfer(0);
    deselect();
    return status;
}

static int card_read_matches(void) {
    uint8_t msb = (uint8_t)(SIO_CARD_SECTOR >> 8), lsb = (uint8_t)SIO_CARD_SECTOR;
    int ok = 1;
    unsigned i;
    select_port1();
    xfer(0x81);
    xfer('R');
    xfer(0);
    xfer(0);
    xfer(msb);
    xfer(lsb);
    for (i = 0; i < 4; ++i) xfer(0);
    for (i = 0; i < 128; ++i)
        if (xfer(0) != sio_card_pattern(i)) ok = 0;
    xfer(0);                       /* checksum */
    if (xfer(0) != 'G') ok = 0;    /* end status */
    deselect();
    return ok;
}

int main(void) {
    uint8_t status;
    I_MASK = 0x80;  /* watched by polling only: interrupts stay disabled in the CPU */
    SIO_CTRL = 0x0040;
    poll_pad();
    status = card_write();
    guest_puts("card write ");
    guest_put_hex32(status);
    guest_puts(card_read_matches() ? "\ncard read ok\n" : "\ncard read bad\n");
    return 0;
}

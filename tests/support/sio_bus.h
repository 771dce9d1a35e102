// Drives the controller port through its registers the way a BIOS pad/card routine does:
// select a port, write a byte, let the guest clock run the byte time, read STAT and DATA and
// acknowledge the interrupt. Used by the port's unit tests and the host-side card program test.
#pragma once
#include <cstdint>
#include <vector>

namespace sio_bus {

struct Byte {
    uint8_t rx;
    bool ack;  // the device pulled ACK (STAT bit 7 seen after the ACK delay)
};

// sio_init, empty card slots, a connected digital pad on port 1, I_STAT cleared.
void reset();
void select(int port);  // CTRL = TX enable | DTR | ACK interrupt enable (| port 2)
void deselect();        // CTRL = 0
// One byte: DATA write, the 1088-cycle shift, the ACK delay, STAT then DATA read, CTRL ack.
Byte exchange(uint8_t tx);
// A whole selection: select, every byte, deselect.
std::vector<Byte> transfer(int port, const std::vector<uint8_t>& tx);
std::vector<uint8_t> rx_of(const std::vector<Byte>& bytes);

// Card command frames.
std::vector<uint8_t> read_frame(uint16_t sector);
std::vector<uint8_t> write_frame(uint16_t sector, const uint8_t data[128], int checksum_delta = 0);

}  // namespace sio_bus

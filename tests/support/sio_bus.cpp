// Register-level driver for the controller port (see sio_bus.h).
#include "sio_bus.h"

#include "core/interrupts.h"
#include "host/cards/memcard.h"
#include "sio/sio.h"

namespace sio_bus {

namespace {
constexpr uint32_t DATA = 0x1F801040u, STAT = 0x1F801044u, CTRL = 0x1F80104Au;
// The CTRL value of the current selection, kept so that exchange can add the acknowledge bit
// without dropping the selected port.
uint16_t ctrl_now;
}  // namespace

void reset() {
    memcard_reset();
    sio_init();
    // The port's reset keeps its settings: a test starts from a fresh process's.
    sio_set_legacy_cfg(0);
    sio_set_multitap_analog(0);
    sio_connect_pad(0);
    interrupts_set_stat(0);
    ctrl_now = 0;
}

void select(int port) {
    // Port 0 gives 0x1003; a nonzero port adds bit 13, giving 0x3003.
    ctrl_now = uint16_t(0x1003u | (port ? 0x2000u : 0u));
    sio_write(CTRL, ctrl_now);
}

void deselect() {
    ctrl_now = 0;
    sio_write(CTRL, 0);
}

Byte exchange(uint8_t tx) {
    sio_write(DATA, tx);
    sio_advance(1088);
    sio_advance(170);
    bool ack = (sio_read(STAT) & 0x80u) != 0;
    uint8_t rx = uint8_t(sio_read(DATA));
    // The acknowledge bit goes out on top of the selection bits, since writing 0x10 alone would
    // deselect the device in mid-frame. ctrl_now itself stays unchanged.
    sio_write(CTRL, ctrl_now | 0x10u);
    // Clears the controller line alone, so the next byte starts without a stale request and other
    // pending interrupts survive.
    interrupts_set_stat(interrupts_stat() & (~(1u << 7)));
    return {rx, ack};
}

std::vector<Byte> transfer(int port, const std::vector<uint8_t>& tx) {
    select(port);
    std::vector<Byte> out;
    // Keeps sending after a byte without ACK, so the result has one entry for each byte of `tx`.
    for (uint8_t b : tx) out.push_back(exchange(b));
    deselect();
    return out;
}

std::vector<uint8_t> rx_of(const std::vector<Byte>& bytes) {
    std::vector<uint8_t> v;
    for (const Byte& b : bytes) v.push_back(b.rx);
    return v;
}

std::vector<uint8_t> read_frame(uint16_t sector) {
    std::vector<uint8_t> f = {0x81, 'R', 0, 0, uint8_t(sector >> 8), uint8_t(sector), 0, 0, 0, 0};
    // The zeros clock out the reply's 128 data bytes, its checksum and its end byte.
    f.insert(f.end(), 130, 0);
    return f;
}

std::vector<uint8_t> write_frame(uint16_t sector, const uint8_t data[128], int checksum_delta) {
    uint8_t msb = uint8_t(sector >> 8), lsb = uint8_t(sector);
    std::vector<uint8_t> f = {0x81, 'W', 0, 0, msb, lsb};
    uint8_t c = msb ^ lsb;
    for (int i = 0; i < 128; ++i) {
        f.push_back(data[i]);
        c ^= data[i];
    }
    // A nonzero delta spoils the XOR of both sector bytes and the data, to test rejection. Sector
    // 0x0123 with zero data gives 0x22.
    f.push_back(uint8_t(c + checksum_delta));
    f.insert(f.end(), {0, 0, 0});
    return f;
}

}  // namespace sio_bus

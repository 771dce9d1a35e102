// The extras section of a save state: device state the older sections have no room for (SIO1,
// the port's device and its inputs, the card's present-hold, the drive's lid and warm route, the
// CD-audio ring's position, the GPU's drawing time still owed, port 2's pad machine). It travels
// under an id earlier readers skip, as tagged entries so a later build can add one without this
// reader refusing the file; a state without it (or without an entry) loads as before. The writer and loader call it; the devices own the
// layout of their entries.
#include <cstdint>
#include <cstring>

#include "cdrom/cdrom.h"
#include "gpu/gpu.h"
#include "sio/sio_snapshot.h"
#include "spu/spu.h"
#include "state/boot_state_internal.h"

namespace boot_state_detail {
namespace {

constexpr uint32_t tag(const char (&t)[5]) {
    return (uint32_t)(uint8_t)t[0] | (uint32_t)(uint8_t)t[1] << 8 | (uint32_t)(uint8_t)t[2] << 16 |
           (uint32_t)(uint8_t)t[3] << 24;
}

struct Entry {
    uint32_t tag;
    uint32_t (*bytes)();
    void (*write)(uint8_t*);
    bool (*read)(const uint8_t*, uint32_t, bool apply);
};

uint32_t ring_bytes() { return 4; }
void ring_write(uint8_t* o) { put32(o, spu_cd_ring_position()); }
bool ring_read(const uint8_t* d, uint32_t n, bool apply) {
    return n == 4 && spu_cd_ring_position_read(get32(d), apply ? 1 : 0);
}

const Entry kEntries[] = {
    {tag("SIOX"), sio_extra_snapshot_bytes, sio_extra_snapshot_write,
     [](const uint8_t* d, uint32_t n, bool a) { return sio_extra_snapshot_read(d, n, a ? 1 : 0) != 0; }},
    {tag("CDRX"), cdrom_extra_snapshot_bytes, cdrom_extra_snapshot_write,
     [](const uint8_t* d, uint32_t n, bool a) { return cdrom_extra_snapshot_read(d, n, a ? 1 : 0) != 0; }},
    {tag("SPCR"), ring_bytes, ring_write, ring_read},
    {tag("GPUB"), gpu_extra_snapshot_bytes, gpu_extra_snapshot_write,
     [](const uint8_t* d, uint32_t n, bool a) { return gpu_extra_snapshot_read(d, n, a ? 1 : 0) != 0; }},
    {tag("SIP2"), sio_pad2_snapshot_bytes, sio_pad2_snapshot_write,
     [](const uint8_t* d, uint32_t n, bool a) { return sio_pad2_snapshot_read(d, n, a ? 1 : 0) != 0; }},
};

const Entry* entry_of(uint32_t t) {
    for (const Entry& e : kEntries)
        if (e.tag == t) return &e;
    return nullptr;
}

}  // namespace

size_t extras_bytes() {
    size_t n = 0;
    for (const Entry& e : kEntries) n += 8 + e.bytes();
    return n;
}

void extras_write(uint8_t* o) {
    for (const Entry& e : kEntries) {
        const uint32_t n = e.bytes();
        put32(o, e.tag), put32(o + 4, n);
        e.write(o + 8);
        o += 8 + n;
    }
}

// Every entry is checked before any applies (apply false checks only). Unknown tags are a later
// build's and are skipped; a known one twice, or framing that does not add up, refuses.
bool extras_read(const uint8_t* d, size_t len, bool apply) {
    uint32_t seen = 0;
    for (size_t off = 0; off < len;) {
        if (len - off < 8) return false;
        const uint32_t t = get32(d + off), n = get32(d + off + 4);
        off += 8;
        if (n > len - off) return false;
        if (const Entry* e = entry_of(t)) {
            const uint32_t bit = 1u << (e - kEntries);
            if ((seen & bit) || !e->read(d + off, n, apply)) return false;
            seen |= bit;
        }
        off += n;
    }
    return true;
}

}  // namespace boot_state_detail

// Card read summary and data-write watch (see the header).
#include "diag/card_trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/state_contents.h"
#include "core/guest_context.h"
#include "core/memory.h"
#include "core/memory_hooks.h"
#include "core/psx_cycles.h"
#include "platform/lazy_memory.h"

namespace {

// Records two views of memory-card traffic: the first sector reads since a reset, and guest stores
// that match a byte the watch was armed with. The read list stops when full, whereas the write
// ring overwrites its oldest entry. The watch is one-shot: arming sets a flag bit in the memory
// map, and a matching store is recorded and disarms it until the next arming. Each change to the
// armed state must be followed by sync_store_watch, or the flag no longer agrees with it.
constexpr int kReads = 32;
constexpr uint32_t kWrites = 4096;

struct Reads {
    CardReadEntry entries[kReads];
    int count;
    uint64_t seq;
} s_reads;

// The awaited byte, with the card's position at arming time, kept here so that the entry can
// report it when the store comes later.
struct Armed {
    bool on;
    uint8_t byte, data_index, slot;
    uint16_t state;
};
// The total doubles as the next entry's seq, while head is the next slot to write and, once the
// ring has wrapped, the oldest entry.
struct Writes {
    uint64_t total;
    uint32_t head;
    Armed armed;
} s_write;
// Allocated on its first record and never freed (readers may hold it): a reset clears it in place.
PsxLazyArray<CardWriteEntry, kWrites> s_writes;
bool s_watch_on = false;  // the switch (a setting: a reset keeps it)

// The memory map's diagnostic store flag: bit 1 is this watch's, set exactly while it is armed.
constexpr int kStoreWatchBit = 2;
// Hands over the check before setting the bit, so a flagged store finds it in place. Other bits
// are preserved: flags of 5 become 7 when armed and 5 again when disarmed.
void sync_store_watch() {
    MemoryHooks h{};
    h.card_data_write_check = card_data_writes_check;
    memory_hooks_fill(&h);
    memory_set_diag_ram_store_watch(s_write.armed.on ? memory_diag_ram_store_watch() | kStoreWatchBit
                                                     : memory_diag_ram_store_watch() & ~kStoreWatchBit);
}

}  // namespace

void card_read_summary_record(int slot, uint8_t command, uint16_t sector, uint8_t checksum, int data_index,
                              const uint8_t* data) {
    // Keeps the earliest reads; a dropped one does not advance seq.
    if (s_reads.count >= kReads) return;
    CardReadEntry& e = s_reads.entries[s_reads.count++];
    e = CardReadEntry{s_reads.seq++, psx_get_cycle_count(), psx_current_function(), memory_last_store_pc(), sector,
                      uint8_t(slot), command, checksum, uint8_t(data_index), 0, {}};
    // Copies a fixed 16 bytes, so data must hold at least that many; null leaves the entry's bytes
    // zero.
    if (data) std::memcpy(e.data, data, sizeof e.data);
}

// Fills the dest that the record call left at zero in the newest entry, so it has to follow that
// call.
void card_read_summary_set_dest(uint32_t address) {
    if (s_reads.count) s_reads.entries[s_reads.count - 1].dest = address;
}

int card_read_summary_get(const CardReadEntry** out) {
    if (out) *out = s_reads.entries;
    return s_reads.count;
}

void card_read_summary_reset(void) { psx_record_reset(s_reads); }

void card_data_writes_configure_from_env(void) {
    const char* v = std::getenv("PSX_CARD_DATA_WRITES");
    // Only the first character counts: "01" leaves the watch off.
    card_data_writes_set_enabled(v && v[0] && v[0] != '0');
    if (s_watch_on) std::printf("ambertide: card data-write watch ARMED (PSX_CARD_DATA_WRITES)\n");
}

void card_data_writes_set_enabled(int on) {
    s_watch_on = on != 0;
    // A pending arming must be dropped here, because the check looks at armed.on and not at the
    // switch.
    if (!s_watch_on) s_write.armed.on = false;
    sync_store_watch();
}

int card_data_writes_enabled(void) { return s_watch_on ? 1 : 0; }

void card_data_writes_arm(uint8_t byte, int card_state, int data_index, int slot) {
    if (!s_watch_on) return;
    s_write.armed = Armed{true, byte, uint8_t(data_index), uint8_t(slot), uint16_t(card_state)};
    sync_store_watch();
}

int card_data_writes_check(uint32_t address, uint32_t value, uint32_t size) {
    const Armed& a = s_write.armed;
    // Only the low byte is compared: armed with 0x41, a store of 0x12345641 matches but 0x41000000
    // does not. A mismatch leaves the watch armed.
    if (!a.on || (value & 0xFFu) != a.byte) return 0;
    s_writes.slot(s_write.head) = CardWriteEntry{s_write.total, psx_get_cycle_count(), address,
                                                 memory_last_store_pc(), psx_current_function(),
                                                 value, a.state, a.data_index, uint8_t(size), a.slot};
    s_write.head = (s_write.head + 1) % kWrites;
    ++s_write.total;
    // Comes after the entry is built, since a refers to this same record.
    s_write.armed.on = false;
    sync_store_watch();
    return 1;
}

// After a wrap, reading in order starts at head: a total of 5000 gives head 904 and 4096 valid
// entries. Before that, it starts at slot 0.
uint32_t card_data_writes_get(const CardWriteEntry** ring, uint64_t* total, uint32_t* head) {
    if (ring) *ring = s_writes.data();
    if (total) *total = s_write.total;
    if (head) *head = s_write.head;
    return s_writes.data() ? uint32_t(s_write.total < kWrites ? s_write.total : kWrites) : 0;
}

void card_data_writes_reset(void) {
    s_writes.clear();
    psx_record_reset(s_write);
    // Resetting the record also disarmed the watch, so the memory map's bit has to be brought in
    // line.
    sync_store_watch();
}

void card_trace_reset(void) {
    card_read_summary_reset();
    card_data_writes_reset();
}

const PsxStateRecord* card_trace_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("card_trace.reads", s_reads, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("card_trace.writes", s_write, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_OBJECT("card_trace.write_ring", s_writes, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("card_trace.switch", s_watch_on, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

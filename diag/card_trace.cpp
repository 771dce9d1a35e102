// Card read summary and data-write watch (see the header).
#include "diag/card_trace.h"

#include <cstring>

#include "core/guest_context.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "platform/lazy_memory.h"

namespace {

constexpr int kReads = 32;
constexpr uint32_t kWrites = 4096;

CardReadEntry s_reads[kReads];
int s_read_count = 0;
uint64_t s_read_seq = 0;

PsxLazyArray<CardWriteEntry, kWrites> s_writes;
uint64_t s_write_total = 0;
uint32_t s_write_head = 0;
struct Armed {
    bool on;
    uint8_t byte, data_index, slot;
    uint16_t state;
} s_armed;

}  // namespace

void card_read_summary_record(int slot, uint8_t command, uint16_t sector, uint8_t checksum, int data_index,
                              const uint8_t* data) {
    if (s_read_count >= kReads) return;
    CardReadEntry& e = s_reads[s_read_count++];
    e = CardReadEntry{s_read_seq++, psx_get_cycle_count(), g_debug_current_func_addr, g_memory_scratch.g_debug_last_store_pc, sector,
                      uint8_t(slot), command, checksum, uint8_t(data_index), 0, {}};
    if (data) std::memcpy(e.data, data, sizeof e.data);
}

void card_read_summary_set_dest(uint32_t address) {
    if (s_read_count) s_reads[s_read_count - 1].dest = address;
}

int card_read_summary_get(const CardReadEntry** out) {
    if (out) *out = s_reads;
    return s_read_count;
}

void card_read_summary_reset(void) {
    s_read_count = 0;
    s_read_seq = 0;
}

void card_data_writes_arm(uint8_t byte, int card_state, int data_index, int slot) {
    s_armed = Armed{true, byte, uint8_t(data_index), uint8_t(slot), uint16_t(card_state)};
}

int card_data_writes_check(uint32_t address, uint32_t value, uint32_t size) {
    if (!s_armed.on || (value & 0xFFu) != s_armed.byte) return 0;
    s_writes.slot(s_write_head) = CardWriteEntry{s_write_total, psx_get_cycle_count(), address, g_memory_scratch.g_debug_last_store_pc,
                                                 g_debug_current_func_addr, value, s_armed.state, s_armed.data_index,
                                                 uint8_t(size), s_armed.slot};
    s_write_head = (s_write_head + 1) % kWrites;
    ++s_write_total;
    s_armed.on = false;
    return 1;
}

uint32_t card_data_writes_get(const CardWriteEntry** ring, uint64_t* total, uint32_t* head) {
    if (ring) *ring = s_writes.data();
    if (total) *total = s_write_total;
    if (head) *head = s_write_head;
    return s_writes.data() ? uint32_t(s_write_total < kWrites ? s_write_total : kWrites) : 0;
}

void card_data_writes_reset(void) {
    s_writes.clear();
    s_write_total = 0;
    s_write_head = 0;
    s_armed = Armed{};
}

// Memory-card read summary and data-write watch, for debugging how a game reads its card. The
// summary keeps the first 32 completed sector reads after a reset; the watch is armed with each
// data byte the card hands the guest and records the next guest store whose low byte equals it,
// which shows where the game buffers card data. Fed by the SIO port's hooks; emulation thread only.
// The watch sees RAM stores only (the store path's slow RAM path calls it).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"

struct CardReadEntry {
    uint64_t seq, cycle;
    uint32_t cur_fn, store_pc;
    uint16_t sector;
    uint8_t slot, command, checksum, data_index;
    uint32_t dest;
    uint8_t data[16];
};

struct CardWriteEntry {
    uint64_t seq, cycle;
    uint32_t address, store_pc, cur_fn, value;
    uint16_t card_state;
    uint8_t data_index, size, slot;
};

void card_read_summary_record(int slot, uint8_t command, uint16_t sector, uint8_t checksum, int data_index,
                              const uint8_t* data);
void card_read_summary_set_dest(uint32_t address);
// The module's entries and how many are held (0..32).
int card_read_summary_get(const CardReadEntry** out);
void card_read_summary_reset(void);

// The watch's switch: off by default, on from PSX_CARD_DATA_WRITES (not empty, not "0...") or the
// setter. Only an armed watch sends guest stores down the memory map's slow path, and it is armed
// only while the switch is on.
void card_data_writes_configure_from_env(void);
void card_data_writes_set_enabled(int on);
int card_data_writes_enabled(void);
// Replaces the previous arming (nothing while the switch is off).
void card_data_writes_arm(uint8_t byte, int card_state, int data_index, int slot);
// The store hook: 1 when this store was recorded (and the watch disarmed).
int card_data_writes_check(uint32_t address, uint32_t value, uint32_t size);
// min(total, 4,096) entries of the ring; each out-pointer optional.
uint32_t card_data_writes_get(const CardWriteEntry** ring, uint64_t* total, uint32_t* head);
void card_data_writes_reset(void);
// Machine reset: both empty (the write ring keeps its block).
void card_trace_reset(void);
const PsxStateRecord* card_trace_state_records(size_t* count);

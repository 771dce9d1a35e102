// The memory-card machine that answers a selection beginning with 0x81: read ('R'), write ('W')
// and identify ('S') over 128-byte sectors of the images memcard.cpp holds. Each port keeps a
// saved copy of the machine so a transfer interrupted by a pad poll resumes; a write reaches the
// card file before its status byte is sent. Fed by the byte router in sio.cpp.
#include <cstring>

#include "core/psx_cycles.h"
#include "sio/leastform_sio_diag.h"
#include "host/memcard.h"
#include "sio/sio.h"
#include "sio/sio_internal.h"

uint32_t mc_state, mc_slot;
uint8_t mc_cmd, mc_sector_msb, mc_sector_lsb;
uint16_t mc_sector;
uint8_t mc_data[128];
uint32_t mc_data_idx;
uint8_t mc_checksum, mc_flag = 0x08;
SioCardMachine mc_slots[2];

uint32_t sio_mc_probe_count, sio_mc_ack_count, sio_mc_cmd_count, sio_mc_read_count,
    sio_mc_read_done, sio_mc_abort_count, sio_mc_abort_state, sio_mc_abort_ctrl,
    sio_mc_last_caller, sio_mc_max_state;
int sio_byte_aborted;

namespace {

int hold_armed;
uint64_t hold_cycle;
uint32_t hold_seq;
int freeze_last;
constexpr uint64_t kHoldCycles = 5644800;  // one sixth of a second of guest time

uint8_t reply(uint8_t rx, bool ack, uint32_t next) {
    sio_rx_data = rx;
    sio_stat |= SIO_STAT_TX_READY | SIO_STAT_RX_READY | SIO_STAT_TX_DONE;
    if (ack) sio_stat |= SIO_STAT_ACK;
    uint32_t from = mc_state;
    mc_state = next;
    // A record closes when the machine goes back to idle (or silence) from a live state.
    if ((next == 0 || next == 23) && from != 0 && from != 23 && sio_diag_txn_is_open()) {
        int end = (from == 12 || from == 18 || from == 22) ? 1 : from == 1 ? 5 : 6;
        sio_diag_txn_close(end);
    }
    return uint8_t(sio_stat);
}

uint8_t sector_checksum() {
    uint8_t c = mc_sector_msb ^ mc_sector_lsb;
    for (uint8_t b : mc_data) c ^= b;
    return c;
}

void store_and_flush() {
    memcard_write_sector(int(mc_slot), mc_sector, mc_data);
    memcard_flush(int(mc_slot));
}

void decide_write_status(uint8_t received) {
    bool match = sector_checksum() == received;
    if (sio_source_card) {
        mc_checksum = !match ? 'N' : mc_sector >= 1024 ? 0xFF : 'G';
        return;
    }
    if (mc_sector >= 1024) {
        mc_checksum = 0xFF;
    } else if (!match) {
        mc_checksum = 'N';
    } else {
        store_and_flush();
        mc_checksum = memcard_last_flush_result(int(mc_slot)) < 0 ? 'N' : 'G';
    }
}

void copy_out(SioCardMachine& m) {
    m.state = mc_state;
    m.cmd = mc_cmd;
    m.sector = mc_sector;
    m.msb = mc_sector_msb;
    m.lsb = mc_sector_lsb;
    memcpy(m.data, mc_data, 128);
    m.data_idx = mc_data_idx;
    m.checksum = mc_checksum;
    m.flag = mc_flag;
}

void clear_words(SioCardMachine& m) {
    m.state = 0;
    m.cmd = 0;
    m.sector = 0;
    m.msb = m.lsb = 0;
    m.data_idx = 0;
    m.checksum = 0;
}

}  // namespace

uint8_t mc_process_byte(uint8_t b) {
    if (mc_state > sio_mc_max_state) sio_mc_max_state = mc_state;
    const bool ref = sio_source_card != 0;
    switch (mc_state) {
    case 0:
        if (b == 0x81 && memcard_is_present(int(selected_slot))) {
            sio_mc_ack_count++;
            mc_slot = selected_slot;
            return reply(0xFF, true, 1);
        }
        return reply(0xFF, false, 0);
    case 1:
        sio_mc_cmd_count++;
        if (b == 'R' || b == 'W' || (b == 'S' && !ref)) {
            mc_cmd = b;
            if (b == 'R') sio_mc_read_count++;
            return reply(mc_flag, true, 2);
        }
        return ref ? reply(mc_flag, false, 23) : reply(0xFF, false, 0);
    case 2: return reply(0x5A, true, 3);
    case 3: return reply(0x5D, true, mc_cmd == 'S' ? 19 : 4);
    case 4:
        mc_sector_msb = b;
        return reply(0x00, true, 5);
    case 5:
        mc_sector_lsb = b;
        mc_sector = uint16_t(mc_sector_msb << 8 | mc_sector_lsb);
        if (mc_cmd == 'R') {
            if (mc_sector >= 1024 || memcard_read_sector(int(mc_slot), mc_sector, mc_data) != 0)
                memset(mc_data, 0xFF, 128);
            mc_data_idx = 0;
            mc_checksum = sector_checksum();
            return reply(ref ? mc_sector_msb : 0x00, true, 6);
        }
        mc_data_idx = 0;
        return reply(mc_sector_msb, true, 13);
    case 6: return reply(0x5C, true, 7);
    case 7: return reply(0x5D, true, 8);
    case 8: return reply(ref && mc_sector >= 1024 ? 0xFF : mc_sector_msb, true, 9);
    case 9:
        if (ref && mc_sector >= 1024) return reply(0xFF, false, 23);
        mc_data_idx = 0;
        return reply(mc_sector_lsb, true, 10);
    case 10: {
        uint8_t v = mc_data[mc_data_idx & 127];
        mc_data_idx++;
        return reply(v, true, mc_data_idx >= 128 ? 11 : 10);
    }
    case 11: return reply(mc_checksum, true, 12);
    case 12:
        sio_mc_read_done++;
        card_read_summary_record(int(mc_slot), mc_cmd, mc_sector, mc_checksum, int(mc_data_idx),
                                 mc_data);
        return reply(mc_sector >= 1024 ? 0xFF : 'G', false, ref ? 23 : 0);
    case 13:
        mc_data[0] = b;
        mc_data_idx = 1;
        return reply(mc_sector_lsb, true, 14);
    case 14: {
        uint8_t prev = mc_data[(mc_data_idx - 1) & 127];
        mc_data[mc_data_idx & 127] = b;
        mc_data_idx++;
        return reply(ref ? prev : 0x00, true, mc_data_idx >= 128 ? 15 : 14);
    }
    case 15:
        decide_write_status(b);
        return reply(ref ? mc_data[127] : 0x00, true, 16);
    case 16: return reply(0x5C, true, 17);
    case 17:
        if (ref) {
            if (mc_checksum == 'G') store_and_flush();
            mc_flag = 0;
        }
        return reply(0x5D, true, 18);
    case 18:
        mc_flag = 0;
        return reply(mc_checksum, false, ref ? 23 : 0);
    case 19: return reply(0x04, true, 20);
    case 20: return reply(0x00, true, 21);
    case 21: return reply(0x00, true, 22);
    case 22: return reply(0x80, false, 0);
    case 23: return reply(0xFF, false, 23);
    default: return reply(0xFF, false, 0);
    }
}

void card_data_writes_arm_note(uint8_t byte) {
    card_data_writes_arm(byte, int(mc_state), int(mc_data_idx), int(mc_slot));
}

void mc_reset_all(void) {
    mc_state = mc_slot = 0;
    mc_cmd = mc_sector_msb = mc_sector_lsb = 0;
    mc_sector = 0;
    memset(mc_data, 0, 128);
    mc_data_idx = 0;
    mc_checksum = 0;
    mc_flag = 0x08;
    memset(mc_slots, 0, sizeof mc_slots);
    mc_slots[0].flag = mc_slots[1].flag = 0x08;
    sio_mc_probe_count = sio_mc_ack_count = sio_mc_cmd_count = sio_mc_read_count = 0;
    sio_mc_read_done = sio_mc_abort_count = sio_mc_abort_state = sio_mc_abort_ctrl = 0;
    sio_mc_last_caller = sio_mc_max_state = 0;
    hold_armed = 0;
    freeze_last = 0;
}

void mc_save_live(uint32_t slot) { copy_out(mc_slots[slot & 1]); }

void mc_restore_live(uint32_t slot) {
    const SioCardMachine& m = mc_slots[slot & 1];
    mc_state = m.state;
    mc_cmd = m.cmd;
    mc_sector = m.sector;
    mc_sector_msb = m.msb;
    mc_sector_lsb = m.lsb;
    memcpy(mc_data, m.data, 128);
    mc_data_idx = m.data_idx;
    mc_checksum = m.checksum;
    mc_flag = m.flag;
}

void mc_clear_machines(int) {
    mc_state = 0;
    mc_cmd = 0;
    mc_sector = 0;
    mc_sector_msb = mc_sector_lsb = 0;
    mc_data_idx = 0;
    mc_checksum = 0;
    clear_words(mc_slots[0]);
    clear_words(mc_slots[1]);
}

void mc_clear_state_words(void) {
    mc_state = 0;
    mc_slots[0].state = mc_slots[1].state = 0;
}

void sio_mc_note_abort(uint32_t state, uint16_t ctrl) {
    sio_mc_abort_count++;
    sio_mc_abort_state = state;
    sio_mc_abort_ctrl = ctrl;
    sio_byte_aborted = 1;
}

int sio_card_protocol_active(void) {
    return mc_state != 0 || mc_slots[0].state != 0 || mc_slots[1].state != 0;
}

int sio_hold_present_for_card(void) {
    if (!sio_card_protocol_active()) {
        hold_armed = 0;
        return 0;
    }
    uint32_t seq = sio_diag_trace_seq();
    uint64_t now = psx_get_cycle_count();
    if (!hold_armed || seq != hold_seq) {
        hold_armed = 1;
        hold_seq = seq;
        hold_cycle = now;
        return 1;
    }
    return now - hold_cycle < kHoldCycles ? 1 : 0;
}

uint32_t sio_get_mc_probe_count(void) { return sio_mc_probe_count; }
uint32_t sio_get_mc_ack_count(void) { return sio_mc_ack_count; }
uint32_t sio_get_mc_cmd_count(void) { return sio_mc_cmd_count; }
uint32_t sio_get_mc_read_count(void) { return sio_mc_read_count; }
uint32_t sio_get_mc_read_done(void) { return sio_mc_read_done; }
uint32_t sio_get_mc_abort_count(void) { return sio_mc_abort_count; }
uint32_t sio_get_mc_abort_state(void) { return sio_mc_abort_state; }
uint32_t sio_get_mc_abort_ctrl(void) { return sio_mc_abort_ctrl; }
uint32_t sio_get_mc_last_caller(void) { return sio_mc_last_caller; }
uint32_t sio_get_mc_max_state(void) { return sio_mc_max_state; }

int sio_get_freeze_diag(int* pending, int* countdown, uint16_t* stat, uint16_t* ctrl,
                        int* card_active) {
    if (pending) *pending = int(sio_irq_pending);
    if (countdown) *countdown = int(sio_irq_countdown);
    if (stat) *stat = sio_stat;
    if (ctrl) *ctrl = sio_ctrl;
    freeze_last = sio_card_protocol_active();
    if (card_active) *card_active = freeze_last;
    return freeze_last;
}

// The memory-card machine that answers a selection beginning with 0x81: read ('R'), write ('W')
// and identify ('S') over 128-byte sectors of the card images behind sio_card_hooks. Each port keeps a
// saved copy of the machine so a transfer interrupted by a pad poll resumes; a write reaches the
// card file before its status byte is sent. Fed by the byte router in sio.cpp.
#include <cstring>

#include "core/psx_cycles.h"
#include "sio/sio.h"
#include "sio/sio_internal.h"

// Each received byte moves one state machine a single step, and reply() is where a step publishes
// its answer, sets ACK and enters the next state. States 0 to 5 take the selection, command and
// sector number; reads go on through 6 to 12, writes through 13 to 18 and identify through 19 to
// 22, while 23 stays silent. The live machine does the work, and save and restore swap it with a
// per-port copy. The sio_source_card setting selects a second reply model with different echoes
// and error order.
SioCardState g_sio_card;

SioCardHooks sio_card_hooks;

void sio_set_card_hooks(const SioCardHooks* hooks) { sio_card_hooks = hooks ? *hooks : SioCardHooks{}; }

namespace {

int card_present(int slot) { return sio_card_hooks.is_present && sio_card_hooks.is_present(slot); }

constexpr uint64_t kHoldCycles = 5644800;  // one sixth of a second of guest time

// Completes one byte exchange. With ack false the ACK bit is left as it was, not cleared. The
// previous state is kept in a local because the record's end type depends on where the machine
// came from, and mc_state is already overwritten by then.
uint8_t reply(uint8_t rx, bool ack, uint32_t next) {
    g_sio.sio_rx_data = rx;
    g_sio.sio_stat |= SIO_STAT_TX_READY | SIO_STAT_RX_READY | SIO_STAT_TX_DONE;
    if (ack) g_sio.sio_stat |= SIO_STAT_ACK;
    uint32_t from = g_sio_card.live.mc_state;
    g_sio_card.live.mc_state = next;
    // A record closes when the machine goes back to idle (or silence) from a live state.
    if ((next == 0 || next == 23) && from != 0 && from != 23 && sio_diag_txn_is_open()) {
        // End type 1 marks a finished read, write or identify, 5 a command refused in state 1, and
        // 6 a stop anywhere else, such as state 9 going silent.
        int end = (from == 12 || from == 18 || from == 22) ? 1 : from == 1 ? 5 : 6;
        sio_diag_txn_close(end);
    }
    return uint8_t(g_sio.sio_stat);
}

// XOR of both sector bytes and all 128 data bytes. For sector 0x0102 filled with 0xFF the even
// number of equal bytes cancels out, leaving 0x01 ^ 0x02 = 0x03.
uint8_t sector_checksum() {
    uint8_t c = g_sio_card.live.mc_sector_msb ^ g_sio_card.live.mc_sector_lsb;
    for (uint8_t b : g_sio_card.live.mc_data) c ^= b;
    return c;
}

// Stores the sector and flushes the card: the end status, 'N' when the card file was not written.
uint8_t store_and_flush() {
    const int slot = int(g_sio_card.mc_slot);
    if (sio_card_hooks.write_sector)
        sio_card_hooks.write_sector(slot, g_sio_card.live.mc_sector, g_sio_card.live.mc_data);
    if (sio_card_hooks.flush) sio_card_hooks.flush(slot);
    // The result is asked for after the flush, since it describes that flush. An unset hook counts
    // as a failure, so without card storage the answer is 'N'.
    const int flushed = sio_card_hooks.last_flush_result ? sio_card_hooks.last_flush_result(slot) : -1;
    return flushed < 0 ? 'N' : 'G';
}

// Leaves the write's end status in mc_checksum, which state 18 sends. The two models rank errors
// differently: sector 1024 with a bad checksum gives 'N' under sio_source_card and 0xFF otherwise.
// The first model stores nothing here; its 'G' is provisional until state 17 writes the sector.
void decide_write_status(uint8_t received) {
    bool match = sector_checksum() == received;
    if (g_sio_settings.sio_source_card) {
        g_sio_card.live.mc_checksum = !match ? 'N' : g_sio_card.live.mc_sector >= 1024 ? 0xFF : 'G';
        return;
    }
    if (g_sio_card.live.mc_sector >= 1024) {
        g_sio_card.live.mc_checksum = 0xFF;
    } else if (!match) {
        g_sio_card.live.mc_checksum = 'N';
    } else {
        g_sio_card.live.mc_checksum = store_and_flush();
    }
}

// mc_flag and the data buffer are left alone, so clearing a transfer does not bring back the flag
// that a completed write has cleared.
void clear_words(SioCardMachine& m) {
    m.mc_state = 0;
    m.mc_cmd = 0;
    m.mc_sector = 0;
    m.mc_sector_msb = m.mc_sector_lsb = 0;
    m.mc_data_idx = 0;
    m.mc_checksum = 0;
}

}  // namespace

uint8_t mc_process_byte(uint8_t b) {
    // Sampled on entry, so a state counts only once a byte arrives in it.
    if (g_sio_card.live.mc_state > g_sio_counts.mc_max_state) g_sio_counts.mc_max_state = g_sio_card.live.mc_state;
    const bool ref = g_sio_settings.sio_source_card != 0;
    switch (g_sio_card.live.mc_state) {
    case 0:
        if (b == 0x81 && card_present(int(g_sio.selected_slot))) {
            g_sio_counts.mc_ack_count++;
            // The slot is latched at selection, and the later storage calls use this copy instead
            // of the current selected_slot.
            g_sio_card.mc_slot = g_sio.selected_slot;
            return reply(0xFF, true, 1);
        }
        return reply(0xFF, false, 0);
    case 1:
        g_sio_counts.mc_cmd_count++;
        if (b == 'R' || b == 'W' || (b == 'S' && !ref)) {
            g_sio_card.live.mc_cmd = b;
            if (b == 'R') g_sio_counts.mc_read_count++;
            return reply(g_sio_card.live.mc_flag, true, 2);
        }
        // A refused command gets no ACK in either model. One goes silent in state 23 until the
        // state is cleared or replaced from outside this function; the other returns to idle and
        // can take a new 0x81 at once.
        return ref ? reply(g_sio_card.live.mc_flag, false, 23) : reply(0xFF, false, 0);
    case 2: return reply(0x5A, true, 3);
    case 3: return reply(0x5D, true, g_sio_card.live.mc_cmd == 'S' ? 19 : 4);
    case 4:
        g_sio_card.live.mc_sector_msb = b;
        return reply(0x00, true, 5);
    case 5:
        g_sio_card.live.mc_sector_lsb = b;
        g_sio_card.live.mc_sector = uint16_t(g_sio_card.live.mc_sector_msb << 8 | g_sio_card.live.mc_sector_lsb);
        if (g_sio_card.live.mc_cmd == 'R') {
            // The whole sector is fetched here, before any data byte is due. An out-of-range
            // sector, an unset hook or a failed read fills the buffer with 0xFF, and the checksum
            // below is then computed over that fill, so the transfer still agrees with itself.
            if (g_sio_card.live.mc_sector >= 1024 || !sio_card_hooks.read_sector ||
                sio_card_hooks.read_sector(int(g_sio_card.mc_slot), g_sio_card.live.mc_sector,
                                           g_sio_card.live.mc_data) != 0)
                memset(g_sio_card.live.mc_data, 0xFF, 128);
            g_sio_card.live.mc_data_idx = 0;
            g_sio_card.live.mc_checksum = sector_checksum();
            return reply(ref ? g_sio_card.live.mc_sector_msb : 0x00, true, 6);
        }
        g_sio_card.live.mc_data_idx = 0;
        return reply(g_sio_card.live.mc_sector_msb, true, 13);
    case 6: return reply(0x5C, true, 7);
    case 7: return reply(0x5D, true, 8);
    case 8: return reply(ref && g_sio_card.live.mc_sector >= 1024 ? 0xFF : g_sio_card.live.mc_sector_msb, true, 9);
    case 9:
        // Under sio_source_card a bad sector ends here, after 0xFF went out for the high byte. The
        // other model carries on with 128 fill bytes and reports 0xFF as the status in state 12.
        if (ref && g_sio_card.live.mc_sector >= 1024) return reply(0xFF, false, 23);
        g_sio_card.live.mc_data_idx = 0;
        return reply(g_sio_card.live.mc_sector_lsb, true, 10);
    case 10: {
        uint8_t v = g_sio_card.live.mc_data[g_sio_card.live.mc_data_idx & 127];
        g_sio_card.live.mc_data_idx++;
        // Index 127 is the last one sent: the increment makes it 128 and the checksum follows. The
        // mask above keeps the access inside the buffer whatever the index holds.
        return reply(v, true, g_sio_card.live.mc_data_idx >= 128 ? 11 : 10);
    }
    case 11: return reply(g_sio_card.live.mc_checksum, true, 12);
    case 12:
        g_sio_counts.mc_read_done++;
        if (sio_hooks.card_read_summary)
            sio_hooks.card_read_summary(int(g_sio_card.mc_slot), g_sio_card.live.mc_cmd, g_sio_card.live.mc_sector,
                                        g_sio_card.live.mc_checksum, int(g_sio_card.live.mc_data_idx),
                                        g_sio_card.live.mc_data);
        return reply(g_sio_card.live.mc_sector >= 1024 ? 0xFF : 'G', false, ref ? 23 : 0);
    case 13:
        // Bytes travel both ways at once, so the first data byte arrives while the low sector byte
        // is being echoed. State 14 therefore handles only the remaining 127, starting at index 1.
        g_sio_card.live.mc_data[0] = b;
        g_sio_card.live.mc_data_idx = 1;
        return reply(g_sio_card.live.mc_sector_lsb, true, 14);
    case 14: {
        uint8_t prev = g_sio_card.live.mc_data[(g_sio_card.live.mc_data_idx - 1) & 127];
        g_sio_card.live.mc_data[g_sio_card.live.mc_data_idx & 127] = b;
        g_sio_card.live.mc_data_idx++;
        return reply(ref ? prev : 0x00, true, g_sio_card.live.mc_data_idx >= 128 ? 15 : 14);
    }
    case 15:
        // This byte is the sender's checksum, not data. The status must be settled now because in
        // the default model this is the step that stores the sector.
        decide_write_status(b);
        return reply(ref ? g_sio_card.live.mc_data[127] : 0x00, true, 16);
    case 16: return reply(0x5C, true, 17);
    case 17:
        if (ref) {
            // The status byte follows at state 18, so a write that did not reach the file says so.
            if (g_sio_card.live.mc_checksum == 'G') g_sio_card.live.mc_checksum = store_and_flush();
            g_sio_card.live.mc_flag = 0;
        }
        return reply(0x5D, true, 18);
    case 18:
        // mc_flag is what state 1 answers to a command, so after a write has run to its end the
        // next command sees 0 instead of the 0x08 set at reset.
        g_sio_card.live.mc_flag = 0;
        return reply(g_sio_card.live.mc_checksum, false, ref ? 23 : 0);
    case 19: return reply(0x04, true, 20);
    case 20: return reply(0x00, true, 21);
    case 21: return reply(0x00, true, 22);
    case 22: return reply(0x80, false, 0);
    case 23: return reply(0xFF, false, 23);
    default: return reply(0xFF, false, 0);
    }
}

void card_data_writes_arm_note(uint8_t byte) {
    if (sio_hooks.card_data_writes_arm)
        sio_hooks.card_data_writes_arm(byte, int(g_sio_card.live.mc_state), int(g_sio_card.live.mc_data_idx),
                                       int(g_sio_card.mc_slot));
}

// Both saved copies start with flag 0x08; mc_restore_live carries it into the live machine when a
// port is loaded.
void mc_reset_all(void) {
    psx_record_reset(g_sio_card);
    g_sio_card.mc_slots[0].mc_flag = g_sio_card.mc_slots[1].mc_flag = 0x08;
}

// Copies the whole machine, including the sector buffer and index, so a half-received write can
// continue after mc_restore_live.
void mc_save_live(uint32_t slot) { g_sio_card.mc_slots[slot & 1] = g_sio_card.live; }

void mc_restore_live(uint32_t slot) { g_sio_card.live = g_sio_card.mc_slots[slot & 1]; }

// The argument is ignored: the live machine and both saved copies are cleared whichever port is
// named. Flags and sector buffers survive.
void mc_clear_machines(int) {
    g_sio_card.live.mc_state = 0;
    g_sio_card.live.mc_cmd = 0;
    g_sio_card.live.mc_sector = 0;
    g_sio_card.live.mc_sector_msb = g_sio_card.live.mc_sector_lsb = 0;
    g_sio_card.live.mc_data_idx = 0;
    g_sio_card.live.mc_checksum = 0;
    clear_words(g_sio_card.mc_slots[0]);
    clear_words(g_sio_card.mc_slots[1]);
}

void mc_clear_state_words(void) {
    g_sio_card.live.mc_state = 0;
    g_sio_card.mc_slots[0].mc_state = g_sio_card.mc_slots[1].mc_state = 0;
}

void sio_mc_note_abort(uint32_t state, uint16_t ctrl) {
    g_sio_counts.mc_abort_count++;
    g_sio_counts.mc_abort_state = state;
    g_sio_counts.mc_abort_ctrl = ctrl;
    g_sio_counts.byte_aborted = 1;
}

// The saved copies count too, so a transfer parked during a pad poll still reads as active. So
// does the silent state 23.
int sio_card_protocol_active(void) {
    return g_sio_card.live.mc_state != 0 || g_sio_card.mc_slots[0].mc_state != 0 || g_sio_card.mc_slots[1].mc_state != 0;
}

// Holds while card traffic makes progress, measured by the byte trace sequence. Each change of the
// sequence restarts the window. If it stays put from cycle 1,000,000, the answer is 1 up to cycle
// 6,644,799 and 0 from 6,644,800, so a stalled transfer cannot hold forever.
int sio_hold_present_for_card(void) {
    if (!sio_card_protocol_active()) {
        g_sio_card.hold_armed = 0;
        return 0;
    }
    uint32_t seq = sio_diag_trace_seq();
    uint64_t now = psx_get_cycle_count();
    if (!g_sio_card.hold_armed || seq != g_sio_card.hold_seq) {
        g_sio_card.hold_armed = 1;
        g_sio_card.hold_seq = seq;
        g_sio_card.hold_cycle = now;
        return 1;
    }
    return now - g_sio_card.hold_cycle < kHoldCycles ? 1 : 0;
}

uint32_t sio_get_mc_probe_count(void) { return g_sio_counts.mc_probe_count; }
uint32_t sio_get_mc_ack_count(void) { return g_sio_counts.mc_ack_count; }
uint32_t sio_get_mc_cmd_count(void) { return g_sio_counts.mc_cmd_count; }
uint32_t sio_get_mc_read_count(void) { return g_sio_counts.mc_read_count; }
uint32_t sio_get_mc_read_done(void) { return g_sio_counts.mc_read_done; }
uint32_t sio_get_mc_abort_count(void) { return g_sio_counts.mc_abort_count; }
uint32_t sio_get_mc_abort_state(void) { return g_sio_counts.mc_abort_state; }
uint32_t sio_get_mc_abort_ctrl(void) { return g_sio_counts.mc_abort_ctrl; }
uint32_t sio_get_mc_last_caller(void) { return g_sio_counts.mc_last_caller; }
uint32_t sio_get_mc_max_state(void) { return g_sio_counts.mc_max_state; }

// Every output pointer may be null. The card state is also stored in freeze_last, so this getter
// writes to the card record.
int sio_get_freeze_diag(int* pending, int* countdown, uint16_t* stat, uint16_t* ctrl,
                        int* card_active) {
    if (pending) *pending = int(g_sio.sio_irq_pending);
    if (countdown) *countdown = int(g_sio.sio_irq_countdown);
    if (stat) *stat = g_sio.sio_stat;
    if (ctrl) *ctrl = g_sio.sio_ctrl;
    g_sio_card.freeze_last = sio_card_protocol_active();
    if (card_active) *card_active = g_sio_card.freeze_last;
    return g_sio_card.freeze_last;
}

// State records shared by the port's files (registers and pacing, pad machine, card machine,
// snapshots, diagnostic records) and the entry points between them. Only sio/*.cpp include this; everyone else uses sio.h.
#pragma once
#include <stdint.h>

#include "sio/sio.h"

// STAT / CTRL bits
constexpr uint16_t SIO_STAT_TX_READY = 0x0001, SIO_STAT_RX_READY = 0x0002,
                   SIO_STAT_TX_DONE = 0x0004, SIO_STAT_ACK = 0x0080, SIO_STAT_IRQ = 0x0200;
constexpr uint16_t SIO_CTRL_TXEN = 0x0001, SIO_CTRL_DTR = 0x0002, SIO_CTRL_ACK = 0x0010,
                   SIO_CTRL_RESET = 0x0040, SIO_CTRL_ACKIRQ = 0x1000, SIO_CTRL_PORT2 = 0x2000;
constexpr uint32_t SIO_BYTE_CYCLES = 1088, SIO_ACK_DELAY = 170, SIO_ACK_PULSE = 32;

// card machine (a saved copy per port; the live one sits in SioCardState)
struct SioCardMachine {
    uint32_t mc_state;
    uint8_t mc_cmd;
    uint16_t mc_sector;
    uint8_t mc_sector_msb, mc_sector_lsb;
    uint8_t mc_data[128];
    uint32_t mc_data_idx;
    uint8_t mc_checksum;
    uint8_t mc_flag;
};

// The port's guest state in three records, one per file that owns it; sio_init assigns fresh
// records (the member initialisers are the power-on values). The diagnostic counters and the
// reference-model switches are records of their own.
struct SioState {  // sio.cpp: registers, pacing, selection, reference models
    uint8_t sio_tx_data, sio_rx_data = 0xFF;
    uint16_t sio_stat = 0x0005, sio_mode, sio_ctrl, sio_baud;
    uint16_t sio1_mode, sio1_ctrl, sio1_baud;
    uint32_t timing_active;
    uint32_t sio_shift_active, sio_shift_remaining, sio_shift_ack_irq_en;
    uint8_t sio_shift_byte, sio_tx_buffer;
    uint32_t sio_tx_buffered, sio_tx_buffer_ack_irq_en;
    uint32_t sio_pending_ack, sio_ack_remaining, sio_pending_ack_irq_en, sio_pending_ack_timed;
    uint32_t sio_ack_pulse_remaining, sio_ack_visible_reads;
    uint32_t sio_bus_owner, sio_bus_byte_index;
    uint32_t sio_irq_pending, sio_irq_countdown;
    uint32_t active_device, selected_slot;
    uint8_t pad_dtr_session_first[2], pad_dtr_session_mute[2];
    uint8_t pad_mode_button, pad_mode_previous;
    uint8_t irq_pending_source, irq_pending_slot, irq_pending_mc_state;
    uint32_t irq_pending_delay, irq_pending_byte_seq;
};
// The reference models, read from the environment by sio_init (the receive-sync switch on the
// first DATA write after it).
struct SioSettings {
    int sync_rx = -1;  // -1 until the first DATA write reads the switch
    int sio_source_card, sio_source_pad_ack, sio_source_pad_plain;
    int pad_mode_model, pad_mode_on_input, sio_pin_f_commands;
};
struct SioPadState {  // sio_pad.cpp
    uint8_t analog[2];
    uint8_t pad_connected;
    uint32_t pad_state;
    int32_t pad_active_logical;
    uint8_t pad_current_cmd, pad_response_len, pad_response_idx;
    uint8_t pad_response[8];
    uint16_t pad_buttons = 0xFFFF;
    uint8_t pad_stick[4] = {0x80, 0x80, 0x80, 0x80};
    uint8_t pad_negcon_analog[3];
    uint8_t pad_analog_device = 1;
    uint8_t pad_type_req = 0xFF;
    uint8_t pad_in_config, analog_mode_locked, pad_supports_config = 1;
    uint8_t pad_rumble_map[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t pad_rumble_small, pad_rumble_large;
    uint8_t pad_jogcon_motor_command, pad_jogcon_motor_strength, pad_jogcon_last_steering;
    uint8_t pad_power_on_first;
    int device_kind;
    int16_t mouse_motion[2];
    uint8_t mouse_buttons;
    uint8_t negcon_data[6] = {0xFF, 0xFF, 0x80, 0, 0, 0};
    uint8_t guncon_data[6] = {0xFF, 0xFF, 1, 0, 10, 0};
};
// What game.toml, settings.toml and the launcher chose for the port; the port's reset keeps it.
struct SioPadSettings {  // sio_pad.cpp
    int legacy_cfg;       // the legacy reply set: the pad never enters configuration mode
    int multitap_analog;  // DualShock sticks on multitap seats
};
struct SioCardState {  // sio_card.cpp: the live card machine and the present-hold
    SioCardMachine live{0, 0, 0, 0, 0, {}, 0, 0, 0x08};
    uint32_t mc_slot;
    SioCardMachine mc_slots[2];  // FLAG 0x08 set by mc_reset_all
    int hold_armed;
    uint64_t hold_cycle;
    uint32_t hold_seq;
    int freeze_last;
};
struct SioCounts {
    uint32_t tx_writes, tx_gated, last_ctrl_on_tx;
    uint32_t mc_probe_count, mc_ack_count, mc_cmd_count, mc_read_count, mc_read_done,
        mc_abort_count, mc_abort_state, mc_abort_ctrl, mc_last_caller, mc_max_state;
    int byte_aborted;  // a card abort was counted while routing the current byte
    uint32_t access_count;             // register accesses, for the debug poll
    uint16_t last_stat_read = 0xFFFF;  // STAT changes are recorded once
    int ack_source_is_card;            // device of the byte whose ACK is pending (hand-off kind 5)
    // Steps of the port (with work: while a transfer is timed), counted in line: every I/O read
    // that syncs the port steps it.
    uint64_t advance_calls[2];
};
extern SioState g_sio;
extern SioPadState g_sio_pad;   // port 1
extern SioPadState g_sio_pad2;  // port 2 (its own extras entry in save states; replays leave it out)
SioPadState& sio_pad_of(uint32_t port);
extern SioPadSettings g_sio_pad_settings;
extern SioCardState g_sio_card;
extern SioCounts g_sio_counts;
extern SioSettings g_sio_settings;

// hook tables (sio.h); entries may be null
extern SioCardHooks sio_card_hooks;
extern SioHooks sio_hooks;

// entry points between the port's files
void pad_reset_all(void);          // power-on pad state
void pad_go_idle(void);
void pad_process_byte(uint8_t byte);
void pad_change_mode(uint8_t mode);
uint8_t mc_process_byte(uint8_t byte);
void card_data_writes_arm_note(uint8_t byte); // DATA read during the card's data phase
void mc_reset_all(void);           // power-on card machines (FLAG 0x08)
void mc_save_live(uint32_t slot);  // live -> mc_slots[slot]
void mc_restore_live(uint32_t slot);
void mc_clear_machines(int keep_flag_slot); // deselect: every machine idle; data and FLAG kept
void mc_clear_state_words(void);   // CTRL reset

// diagnostic records
void sio_diag_reset(void);
void sio_diag_event(int kind, uint8_t byte);
void sio_diag_trace_byte(uint8_t tx, uint8_t mc_before, uint8_t dev_before, int aborted);
void sio_diag_irq(uint32_t istat_before);
void sio_diag_txn_open(void);
void sio_diag_txn_byte(uint8_t tx, uint8_t rx);
void sio_diag_txn_close(int end_type);
int sio_diag_txn_is_open(void);
void sio_diag_handoff(int kind, uint8_t byte);
void sio_diag_handoff_arm(void);
void sio_diag_on_tx(uint8_t byte);
void sio_diag_count_ack_fire(void);
void sio_diag_count_shift(int pad_during_card_data);
void sio_diag_count_promote(int card_selection);
void sio_diag_count_buffered(void);
void sio_diag_count_dropped(void);
inline void sio_diag_count_advance(int with_work) { ++g_sio_counts.advance_calls[with_work ? 1 : 0]; }
void sio_card_arm_audit_record(int device, uint16_t ctrl, uint16_t stat_before,
                               uint16_t stat_after, int armed, uint32_t countdown);
uint32_t sio_diag_trace_seq(void);
void sio_diag_set_trace_seq(uint32_t seq);
uint32_t sio_diag_irq_seq(void);
void sio_diag_set_irq_seq(uint32_t seq);
void sio_mc_note_abort(uint32_t state, uint16_t ctrl);

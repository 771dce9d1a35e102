// State shared by the port's files (registers and pacing, pad machine, card machine,
// snapshots, diagnostic records). Only host/sio*.cpp include this; everyone else uses sio.h.
#pragma once
#include <stdint.h>

// STAT / CTRL bits
constexpr uint16_t SIO_STAT_TX_READY = 0x0001, SIO_STAT_RX_READY = 0x0002,
                   SIO_STAT_TX_DONE = 0x0004, SIO_STAT_ACK = 0x0080, SIO_STAT_IRQ = 0x0200;
constexpr uint16_t SIO_CTRL_TXEN = 0x0001, SIO_CTRL_DTR = 0x0002, SIO_CTRL_ACK = 0x0010,
                   SIO_CTRL_RESET = 0x0040, SIO_CTRL_ACKIRQ = 0x1000, SIO_CTRL_PORT2 = 0x2000;
constexpr uint32_t SIO_BYTE_CYCLES = 1088, SIO_ACK_DELAY = 170, SIO_ACK_PULSE = 32;

// registers and latches
extern uint8_t sio_tx_data, sio_rx_data;
extern uint16_t sio_stat, sio_mode, sio_ctrl, sio_baud;
extern uint16_t sio1_mode, sio1_ctrl, sio1_baud;

// pacing
extern uint32_t g_sio_timing_active;
extern uint32_t sio_shift_active, sio_shift_remaining, sio_shift_ack_irq_en;
extern uint8_t sio_shift_byte, sio_tx_buffer;
extern uint32_t sio_tx_buffered, sio_tx_buffer_ack_irq_en;
extern uint32_t sio_pending_ack, sio_ack_remaining, sio_pending_ack_irq_en, sio_pending_ack_timed;
extern uint32_t sio_ack_pulse_remaining, sio_ack_visible_reads;
extern uint32_t sio_bus_owner, sio_bus_byte_index;
extern uint32_t sio_irq_pending, sio_irq_countdown;
extern uint32_t active_device, selected_slot;
extern uint8_t pad_dtr_session_first[2], pad_dtr_session_mute[2];
extern uint8_t pad_mode_button, pad_mode_previous;
extern uint8_t sio_irq_pending_source, sio_irq_pending_slot, sio_irq_pending_mc_state;
extern uint32_t sio_irq_pending_delay, sio_irq_pending_byte_seq;

// reference models
extern int sio_source_card, sio_source_pad_ack, sio_source_pad_plain;
extern int pad_mode_model, pad_mode_on_input, sio_pin_f_commands;

// pad
extern uint8_t pad_analog[2];
extern uint8_t pad_connected;
extern uint32_t pad_state;
extern int32_t pad_active_logical;
extern uint8_t pad_current_cmd, pad_response_len, pad_response_idx;
extern uint8_t pad_response[8];
extern uint16_t pad_buttons;
extern uint8_t pad_stick[4];
extern uint8_t pad_negcon_analog[3];
extern uint8_t pad_analog_device;
extern uint8_t pad_type_req;
extern uint8_t pad_in_config, analog_mode_locked, pad_supports_config;
extern uint8_t pad_rumble_map[6];
extern uint8_t pad_rumble_small, pad_rumble_large;
extern uint8_t pad_jogcon_motor_command, pad_jogcon_motor_strength, pad_jogcon_last_steering;
extern uint8_t pad_power_on_first;
extern int g_pad_legacy_cfg;
extern int pad_device_kind;

// card machine
struct SioCardMachine {
    uint32_t state;
    uint8_t cmd;
    uint16_t sector;
    uint8_t msb, lsb;
    uint8_t data[128];
    uint32_t data_idx;
    uint8_t checksum;
    uint8_t flag;
};
extern uint32_t mc_state, mc_slot;
extern uint8_t mc_cmd, mc_sector_msb, mc_sector_lsb;
extern uint16_t mc_sector;
extern uint8_t mc_data[128];
extern uint32_t mc_data_idx;
extern uint8_t mc_checksum, mc_flag;
extern SioCardMachine mc_slots[2];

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
void sio_diag_count_advance(int with_work);
void sio_card_arm_audit_record(int device, uint16_t ctrl, uint16_t stat_before,
                               uint16_t stat_after, int armed, uint32_t countdown);
uint32_t sio_diag_trace_seq(void);
void sio_diag_set_trace_seq(uint32_t seq);
uint32_t sio_diag_irq_seq(void);
void sio_diag_set_irq_seq(uint32_t seq);
void sio_mc_note_abort(uint32_t state, uint16_t ctrl);
extern uint32_t sio_mc_probe_count, sio_mc_ack_count, sio_mc_cmd_count, sio_mc_read_count,
    sio_mc_read_done, sio_mc_abort_count, sio_mc_abort_state, sio_mc_abort_ctrl,
    sio_mc_last_caller, sio_mc_max_state;
extern int sio_byte_aborted;  // a card abort was counted while routing the current byte

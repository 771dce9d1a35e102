// The controller and memory-card port (SIO0) as the guest sees it: registers, cycle-paced byte
// transfer with the ACK line and interrupt 7, the pad and memory-card state machines, and the
// per-port pad interface the host frame, replays and mods use. The I/O dispatch calls the
// register functions; the guest clock calls sio_advance / sio_cycles_to_irq. Emulation thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

enum SioPadType { SIO_PAD_DIGITAL = 0, SIO_PAD_ANALOG = 1, SIO_PAD_JOGCON = 2, SIO_PAD_NEGCON = 3 };
enum SioPortDevice { SIO_DEV_PAD = 0, SIO_DEV_MOUSE = 1, SIO_DEV_NEGCON = 2, SIO_DEV_GUNCON = 3 };

// ---- registers, pacing, interrupt ----
int sio_init(void);
// The port's registers, pad and card machines (guest), counters and rings (diagnostic), the
// reference-model switches and the hook tables the host installs (settings).
const struct PsxStateRecord* sio_state_records(size_t* count);
uint32_t sio_read(uint32_t addr);
void sio_write(uint32_t addr, uint32_t value);
void sio_advance(uint32_t cycles);
void sio_tick(int cycles);
// The two words that are both zero while the port's step changes nothing and it has no event to
// come: its timing walk is off and no interrupt countdown runs.
const uint32_t* sio_idle_word(int i);
void sio_tick_quantum(void);
// Cycles to the port's next interrupt-relevant event; 0xFFFFFFFF (-1) when none or bit 7 masked.
uint32_t sio_cycles_to_irq(uint32_t mask);
uint16_t sio_peek_stat(void);
uint16_t sio_peek_ctrl(void);
uint8_t sio_peek_rx_data(void);
uint32_t sio_peek_ack_visible_reads(void);
// Port events (I_STAT reads among them) left before a delayed interrupt; 0 when none waits.
uint32_t sio_peek_event_countdown(void);
// Sets such a delayed interrupt `countdown` port events away, as a snapshot of an older port
// leaves it (tests of the readers that count it down; states are the guest's only way).
void sio_stage_event_countdown(uint32_t countdown);

// Called by the interrupt controller on every interrupt-mask write (card hand-off tracing).
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);

// ---- pad state interface (port 0 or 1; the analog button is port 0's alone) ----
void sio_connect_pad(int port);
void sio_set_pad_connected(int port, int on);
int sio_get_pad_connected(int port);
void sio_set_pad_state(uint16_t buttons);
void sio_set_pad_state_slot(int port, uint16_t buttons);
uint16_t sio_get_pad_buttons(void);
uint32_t sio_get_pad_buttons_slot(int port);
void sio_set_pad_sticks(int port, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_get_pad_sticks(int port, uint8_t out[4]);
void sio_set_pad_type(int port, int type, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_set_pad_analog(int port, int analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_request_pad_type(int port, int type);
int sio_get_pad_analog(int port);
int sio_toggle_pad_mode(int port);
void sio_set_pad_mode_button(int port, int down);
int sio_get_pad_mode_button(int port);
int sio_get_pad_mode_locked(int port);
int sio_get_pad_config_mode(int port);
void sio_set_pad_config_capable(int port, int on);
int sio_get_pad_config_capable(int port);
void sio_reset_dualshock(int port);
void sio_set_pad_negcon(int port, uint8_t i, uint8_t ii, uint8_t l);
void sio_get_pad_negcon(int port, uint8_t out[3]);
int sio_get_pad_rumble(int port, uint8_t* small_motor, uint8_t* large_motor);
int sio_get_pad_jogcon_motor(int port, uint8_t* command, uint8_t* strength);
void sio_set_port_device(int port, int kind);
int sio_get_port_device(int port);
void sio_mouse_add_motion(int port, int dx, int dy);
void sio_set_mouse_buttons(int port, int left, int right);
void sio_mouse_clear_motion(int port);
void sio_set_negcon_state(int port, uint16_t buttons, uint8_t twist, uint8_t i, uint8_t ii,
                          uint8_t l);
void sio_set_guncon_state(int port, uint16_t buttons, uint16_t x, uint16_t y);
// The port's settings (game.toml, settings.toml, the launcher): the port's reset keeps them.
void sio_set_legacy_cfg(int on);
int sio_get_legacy_cfg(void);
void sio_set_multitap(int on);
void sio_set_multitap_port(int port);
int sio_get_multitap(void);
int sio_get_multitap_port(void);
int sio_pad_on_multitap(int port);
void sio_set_multitap_analog(int on);
int sio_get_multitap_analog(void);
int sio_netplay_canonicalize_session_pads(void);

// ---- memory-card protocol ----
int sio_card_protocol_active(void);
int sio_hold_present_for_card(void);
uint32_t sio_get_mc_probe_count(void);
uint32_t sio_get_mc_ack_count(void);
uint32_t sio_get_mc_cmd_count(void);
uint32_t sio_get_mc_read_count(void);
uint32_t sio_get_mc_read_done(void);
uint32_t sio_get_mc_abort_count(void);
uint32_t sio_get_mc_abort_state(void);
uint32_t sio_get_mc_abort_ctrl(void);
uint32_t sio_get_mc_last_caller(void);
uint32_t sio_get_mc_max_state(void);
uint32_t sio_get_tx_writes(void);
uint32_t sio_get_tx_gated(void);
uint32_t sio_get_last_ctrl_on_tx(void);
int sio_get_freeze_diag(int* pending, int* countdown, uint16_t* stat, uint16_t* ctrl,
                        int* card_active);

// ---- hook points, filled at start-up by the modules above the port ----
// Card storage (the card files live above the port). Unset: no card in either slot.
typedef struct SioCardHooks {
    int (*is_present)(int slot);
    int (*read_sector)(int slot, int sector, uint8_t* out);  // 0: read
    int (*write_sector)(int slot, int sector, const uint8_t* data);
    void (*flush)(int slot);
    int (*last_flush_result)(int slot);  // < 0: writes to the card are known not to reach its file
} SioCardHooks;
// Debug server and diagnostics. Unset: no server, nothing recorded, pad buttons unchanged.
typedef struct SioHooks {
    void (*debug_poll)(void);  // every 1024 register accesses
    void (*debug_log_write)(uint32_t addr, uint32_t value, int width);
    // Returns the pad's button word, possibly replaced by a debug-preloaded input route.
    uint16_t (*debug_pad_poll)(int port, uint16_t buttons, int mode);
    void (*card_data_writes_arm)(uint8_t byte, int state, int data_index, int slot);
    void (*card_read_summary)(int slot, uint8_t command, uint16_t sector, uint8_t checksum,
                              int data_index, const uint8_t* data);
    void (*starvation_record)(int kind, uint8_t byte, uint16_t ctrl, uint16_t stat,
                              const uint32_t* pace, int pace_count);
} SioHooks;
// Each copies the table; null (or a null entry) restores the least behaviour.
void sio_set_card_hooks(const SioCardHooks* hooks);
void sio_set_hooks(const SioHooks* hooks);

#ifdef __cplusplus
}
#endif

// SIO0 registers, cycle-paced byte transfer, ACK line and interrupt 7, and the byte router that
// hands each shifted byte to the pad or memory-card machine (sio_pad.cpp, sio_card.cpp).
// Called by the I/O dispatch for register accesses and by the guest clock's device catch-up;
// emulation thread only. Diagnostic side effects go to sio_diag.cpp and never steer emulation.
#include "sio/sio.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/interrupts.h"
#include "core/leastform_mem_debug_server.h"
#include "sio/leastform_sio_debug_server.h"
#include "sio/sio_internal.h"

uint8_t sio_tx_data, sio_rx_data = 0xFF;
uint16_t sio_stat = 0x0005, sio_mode, sio_ctrl, sio_baud;
uint16_t sio1_mode, sio1_ctrl, sio1_baud;

uint32_t g_sio_timing_active;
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
uint8_t sio_irq_pending_source, sio_irq_pending_slot, sio_irq_pending_mc_state;
uint32_t sio_irq_pending_delay, sio_irq_pending_byte_seq;

uint32_t sio_tx_writes, sio_tx_gated, sio_last_ctrl_on_tx;

int sio_source_card, sio_source_pad_ack, sio_source_pad_plain;
int pad_mode_model, pad_mode_on_input, sio_pin_f_commands;

namespace {

uint32_t sio_access_count;
uint16_t sio_last_stat_read = 0xFFFF;
int sio_sync_rx = -1;  // -1 until the first DATA write reads the switch
int sio_ack_source_is_card;  // device of the byte whose ACK is pending (for hand-off kind 5)

const char* env_value(const char* name) {
    const char* v = getenv(name);
    return (v && *v) ? v : nullptr;
}

[[noreturn]] void stop_with(const char* fmt, const char* value) {
    fprintf(stderr, fmt, value);
    fflush(stderr);
    exit(1);
}

void read_models() {
    sio_source_card = sio_source_pad_ack = sio_source_pad_plain = 0;
    pad_mode_model = pad_mode_on_input = sio_pin_f_commands = 0;
    if (const char* v = env_value("PSX_INPUT_ROUTE_PAD_COMMAND_MODEL")) {
        if (strcmp(v, "pin-f") != 0) stop_with("Unsupported pad command model: %s\n", v);
        sio_pin_f_commands = 1;
    }
    if (const char* v = env_value("PSX_INPUT_ROUTE_MODE_MODEL")) {
        if (strcmp(v, "nimbusline-1.29.0") == 0) {
            pad_mode_model = 1;
            pad_mode_on_input = 1;
        } else if (strcmp(v, "quartzline-2.4.2") == 0) {
            pad_mode_model = 1;
        }
    }
    if (const char* v = env_value("PSX_INPUT_ROUTE_CARD_MODEL")) {
        if (strcmp(v, "nimbusline-1.29.0") && strcmp(v, "nimbusline-1.32.1") &&
            strcmp(v, "nimbusline-2.8"))
            stop_with("Unsupported input route card model: %s\n", v);
        sio_source_card = 1;
    }
    if (const char* v = env_value("PSX_INPUT_ROUTE_PAD_ACK_MODEL")) {
        if (!strcmp(v, "nimbusline-1.29.0-dualshock") || !strcmp(v, "nimbusline-1.32.1-dualshock")) {
            sio_source_pad_ack = 2;
        } else if (!strcmp(v, "quartzline-2.2.2-digital")) {
            sio_source_pad_ack = 1;
        } else if (!strcmp(v, "nimbusline-2.8-gamepad")) {
            sio_source_pad_ack = 2;
            sio_source_pad_plain = 1;
        } else {
            stop_with("Unsupported input route pad ACK model: %s\n", v);
        }
    }
    const char* sync = getenv("PSX_SIO_PAD_SYNC_RX");
    if (sio_source_pad_ack && sync && sync[0] == '1') {
        fputs("Source pad ACK timing requires cycle-paced RX\n", stderr);
        fflush(stderr);
        exit(1);
    }
}

bool any_model() { return sio_source_pad_ack || sio_source_card; }
uint32_t port_of_ctrl() { return (sio_ctrl & SIO_CTRL_PORT2) ? 1u : 0u; }

void cancel_transfer() {
    sio_shift_active = sio_shift_remaining = sio_shift_ack_irq_en = 0;
    sio_shift_byte = 0;
    sio_tx_buffered = sio_tx_buffer_ack_irq_en = 0;
    sio_tx_buffer = 0;
    sio_pending_ack = sio_ack_remaining = sio_pending_ack_irq_en = 0;
}

void raise_irq7(int source) {
    uint32_t before = i_stat;
    psx_irq_raise(7, source);
    sio_diag_irq(before);
}

// Delayed interrupt carried by older snapshots: counted in port events, not cycles.
void irq_step() {
    if (!sio_irq_pending || sio_irq_countdown == 0) return;
    if (--sio_irq_countdown) return;
    sio_irq_pending = 0;
    sio_ack_visible_reads = 2;
    if (sio_stat & SIO_STAT_IRQ) {
        sio_stat |= SIO_STAT_TX_READY | SIO_STAT_TX_DONE | SIO_STAT_ACK;
    } else {
        sio_stat |= SIO_STAT_TX_READY | SIO_STAT_TX_DONE | SIO_STAT_ACK | SIO_STAT_IRQ;
        raise_irq7(1);
    }
}

void select_pad(uint8_t byte) {
    if (mc_state != 0) {
        mc_save_live(mc_slot);
        mc_state = 0;
    }
    active_device = 1;
    pad_process_byte(byte);
}

void select_card(uint8_t byte, uint32_t slot) {
    mc_restore_live(slot);
    if (mc_state != 0) {
        sio_mc_note_abort(mc_state, sio_ctrl);
        sio_diag_txn_close(2);
        mc_state = 0;
    }
    sio_mc_probe_count++;
    active_device = 2;
    mc_slot = slot;
    sio_mc_last_caller = g_debug_current_func_addr;
    if (!sio_diag_txn_is_open()) sio_diag_txn_open();
    mc_process_byte(byte);
}

void nobody_answers() {
    sio_stat |= SIO_STAT_TX_READY | SIO_STAT_TX_DONE;
    sio_rx_data = 0xFF;
}

// Hands one shifted byte to the device that owns (or takes) the selection.
void sio_process_byte(uint8_t byte) {
    uint8_t mc_before = uint8_t(mc_state), dev_before = uint8_t(active_device);
    sio_byte_aborted = 0;
    uint32_t port = port_of_ctrl();
    if (sio_source_pad_ack && pad_dtr_session_first[port]) {
        pad_dtr_session_first[port] = 0;
        pad_dtr_session_mute[port] = byte != 0x01;
    }
    bool muted = sio_source_pad_ack && pad_dtr_session_mute[port];
    switch (active_device) {
    case 0:
        selected_slot = port;
        if (byte == 0x01 && !muted) {
            select_pad(byte);
        } else if (byte == 0x81) {
            select_card(byte, port);
        } else {
            SioCardMachine& saved = mc_slots[port];
            if (saved.state != 0) {
                mc_restore_live(port);
                mc_slot = port;
                active_device = 2;
                mc_process_byte(byte);
            } else {
                if (sio_diag_txn_is_open()) sio_diag_txn_close(4);
                mc_state = 0;
                nobody_answers();
            }
        }
        break;
    case 1:
        pad_process_byte(byte);
        break;
    default:
        if (mc_state != 0) {
            mc_process_byte(byte);
        } else if (byte == 0x81) {
            select_card(byte, port);
        } else {
            active_device = 0;
            selected_slot = port;
            if (byte == 0x01 && !muted) select_pad(byte);
            else nobody_answers();
        }
        break;
    }
    if (active_device == 2 || dev_before == 2) sio_diag_txn_byte(byte, sio_rx_data);
    sio_diag_trace_byte(byte, mc_before, dev_before, sio_byte_aborted);
}

void ack_schedule_after_shift() {
    bool card = active_device == 2;
    uint32_t delay = SIO_ACK_DELAY;
    uint32_t timed = 0;
    if (card) {
        if (sio_source_card) delay = 256, timed = 1;
    } else if (sio_source_pad_ack == 1) {
        if (pad_analog[0] == SIO_PAD_DIGITAL) delay = 64, timed = 1;
    } else if (sio_source_pad_ack == 2) {
        if (sio_source_pad_plain || pad_supports_config) delay = 64, timed = 1;
    }
    sio_irq_pending_source = card ? 1 : 2;
    sio_irq_pending_slot = uint8_t(selected_slot);
    sio_irq_pending_mc_state = uint8_t(mc_state);
    if (!(sio_stat & SIO_STAT_ACK)) return;
    sio_pending_ack = 1;
    sio_ack_remaining = delay;
    sio_pending_ack_timed = timed;
    sio_pending_ack_irq_en = sio_shift_ack_irq_en;
    sio_irq_pending_delay = delay;
    sio_irq_pending_byte_seq = sio_diag_trace_seq();
    sio_ack_source_is_card = card;
}

void on_shift_end() {
    uint8_t byte = sio_shift_byte;
    sio_diag_event(10, byte);
    sio_shift_active = 0;
    sio_shift_remaining = 0;
    sio_diag_count_shift(byte == 0x01 && mc_state >= 10 && mc_state <= 12);
    // Only this byte's answer may raise ACK: a level left visible from the previous byte
    // (fewer than two STAT reads since) must not pass for an acknowledgement.
    sio_stat &= uint16_t(~SIO_STAT_ACK);
    sio_process_byte(byte);
    ack_schedule_after_shift();
    sio_stat &= uint16_t(~SIO_STAT_ACK);  // the line rises only when the ACK arrives
    if (sio_tx_buffered) {
        sio_shift_byte = sio_tx_buffer;
        sio_shift_remaining = SIO_BYTE_CYCLES;
        sio_shift_ack_irq_en = sio_tx_buffer_ack_irq_en;
        sio_shift_active = 1;
        sio_tx_buffered = 0;
        sio_tx_buffer_ack_irq_en = 0;
        sio_stat |= SIO_STAT_RX_READY | SIO_STAT_TX_DONE;
        sio_bus_byte_index++;
        sio_diag_count_promote(sio_bus_owner == 1);
    } else {
        sio_stat |= SIO_STAT_TX_READY | SIO_STAT_RX_READY | SIO_STAT_TX_DONE;
        if (!sio_pending_ack && !sio_ack_pulse_remaining) g_sio_timing_active = 0;
    }
}

void on_ack_arrival() {
    sio_pending_ack = 0;
    sio_ack_remaining = 0;
    sio_stat |= SIO_STAT_ACK;
    if (sio_pending_ack_timed) {
        sio_ack_pulse_remaining = SIO_ACK_PULSE;
        g_sio_timing_active = 1;
        sio_ack_visible_reads = 0;
    } else {
        sio_ack_visible_reads = 2;
    }
    sio_pending_ack_timed = 0;
    sio_diag_event(11, 0);
    if (sio_pending_ack_irq_en || (sio_ctrl & SIO_CTRL_ACKIRQ)) {
        sio_pending_ack_irq_en = 0;
        if (!(sio_stat & SIO_STAT_IRQ)) {
            sio_stat |= SIO_STAT_IRQ;
            raise_irq7(0);
            sio_diag_count_ack_fire();
            if (sio_ack_source_is_card) sio_diag_handoff(5, 0);
        }
    }
    if (!sio_shift_active && !sio_ack_pulse_remaining) g_sio_timing_active = 0;
}

// Walks the three countdowns (shift, pending ACK, ACK pulse) through `budget` cycles, firing
// each that ends inside it in time order; ties go pulse, shift, ACK.
void sio_pace_walk(uint32_t budget_in) {
    int64_t budget = budget_in;
    for (;;) {
        int which = -1;
        int64_t best = 0;
        auto consider = [&](int id, bool running, uint32_t rem) {
            if (!running) return;
            int64_t r = int32_t(rem) < 0 ? 0 : int64_t(rem);
            if (which < 0 || r < best) which = id, best = r;
        };
        consider(0, sio_ack_pulse_remaining != 0, sio_ack_pulse_remaining);
        consider(1, sio_shift_active != 0, sio_shift_remaining);
        consider(2, sio_pending_ack != 0, sio_ack_remaining);
        if (which < 0) break;
        if (best > budget) {
            if (sio_ack_pulse_remaining) sio_ack_pulse_remaining -= uint32_t(budget);
            if (sio_shift_active) sio_shift_remaining -= uint32_t(budget);
            if (sio_pending_ack) sio_ack_remaining -= uint32_t(budget);
            break;
        }
        budget -= best;
        auto less = [&](uint32_t& v) { v = int32_t(v) <= best ? 0 : v - uint32_t(best); };
        if (sio_ack_pulse_remaining) less(sio_ack_pulse_remaining);
        if (sio_shift_active) less(sio_shift_remaining);
        if (sio_pending_ack) less(sio_ack_remaining);
        if (which == 0) {
            sio_ack_pulse_remaining = 0;
            sio_stat &= uint16_t(~SIO_STAT_ACK);
            if (!sio_shift_active && !sio_pending_ack) g_sio_timing_active = 0;
        } else if (which == 1) {
            on_shift_end();
        } else {
            on_ack_arrival();
        }
    }
    if (any_model() && !sio_shift_active && !sio_pending_ack && !sio_ack_pulse_remaining &&
        !sio_tx_buffered)
        g_sio_timing_active = 0;
}

void start_shift(uint8_t byte) {
    sio_shift_byte = byte;
    sio_stat &= uint16_t(~(SIO_STAT_TX_READY | SIO_STAT_TX_DONE));
    sio_shift_ack_irq_en = (sio_ctrl & SIO_CTRL_ACKIRQ) ? 1 : 0;
    sio_shift_active = 1;
    sio_shift_remaining = SIO_BYTE_CYCLES;
    g_sio_timing_active = 1;
    sio_diag_event(7, byte);
}

void data_write(uint8_t byte) {
    sio_tx_writes++;
    sio_tx_data = byte;
    sio_last_ctrl_on_tx = sio_ctrl;
    sio_diag_on_tx(byte);
    if (!(sio_ctrl & SIO_CTRL_TXEN)) {
        sio_tx_gated++;
        sio_diag_event(1, byte);
        return;
    }
    if (sio_sync_rx < 0) {
        const char* v = getenv("PSX_SIO_PAD_SYNC_RX");
        sio_sync_rx = (v && v[0] == '1') ? 1 : 0;
    }
    if (sio_sync_rx && active_device != 2 &&
        (active_device == 1 || sio_bus_owner == 2 || byte == 0x01)) {
        g_sio_timing_active = 0;
        sio_bus_byte_index++;
        cancel_transfer();
        sio_bus_owner = 2;
        sio_diag_event(1, byte);
        uint16_t before = sio_stat;
        sio_stat &= uint16_t(~SIO_STAT_ACK);
        sio_process_byte(byte);
        bool armed = (sio_stat & SIO_STAT_ACK) && (sio_ctrl & SIO_CTRL_ACKIRQ);
        if (armed) {
            sio_stat &= uint16_t(~(SIO_STAT_TX_READY | SIO_STAT_TX_DONE | SIO_STAT_ACK));
            sio_ack_remaining = SIO_BYTE_CYCLES + SIO_ACK_DELAY;
            sio_pending_ack = 1;
            sio_pending_ack_irq_en = 1;
            sio_pending_ack_timed = 0;
            sio_ack_source_is_card = 0;
            g_sio_timing_active = 1;
            sio_irq_pending_source = 2;
            sio_irq_pending_delay = SIO_ACK_DELAY;
        } else {
            sio_stat |= SIO_STAT_TX_READY | SIO_STAT_TX_DONE;
        }
        sio_card_arm_audit_record(int(active_device), sio_ctrl, before, sio_stat, armed,
                                  sio_irq_countdown);
        return;
    }
    sio_diag_event(1, byte);
    if (sio_bus_byte_index == 0) sio_bus_owner = byte == 0x81 ? 1 : byte == 0x01 ? 2 : 3;
    sio_bus_byte_index++;
    if (sio_shift_active) {
        if (!sio_tx_buffered) {
            sio_tx_buffer = byte;
            sio_tx_buffer_ack_irq_en = (sio_ctrl & SIO_CTRL_ACKIRQ) ? 1 : 0;
            sio_stat &= uint16_t(~SIO_STAT_TX_DONE);
            sio_tx_buffered = 1;
            sio_diag_count_buffered();
            sio_diag_event(8, byte);
        } else {
            sio_diag_count_dropped();
            sio_diag_event(9, byte);
        }
        return;
    }
    start_shift(byte);
}

void latch_mode_button() {
    if (pad_mode_button && !analog_mode_locked && !pad_mode_previous &&
        pad_analog[0] <= SIO_PAD_ANALOG)
        pad_change_mode(pad_analog[0] ^ 1u);
    pad_mode_previous = pad_mode_button;
}

void ctrl_write(uint16_t n) {
    uint16_t o = sio_ctrl;
    sio_ctrl = n;
    sio_diag_event(4, 0);
    bool o_dtr = o & SIO_CTRL_DTR, n_dtr = n & SIO_CTRL_DTR;
    bool o_port1 = o_dtr && !(o & SIO_CTRL_PORT2);
    if (pad_mode_model &&
        (((n & SIO_CTRL_RESET) && o_port1) || (o_port1 && (!n_dtr || (n & SIO_CTRL_PORT2)))))
        latch_mode_button();
    if (sio_source_pad_ack) {
        uint32_t op = (o & SIO_CTRL_PORT2) ? 1 : 0, np = (n & SIO_CTRL_PORT2) ? 1 : 0;
        if (o_dtr && ((n & SIO_CTRL_RESET) || !n_dtr || op != np))
            pad_dtr_session_first[op] = pad_dtr_session_mute[op] = 0;
        if (n_dtr && !(n & SIO_CTRL_RESET) && (!o_dtr || op != np)) {
            pad_dtr_session_first[np] = 1;
            pad_dtr_session_mute[np] = 0;
        }
    }
    if (n & SIO_CTRL_ACK) {
        sio_stat &= uint16_t(~SIO_STAT_IRQ);
        if (!sio_ack_pulse_remaining) sio_stat &= uint16_t(~SIO_STAT_ACK);
        sio_ack_visible_reads = 0;
    }
    if (n & SIO_CTRL_RESET) {
        if (mc_state != 0) {
            sio_mc_note_abort(mc_state, n);
            sio_diag_txn_close(3);
        }
        sio_stat = 0x0005;
        sio_mode = sio_ctrl = sio_baud = 0;
        g_sio_timing_active = 0;
        pad_go_idle();
        mc_clear_state_words();
        active_device = 0;
        sio_irq_pending = sio_irq_countdown = 0;
        sio_ack_visible_reads = 0;
        sio_ack_pulse_remaining = 0;
        sio_pending_ack_timed = 0;
        cancel_transfer();
        sio_bus_owner = sio_bus_byte_index = 0;
        sio_diag_event(14, 0);
    }
    if (!o_dtr && n_dtr) {
        sio_bus_owner = sio_bus_byte_index = 0;
        sio_diag_event(12, 0);
    }
    if ((o & SIO_CTRL_TXEN) && !(n & SIO_CTRL_TXEN) &&
        (sio_shift_active || sio_tx_buffered || sio_pending_ack)) {
        cancel_transfer();
        sio_stat |= SIO_STAT_TX_READY | SIO_STAT_TX_DONE;
        g_sio_timing_active = sio_ack_pulse_remaining ? 1 : 0;
        if (!(sio_ctrl & SIO_CTRL_DTR)) sio_bus_owner = sio_bus_byte_index = 0;
    }
    if (o_dtr && !n_dtr) {
        if (active_device == 2) {
            if (sio_diag_txn_is_open() && mc_state != 0) {
                if (mc_cmd == 0x52 && mc_state == 3) sio_diag_handoff(1, 0x52);
                sio_diag_txn_close(6);
            }
            mc_slots[mc_slot & 1].flag = mc_flag;
        }
        mc_clear_machines(int(mc_slot & 1));
        pad_go_idle();
        active_device = 0;
        sio_ack_pulse_remaining = 0;
        sio_pending_ack_timed = 0;
        cancel_transfer();
        sio_bus_owner = sio_bus_byte_index = 0;
        g_sio_timing_active = 0;
        sio_stat |= SIO_STAT_TX_READY | SIO_STAT_TX_DONE;
        if (any_model()) sio_stat &= uint16_t(~SIO_STAT_ACK);
        sio_diag_event(13, 0);
    }
}

void access_preamble() {
    if (++sio_access_count % 1024u == 0) debug_server_poll();
}

}  // namespace

int sio_init(void) {
    read_models();
    sio_tx_data = 0;
    sio_rx_data = 0xFF;
    sio_stat = 0x0005;
    sio_mode = sio_ctrl = sio_baud = 0;
    sio1_mode = sio1_ctrl = sio1_baud = 0;
    g_sio_timing_active = 0;
    cancel_transfer();
    sio_pending_ack_timed = sio_ack_pulse_remaining = sio_ack_visible_reads = 0;
    sio_bus_owner = sio_bus_byte_index = 0;
    sio_irq_pending = sio_irq_countdown = 0;
    active_device = selected_slot = 0;
    memset(pad_dtr_session_first, 0, 2);
    memset(pad_dtr_session_mute, 0, 2);
    pad_mode_button = pad_mode_previous = 0;
    sio_irq_pending_source = sio_irq_pending_slot = sio_irq_pending_mc_state = 0;
    sio_irq_pending_delay = sio_irq_pending_byte_seq = 0;
    sio_access_count = 0;
    sio_tx_writes = sio_tx_gated = sio_last_ctrl_on_tx = 0;
    sio_last_stat_read = 0xFFFF;
    sio_sync_rx = -1;
    sio_ack_source_is_card = 0;
    pad_reset_all();
    pad_power_on_first = sio_source_pad_ack == 1 ? 1 : 0;
    mc_reset_all();
    sio_diag_reset();
    return 0;
}

uint32_t sio_read(uint32_t addr) {
    access_preamble();
    irq_step();
    switch (addr) {
    case 0x1F801040u: {
        uint8_t v = sio_rx_data;
        sio_stat &= uint16_t(~SIO_STAT_RX_READY);
        sio_diag_event(2, v);
        if (active_device == 2 && mc_state >= 10 && mc_state <= 12)
            card_data_writes_arm_note(v);
        return v;
    }
    case 0x1F801044u: {
        uint16_t v = sio_stat;
        if (v != sio_last_stat_read) sio_diag_event(3, 0);
        sio_last_stat_read = v;
        if (sio_ack_visible_reads > 0 && --sio_ack_visible_reads == 0)
            sio_stat &= uint16_t(~SIO_STAT_ACK);
        return v;
    }
    case 0x1F801048u: return sio_mode;
    case 0x1F80104Au: return sio_ctrl;
    case 0x1F80104Eu: return sio_baud;
    case 0x1F801058u: return sio1_mode;
    case 0x1F80105Au: return sio1_ctrl;
    case 0x1F80105Eu: return sio1_baud;
    default: return 0;
    }
}

void sio_write(uint32_t addr, uint32_t value) {
    access_preamble();
    debug_server_log_sio_write(addr, value, 4);
    switch (addr) {
    case 0x1F801040u: data_write(uint8_t(value)); break;
    case 0x1F801048u: sio_mode = uint16_t(value); sio_diag_event(5, 0); break;
    case 0x1F80104Au: ctrl_write(uint16_t(value)); break;
    case 0x1F80104Eu: sio_baud = uint16_t(value); sio_diag_event(6, 0); break;
    case 0x1F801058u: sio1_mode = uint16_t(value); break;
    case 0x1F80105Au: sio1_ctrl = uint16_t(value & 0xFFAFu); break;
    case 0x1F80105Eu: sio1_baud = uint16_t(value); break;
    default: break;  // STAT, SIO1 DATA and SIO1 STAT ignore writes
    }
    irq_step();
}

void sio_advance(uint32_t cycles) {
    if (cycles == 0) return;
    sio_diag_count_advance(0);
    if (!g_sio_timing_active) return;
    sio_diag_count_advance(1);
    sio_pace_walk(cycles);
}

void sio_tick(int cycles) {
    if (cycles > 0) sio_pace_walk(uint32_t(cycles));
    irq_step();
}

void sio_tick_quantum(void) {
    sio_pace_walk(64);
    irq_step();
}

uint32_t sio_cycles_to_irq(uint32_t mask) {
    if (!(mask & 0x80u)) return 0xFFFFFFFFu;
    int64_t best = -1;
    auto take = [&](bool on, uint32_t v) {
        if (on && int32_t(v) > 0 && (best < 0 || int64_t(v) < best)) best = v;
    };
    take(sio_irq_pending != 0, sio_irq_countdown);
    if (g_sio_timing_active) {
        take(sio_pending_ack != 0, sio_ack_remaining);
        take(sio_shift_active != 0, sio_shift_remaining);
    }
    return best < 0 ? 0xFFFFFFFFu : uint32_t(best);
}

uint32_t sio_get_tx_writes(void) { return sio_tx_writes; }
uint32_t sio_get_tx_gated(void) { return sio_tx_gated; }
uint32_t sio_get_last_ctrl_on_tx(void) { return sio_last_ctrl_on_tx; }

uint16_t sio_peek_stat(void) { return sio_stat; }
uint16_t sio_peek_ctrl(void) { return sio_ctrl; }
uint8_t sio_peek_rx_data(void) { return sio_rx_data; }
uint32_t sio_peek_ack_visible_reads(void) { return sio_ack_visible_reads; }

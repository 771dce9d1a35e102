// SIO0 registers, cycle-paced byte transfer, ACK line and interrupt 7, and the byte router that
// hands each shifted byte to the pad or memory-card machine (sio_pad.cpp, sio_card.cpp).
// Called by the I/O dispatch for register accesses and by the guest clock's device catch-up;
// emulation thread only. Diagnostic side effects go to sio_diag.cpp and never steer emulation.
#include "sio/sio.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/interrupts.h"
#include "core/guest_context.h"
#include "core/psx_cycles.h"
#include "sio/sio_internal.h"

// Runs the serial port as a set of countdowns over one shared record, g_sio. A data write starts a
// shift or fills a one-byte buffer; the clock entry points run the countdowns down; at the end of
// a shift the byte goes to the pad or card machine, and an acknowledged byte schedules the ACK
// that can request interrupt 7. The device tells the scheduler that it acknowledged by setting the
// ACK bit in STAT, so that bit is cleared around each hand-over. Control writes can select,
// deselect or reset the port in the middle of any of this, and must leave the countdowns, the
// selected device and timing_active in agreement.
SioState g_sio;
SioCounts g_sio_counts;
SioSettings g_sio_settings;

SioHooks sio_hooks;

// A null argument installs an empty set of hooks, and the call sites test each hook before using
// it.
void sio_set_hooks(const SioHooks* hooks) { sio_hooks = hooks ? *hooks : SioHooks{}; }

namespace {

// A variable that is set but empty counts as not set.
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
    g_sio_settings.sio_source_card = g_sio_settings.sio_source_pad_ack = g_sio_settings.sio_source_pad_plain = 0;
    g_sio_settings.pad_mode_model = g_sio_settings.pad_mode_on_input = g_sio_settings.sio_pin_f_commands = 0;
    if (const char* v = env_value("PSX_INPUT_ROUTE_PAD_COMMAND_MODEL")) {
        if (strcmp(v, "pin-f") != 0) stop_with("Unsupported pad command model: %s\n", v);
        g_sio_settings.sio_pin_f_commands = 1;
    }
    if (const char* v = env_value("PSX_INPUT_ROUTE_MODE_MODEL")) {
        if (strcmp(v, "nimbusline-1.29.0") == 0) {
            g_sio_settings.pad_mode_model = 1;
            g_sio_settings.pad_mode_on_input = 1;
        } else if (strcmp(v, "quartzline-2.4.2") == 0) {
            g_sio_settings.pad_mode_model = 1;
        }
    }
    if (const char* v = env_value("PSX_INPUT_ROUTE_CARD_MODEL")) {
        // strcmp gives nonzero for a difference, so this stops only when the value matches none of
        // the three names.
        if (strcmp(v, "nimbusline-1.29.0") && strcmp(v, "nimbusline-1.32.1") &&
            strcmp(v, "nimbusline-2.8"))
            stop_with("Unsupported input route card model: %s\n", v);
        g_sio_settings.sio_source_card = 1;
    }
    if (const char* v = env_value("PSX_INPUT_ROUTE_PAD_ACK_MODEL")) {
        if (!strcmp(v, "nimbusline-1.29.0-dualshock") || !strcmp(v, "nimbusline-1.32.1-dualshock")) {
            g_sio_settings.sio_source_pad_ack = 2;
        } else if (!strcmp(v, "quartzline-2.2.2-digital")) {
            g_sio_settings.sio_source_pad_ack = 1;
        } else if (!strcmp(v, "nimbusline-2.8-gamepad")) {
            g_sio_settings.sio_source_pad_ack = 2;
            g_sio_settings.sio_source_pad_plain = 1;
        } else {
            stop_with("Unsupported input route pad ACK model: %s\n", v);
        }
    }
    const char* sync = getenv("PSX_SIO_PAD_SYNC_RX");
    // With synchronous receive the pad answers inside the data write itself, which leaves no shift
    // end from which the modelled ACK delay could be counted.
    if (g_sio_settings.sio_source_pad_ack && sync && sync[0] == '1') {
        fputs("Source pad ACK timing requires cycle-paced RX\n", stderr);
        fflush(stderr);
        exit(1);
    }
}

bool any_model() { return g_sio_settings.sio_source_pad_ack || g_sio_settings.sio_source_card; }
uint32_t port_of_ctrl() { return (g_sio.sio_ctrl & SIO_CTRL_PORT2) ? 1u : 0u; }

// Drops the byte being shifted, the buffered byte and the ACK still to come. STAT, the running ACK
// pulse and timing_active are left alone, so each caller has to settle those itself.
void cancel_transfer() {
    g_sio.sio_shift_active = g_sio.sio_shift_remaining = g_sio.sio_shift_ack_irq_en = 0;
    g_sio.sio_shift_byte = 0;
    g_sio.sio_tx_buffered = g_sio.sio_tx_buffer_ack_irq_en = 0;
    g_sio.sio_tx_buffer = 0;
    g_sio.sio_pending_ack = g_sio.sio_ack_remaining = g_sio.sio_pending_ack_irq_en = 0;
}

void raise_irq7(int source) {
    // Read before the request is raised, so that the diagnostics receive the earlier interrupt
    // status.
    uint32_t before = interrupts_stat();
    psx_irq_raise(7, source);
    sio_diag_irq(before);
}

// Delayed interrupt carried by older snapshots: counted in port events, not cycles.
__attribute__((noinline)) void irq_count_down() {
    psx_clock_note_device_changed(sio_cycles_to_irq);  // the countdown is one of its events
    if (--g_sio.sio_irq_countdown) return;
    g_sio.sio_irq_pending = 0;
    g_sio.sio_ack_visible_reads = 2;
    // Interrupt 7 is requested only when the IRQ bit goes from 0 to 1. If it is still latched, the
    // other bits are set and no second request is made.
    if (g_sio.sio_stat & SIO_STAT_IRQ) {
        g_sio.sio_stat |= SIO_STAT_TX_READY | SIO_STAT_TX_DONE | SIO_STAT_ACK;
    } else {
        g_sio.sio_stat |= SIO_STAT_TX_READY | SIO_STAT_TX_DONE | SIO_STAT_ACK | SIO_STAT_IRQ;
        raise_irq7(1);
    }
}

// A register access ticks the interrupt countdown; the common case, none running, stays in line.
inline void irq_step() {
    if (g_sio.sio_irq_pending && g_sio.sio_irq_countdown != 0) irq_count_down();
}

void select_pad(uint8_t byte) {
    // A card command in progress is stored under its slot before the live state is cleared, so a
    // later byte for that slot can pick it up again.
    if (g_sio_card.live.mc_state != 0) {
        mc_save_live(g_sio_card.mc_slot);
        g_sio_card.live.mc_state = 0;
    }
    g_sio.active_device = 1;
    pad_process_byte(byte);
}

void select_card(uint8_t byte, uint32_t slot) {
    mc_restore_live(slot);
    // 0x81 always opens a new command. Whatever the restored slot was in the middle of is recorded
    // as aborted and dropped before the byte reaches the card machine.
    if (g_sio_card.live.mc_state != 0) {
        sio_mc_note_abort(g_sio_card.live.mc_state, g_sio.sio_ctrl);
        sio_diag_txn_close(2);
        g_sio_card.live.mc_state = 0;
    }
    g_sio_counts.mc_probe_count++;
    g_sio.active_device = 2;
    g_sio_card.mc_slot = slot;
    g_sio_counts.mc_last_caller = psx_current_function();
    if (!sio_diag_txn_is_open()) sio_diag_txn_open();
    mc_process_byte(byte);
}

// The reply is 0xFF and the ACK bit is not set, so ack_schedule_after_shift schedules nothing and
// no interrupt follows.
void nobody_answers() {
    g_sio.sio_stat |= SIO_STAT_TX_READY | SIO_STAT_TX_DONE;
    g_sio.sio_rx_data = 0xFF;
}

// Hands one shifted byte to the device that owns (or takes) the selection.
void sio_process_byte(uint8_t byte) {
    // Taken before routing, which can change both the card state and the selected device.
    uint8_t mc_before = uint8_t(g_sio_card.live.mc_state), dev_before = uint8_t(g_sio.active_device);
    g_sio_counts.byte_aborted = 0;
    uint32_t port = port_of_ctrl();
    // With a pad ACK model, the first byte after a port is selected decides for the whole
    // selection. If it is 0x01 the pad may answer; if it is 0x81, say, a later 0x01 in the same
    // selection does not select the pad.
    if (g_sio_settings.sio_source_pad_ack && g_sio.pad_dtr_session_first[port]) {
        g_sio.pad_dtr_session_first[port] = 0;
        g_sio.pad_dtr_session_mute[port] = byte != 0x01;
    }
    bool muted = g_sio_settings.sio_source_pad_ack && g_sio.pad_dtr_session_mute[port];
    switch (g_sio.active_device) {
    case 0:
        g_sio.selected_slot = port;
        if (byte == 0x01 && !muted) {
            select_pad(byte);
        } else if (byte == 0x81) {
            select_card(byte, port);
        } else {
            // No device is selected and the byte selects none, but a command parked under this
            // port continues with it. A muted 0x01 also arrives here.
            SioCardMachine& saved = g_sio_card.mc_slots[port];
            if (saved.mc_state != 0) {
                mc_restore_live(port);
                g_sio_card.mc_slot = port;
                g_sio.active_device = 2;
                mc_process_byte(byte);
            } else {
                if (sio_diag_txn_is_open()) sio_diag_txn_close(4);
                g_sio_card.live.mc_state = 0;
                nobody_answers();
            }
        }
        break;
    case 1:
        pad_process_byte(byte);
        break;
    default:
        // The card keeps the bus while its command runs. Once it is idle, 0x81 starts another
        // command, and any other byte releases the card and is judged as if nothing were selected.
        if (g_sio_card.live.mc_state != 0) {
            mc_process_byte(byte);
        } else if (byte == 0x81) {
            select_card(byte, port);
        } else {
            g_sio.active_device = 0;
            g_sio.selected_slot = port;
            if (byte == 0x01 && !muted) select_pad(byte);
            else nobody_answers();
        }
        break;
    }
    // The earlier device is tested too, so the byte that takes the bus away from the card is still
    // logged.
    if (g_sio.active_device == 2 || dev_before == 2) sio_diag_txn_byte(byte, g_sio.sio_rx_data);
    sio_diag_trace_byte(byte, mc_before, dev_before, g_sio_counts.byte_aborted);
}

// Chooses the delay between the end of a byte and its ACK. Without a matching model it is
// SIO_ACK_DELAY, untimed; the card model uses 256 cycles, and the pad models 64 if the pad is in
// the state they ask for. A timed ACK later ends by a cycle count, an untimed one by STAT reads.
void ack_schedule_after_shift() {
    bool card = g_sio.active_device == 2;
    uint32_t delay = SIO_ACK_DELAY;
    uint32_t timed = 0;
    if (card) {
        if (g_sio_settings.sio_source_card) delay = 256, timed = 1;
    } else if (g_sio_settings.sio_source_pad_ack == 1) {
        if (sio_pad_of(g_sio.selected_slot).analog[0] == SIO_PAD_DIGITAL) delay = 64, timed = 1;
    } else if (g_sio_settings.sio_source_pad_ack == 2) {
        if (g_sio_settings.sio_source_pad_plain || sio_pad_of(g_sio.selected_slot).pad_supports_config)
            delay = 64, timed = 1;
    }
    g_sio.irq_pending_source = card ? 1 : 2;
    g_sio.irq_pending_slot = uint8_t(g_sio.selected_slot);
    g_sio.irq_pending_mc_state = uint8_t(g_sio_card.live.mc_state);
    // on_shift_end cleared this bit before routing the byte, so finding it set means that the
    // device acknowledged this very byte.
    if (!(g_sio.sio_stat & SIO_STAT_ACK)) return;
    g_sio.sio_pending_ack = 1;
    g_sio.sio_ack_remaining = delay;
    g_sio.sio_pending_ack_timed = timed;
    // Carries over the enable bit as it stood when the byte was written, so a control write during
    // the shift does not lose the interrupt.
    g_sio.sio_pending_ack_irq_en = g_sio.sio_shift_ack_irq_en;
    g_sio.irq_pending_delay = delay;
    g_sio.irq_pending_byte_seq = sio_diag_trace_seq();
    g_sio_counts.ack_source_is_card = card;
}

void on_shift_end() {
    uint8_t byte = g_sio.sio_shift_byte;
    sio_diag_event(10, byte);
    g_sio.sio_shift_active = 0;
    g_sio.sio_shift_remaining = 0;
    // Must come before the byte is routed, because routing can move the card state on.
    sio_diag_count_shift(byte == 0x01 && g_sio_card.live.mc_state >= 10 && g_sio_card.live.mc_state <= 12);
    // Only this byte's answer may raise ACK: a level left visible from the previous byte
    // (fewer than two STAT reads since) must not pass for an acknowledgement.
    g_sio.sio_stat &= uint16_t(~SIO_STAT_ACK);
    sio_process_byte(byte);
    ack_schedule_after_shift();
    g_sio.sio_stat &= uint16_t(~SIO_STAT_ACK);  // the line rises only when the ACK arrives
    // The buffered byte starts its full shift at once. The ACK of the byte just finished may still
    // be pending, so both countdowns then run side by side.
    if (g_sio.sio_tx_buffered) {
        g_sio.sio_shift_byte = g_sio.sio_tx_buffer;
        g_sio.sio_shift_remaining = SIO_BYTE_CYCLES;
        g_sio.sio_shift_ack_irq_en = g_sio.sio_tx_buffer_ack_irq_en;
        g_sio.sio_shift_active = 1;
        g_sio.sio_tx_buffered = 0;
        g_sio.sio_tx_buffer_ack_irq_en = 0;
        g_sio.sio_stat |= SIO_STAT_RX_READY | SIO_STAT_TX_DONE;
        g_sio.sio_bus_byte_index++;
        sio_diag_count_promote(g_sio.sio_bus_owner == 1);
    } else {
        g_sio.sio_stat |= SIO_STAT_TX_READY | SIO_STAT_RX_READY | SIO_STAT_TX_DONE;
        // Pacing may stop only when neither an ACK nor its pulse is left to count; otherwise
        // sio_advance would return early and the ACK would not arrive.
        if (!g_sio.sio_pending_ack && !g_sio.sio_ack_pulse_remaining) g_sio.timing_active = 0;
    }
}

void on_ack_arrival() {
    g_sio.sio_pending_ack = 0;
    g_sio.sio_ack_remaining = 0;
    g_sio.sio_stat |= SIO_STAT_ACK;
    // A timed ACK stays up for SIO_ACK_PULSE cycles however often STAT is read. An untimed one has
    // no pulse and goes down after two STAT reads.
    if (g_sio.sio_pending_ack_timed) {
        g_sio.sio_ack_pulse_remaining = SIO_ACK_PULSE;
        g_sio.timing_active = 1;
        g_sio.sio_ack_visible_reads = 0;
    } else {
        g_sio.sio_ack_visible_reads = 2;
    }
    g_sio.sio_pending_ack_timed = 0;
    sio_diag_event(11, 0);
    // Either is enough: the enable bit as the byte was written, or the enable bit now.
    if (g_sio.sio_pending_ack_irq_en || (g_sio.sio_ctrl & SIO_CTRL_ACKIRQ)) {
        g_sio.sio_pending_ack_irq_en = 0;
        // While an earlier interrupt is still latched in STAT, this ACK adds no new request. The
        // latch is released by the ACK or reset bit of a control write.
        if (!(g_sio.sio_stat & SIO_STAT_IRQ)) {
            g_sio.sio_stat |= SIO_STAT_IRQ;
            raise_irq7(0);
            sio_diag_count_ack_fire();
            if (g_sio_counts.ack_source_is_card) sio_diag_handoff(5, 0);
        }
    }
    if (!g_sio.sio_shift_active && !g_sio.sio_ack_pulse_remaining) g_sio.timing_active = 0;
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
            // A count with its top bit set is read as negative, meaning overdue, and fires at
            // once.
            int64_t r = int32_t(rem) < 0 ? 0 : int64_t(rem);
            if (which < 0 || r < best) which = id, best = r;
        };
        // The pulse must win ties. Its count is also its running flag, so if another event won,
        // the subtraction below would bring it to 0 and the branch that lowers ACK would not run.
        consider(0, g_sio.sio_ack_pulse_remaining != 0, g_sio.sio_ack_pulse_remaining);
        consider(1, g_sio.sio_shift_active != 0, g_sio.sio_shift_remaining);
        consider(2, g_sio.sio_pending_ack != 0, g_sio.sio_ack_remaining);
        if (which < 0) break;
        // Nothing ends inside the budget, so the time is just subtracted. An event due exactly at
        // the end of the budget does not come here; it fires in this walk.
        if (best > budget) {
            if (g_sio.sio_ack_pulse_remaining) g_sio.sio_ack_pulse_remaining -= uint32_t(budget);
            if (g_sio.sio_shift_active) g_sio.sio_shift_remaining -= uint32_t(budget);
            if (g_sio.sio_pending_ack) g_sio.sio_ack_remaining -= uint32_t(budget);
            break;
        }
        // The elapsed time is taken from every running countdown before the handler runs, so a
        // countdown the handler starts keeps its full length.
        budget -= best;
        auto less = [&](uint32_t& v) { v = int32_t(v) <= best ? 0 : v - uint32_t(best); };
        if (g_sio.sio_ack_pulse_remaining) less(g_sio.sio_ack_pulse_remaining);
        if (g_sio.sio_shift_active) less(g_sio.sio_shift_remaining);
        if (g_sio.sio_pending_ack) less(g_sio.sio_ack_remaining);
        if (which == 0) {
            g_sio.sio_ack_pulse_remaining = 0;
            g_sio.sio_stat &= uint16_t(~SIO_STAT_ACK);
            if (!g_sio.sio_shift_active && !g_sio.sio_pending_ack) g_sio.timing_active = 0;
        } else if (which == 1) {
            on_shift_end();
        } else {
            on_ack_arrival();
        }
    }
    if (any_model() && !g_sio.sio_shift_active && !g_sio.sio_pending_ack && !g_sio.sio_ack_pulse_remaining &&
        !g_sio.sio_tx_buffered)
        g_sio.timing_active = 0;
}

void start_shift(uint8_t byte) {
    g_sio.sio_shift_byte = byte;
    g_sio.sio_stat &= uint16_t(~(SIO_STAT_TX_READY | SIO_STAT_TX_DONE));
    // The enable bit is sampled at the start of the shift and travels with the byte to its ACK.
    g_sio.sio_shift_ack_irq_en = (g_sio.sio_ctrl & SIO_CTRL_ACKIRQ) ? 1 : 0;
    g_sio.sio_shift_active = 1;
    g_sio.sio_shift_remaining = SIO_BYTE_CYCLES;
    g_sio.timing_active = 1;
    sio_diag_event(7, byte);
}

void data_write(uint8_t byte) {
    g_sio_counts.tx_writes++;
    g_sio.sio_tx_data = byte;
    g_sio_counts.last_ctrl_on_tx = g_sio.sio_ctrl;
    sio_diag_on_tx(byte);
    // With transmit off, the byte is counted and kept in sio_tx_data but not sent, and no device
    // sees it.
    if (!(g_sio.sio_ctrl & SIO_CTRL_TXEN)) {
        g_sio_counts.tx_gated++;
        sio_diag_event(1, byte);
        return;
    }
    // A negative value means the variable has not been looked up yet; the answer is then kept for
    // later writes.
    if (g_sio_settings.sync_rx < 0) {
        const char* v = getenv("PSX_SIO_PAD_SYNC_RX");
        g_sio_settings.sync_rx = (v && v[0] == '1') ? 1 : 0;
    }
    // Synchronous path, for pad traffic only: the pad is selected, already owns the bus, or is
    // being addressed with 0x01. A selected card stays on the paced path.
    if (g_sio_settings.sync_rx && g_sio.active_device != 2 &&
        (g_sio.active_device == 1 || g_sio.sio_bus_owner == 2 || byte == 0x01)) {
        g_sio.timing_active = 0;
        g_sio.sio_bus_byte_index++;
        cancel_transfer();
        g_sio.sio_bus_owner = 2;
        sio_diag_event(1, byte);
        uint16_t before = g_sio.sio_stat;
        g_sio.sio_stat &= uint16_t(~SIO_STAT_ACK);
        sio_process_byte(byte);
        // The reply is already in place here, so only the ACK is left to delay, and only when the
        // pad acknowledged and the interrupt is enabled.
        bool armed = (g_sio.sio_stat & SIO_STAT_ACK) && (g_sio.sio_ctrl & SIO_CTRL_ACKIRQ);
        if (armed) {
            g_sio.sio_stat &= uint16_t(~(SIO_STAT_TX_READY | SIO_STAT_TX_DONE | SIO_STAT_ACK));
            // No shift was run, so its duration is added to the delay and the interrupt comes
            // about as late as it would after a paced byte.
            g_sio.sio_ack_remaining = SIO_BYTE_CYCLES + SIO_ACK_DELAY;
            g_sio.sio_pending_ack = 1;
            g_sio.sio_pending_ack_irq_en = 1;
            g_sio.sio_pending_ack_timed = 0;
            g_sio_counts.ack_source_is_card = 0;
            g_sio.timing_active = 1;
            g_sio.irq_pending_source = 2;
            g_sio.irq_pending_delay = SIO_ACK_DELAY;
        } else {
            g_sio.sio_stat |= SIO_STAT_TX_READY | SIO_STAT_TX_DONE;
        }
        sio_card_arm_audit_record(int(g_sio.active_device), g_sio.sio_ctrl, before, g_sio.sio_stat, armed,
                                  g_sio.sio_irq_countdown);
        return;
    }
    sio_diag_event(1, byte);
    // The first byte since selection names the owner of the bus: 1 for 0x81, 2 for 0x01, 3 for
    // anything else.
    if (g_sio.sio_bus_byte_index == 0) g_sio.sio_bus_owner = byte == 0x81 ? 1 : byte == 0x01 ? 2 : 3;
    g_sio.sio_bus_byte_index++;
    // One byte can wait behind the one being shifted. A third written before the shift ends is
    // dropped and only counted.
    if (g_sio.sio_shift_active) {
        if (!g_sio.sio_tx_buffered) {
            g_sio.sio_tx_buffer = byte;
            g_sio.sio_tx_buffer_ack_irq_en = (g_sio.sio_ctrl & SIO_CTRL_ACKIRQ) ? 1 : 0;
            g_sio.sio_stat &= uint16_t(~SIO_STAT_TX_DONE);
            g_sio.sio_tx_buffered = 1;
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
    // Acts on the press alone: pad_mode_previous holds the level from the last latch, so a button
    // held across several selections changes the mode once. The XOR swaps the two lowest mode
    // values.
    if (g_sio.pad_mode_button && !g_sio_pad.analog_mode_locked && !g_sio.pad_mode_previous &&
        g_sio_pad.analog[0] <= SIO_PAD_ANALOG)
        pad_change_mode(g_sio_pad.analog[0] ^ 1u);
    g_sio.pad_mode_previous = g_sio.pad_mode_button;
}

void ctrl_write(uint16_t n) {
    uint16_t o = g_sio.sio_ctrl;
    g_sio.sio_ctrl = n;
    sio_diag_event(4, 0);
    bool o_dtr = o & SIO_CTRL_DTR, n_dtr = n & SIO_CTRL_DTR;
    bool o_port1 = o_dtr && !(o & SIO_CTRL_PORT2);
    // The button is sampled when a selection of the first port ends, whether by reset, by DTR
    // going low or by a switch to the second port.
    if (g_sio_settings.pad_mode_model &&
        (((n & SIO_CTRL_RESET) && o_port1) || (o_port1 && (!n_dtr || (n & SIO_CTRL_PORT2)))))
        latch_mode_button();
    if (g_sio_settings.sio_source_pad_ack) {
        // Going from port 0 to port 1 with DTR held high closes session 0 and opens session 1 in
        // the same write. With both DTR and port unchanged, the running session keeps its mute
        // decision.
        uint32_t op = (o & SIO_CTRL_PORT2) ? 1 : 0, np = (n & SIO_CTRL_PORT2) ? 1 : 0;
        if (o_dtr && ((n & SIO_CTRL_RESET) || !n_dtr || op != np))
            g_sio.pad_dtr_session_first[op] = g_sio.pad_dtr_session_mute[op] = 0;
        if (n_dtr && !(n & SIO_CTRL_RESET) && (!o_dtr || op != np)) {
            g_sio.pad_dtr_session_first[np] = 1;
            g_sio.pad_dtr_session_mute[np] = 0;
        }
    }
    if (n & SIO_CTRL_ACK) {
        g_sio.sio_stat &= uint16_t(~SIO_STAT_IRQ);
        // A pulse that is still counting keeps the ACK level up; acknowledging the interrupt does
        // not cut it short.
        if (!g_sio.sio_ack_pulse_remaining) g_sio.sio_stat &= uint16_t(~SIO_STAT_ACK);
        g_sio.sio_ack_visible_reads = 0;
    }
    if (n & SIO_CTRL_RESET) {
        if (g_sio_card.live.mc_state != 0) {
            sio_mc_note_abort(g_sio_card.live.mc_state, n);
            sio_diag_txn_close(3);
        }
        g_sio.sio_stat = 0x0005;
        // The control word just written is cleared again, so it reads back as 0. The tests further
        // down use the old and new words saved at the top and still see what was written.
        g_sio.sio_mode = g_sio.sio_ctrl = g_sio.sio_baud = 0;
        g_sio.timing_active = 0;
        pad_go_idle();
        mc_clear_state_words();
        g_sio.active_device = 0;
        g_sio.sio_irq_pending = g_sio.sio_irq_countdown = 0;
        g_sio.sio_ack_visible_reads = 0;
        g_sio.sio_ack_pulse_remaining = 0;
        g_sio.sio_pending_ack_timed = 0;
        cancel_transfer();
        g_sio.sio_bus_owner = g_sio.sio_bus_byte_index = 0;
        sio_diag_event(14, 0);
    }
    if (!o_dtr && n_dtr) {
        g_sio.sio_bus_owner = g_sio.sio_bus_byte_index = 0;
        sio_diag_event(12, 0);
    }
    // Switching transmit off in mid-transfer abandons the transfer, but a running ACK pulse still
    // has to be counted down, so timing stays on for it.
    if ((o & SIO_CTRL_TXEN) && !(n & SIO_CTRL_TXEN) &&
        (g_sio.sio_shift_active || g_sio.sio_tx_buffered || g_sio.sio_pending_ack)) {
        cancel_transfer();
        g_sio.sio_stat |= SIO_STAT_TX_READY | SIO_STAT_TX_DONE;
        g_sio.timing_active = g_sio.sio_ack_pulse_remaining ? 1 : 0;
        if (!(g_sio.sio_ctrl & SIO_CTRL_DTR)) g_sio.sio_bus_owner = g_sio.sio_bus_byte_index = 0;
    }
    // Dropping DTR ends the selection: the transfer is cancelled, the pad goes idle and no device
    // stays selected, so the next byte is routed afresh.
    if (o_dtr && !n_dtr) {
        if (g_sio.active_device == 2) {
            if (sio_diag_txn_is_open() && g_sio_card.live.mc_state != 0) {
                if (g_sio_card.live.mc_cmd == 0x52 && g_sio_card.live.mc_state == 3) sio_diag_handoff(1, 0x52);
                sio_diag_txn_close(6);
            }
            g_sio_card.mc_slots[g_sio_card.mc_slot & 1].mc_flag = g_sio_card.live.mc_flag;
        }
        mc_clear_machines(int(g_sio_card.mc_slot & 1));
        pad_go_idle();
        g_sio.active_device = 0;
        g_sio.sio_ack_pulse_remaining = 0;
        g_sio.sio_pending_ack_timed = 0;
        cancel_transfer();
        g_sio.sio_bus_owner = g_sio.sio_bus_byte_index = 0;
        g_sio.timing_active = 0;
        g_sio.sio_stat |= SIO_STAT_TX_READY | SIO_STAT_TX_DONE;
        // Without a model the ACK level survives deselection, and goes down by the STAT read count
        // or at the next byte.
        if (any_model()) g_sio.sio_stat &= uint16_t(~SIO_STAT_ACK);
        sio_diag_event(13, 0);
    }
}

void access_preamble() {
    if (++g_sio_counts.access_count % 1024u == 0 && sio_hooks.debug_poll) sio_hooks.debug_poll();
}

}  // namespace

int sio_init(void) {
    psx_record_reset(g_sio);
    psx_record_reset(g_sio_counts);
    psx_record_reset(g_sio_settings);
    // Must follow the reset of the settings, which would otherwise wipe the choices read here.
    read_models();
    pad_reset_all();
    g_sio_pad.pad_power_on_first = g_sio_settings.sio_source_pad_ack == 1 ? 1 : 0;
    mc_reset_all();
    sio_diag_reset();
    return 0;
}

uint32_t sio_read(uint32_t addr) {
    access_preamble();
    // Counted before the register is read, so the STAT read that ends the countdown already shows
    // its bits.
    irq_step();
    switch (addr) {
    case 0x1F801040u: {
        // Reading clears the ready flag but leaves the byte, so a second read returns the same
        // value.
        uint8_t v = g_sio.sio_rx_data;
        g_sio.sio_stat &= uint16_t(~SIO_STAT_RX_READY);
        sio_diag_event(2, v);
        if (g_sio.active_device == 2 && g_sio_card.live.mc_state >= 10 && g_sio_card.live.mc_state <= 12)
            card_data_writes_arm_note(v);
        return v;
    }
    case 0x1F801044u: {
        uint16_t v = g_sio.sio_stat;
        if (v != g_sio_counts.last_stat_read) sio_diag_event(3, 0);
        g_sio_counts.last_stat_read = v;
        // The value returned was taken before this, so from a count of 2 the first and second
        // reads both show ACK and the third does not.
        if (g_sio.sio_ack_visible_reads > 0 && --g_sio.sio_ack_visible_reads == 0)
            g_sio.sio_stat &= uint16_t(~SIO_STAT_ACK);
        return v;
    }
    case 0x1F801048u: return g_sio.sio_mode;
    case 0x1F80104Au: return g_sio.sio_ctrl;
    case 0x1F80104Eu: return g_sio.sio_baud;
    case 0x1F801058u: return g_sio.sio1_mode;
    case 0x1F80105Au: return g_sio.sio1_ctrl;
    case 0x1F80105Eu: return g_sio.sio1_baud;
    default: return 0;
    }
}

void sio_write(uint32_t addr, uint32_t value) {
    access_preamble();
    if (sio_hooks.debug_log_write) sio_hooks.debug_log_write(addr, value, 4);
    switch (addr) {
    case 0x1F801040u: data_write(uint8_t(value)); break;
    // The mode registers keep only their defined bits (the console reads 0x5678 back as 0x38 and 0x78).
    case 0x1F801048u: g_sio.sio_mode = uint16_t(value & 0x013Fu); sio_diag_event(5, 0); break;
    case 0x1F80104Au: ctrl_write(uint16_t(value)); break;
    case 0x1F80104Eu: g_sio.sio_baud = uint16_t(value); sio_diag_event(6, 0); break;
    case 0x1F801058u: g_sio.sio1_mode = uint16_t(value & 0x00FFu); break;
    // A write with the reset bit leaves the control word 0, as on the first port (the console
    // reads 0x5678 back as 0).
    case 0x1F80105Au: g_sio.sio1_ctrl = (value & SIO_CTRL_RESET) ? 0 : uint16_t(value & 0xFFAFu); break;
    case 0x1F80105Eu: g_sio.sio1_baud = uint16_t(value); break;
    default: break;  // STAT, SIO1 DATA and SIO1 STAT ignore writes
    }
    // Counted after the write takes effect, so a reset cancels the countdown before it can be
    // stepped.
    irq_step();
}

void sio_advance(uint32_t cycles) {
    if (cycles == 0) return;
    sio_diag_count_advance(0);
    // While nothing is in flight, the clock's catch-up costs only this test.
    if (!g_sio.timing_active) return;
    sio_diag_count_advance(1);
    sio_pace_walk(cycles);
}

// Unlike sio_advance, this walks the countdowns without looking at timing_active, and it also
// steps the interrupt countdown.
void sio_tick(int cycles) {
    if (cycles > 0) sio_pace_walk(uint32_t(cycles));
    irq_step();
}

const uint32_t* sio_idle_word(int i) { return i == 0 ? &g_sio.timing_active : &g_sio.sio_irq_pending; }

void sio_tick_quantum(void) {
    sio_pace_walk(64);
    irq_step();
}

// Gives the nearest event that could lead to interrupt 7, or 0xFFFFFFFF if the mask leaves that
// interrupt out or nothing is running. A shift end counts because it may schedule an ACK; the
// pulse does not, as its end only lowers the level. With 300 left in a shift and 64 to an ACK, the
// answer is 64.
uint32_t sio_cycles_to_irq(uint32_t mask) {
    if (!(mask & 0x80u)) return 0xFFFFFFFFu;
    int64_t best = -1;
    auto take = [&](bool on, uint32_t v) {
        if (on && int32_t(v) > 0 && (best < 0 || int64_t(v) < best)) best = v;
    };
    take(g_sio.sio_irq_pending != 0, g_sio.sio_irq_countdown);
    if (g_sio.timing_active) {
        take(g_sio.sio_pending_ack != 0, g_sio.sio_ack_remaining);
        take(g_sio.sio_shift_active != 0, g_sio.sio_shift_remaining);
    }
    return best < 0 ? 0xFFFFFFFFu : uint32_t(best);
}

uint32_t sio_get_tx_writes(void) { return g_sio_counts.tx_writes; }
uint32_t sio_get_tx_gated(void) { return g_sio_counts.tx_gated; }
uint32_t sio_get_last_ctrl_on_tx(void) { return g_sio_counts.last_ctrl_on_tx; }

uint16_t sio_peek_stat(void) { return g_sio.sio_stat; }
uint16_t sio_peek_ctrl(void) { return g_sio.sio_ctrl; }
uint8_t sio_peek_rx_data(void) { return g_sio.sio_rx_data; }
uint32_t sio_peek_ack_visible_reads(void) { return g_sio.sio_ack_visible_reads; }
uint32_t sio_peek_event_countdown(void) { return g_sio.sio_irq_pending ? g_sio.sio_irq_countdown : 0u; }
// A countdown of 1 fires at the next register access or tick. With 0 the flag is set but irq_step
// passes over it, so nothing fires.
void sio_stage_event_countdown(uint32_t countdown) {
    g_sio.sio_irq_pending = 1;
    g_sio.sio_irq_countdown = countdown;
}

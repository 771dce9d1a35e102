// SIO snapshots (see sio_snapshot.h). One field list drives sizing, writing, validation and
// reading, so the four can never disagree on the layout; validation is a dry read that changes
// nothing, and a read applies only after its own validation passed.
#include "sio/sio_snapshot.h"

#include <cstring>

#include "sio/sio.h"
#include "sio/sio_internal.h"

namespace {

// Turns the port's state into byte records and back, for save states and replays. The body list
// covers the registers, port 1's pad, the cards and the pacing; a full snapshot adds a short tail,
// and a replay snapshot is the body alone. The extra and pad2 lists form two separate records that
// go through the record_ helpers. Passing a list a Writer counts or stores the fields, and passing
// a Reader checks or applies them. The reference-model switches in g_sio_settings alter the
// layout, so a record fits only while switches giving the same layout are set.
constexpr uint32_t kBodyPlain = 549, kBodyOld = 541;

// Counts only (out == nullptr) or writes within the limit; never overruns.
struct Writer {
    uint8_t* out;
    uint32_t limit, pos = 0;
    // The lists are compiled for both classes, so both need reading and dry. A false value here
    // keeps the steps that store loaded values out of a write.
    static constexpr bool reading = false;
    bool dry = true;
    void put(uint8_t b) {
        // The position advances even when nothing is stored, which is how a pass without a buffer
        // yields the size.
        if (out && pos < limit) out[pos] = b;
        pos++;
    }
    void u8(uint8_t& v) { put(v); }
    // Values are stored low byte first whatever the host machine's order, so 0x1234 becomes 34 12.
    void u16(uint16_t& v) { put(uint8_t(v)), put(uint8_t(v >> 8)); }
    void u32(uint32_t& v) {
        for (int i = 0; i < 4; ++i) put(uint8_t(v >> (8 * i)));
    }
    void bytes(uint8_t* p, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) put(p[i]);
    }
    // Limits matter only when reading; the empty version lets the lists name them for both
    // directions.
    void check(uint32_t) {}
};

// Reads; with dry set, values are only checked and no variable changes.
struct Reader {
    const uint8_t* in;
    uint32_t len, pos = 0;
    bool dry;
    bool ok = true;
    uint32_t last = 0;
    static constexpr bool reading = true;
    uint8_t get() {
        // Input that is too short gives zeros and marks the read as failed. The list then runs to
        // its end without touching memory past the data.
        if (pos >= len) {
            ok = false;
            return 0;
        }
        return in[pos++];
    }
    void u8(uint8_t& v) {
        uint8_t x = get();
        last = x;
        if (!dry) v = x;
    }
    void u16(uint16_t& v) {
        uint16_t x = uint16_t(get() | get() << 8);
        last = x;
        if (!dry) v = x;
    }
    void u32(uint32_t& v) {
        uint32_t x = 0;
        for (int i = 0; i < 4; ++i) x |= uint32_t(get()) << (8 * i);
        last = x;
        if (!dry) v = x;
    }
    void bytes(uint8_t* p, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t x = get();
            if (!dry) p[i] = x;
        }
    }
    // Tests the most recent u8, u16 or u32, so it must directly follow its field. A call to bytes
    // does not update last. The failure sticks, and later good values do not clear it.
    void check(uint32_t max) {
        if (last > max) ok = false;
    }
};

bool any_model() { return g_sio_settings.sio_source_pad_ack || g_sio_settings.sio_source_card; }
bool any_model_or_mode() { return any_model() || g_sio_settings.pad_mode_model; }
// When this is true, the body carries the mode lock and the tail leaves it out, so body,
// tail_bytes, tail_valid, apply_tail and the writer must all agree on it.
bool lock_in_body() { return g_sio_settings.sio_source_pad_ack == 2 || g_sio_settings.sio_source_card; }

template <class Io>
void card_machine(Io& io, SioCardMachine& m) {
    // One machine takes 143 bytes, and body stores two saved copies in a row.
    io.u32(m.mc_state);
    io.u8(m.mc_cmd);
    io.u16(m.mc_sector);
    io.u8(m.mc_sector_msb);
    io.u8(m.mc_sector_lsb);
    io.bytes(m.mc_data, 128);
    io.u32(m.mc_data_idx);
    io.u8(m.mc_checksum);
    io.u8(m.mc_flag);
}

// The body; `rumble` is false for the older shape that ends after sio_irq_seq.
template <class Io>
void body(Io& io, bool rumble) {
    // The order and width of these calls are the file format. Adding or moving a field here shifts
    // all that follows and breaks the fixed sizes 541 and 549.
    io.u8(g_sio.sio_tx_data);
    io.u8(g_sio.sio_rx_data);
    io.u16(g_sio.sio_stat);
    io.u16(g_sio.sio_mode);
    io.u16(g_sio.sio_ctrl);
    io.u16(g_sio.sio_baud);
    io.u8(g_sio_pad.analog[0]);
    io.u8(g_sio_pad.pad_connected);
    io.u32(g_sio_pad.pad_state);
    io.u32(g_sio.selected_slot);
    io.bytes(g_sio_pad.pad_response, 8);
    io.u8(g_sio_pad.pad_response_len);
    io.u8(g_sio_pad.pad_response_idx);
    io.u8(g_sio_pad.pad_current_cmd);
    io.u8(g_sio_pad.pad_in_config);
    // The request is one byte in memory but two in the file, with the special values
    // sign-extended: 0xFF is stored as 0xFFFF and 0xFE as 0xFFFE, while mode 1 stays 0x0001.
    // Reading takes the low byte back.
    uint16_t req = g_sio_pad.pad_type_req >= 0x80 ? uint16_t(0xFF00u | g_sio_pad.pad_type_req) : g_sio_pad.pad_type_req;
    io.u16(req);
    if (Io::reading && !io.dry) g_sio_pad.pad_type_req = uint8_t(req);
    // The live machine cannot use card_machine, because mc_slot sits between its state and its
    // command.
    io.u32(g_sio_card.live.mc_state);
    io.u32(g_sio_card.mc_slot);
    io.u8(g_sio_card.live.mc_cmd);
    io.u16(g_sio_card.live.mc_sector);
    io.u8(g_sio_card.live.mc_sector_msb);
    io.u8(g_sio_card.live.mc_sector_lsb);
    io.bytes(g_sio_card.live.mc_data, 128);
    io.u32(g_sio_card.live.mc_data_idx);
    io.u8(g_sio_card.live.mc_checksum);
    io.u8(g_sio_card.live.mc_flag);
    card_machine(io, g_sio_card.mc_slots[0]);
    card_machine(io, g_sio_card.mc_slots[1]);
    io.u32(g_sio.active_device);
    io.u32(g_sio.timing_active);
    io.u32(g_sio.sio_shift_active);
    io.u8(g_sio.sio_shift_byte);
    io.u32(g_sio.sio_shift_remaining);
    io.u32(g_sio.sio_tx_buffered);
    io.u8(g_sio.sio_tx_buffer);
    io.u32(g_sio.sio_shift_ack_irq_en);
    io.u32(g_sio.sio_tx_buffer_ack_irq_en);
    io.u32(g_sio.sio_pending_ack);
    io.u32(g_sio.sio_ack_remaining);
    io.u32(g_sio.sio_pending_ack_irq_en);
    io.u32(g_sio.sio_bus_owner);
    io.u32(g_sio.sio_bus_byte_index);
    io.u32(g_sio.sio_irq_pending);
    io.u32(g_sio.sio_irq_countdown);
    io.u32(g_sio.sio_ack_visible_reads);
    io.u8(g_sio.irq_pending_source);
    io.u8(g_sio.irq_pending_slot);
    // The 32-bit counter takes one byte in the file, so it goes through a local and is assigned
    // back only on a real read. Values up to 255 come back unchanged.
    uint8_t delay = uint8_t(g_sio.irq_pending_delay);
    io.u8(delay);
    if (Io::reading && !io.dry) g_sio.irq_pending_delay = delay;
    io.u8(g_sio.irq_pending_mc_state);
    io.u32(g_sio.irq_pending_byte_seq);
    uint32_t irq_seq = sio_diag_irq_seq();
    io.u32(irq_seq);
    // The diagnostic code owns these two counters, so they are set through its functions. The
    // trace counter has no field of its own and restarts from the byte number read just above.
    if (Io::reading && !io.dry) {
        sio_diag_set_irq_seq(irq_seq);
        sio_diag_set_trace_seq(g_sio.irq_pending_byte_seq);
    }
    // These eight bytes are the whole difference between the two plain shapes, 541 and 549.
    if (rumble) {
        io.bytes(g_sio_pad.pad_rumble_map, 6);
        io.u8(g_sio_pad.pad_rumble_small);
        io.u8(g_sio_pad.pad_rumble_large);
    }
    // From here on the fields exist only under certain switches. They come last so that everything
    // before them keeps its offset.
    if (any_model()) {
        io.u32(g_sio.sio_ack_pulse_remaining);
        io.check(SIO_ACK_PULSE);
        io.u32(g_sio.sio_pending_ack_timed);
        io.check(1);
        io.u16(g_sio_pad.pad_buttons);
        io.bytes(g_sio_pad.pad_stick, 4);
    }
    if (lock_in_body()) {
        io.u8(g_sio_pad.analog_mode_locked);
        io.check(1);
        io.u8(g_sio_pad.pad_supports_config);
        io.check(1);
    }
    if (g_sio_settings.sio_source_pad_ack) {
        // The comma keeps the check inside the loop body; as a separate statement it would test
        // only the last flag.
        for (uint8_t& f : g_sio.pad_dtr_session_first) io.u8(f), io.check(1);
        for (uint8_t& f : g_sio.pad_dtr_session_mute) io.u8(f), io.check(1);
        if (g_sio_settings.sio_source_pad_ack == 1) io.u8(g_sio_pad.pad_power_on_first), io.check(1);
    }
    if (g_sio_settings.pad_mode_model) {
        io.u8(g_sio.pad_mode_button);
        io.check(1);
        io.u8(g_sio.pad_mode_previous);
        io.check(1);
    }
}

// A port's device choice and the mouse, negCon and GunCon inputs.
template <class Io>
void device_inputs(Io& io, SioPadState& p) {
    uint8_t kind = uint8_t(p.device_kind);
    io.u8(kind);
    io.check(SIO_DEV_GUNCON);
    // Signed motion travels as its two's complement, so -1 is stored as 0xFFFF. The locals are
    // copied back only on a real read, which keeps a dry read free of side effects.
    uint16_t motion[2] = {uint16_t(p.mouse_motion[0]), uint16_t(p.mouse_motion[1])};
    io.u16(motion[0]);
    io.u16(motion[1]);
    io.u8(p.mouse_buttons);
    io.check(3);
    io.bytes(p.negcon_data, 6);
    io.bytes(p.guncon_data, 6);
    io.bytes(p.pad_negcon_analog, 3);
    if (Io::reading && !io.dry) {
        p.device_kind = kind;
        p.mouse_motion[0] = int16_t(motion[0]), p.mouse_motion[1] = int16_t(motion[1]);
    }
}

// What section 13 never carried: the SIO1 registers, port 1's device and its inputs, and the
// card's present-hold. Its own record, so that section 13 keeps the shape earlier builds read.
template <class Io>
void extra(Io& io) {
    io.u16(g_sio.sio1_mode);
    io.u16(g_sio.sio1_ctrl);
    io.u16(g_sio.sio1_baud);
    device_inputs(io, g_sio_pad);
    uint8_t armed = uint8_t(g_sio_card.hold_armed);
    io.u8(armed);
    io.check(1);
    // The readers and writers have no 64-bit field, so the cycle count is split into two words,
    // low word first.
    uint32_t cycle[2] = {uint32_t(g_sio_card.hold_cycle), uint32_t(g_sio_card.hold_cycle >> 32)};
    io.u32(cycle[0]);
    io.u32(cycle[1]);
    io.u32(g_sio_card.hold_seq);
    if (Io::reading && !io.dry) {
        g_sio_card.hold_armed = armed;
        g_sio_card.hold_cycle = cycle[0] | uint64_t(cycle[1]) << 32;
    }
}

// Port 2's whole machine, every field, for its own extras entry: section 13 and the record
// above were laid out when the port had one machine, and earlier files simply lack this one.
template <class Io>
void pad2(Io& io) {
    SioPadState& p = g_sio_pad2;
    // Joins a field to its limit. The limits on the mode and on the reply length and index keep a
    // loaded machine within its arrays.
    auto at_most = [&](uint8_t& v, uint32_t max) { io.u8(v), io.check(max); };
    at_most(p.analog[0], SIO_PAD_NEGCON);
    io.u8(p.analog[1]);
    io.u8(p.pad_connected);
    io.u32(p.pad_state);
    io.check(2);
    // The shift by one makes -1, 0 and 1 into 0, 1 and 2, so one unsigned limit covers the range.
    // Other values, such as -2, turn into large numbers and fail.
    uint32_t logical = uint32_t(p.pad_active_logical + 1);  // -1 (none) .. 1
    io.u32(logical);
    io.check(2);
    io.u8(p.pad_current_cmd);
    at_most(p.pad_response_len, 8);
    at_most(p.pad_response_idx, 8);
    io.bytes(p.pad_response, 8);
    io.u16(p.pad_buttons);
    io.bytes(p.pad_stick, 4);
    at_most(p.pad_analog_device, SIO_PAD_JOGCON);
    io.u8(p.pad_type_req);
    at_most(p.pad_in_config, 1);
    at_most(p.analog_mode_locked, 1);
    at_most(p.pad_supports_config, 1);
    io.bytes(p.pad_rumble_map, 6);
    io.u8(p.pad_rumble_small);
    io.u8(p.pad_rumble_large);
    io.u8(p.pad_jogcon_motor_command);
    io.u8(p.pad_jogcon_motor_strength);
    io.u8(p.pad_jogcon_last_steering);
    at_most(p.pad_power_on_first, 1);
    device_inputs(io, p);
    if (Io::reading && !io.dry) p.pad_active_logical = int32_t(logical) - 1;
}

// The records beside section 13, each a whole-length field list: sized, written, and read only
// after a dry read of the same list passed.
struct Extra {
    // A function template cannot be passed as an argument without fixing its type. This object
    // can, and it lets one helper run the list with both a Writer and a Reader.
    template <class Io> void operator()(Io& io) const { extra(io); }
};
struct Pad2 {
    template <class Io> void operator()(Io& io) const { pad2(io); }
};

template <class Fields>
uint32_t record_bytes(Fields f) {
    Writer w{nullptr, 0};
    f(w);
    return w.pos;
}

template <class Fields>
void record_write(uint8_t* out, Fields f) {
    if (!out) return;
    Writer w{out, record_bytes(f)};
    f(w);
}

template <class Fields>
int record_read(const uint8_t* data, uint32_t length, int apply, Fields f) {
    // The length must match exactly, so a record that is longer or shorter is refused before any
    // byte is looked at.
    if (!data || length != record_bytes(f)) return 0;
    Reader check{data, length, 0, true};
    f(check);
    if (!check.ok) return 0;
    // With apply at zero the call only validates, and it still returns 1 for a good record.
    if (apply) {
        Reader r{data, length, 0, false};
        f(r);
    }
    return 1;
}

uint32_t body_bytes() {
    // Counted anew on each call, because the switches decide which fields exist.
    Writer w{nullptr, 0};
    body(w, true);
    return w.pos;
}

// The tail holds the last steering, the motor command, the lock unless the body has it, and the
// analog device.
uint32_t tail_bytes() { return lock_in_body() ? 3 : 4; }

// Body length within a whole snapshot of `length`, or 0 when the shape is not accepted.
uint32_t body_len_of(uint32_t length) {
    // Without switches the full size is 549 + 4 = 553. Lengths 551 and 549 are the same body with
    // a tail of two bytes or none, and 541 is the older body without a tail. With a switch set,
    // only the full size is accepted.
    uint32_t full = body_bytes() + tail_bytes();
    if (length == full) return body_bytes();
    if (any_model_or_mode()) return 0;
    if (length == full - 2 || length == full - 4) return kBodyPlain;
    if (length == full - 12) return kBodyOld;
    return 0;
}

bool body_shape_ok(uint32_t length) {
    if (length == body_bytes()) return true;
    return !any_model_or_mode() && length == kBodyOld;
}

bool body_parse(const uint8_t* data, uint32_t length, bool dry) {
    if (!data || !body_shape_ok(length)) return false;
    Reader r{data, length, 0, dry};
    // The older shape has no rumble block, so the list must skip it or every such read would run
    // short.
    body(r, length != kBodyOld || any_model_or_mode());
    return r.ok && r.pos == length;
}

bool tail_valid(const uint8_t* t, uint32_t n) {
    // The motor command is half a byte, since the pad code takes it from the upper four bits. The
    // analog device must be 1 or 2. The byte count is tested first, so an empty tail reads
    // nothing.
    if (n >= 2 && t[1] > 15) return false;
    if (!lock_in_body() && n == 4) return t[2] <= 1 && (t[3] == 1 || t[3] == 2);
    if (lock_in_body() && n == 3) return t[2] == 1 || t[2] == 2;
    return true;
}

void apply_after_body(uint32_t body_length) {
    // This field is not in the body, so it is derived from the selected slot, and a slot above 1
    // becomes -1.
    g_sio_pad.pad_active_logical = g_sio.selected_slot <= 1 ? int32_t(g_sio.selected_slot) : -1;
    // A reply length that does not fit the buffer does not reject the snapshot; the exchange is
    // dropped and the machine starts idle.
    if (g_sio_pad.pad_response_len > 8) {
        g_sio_pad.pad_state = 0;
        g_sio_pad.pad_response_len = g_sio_pad.pad_response_idx = g_sio_pad.pad_current_cmd = 0;
    }
    if (body_length == kBodyOld && !any_model_or_mode()) {
        // The older body brings no map, so position 2 is routed to the small motor and position 3
        // to the large one.
        const uint8_t map[6] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
        memcpy(g_sio_pad.pad_rumble_map, map, 6);
        g_sio_pad.pad_rumble_small = g_sio_pad.pad_rumble_large = 0;
    }
}

void apply_tail(const uint8_t* t, uint32_t n) {
    // Bytes missing from a short tail take defaults: zero for steering, command and lock, and 1
    // for the analog device. The motor strength is not stored, so it restarts at zero.
    g_sio_pad.pad_jogcon_last_steering = n >= 1 ? t[0] : 0;
    g_sio_pad.pad_jogcon_motor_command = n >= 2 ? t[1] : 0;
    g_sio_pad.pad_jogcon_motor_strength = 0;
    if (!lock_in_body()) {
        g_sio_pad.analog_mode_locked = n >= 3 ? t[2] : 0;
        g_sio_pad.pad_analog_device = n >= 4 ? t[3] : 1;
    } else {
        g_sio_pad.pad_analog_device = n >= 3 ? t[2] : 1;
    }
}

}  // namespace

uint32_t sio_snapshot_bytes(void) { return body_bytes() + tail_bytes(); }

void sio_snapshot_write(uint8_t* out) {
    if (!out) return;
    uint32_t size = sio_snapshot_bytes();
    Writer w{out, size};
    body(w, true);
    // These bytes must keep the order in which apply_tail takes them.
    w.put(g_sio_pad.pad_jogcon_last_steering);
    w.put(g_sio_pad.pad_jogcon_motor_command);
    if (!lock_in_body()) w.put(g_sio_pad.analog_mode_locked);
    w.put(g_sio_pad.pad_analog_device);
}

int sio_snapshot_shape_ok(uint32_t length) { return body_len_of(length) != 0; }

int sio_snapshot_validate(const uint8_t* data, uint32_t length) {
    uint32_t b = body_len_of(length);
    // A length that was not accepted gives zero here, so the pointer to the tail is formed only
    // for a known shape.
    if (!data || !b || !body_parse(data, b, true)) return 0;
    return tail_valid(data + b, length - b) ? 1 : 0;
}

int sio_snapshot_read(const uint8_t* data, uint32_t length) {
    if (!sio_snapshot_validate(data, length)) return 0;
    uint32_t b = body_len_of(length);
    // The second pass stores the values. The fix-ups come after it because they use the slot and
    // the reply length that it has just loaded.
    body_parse(data, b, false);
    apply_after_body(b);
    apply_tail(data + b, length - b);
    return 1;
}

uint32_t sio_replay_snapshot_bytes(void) { return body_bytes(); }

void sio_replay_snapshot_write(uint8_t* out) {
    if (!out) return;
    Writer w{out, body_bytes()};
    body(w, true);
}

int sio_replay_snapshot_shape_ok(uint32_t length) { return body_shape_ok(length) ? 1 : 0; }

int sio_replay_snapshot_validate(const uint8_t* data, uint32_t length) {
    return body_parse(data, length, true) ? 1 : 0;
}

int sio_replay_snapshot_read(const uint8_t* data, uint32_t length) {
    // A replay snapshot has no tail, so the JogCon values and the analog device keep what the port
    // holds now, and so does the lock unless the body carries it.
    if (!body_parse(data, length, true)) return 0;
    body_parse(data, length, false);
    apply_after_body(length);
    return 1;
}

uint32_t sio_snapshot_section_ends(uint32_t out[5]) {
    uint32_t total = sio_snapshot_bytes();
    if (out) {
        // Running end offsets in the body: registers to 10, pad to 34, cards and active device to
        // 471, pacing to 529. They are constant because the optional fields come later; only the
        // total varies.
        out[0] = 10;
        out[1] = 34;
        out[2] = 471;
        out[3] = 529;
        out[4] = total;
    }
    return total;
}

uint32_t sio_source_survey_sizes(uint32_t out[5]) {
    uint32_t older = any_model() ? 0 : 8;
    if (out) {
        // The first three are gaps between those end offsets: 34 - 10 = 24, 471 - 34 = 437 and 529
        // - 471 = 58. The fourth is the eight-byte rumble block, or zero when any_model is true.
        out[0] = 24;
        out[1] = 437;
        out[2] = 58;
        out[3] = older;
        out[4] = 296;
    }
    return older;
}

int sio_source_fsm_live(int* pad, int* card) {
    bool busy =
        g_sio.sio_shift_active || g_sio.sio_tx_buffered || g_sio.sio_pending_ack || g_sio.sio_ack_pulse_remaining;
    // Each machine counts as live only under its own reference model. For the pad, a byte still
    // shifting or buffered, or an ACK still due, is enough even when the bus has another owner.
    int p = g_sio_settings.sio_source_pad_ack && (g_sio.sio_bus_owner == 2 || busy);
    int c = g_sio_settings.sio_source_card && (g_sio.sio_bus_owner == 1 || sio_card_protocol_active());
    if (pad) *pad = p;
    if (card) *card = c;
    return p | c;
}

uint32_t sio_extra_snapshot_bytes(void) { return record_bytes(Extra{}); }
void sio_extra_snapshot_write(uint8_t* out) { record_write(out, Extra{}); }
// A caller can pass zero for apply to test the record first and load it later with the same
// arguments.
int sio_extra_snapshot_read(const uint8_t* data, uint32_t length, int apply) {
    return record_read(data, length, apply, Extra{});
}

uint32_t sio_pad2_snapshot_bytes(void) { return record_bytes(Pad2{}); }
void sio_pad2_snapshot_write(uint8_t* out) { record_write(out, Pad2{}); }
int sio_pad2_snapshot_read(const uint8_t* data, uint32_t length, int apply) {
    return record_read(data, length, apply, Pad2{});
}

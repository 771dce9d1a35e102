// The pad machines of the two ports (digital, DualShock, JogCon, neGcon-style modes; mouse, neGcon
// and GunCon devices) and the per-port pad interface the host frame, replays and mods call.
// The byte router in sio.cpp feeds pad_process_byte for the selected port.
#include <cstring>

#include "sio/sio.h"
#include "sio/sio_internal.h"

// Runs a byte-by-byte pad machine for each of the two ports and lets the rest of the program set
// what the pads report. pad_process_byte picks the machine from selected_slot. State 0 waits for
// 0x01, state 1 has command_byte build the whole reply in pad_response, and state 2 sends it out
// while parameter acts on the bytes the host sends meanwhile. Answers go into the receive register
// and STAT bits of g_sio. The helpers work on whichever machine s_pad points at, so at_port or
// pad_process_byte must aim it first. Setters store inputs that the next reply picks up.
SioPadState g_sio_pad;
SioPadState g_sio_pad2;
SioPadSettings g_sio_pad_settings;

// A value other than 1 selects port 1's machine, so callers check the port range before they get
// here.
SioPadState& sio_pad_of(uint32_t port) { return port == 1 ? g_sio_pad2 : g_sio_pad; }

namespace {

// The machine the current byte or interface call addresses.
SioPadState* s_pad = &g_sio_pad;
// The pointer keeps the last port addressed, so a new entry point must aim it before calling a
// helper that uses cur().
SioPadState& cur() { return *s_pad; }
void change_mode(uint8_t m);
void go_idle(SioPadState& p);


// set_table picks a row by index and copies all eight bytes, so the order of the rows matters. The
// copy lets parameter patch a reply without changing the table.
constexpr uint8_t kCfgTable[][8] = {
    {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // 0x44, 0x48-0x4B, 0x4D, 0x4F
    {0xF3, 0x5A, 0x01, 0x02, 0x00, 0x02, 0x01, 0x00},  // 0x45 (byte 4 = not digital)
    {0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A},  // 0x46
    {0xF3, 0x5A, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00},  // 0x47
    {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00},  // 0x4C
};

// This is a reference, so assigning to mode() writes the field directly and skips the clean-up in
// change_mode.
uint8_t& mode() { return cur().analog[0]; }

// Puts back the same values as the member initialisers: buttons released (active low, so all
// ones), neGcon twist centred at 0x80, and GunCon position x = 1, y = 10 stored low byte first.
void reset_device_data() {
    cur().mouse_motion[0] = cur().mouse_motion[1] = 0;
    cur().mouse_buttons = 0;
    const uint8_t neg[6] = {0xFF, 0xFF, 0x80, 0, 0, 0};
    memcpy(cur().negcon_data, neg, 6);
    const uint8_t gun[6] = {0xFF, 0xFF, 1, 0, 10, 0};
    memcpy(cur().guncon_data, gun, 6);
}

// 0xFF routes a byte to neither motor, because parameter acts only on routes 0x00 and 0x01. The
// motors therefore stay at zero until the host sends a new map.
void reset_map_and_motors() {
    memset(cur().pad_rumble_map, 0xFF, 6);
    cur().pad_rumble_small = cur().pad_rumble_large = 0;
}

void clear_jogcon() {
    cur().pad_jogcon_motor_command = cur().pad_jogcon_motor_strength = cur().pad_jogcon_last_steering = 0;
}

// A non-pad device wins over the mode. The low nibble of an ID counts the 16-bit words after 0x5A,
// so it must agree with the reply length: 0x41 means 4 bytes in all, 0x12 means 6, and 0x73 or
// 0xF3 means 8.
uint8_t pad_id() {
    switch (cur().device_kind) {
    case SIO_DEV_MOUSE: return 0x12;
    case SIO_DEV_NEGCON: return 0x23;
    case SIO_DEV_GUNCON: return 0x63;
    default: break;
    }
    static const uint8_t ids[4] = {0x41, 0x73, 0xE3, 0x23};
    // The configuration ID replaces the digital, analog and JogCon IDs, but not the neGcon one.
    if (cur().pad_in_config && mode() <= SIO_PAD_JOGCON) return 0xF3;
    return ids[mode() & 3];
}

// With ack set, the pad asks for another byte. Refusals and the last byte of a reply go without
// it, which tells the host that the exchange is over.
void answer(uint8_t rx, bool ack) {
    g_sio.sio_rx_data = rx;
    g_sio.sio_stat |= SIO_STAT_TX_READY | SIO_STAT_RX_READY | SIO_STAT_TX_DONE;
    if (ack) g_sio.sio_stat |= SIO_STAT_ACK;
}

void to_idle_answer(uint8_t rx) {
    go_idle(cur());
    answer(rx, false);
}

// The ID in pad_response[0] answers the command byte itself, so the reply must be complete before
// this call and the index of the next byte to send starts at 1.
void start_response(uint8_t len) {
    cur().pad_response_len = len;
    cur().pad_response_idx = 1;
    cur().pad_state = 2;
    answer(cur().pad_response[0], true);
}

// The debug hook, when installed, decides which buttons are reported. It is asked once for each
// reply built from pad_buttons; the mouse, neGcon and GunCon devices do not pass through here.
uint16_t polled_buttons() {
    return sio_hooks.debug_pad_poll ? sio_hooks.debug_pad_poll(s_pad == &g_sio_pad2 ? 1 : 0, cur().pad_buttons, mode())
                                    : cur().pad_buttons;
}

int8_t clamp8(int v) { return int8_t(v < -128 ? -128 : v > 127 ? 127 : v); }

// Poll bytes (ID 5A lo hi, then the mode's extra bytes); returns the length.
uint8_t build_poll(uint8_t id) {
    uint16_t b = polled_buttons();
    cur().pad_response[0] = id;
    cur().pad_response[1] = 0x5A;
    cur().pad_response[2] = uint8_t(b);
    cur().pad_response[3] = uint8_t(b >> 8);
    if (mode() == SIO_PAD_JOGCON && !cur().pad_in_config) {
        // Steering is the left stick's X relative to centre, and the direction compares it with
        // the previous poll. From rest, 0x90 gives steer 16, bytes 0x10 0x00 and direction 1. A
        // following 0x70 gives -16, bytes 0xF0 0xFF and direction 2. An unchanged stick gives 0.
        int steer = int(cur().pad_stick[0]) - 0x80;
        int8_t last = int8_t(cur().pad_jogcon_last_steering);
        uint8_t dir = steer > last ? 1 : steer < last ? 2 : 0;
        cur().pad_response[4] = uint8_t(int8_t(steer));
        cur().pad_response[5] = steer < 0 ? 0xFF : 0x00;
        cur().pad_response[6] = uint8_t((cur().pad_jogcon_motor_command << 4) | dir);
        cur().pad_response[7] = 0;
        // Building the reply moves the reference point, so calling this twice for one poll would
        // lose the direction.
        cur().pad_jogcon_last_steering = uint8_t(int8_t(steer));
        return 8;
    }
    // A digital pad in configuration mode also sends eight bytes, to match its 0xF3 ID. The right
    // stick goes first, while pad_stick holds the left one first.
    if (mode() == SIO_PAD_ANALOG || mode() == SIO_PAD_JOGCON || cur().pad_in_config) {
        cur().pad_response[4] = cur().pad_stick[2];
        cur().pad_response[5] = cur().pad_stick[3];
        cur().pad_response[6] = cur().pad_stick[0];
        cur().pad_response[7] = cur().pad_stick[1];
        return 8;
    }
    return 4;
}

void set_table(int row) {
    memcpy(cur().pad_response, kCfgTable[row], 8);
    // Byte 4 of this row reports the current mode, so the value in the table is only a
    // placeholder.
    if (row == 1) cur().pad_response[4] = mode() != SIO_PAD_DIGITAL ? 1 : 0;
}

// Fixed configuration replies of the non-legacy set; false when `cmd` has none.
bool config_reply(uint8_t cmd) {
    // These are the replies for parameter 0. For 0x46, 0x47 and 0x4C, parameter may rewrite the
    // later bytes once the host has sent its selector.
    bool jog = mode() == SIO_PAD_JOGCON;
    switch (cmd) {
    case 0x44: case 0x4F: set_table(0); return true;
    case 0x45:
        set_table(1);
        if (jog) {
            const uint8_t r[8] = {0xF3, 0x5A, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00};
            memcpy(cur().pad_response, r, 8);
        }
        return true;
    case 0x46: if (jog) set_table(0); else set_table(2); return true;
    case 0x47: set_table(3); return true;
    case 0x4C: if (jog) set_table(0); else set_table(4); return true;
    case 0x4D:
        set_table(0);
        // The reply takes the old map here, before parameter stores the new entries, so the host
        // reads back the previous routing while it sends the next one.
        memcpy(cur().pad_response + 2, cur().pad_rumble_map, 6);
        return true;
    default: return false;
    }
}

// The checks run from the most specific case to the general one: connection, then mouse, neGcon or
// GunCon device, then neGcon mode, then the configurable pad. Each path either starts a reply or
// returns the machine to idle.
void command_byte(uint8_t b) {
    cur().pad_current_cmd = b;
    cur().pad_response_idx = 1;
    // The pad can be unplugged between the 0x01 and the command byte, so the connection is tested
    // again.
    if (cur().pad_active_logical != 0 || !(cur().pad_connected & 1)) return to_idle_answer(0xFF);
    if (cur().device_kind == SIO_DEV_MOUSE) {
        if (b != 0x42) return to_idle_answer(0xFF);
        // A report carries one signed byte per axis, and the rest stays for later polls. A motion
        // of 300 is sent as 127, 127 and 46.
        int8_t dx = clamp8(cur().mouse_motion[0]), dy = clamp8(cur().mouse_motion[1]);
        cur().mouse_motion[0] = int16_t(cur().mouse_motion[0] - dx);
        cur().mouse_motion[1] = int16_t(cur().mouse_motion[1] - dy);
        // The buttons are active low, with left at bit 3 and right at bit 2. With nothing held the
        // byte is 0xFC, and with only left held it is 0xF4.
        uint8_t bb = 0xF0 | ((cur().mouse_buttons & 1) ? 0 : 0x08) | ((cur().mouse_buttons & 2) ? 0 : 0x04);
        const uint8_t r[6] = {0x12, 0x5A, 0xFF, bb, uint8_t(dx), uint8_t(dy)};
        memcpy(cur().pad_response, r, 6);
        return start_response(6);
    }
    if (cur().device_kind == SIO_DEV_NEGCON || cur().device_kind == SIO_DEV_GUNCON) {
        if (b != 0x42) return to_idle_answer(0xFF);
        cur().pad_response[0] = pad_id();
        cur().pad_response[1] = 0x5A;
        memcpy(cur().pad_response + 2, cur().device_kind == SIO_DEV_NEGCON ? cur().negcon_data : cur().guncon_data, 6);
        return start_response(8);
    }
    // In this mode the left stick's X fills the twist byte, the same position that negcon_data
    // uses for a neGcon device. Commands other than a poll are refused with the ID instead of
    // 0xFF.
    if (mode() == SIO_PAD_NEGCON) {
        if (b != 0x42) return to_idle_answer(0x23);
        uint16_t bt = polled_buttons();
        const uint8_t r[8] = {0x23, 0x5A, uint8_t(bt), uint8_t(bt >> 8), cur().pad_stick[0],
                              cur().pad_negcon_analog[0], cur().pad_negcon_analog[1], cur().pad_negcon_analog[2]};
        memcpy(cur().pad_response, r, 8);
        return start_response(8);
    }
    uint8_t id = pad_id();
    if (b == 0x42) return start_response(build_poll(id));
    // A poll was handled above, so a pad without configuration support refuses everything that
    // reaches this point. The mode and the reference-model switches decide between 0xFF and the
    // ID.
    if (!cur().pad_supports_config) {
        bool silent = mode() == SIO_PAD_ANALOG || g_sio_settings.sio_pin_f_commands || g_sio_settings.sio_source_pad_ack;
        return to_idle_answer(silent ? 0xFF : id);
    }
    // Outside configuration mode 0x43 is answered like a normal poll; inside it, with zeros after
    // the header. The mode changes only when parameter sees the next host byte, so the reply that
    // enters configuration still carries the old ID.
    if (b == 0x43) {
        if (g_sio_pad_settings.legacy_cfg) {
            set_table(0);
            return start_response(8);
        }
        if (cur().pad_in_config) {
            memset(cur().pad_response, 0, 8);
            cur().pad_response[0] = id;
            cur().pad_response[1] = 0x5A;
            return start_response(8);
        }
        return start_response(build_poll(id));
    }
    if (g_sio_pad_settings.legacy_cfg) {
        switch (b) {
        case 0x45: set_table(1); break;
        case 0x46: set_table(2); break;
        case 0x47: set_table(3); break;
        case 0x4C: set_table(4); break;
        case 0x4D: set_table(0); break;
        default: return to_idle_answer(0xFF);
        }
        return start_response(8);
    }
    if (cur().pad_in_config) {
        if (config_reply(b)) return start_response(8);
        return to_idle_answer(0xFF);
    }
    // Outside configuration mode these commands get the ID but no ACK, so the host sees the
    // exchange end after one byte.
    if ((b >= 0x44 && b <= 0x47) || b == 0x4C || b == 0x4D) return to_idle_answer(id);
    return to_idle_answer(0xFF);
}

// A parameter byte the host sent at response position v (2 = first after 0x5A).
void parameter(uint8_t v, uint8_t byte) {
    bool legacy = g_sio_pad_settings.legacy_cfg != 0;
    bool jog = mode() == SIO_PAD_JOGCON;
    switch (cur().pad_current_cmd) {
    case 0x42:
        // The map has one entry per parameter position. With the map 00 01 FF FF FF FF, the byte
        // at position 2 drives the small motor, the one at position 3 drives the large motor, and
        // the rest are ignored.
        if (v >= 2 && v <= 7 && mode() <= SIO_PAD_JOGCON && cur().device_kind == SIO_DEV_PAD) {
            uint8_t route = cur().pad_rumble_map[v - 2];
            if (route == 0x00) {
                if (jog) {
                    // On a JogCon, route 0x00 carries two values in one byte: 0x3F means command 3
                    // and strength 15.
                    cur().pad_jogcon_motor_command = byte >> 4;
                    cur().pad_jogcon_motor_strength = byte & 0x0F;
                } else {
                    cur().pad_rumble_small = byte;
                }
            } else if (route == 0x01) {
                cur().pad_rumble_large = byte;
            }
        }
        break;
    case 0x4D:
        if (v >= 2 && v <= 7) cur().pad_rumble_map[v - 2] = byte;
        break;
    case 0x43:
        // 0x01 enters configuration mode and any other value leaves it. The legacy set ignores the
        // byte and so never enters.
        if (v == 2 && !legacy) cur().pad_in_config = byte == 0x01;
        break;
    case 0x44:
        if (legacy) break;
        if (v == 2) {
            // 0x01 returns to whichever of analog or JogCon was used last. The host's choice also
            // cancels a mode request that was still waiting.
            change_mode(byte == 0x01 ? cur().pad_analog_device : uint8_t(SIO_PAD_DIGITAL));
            cur().pad_type_req = 0xFF;
        } else if (v == 3) {
            if (byte == 0x03) cur().analog_mode_locked = 1;
            else if (byte == 0x02) cur().analog_mode_locked = 0;
        }
        break;
    case 0x46: case 0x47: case 0x4C:
        // The selector arrives at position 2, early enough to change the bytes that follow it in
        // the same reply.
        if (legacy || v != 2) break;
        if (jog) {
            if (cur().pad_current_cmd == 0x46 && byte <= 1) {
                const uint8_t p0[4] = {0x01, 0x02, 0x00, 0x0A}, p1[4] = {0x01, 0x01, 0x01, 0x14};
                memcpy(cur().pad_response + 4, byte ? p1 : p0, 4);
            } else if (cur().pad_current_cmd == 0x47 && byte) {
                memset(cur().pad_response + 4, 0, 4);
            } else if (cur().pad_current_cmd == 0x4C && byte <= 1) {
                if (byte == 0) cur().pad_response[5] = 4;
                else cur().pad_response[4] = 3;
            }
        } else if (byte) {
            // Selector 0 keeps the row from the table. Selector 1 on 0x46 turns F3 5A 00 00 01 02
            // 00 0A into F3 5A 00 00 01 01 01 14. Selectors without data of their own give zeros.
            const uint8_t r46[5] = {0x00, 0x01, 0x01, 0x01, 0x14};
            const uint8_t r4c[5] = {0x00, 0x00, 0x07, 0x00, 0x00};
            if (byte == 1 && cur().pad_current_cmd == 0x46) memcpy(cur().pad_response + 3, r46, 5);
            else if (byte == 1 && cur().pad_current_cmd == 0x4C) memcpy(cur().pad_response + 3, r4c, 5);
            else memset(cur().pad_response + 3, 0, 5);
        }
        break;
    default: break;
    }
}

// Called only in state 0, so a requested mode never changes in the middle of a reply. 0xFF means
// no request and 0xFE means toggle; other values name the wanted mode.
void apply_pending_request() {
    if (cur().pad_type_req == 0xFF) return;
    if (cur().pad_type_req == 0xFE) {
        // A toggle that meets the lock is dropped, while a request for a named mode waits.
        if (!cur().analog_mode_locked) change_mode(mode() ^ 1u);
        cur().pad_type_req = 0xFF;
        return;
    }
    uint8_t want = cur().pad_type_req;
    // Moving into or out of neGcon mode is allowed despite the lock, because change_mode clears
    // the lock on that crossing. Configuration mode holds back every named request.
    bool crosses3 = (want == SIO_PAD_NEGCON) != (mode() == SIO_PAD_NEGCON);
    if (cur().pad_in_config || (cur().analog_mode_locked && !crosses3)) return;  // stays pending
    change_mode(want);
    cur().pad_type_req = 0xFF;
}

// Points the interface call at the port's machine; false for a port that does not exist.
bool at_port(int port) {
    // A bad port leaves s_pad where it was, so callers must not touch cur() after a false result.
    if (port < 0 || port > 1) return false;
    s_pad = &sio_pad_of(uint32_t(port));
    return true;
}

void store_sticks(uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    cur().pad_stick[0] = lx;
    cur().pad_stick[1] = ly;
    cur().pad_stick[2] = rx;
    cur().pad_stick[3] = ry;
}

// Configuration mode, the lock, the rumble map and the motors survive a change among digital,
// analog and JogCon. They are cleared only when the change crosses into or out of neGcon mode.
void change_mode(uint8_t m) {
    const uint8_t was = mode();
    if (m != was) clear_jogcon();
    if ((was == SIO_PAD_NEGCON) != (m == SIO_PAD_NEGCON)) {
        cur().pad_in_config = 0;
        cur().analog_mode_locked = 0;
        reset_map_and_motors();
    }
    // Remembers the mode that command 0x44 brings back when the host turns analog on.
    if (m == SIO_PAD_ANALOG || m == SIO_PAD_JOGCON) cur().pad_analog_device = m;
    mode() = m;
}

// Ends the exchange only. The mode, configuration state, rumble map and old reply bytes are kept.
void go_idle(SioPadState& p) {
    p.pad_state = 0;
    p.pad_response_len = p.pad_response_idx = 0;
    p.pad_current_cmd = 0;
}
}  // namespace

// The mode button is port 1's.
void pad_change_mode(uint8_t m) {
    s_pad = &g_sio_pad;
    change_mode(m);
}

void pad_go_idle(void) {
    go_idle(g_sio_pad);
    go_idle(g_sio_pad2);
}

void pad_reset_all(void) {
    psx_record_reset(g_sio_pad);
    psx_record_reset(g_sio_pad2);
}

void pad_process_byte(uint8_t byte) {
    const int port = int(g_sio.selected_slot);
    // There is no machine for a slot above 1, so the host reads 0xFF with no ACK, as from an empty
    // port.
    if (port > 1) return answer(0xFF, false);
    s_pad = &sio_pad_of(uint32_t(port));
    switch (cur().pad_state) {
    case 0: {
        // Runs for any byte that arrives in state 0, including one that addresses another device.
        apply_pending_request();
        // Each port's machine sees its own selection as logical pad 0.
        if (byte == 0x01 && (cur().pad_connected & 1)) {
            cur().pad_active_logical = 0;
            cur().pad_state = 1;
            uint8_t rx = 0xFF;
            // While the flag is set, port 1 answers one selection with 0x00. Clearing it makes
            // later selections answer 0xFF.
            if (port == 0 && cur().pad_power_on_first) {
                rx = 0x00;
                cur().pad_power_on_first = 0;
            }
            answer(rx, true);
        } else {
            answer(0xFF, false);
        }
        return;
    }
    case 1: command_byte(byte); return;
    default: {
        uint8_t v = cur().pad_response_idx;
        // The test against 8 protects the pad_response array even if the stored length is larger.
        if (v >= cur().pad_response_len || v >= 8) return to_idle_answer(0xFF);
        // The parameter must act before the answer is read, because it may rewrite pad_response
        // from the current position onwards.
        parameter(v, byte);
        uint8_t rx = cur().pad_response[v];
        cur().pad_response_idx = uint8_t(v + 1);
        // A digital poll runs 01 to FF, 42 to 41, then 5A, the low buttons and the high buttons.
        // The last byte makes this false, so the machine goes idle and withholds the ACK.
        bool more = cur().pad_response_idx < cur().pad_response_len;
        if (!more) go_idle(cur());
        answer(rx, more);
        return;
    }
    }
}

// ---- pad state interface ----

void sio_connect_pad(int port) {
    if (at_port(port)) cur().pad_connected |= 1;
}

void sio_set_pad_connected(int port, int on) {
    if (!at_port(port)) return;
    if (on) {
        cur().pad_connected |= 1;
    } else {
        // Unplugging stops the motors but keeps the mode, the configuration state and the rumble
        // map for when the pad returns. A command byte that arrives meanwhile is refused.
        cur().pad_connected &= uint8_t(~1u);
        cur().pad_rumble_small = cur().pad_rumble_large = 0;
        clear_jogcon();
    }
}

int sio_get_pad_connected(int port) { return at_port(port) ? (cur().pad_connected & 1) : 0; }
void sio_set_pad_state(uint16_t buttons) { g_sio_pad.pad_buttons = buttons; }
void sio_set_pad_state_slot(int port, uint16_t buttons) {
    if (at_port(port)) cur().pad_buttons = buttons;
}
uint16_t sio_get_pad_buttons(void) { return g_sio_pad.pad_buttons; }
uint32_t sio_get_pad_buttons_slot(int port) {
    // The upper half is all ones in both cases, so a bad port reads the same as a pad with nothing
    // pressed.
    return at_port(port) ? (0xFFFF0000u | cur().pad_buttons) : 0xFFFFFFFFu;
}

void sio_set_pad_sticks(int port, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (at_port(port)) store_sticks(lx, ly, rx, ry);
}

void sio_get_pad_sticks(int port, uint8_t out[4]) {
    if (!out) return;
    if (at_port(port)) memcpy(out, cur().pad_stick, 4);
    else memset(out, 0x80, 4);
}

// Takes effect at once, even when the mode is locked or a reply is in progress.
// sio_request_pad_type waits for an idle machine instead.
void sio_set_pad_type(int port, int type, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (!at_port(port)) return;
    if (type < 0 || type > 3) type = SIO_PAD_DIGITAL;
    if (type == SIO_PAD_JOGCON) cur().pad_supports_config = 1;
    change_mode(uint8_t(type));
    store_sticks(lx, ly, rx, ry);
}

void sio_set_pad_analog(int port, int analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (!at_port(port)) return;
    change_mode(analog ? SIO_PAD_ANALOG : SIO_PAD_DIGITAL);
    store_sticks(lx, ly, rx, ry);
}

void sio_request_pad_type(int port, int type) {
    if (!at_port(port)) return;
    if (type < 0 || type > 3) type = SIO_PAD_DIGITAL;
    if (type == SIO_PAD_JOGCON) cur().pad_supports_config = 1;
    // Asking for the current mode cancels an earlier request that has not been applied.
    cur().pad_type_req = type == mode() ? 0xFF : uint8_t(type);
}

// Returns the mode number, not just yes or no.
int sio_get_pad_analog(int port) { return at_port(port) ? mode() : 0; }

int sio_toggle_pad_mode(int port) {
    if (!at_port(port) || !(cur().pad_connected & 1) || !cur().pad_supports_config || cur().analog_mode_locked ||
        cur().pad_analog_device != 1 || mode() > SIO_PAD_ANALOG)
        return 0;
    // A second toggle before the machine has applied the first cancels it. A toggle also replaces
    // a waiting request for a named mode.
    cur().pad_type_req = cur().pad_type_req == 0xFE ? 0xFF : 0xFE;
    return 1;
}

// The analog button (and its latch in the port) is modelled for port 1 only.
void sio_set_pad_mode_button(int port, int down) {
    if (port != 0 || !at_port(port)) return;
    // The old level is kept so that only a press counts, not a button that stays down.
    uint8_t was = g_sio.pad_mode_button;
    g_sio.pad_mode_button = down ? 1 : 0;
    // True while the host has port 1 selected: CTRL 0x1003 counts, 0x3003 addresses port 2 and
    // does not. During a selection only the button level is stored, so the mode cannot change
    // under a running exchange here.
    bool in_selection = (g_sio.sio_ctrl & (SIO_CTRL_DTR | SIO_CTRL_PORT2)) == SIO_CTRL_DTR;
    if (g_sio_settings.pad_mode_on_input && !in_selection && g_sio.pad_mode_button && !was && !cur().analog_mode_locked &&
        mode() <= SIO_PAD_ANALOG)
        change_mode(mode() ^ 1u);
}

int sio_get_pad_mode_button(int port) { return port == 0 ? g_sio.pad_mode_button : 0; }
int sio_get_pad_mode_locked(int port) { return at_port(port) ? cur().analog_mode_locked : 0; }
int sio_get_pad_config_mode(int port) { return at_port(port) ? cur().pad_in_config : 0; }

void sio_set_pad_config_capable(int port, int on) {
    if (!at_port(port)) return;
    cur().pad_supports_config = on ? 1 : 0;
    // A pad that cannot be configured could not be told to leave configuration mode, so it is
    // taken out here and its motors stop.
    if (!on) {
        cur().pad_in_config = 0;
        cur().pad_rumble_small = cur().pad_rumble_large = 0;
    }
}

int sio_get_pad_config_capable(int port) { return at_port(port) ? cur().pad_supports_config : 0; }

// Restores the digital defaults but keeps the connection, the device kind and any exchange in
// progress.
void sio_reset_dualshock(int port) {
    if (!at_port(port)) return;
    mode() = SIO_PAD_DIGITAL;
    cur().pad_analog_device = 1;
    cur().pad_supports_config = 1;
    cur().pad_type_req = 0xFF;
    cur().analog_mode_locked = cur().pad_in_config = 0;
    if (port == 0) g_sio.pad_mode_button = g_sio.pad_mode_previous = 0;
    reset_map_and_motors();
    memset(cur().pad_negcon_analog, 0, 3);
    clear_jogcon();
    cur().pad_buttons = 0xFFFF;
    memset(cur().pad_stick, 0x80, 4);
}

void sio_set_pad_negcon(int port, uint8_t i, uint8_t ii, uint8_t l) {
    if (!at_port(port)) return;
    cur().pad_negcon_analog[0] = i;
    cur().pad_negcon_analog[1] = ii;
    cur().pad_negcon_analog[2] = l;
}

void sio_get_pad_negcon(int port, uint8_t out[3]) {
    if (!out) return;
    if (at_port(port)) memcpy(out, cur().pad_negcon_analog, 3);
    else memset(out, 0, 3);
}

int sio_get_pad_rumble(int port, uint8_t* small_motor, uint8_t* large_motor) {
    // An absent or unplugged pad reports both motors at rest. Either output pointer may be null.
    bool on = at_port(port) && (cur().pad_connected & 1);
    uint8_t s = on ? cur().pad_rumble_small : 0, l = on ? cur().pad_rumble_large : 0;
    if (small_motor) *small_motor = s;
    if (large_motor) *large_motor = l;
    return s;
}

int sio_get_pad_jogcon_motor(int port, uint8_t* command, uint8_t* strength) {
    bool on = at_port(port) && (cur().pad_connected & 1) && mode() == SIO_PAD_JOGCON;
    uint8_t c = on ? cur().pad_jogcon_motor_command : 0, s = on ? cur().pad_jogcon_motor_strength : 0;
    if (command) *command = c;
    if (strength) *strength = s;
    return c;
}

void sio_set_port_device(int port, int kind) {
    if (!at_port(port)) return;
    if (kind < 1 || kind > 3) kind = SIO_DEV_PAD;
    // Choosing the same device again changes nothing, so its inputs, lock and rumble map are kept.
    if (kind == cur().device_kind) return;
    cur().device_kind = kind;
    reset_device_data();
    cur().pad_in_config = 0;
    cur().pad_type_req = 0xFF;
    cur().analog_mode_locked = 0;
    reset_map_and_motors();
}

int sio_get_port_device(int port) { return at_port(port) ? cur().device_kind : SIO_DEV_PAD; }

void sio_mouse_add_motion(int port, int dx, int dy) {
    if (!at_port(port) || cur().device_kind != SIO_DEV_MOUSE) return;
    auto add = [](int16_t& acc, int d) {
        long v = long(acc) + d;
        // The backlog is capped, so 1000 plus 100 stores 1024 and the excess is lost. A full
        // backlog needs at most nine polls to drain.
        acc = int16_t(v < -1024 ? -1024 : v > 1024 ? 1024 : v);
    };
    add(cur().mouse_motion[0], dx);
    add(cur().mouse_motion[1], dy);
}

void sio_set_mouse_buttons(int port, int left, int right) {
    if (!at_port(port) || cur().device_kind != SIO_DEV_MOUSE) return;
    cur().mouse_buttons = uint8_t((left ? 1 : 0) | (right ? 2 : 0));
}

void sio_mouse_clear_motion(int port) {
    if (at_port(port)) cur().mouse_motion[0] = cur().mouse_motion[1] = 0;
}

void sio_set_negcon_state(int port, uint16_t buttons, uint8_t twist, uint8_t i, uint8_t ii,
                          uint8_t l) {
    if (!at_port(port) || cur().device_kind != SIO_DEV_NEGCON) return;
    // Forces the button bits outside 0x38F8 to one, which means released. An input of 0x0000 is
    // stored as 0xC707 and sent as 07 C7.
    buttons |= 0xC707;
    const uint8_t d[6] = {uint8_t(buttons), uint8_t(buttons >> 8), twist, i, ii, l};
    memcpy(cur().negcon_data, d, 6);
}

void sio_set_guncon_state(int port, uint16_t buttons, uint16_t x, uint16_t y) {
    if (!at_port(port) || cur().device_kind != SIO_DEV_GUNCON) return;
    // Only bits 3, 13 and 14 can read as pressed; the rest are forced to one.
    buttons |= 0x9FF7;
    const uint8_t d[6] = {uint8_t(buttons), uint8_t(buttons >> 8), uint8_t(x), uint8_t(x >> 8),
                          uint8_t(y), uint8_t(y >> 8)};
    memcpy(cur().guncon_data, d, 6);
}

void sio_set_legacy_cfg(int on) {
    g_sio_pad_settings.legacy_cfg = on ? 1 : 0;
    // With the legacy set, parameter ignores 0x43, so a pad left in configuration mode would have
    // no command to leave it.
    g_sio_pad.pad_in_config = g_sio_pad2.pad_in_config = 0;
}

int sio_get_legacy_cfg(void) { return g_sio_pad_settings.legacy_cfg; }
// The multitap is not modelled: it is always off.
void sio_set_multitap(int) {}
void sio_set_multitap_port(int) {}
int sio_get_multitap(void) { return 0; }
int sio_get_multitap_port(void) { return 0; }
int sio_pad_on_multitap(int) { return 0; }
void sio_set_multitap_analog(int on) { g_sio_pad_settings.multitap_analog = on ? 1 : 0; }
int sio_get_multitap_analog(void) { return g_sio_pad_settings.multitap_analog; }

// Both peers start from the same ports: port 1 a connected digital pad, port 2 empty.
int sio_netplay_canonicalize_session_pads(void) {
    // Port 2 is reset as a whole record, but port 1 field by field: pad_power_on_first and
    // pad_negcon_analog keep their values.
    psx_record_reset(g_sio_pad2);
    s_pad = &g_sio_pad;
    go_idle(cur());
    cur().pad_active_logical = 0;
    memset(cur().pad_response, 0, sizeof cur().pad_response);
    // Port 1's exchange was just ended, so a port still marked with device 1 is released as well.
    if (g_sio.active_device == 1) g_sio.active_device = 0;
    cur().device_kind = SIO_DEV_PAD;
    reset_device_data();
    cur().pad_connected |= 1;
    clear_jogcon();
    mode() = SIO_PAD_DIGITAL;
    cur().pad_type_req = 0xFF;
    memset(cur().pad_stick, 0x80, 4);
    cur().pad_buttons = 0xFFFF;
    cur().pad_supports_config = 1;
    cur().pad_in_config = cur().analog_mode_locked = 0;
    cur().pad_analog_device = 1;
    reset_map_and_motors();
    return -1;
}

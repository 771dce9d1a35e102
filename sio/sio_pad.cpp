// The pad machine on port 1 (digital, DualShock, JogCon, neGcon-style modes; mouse, neGcon and
// GunCon devices) and the per-port pad interface the host frame, replays and mods call.
// The byte router in sio.cpp feeds pad_process_byte; only port 0 ever holds a device.
#include <cstring>

#include "sio/sio.h"
#include "sio/sio_internal.h"

SioPadState sio_pad;

namespace {


constexpr uint8_t kCfgTable[][8] = {
    {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // 0x44, 0x48-0x4B, 0x4D, 0x4F
    {0xF3, 0x5A, 0x01, 0x02, 0x00, 0x02, 0x01, 0x00},  // 0x45 (byte 4 = not digital)
    {0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A},  // 0x46
    {0xF3, 0x5A, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00},  // 0x47
    {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00},  // 0x4C
};

uint8_t& mode() { return sio_pad.analog[0]; }

void reset_device_data() {
    sio_pad.mouse_motion[0] = sio_pad.mouse_motion[1] = 0;
    sio_pad.mouse_buttons = 0;
    const uint8_t neg[6] = {0xFF, 0xFF, 0x80, 0, 0, 0};
    memcpy(sio_pad.negcon_data, neg, 6);
    const uint8_t gun[6] = {0xFF, 0xFF, 1, 0, 10, 0};
    memcpy(sio_pad.guncon_data, gun, 6);
}

void reset_map_and_motors() {
    memset(sio_pad.rumble_map, 0xFF, 6);
    sio_pad.rumble_small = sio_pad.rumble_large = 0;
}

void clear_jogcon() {
    sio_pad.jogcon_motor_command = sio_pad.jogcon_motor_strength = sio_pad.jogcon_last_steering = 0;
}

uint8_t pad_id() {
    switch (sio_pad.device_kind) {
    case SIO_DEV_MOUSE: return 0x12;
    case SIO_DEV_NEGCON: return 0x23;
    case SIO_DEV_GUNCON: return 0x63;
    default: break;
    }
    static const uint8_t ids[4] = {0x41, 0x73, 0xE3, 0x23};
    if (sio_pad.in_config && mode() <= SIO_PAD_JOGCON) return 0xF3;
    return ids[mode() & 3];
}

void answer(uint8_t rx, bool ack) {
    sio_port.rx_data = rx;
    sio_port.stat |= SIO_STAT_TX_READY | SIO_STAT_RX_READY | SIO_STAT_TX_DONE;
    if (ack) sio_port.stat |= SIO_STAT_ACK;
}

void to_idle_answer(uint8_t rx) {
    pad_go_idle();
    answer(rx, false);
}

void start_response(uint8_t len) {
    sio_pad.response_len = len;
    sio_pad.response_idx = 1;
    sio_pad.state = 2;
    answer(sio_pad.response[0], true);
}

uint16_t polled_buttons() {
    return sio_hooks.debug_pad_poll ? sio_hooks.debug_pad_poll(0, sio_pad.buttons, mode()) : sio_pad.buttons;
}

int8_t clamp8(int v) { return int8_t(v < -128 ? -128 : v > 127 ? 127 : v); }

// Poll bytes (ID 5A lo hi, then the mode's extra bytes); returns the length.
uint8_t build_poll(uint8_t id) {
    uint16_t b = polled_buttons();
    sio_pad.response[0] = id;
    sio_pad.response[1] = 0x5A;
    sio_pad.response[2] = uint8_t(b);
    sio_pad.response[3] = uint8_t(b >> 8);
    if (mode() == SIO_PAD_JOGCON && !sio_pad.in_config) {
        int steer = int(sio_pad.stick[0]) - 0x80;
        int8_t last = int8_t(sio_pad.jogcon_last_steering);
        uint8_t dir = steer > last ? 1 : steer < last ? 2 : 0;
        sio_pad.response[4] = uint8_t(int8_t(steer));
        sio_pad.response[5] = steer < 0 ? 0xFF : 0x00;
        sio_pad.response[6] = uint8_t((sio_pad.jogcon_motor_command << 4) | dir);
        sio_pad.response[7] = 0;
        sio_pad.jogcon_last_steering = uint8_t(int8_t(steer));
        return 8;
    }
    if (mode() == SIO_PAD_ANALOG || mode() == SIO_PAD_JOGCON || sio_pad.in_config) {
        sio_pad.response[4] = sio_pad.stick[2];
        sio_pad.response[5] = sio_pad.stick[3];
        sio_pad.response[6] = sio_pad.stick[0];
        sio_pad.response[7] = sio_pad.stick[1];
        return 8;
    }
    return 4;
}

void set_table(int row) {
    memcpy(sio_pad.response, kCfgTable[row], 8);
    if (row == 1) sio_pad.response[4] = mode() != SIO_PAD_DIGITAL ? 1 : 0;
}

// Fixed configuration replies of the non-legacy set; false when `cmd` has none.
bool config_reply(uint8_t cmd) {
    bool jog = mode() == SIO_PAD_JOGCON;
    switch (cmd) {
    case 0x44: case 0x4F: set_table(0); return true;
    case 0x45:
        set_table(1);
        if (jog) {
            const uint8_t r[8] = {0xF3, 0x5A, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00};
            memcpy(sio_pad.response, r, 8);
        }
        return true;
    case 0x46: if (jog) set_table(0); else set_table(2); return true;
    case 0x47: set_table(3); return true;
    case 0x4C: if (jog) set_table(0); else set_table(4); return true;
    case 0x4D:
        set_table(0);
        memcpy(sio_pad.response + 2, sio_pad.rumble_map, 6);
        return true;
    default: return false;
    }
}

void command_byte(uint8_t b) {
    sio_pad.current_cmd = b;
    sio_pad.response_idx = 1;
    if (sio_pad.active_logical != 0 || !(sio_pad.connected & 1)) return to_idle_answer(0xFF);
    if (sio_pad.device_kind == SIO_DEV_MOUSE) {
        if (b != 0x42) return to_idle_answer(0xFF);
        int8_t dx = clamp8(sio_pad.mouse_motion[0]), dy = clamp8(sio_pad.mouse_motion[1]);
        sio_pad.mouse_motion[0] = int16_t(sio_pad.mouse_motion[0] - dx);
        sio_pad.mouse_motion[1] = int16_t(sio_pad.mouse_motion[1] - dy);
        uint8_t bb = 0xF0 | ((sio_pad.mouse_buttons & 1) ? 0 : 0x08) | ((sio_pad.mouse_buttons & 2) ? 0 : 0x04);
        const uint8_t r[6] = {0x12, 0x5A, 0xFF, bb, uint8_t(dx), uint8_t(dy)};
        memcpy(sio_pad.response, r, 6);
        return start_response(6);
    }
    if (sio_pad.device_kind == SIO_DEV_NEGCON || sio_pad.device_kind == SIO_DEV_GUNCON) {
        if (b != 0x42) return to_idle_answer(0xFF);
        sio_pad.response[0] = pad_id();
        sio_pad.response[1] = 0x5A;
        memcpy(sio_pad.response + 2, sio_pad.device_kind == SIO_DEV_NEGCON ? sio_pad.negcon_data : sio_pad.guncon_data, 6);
        return start_response(8);
    }
    if (mode() == SIO_PAD_NEGCON) {
        if (b != 0x42) return to_idle_answer(0x23);
        uint16_t bt = polled_buttons();
        const uint8_t r[8] = {0x23, 0x5A, uint8_t(bt), uint8_t(bt >> 8), sio_pad.stick[0],
                              sio_pad.negcon_analog[0], sio_pad.negcon_analog[1], sio_pad.negcon_analog[2]};
        memcpy(sio_pad.response, r, 8);
        return start_response(8);
    }
    uint8_t id = pad_id();
    if (b == 0x42) return start_response(build_poll(id));
    if (!sio_pad.supports_config) {
        bool silent = mode() == SIO_PAD_ANALOG || sio_port.pin_f_commands || sio_port.source_pad_ack;
        return to_idle_answer(silent ? 0xFF : id);
    }
    if (b == 0x43) {
        if (sio_pad.legacy_cfg) {
            set_table(0);
            return start_response(8);
        }
        if (sio_pad.in_config) {
            memset(sio_pad.response, 0, 8);
            sio_pad.response[0] = id;
            sio_pad.response[1] = 0x5A;
            return start_response(8);
        }
        return start_response(build_poll(id));
    }
    if (sio_pad.legacy_cfg) {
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
    if (sio_pad.in_config) {
        if (config_reply(b)) return start_response(8);
        return to_idle_answer(0xFF);
    }
    if ((b >= 0x44 && b <= 0x47) || b == 0x4C || b == 0x4D) return to_idle_answer(id);
    return to_idle_answer(0xFF);
}

// A parameter byte the host sent at response position v (2 = first after 0x5A).
void parameter(uint8_t v, uint8_t byte) {
    bool legacy = sio_pad.legacy_cfg != 0;
    bool jog = mode() == SIO_PAD_JOGCON;
    switch (sio_pad.current_cmd) {
    case 0x42:
        if (v >= 2 && v <= 7 && mode() <= SIO_PAD_JOGCON && sio_pad.device_kind == SIO_DEV_PAD) {
            uint8_t route = sio_pad.rumble_map[v - 2];
            if (route == 0x00) {
                if (jog) {
                    sio_pad.jogcon_motor_command = byte >> 4;
                    sio_pad.jogcon_motor_strength = byte & 0x0F;
                } else {
                    sio_pad.rumble_small = byte;
                }
            } else if (route == 0x01) {
                sio_pad.rumble_large = byte;
            }
        }
        break;
    case 0x4D:
        if (v >= 2 && v <= 7) sio_pad.rumble_map[v - 2] = byte;
        break;
    case 0x43:
        if (v == 2 && !legacy) sio_pad.in_config = byte == 0x01;
        break;
    case 0x44:
        if (legacy) break;
        if (v == 2) {
            pad_change_mode(byte == 0x01 ? sio_pad.analog_device : uint8_t(SIO_PAD_DIGITAL));
            sio_pad.type_req = 0xFF;
        } else if (v == 3) {
            if (byte == 0x03) sio_pad.analog_mode_locked = 1;
            else if (byte == 0x02) sio_pad.analog_mode_locked = 0;
        }
        break;
    case 0x46: case 0x47: case 0x4C:
        if (legacy || v != 2) break;
        if (jog) {
            if (sio_pad.current_cmd == 0x46 && byte <= 1) {
                const uint8_t p0[4] = {0x01, 0x02, 0x00, 0x0A}, p1[4] = {0x01, 0x01, 0x01, 0x14};
                memcpy(sio_pad.response + 4, byte ? p1 : p0, 4);
            } else if (sio_pad.current_cmd == 0x47 && byte) {
                memset(sio_pad.response + 4, 0, 4);
            } else if (sio_pad.current_cmd == 0x4C && byte <= 1) {
                if (byte == 0) sio_pad.response[5] = 4;
                else sio_pad.response[4] = 3;
            }
        } else if (byte) {
            const uint8_t r46[5] = {0x00, 0x01, 0x01, 0x01, 0x14};
            const uint8_t r4c[5] = {0x00, 0x00, 0x07, 0x00, 0x00};
            if (byte == 1 && sio_pad.current_cmd == 0x46) memcpy(sio_pad.response + 3, r46, 5);
            else if (byte == 1 && sio_pad.current_cmd == 0x4C) memcpy(sio_pad.response + 3, r4c, 5);
            else memset(sio_pad.response + 3, 0, 5);
        }
        break;
    default: break;
    }
}

void apply_pending_request() {
    if (sio_pad.type_req == 0xFF) return;
    if (sio_pad.type_req == 0xFE) {
        if (!sio_pad.analog_mode_locked) pad_change_mode(mode() ^ 1u);
        sio_pad.type_req = 0xFF;
        return;
    }
    uint8_t want = sio_pad.type_req;
    bool crosses3 = (want == SIO_PAD_NEGCON) != (mode() == SIO_PAD_NEGCON);
    if (sio_pad.in_config || (sio_pad.analog_mode_locked && !crosses3)) return;  // stays pending
    pad_change_mode(want);
    sio_pad.type_req = 0xFF;
}

bool port0(int port) { return port == 0; }

void store_sticks(uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    sio_pad.stick[0] = lx;
    sio_pad.stick[1] = ly;
    sio_pad.stick[2] = rx;
    sio_pad.stick[3] = ry;
}

}  // namespace

void pad_change_mode(uint8_t m) {
    uint8_t cur = mode();
    if (m != cur) clear_jogcon();
    if ((cur == SIO_PAD_NEGCON) != (m == SIO_PAD_NEGCON)) {
        sio_pad.in_config = 0;
        sio_pad.analog_mode_locked = 0;
        reset_map_and_motors();
    }
    if (m == SIO_PAD_ANALOG || m == SIO_PAD_JOGCON) sio_pad.analog_device = m;
    mode() = m;
}

void pad_go_idle(void) {
    sio_pad.state = 0;
    sio_pad.response_len = sio_pad.response_idx = 0;
    sio_pad.current_cmd = 0;
}

void pad_reset_all(void) { sio_pad = SioPadState{}; }

void pad_process_byte(uint8_t byte) {
    switch (sio_pad.state) {
    case 0: {
        apply_pending_request();
        int port = int(sio_port.selected_slot);
        if (byte == 0x01 && port <= 1 && (sio_pad.connected & (1u << port))) {
            sio_pad.active_logical = port;
            sio_pad.state = 1;
            uint8_t rx = 0xFF;
            if (port == 0 && sio_pad.power_on_first) {
                rx = 0x00;
                sio_pad.power_on_first = 0;
            }
            answer(rx, true);
        } else {
            answer(0xFF, false);
        }
        return;
    }
    case 1: command_byte(byte); return;
    default: {
        uint8_t v = sio_pad.response_idx;
        if (v >= sio_pad.response_len || v >= 8) return to_idle_answer(0xFF);
        parameter(v, byte);
        uint8_t rx = sio_pad.response[v];
        sio_pad.response_idx = uint8_t(v + 1);
        bool more = sio_pad.response_idx < sio_pad.response_len;
        if (!more) pad_go_idle();
        answer(rx, more);
        return;
    }
    }
}

// ---- pad state interface ----

void sio_connect_pad(int port) {
    if (port0(port)) sio_pad.connected |= 1;
}

void sio_set_pad_connected(int port, int on) {
    if (!port0(port)) return;
    if (on) {
        sio_pad.connected |= 1;
    } else {
        sio_pad.connected &= uint8_t(~1u);
        sio_pad.rumble_small = sio_pad.rumble_large = 0;
        clear_jogcon();
    }
}

int sio_get_pad_connected(int port) { return port0(port) ? (sio_pad.connected & 1) : 0; }
void sio_set_pad_state(uint16_t buttons) { sio_pad.buttons = buttons; }
void sio_set_pad_state_slot(int port, uint16_t buttons) {
    if (port0(port)) sio_pad.buttons = buttons;
}
uint16_t sio_get_pad_buttons(void) { return sio_pad.buttons; }
uint32_t sio_get_pad_buttons_slot(int port) {
    return port0(port) ? (0xFFFF0000u | sio_pad.buttons) : 0xFFFFFFFFu;
}

void sio_set_pad_sticks(int port, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (port0(port)) store_sticks(lx, ly, rx, ry);
}

void sio_get_pad_sticks(int port, uint8_t out[4]) {
    if (!out) return;
    if (port0(port)) memcpy(out, sio_pad.stick, 4);
    else memset(out, 0x80, 4);
}

void sio_set_pad_type(int port, int type, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (!port0(port)) return;
    if (type < 0 || type > 3) type = SIO_PAD_DIGITAL;
    if (type == SIO_PAD_JOGCON) sio_pad.supports_config = 1;
    pad_change_mode(uint8_t(type));
    store_sticks(lx, ly, rx, ry);
}

void sio_set_pad_analog(int port, int analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
    if (!port0(port)) return;
    pad_change_mode(analog ? SIO_PAD_ANALOG : SIO_PAD_DIGITAL);
    store_sticks(lx, ly, rx, ry);
}

void sio_request_pad_type(int port, int type) {
    if (!port0(port)) return;
    if (type < 0 || type > 3) type = SIO_PAD_DIGITAL;
    if (type == SIO_PAD_JOGCON) sio_pad.supports_config = 1;
    sio_pad.type_req = type == mode() ? 0xFF : uint8_t(type);
}

int sio_get_pad_analog(int port) { return port0(port) ? mode() : 0; }

int sio_toggle_pad_mode(int port) {
    if (!port0(port) || !(sio_pad.connected & 1) || !sio_pad.supports_config || sio_pad.analog_mode_locked ||
        sio_pad.analog_device != 1 || mode() > SIO_PAD_ANALOG)
        return 0;
    sio_pad.type_req = sio_pad.type_req == 0xFE ? 0xFF : 0xFE;
    return 1;
}

void sio_set_pad_mode_button(int port, int down) {
    if (!port0(port)) return;
    uint8_t was = sio_port.pad_mode_button;
    sio_port.pad_mode_button = down ? 1 : 0;
    bool in_selection = (sio_port.ctrl & (SIO_CTRL_DTR | SIO_CTRL_PORT2)) == SIO_CTRL_DTR;
    if (sio_port.pad_mode_on_input && !in_selection && sio_port.pad_mode_button && !was && !sio_pad.analog_mode_locked &&
        mode() <= SIO_PAD_ANALOG)
        pad_change_mode(mode() ^ 1u);
}

int sio_get_pad_mode_button(int port) { return port0(port) ? sio_port.pad_mode_button : 0; }
int sio_get_pad_mode_locked(int port) { return port0(port) ? sio_pad.analog_mode_locked : 0; }
int sio_get_pad_config_mode(int port) { return port0(port) ? sio_pad.in_config : 0; }

void sio_set_pad_config_capable(int port, int on) {
    if (!port0(port)) return;
    sio_pad.supports_config = on ? 1 : 0;
    if (!on) {
        sio_pad.in_config = 0;
        sio_pad.rumble_small = sio_pad.rumble_large = 0;
    }
}

int sio_get_pad_config_capable(int port) { return port0(port) ? sio_pad.supports_config : 0; }

void sio_reset_dualshock(int port) {
    if (!port0(port)) return;
    mode() = SIO_PAD_DIGITAL;
    sio_pad.analog_device = 1;
    sio_pad.supports_config = 1;
    sio_pad.type_req = 0xFF;
    sio_pad.analog_mode_locked = sio_pad.in_config = 0;
    sio_port.pad_mode_button = sio_port.pad_mode_previous = 0;
    reset_map_and_motors();
    memset(sio_pad.negcon_analog, 0, 3);
    clear_jogcon();
    sio_pad.buttons = 0xFFFF;
    memset(sio_pad.stick, 0x80, 4);
}

void sio_set_pad_negcon(int port, uint8_t i, uint8_t ii, uint8_t l) {
    if (!port0(port)) return;
    sio_pad.negcon_analog[0] = i;
    sio_pad.negcon_analog[1] = ii;
    sio_pad.negcon_analog[2] = l;
}

void sio_get_pad_negcon(int port, uint8_t out[3]) {
    if (!out) return;
    if (port0(port)) memcpy(out, sio_pad.negcon_analog, 3);
    else memset(out, 0, 3);
}

int sio_get_pad_rumble(int port, uint8_t* small_motor, uint8_t* large_motor) {
    bool on = port0(port) && (sio_pad.connected & 1);
    uint8_t s = on ? sio_pad.rumble_small : 0, l = on ? sio_pad.rumble_large : 0;
    if (small_motor) *small_motor = s;
    if (large_motor) *large_motor = l;
    return s;
}

int sio_get_pad_jogcon_motor(int port, uint8_t* command, uint8_t* strength) {
    bool on = port0(port) && (sio_pad.connected & 1) && mode() == SIO_PAD_JOGCON;
    uint8_t c = on ? sio_pad.jogcon_motor_command : 0, s = on ? sio_pad.jogcon_motor_strength : 0;
    if (command) *command = c;
    if (strength) *strength = s;
    return c;
}

void sio_set_port_device(int port, int kind) {
    if (!port0(port)) return;
    if (kind < 1 || kind > 3) kind = SIO_DEV_PAD;
    if (kind == sio_pad.device_kind) return;
    sio_pad.device_kind = kind;
    reset_device_data();
    sio_pad.in_config = 0;
    sio_pad.type_req = 0xFF;
    sio_pad.analog_mode_locked = 0;
    reset_map_and_motors();
}

int sio_get_port_device(int port) { return port0(port) ? sio_pad.device_kind : SIO_DEV_PAD; }

void sio_mouse_add_motion(int port, int dx, int dy) {
    if (!port0(port) || sio_pad.device_kind != SIO_DEV_MOUSE) return;
    auto add = [](int16_t& acc, int d) {
        long v = long(acc) + d;
        acc = int16_t(v < -1024 ? -1024 : v > 1024 ? 1024 : v);
    };
    add(sio_pad.mouse_motion[0], dx);
    add(sio_pad.mouse_motion[1], dy);
}

void sio_set_mouse_buttons(int port, int left, int right) {
    if (!port0(port) || sio_pad.device_kind != SIO_DEV_MOUSE) return;
    sio_pad.mouse_buttons = uint8_t((left ? 1 : 0) | (right ? 2 : 0));
}

void sio_mouse_clear_motion(int port) {
    if (port0(port)) sio_pad.mouse_motion[0] = sio_pad.mouse_motion[1] = 0;
}

void sio_set_negcon_state(int port, uint16_t buttons, uint8_t twist, uint8_t i, uint8_t ii,
                          uint8_t l) {
    if (!port0(port) || sio_pad.device_kind != SIO_DEV_NEGCON) return;
    buttons |= 0xC707;
    const uint8_t d[6] = {uint8_t(buttons), uint8_t(buttons >> 8), twist, i, ii, l};
    memcpy(sio_pad.negcon_data, d, 6);
}

void sio_set_guncon_state(int port, uint16_t buttons, uint16_t x, uint16_t y) {
    if (!port0(port) || sio_pad.device_kind != SIO_DEV_GUNCON) return;
    buttons |= 0x9FF7;
    const uint8_t d[6] = {uint8_t(buttons), uint8_t(buttons >> 8), uint8_t(x), uint8_t(x >> 8),
                          uint8_t(y), uint8_t(y >> 8)};
    memcpy(sio_pad.guncon_data, d, 6);
}

void sio_set_legacy_cfg(int on) {
    sio_pad.legacy_cfg = on ? 1 : 0;
    sio_pad.in_config = 0;
}

int sio_get_legacy_cfg(void) { return sio_pad.legacy_cfg; }
// The multitap is not modelled: it is always off.
void sio_set_multitap(int) {}
void sio_set_multitap_port(int) {}
int sio_get_multitap(void) { return 0; }
int sio_get_multitap_port(void) { return 0; }
int sio_pad_on_multitap(int) { return 0; }
void sio_set_multitap_analog(int on) { sio_pad.multitap_analog = on ? 1 : 0; }
int sio_get_multitap_analog(void) { return sio_pad.multitap_analog; }

int sio_netplay_canonicalize_session_pads(void) {
    pad_go_idle();
    sio_pad.active_logical = 0;
    memset(sio_pad.response, 0, sizeof sio_pad.response);
    if (sio_port.active_device == 1) sio_port.active_device = 0;
    sio_pad.device_kind = SIO_DEV_PAD;
    reset_device_data();
    sio_pad.connected |= 1;
    clear_jogcon();
    mode() = SIO_PAD_DIGITAL;
    sio_pad.type_req = 0xFF;
    memset(sio_pad.stick, 0x80, 4);
    sio_pad.buttons = 0xFFFF;
    sio_pad.supports_config = 1;
    sio_pad.in_config = sio_pad.analog_mode_locked = 0;
    sio_pad.analog_device = 1;
    reset_map_and_motors();
    return -1;
}

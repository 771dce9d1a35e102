// Input injection and override commands of the debug server: pad overrides that the controller
// path may ask for through the getters (debug_input.h), and host input events, the host pause
// stack and the debug keys through the host's table. Emulation thread, inside a command.
#include "debug/debug_input.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_route.h"
#include "debug/debug_server.h"
#include "sio/sio.h"
#include "platform/text_number.h"

namespace {

// Override state written by the commands and read by the getters, kept in one plain struct so that
// reset and the state record cover it as a whole. The defaults stand for no override: -1 for
// button words and types, 0 for flags, 0x80 for a centred stick axis. A press ages its word each
// time it is taken, while set_input stores a frame count of 0, which does not run out.
struct DebugInputState {
    int input_override = -1;
    // Takes left before the word expires; 0 or less holds it until it is cleared or replaced.
    int input_frames = 0;
    int input_override_p2 = -1;
    int input_frames_p2 = 0;
    // Indexed by port minus one; -1 is automatic, 0 and 1 force the answer.
    int pad_connected_override[2] = {-1, -1};
    int pad_type_override = -1;
    int axis_override = 0;
    // Order lx, ly, rx, ry, as sticks_arg fills it.
    uint8_t axis_st[4] = {0x80, 0x80, 0x80, 0x80};
    // A flag of its own, because a neutral button word with centred axes is also a valid host pad
    // and could not mark the layer as off.
    int host_layer = 0;
    // Read back as uint16_t, -1 is 0xFFFF, the active-low button word with nothing pressed.
    int16_t host_buttons = -1;
    uint8_t host_axes[4] = {0x80, 0x80, 0x80, 0x80};
    uint8_t host_lt = 0, host_rt = 0;
    int trigger_override = 0;
    int trigger_lt = 0, trigger_rt = 0;
    int turbo_enabled = 0;
};
DebugInputState s;
// Host hooks, empty until debug_input_set_host; any of them may be null, so every use tests the
// pointer first.
DebugHostInput s_host{};

const char* kConnectedError = "connected must be -1 (automatic), 0, or 1";
const char* kPadTypeError = "pad_type must be -1 (automatic), 0, 1, or 2";

// Absent (below 0) is the centre.
uint8_t stick_arg(const char* line, const char* key) {
    const int v = json_get_int(line, key, -1);
    // Clamped before narrowing: 300 gives 255, where the cast alone would give 44.
    return v < 0 ? 128 : v > 255 ? 255 : uint8_t(v);
}
// An absent trigger, read as -1, becomes 0 (released), unlike a stick, which rests at its centre.
int trigger_clamp(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// True when any of the four sticks is given; fills `out` either way.
bool sticks_arg(const char* line, uint8_t out[4]) {
    static const char* const keys[4] = {"lx", "ly", "rx", "ry"};
    bool any = false;
    for (int k = 0; k < 4; ++k) {
        // No early exit, so all four bytes are written even when the first key is found. A request
        // with only "lx":0 fills 0, 128, 128, 128 and returns true.
        any |= json_get_int(line, keys[k], -1) >= 0;
        out[k] = stick_arg(line, keys[k]);
    }
    return any;
}

// Hexadecimal text, "0x" optional; false when absent.
bool hex_arg(const char* line, const char* key, uint32_t* out) {
    char buf[32];
    // json_get_str turns a bare decimal into hexadecimal text, so 65535 arrives as "0xFFFF", while
    // a quoted text is taken as hexadecimal digits already.
    if (!json_get_str(line, key, buf, sizeof buf)) return false;
    *out = uint32_t(text_read_hex(buf).value);
    return true;
}

// Returns the current word, then ages it. The value is saved before the countdown so that the last
// frame still gets it: with 2 frames, two calls return the word and the third returns -1. Reading
// changes the state, so an extra call per frame would shorten a press.
int take_override(int* word, int* frames) {
    const int v = *word;
    if (v != -1 && *frames > 0 && --*frames == 0) *word = -1;
    return v;
}

// Port 2 has no stick, type or host layer state, so these three fields are all it needs.
void clear_port2() {
    s.pad_connected_override[1] = -1;
    s.input_override_p2 = -1;
    s.input_frames_p2 = 0;
}

// Wider than debug_input_clear_for_route: it also drops the host layer and recentres both stick
// sets, so that pad_status shows neutral axes afterwards.
void clear_port1() {
    s.input_override = -1;
    s.input_frames = 0;
    s.axis_override = 0;
    s.pad_type_override = -1;
    s.pad_connected_override[0] = -1;
    std::memset(s.axis_st, 0x80, sizeof s.axis_st);
    s.host_layer = 0;
    s.host_buttons = -1;
    std::memset(s.host_axes, 0x80, sizeof s.host_axes);
    s.host_lt = s.host_rt = 0;
}

const char* ok_text(int ok) { return ok ? "true" : "false"; }

void send_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

// A press and release unless "down" names one state; ok is the last event's result.
template <typename Push>
int push_press(const char* line, Push push) {
    // Starts empty because an absent key leaves the buffer untouched; the hook then receives "".
    char name[64] = "";
    json_get_str(line, "name", name, sizeof name);
    const int down = json_get_int(line, "down", -1);
    if (down >= 0) return push(name, down != 0);
    // A refused press is not followed by a release, and the refusal is the result.
    if (!push(name, 1)) return 0;
    return push(name, 0);
}

}  // namespace

// The table is copied, so the caller's struct need not outlive the call; null removes all hooks.
extern "C" void debug_input_set_host(const DebugHostInput* host) { s_host = host ? *host : DebugHostInput{}; }

extern "C" int debug_server_get_axis_override(uint32_t* sticks) {
    if (!s.axis_override) return 0;
    // Each byte is widened before the shift, since a promoted uint8_t is a signed int and a shift
    // by 24 could reach its sign bit. Axes 0x10, 0x20, 0x30, 0x40 pack to 0x40302010.
    if (sticks) *sticks = uint32_t(s.axis_st[0]) | uint32_t(s.axis_st[1]) << 8 | uint32_t(s.axis_st[2]) << 16 | uint32_t(s.axis_st[3]) << 24;
    return 1;
}

// Without a host layer it returns 0 and leaves the outputs untouched, so a caller's own values
// survive. Null outputs are skipped.
extern "C" int debug_server_get_host_pad(uint16_t* buttons, uint32_t* sticks, uint8_t* lt, uint8_t* rt) {
    if (!s.host_layer) return 0;
    if (buttons) *buttons = uint16_t(s.host_buttons);
    if (sticks) *sticks = uint32_t(s.host_axes[0]) | uint32_t(s.host_axes[1]) << 8 | uint32_t(s.host_axes[2]) << 16 | uint32_t(s.host_axes[3]) << 24;
    if (lt) *lt = s.host_lt;
    if (rt) *rt = s.host_rt;
    return 1;
}

extern "C" int debug_server_get_pad_type_override(void) { return s.pad_type_override; }
extern "C" int debug_server_get_pad_connected_override(int index) {
    // Takes a slot index, 0 or 1, not the port number 1 or 2 of debug_input_take_override; any
    // other index reads as automatic.
    return index == 0 || index == 1 ? s.pad_connected_override[index] : -1;
}
extern "C" int debug_server_get_trigger_override(int* lt, int* rt) {
    if (!s.trigger_override) return 0;
    if (lt) *lt = s.trigger_lt;
    if (rt) *rt = s.trigger_rt;
    return 1;
}
extern "C" int debug_server_turbo_enabled(void) { return s.turbo_enabled ? 1 : 0; }
// Consumes one frame of a timed press; every port value except 2 means port 1.
extern "C" int debug_input_take_override(int port) {
    return port == 2 ? take_override(&s.input_override_p2, &s.input_frames_p2)
                     : take_override(&s.input_override, &s.input_frames);
}

// Leaves the host layer alone. With keep_type set, the forced type and connection of port 1
// survive; on port 2 the flag has no effect and the connection goes back to automatic.
extern "C" void debug_input_clear_for_route(int port, int keep_type) {
    if (port == 2) {
        s.input_override_p2 = -1, s.input_frames_p2 = 0, s.pad_connected_override[1] = -1;
        return;
    }
    s.input_override = -1, s.input_frames = 0, s.axis_override = 0;
    if (!keep_type) s.pad_type_override = -1, s.pad_connected_override[0] = -1;
}

extern "C" void debug_input_arm_from_env(void) {
    const char* v = std::getenv("PSX_DEBUG_INITIAL_PAD_TYPE");
    if (!v || !*v) return;
    char* end = nullptr;
    const long t = std::strtol(v, &end, 10);
    // The end check refuses trailing text such as "1x"; a number too large for strtol saturates
    // and fails the range test.
    if (*end || t < 0 || t > 2) {
        std::fprintf(stderr, "ambertide: invalid PSX_DEBUG_INITIAL_PAD_TYPE='%s' (expected 0, 1, or 2)\n", v);
        return;
    }
    s.pad_type_override = int(t);
    // A neutral pad: nothing pressed, sticks centred, and a frame count of 0 so that it holds
    // until a command or a clear replaces it.
    s.input_override = 0xFFFF;
    s.input_frames = 0;
    s.axis_override = 1;
    std::memset(s.axis_st, 0x80, sizeof s.axis_st);
    std::printf("ambertide: debug cold-boot pad type=%ld\n", t);
}

// Resets only the overrides; the hooks in s_host stay installed.
extern "C" void debug_input_reset(void) { psx_record_reset(s); }

extern "C" const PsxStateRecord* debug_input_state_records(size_t* count) {
    // The whole struct is one record, so a new field needs no entry of its own. The hook pointers
    // stay outside it, and the count must follow the length of this array.
    static const PsxStateRecord records[] = {PSX_STATE_RECORD("debug_input.overrides", s, PSX_STATE_SETTINGS)};
    *count = 1;
    return records;
}

// Timed press, 2 frames unless told otherwise. All checks come before the first write, so a
// refused request leaves the earlier overrides as they were. Buttons go through json_get_int here,
// so hexadecimal needs its "0x", which set_input does not require.
void handle_press(int id, const char* line) {
    const int connected = json_get_int(line, "connected", -1);
    if (connected < -1 || connected > 1) return debug_server_send_error(id, kConnectedError);
    const int buttons = json_get_int(line, "buttons", -1);
    if (buttons < 0) return debug_server_send_error(id, "missing buttons");
    const int pad_type = json_get_int(line, "pad_type", -1);
    if (pad_type < -1 || pad_type > 2) return debug_server_send_error(id, kPadTypeError);
    const int frames = json_get_int(line, "frames", 2);
    if (json_get_int(line, "port", 1) == 2) {
        s.pad_connected_override[1] = connected;
        s.input_override_p2 = buttons & 0xFFFF;
        s.input_frames_p2 = frames;
    } else {
        s.pad_connected_override[0] = connected;
        s.pad_type_override = pad_type;
        s.input_override = buttons;
        s.input_frames = frames;
        // A press without any stick switches the stick override off, although the stored axes are
        // still recentred.
        s.axis_override = sticks_arg(line, s.axis_st) ? 1 : 0;
    }
    send_ok(id);
}

// Holds a state until it is replaced or cleared. The host layer is a separate set of fields, so
// setting it does not disturb the port 1 override.
void handle_set_input(int id, const char* line) {
    const int connected = json_get_int(line, "connected", -1);
    if (connected < -1 || connected > 1) return debug_server_send_error(id, kConnectedError);
    char layer[16];
    uint32_t buttons = 0;
    const bool have_buttons = hex_arg(line, "buttons", &buttons);
    // Decided before the missing-buttons check, because the host layer accepts a request without
    // buttons as nothing pressed.
    if (json_get_str(line, "layer", layer, sizeof layer) && std::strcmp(layer, "host") == 0) {
        s.host_buttons = have_buttons ? int16_t(uint16_t(buttons)) : int16_t(-1);
        sticks_arg(line, s.host_axes);
        s.host_lt = uint8_t(trigger_clamp(json_get_int(line, "lt", -1)));
        s.host_rt = uint8_t(trigger_clamp(json_get_int(line, "rt", -1)));
        s.host_layer = 1;
        return send_ok(id);
    }
    if (!have_buttons) return debug_server_send_error(id, "missing buttons");
    const int pad_type = json_get_int(line, "pad_type", -1);
    if (pad_type < -1 || pad_type > 2) return debug_server_send_error(id, kPadTypeError);
    if (json_get_int(line, "port", 1) == 2) {
        s.pad_connected_override[1] = connected;
        s.input_override_p2 = int(buttons & 0xFFFF);
        s.input_frames_p2 = 0;
        return send_ok(id);
    }
    s.pad_type_override = pad_type;
    s.pad_connected_override[0] = connected;
    s.input_override = int(buttons & 0xFFFF);
    s.input_frames = 0;
    s.axis_override = sticks_arg(line, s.axis_st) ? 1 : 0;
    const int lt = json_get_int(line, "lt", -1), rt = json_get_int(line, "rt", -1);
    // One trigger is enough to arm both: "lt":200 alone stores 200 and 0, as the absent one is
    // clamped up from -1.
    if (lt >= 0 || rt >= 0) {
        s.trigger_override = 1;
        s.trigger_lt = trigger_clamp(lt);
        s.trigger_rt = trigger_clamp(rt);
    }
    send_ok(id);
}

// An absent port reads as 0 and clears both ports. The route is stopped first, so whatever the
// stop may leave in the overrides is wiped by the clears after it.
void handle_clear_input(int id, const char* line) {
    const int port = json_get_int(line, "port", 0);
    debug_route_stop_for_port(port);
    if (port == 2) {
        clear_port2();
        return send_ok(id);
    }
    if (port == 0) clear_port2();
    clear_port1();
    send_ok(id);
}

void handle_pad_status(int id, const char*) {
    char slot[2][256];
    for (int p = 0; p < 2; ++p) {
        uint8_t st[4] = {0}, nc[3] = {0};
        sio_get_pad_sticks(p, st);
        sio_get_pad_negcon(p, nc);
        const int analog = sio_get_pad_analog(p);
        std::snprintf(slot[p], sizeof slot[p],
                      "{\"buttons\":\"0x%04X\",\"connected\":%s,\"analog\":%s,\"type\":%d,\"sticks\":[%u,%u,%u,%u],"
                      "\"negcon\":[%u,%u,%u],\"mode_locked\":%s}",
                      unsigned(sio_get_pad_buttons_slot(p) & 0xFFFF), ok_text(sio_get_pad_connected(p)), ok_text(analog != 0),
                      analog, st[0], st[1], st[2], st[3], nc[0], nc[1], nc[2], ok_text(sio_get_pad_mode_locked(p)));
    }
    // Reads the override fields directly instead of taking them, so asking for the status does not
    // use up a frame of a press. A button override of -1 means none.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"pad\":\"0x%04X\",\"slot0\":%s,\"slot1\":%s,\"override\":%d,\"override_frames\":%d,"
        "\"override_pad_type\":%d,\"override_p2\":%d,\"override_p2_frames\":%d,\"override_axes\":[%u,%u,%u,%u],"
        "\"override_axes_valid\":%s,\"host_layer\":%s,\"host_buttons\":\"0x%04X\",\"host_axes\":[%u,%u,%u,%u],"
        "\"host_lt\":%u,\"host_rt\":%u}",
        id, unsigned(sio_get_pad_buttons_slot(0) & 0xFFFF), slot[0], slot[1], s.input_override, s.input_frames,
        s.pad_type_override, s.input_override_p2, s.input_frames_p2, s.axis_st[0], s.axis_st[1], s.axis_st[2], s.axis_st[3],
        ok_text(s.axis_override), ok_text(s.host_layer), unsigned(uint16_t(s.host_buttons)), s.host_axes[0], s.host_axes[1],
        s.host_axes[2], s.host_axes[3], unsigned(s.host_lt), unsigned(s.host_rt));
}

void handle_host_button(int id, const char* line) {
    const int ok = push_press(line, [](const char* name, int down) {
        return s_host.push_button ? s_host.push_button(name, down) : 0;
    });
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s}", id, ok_text(ok));
}

void handle_host_key(int id, const char* line) {
    // Captured by value, so press and release carry the same modifiers.
    const uint16_t mods = uint16_t(json_get_int(line, "mod", 0));
    const int ok = push_press(line, [mods](const char* name, int down) {
        return s_host.push_key ? s_host.push_key(name, down, mods) : 0;
    });
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s}", id, ok_text(ok));
}

void handle_host_mouse(int id, const char* line) {
    const int x = json_get_int(line, "x", 0), y = json_get_int(line, "y", 0), wheel = json_get_int(line, "wheel", 0);
    const int ok = s_host.push_mouse ? s_host.push_mouse(float(x), float(y), wheel) : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s}", id, ok_text(ok));
}

void handle_host_pause(int id, const char* line) {
    const int on = json_get_int(line, "on", -1);
    int ok = 1;
    // Only 1 and 0 act; any other value, or none, just reports the depth, which is read after the
    // push or pop.
    if (on == 1) ok = s_host.pause_push ? s_host.pause_push("debug") : 0;
    else if (on == 0 && s_host.pause_pop) s_host.pause_pop();
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"depth\":%d}", id, ok_text(ok), s_host.pause_depth ? s_host.pause_depth() : 0);
}

void handle_debug_key(int id, const char* line) {
    const int key = json_get_int(line, "key", -1);
    char state[256] = "";
    int ok = 0;
    char name[2] = {0, 0};
    // Keys 0 to 9 become the characters '0' to '9', and 110 to 112 become 'b' to 'd' (110 - 12 =
    // 98, 'b'). Any other key leaves the name empty, so the hook is not called and ok is 0.
    if (key >= 0 && key <= 9) name[0] = char('0' + key);
    else if (key >= 110 && key <= 112) name[0] = char(key - 12);
    if (name[0] && s_host.toggle_key) ok = s_host.toggle_key(name, state, sizeof state);
    // Forces an end so that the scan below stops even if the hook filled the whole buffer.
    state[sizeof state - 1] = 0;
    for (char* p = state; *p; ++p)
        if (*p == '"' || *p == '\\') *p = '\'';
    // The hook's text may hold control bytes too; they are escaped so the reply stays one JSON line.
    char escaped[6 * sizeof state];
    // Six output bytes per input byte cover the worst case: 255 characters need 1530 bytes and the
    // NUL, within 1536.
    json_escape_string(escaped, sizeof escaped, state);
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"state\":\"%s\"}", id, ok_text(ok), escaped);
}

void handle_turbo(int id, const char* line) {
    char probe[16];
    // The text read only tests which key is present, with "enabled" winning over "on"; the value
    // itself is read as an integer below.
    const char* key = json_get_str(line, "enabled", probe, sizeof probe) ? "enabled" : json_get_str(line, "on", probe, sizeof probe) ? "on" : nullptr;
    if (!key) return debug_server_send_error(id, "missing enabled");
    s.turbo_enabled = json_get_int(line, key, 0) != 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, s.turbo_enabled);
}

void handle_turbo_state(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, s.turbo_enabled);
}

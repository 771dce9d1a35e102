// The debug server's input-route player and its commands (see debug_route.h): the route store,
// input_route_append / start / stop / clear / status, the per-poll getters the controller path
// asks, and the preload of a route file before the first frame. Emulation thread.
#include "debug/debug_route.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/psx_video_timing.h"
#include "debug/debug_commands.h"
#include "debug/debug_input.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/debug_update_verifier.h"
#include "debug/input_histogram.h"
#include "sio/sio.h"

namespace {

constexpr uint32_t kStore = 131072;  // steps a preloaded route may hold
// Appended steps go into the same block as a preloaded digital route, so this limit must not
// exceed kStore.
constexpr uint32_t kAppendMax = 4096;  // steps a debug client may append

// Holds the one route there can be, either appended by a client (file_mode 0) or preloaded
// (file_mode 1). While it plays, index is below count and remaining counts the polls left in that
// step. The struct is registered whole as a state record, so it should stay plain data; the steps
// themselves live outside it.
struct RouteState {
    uint32_t count = 0, index = 0;
    int remaining = 0;
    // Both may be 1 together: a route waiting for a state load already counts as active, and
    // debug_route_drives holds its words back.
    int active = 0, wait_load = 0;
    uint64_t start_frame = 0;
    int port = 1;
    int file_mode = 0, two_port = 0, dualshock = 0;
    // Set once file_poll has handed out a word, so that the next poll reports what the pad made of
    // it. It is 0 at the first poll, when there is nothing to report.
    int delivery_pending = 0;
    // Words handed out by the preloaded route, including the idle ones after its last step.
    uint32_t consumed = 0;
    // -1 read as a 16-bit word is 0xFFFF, a pad with no button pressed.
    int16_t route_port2 = -1;
    // In file order, left Y first; 0x80 is the centre position.
    uint8_t ds_sticks[4] = {0x80, 0x80, 0x80, 0x80};
    uint8_t ds_mode_button = 0;
};
RouteState s;
DebugRouteServices s_svc{};

// The step stores take their 2.5 MiB on first use, so a run without routes carries none of it.
template <class T>
T* block(T*& p) {
    // A failed allocation leaves the pointer null, so the next use tries again. Append and preload
    // test for null before they write a step; the other users run only when steps exist.
    if (!p) p = static_cast<T*>(std::calloc(kStore, sizeof(T)));
    return p;
}
DigitalRouteStep* s_digital = nullptr;
DebugDualShockStep* s_dualshock = nullptr;
DigitalRouteStep* digital_steps() { return block(s_digital); }
DebugDualShockStep* dualshock_steps() { return block(s_dualshock); }

uint64_t frame_now() { return psx_video_timing_frame_count(); }
const char* tf(int v) { return v ? "true" : "false"; }

// The store is chosen by s.dualshock, so that flag must be set before this is called for a new
// route.
uint32_t step_frames(uint32_t i) { return s.dualshock ? dualshock_steps()[i].frames : digital_steps()[i].frames; }

// One poll took the current step's word: count it down, move on, stop past the last step.
// A digital step of 0 frames holds.
void advance() {
    if (!s.active || s.index >= s.count) return;
    // Without this test a held step would count down to -1 and be left after one poll.
    if (s.remaining == 0 && !s.dualshock) return;
    // A step of 3 frames goes 3, 2, 1, 0 and is left on its third poll, so each poll takes exactly
    // one frame.
    if (--s.remaining > 0) return;
    // Past the last step the route turns inactive with index equal to count, and the steps stay
    // for another start.
    if (++s.index < s.count) s.remaining = int(step_frames(s.index));
    else s.active = 0;
}

// True when an appended route supplies this port's word now. Until its start frame or the awaited
// load has come the getters fall through to the ordinary override. Preloaded routes are left out
// because file_poll serves them.
bool debug_route_drives(int port) {
    return !s.file_mode && s.port == port && s.active && s.index < s.count && !s.wait_load && frame_now() >= s.start_frame;
}

// Keeps the steps and the count, so the same route can be started again; starting resets the
// index.
void stop() { s.active = 0, s.wait_load = 0, s.remaining = 0; }

// Serves as a condition: non-null just when the variable is set to exactly this text.
const char* env_is(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, value) == 0 ? v : nullptr;
}

// Preloaded route, port 1: report what the pad delivered at the last poll, close the frame's
// window, then hand out this poll's word.
int file_poll() {
    const uint64_t frame = frame_now();
    // The word from the last poll reached the pad after that call returned, so its effect can be
    // seen only now, and must be read before this poll's word replaces it. The word of poll 1 is
    // reported at poll 2.
    if (s.delivery_pending) {
        s.delivery_pending = 0;
        const uint16_t p1 = uint16_t(sio_get_pad_buttons_slot(0));
        if (s.two_port) {
            if (s_svc.observer_port2_applied)
                s_svc.observer_port2_applied(uint16_t(sio_get_pad_buttons_slot(1)), sio_get_pad_connected(1), sio_get_pad_analog(1));
        } else if (s.dualshock) {
            uint8_t st[4] = {0x80, 0x80, 0x80, 0x80}, st2[4] = {0x80, 0x80, 0x80, 0x80};
            sio_get_pad_sticks(0, st);
            sio_get_pad_sticks(1, st2);
            // With a neutral DualShock asked for on port 2, the delivery counts only when that pad is there and idle.
            int port_ok = sio_get_pad_connected(0);
            if (env_is("PSX_INPUT_ROUTE_PORT2", "dualshock-neutral"))
                port_ok = port_ok && sio_get_pad_config_capable(1) && (sio_get_pad_buttons_slot(1) & 0xFFFF) == 0xFFFF &&
                          !sio_get_pad_mode_button(1) && st2[0] == 0x80 && st2[1] == 0x80 && st2[2] == 0x80 && st2[3] == 0x80;
            if (s_svc.observer_dualshock_applied)
                s_svc.observer_dualshock_applied(p1, st, port_ok, sio_get_pad_config_capable(0), sio_get_pad_analog(0),
                                                 sio_get_pad_mode_button(0));
        } else if (s_svc.observer_applied) {
            s_svc.observer_applied(p1, sio_get_pad_connected(0), sio_get_pad_analog(0));
        }
    }
    if (debug_update_verifier_enabled()) debug_update_verifier_watchdog(s.consumed < s.count || s.active);
    input_instruction_histogram_boundary(uint32_t(frame));
    // consumed has not been raised yet, so this is the number of words handed out before this
    // poll.
    if (s_svc.observer_boundary) s_svc.observer_boundary(s.consumed, frame);
    // Once the observer has a terminal frame the pad's present word is handed back. The route no
    // longer moves, nothing is consumed and no delivery is left pending.
    if (s_svc.observer_terminal_frame && s_svc.observer_terminal_frame()) return int(sio_get_pad_buttons_slot(0) & 0xFFFF);
    s.delivery_pending = 1;
    // Kept in a local because advance() clears active on the last frame, while this poll still has
    // to deliver that frame.
    const bool playing = s.active && s.index < s.count;
    if (s.dualshock) {
        uint16_t word = 0xFFFF;
        uint8_t flag = 0;
        // Starts from centred sticks, no buttons and no mode press, so polls after the last step
        // deliver a neutral pad rather than the last sample.
        std::memset(s.ds_sticks, 0x80, 4);
        if (playing) {
            const DebugDualShockStep& st = dualshock_steps()[s.index];
            word = st.buttons, flag = st.analog_button;
            std::memcpy(s.ds_sticks, st.sticks, 4);
            advance();
        }
        s.ds_mode_button = flag;
        // Source frames are numbered from 1, hence the + 1 ahead of the increment below.
        if (s_svc.observer_source_frame) s_svc.observer_source_frame(s.consumed + 1);
        if (s_svc.observer_dualshock_input) s_svc.observer_dualshock_input(word, s.ds_sticks, flag);
        ++s.consumed;
        // The return value has room for the buttons alone. The sticks and the mode button stay in
        // s until debug_server_apply_dualshock_input puts them on the pad.
        return word;
    }
    // The verifier was given the steps at admission. While it is enabled this function hands out
    // idle words and leaves index and remaining alone, though each poll still counts as consumed.
    if (debug_update_verifier_enabled()) {
        if (s_svc.observer_input) s_svc.observer_input(0xFFFF);
        ++s.consumed;
        return 0xFFFF;
    }
    // When the route is over, -1 becomes 0xFFFF both for the observer and in the return value, so
    // they agree on an idle pad.
    int word = -1, p2 = -1;
    if (playing) word = digital_steps()[s.index].port1, p2 = s.two_port ? digital_steps()[s.index].port2 : -1;
    if (s_svc.observer_input) s_svc.observer_input(uint16_t(word));
    if (s.two_port) {
        // The cast keeps all 16 bits, and debug_server_route_port2 casts back: 0xBFFF is held as
        // -16385 and comes out as 0xBFFF.
        s.route_port2 = int16_t(p2);
        if (s_svc.observer_port2_input) s_svc.observer_port2_input(uint16_t(p2));
    }
    ++s.consumed;
    if (playing) advance();
    return word < 0 ? 0xFFFF : word;
}

void send_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

void handle_input_route_append(int id, const char* line) {
    // A route waiting for its frame or for a state load is active too, so it cannot be extended
    // either.
    if (s.active) return debug_server_send_error(id, "input route is active");
    const int frames = json_get_int(line, "frames", 0);
    // Refusing 0 means a client cannot build a step that holds for ever.
    if (frames <= 0) return debug_server_send_error(id, "frames must be positive");
    const int buttons = json_get_int(line, "buttons", -1);
    if (buttons < 0 || buttons > 0xFFFF) return debug_server_send_error(id, "buttons must be a 16-bit pad word");
    if (s.count >= kAppendMax || !digital_steps()) return debug_server_send_error(id, "input route is full");
    // The word goes into the port1 field whichever port will play it, since the port is not chosen
    // until the start command.
    digital_steps()[s.count++] = DigitalRouteStep{uint32_t(frames), uint16_t(buttons), 0xFFFF};
    s.file_mode = s.two_port = s.dualshock = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u}\n", id, s.count);
}

void handle_input_route_start(int id, const char* line) {
    if (!s.count || s.file_mode) return debug_server_send_error(id, "input route is empty");
    const int port = json_get_int(line, "port", 1);
    if (port != 1 && port != 2) return debug_server_send_error(id, "port must be 1 or 2");
    const int at = json_get_int(line, "at_frame", 0), after_load = json_get_int(line, "after_load", 0);
    // A route can wait for a frame or for a load, not for both.
    if (after_load < 0 || after_load > 1 || (after_load == 1 && at > 0))
        return debug_server_send_error(id, "after_load must be 0 or 1 and cannot combine with at_frame");
    s.port = port;
    debug_input_clear_for_route(port, 0);
    s.index = 0;
    s.remaining = int(digital_steps()[0].frames);
    s.active = 1;
    const char* fmt = "{\"id\":%d,\"ok\":true,\"steps\":%u,\"port\":%u,\"waiting_for_load\":%s,\"start_frame\":%llu}\n";
    // A frame already reached is treated like no frame at all: at frame 500, at_frame 600 waits,
    // while 400 starts at once.
    if (at > 0 && frame_now() < uint64_t(at)) {
        s.start_frame = uint64_t(at), s.wait_load = 0;
        debug_server_send_fmt(fmt, id, s.count, unsigned(port), "false", (unsigned long long)at);
        return;
    }
    // A start frame of 0 passes the test in debug_route_drives at any time, which leaves wait_load
    // as the one gate. The reply gives the current frame instead of this 0 when the route starts
    // at once.
    s.start_frame = 0, s.wait_load = after_load;
    debug_server_send_fmt(fmt, id, s.count, unsigned(port), tf(after_load), (unsigned long long)(after_load ? 0 : frame_now()));
}

// On a preloaded route this ends the steps but not the polling: file_poll goes on with neutral
// words until the route is cleared.
void handle_input_route_stop(int id, const char*) {
    stop();
    send_ok(id);
}

void handle_input_route_clear(int id, const char*) {
    stop();
    // With a count of 0 the getters go back to the ordinary overrides. The step blocks stay
    // allocated for the next route.
    s.count = s.index = 0;
    s.file_mode = s.two_port = s.dualshock = 0;
    send_ok(id);
}

void handle_input_route_status(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":%s,\"steps\":%u,\"port\":%u,\"waiting_for_load\":%s,\"index\":%u,"
                          "\"remaining\":%u}\n",
                          id, tf(s.active), s.count, unsigned(s.port), tf(s.wait_load), s.index, unsigned(s.remaining));
}

// ---- preload ----------------------------------------------------------------------------------

void rejected(const char* why) {
    // Prints the reason and nothing else; admit pairs it with 0 in one return statement.
    std::fprintf(stderr, "input route rejected: %s\n", why);
    std::fflush(stderr);
}

// After the file was read: the kind's checks, the observer and histogram, the pad set up.
int admit(int kind, uint32_t frames, uint32_t steps, const char* read_error) {
    // Setting the variable to an empty string counts as not set.
    const bool retime = std::getenv("PSX_INPUT_UPDATE_CLOCK") && *std::getenv("PSX_INPUT_UPDATE_CLOCK");
    if (kind == 1) {
        // These pairings are checked ahead of the read error, so a model that cannot go with a
        // DualShock route is named even when the file failed to read as well.
        if (env_is("PSX_INPUT_ROUTE_PAD_ACK_MODEL", "quartzline-2.2.2-digital"))
            return rejected("digital Quartzline ACK profile cannot qualify a Nimbusline DualShock"), 0;
        if (env_is("PSX_INPUT_ROUTE_PAD_ACK_MODEL", "nimbusline-2.8-gamepad"))
            return rejected("2.8 plain-gamepad ACK profile cannot qualify a DualShock route"), 0;
    }
    // Set when the reader returned no steps. Past this point there is at least one, which
    // step_frames(0) below relies on.
    if (read_error) return rejected(read_error), 0;
    if (kind == 1) {
        if (retime) return rejected("DualShock does not admit input retiming"), 0;
        bool physical = false;
        for (uint32_t i = 0; i < steps; ++i) physical |= dualshock_steps()[i].analog_button != 0;
        // One step with the Analog button pressed is enough to require one of the two mode models.
        if (physical && !env_is("PSX_INPUT_ROUTE_MODE_MODEL", "quartzline-2.4.2") &&
            !env_is("PSX_INPUT_ROUTE_MODE_MODEL", "nimbusline-1.29.0"))
            return rejected("physical Analog press is not qualified"), 0;
        if (s_svc.observer_dualshock_init && !s_svc.observer_dualshock_init(frames)) return 0;
        if (!input_instruction_histogram_configure()) return 0;
        // The pad is touched only after the checks and both starts have passed, so a refused route
        // leaves it as it was. It begins connected and able to take configuration commands, but in
        // digital mode, centred and with no button down.
        sio_set_multitap(0);
        sio_set_pad_connected(0, 1);
        sio_set_pad_config_capable(0, 1);
        sio_set_pad_analog(0, 0, 0x80, 0x80, 0x80, 0x80);
        sio_set_pad_state_slot(0, 0xFFFF);
        std::printf("input_route_preloaded: start_frame=0 frames=%u steps=%u format=PSXRTI2 physical_analog=neutral_only\n",
                    frames, steps);
    } else if (kind == 2) {
        if (retime) return rejected("two-pad routes do not admit input retiming"), 0;
        if (s_svc.observer_two_digital_init && !s_svc.observer_two_digital_init(frames)) return 0;
        if (!input_instruction_histogram_configure()) return 0;
        // Until the first port 1 poll sets a word, port 2 reads as idle.
        s.route_port2 = -1;
        std::printf("input_route_preloaded: start_frame=0 frames=%u steps=%u format=PSXRTI3 ports=two-digital\n", frames, steps);
    } else {
        // With retiming the observer is told the verifier's frame limit instead of the file's
        // frame count, so the verifier has to be configured first.
        uint32_t observed = frames;
        if (retime) {
            if (!debug_update_verifier_configure(digital_steps(), steps)) return 0;
            observed = debug_update_verifier_frame_limit();
        }
        if (s_svc.observer_init && !s_svc.observer_init(observed)) return 0;
        if (!input_instruction_histogram_configure()) return 0;
        if (retime && !debug_update_verifier_open_log()) return 0;
        std::printf("input_route_preloaded: start_frame=0 frames=%u steps=%u\n", frames, steps);
    }
    std::fflush(stdout);
    // From here on nothing can fail, so the route state is never left half set.
    debug_input_clear_for_route(1, 1);
    s.count = steps, s.index = 0, s.consumed = 0, s.delivery_pending = 0;
    s.dualshock = kind == 1, s.two_port = kind == 2, s.file_mode = 1, s.active = 1, s.wait_load = 0;
    // Must follow the line that sets s.dualshock, because step_frames picks the store by it.
    s.remaining = int(step_frames(0));
    return 1;
}

}  // namespace

extern "C" void debug_route_set_services(const DebugRouteServices* services) { s_svc = services ? *services : DebugRouteServices{}; }
// Points at the live table, so services set later show through a pointer taken earlier.
extern "C" const DebugRouteServices* debug_route_services(void) { return &s_svc; }

extern "C" int debug_server_get_input_override(void) {
    // Each call counts as one poll and uses up one frame of the route, so the controller path must
    // ask once per poll. A preloaded route comes before an appended one, and that before the
    // override.
    if (s.file_mode && s.count) return file_poll();
    if (debug_route_drives(1)) {
        // Read ahead of advance(), which may move to the next step or end the route.
        const int word = digital_steps()[s.index].port1;
        advance();
        return word;
    }
    return debug_input_take_override(1);
}

extern "C" int debug_server_get_input_override_port2(void) {
    if (s.file_mode && s.count) return s.two_port ? s.route_port2 : -1;
    if (debug_route_drives(2)) {
        // Appended steps keep their word in port1 even when they play on port 2.
        const int word = digital_steps()[s.index].port1;
        advance();
        return word;
    }
    return debug_input_take_override(2);
}

extern "C" int debug_server_route_port2(uint16_t* out) {
    // On 0 the caller's word is left untouched.
    if (!out || !s.file_mode || !s.two_port) return 0;
    *out = uint16_t(s.route_port2);
    return 1;
}

extern "C" int debug_server_apply_dualshock_input(uint16_t slot) {
    if (!s.file_mode || !s.dualshock) return 0;
    const bool byte_model = env_is("PSX_INPUT_ROUTE_AXIS_MODEL", "quartzline-byte") != nullptr;
    // Turns file order (left Y, left X, right Y, right X) into X before Y for each stick.
    const uint8_t order[4] = {s.ds_sticks[1], s.ds_sticks[0], s.ds_sticks[3], s.ds_sticks[2]};
    uint8_t b[4];
    // Unless the byte model is chosen, each axis is rescaled with rounding: 0 stays 0 and 128
    // stays 128, while 129 becomes 128 and 255 becomes 254. The largest product is under 17
    // million, well inside 32 bits.
    for (int i = 0; i < 4; ++i) b[i] = byte_model ? order[i] : uint8_t((uint32_t(order[i]) * 65280u + 32767u) / 65535u);
    sio_set_pad_state_slot(0, slot);
    sio_set_pad_sticks(0, b[0], b[1], b[2], b[3]);
    sio_set_pad_mode_button(0, s.ds_mode_button);
    return 1;
}

extern "C" int debug_server_preload_input_route(const char* path) {
    // A route is admitted only at frame 0 and with no other route held, since it plays from
    // power-on.
    if (frame_now() != 0 || s.count || s.active || !path) return 0;
    FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    char magic[8] = {};
    // The file is opened here just for its first eight bytes; the reader gets the path and opens
    // it for itself. A shorter file is refused.
    if (std::fread(magic, 1, 8, f) != 8) {
        std::fclose(f);
        return 0;
    }
    std::fclose(f);
    // Both stores are needed up front because the kind of route is not known until the reader has
    // run.
    if (!s_svc.read || !digital_steps() || !dualshock_steps()) return 0;  // no route reader here, or no room for its steps
    int kind = 0;
    uint32_t frames = 0;
    char why[128] = "";
    const uint32_t steps = s_svc.read(path, &kind, digital_steps(), dualshock_steps(), kStore, &frames, why, sizeof why);
    // In a two-port session the file's own mark decides for two pads, unless the reader found a
    // DualShock route. Comparing 8 bytes takes in the terminator of the literal, so the eighth
    // byte of the file must be 0.
    if (kind != 1 && s_svc.session_port_count && s_svc.session_port_count() == 2 && std::memcmp(magic, "PSXRTI3", 8) == 0)
        kind = 2;
    if (!admit(kind, frames, steps, steps ? nullptr : why)) {
        s.count = 0;
        return 0;
    }
    return 1;
}

extern "C" int debug_server_seek_input_route(uint32_t consumed) {
    if (!s.file_mode || s.two_port || !s.count) return 0;
    uint64_t off = consumed;
    uint32_t i = 0;
    // Takes off whole steps until the rest falls inside one. With steps of 10, 5 and 20 frames,
    // consumed = 12 leaves 2 in the second step, so index is 1 and 3 frames remain.
    for (; i < s.count && off >= step_frames(i); ++i) off -= step_frames(i);
    if (i < s.count) {
        s.index = i, s.remaining = int(step_frames(i) - uint32_t(off)), s.active = 1;
    } else {
        // A position at or past the end, 35 or more in that example, leaves the route finished,
        // and polls then give neutral words.
        s.index = s.count, s.remaining = 0, s.active = 0;
    }
    s.consumed = consumed;
    // A word handed out before the jump does not belong to the new position, so it must not be
    // reported.
    s.delivery_pending = 0;
    if (s_svc.observer_resume) s_svc.observer_resume(consumed);
    return 1;
}

extern "C" uint32_t debug_server_input_route_consumed(void) { return s.consumed; }

extern "C" void debug_route_stop_for_port(int port) {
    // A preloaded route is not stopped by clear_input.
    if (s.file_mode) return;
    // Port 0 matches whichever port the route drives; any other value except 2 is taken as port 1.
    if (port == 0 || s.port == (port == 2 ? 2 : 1)) stop();
}

extern "C" int debug_route_note_state_loaded(void) {
    if (!s.wait_load || s.file_mode) return 0;
    // Clearing wait_load makes this a single start: a later state load does not restart the route.
    s.wait_load = 0, s.index = 0, s.remaining = s.count ? int(digital_steps()[0].frames) : 0, s.active = s.count != 0;
    return 1;
}

extern "C" void debug_route_reset(void) {
    // The services and the step blocks are left alone. With a count of 0 the old steps are out of
    // reach and get overwritten by the next route.
    s = RouteState{};
}

extern "C" const PsxStateRecord* debug_route_state_records(size_t* count) {
    // Covers the position and flags in s but not the steps, which are in separate blocks. The
    // array is static, so the returned pointer stays valid.
    static const PsxStateRecord kRecords[] = {PSX_STATE_RECORD("debug_route", s, PSX_STATE_SETTINGS)};
    *count = 1;
    return kRecords;
}

#define CMD(name) {#name, handle_##name}
// The null pair ends the table. Each name is also what the client sends, so renaming a handler
// renames its command.
const DebugCommand debug_route_commands[] = {
    CMD(input_route_clear), CMD(input_route_append), CMD(input_route_start), CMD(input_route_stop), CMD(input_route_status),
    {nullptr, nullptr},
};
#undef CMD

// Input-route observer: while a route plays with PSX_INPUT_ROUTE_CAPTURE_DIR set, proves input
// by input that the controller ports received exactly what the route supplied, once each and in
// order, and writes an audit into that folder (checkpoints.jsonl with a RAM digest and a
// screenshot per captured boundary, input-end.json, complete.json; on request per-boundary CPU,
// video, RAM-watch and controller-byte streams with the drive histories at the end, and, with
// PSX_INPUT_ROUTE_FULL_AUDIT=1, applied-input-boundaries.bin). The interval is the route's
// frames plus a neutral tail. A deviation ends the process with code 3, the interval's end with
// code 0 (or leaves a terminal frame when PSX_SOURCE_TERMINAL_RETURN=1).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/cpu_state.h"

namespace psx {

// What the observer needs of the running machine.
struct RouteObserverHost {
    const uint8_t* (*ram)();  // 2 MiB
    uint64_t (*cycle)();
    // The displayed picture as RGB rows; false when the display is off.
    bool (*screenshot)(std::vector<uint8_t>* rgb, uint32_t* width, uint32_t* height);
    // 1 with the 131,072-byte image when a card is in slot 0 or 1.
    int (*card_image)(int slot, std::vector<uint8_t>* image);
    // Ends the process; returns only under test, and the observer then stays stopped.
    void (*end)(int code);
    // The guest CPU record for the CPU and RAM-watch streams; may be null.
    const CPUState* (*cpu)();
};
void route_observer_set_host(const RouteObserverHost* host);

// 1 observing, or no capture folder set (nothing to observe); 0 when it cannot start.
int input_route_observer_init(uint32_t frames);
int input_route_observer_dualshock_init(uint32_t frames);
int input_route_observer_two_digital_init(uint32_t frames);
// Why the last start returned 0 ("" when it did not).
const std::string& input_route_observer_start_error();
bool input_route_observer_active();
uint32_t input_route_observer_terminal_frame();

void input_route_observer_input(uint16_t word);
void input_route_observer_applied(uint16_t word, int connected, int mode);
void input_route_observer_source_frame(uint32_t n);
void input_route_observer_dualshock_input(uint16_t word, const uint8_t axes[4], uint8_t mode_button);
// sticks as the port reports them: left X, left Y, right X, right Y.
void input_route_observer_dualshock_applied(uint16_t word, const uint8_t sticks[4], int port_ok, int capable, int mode,
                                            int mode_button);
void input_route_observer_port2_input(uint16_t word);
void input_route_observer_port2_applied(uint16_t word, int connected, int mode);
void input_route_observer_boundary(uint32_t boundary, uint64_t runtime_frame);

// After a seek: observation goes on from delivery count `n` (below the interval's end).
void input_route_observer_resume(uint32_t n);
// Ends the input interval at the current delivery count `n`.
void input_route_observer_set_end(uint32_t n);
// A new file in the capture folder (null when not observing or it cannot be made).
FILE* input_route_observer_output(const char* name);
// Observer checkpoints for state saves: this observer keeps none, so a TAS state save that asks
// writes no observer file and names none (its manifest says "none"), and a full audit cannot be
// resumed. Each answers 0; save leaves `digest_hex` empty.
int input_route_observer_checkpoint_active();
int input_route_observer_checkpoint_prepare();
int input_route_observer_checkpoint_save(const char* path, uint32_t requested_frame, uint32_t return_number,
                                         char digest_hex[65]);

// Stops observing and forgets everything (closing files); for the next session and for tests.
void input_route_observer_reset();

// A new file "<dir>/<name>" (fails if it exists; owner read and write); null with the reason.
FILE* route_capture_create(const std::string& dir, const char* name, std::string* reason);
// The stick rescale a DualShock delivery applies: floor((b * 65280 + 32767) / 65535), unless
// PSX_INPUT_ROUTE_AXIS_MODEL is "quartzline-byte".
uint8_t route_axis_scale(uint8_t b);

}  // namespace psx
